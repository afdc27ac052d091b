#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# -r over whole trees, on the real binary as root: exactly the files the pattern matches in the
# tree are converted, once; hidden directories, links to directories (inside and outside the
# tree), FIFOs and, with -x, another file system are left alone; a dry run and an undo walk the
# same tree; a user who swaps her subdirectory for a link to a root-only folder while the walk
# is held at each of its calls never gets the root-only folder touched; and trees 2,000 deep
# and 10,000 wide are walked under `ulimit -n 256`.
source "$(dirname "$0")/lib.sh"
require_root_and setpriv useradd strace
# eatmydata preloads a library, which a sanitized build must accept after its runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"
make_users vorma-mallory
chmod 755 "$work"
umask 022

# --- What a walk takes ------------------------------------------------------------------------
tree="$work/tree"
outside="$work/outside"
mkdir -p "$tree/2026/12/13" "$tree/2026/12/14" "$tree/empty" "$tree/.hidden" "$tree/locked" \
  "$tree/mnt" "$outside"
for f in top.wav 2026/a.wav 2026/12/13/b.wav 2026/12/13/c.wav 2026/12/14/d.wav locked/e.wav; do
  alaw_wav "$tree/$f" 2000
done
alaw_wav "$tree/.hidden/h.wav" 2000
alaw_wav "$tree/2026/notes.txt" 2000  # not matched by *.wav
alaw_wav "$outside/o.wav" 2000
chmod 000 "$tree/locked"               # root reads it all the same
mkfifo "$tree/2026/fifo.wav"
ln -s "$outside" "$tree/out-link"
ln -s 2026 "$tree/in-link"
mount -t tmpfs tmpfs "$tree/mnt"
mounts=("$tree/mnt" "${mounts[@]}")
alaw_wav "$tree/mnt/m.wav" 2000
converted_set="top.wav 2026/a.wav 2026/12/13/b.wav 2026/12/13/c.wav 2026/12/14/d.wav locked/e.wav"
untouched=$(cd "$work" && find tree outside -type f -print0 | sort -z | xargs -0 md5sum)

# converted_here DIR NAMES...: each named file of DIR is converted, its original kept, once.
converted_here() {
  local dir=$1 name
  shift
  for name in "$@"; do
    [ -e "$dir/${name%.wav}.voc" ] || fail "$name was not converted"
    [ ! -e "$dir/${name%.wav}.snd" ] || fail "$name: a temporary file is left"
  done
}
(cd "$work" && exits 0 "$vorma" -n -r -x 'tree/*.wav' >"$work/tree-dry.txt" 2>/dev/null)
[ "$(grep -c '^Would be converted\.$' "$work/tree-dry.txt")" -eq 6 ] ||
  fail "the dry run foretold otherwise: $(cat "$work/tree-dry.txt")"
[ "$(cd "$work" && find tree outside -type f -print0 | sort -z | xargs -0 md5sum)" = "$untouched" ] ||
  fail "the dry run changed a file"
(cd "$work" && exits 0 "$vorma" -r -x 'tree/*.wav' >"$work/tree.txt" 2>/dev/null)
# shellcheck disable=SC2086
converted_here "$tree" $converted_set
[ "$(grep -c ' OK\.$' "$work/tree.txt")" -eq 6 ] || fail "not six OK: $(cat "$work/tree.txt")"
for f in .hidden/h.wav mnt/m.wav 2026/notes.txt; do
  [ ! -e "$tree/${f%.*}.voc" ] || fail "$f was converted"
done
[ ! -e "$outside/o.voc" ] || fail "a link led the walk outside the tree"
grep -q "^tree/2026/12/13/b.wav -> tree/2026/12/13/b.snd : $" "$work/tree.txt" ||
  fail "a file is not shown by its path under the pattern's directory"
# Depth first, names in byte order.
order=$(grep -o '^tree/[^ ]*\.wav' "$work/tree.txt" | tr '\n' ' ')
[ "$order" = "tree/top.wav tree/2026/a.wav tree/2026/12/13/b.wav tree/2026/12/13/c.wav tree/2026/12/14/d.wav tree/locked/e.wav " ] ||
  fail "the walk's order: $order"
