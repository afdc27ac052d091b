#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Root runs the tool where another user chose the names and the bytes, and that user tries to
# steer it with them alone, most of it with no race at all: names holding "\..\" that would
# walk out of her folder, planted backups and PCM files that would look like a stopped run's,
# names that turn the printed commands into other commands, a backup of her own for another
# user's file, headers that would keep the tool reading for days, a chmod mid-conversion, and a
# sparse file that would spend the blocks kept for root.
source "$(dirname "$0")/lib.sh"
require_root_and strace setpriv useradd mkfs.ext4
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

make_users vorma-mallory vorma-carol
chmod 755 "$work"
umask 022

# root_only DIR: a 0700 folder of root's with two A-law recordings; prints its snapshot.
root_only() {
  mkdir -p "$1"
  chmod 700 "$1"
  alaw_wav "$1/ceo.wav" 3000
  alaw_wav "$1/board.wav" 2000
  snapshot "$1"
}

# --- Backslashes are name characters --------------------------------------------------------
# In her folder, a file named 0\..\..\rootcalls\*.wav beside a directory 0; root runs the
# shell-expanded *.wav there, and --undo, and the same with a second, ordinary name first.
base="$work/backslash"
before=$(root_only "$base/rootcalls")
home="$base/mallory"
mkdir -p "$home/0"
chown -R vorma-mallory: "$home"
as vorma-mallory touch "$home/a.wav" "$home/0\\..\\..\\rootcalls\\*.wav" \
  "$home/z\\..\\..\\rootcalls\\ceo.wav"
(
  cd "$home"
  "$vorma" *.wav >/dev/null
  "$vorma" --undo *.wav >/dev/null
  "$vorma" '0\..\..\rootcalls\*.wav' >/dev/null
  "$vorma" --undo 'z\..\..\rootcalls\ceo.wav' >/dev/null
)
[ "$(snapshot "$base/rootcalls")" = "$before" ] || fail "a name with backslashes walked out"

# A directory so named, listed by find for the recipe of one run per directory.
before=$(root_only "$base/rootcalls2")
mkdir -p "$base/m2/x" "$base/m2/x\\..\\..\\rootcalls2"
chown -R vorma-mallory: "$base/m2"
find "$base/m2" -type d -print0 | xargs -0 -I{} "$vorma" '{}/*.wav' >/dev/null
[ "$(snapshot "$base/rootcalls2")" = "$before" ] || fail "a directory name walked out"
echo "backslashes: names, not separators; the root-only folders untouched"

# --- A stopped run's leftovers, planted --------------------------------------------------------
# In a sticky folder carol has v.wav; mallory adds v.voc (a byte copy) and v.snd (its
# conversion). Nothing is named as a leftover, and carol's file stays hers.
shared="$work/sticky"
mkdir -p "$shared" "$work/mallory-tmp"
chmod 1777 "$shared"
alaw_wav "$shared/v.wav" 3000
chown vorma-carol: "$shared/v.wav"
cp "$shared/v.wav" "$work/mallory-tmp/v.wav"
(cd "$work/mallory-tmp" && "$vorma" v.wav >/dev/null)
as vorma-mallory cp "$shared/v.wav" "$shared/v.voc"
cp "$work/mallory-tmp/v.wav" "$shared/v.snd"
chown vorma-mallory: "$shared/v.snd"
carols=$(md5sum <"$shared/v.wav")
out=$(exits 1 "$vorma" "$shared/*.wav")
grep -q "Left by a stopped run" <<<"$out" && fail "a planted set was taken for one: $out"
[ "$(md5sum <"$shared/v.wav")" = "$carols" ] || fail "carol's file changed"
[ "$(stat -c %U "$shared/v.wav")" = vorma-carol ] || fail "carol's file changed owner"

