#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Power cuts on ext4, XFS and btrfs, at chosen moments, through the crash-consistency disk.
#
# Each file system lives on a loop device whose backing file is served by crash_disk, which
# keeps every write volatile until the loop device flushes (as a disk's cache does) and saves,
# on command, only what was flushed: the disk a power cut at that moment leaves. The disk is cut
# right after every " OK." the tool prints and once after it ends. Each cut is then recovered
# as the next boot would (e2fsck for ext4; mounting replays the XFS and btrfs logs) and
# checked:
#  - after " OK.", that file is converted under its own name, its original under the backup
#    name: the promise of " OK.", names included;
#  - at every cut, each original is whole under its own name, or under its backup name beside
#    its complete PCM file;
#  - one more run on the recovered disk converts every file and leaves no temporary file, and
#    leaves alone and names a planted one of other bytes;
#  - after the tool ends, every file is converted under its own name: the directory was synced.
# Then the same disk is cut during and after an undo of the batch: after an undo's " OK.", that
# original is back under its own name, and after the undo ends, every one is. Last, after a run
# that finishes three stopped run's sets alone in a directory, each PCM file is under its
# source's name.
# Without the PCM file's sync, or without the directory's, these checks fail.
#
#   power_cut.sh VORMA CRASH_DISK
source "$(dirname "$0")/lib.sh"
require_crash_disk "${2:-}"

make_batch "$work/originals" 24 16000
alaw_wav "$work/originals/long.wav" 6000000
reference "$work/originals" "$work/reference"
mapfile -t finished < <(find "$work/originals" -name 'm*.wav' | sort | head -n 3)
daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  cleanup
}
trap stop_daemons EXIT

# recover TYPE IMAGE DIR: what the next boot makes of a cut disk, mounted on DIR.
recover() {
  if [ "$1" = ext4 ]; then
    e2fsck -fy "$2" >/dev/null 2>&1 || [ $? -le 1 ] || fail "e2fsck could not repair $2"
  fi
  local loop
  loop=$(losetup -f --show "$2")
  loops+=("$loop")
  mount_fs "$1" "$loop" "$3"
}

