#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A power cut at every flush of a run over 1,101 files, on ext4, XFS and btrfs.
#
# The crash-consistency disk records the blocks each flush makes durable while the tool runs;
# afterwards the disk a power cut right after each of those flushes leaves is rebuilt from the
# disk before the run, recovered as the next boot would, and checked:
#  - nothing is lost: each original is whole under its own name, or under its backup name
#    beside its complete PCM file;
#  - each file reported " OK." before that flush is converted under its own name;
#  - one more run converts every file, ends with status 0, and leaves no temporary file.
#
#   cut_every_flush.sh VORMA CRASH_DISK
source "$(dirname "$0")/lib.sh"
require_crash_disk "${2:-}"

files=1101
make_batch "$work/originals" "$files" 1000
reference "$work/originals" "$work/reference"
(cd "$work/reference" && md5sum -- *.wav) >"$work/reference.sums"
daemon=""
stop_daemon() {
  [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
  cleanup
}
trap stop_daemon EXIT

for fs in ${VORMA_POWER_CUT_FS:-ext4 xfs btrfs}; do
  served="$work/$fs-served"
  mkdir -p "$served"
  "$crash_disk" "$served" 320 2>/dev/null &
  daemon=$!
  live_batch "$fs" "$served"
  echo "cut $work/$fs-base.img" >"$served/control"
  echo "record $work/$fs.log" >"$served/control"

  # Each " OK." with the number of flushes by then: the one that made it true is no later.
  : >"$work/$fs-oks"
  name=""
  while IFS= read -r line; do
    case "$line" in
      *" -> "*" : ") name=${line%% -> *} ;;
      *" OK.") echo "$(cat "$served/control") $name" >>"$work/$fs-oks" ;;
    esac
  done < <(cd "$live/batch" && stdbuf -oL "$vorma" '*.wav' 2>/dev/null)
  [ "$(wc -l <"$work/$fs-oks")" -eq "$files" ] || fail "$fs: not every file said OK"
  umount "$live"
  losetup -d "$loop"
  fusermount3 -u "$served"
  wait "$daemon" || true
  daemon=""

  mapfile -t flushes < <("$crash_disk" flushes "$work/$fs.log")
  [ "${#flushes[@]}" -ge 2 ] || fail "$fs: only ${#flushes[@]} flushes recorded"
  cp --sparse=always "$work/$fs-base.img" "$work/$fs-now.img"
  done_to=0
  for k in "${flushes[@]}"; do
    "$crash_disk" replay "$work/$fs-now.img" "$work/$fs.log" "$done_to" "$k" ||
      fail "$fs: cannot rebuild the disk at flush $k"
    done_to=$k
    cut="$work/$fs-cut"
    cp --sparse=always "$work/$fs-now.img" "$cut.img"
    if [ "$fs" = ext4 ]; then
      e2fsck -fy "$cut.img" >/dev/null 2>&1 || [ $? -le 1 ] || fail "$fs: e2fsck could not repair flush $k"
    fi
    loop=$(losetup -f --show "$cut.img")
    loops+=("$loop")
    mount_fs "$fs" "$loop" "$cut"
    check_no_loss "$work/originals" "$work/reference" "$cut/batch" >/dev/null
    # Every file reported OK by this flush is its PCM file under its own name.
    awk -v k="$k" '$1 <= k { print $2 }' "$work/$fs-oks" >"$work/$fs-said"
    if [ -s "$work/$fs-said" ]; then
      (cd "$cut/batch" && xargs -d '\n' md5sum -- <"$work/$fs-said") |
        awk 'NR == FNR { want[$2] = $1; next } want[$2] != $1 { print $2; bad = 1 } END { exit bad }' \
          "$work/reference.sums" - >"$work/$fs-bad" ||
        fail "$fs: at flush $k, files reported OK are not converted: $(head -n 3 "$work/$fs-bad")"
    fi
    (cd "$cut/batch" && "$vorma" -q '*.wav' >"$work/$fs-rerun.txt" 2>&1) ||
      fail "$fs: at flush $k, one more run failed: $(head -n 5 "$work/$fs-rerun.txt")"
    [ "$(check_no_loss "$work/originals" "$work/reference" "$cut/batch")" -eq "$files" ] ||
      fail "$fs: at flush $k, one more run did not convert every file: $(head -n 5 "$work/$fs-rerun.txt")"
    [ -z "$(find "$cut/batch" -name '*.snd')" ] || fail "$fs: at flush $k, a temporary file is left"
    umount "$cut"
    mounts=("${mounts[@]:1}")
    losetup -d "$loop"
    rm "$cut.img"
  done
  rm "$work/$fs-now.img" "$work/$fs-base.img" "$work/$fs.log"
  echo "$fs: a cut at each of the ${#flushes[@]} flushes of a run over $files files: nothing" \
    "lost, every file reported OK converted, one more run converts the rest and leaves nothing"
done
