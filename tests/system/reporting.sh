#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What people and scripts are told, on the real binary, as root with users the test creates: a
# full disk fails its files with the system's reason and status 1; a dry run foretells what the
# real run does where the system refuses (a directory its owner made read-only, a link the
# kernel refuses, a sticky folder, a file system too small); an interruption leaves no file
# without its outcome; and a progress line shows on a terminal, never in a log.
source "$(dirname "$0")/lib.sh"
require_root_and setpriv useradd script perl
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

make_users vorma-mallory vorma-carol
chmod 755 "$work"
umask 022

# --- A full disk ------------------------------------------------------------------------------
# A 1 MiB tmpfs with three files of 150 KB of samples: the first fits, the others cannot.
mkdir -p "$work/full"
mount -t tmpfs -o size=1m tmpfs "$work/full"
mounts=("$work/full" "${mounts[@]}")
for i in 1 2 3; do alaw_wav "$work/full/f$i.wav" 150000; done
sums=$(cd "$work/full" && md5sum f2.wav f3.wav)
(cd "$work/full" && exits 1 "$vorma" '*.wav' >"$work/full.out" 2>"$work/full.err")
grep -q ' OK\.$' "$work/full.out" || fail "full disk: the first file was not converted"
[ "$(grep -c 'No space left on device' "$work/full.err")" -eq 2 ] ||
  fail "full disk: not one reason per failed file: $(cat "$work/full.err")"
grep -qx 'vorma: 1 converted, 0 left alone, 2 failed in [0-9.]* s' "$work/full.err" ||
  fail "full disk: the summary: $(tail -n 1 "$work/full.err")"
[ "$(cd "$work/full" && md5sum f2.wav f3.wav)" = "$sums" ] || fail "full disk: an original changed"
[ -z "$(cd "$work/full" && ls ./*.snd 2>/dev/null)" ] || fail "full disk: a temporary file is left"
echo "full disk: status 1, the system's reason once per failed file, nothing lost"

# --- The dry run foretells the real run ------------------------------------------------------
# fates OUTPUT: each file's line and what follows it, a dry run's "Would be converted." read as
# the real run's " OK.", dots dropped.
fates() {
  sed -e 's/^\.*//' -e 's/^Would be converted\.$/ OK./' -e 's/^ OK\.$/ OK./' "$1"
}
# foretold NAME USER DIR PATTERN: a dry run, then the real run, both as USER on DIR: the same
# fate for each file and the same exit status.
foretold() {
  local name=$1 user=$2 dir=$3 pattern=$4 dry=0 real=0
  (cd "$dir" && as "$user" "$vorma" --dry-run "$pattern" >"$work/$name.dry" 2>/dev/null) || dry=$?
  (cd "$dir" && as "$user" "$vorma" "$pattern" >"$work/$name.real" 2>/dev/null) || real=$?
  [ "$dry" -eq "$real" ] || fail "$name: the dry run ended $dry, the real run $real"
  [ "$(fates "$work/$name.dry")" = "$(fates "$work/$name.real")" ] ||
    fail "$name: foretold $(cat -A "$work/$name.dry") but was $(cat -A "$work/$name.real")"
  echo "$real"
}

# A directory its owner made read-only.
dir="$work/foretell/ro"
mkdir -p "$dir"
alaw_wav "$dir/fresh.wav" 3000
chown -R vorma-mallory: "$dir"
chmod 555 "$dir"
[ "$(foretold ro vorma-mallory "$dir" '*.wav')" -eq 1 ] || fail "ro: not a failure"

# Another user's file the kernel will not let mallory link (fs.protected_hardlinks), in a
# folder she may write.
if [ "$(cat /proc/sys/fs/protected_hardlinks)" = 1 ]; then
  dir="$work/foretell/links"
  mkdir -p "$dir"
  alaw_wav "$dir/carols.wav" 3000
  alaw_wav "$dir/hers.wav" 3000
  chown vorma-carol: "$dir/carols.wav"
  chown vorma-mallory: "$dir/hers.wav" "$dir"
  [ "$(foretold links vorma-mallory "$dir" '*.wav')" -eq 1 ] || fail "links: not a failure"
  grep -qF "Link of 'carols.wav' not permitted!" "$work/links.real" || fail "links: $(cat "$work/links.real")"
fi

# Another user's file, writable by all, in a sticky folder: the rename over it would be
# refused, so it is left alone before anything is made, and nothing is left behind.
dir="$work/foretell/sticky"
mkdir -p "$dir"
chmod 1777 "$dir"
alaw_wav "$dir/x.wav" 3000
chown vorma-carol: "$dir/x.wav"
chmod 666 "$dir/x.wav"
[ "$(foretold sticky vorma-mallory "$dir" '*.wav')" -eq 1 ] || fail "sticky: not a failure"
grep -qF "Replace of 'x.wav' not permitted!" "$work/sticky.real" || fail "sticky: $(cat "$work/sticky.real")"
[ "$(ls "$dir")" = x.wav ] || fail "sticky: left behind: $(ls "$dir")"