for fs in ${VORMA_POWER_CUT_FS:-ext4 xfs btrfs}; do
  served="$work/$fs-served"
  mkdir -p "$served"
  "$crash_disk" "$served" 320 2>/dev/null &
  daemons+=($!)
  live_batch "$fs" "$served"

  # The tool's lines as it prints them: after each " OK.", the file's inode, then a cut.
  : >"$work/$fs-oks"
  name=""
  n=0
  while IFS= read -r line; do
    case "$line" in
      *" -> "*" : ") name=${line%% -> *} ;;
      *" OK.")
        n=$((n + 1))
        echo "$n $name $(stat -c %i "$live/batch/$name")" >>"$work/$fs-oks"
        echo "cut $work/$fs-cut-$n.img" >"$served/control"
        ;;
    esac
  done < <(cd "$live/batch" && stdbuf -oL "$vorma" '*.wav')
  [ "$n" -eq 25 ] || fail "$fs: $n of 25 files said OK"
  echo "cut $work/$fs-end.img" >"$served/control"
  # The undo, cut after every eighth " OK." and once after it ends.
  : >"$work/$fs-undo-oks"
  n=0
  while IFS= read -r line; do
    case "$line" in
      *" <- "*" : ") name=${line%% <- *} ;;
      *" OK.")
        n=$((n + 1))
        [ $((n % 8)) -eq 1 ] || continue
        echo "$n $name" >>"$work/$fs-undo-oks"
        echo "cut $work/$fs-undo-cut-$n.img" >"$served/control"
        ;;
    esac
  done < <(cd "$live/batch" && stdbuf -oL "$vorma" --undo '*.wav')
  [ "$n" -eq 25 ] || fail "$fs: $n of 25 files said OK to the undo"
  echo "cut $work/$fs-undo-end.img" >"$served/control"
  # Three stopped run's sets alone in a directory (the original, its backup name, its PCM file
  # under the temporary name), made durable, finished by a run that converts nothing else; cut
  # once it ends.
  mkdir "$live/stopped"
  for original in "${finished[@]}"; do
    name=${original##*/}
    cp "$original" "$live/stopped/$name"
    ln "$live/stopped/$name" "$live/stopped/${name%.wav}.voc"
    cp "$work/reference/$name" "$live/stopped/${name%.wav}.snd"
  done
  sync -f "$live/stopped"
  (cd "$live/stopped" && "$vorma" '*.wav' >"$work/$fs-finish.txt" 2>&1) ||
    fail "$fs: the run over the stopped sets failed: $(cat "$work/$fs-finish.txt")"
  [ "$(grep -c "' is finished: " "$work/$fs-finish.txt")" -eq 3 ] ||
    fail "$fs: not every stopped set was finished: $(cat "$work/$fs-finish.txt")"
  echo "cut $work/$fs-finish-end.img" >"$served/control"
  flushes=$(cat "$served/control")
  umount "$live"
  losetup -d "$loop"
  fusermount3 -u "$served"

  # Every cut, recovered and checked one after another.
  while read -r n name inode; do
    cut="$work/$fs-cut-$n"
    recover "$fs" "$cut.img" "$cut"
    found=$(find "$cut/batch" -inum "$inode")
    [ "$found" = "$cut/batch/$name" ] ||
      fail "$fs: after '$name OK.', its PCM file is not under its name: '$found'"
    cmp -s "$found" "$work/reference/$name" ||
      fail "$fs: after '$name OK.', its PCM file is not whole"
    check_no_loss "$work/originals" "$work/reference" "$cut/batch" >/dev/null
    # One more run finishes the job; a temporary name of other bytes it leaves alone, named.
    alaw_wav "$cut/batch/planted.wav" 1000
    printf 'not the conversion' >"$cut/batch/planted.snd"
    (cd "$cut/batch" && exits 1 "$vorma" '*.wav' >"$work/$fs-rerun-$n.txt" 2>&1)
    grep -qF "Open 'planted.snd' is failed!" "$work/$fs-rerun-$n.txt" ||
      fail "$fs: cut $n: the planted temporary file was not named"
    [ "$(cat "$cut/batch/planted.snd")" = 'not the conversion' ] || fail "$fs: planted.snd changed"
    rm "$cut/batch/planted.wav" "$cut/batch/planted.snd"
    [ "$(check_no_loss "$work/originals" "$work/reference" "$cut/batch")" -eq 25 ] ||
      fail "$fs: cut $n: one more run did not convert every file: $(cat "$work/$fs-rerun-$n.txt")"
    [ -z "$(find "$cut/batch" -name '*.snd')" ] || fail "$fs: cut $n: a temporary file is left"
    umount "$cut"
  done <"$work/$fs-oks"
  recover "$fs" "$work/$fs-end.img" "$work/$fs-end"
  converted=$(check_no_loss "$work/originals" "$work/reference" "$work/$fs-end/batch")
  [ "$converted" -eq 25 ] || fail "$fs: after the tool ended, only $converted of 25 converted"
  umount "$work/$fs-end"
  while read -r n name; do
    cut="$work/$fs-undo-cut-$n"
    recover "$fs" "$cut.img" "$cut"
    cmp -s "$cut/batch/$name" "$work/originals/$name" ||
      fail "$fs: after the undo's '$name OK.', the original is not back under its name"
    check_no_loss "$work/originals" "$work/reference" "$cut/batch" >/dev/null
    umount "$cut"
  done <"$work/$fs-undo-oks"
  recover "$fs" "$work/$fs-undo-end.img" "$work/$fs-undo-end"
  for original in "$work/originals"/*.wav; do
    cmp -s "$original" "$work/$fs-undo-end/batch/${original##*/}" ||
      fail "$fs: after the undo ended, ${original##*/} is not the original"
  done
  [ -z "$(find "$work/$fs-undo-end/batch" -name '*.voc')" ] ||
    fail "$fs: after the undo ended, a backup is left"
  umount "$work/$fs-undo-end"
  recover "$fs" "$work/$fs-finish-end.img" "$work/$fs-finish-end"
  for original in "${finished[@]}"; do
    name=${original##*/}
    cmp -s "$work/$fs-finish-end/stopped/$name" "$work/reference/$name" ||
      fail "$fs: after the run that finished the stopped sets, $name is not its PCM file"
    cmp -s "$work/$fs-finish-end/stopped/${name%.wav}.voc" "$original" ||
      fail "$fs: after the run that finished the stopped sets, ${name%.wav}.voc is not the original"
  done
  umount "$work/$fs-finish-end"
  echo "$fs: 25 cuts after ' OK.' and one at the end ($flushes flushes): every OK file" \
    "converted under its name, nothing lost, one more run converts the rest; all 25 at the end;" \
    "cut during and after the undo, every original back under its name; three stopped sets" \
    "finished for good"
done
