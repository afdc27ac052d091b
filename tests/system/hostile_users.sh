#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Root runs the tool over folders that other users can write, and those users try to make it
# write, read or grant where it must not: a directory link re-pointed between every pair of
# its system calls, a link to a file they cannot read, names swapped for links and FIFOs after
# the listing, ACLs inherited or copied, and names that would forge console lines.
source "$(dirname "$0")/lib.sh"
require_root_and strace setfacl getfacl setpriv useradd
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# Two unprivileged users of their own: mallory attacks, carol is a third party.
make_users vorma-mallory vorma-carol
chmod 755 "$work"
umask 022


# --- A racing directory --------------------------------------------------------------------
# mallory's rec is a link that a loop flips between mallory's folder and a root-only one while
# strace holds each of the tool's file calls for a moment. Whatever the link named when the
# tool opened the directory is where all its work happens: the root-only folder is never
# changed, and every file of mallory's is whole.
mkdir -p "$work/race/home" "$work/race/root-only"
chmod 700 "$work/race/root-only"
printf 'root:x:0:0::/root:/bin/bash\n' >"$work/race/root-only/m01.wav"  # no WAVE file
printf 'keep' >"$work/race/root-only/m02.snd"
make_batch "$work/race/originals" 12 3000
reference "$work/race/originals" "$work/race/reference"
calls=openat,statx,newfstatat,linkat,renameat2,renameat,unlinkat,fsync,getdents64
for round in 1 2 3; do
  home="$work/race/home"
  rm -rf "$home/real" "$home/rec"
  cp -r "$work/race/originals" "$home/real"
  chown -R vorma-mallory: "$home"
  as vorma-mallory ln -s real "$home/rec"
  before=$(snapshot "$work/race/root-only")
  as vorma-mallory bash -c '
    cd "$1"
    while :; do
      ln -sfn "$2" rec.next && mv -T rec.next rec
      ln -sfn real rec.next && mv -T rec.next rec
    done' racer "$home" "$work/race/root-only" &
  racer=$!
  strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:delay_enter=3000" \
    "$vorma" "$home/rec/*.*" >"$work/race/out-$round.txt" 2>&1 || true
  kill "$racer"
  wait "$racer" 2>/dev/null || true
  while pkill -u vorma-mallory; do sleep 0.05; done  # a link or mv the loop had started
  [ "$(snapshot "$work/race/root-only")" = "$before" ] ||
    fail "round $round: the root-only folder changed: $(diff <(echo "$before") <(snapshot "$work/race/root-only"))"
  rm -f "$home/rec" "$home/rec.next"
  check_no_loss "$work/race/originals" "$work/race/reference" "$home/real" >/dev/null
  for f in "$home/real"/*; do
    [ "$(stat -c %U "$f")" = vorma-mallory ] || fail "round $round: $f changed owner"
  done
done
echo "racing directory: 3 rounds, the root-only folder untouched, every file whole"

# --- Links and what replaces a name after the listing -------------------------------------
mkdir -p "$work/links/carol" "$work/links/mallory"
alaw_wav "$work/links/carol/secret.wav" 3000
chown -R vorma-carol: "$work/links/carol"
chmod 700 "$work/links/carol"
chmod 600 "$work/links/carol/secret.wav"
cp "$work/links/carol/secret.wav" "$work/links/secret.copy"
ln -s "$work/links/carol/secret.wav" "$work/links/mallory/x.wav"
chown -h vorma-mallory: "$work/links/mallory/x.wav"
out=$("$vorma" "$work/links/mallory/*.wav")
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "a link was offered: $out"
[ "$(ls "$work/links/mallory")" = x.wav ] || fail "something was created beside the link"
[ -L "$work/links/mallory/x.wav" ] || fail "the link was replaced"
cmp -s "$work/links/carol/secret.wav" "$work/links/secret.copy" || fail "the secret changed"

# Names that turn into a link and a FIFO between the listing and the open: strace holds the
# first look at a listed name for a second while they are swapped.
dir="$work/links/swapped"
mkdir "$dir"
alaw_wav "$dir/m1.wav" 3000
alaw_wav "$dir/m2.wav" 3000
(sleep 0.4 && rm "$dir/m1.wav" && ln -s "$work/links/carol/secret.wav" "$dir/m1.wav" &&
  rm "$dir/m2.wav" && mkfifo "$dir/m2.wav") &
swapper=$!
exits 1 timeout 20 strace -qq -o /dev/null -e trace=statx \
  -e inject=statx:delay_enter=1000000:when=1 "$vorma" "$dir/*.wav" >"$work/links/swapped.txt"
wait "$swapper"
expected=$(printf '%s\n' "$dir/m1.wav -> $dir/m1.snd : " "Open '$dir/m1.wav' is failed!"$'\a' \
  "$dir/m2.wav -> $dir/m2.snd : " "Open '$dir/m2.wav' is failed!"$'\a')
[ "$(tail -n +2 "$work/links/swapped.txt")" = "$expected" ] ||
  fail "names swapped after the listing: $(cat -A "$work/links/swapped.txt")"
[ "$(ls "$dir" | tr '\n' ' ')" = "m1.wav m2.wav " ] || fail "something was created in $dir"
cmp -s "$work/links/carol/secret.wav" "$work/links/secret.copy" || fail "the secret changed"
echo "links: not offered, not opened when swapped in after the listing"

# --- ACLs ----------------------------------------------------------------------------------
# A default ACL of a shared folder grants carol rw: the converted recording (0640) must grant
# her nothing, as the original granted nothing.
dir="$work/acl/shared"
mkdir -p "$dir"
alaw_wav "$dir/take.wav" 3000
chown vorma-mallory:vorma-mallory "$dir/take.wav"
chmod 640 "$dir/take.wav"
setfacl -d -m u:vorma-carol:rw "$dir"
"$vorma" "$dir/*.wav" >/dev/null
[ "$(getfacl -cp "$dir/take.wav")" = "$(getfacl -cp "$dir/take.voc")" ] ||
  fail "the converted file's ACL differs: $(getfacl -cp "$dir/take.wav")"
getfacl -cp "$dir/take.wav" | grep -q vorma-carol && fail "carol was granted access"

# mallory converts her own file whose group (root's) she is not in: the group is not kept, and
# the source's ACL, which grants that group rw and carol r, must not come back with it.
dir="$work/acl/own"
mkdir -p "$dir"
alaw_wav "$dir/take.wav" 3000
chown vorma-mallory:root "$dir/take.wav"
chmod 660 "$dir/take.wav"
setfacl -m u:vorma-carol:r,g::rw "$dir/take.wav"
chown vorma-mallory: "$dir"
as vorma-mallory "$vorma" "$dir/*.wav" >/dev/null
acl=$(getfacl -cp "$dir/take.wav")
[ "$(stat -c %U:%G "$dir/take.wav")" = vorma-mallory:vorma-mallory ] || fail "owner or group"
[ "$acl" = $'user::rw-\ngroup::---\nother::---' ] || fail "a group not kept gained: $acl"
echo "ACLs: nothing inherited from the folder, no group bits for a group not kept"

# --- Names that would forge console lines ---------------------------------------------------
dir="$work/names"
mkdir "$dir"
names=($'a\n OK.\nb.wav' $'c\r.wav' $'e\e[2J.wav' $'f\x9b1m.wav' $'g\u202Evaw.txt.wav')
for name in "${names[@]}"; do alaw_wav "$dir/$name" 1000; done
(cd "$dir" && "$vorma" '*.wav' >"$work/names.txt")
[ "$(wc -l <"$work/names.txt")" -eq $((1 + 2 * ${#names[@]})) ] ||
  fail "a name took more than its line: $(cat -A "$work/names.txt")"
[ "$(grep -c '^\.* OK\.$' "$work/names.txt")" -eq ${#names[@]} ] || fail "not every file converted"
for shown in 'a\n OK.\nb.wav' 'c\r.wav' 'e\033[2J.wav' 'f\2331m.wav' 'g\u202Evaw.txt.wav'; do
  grep -qF "$shown -> " "$work/names.txt" || fail "'$shown' not shown escaped: $(cat -A "$work/names.txt")"
done
echo "names: one line each, escaped"