# Without -x the other file system is entered; a second run changes nothing else.
(cd "$work" && exits 0 "$vorma" -r 'tree/*.wav' >/dev/null 2>&1)
[ -e "$tree/mnt/m.voc" ] || fail "without -x, the mount beneath was not entered"
(cd "$work" && exits 0 "$vorma" --undo -r 'tree/*.wav' >"$work/tree-undo.txt" 2>/dev/null)
[ "$(grep -c ' OK\.$' "$work/tree-undo.txt")" -eq 7 ] || fail "undo: $(cat "$work/tree-undo.txt")"
[ "$(cd "$work" && find tree outside -type f ! -path '*/mnt/*' -print0 | sort -z | xargs -0 md5sum)" = \
  "$(grep -v '/mnt/' <<<"$untouched")" ] || fail "the undo did not give back every original"
echo "walk: the right files converted once, hidden, links, FIFO and -x left alone, dry run and undo alike"

# As a user, a directory she may not read is named on standard error, and the run fails.
home="$work/mallory-tree"
mkdir -p "$home/open" "$home/shut"
alaw_wav "$home/open/a.wav" 1000
alaw_wav "$home/shut/b.wav" 1000
chown -R vorma-mallory: "$home"
chmod 000 "$home/shut"
(cd "$home" && exits 1 as vorma-mallory "$vorma" -r '*.wav' >/dev/null 2>"$work/shut.err")
grep -q "vorma: shut: cannot enter: Permission denied" "$work/shut.err" ||
  fail "an unreadable directory was not named: $(cat "$work/shut.err")"

# --- A subdirectory swapped for a link during the walk ------------------------------------------
# mallory's tree, walked by root while strace holds every openat for 0.1 s; meanwhile she swaps
# each of her subdirectories for a link to a root-only folder and back, again and again.
root_only="$work/root-only"
mkdir -p "$root_only"
chmod 700 "$root_only"
alaw_wav "$root_only/ceo.wav" 2000
before=$(snapshot "$root_only")
home="$work/swap"
for round in 1 2 3; do
  rm -rf "$home"
  mkdir -p "$home/s1" "$home/s2/deeper"
  for f in s1/a.wav s2/b.wav s2/deeper/c.wav; do alaw_wav "$home/$f" 1000; done
  chown -R vorma-mallory: "$home"
  as vorma-mallory bash -c '
    cd "$1"
    while :; do
      for d in s1 s2 s2/deeper; do
        [ -d "$d" ] && [ ! -L "$d" ] && mv -T "$d" "$d.real" && ln -s "$2" "$d"
        sleep 0.03
        [ -L "$d" ] && rm "$d" && mv -T "$d.real" "$d"
      done
    done' racer "$home" "$root_only" 2>/dev/null &
  racer=$!
  (cd "$home" && strace -f -qq -o /dev/null -e trace=openat -e inject=openat:delay_enter=100000 \
    "$vorma" -r '*.wav' >/dev/null 2>&1) || true
  kill "$racer"
  wait "$racer" 2>/dev/null || true
  while pkill -u vorma-mallory; do sleep 0.05; done
  [ "$(snapshot "$root_only")" = "$before" ] || fail "round $round: the root-only folder changed"
done
echo "swaps: a subdirectory swapped for a link mid-walk never led the walk outside (3 rounds)"

