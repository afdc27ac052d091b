#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every file system a recording lives on, each on a real mount made here: ext4, XFS, btrfs,
# tmpfs, overlayfs (as Docker stacks it), exFAT and FAT32 and NTFS through FUSE, and sshfs to an
# OpenSSH server started on a spare port with a key made for it. On each: a batch converts byte
# for byte, a second run changes nothing, and a kill at each step of a conversion loses nothing
# and leaves what the next run names (tests/system/kill_steps.sh), and the syncs the tool makes
# are the ones that reach that file system's storage. On sshfs, a recorder on the server
# appending to a file mid-conversion is seen, with the kernel's attribute cache short and long.
source "$(dirname "$0")/lib.sh"
require_root_and losetup mkfs.ext4 mkfs.xfs mkfs.btrfs mkfs.exfat mount.exfat-fuse mkfs.vfat \
  fusefat mkntfs ntfs-3g sshfs sshd ssh-keygen strace
[ -e /dev/fuse ] || skip "no /dev/fuse"
here=$(dirname "$(realpath "$0")")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

make_batch "$work/originals" 10 16000
reference "$work/originals" "$work/reference"
sshd_pid=""
stop_all() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  cleanup
}
trap stop_all EXIT

# image NAME SIZE_MB: a fresh image file on a loop device, set in $loop and detached at the end
# (called as it is, not in a subshell, so that the list of devices to detach keeps it).
image() {
  truncate -s "$2M" "$work/$1.img"
  loop=$(losetup -f --show "$work/$1.img")
  loops+=("$loop")
}

# mounted DIR: registers DIR for unmounting at the end.
mounted() { mounts=("$1" "${mounts[@]}"); }

# Each file system, mounted on $work/fs/NAME.
mount_ext4() {
  local loop; image ext4 64
  mkfs.ext4 -q "$loop" && mount "$loop" "$1"
}
mount_xfs() {
  local loop; image xfs 320
  mkfs.xfs -q "$loop" && mount "$loop" "$1"
}
mount_btrfs() {
  local loop; image btrfs 256
  mkfs.btrfs -q "$loop" >/dev/null && mount "$loop" "$1"
}
mount_tmpfs() { mount -t tmpfs -o size=64M tmpfs "$1"; }
mount_overlay() {
  mkdir -p "$work/overlay/lower" "$work/overlay/upper" "$work/overlay/work"
  mount -t overlay overlay \
    -o "lowerdir=$work/overlay/lower,upperdir=$work/overlay/upper,workdir=$work/overlay/work" "$1"
}
mount_exfat() {
  local loop; image exfat 64
  mkfs.exfat "$loop" >/dev/null && mount.exfat-fuse "$loop" "$1" >/dev/null 2>&1
}
mount_fat32() {
  truncate -s 64M "$work/fat32.img"
  mkfs.vfat -F 32 "$work/fat32.img" >/dev/null && fusefat -o rw+ "$work/fat32.img" "$1"
}
mount_ntfs() {
  local loop; image ntfs 64
  mkntfs -Q -F "$loop" >/dev/null 2>&1 && ntfs-3g "$loop" "$1"
}
# sshfs to an OpenSSH server of the test's own on a spare port, serving $work/served as root
# with a key made here; attribute caching off (cache=no), so that the tool's look before the
# swap reaches the server.
mount_sshfs() {
  mkdir -p "$work/ssh" "$work/served"
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host" && ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/user"
  cp "$work/ssh/user.pub" "$work/ssh/authorized_keys"
  chmod 600 "$work/ssh/authorized_keys"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p /run/sshd
  /usr/sbin/sshd -D -e -p "$port" -o ListenAddress=127.0.0.1 -h "$work/ssh/host" \
    -o "AuthorizedKeysFile=$work/ssh/authorized_keys" -o PermitRootLogin=prohibit-password \
    -o StrictModes=no -o UsePAM=no -o PidFile=none 2>"$work/ssh/log" &
  sshd_pid=$!
  local tries
  for tries in $(seq 50); do
    sshfs_to_served "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "sshfs could not connect: $(cat "$work/ssh/log")"
}
# sshfs_to_served DIR [SSHFS OPTIONS]: mounts the served folder of the server started above.
sshfs_to_served() {
  local dir=$1
  shift
  sshfs -p "$port" -o IdentityFile="$work/ssh/user" -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o cache=no -o LogLevel=ERROR "$@" \
    "root@127.0.0.1:$work/served" "$dir"
}

