#!/usr/bin/env bash
# A power cut after a batch, and in the middle of one, on a loop-mounted ext4 file system.
#
# The cut is a copy of the image taken while nothing writes to it: what the disk holds at that
# moment, without what sits in the page cache. The copy is checked with e2fsck (which replays
# the journal, as the next mount after a real cut would) and mounted read-only.
source "$(dirname "$0")/lib.sh"
require_root_and mkfs.ext4 e2fsck

make_batch "$work/originals" 150 16000
alaw_wav "$work/originals/long.wav" 6000000
reference "$work/originals" "$work/reference"

truncate -s 256M "$work/disk.img"
mkfs.ext4 -q "$work/disk.img"
# commit=1: the journal commits every second, so renames reach the disk long before the
# page cache writes back data (after 30 s).
mount_ext4 "$work/disk.img" "$work/disk" commit=1

# cut IMAGE: copies the image as it stands into IMAGE, repairs it and mounts it read-only.
cut() {
  cp --sparse=always "$work/disk.img" "$1.img"
  repair_and_mount "$1"
}

# repair_and_mount NAME: what the next boot does with NAME.img: e2fsck, then mount (read-only).
repair_and_mount() {
  e2fsck -fy "$1.img" >/dev/null 2>&1 || [ $? -le 1 ] || fail "e2fsck could not repair $1"
  mount_ext4 "$1.img" "$1" ro
}

# After the batch: every line said " OK.", the user trusts it and deletes the backups, and the
# power goes once the journal has committed that.
mkdir "$work/disk/after"
cp "$work/originals"/*.wav "$work/disk/after/"
sync
(cd "$work/disk/after" && "$vorma" '*.wav' >"$work/after.txt")
[ "$(grep -c ' OK\.$' "$work/after.txt")" -eq 151 ] || fail "not every file said OK"
rm "$work/disk/after"/*.voc
sleep 2.5
cut "$work/cut-after"
(cd "$work/reference" && md5sum -- *.wav) >"$work/reference.md5"
(cd "$work/cut-after/after" && md5sum --quiet -c "$work/reference.md5") ||
  fail "converted files are not whole after the cut"
echo "after the batch: all 151 converted files whole after the cut"

# During the batch: the tool is stopped at a few points of its progress, the journal given time
# to commit what it did, and the image copied; each copy must hold every original whole.
make_batch "$work/many" 600 4000
reference "$work/many" "$work/many-reference"
mkdir "$work/disk/during"
cp "$work/many"/*.wav "$work/disk/during/"
sync
(cd "$work/disk/during" && exec "$vorma" '*.wav' >/dev/null) &
tool=$!
cuts=()
for backups in 100 300 500; do
  while kill -0 "$tool" 2>/dev/null &&
    [ "$(find "$work/disk/during" -name '*.voc' | wc -l)" -lt "$backups" ]; do :; done
  kill -STOP "$tool" 2>/dev/null || break
  sleep 1.5
  cp --sparse=always "$work/disk.img" "$work/cut-$backups.img"
  cuts+=("$backups")
  kill -CONT "$tool"
done
wait "$tool"
[ ${#cuts[@]} -gt 0 ] || fail "the batch ended before any cut"
for backups in "${cuts[@]}"; do
  repair_and_mount "$work/cut-$backups"
  converted=$(check_no_loss "$work/many" "$work/many-reference" "$work/cut-$backups/during")
  echo "cut during the batch, stopped after $backups: every original whole, $converted of 600 converted"
done