# --- Deep and wide under a low limit on open files ---------------------------------------------
alaw_header "$work/small" 200
head -c 200 /dev/urandom >>"$work/small"
deep="$work/deep"
mkdir -p "$deep"
# One level at a time relative to the last (a shell's cd would resolve the whole path each time).
(cd "$deep" && perl -MFile::Copy -e '
  for my $i (1 .. 2000) {
    copy($ARGV[0], "m$i.wav") or die if $i % 500 == 0;
    mkdir "d" or die;
    chdir "d" or die;
  }
  copy($ARGV[0], "bottom.wav") or die' "$work/small")
wide="$work/wide"
mkdir -p "$wide"
(cd "$wide" && perl -MFile::Copy -e '
  for my $i (1 .. 10000) { mkdir "w$i" or die; copy($ARGV[0], "w$i/a.wav") or die }' "$work/small")
for dir in "$deep" "$wide"; do
  (cd "$dir" && ulimit -n 256 && exits 0 eatmydata "$vorma" -q -r '*.wav' >"$work/limit.out" \
    2>"$work/limit.err") || fail "$dir: $(tail -n 3 "$work/limit.err")"
  expected=$(find "$dir" -name '*.wav' | wc -l)
  [ "$expected" -ge 5 ] || fail "$dir: the tree was not made"
  [ "$(find "$dir" -name '*.voc' | wc -l)" -eq "$expected" ] ||
    fail "$dir: $(find "$dir" -name '*.voc' | wc -l) of $expected converted: $(tail -n 2 "$work/limit.err")"
done
echo "limits: 2,000 levels deep and 10,000 wide under ulimit -n 256"

# --- Shapes that once made a walk hold whole paths and reopen every level at once -------------
# A chain of 4,000 directories with 255-byte names and a sibling at each level, a comb 2,000
# deep, and a comb of 300 levels with 255-byte names under ulimit -n 256: each file converted,
# the peak memory (GNU time's maximum resident set) under 16 MiB.
long=$(printf 'n%.0s' $(seq 255))
make_shape() {  # DIR LEVELS NAME: a chain of LEVELS named NAME, a sibling "s" with a file at each
  mkdir -p "$1"
  (cd "$1" && perl -MFile::Copy -e '
    my ($small, $levels, $name) = @ARGV;
    for my $i (1 .. $levels) {
      mkdir "s" or die;
      copy($small, "s/a.wav") or die;
      mkdir $name or die;
      chdir $name or die;
    }
    copy($small, "bottom.wav") or die' "$work/small" "$2" "$3")
}
make_shape "$work/chain" 4000 "$long"
make_shape "$work/comb" 2000 d
make_shape "$work/comb300" 300 "$long"
for shape in chain comb comb300; do
  dir="$work/$shape"
  (cd "$dir" && { [ "$shape" != comb300 ] || ulimit -n 256; } &&
    exits 0 /usr/bin/time -f %M -o "$work/$shape.kb" eatmydata "$vorma" -q -r '*.wav' \
      >/dev/null 2>"$work/$shape.err") || fail "$shape: $(tail -n 3 "$work/$shape.err")"
  expected=$(find "$dir" -name '*.wav' | wc -l)
  converted=$(find "$dir" -name '*.voc' | wc -l)
  [ "$converted" -eq "$expected" ] || fail "$shape: $converted of $expected converted"
  kb=$(tail -n 1 "$work/$shape.kb")
  # A sanitized build's shadow memory and quarantine say nothing of the tool's own.
  grep -qa __asan_init "$vorma" || [ "$kb" -lt 16384 ] ||
    fail "$shape: peak memory $kb KiB"
  echo "$shape: $converted files converted, peak memory $kb KiB"
done

# A stop request while the walk climbs back through the chain, reopening closed levels one at
# a time: strace holds each openat 5 ms from the 4,100th on (past the way down), and the test
# waits until it sees the run held in openat five looks in a row. The run ends within a second.
cd "$work/chain"
strace -qq -o /dev/null -e trace=openat -e inject=openat:delay_enter=5000:when=4100+ \
  "$vorma" -n -q -r '*.wav' >/dev/null 2>&1 &
tracer=$!
cd "$work"
held=0
for ((i = 0; i < 3000 && held < 5; i++)); do
  tool=$(pgrep -P "$tracer" | head -n 1) || true
  if [ -z "$tool" ]; then  # not started yet, or ended
    kill -0 "$tracer" 2>/dev/null || fail "the walk ended before the stop request"
  elif [ "$(cut -d' ' -f1 "/proc/$tool/syscall" 2>/dev/null)" = 257 ]; then
    held=$((held + 1))
  else
    held=0
  fi
  sleep 0.02
done
[ "$held" -eq 5 ] || fail "the walk was never seen reopening"
kill -TERM "$tool"
for ((i = 0; i < 100; i++)); do kill -0 "$tool" 2>/dev/null || break; sleep 0.01; done
! kill -0 "$tool" 2>/dev/null || fail "a walk reopening a deep chain runs on a second after SIGTERM"
wait "$tracer" || true
echo "a stop request while the walk reopens a deep chain ends it within a second"
