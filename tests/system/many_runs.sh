#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Several runs of the tool at once: the README's commands for a tree of directories (xargs on
# every core, GNU parallel, parallel over ssh), and four runs started together over the same
# 1,000 files. Every file must end converted exactly once, with its original as its backup.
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
