#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Two administrators run the tool over the same sticky folder at once, and a hostile user acts
# in between. Each race is held open, not left to timing: strace holds one run at the system
# call that acts (delay_enter) until the other run and the user are done, and the test waits
# until /proc shows it held there. No recording may be lost, and no file of one user may take
# the place of another's. Also: a name that is its own backup, root's own files beside another
# user's recording, a directory of a list the shell expanded re-pointed mid-run, the space kept
# for root, and stop requests while listing and while nobody reads the output.
source "$(dirname "$0")/lib.sh"
require_root_and strace setpriv useradd /usr/bin/python3
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
make_users vorma-mallory vorma-carol
chmod 755 "$work"
umask 022

# The system calls the runs are held at (x86_64 numbers, as /proc/PID/syscall shows them).
[ "$(uname -m)" = x86_64 ] || skip "the held calls are named by their x86_64 numbers"
declare -A nr=([linkat]=265 [renameat2]=316 [fallocate]=285)

# held_run OUT CALL ARGS...: starts the tool in the background under strace, holding its first
# CALL for 4 s, and waits until it is held there. $held is strace's pid.
held_run() {
  local out=$1 call=$2 pid i
  shift 2
  strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:delay_enter=4000000:when=1" \
    "$vorma" "$@" >"$out" 2>&1 &
  held=$!
  for ((i = 0; i < 1000; i++)); do
    pid=$(pgrep -P "$held" | head -n 1) || true
    [ -n "$pid" ] && [ "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" = "${nr[$call]}" ] &&
      return 0
    sleep 0.01
  done
  fail "the run was never held at $call"
}
# finish_held: waits for the held run; its exit status in $held_status.
finish_held() {
  held_status=0
  wait "$held" || held_status=$?
}

# sticky NAME: a fresh sticky folder, with carol's recording v.wav (its bytes kept in
# $work/NAME.original).
sticky() {
  dir="$work/$1"
  mkdir -p "$dir"
  chmod 1777 "$dir"
  alaw_wav "$dir/v.wav" 30000
  chown vorma-carol: "$dir/v.wav"
  cp "$dir/v.wav" "$work/$1.original"
}
# converted NAME: carol's v.wav of that folder is its conversion, v.voc its original.
converted() {
  cmp -s "$dir/v.voc" "$work/$1.original" || fail "$1: v.voc is not carol's original"
  cmp -s "$dir/v.wav" "$work/$1.pcm" || fail "$1: v.wav is not the conversion of carol's original"
  [ "$(stat -c %U "$dir/v.wav")" = vorma-carol ] || fail "$1: v.wav is not carol's"
}
# pcm NAME: the conversion of that folder's original, made apart.
pcm() {
  mkdir -p "$work/ref-$1"
  cp "$work/$1.original" "$work/ref-$1/v.wav"
  (cd "$work/ref-$1" && "$vorma" v.wav >/dev/null 2>&1)
  cp "$work/ref-$1/v.wav" "$work/$1.pcm"
}
alaw_wav "$work/mallory.wav" 30000
chmod 644 "$work/mallory.wav"

# --- Two undos, mallory between them -----------------------------------------------------------
# One undo is held at its rename; the other restores carol's original; mallory puts her own
# v.voc in the backup's place. The held undo must not put hers over carol's original.
sticky undo
pcm undo
"$vorma" "$dir/v.wav" >/dev/null 2>&1
held_run "$work/undo-held.txt" renameat2 --undo "$dir/v.wav"
exits 0 "$vorma" --undo "$dir/v.wav" >/dev/null 2>&1
as vorma-mallory cp "$work/mallory.wav" "$dir/v.voc"
finish_held
[ "$held_status" = 1 ] || fail "undo: the held undo did not fail: $(cat "$work/undo-held.txt")"
grep -q "changed during undo" "$work/undo-held.txt" || fail "undo: $(cat "$work/undo-held.txt")"
cmp -s "$dir/v.wav" "$work/undo.original" || fail "undo: carol's original is gone"
cmp -s "$dir/v.voc" "$work/mallory.wav" || fail "undo: mallory's file was changed"
echo "two undos: mallory's v.voc never replaced the restored original"

# --- A live run's PCM file is not another run's leftover -----------------------------------------
# Held at its swap, with its v.snd named and the backup linked: the other run neither removes
# nor finishes it, and mallory cannot replace it. The held run then finishes the conversion.
sticky live
pcm live
held_run "$work/live-held.txt" renameat2 "$dir/v.wav"
[ -e "$dir/v.snd" ] || fail "live: the held run has no v.snd"
exits 1 "$vorma" "$dir/v.wav" >"$work/live-other.txt" 2>&1
! grep -q "Left by a stopped run" "$work/live-other.txt" ||
  fail "live: the other run took the live v.snd: $(cat "$work/live-other.txt")"
