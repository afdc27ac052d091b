#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Several runs of the tool at once: the README's commands for a tree (vorma -r, xargs on every
# core, parallel over ssh stood in for), four runs started together over the same 1,000 files,
# and, as root, `parallel -S` over a real OpenSSH server on the loopback address to two
# accounts, each running `vorma -r` on its share of the subtrees. Every file must end converted
# exactly once, with its original as its backup.
source "$(dirname "$0")/lib.sh"
readme=$(dirname "$0")/../../README.md
command -v parallel >/dev/null || skip "GNU parallel is missing"

make_batch "$work/originals" 1000 800
reference "$work/originals" "$work/reference"

# converted DIR: every original is converted in DIR, its original kept as its backup (so it was
# converted once: a second conversion would have found no A-law file), and nothing else is left.
converted() {
  [ "$(check_no_loss "$work/originals" "$work/reference" "$1")" = 1000 ] ||
    fail "not every file in $1 was converted"
  [ "$(find "$1" -type f | wc -l)" = 2000 ] || fail "files other than PCM and backup in $1"
}

# said_ok_once OUTPUT...: the runs' outputs say " OK." once for each file.
said_ok_once() {
  # A file's line, then its dots and " OK." on the next: count the files that line ends.
  awk '/ -> .* : $/ { file = $1 } / OK\.$/ { print file }' "$@" | sort | uniq -c |
    awk '$1 != 1 { print "FAIL: " $2 " said OK " $1 " times" > "/dev/stderr"; bad = 1 }
         { n++ } END { exit bad || n != 1000 }' || fail "not one OK per file"
}

# Four runs over the same files at once.
mkdir "$work/race"
cp "$work/originals"/*.wav "$work/race/"
pids=()
for i in 1 2 3 4; do
  # Runs that meet over a file leave it to one of them, and say so with status 1.
  (cd "$work/race" && "$vorma" '*.wav' >"$work/race.$i" 2>"$work/race-errors.$i" || [ $? -eq 1 ]) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
converted "$work/race"
said_ok_once "$work/race".?
echo "four runs at once: every file converted once; by each run:" \
  "$(for i in 1 2 3 4; do grep -c ' OK\.$' "$work/race.$i"; done | paste -sd' ')"

# The README's commands for a tree, with ssh stood in for by a script that runs the command on
# this machine as a remote shell would: in the user's login shell, with SHELL set to it as sshd
# sets it (GNU parallel runs remote jobs in $SHELL, and a test harness may have none set).
cat >"$work/ssh" <<'EOF'
#!/bin/sh
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
case "$SHELL" in */nologin | */false | "") SHELL=/bin/sh ;; esac
export SHELL
while [ $# -gt 0 ]; do
  case "$1" in
    -o | -l | -p | -S | -i | -F) shift 2 ;;
    -*) shift ;;
    *) shift; break ;;
  esac
done
[ "${1:-}" = "--" ] && shift
exec "$SHELL" -c "$*"
EOF
chmod +x "$work/ssh"
mapfile -t recipes < <(grep -E "^(vorma -r '/srv/calls/|find /srv/calls -mindepth 1)" "$readme")
[ ${#recipes[@]} = 3 ] || fail "the README's three commands for a tree are not there"
n=0
for recipe in "${recipes[@]}"; do
  n=$((n + 1))
  tree="$work/tree$n"
  # The subtrees hold the batch between them: a name with a space, and nested directories.
  mkdir -p "$tree/a b" "$tree/c/d" "$tree/e"
  files=("$work/originals"/*.wav)
  cp "${files[@]:0:300}" "$tree/e/"
  cp "${files[@]:300:300}" "$tree/a b/"
  cp "${files[@]:600}" "$tree/c/d/"
  command=${recipe//\/srv\/calls/$tree}
  command=${command// vorma / \"$vorma\" }
  command=${command/#vorma /\"$vorma\" }
  command=${command//parallel /parallel --will-cite --ssh \"$work\/ssh\" }
  eval "$command" >"$work/tree$n.out" 2>"$work/tree$n.err" || fail "$recipe failed: $(tail -n 3 "$work/tree$n.err")"
  mkdir "$work/flat$n"
  find "$tree" -type f -exec mv -t "$work/flat$n" {} +
  # Runs side by side share the console, so only the files tell here; what the tools around
  # them said is shown when a file was missed.
  [ "$(check_no_loss "$work/originals" "$work/reference" "$work/flat$n")" = 1000 ] ||
    cat "$work/tree$n.err" >&2
  converted "$work/flat$n"
  echo "README: $recipe: every file converted once"
done

# --- Across machines, over real ssh -----------------------------------------------------------
# An OpenSSH server of the test's own on a spare loopback port; two accounts log in with a key
# made here; GNU parallel hands each subtree to one of them, which runs vorma -r on it.
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/sshd ]; then
  echo "parallel over real ssh: skipped (needs root and sshd)"
  exit 0
fi
USER_SHELL=/bin/sh make_users vorma-ssh1 vorma-ssh2
# No password, and not locked either: sshd without PAM refuses a locked account even a key.
for user in vorma-ssh1 vorma-ssh2; do usermod -p '*' "$user"; done
sshd_pid=""
stop_sshd() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  remove_users
}
trap stop_sshd EXIT
chmod 755 "$work"
mkdir -p "$work/sshd"
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/host"
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/user"
cp "$work/sshd/user.pub" "$work/sshd/authorized_keys"
chmod 644 "$work/sshd/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -p "$port" -o ListenAddress=127.0.0.1 -h "$work/sshd/host" \
  -o "AuthorizedKeysFile=$work/sshd/authorized_keys" -o StrictModes=no -o UsePAM=no \
  -o PidFile=none 2>"$work/sshd/log" &
sshd_pid=$!
cp "$vorma" "$work/vorma"
chmod 755 "$work/vorma"
tree="$work/shared"
files=("$work/originals"/*.wav)
for i in 0 1 2 3 4; do
  mkdir -p "$tree/day$i/line"
  cp "${files[@]:$((i * 200)):200}" "$tree/day$i/line/"
done
chmod -R a+rwX "$tree"
# parallel runs ssh as root here, with the key made above, to log in as either account.
connect="ssh -p $port -i $work/sshd/user -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
for _ in $(seq 50); do
  $connect vorma-ssh1@127.0.0.1 true 2>/dev/null && break
  sleep 0.1
done
find "$tree" -mindepth 1 -maxdepth 1 -type d |
  parallel --will-cite -S 1/vorma-ssh1@127.0.0.1,1/vorma-ssh2@127.0.0.1 --ssh "$connect" \
    -q "$work/vorma" -r '{}/*.wav' >"$work/ssh.out" 2>"$work/ssh.err" ||
  fail "parallel over ssh failed: $(tail -n 5 "$work/ssh.err") $(tail -n 8 "$work/sshd/log")"
[ "$(grep -c ' OK\.$' "$work/ssh.out")" = 1000 ] ||
  fail "over ssh: $(grep -c ' OK\.$' "$work/ssh.out") OK for 1,000 files: $(tail -n 3 "$work/ssh.err")"
owners=$(find "$tree" -name '*.wav' -printf '%u\n' | sort -u | tr '\n' ' ')
mkdir "$work/ssh-flat"
find "$tree" -type f -exec mv -t "$work/ssh-flat" {} +
converted "$work/ssh-flat"
echo "parallel -S over real ssh to two accounts ($owners): every file converted once"