for fs in ext4 xfs btrfs tmpfs overlay exfat fat32 ntfs sshfs; do
  mnt="$work/fs/$fs"
  mkdir -p "$mnt"
  "mount_$fs" "$mnt" || fail "$fs: could not be mounted"
  mounted "$mnt"
  mkdir "$mnt/batch"
  cp "$work/originals"/*.wav "$mnt/batch/"
  printf 'not audio' >"$mnt/batch/notes.wav"

  (cd "$mnt/batch" && strace -qq -o "$work/$fs-syncs" -e trace=syncfs,fdatasync \
    "$vorma" '*.wav' >"$work/$fs-first.txt")
  # Which syncs reach the storage: one syncfs for the window where the file system commits
  # every file at once and reports a failed write to it; a sync per file everywhere else (FUSE
  # passes no syncfs on to exFAT, NTFS or the sshfs server; tmpfs and overlayfs have no
  # journal to commit at once).
  syncfs=$(grep -c '^syncfs(' "$work/$fs-syncs" || true)
  fdatasyncs=$(grep -c '^fdatasync(' "$work/$fs-syncs" || true)
  case "$fs" in
    ext4 | xfs | btrfs) [ "$syncfs" -ge 1 ] && [ "$fdatasyncs" -eq 0 ] ;;
    *) [ "$syncfs" -eq 0 ] && [ "$fdatasyncs" -ge 10 ] ;;
  esac || fail "$fs: $syncfs syncfs and $fdatasyncs fdatasync calls for 10 files"
  [ "$(grep -c ' OK\.$' "$work/$fs-first.txt")" -eq 10 ] ||
    fail "$fs: not every file converted: $(grep -v '^\.*$' "$work/$fs-first.txt" | head -6)"
  converted=$(check_no_loss "$work/originals" "$work/reference" "$mnt/batch")
  [ "$converted" -eq 10 ] || fail "$fs: $converted of 10 converted byte for byte"
  before=$(cd "$mnt/batch" && md5sum -- *)
  (cd "$mnt/batch" && "$vorma" '*.wav' >"$work/$fs-second.txt")
  [ "$(cd "$mnt/batch" && md5sum -- *)" = "$before" ] || fail "$fs: the second run changed files"
  [ "$(grep -c 'Wave file is not A-Law format\.$' "$work/$fs-second.txt")" -eq 10 ] ||
    fail "$fs: the second run did not leave every file alone"

  kills=$("$here/kill_steps.sh" "$vorma" "$mnt/kills") ||
    fail "$fs: killed at a step: $(tail -n 3 <<<"$kills")"
  echo "$fs: 10 of 10 converted byte for byte, a second run changes nothing," \
    "$(grep -c . <<<"$kills") kills lose nothing and the next run finishes the job"
done

# An ext4 whose directory entries carry no file type (-O ^filetype, as some network file systems
# answer too): the listing must look at each entry itself, never through a link, so that links
# to a file and to a directory are neither offered nor entered.
mnt="$work/fs/nofiletype"
mkdir -p "$mnt"
image nofiletype 32
mkfs.ext4 -q -O ^filetype "$loop" && mount "$loop" "$mnt" || fail "ext4 -O ^filetype: not mounted"
mounted "$mnt"
mkdir -p "$mnt/tree/sub" "$mnt/outside"
alaw_wav "$mnt/tree/a.wav" 3000
alaw_wav "$mnt/tree/sub/b.wav" 3000
alaw_wav "$mnt/outside/c.wav" 3000
cp "$mnt/outside/c.wav" "$work/c.orig"
ln -s ../outside/c.wav "$mnt/tree/link.wav"
ln -s ../outside "$mnt/tree/elsewhere"
(cd "$mnt/tree" && "$vorma" -r '*.wav' >"$work/nofiletype.txt" 2>&1)
[ "$(grep ' -> ' "$work/nofiletype.txt" | sed 's/ ->.*//' | tr '\n' ' ')" = "a.wav sub/b.wav " ] ||
  fail "ext4 -O ^filetype: $(cat -A "$work/nofiletype.txt")"
[ -L "$mnt/tree/link.wav" ] && cmp -s "$mnt/outside/c.wav" "$work/c.orig" ||
  fail "ext4 -O ^filetype: a link was followed"
echo "ext4 -O ^filetype: links neither offered nor entered"

# On sshfs: a recorder on the server appends to a file while the client converts it. The tool
# is held (stopped) mid-file, the server side of the file written, and the tool let go. Twice:
# with the kernel's attribute cache at FUSE's default second, and as a client that serves
# stale attributes would: attributes and names cached for ten minutes, and the file's pages
# kept and read beforehand, so that the tool's reads never reach the server (a read that does
# makes FUSE fetch the attributes afresh). The last look before the swap must ask the server.
mkdir -p "$work/fs/sshfs-cached"
sshfs_to_served "$work/fs/sshfs-cached" -o attr_timeout=600 -o entry_timeout=600 -o kernel_cache ||
  fail "sshfs with attribute caching could not be mounted"
mounted "$work/fs/sshfs-cached"
for mnt in "$work/fs/sshfs" "$work/fs/sshfs-cached"; do
  rm -f "$work/served/live.wav" "$work/served/live.voc"
  alaw_wav "$work/served/live.wav" 3000000
  # The client's first look and read, cached for as long as the mount allows.
  cat "$mnt/live.wav" >/dev/null
  (cd "$mnt" && exec "$vorma" live.wav >"$work/live.txt") &
  tool=$!
  while [ ! -e "$work/served/live.snd" ]; do sleep 0.01; done
  kill -STOP "$tool"
  head -c 4000 /dev/urandom >>"$work/served/live.wav"
  kill -CONT "$tool"
  status=0
  wait "$tool" || status=$?
  [ "$status" -eq 1 ] || fail "$mnt: the changed file ended the run with status $status, not 1"
  grep -q "Source 'live.wav' changed during conversion!" "$work/live.txt" ||
    fail "$mnt: a change on the server went unseen: $(tail -n 1 "$work/live.txt")"
  [ ! -e "$work/served/live.voc" ] || fail "$mnt: the changed file was swapped"
done
echo "sshfs: a change made on the server mid-conversion is seen (attributes cached 1 s and 600 s)"