as vorma-mallory cp "$work/mallory.wav" "$dir/m.tmp"
! as vorma-mallory mv -f "$dir/m.tmp" "$dir/v.snd" 2>/dev/null || fail "live: mallory replaced v.snd"
rm "$dir/m.tmp"
finish_held
[ "$held_status" = 0 ] || fail "live: the held run failed: $(cat "$work/live-held.txt")"
converted live
[ ! -e "$dir/v.snd" ] || fail "live: v.snd left"
echo "a live run: its PCM file neither taken by another run nor replaced by mallory"

# Held as it names its finished PCM file: the other run converts the file meanwhile, and
# mallory puts her own v.snd in its way. The held run fails without touching hers or carol's.
sticky named
pcm named
held_run "$work/named-held.txt" linkat "$dir/v.wav"
exits 0 "$vorma" "$dir/v.wav" >/dev/null 2>&1
as vorma-mallory cp "$work/mallory.wav" "$dir/v.snd"
finish_held
[ "$held_status" = 1 ] || fail "named: the held run did not fail: $(cat "$work/named-held.txt")"
converted named
cmp -s "$dir/v.snd" "$work/mallory.wav" || fail "named: mallory's v.snd changed"
echo "a run that finds its PCM file's name taken leaves whatever is there"

# --- Two runs finish one stopped set; mallory holds a read lock and acts between them ----------
# The set: carol's original under v.wav and v.voc, its conversion as v.snd (readable: 0644).
# mallory holds read locks on v.snd (flock and a POSIX lock) from a read-only descriptor: no run
# may be kept from the set by them. One run is held at its rename; the other finishes the set;
# mallory creates her own v.snd; the held run must not put hers in carol's place.
sticky finish
pcm finish
ln "$dir/v.wav" "$dir/v.voc"
cp "$work/finish.pcm" "$dir/v.snd"
chown vorma-carol: "$dir/v.snd"
chmod 644 "$dir/v.snd"
as vorma-mallory /usr/bin/python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_EX)
fcntl.lockf(f, fcntl.LOCK_SH)
time.sleep(30)' "$dir/v.snd" &
locker=$!
sleep 0.3
held_run "$work/finish-held.txt" renameat2 "$dir/v.wav"
exits 0 "$vorma" "$dir/v.wav" >"$work/finish-other.txt" 2>&1
grep -q "is finished" "$work/finish-other.txt" || fail "finish: $(cat "$work/finish-other.txt")"
as vorma-mallory cp "$work/mallory.wav" "$dir/v.snd"
finish_held
kill "$locker" 2>/dev/null || true
converted finish
cmp -s "$dir/v.snd" "$work/mallory.wav" || fail "finish: mallory's v.snd changed"
echo "two runs finishing one set: a reader's locks keep neither out, mallory's file never in"

# --- A name that is its own backup -------------------------------------------------------------
# A stopped run on a file system without links left a.voc (the original) and a.snd (its PCM
# file); the next run is asked for *.voc. a.voc is no set's source: nothing replaces it.
dir="$work/own"
mkdir -p "$dir"
alaw_wav "$dir/a.wav" 3000
cp "$dir/a.wav" "$work/own.original"
(cd "$dir" && "$vorma" a.wav >/dev/null 2>&1 && mv a.wav a.snd)
exits 1 "$vorma" "$dir/*.voc" >"$work/own.txt" 2>&1
cmp -s "$dir/a.voc" "$work/own.original" || fail "own backup: the original is gone"
! grep -q "is finished" "$work/own.txt" || fail "own backup: $(cat "$work/own.txt")"
echo "a name that is its own backup is never finished over"

# --- Root's own files beside another user's recording ------------------------------------------
dir="$work/marker"
mkdir -p "$dir"
chmod 1777 "$dir"
touch "$dir/marker.snd"
as vorma-mallory cp "$work/mallory.wav" "$dir/marker.wav"
exits 1 "$vorma" "$dir/*.wav" >/dev/null 2>&1
[ -e "$dir/marker.snd" ] && [ "$(stat -c %U "$dir/marker.snd")" = root ] ||
  fail "marker: root's marker.snd was removed"
echo "root's own empty marker.snd stays beside another user's marker.wav"

