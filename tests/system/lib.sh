# SPDX-License-Identifier: Apache-2.0
# Shared by the system tests, which run the built tool on real file systems (loop-mounted
# images, FUSE) and under strace. Each test script takes the tool's path as its argument.
set -euo pipefail

vorma=$(realpath "$1")
work=$(mktemp -d)
mounts=()
loops=()

cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  for m in "${loops[@]}"; do losetup -d "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Ends the test as skipped (CTest's SKIP_RETURN_CODE), or as failed where CI requires it to run.
skip() {
  echo "skipped: $*"
  if [ -n "${VORMA_REQUIRE_PEERS:-}" ]; then exit 1; fi
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# exits STATUS COMMAND...: runs COMMAND, which must end with exit status STATUS (the tool's: 0
# when nothing failed, 1 when a file was left alone for a failure).
exits() {
  local want=$1 got=0
  shift
  "$@" || got=$?
  [ "$got" -eq "$want" ] || fail "$* ended with status $got, not $want"
}

require_root_and() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (loop devices, mounts)"
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is missing"; done
}

# make_users NAME...: unprivileged users of the test's own (those that do not exist yet are
# created, and removed at the end, with every process they still run).
# USER_SHELL, if set, is their login shell (for users that log in over ssh); else none.
made_users=()
make_users() {
  local user
  for user in "$@"; do
    if ! id "$user" >/dev/null 2>&1; then
      useradd --no-create-home --user-group --shell "${USER_SHELL:-/usr/sbin/nologin}" "$user"
      made_users+=("$user")
    fi
  done
  trap remove_users EXIT
}
remove_users() {
  local user
  for user in "${made_users[@]}"; do
    pkill -u "$user" 2>/dev/null || true
    userdel "$user" 2>/dev/null || true
  done
  cleanup
}

# as USER COMMAND...: runs the command as that user, with that user's groups alone.
as() { local user=$1; shift; setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }

# snapshot DIR: every entry under DIR with its type, owner, group, mode, size and content.
snapshot() {
  (cd "$1" && find . -printf '%y %u %g %m %s %p\n' | sort &&
    find . -type f -exec md5sum {} + | sort)
}

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# alaw_header FILE SAMPLE_BYTES: the 46-byte header of a mono 8 kHz A-law WAVE file.
alaw_header() {
  {
    printf RIFF; le32 $((38 + $2)); printf 'WAVEfmt '; le32 18
    le16 6; le16 1; le32 8000; le32 8000; le16 1; le16 8; le16 0
    printf data; le32 "$2"
  } >"$1"
}

# alaw_wav FILE SAMPLE_BYTES: such a file, with random samples.
alaw_wav() {
  alaw_header "$work/header" "$2"
  { cat "$work/header"; head -c "$2" /dev/urandom; } >"$1"
}

# make_batch DIR COUNT BYTES: COUNT files m0001.wav ... of BYTES sample bytes each.
make_batch() {
  mkdir -p "$1"
  alaw_header "$work/header" "$3"
  local i
  for i in $(seq -f %04g "$2"); do
    { cat "$work/header"; head -c "$3" /dev/urandom; } >"$1/m$i.wav"
  done
}

# reference ORIGINALS DIR: the tool's output for each original, converted on this machine's own
# file system, into DIR.
reference() {
  mkdir -p "$2"
  cp "$1"/*.wav "$2/"
  (cd "$2" && "$vorma" '*.wav' >/dev/null && rm -f ./*.voc)
}

# mount_image IMAGE DIR [OPTIONS]: loop-mounts an ext4 image.
mount_ext4() {
  mkdir -p "$2"
  mount -o "loop${3:+,$3}" "$1" "$2"
  mounts=("$2" "${mounts[@]}")
}

# require_crash_disk PATH: what the power-cut tests need (root, the file systems' tools, FUSE,
# the crash disk built at PATH), or the test skips; $crash_disk is PATH. stdbuf preloads a
# library, which a sanitized build must accept after its runtime.
require_crash_disk() {
  require_root_and losetup mkfs.ext4 e2fsck mkfs.xfs mkfs.btrfs stdbuf fusermount3
  [ -e /dev/fuse ] || skip "no /dev/fuse"
  crash_disk=$1
  [ -x "$crash_disk" ] || skip "crash_disk was not built (libfuse3-dev missing)"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"
}

# mount_fs TYPE DEVICE DIR: mounts, for a power cut, a file system of TYPE, with no timed commits that could
# hide a missing sync (ext4 and btrfs commit every 5 and 30 s by default; XFS forces its log
# every 30 s).
mount_fs() {
  mkdir -p "$3"
  case "$1" in
    ext4) mount -o commit=600 "$2" "$3" ;;
    xfs) mount -o nouuid "$2" "$3" ;;
    btrfs) mount -o commit=300 "$2" "$3" ;;
  esac
  mounts=("$3" "${mounts[@]}")
}

# live_batch TYPE SERVED: once crash_disk serves SERVED/disk, a file system of TYPE on it
# through a loop device ($loop), mounted on $work/TYPE-live ($live), holding a copy of
# $work/originals in batch/, made durable.
live_batch() {
  local fs=$1 served=$2
  for _ in $(seq 100); do [ -e "$served/disk" ] && break; sleep 0.05; done
  [ -e "$served/disk" ] || fail "crash_disk did not start"
  loop=$(losetup -f --show "$served/disk")
  loops+=("$loop")
  case "$fs" in
    ext4) mkfs.ext4 -q "$loop" ;;
    xfs) mkfs.xfs -q "$loop" ;;
    btrfs) mkfs.btrfs -q "$loop" >/dev/null ;;
  esac
  live="$work/$fs-live"
  mount_fs "$fs" "$loop" "$live"
  mkdir "$live/batch"
  cp "$work/originals"/*.wav "$live/batch/"
  sync -f "$live/batch"
}

# check_no_loss ORIGINALS REFERENCE DIR: every original is whole under its own name in DIR, or
# under its backup name with the complete PCM file under its own, or (on a file system without
# hard links, stopped between its two renames) under its temporary name. Prints how many are
# converted.
check_no_loss() {
  local sums="$work/sums"
  (cd "$1" && md5sum -- *.wav | sed 's/^/original /') >"$sums"
  (cd "$2" && md5sum -- *.wav | sed 's/^/converted /') >>"$sums"
  (cd "$3" && md5sum -- * 2>/dev/null | sed 's/^/now /') >>"$sums"
  awk '
    { sum[$1, $3] = $2 }
    $1 == "original" { names[$3] = 1 }
    END {
      for (name in names) {
        backup = substr(name, 1, length(name) - 3) "voc"
        temporary = substr(name, 1, length(name) - 3) "snd"
        present = (("now", name) in sum)  # before a look creates the entry
        if (sum["now", name] == sum["original", name]) continue
        if (sum["now", backup] == sum["original", name] &&
            sum["now", name] == sum["converted", name]) { converted++; continue }
        if (sum["now", backup] == sum["original", name] && !present &&
            sum["now", temporary] == sum["converted", name]) continue
        print "FAIL: " name " is lost" >"/dev/stderr"; lost++
      }
      if (lost) exit 1
      print converted + 0
    }' "$sums" || fail "originals lost in $3"
}