# A file system too small for the PCM file.
mkdir -p "$work/small"
mount -t tmpfs -o size=1m tmpfs "$work/small"
mounts=("$work/small" "${mounts[@]}")
alaw_wav "$work/small/big.wav" 600000
[ "$(foretold small root "$work/small" '*.wav')" -eq 1 ] || fail "small: not a failure"
echo "dry run: foretold a read-only directory, a refused link, a sticky folder, a full disk"

# --- Interrupted ----------------------------------------------------------------------------
# SIGINT at several moments of a batch of 2,000 files, sent to the tool as a terminal would
# (the test starts it with SIGINT at its default, as a shell's foreground job has it): every
# file whose line started has its outcome, each " OK." is converted, every other file is as it
# was, and the tool ends by SIGINT (status 130).
#
# Standard output is a FIFO shrunk to one page, read by the test: once it has read the chosen
# number of bytes it sends the signal, so the tool is at most a page ahead of that moment and
# cannot have finished, however fast it runs or however slowly the test is scheduled.
make_batch "$work/interrupt-originals" 2000 16000
reference "$work/interrupt-originals" "$work/interrupt-reference"
mkfifo "$work/interrupt.fifo"
# The moments: once the tool has printed its first bytes, and 20 and 60 KB (of 96 KB in all).
for printed in 1 20000 60000; do
  delay="$printed bytes"
  dir="$work/interrupt-$printed"
  cp -r "$work/interrupt-originals" "$dir"
  (cd "$dir" && exec perl -e '$SIG{INT} = "DEFAULT"; fcntl(STDOUT, 1031, 4096) or die "F_SETPIPE_SZ: $!";
                              exec @ARGV' "$vorma" '*.wav' \
    >"$work/interrupt.fifo" 2>"$work/interrupt.err") &
  tool=$!
  perl -e 'my ($want, $pid) = @ARGV; my ($seen, $buf, $sent) = (0, "", 0);
           while (my $n = sysread(STDIN, $buf, 4096)) {
             print $buf; $seen += $n;
             if (!$sent && $seen >= $want) { kill "INT", $pid or die "kill: $!"; $sent = 1 }
           }
           die "the tool ended after $seen bytes, before the signal\n" unless $sent' \
    "$printed" "$tool" <"$work/interrupt.fifo" >"$work/interrupt.out" ||
    fail "interrupted after $delay: not sent"
  status=0
  wait "$tool" || status=$?
  [ "$status" -eq 130 ] || fail "interrupted after $delay: status $status"
  # Each file's line is followed by its outcome: a line that is no file's line.
  awk '/ -> .* : $/ { if (open) { print "FAIL: " name " has no outcome"; bad = 1 } name = $1; open = 1; next }
       { if (open) open = 0 }
       END { if (open) { print "FAIL: " name " has no outcome"; bad = 1 } exit bad }' \
    "$work/interrupt.out" >&2 || fail "interrupted after $delay: a file without its outcome"
  grep -q '^vorma: interrupted by SIGINT: ' "$work/interrupt.err" ||
    fail "interrupted after $delay: no word of it: $(cat "$work/interrupt.err")"
  oks=$(awk '/ -> .* : $/ { name = $1 } / OK\.$/ { print name }' "$work/interrupt.out")
  for name in $oks; do
    cmp -s "$dir/$name" "$work/interrupt-reference/$name" || fail "$name said OK, not converted"
  done
  converted=$(check_no_loss "$work/interrupt-originals" "$work/interrupt-reference" "$dir")
  [ "$converted" -eq "$(wc -w <<<"$oks")" ] ||
    fail "interrupted after $delay: $converted converted, $(wc -w <<<"$oks") said OK"
  [ -z "$(find "$dir" -name '*.snd')" ] || fail "interrupted after $delay: a temporary file left"
  echo "interrupted after $delay: $converted OK and converted, every other file as it was"
done

# --- Progress ---------------------------------------------------------------------------------
# Under a terminal (script gives the tool one) with standard output in a file: the progress line
# is drawn, redrawn and cleared on standard error. With standard error in a file: none.
dir="$work/progress"
mkdir -p "$dir"
for i in 1 2 3 4 5 6; do alaw_wav "$dir/p$i.wav" 40000000; done
cp -r "$dir" "$dir-2"
script -qfec "cd '$dir' && '$vorma' '*.wav' >'$work/progress.out'" "$work/progress.tty" >/dev/null
[ "$(grep -ao $'\r''vorma: [0-9]*/6 files, ' "$work/progress.tty" | wc -l)" -ge 2 ] ||
  fail "no progress line redrawn: $(cat -A "$work/progress.tty" | head -c 600)"
grep -aq $'\r\e\\[K' "$work/progress.tty" || fail "the progress line was not cleared"
grep -q ' left' "$work/progress.tty" || fail "the progress line gives no time left"
(cd "$dir-2" && "$vorma" '*.wav' >/dev/null 2>"$work/progress.err")
grep -q 'files, ' "$work/progress.err" && fail "a progress line landed in a file"
[ "$(wc -l <"$work/progress.err")" -eq 1 ] || fail "standard error holds more than the summary"
echo "progress: drawn, redrawn and cleared on a terminal; absent from a log"
