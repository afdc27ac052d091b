#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A batch on an exFAT file system through FUSE (Debian's exfat-fuse), as on a recorder's SD card:
# no RENAME_NOREPLACE (EINVAL), no hard links (EPERM), no owners or extended attributes.
source "$(dirname "$0")/lib.sh"
require_root_and mkfs.exfat mount.exfat-fuse losetup
[ -e /dev/fuse ] || skip "no /dev/fuse"

make_batch "$work/originals" 20 3000
alaw_wav "$work/originals/long.wav" 2000000
reference "$work/originals" "$work/reference"

truncate -s 64M "$work/card.img"
mkfs.exfat "$work/card.img" >/dev/null
loop=$(losetup -f --show "$work/card.img")
loops+=("$loop")
mkdir "$work/card"
mount.exfat-fuse "$loop" "$work/card" >/dev/null 2>&1
mounts=("$work/card" "${mounts[@]}")
cp "$work/originals"/*.wav "$work/card/"
printf 'not audio' >"$work/card/notes.wav"

(cd "$work/card" && "$vorma" '*.wav' >"$work/first.txt")
[ "$(grep -c ' OK\.$' "$work/first.txt")" -eq 21 ] || fail "not every file converted: $(cat -A "$work/first.txt" | grep -v '^\.*$' | head)"
grep -q "No wave file" "$work/first.txt" || fail "notes.wav was not reported"
converted=$(check_no_loss "$work/originals" "$work/reference" "$work/card")
[ "$converted" -eq 21 ] || fail "only $converted of 21 converted"
[ ! -e "$work/card/long.snd" ] || fail "a temporary file was left"

# A second run changes nothing.
(cd "$work/card" && "$vorma" '*.wav' >"$work/second.txt")
[ "$(grep -c 'Wave file is not A-Law format\.$' "$work/second.txt")" -eq 21 ] ||
  fail "the second run did not leave every file alone"
echo "exFAT through FUSE: 21 of 21 converted, every original under its backup name"