# Real leftovers, of a run stopped between the link and the rename or between two renames,
# under names that hold what a console or a shell would take for something else: one more run
# finishes every set by itself and says so, one line each. Beside them, a file of carol's named
# as the escaped display form of one of them.
dir="$work/leftovers/real"
mkdir -p "$dir"
stems=(plain "it's" "-dash" $'n\nx' $'t\tb' $'e\e[1m' 'b\s' $'\xff\xfe' $'r\u202eb' $'l\u2028s')
# leftover_sets DIR: converts each stem's file in DIR, then puts back the state a stop leaves.
leftover_sets() {
  local stem
  for stem in "${stems[@]}"; do
    alaw_wav "$1/$stem.wav" 1000
    cp "$1/$stem.wav" "$work/leftovers/$stem.original"
  done
  (cd "$1" && "$vorma" '*.wav' >/dev/null 2>&1)
  for stem in "${stems[@]}"; do
    cp "$1/$stem.wav" "$work/leftovers/$stem.pcm"
    mv -- "$1/$stem.wav" "$1/$stem.snd"
    case "$stem" in
      plain | "-dash" | $'n\nx' | 'b\s') ln -- "$1/$stem.voc" "$1/$stem.wav" ;;
    esac
  done
}
# finished DIR STEM: the set is the finished conversion.
finished() {
  cmp -s "$1/$2.voc" "$work/leftovers/$2.original" && cmp -s "$1/$2.wav" "$work/leftovers/$2.pcm" &&
    [ ! -e "$1/$2.snd" ]
}
leftover_sets "$dir"
printf 'carol keeps this' >"$dir/n\\nx.voc"
chown vorma-carol: "$dir/n\\nx.voc"
out=$(cd "$dir" && exits 0 "$vorma" '*.wav')
[ "$(grep -c "^Left by a stopped run: '.*' is finished: " <<<"$out")" -eq ${#stems[@]} ] ||
  fail "not every set finished: $(cat -A <<<"$out")"
for stem in "${stems[@]}"; do finished "$dir" "$stem" || fail "$stem: not finished"; done
[ "$(cat "$dir/n\\nx.voc")" = 'carol keeps this' ] || fail "carol's file changed"

# Sets the run cannot finish (something took the source's name) are named with what blocks
# them, each name escaped, and no command to paste: a path printed now could lead elsewhere by
# the time it is pasted. Once the obstacle is gone, the next run finishes every one.
dir="$work/leftovers/blocked"
mkdir -p "$dir"
leftover_sets "$dir"
for stem in "${stems[@]}"; do rm -f -- "$dir/$stem.wav" && mkdir -- "$dir/$stem.wav"; done
out=$(cd "$dir" && exits 1 "$vorma" '*.wav')
[ "$(grep -c "^Left by a stopped run: .* It cannot be finished: '.*' is not a file\. Once that is cleared, a run finishes it\."$'\a'"$" <<<"$out")" -eq ${#stems[@]} ] ||
  fail "not every set named with what blocks it: $(cat -A <<<"$out")"
! grep -q 'mv \|rm \|To finish' <<<"$out" || fail "a command was printed: $(cat -A <<<"$out")"
for stem in "${stems[@]}"; do rmdir -- "$dir/$stem.wav"; done
out=$(cd "$dir" && exits 0 "$vorma" '*.wav')
for stem in "${stems[@]}"; do finished "$dir" "$stem" || fail "$stem: not finished once cleared"; done
echo "leftovers: planted sets left alone; real ones finished; blocked ones named with what" \
  "blocks them, and finished by the next run once that is cleared"

# --- Undo restores only its owner's original ---------------------------------------------------
# carol's converted recording lost its backup; mallory writes a v.voc whose conversion is
# carol's v.wav. root's undo leaves carol's file alone.
shared="$work/sticky-undo"
mkdir -p "$shared"
chmod 1777 "$shared"
alaw_wav "$shared/v.wav" 3000
cp "$shared/v.wav" "$work/v.original"
chown vorma-carol: "$shared/v.wav"
"$vorma" "$shared/v.wav" >/dev/null
rm "$shared/v.voc"
as vorma-mallory cp "$work/v.original" "$shared/v.voc"
carols=$(md5sum <"$shared/v.wav")
out=$(exits 1 "$vorma" --undo "$shared/*.wav" | tail -n 1)
[ "$out" = "Backup '$shared/v.voc' has another owner or group than '$shared/v.wav': left alone." ] ||
  fail "undo over a planted backup said: $out"
[ "$(md5sum <"$shared/v.wav")" = "$carols" ] || fail "the undo put mallory's file in place"
echo "undo: a backup of another owner is not put back"

# --- Reads of untrusted bytes end -----------------------------------------------------------
# A header whose zeros go on for 15 TiB (4 KB on disk), and 1 TiB leftovers of equal bytes:
# each run ends by itself within seconds, dry run and undo too.
dir="$work/sparse"
mkdir -p "$dir"
printf 'RIFF\xff\xff\xff\xffWAVE' >"$dir/z.wav"
truncate -s 15T "$dir/z.wav"
alaw_header "$dir/X.wav" 0
truncate -s 1T "$dir/X.wav"
cp --sparse=always "$dir/X.wav" "$dir/X.voc"
printf 'whatever' >"$dir/X.snd"
chown -R vorma-mallory: "$dir"
for mode in "" --dry-run --undo; do
  # X.wav's backup name is taken: status 1; no end would be timeout's 124.
  out=$(cd "$dir" && exits 1 timeout 20 "$vorma" $mode '*.wav')
  case "$mode" in
    "") grep -qx 'No wave file.' <<<"$out" || fail "the 15 TiB header: $out" ;;
  esac
done

# A walk held by strace on every read (a hundred thousand chunks, 20 ms each): SIGTERM ends it
# within a second, in a run and in a dry run.
{
  printf RIFF; le32 0; printf 'WAVE'
  perl -e 'print "junk\0\0\0\0" x 100000'
} >"$dir/slow.wav"
for mode in "" --dry-run; do
  strace -qq -o /dev/null -e trace=pread64 -e inject=pread64:delay_enter=20000 \
    "$vorma" $mode "$dir/slow.wav" >"$work/slow.txt" &
  tracer=$!
  sleep 1
  child=$(pgrep -P "$tracer")
  start=$(date +%s%N)
  kill -TERM "$child"
  wait "$tracer" || true
  elapsed=$((($(date +%s%N) - start) / 1000000))
  [ "$elapsed" -lt 1000 ] || fail "SIGTERM ended the walk after $elapsed ms ($mode)"
  [ ! -e "$dir/slow.snd" ] || fail "a temporary file was left ($mode)"
done
echo "untrusted headers: runs end by themselves, and within a second of SIGTERM"

# --- A chmod during the conversion ---------------------------------------------------------
# mallory makes her diary private while strace holds the sync of its PCM file: the result is
# never readable by others.
dir="$work/chmod"
mkdir -p "$dir"
alaw_wav "$dir/diary.wav" 30000
chown -R vorma-mallory: "$dir"
chmod 644 "$dir/diary.wav"
(sleep 0.5 && as vorma-mallory chmod 600 "$dir/diary.wav") &
exits 1 strace -qq -o /dev/null -e trace=fdatasync -e inject=fdatasync:delay_enter=1500000 \
  "$vorma" "$dir/diary.wav" >"$work/chmod.txt"
wait
[ "$(stat -c %a "$dir/diary.wav")" = 600 ] || fail "diary.wav is $(stat -c %a "$dir/diary.wav")"
grep -qF "Source '$dir/diary.wav' changed during conversion!" "$work/chmod.txt" ||
  fail "the chmod went unseen: $(cat "$work/chmod.txt")"
echo "chmod: a change of rights mid-conversion leaves the file alone"

# --- The blocks kept for root ---------------------------------------------------------------
# On an ext4 of 64 MiB with 20 % kept for root, mallory fills what users may use, then root
# converts her sparse A-law file whose PCM file would need 8 MiB: refused, nothing written.
truncate -s 64M "$work/reserve.img"
mkfs.ext4 -q -m 20 "$work/reserve.img"
mount_ext4 "$work/reserve.img" "$work/reserve"
chown vorma-mallory: "$work/reserve"
alaw_header "$work/reserve/big.wav" $((4 << 20))
truncate -s $((46 + (4 << 20))) "$work/reserve/big.wav"
chown vorma-mallory: "$work/reserve/big.wav"
as vorma-mallory dd if=/dev/zero of="$work/reserve/fill" bs=1M status=none 2>/dev/null || true
free_before=$(stat -f -c %f "$work/reserve")
out=$(exits 1 "$vorma" "$work/reserve/*.wav" | tail -n 1)
[ "$out" = "Not enough free space for '$work/reserve/big.snd'!"$'\a' ] ||
  fail "root's reserve: $(cat -A <<<"$out")"
[ "$(stat -f -c %f "$work/reserve")" = "$free_before" ] || fail "root's reserve was spent"
[ "$(exits 1 "$vorma" --dry-run "$work/reserve/*.wav" | tail -n 1)" = "$out" ] ||
  fail "the dry run foretold otherwise"
echo "reserve: another user's file does not spend the blocks kept for root"

# --- Every byte a user chose is escaped -----------------------------------------------------
dir="$work/escape"
mkdir -p "$dir"
as_option=$'-x\r\e[2KVorma 1.0.0\na.wav -> a.snd : \n. OK.\n\e[8m.wav'
names=("$as_option" $'a\u2028b.wav' $'c\u2029d.wav' $'e\u200ef.wav' $'g\u200fh.wav'
  $'i\u061cj.wav' $'k\u200bl.wav' $'m\ufeffn.wav' $'o\u00adp.wav')
for name in "${names[@]}"; do alaw_wav "$dir/$name" 100; done
# In byte order, the name that starts with '-' comes first.
(cd "$dir" && export LC_ALL=C && "$vorma" *.wav >"$work/escape-option.txt") &&
  fail "an unknown option was taken"
(cd "$dir" && export LC_ALL=C && "$vorma" -- *.wav >"$work/escape.txt")
for file in "$work/escape-option.txt" "$work/escape.txt"; do
  LC_ALL=C grep -qP '[\x00-\x06\x0e-\x1f\x7f\r]|\xe2\x80[\xa8\xa9\x8b-\x8f]|\xd8\x9c|\xef\xbb\xbf|\xc2\xad' \
    "$file" && fail "raw bytes reached the console: $(cat -A "$file")"
done
[ "$(wc -l <"$work/escape.txt")" -eq $((1 + 2 * ${#names[@]})) ] ||
  fail "a name took more than its line: $(cat -A "$work/escape.txt")"
grep -qF "Unknown option '-x\\r\\033[2KVorma 1.0.0\\na.wav -> a.snd : \\n. OK.\\n\\033[8m.wav'." \
  "$work/escape-option.txt" || fail "the option not shown escaped: $(cat -A "$work/escape-option.txt")"
echo "console: every name and option escaped"
