#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Errors the system reports where the page cache hides them from the writes: a sync that fails
# and a close that fails (as network and FUSE file systems report a lost write), injected by
# strace into the PCM file's own call, and a directory sync that fails. The file must be left
# alone, with the line that says why, and the batch go on.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "strace is missing"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

alaw_wav "$work/m1.wav" 20000
alaw_wav "$work/m2.wav" 3000
reference "$work" "$work/reference"

# nth_on_pcm CALL [STRACE OPTIONS]: which CALL of a run over m1.wav and m2.wav (counting from
# 1) is the first on m1's PCM file, learnt from a run on a copy: strace -y shows each
# descriptor's file, m1.snd or, where it has no name yet, "#inode (deleted)".
nth_on_pcm() {
  local call=$1 probe="$work/probe"
  shift
  rm -rf "$probe"
  mkdir "$probe"
  cp "$work/m1.wav" "$work/m2.wav" "$probe/"
  (cd "$probe" && strace -qq -y -o "$work/probe.trace" -e trace="$call" "$@" \
    "$vorma" m1.wav m2.wav >/dev/null 2>&1) || true
  grep "^$call(" "$work/probe.trace" | grep -n -m1 -e '/#[0-9]*>' -e 'm1\.snd>' |
    cut -d: -f1
}

# check NAME CALL FILE EXPECTED-LINE [STRACE OPTIONS]: the first CALL on FILE (m1.snd, or "."
# for the directory) fails with $error (EIO unless set); the run must print the line (after the
# dots, if any), and the system's reason on standard error. strace -P picks the directory's
# call by the file its descriptor names, whatever else the run does; the PCM file's is picked
# by its place among the calls (nth_on_pcm).
declare -A reasons=([EIO]="Input/output error" [ENOSPC]="No space left on device"
  [EDQUOT]="Disk quota exceeded" [EROFS]="Read-only file system")
check() {
  local name=$1 call=$2 file=$3 expected=$4 dir error=${error:-EIO} target
  shift 4
  dir="$work/$name"
  mkdir "$dir"
  cp "$work/m1.wav" "$work/m2.wav" "$dir/"
  if [ "$file" = m1.snd ]; then
    local nth
    nth=$(nth_on_pcm "$call" "$@")
    [ -n "$nth" ] || fail "$name: no $call on m1's PCM file"
    target=(-e inject="$call:error=$error:when=$nth")
  else
    target=(-P "$(realpath -m "$dir/$file")" -e inject="$call:error=$error:when=1")
  fi
  (cd "$dir" && exits 1 strace -qq -o /dev/null -e trace="$call" "${target[@]}" "$@" \
    "$vorma" m1.wav m2.wav >"$work/$name.txt" 2>"$work/$name.errors")
  grep -q "${reasons[$error]}" "$work/$name.errors" ||
    fail "$name: the reason is not on standard error: $(cat "$work/$name.errors")"
  sed 's/^\.*//' "$work/$name.txt" | grep -qxF "$expected" ||
    fail "$name: no '$expected' in: $(cat -A "$work/$name.txt")"
}

# The two files are synced as a window: a failing syncfs sends each to its own fdatasync, which
# tells which failed (m1.snd's); where syncfs is not used, m1.snd's fdatasync fails alone.
# A sync fails for more than a broken disk: a full disk, a quota (NFS reports both at the sync),
# thin provisioning, a file system turned read-only after an error. Each is a failure.
for error in EIO ENOSPC EDQUOT EROFS; do
  check "sync-$error" fdatasync m1.snd $'Write to \'m1.snd\' failed!\a' \
    -e trace=fdatasync,syncfs -e inject="syncfs:error=$error"
done
unset error
check close close m1.snd $'Write to \'m1.snd\' failed!\a'
for name in sync-EIO sync-ENOSPC sync-EDQUOT sync-EROFS close; do
  [ "$(cd "$work/$name" && echo *)" = "m1.wav m2.voc m2.wav" ] ||
    fail "$name: left $(cd "$work/$name" && echo *)"
  cmp -s "$work/$name/m1.wav" "$work/m1.wav" || fail "$name: m1.wav is not the original"
  cmp -s "$work/$name/m2.wav" "$work/reference/m2.wav" || fail "$name: m2.wav was not converted"
done
check directory fsync . $'Sync of \'.\' failed!\a'

# A file system with no modes or times to keep (fusefat answers fchmod with ENOSYS; FAT and
# exFAT refuse with EPERM): the file converts with what can be kept.
for fault in fchmod:ENOSYS utimensat:EPERM; do
  dir="$work/${fault%%:*}"
  mkdir "$dir"
  cp "$work/m1.wav" "$dir/"
  (cd "$dir" && strace -qq -o /dev/null -e trace="${fault%%:*}" \
    -e inject="${fault%%:*}:error=${fault##*:}" "$vorma" m1.wav >"$dir.txt")
  grep -q ' OK\.$' "$dir.txt" || fail "$fault: not converted: $(cat -A "$dir.txt")"
  cmp -s "$dir/m1.wav" "$work/reference/m1.wav" || fail "$fault: m1.wav is not the PCM file"
done
echo "a failed sync or close leaves the file alone and names it; a failed directory sync is" \
  "named; a mode or times the file system cannot keep fail nothing"