# --- A directory of a list the shell expanded, re-pointed mid-run ------------------------------
# root runs vorma /…/a/first.wav /…/home/rec/x.wav; held at the first file, mallory replaces
# rec with a link to a root-only folder. Nothing there is touched.
mkdir -p "$work/pin/a" "$work/pin/home/rec" "$work/pin/root-only"
chmod 700 "$work/pin/root-only"
alaw_wav "$work/pin/a/first.wav" 3000
alaw_wav "$work/pin/home/rec/x.wav" 3000
alaw_wav "$work/pin/root-only/x.wav" 3000
chown -R vorma-mallory: "$work/pin/home"
before=$(snapshot "$work/pin/root-only")
held_run "$work/pin.txt" fallocate "$work/pin/a/first.wav" "$work/pin/home/rec/x.wav"
as vorma-mallory mv "$work/pin/home/rec" "$work/pin/home/rec.real"
as vorma-mallory ln -s "$work/pin/root-only" "$work/pin/home/rec"
finish_held
[ "$held_status" = 1 ] || fail "pin: the run did not fail: $(cat "$work/pin.txt")"
grep -q "not the folder it was when the run started" "$work/pin.txt" || fail "pin: $(cat "$work/pin.txt")"
[ "$(snapshot "$work/pin/root-only")" = "$before" ] || fail "pin: the root-only folder changed"
echo "a shell's list: a directory re-pointed mid-run is refused, the root-only folder untouched"

# --- The space kept for root, filled while the file is written ---------------------------------
# A 16 MiB ext4 keeps 25 % for root; root converts mallory's file, held at its allocation while
# mallory fills what she may. Her PCM file must not stay in root's blocks.
truncate -s 16M "$work/reserve.img"
mkfs.ext4 -q -m 25 "$work/reserve.img"
mount_ext4 "$work/reserve.img" "$work/reserve"
mkdir "$work/reserve/d"
chmod 1777 "$work/reserve/d"
alaw_wav "$work/reserve/d/big.wav" 1500000
chown vorma-mallory: "$work/reserve/d/big.wav"
cp "$work/reserve/d/big.wav" "$work/reserve.original"
held_run "$work/reserve.txt" fallocate "$work/reserve/d/big.wav"
as vorma-mallory dd if=/dev/zero of="$work/reserve/d/fill" bs=64k status=none 2>/dev/null || true
sync
free_before=$(stat -f -c %f "$work/reserve")
finish_held
[ "$held_status" = 1 ] || fail "reserve: the run did not fail: $(cat "$work/reserve.txt")"
grep -q "Not enough free space" "$work/reserve.txt" || fail "reserve: $(cat "$work/reserve.txt")"
sync
[ "$(stat -f -c %f "$work/reserve")" -ge "$free_before" ] || fail "reserve: root's blocks were kept"
cmp -s "$work/reserve/d/big.wav" "$work/reserve.original" || fail "reserve: big.wav changed"
[ "$(ls "$work/reserve/d")" = "big.wav
fill" ] || fail "reserve: left $(ls "$work/reserve/d")"
echo "reserve: a file that reached root's blocks while written is left alone, its space freed"

# --- Stop requests: a huge listing, and output nobody reads ------------------------------------
# Each must end the run within a second of SIGTERM.
stops_within_a_second() {  # PID WHAT
  local i
  kill -TERM "$1"
  for ((i = 0; i < 100; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  fail "$2: still running a second after SIGTERM"
}
dir="$work/listing"
mkdir -p "$dir"
(cd "$dir" && seq -f "x%06g.txt" 20000 | xargs touch)
cd "$dir"
strace -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:delay_enter=100000 \
  "$vorma" '*.wav' >/dev/null 2>&1 &
tracer=$!
cd "$work"
sleep 0.5
stops_within_a_second "$(pgrep -P "$tracer" | head -n 1)" listing
wait "$tracer" || true

dir="$work/unread"
mkdir -p "$dir"
alaw_header "$work/unread.header" 100
long=$(printf 'r%.0s' $(seq 100))
for i in $(seq 2000); do { cat "$work/unread.header"; head -c 100 /dev/zero; } >"$dir/$long$i.wav"; done
mkfifo "$work/unread.fifo"
sleep 30 <"$work/unread.fifo" &
reader=$!
(cd "$dir" && exec "$vorma" '*.wav' >"$work/unread.fifo" 2>/dev/null) &
tool=$!
for ((i = 0; i < 200; i++)); do  # until the pipe is full and the tool waits on it
  [ "$(cut -d' ' -f1 "/proc/$tool/syscall" 2>/dev/null)" = 1 ] && break
  sleep 0.01
done
stops_within_a_second "$tool" "output nobody reads"
kill "$reader" 2>/dev/null || true
echo "stop requests: a huge listing and a console nobody reads end within a second"
