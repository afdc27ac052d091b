#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kills one conversion at each of its system calls from its last write to its end (strace
# delivers SIGKILL on entry to the call), then checks what is left and what the next run says.
#
# Wherever it dies, the original must be whole under its own name, or under the backup name
# with the complete PCM file under its own (on a file system without hard links, under the
# temporary name for a moment); and whatever it leaves besides (a complete temporary file, a
# second name for the original), the next run recognises as its own and finishes the job.
#
#   kill_steps.sh VORMA [DIR]   DIR: where to work (a mounted file system), else a scratch one
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "strace is missing"
# A sanitized build: LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

base=${2:-$work}
alaw_wav "$work/m1.wav" 100000
reference "$work" "$work/reference"

# The calls of a whole run, by name, from the last write on.
mkdir -p "$base/traced"
cp "$work/m1.wav" "$base/traced/"
(cd "$base/traced" && strace -qq -o "$work/trace" "$vorma" m1.wav >/dev/null)
mapfile -t calls < <(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/trace")
last_write=0
for i in "${!calls[@]}"; do [ "${calls[$i]}" = pwrite64 ] && last_write=$i; done
[ "$last_write" -gt 0 ] || fail "no pwrite64 in the trace"

for ((i = last_write; i < ${#calls[@]}; i++)); do
  call=${calls[$i]}
  [ "$call" = exit_group ] && continue
  # Which time this call is made, counted from the start of the run.
  nth=0
  for ((j = 0; j <= i; j++)); do [ "${calls[$j]}" = "$call" ] && nth=$((nth + 1)); done
  dir="$base/kill-$i"
  mkdir "$dir"
  cp "$work/m1.wav" "$dir/"
  (cd "$dir" && exec 2>/dev/null && strace -qq -o /dev/null -e trace="$call" \
    -e inject="$call:signal=SIGKILL:when=$nth" "$vorma" m1.wav >/dev/null 2>&1) || true
  check_no_loss "$work" "$work/reference" "$dir" >/dev/null
  left=$(cd "$dir" && echo *)
  # The next run finishes the job by itself: whatever the stop left, the file ends converted,
  # its original under the backup name, nothing else beside them, and the run says so.
  output=$(cd "$dir" && "$vorma" m1.wav) || fail "after $call #$nth, the next run failed: $output"
  [ "$(cd "$dir" && echo *)" = "m1.voc m1.wav" ] ||
    fail "after $call #$nth (left $left), the next run left: $(cd "$dir" && echo *)"
  cmp -s "$dir/m1.voc" "$work/m1.wav" || fail "after $call #$nth, m1.voc is not the original"
  cmp -s "$dir/m1.wav" "$work/reference/m1.wav" || fail "after $call #$nth, m1.wav is not converted"
  case "$left" in
    "m1.wav" | "m1.voc m1.wav") next=$(grep -v '^Vorma' <<<"$output" | tail -n 1 | tr -d .) ;;
    *)
      next=$(grep '^Left by a stopped run' <<<"$output") ||
        fail "after $call #$nth, the next run did not name its leftovers: $output"
      ;;
  esac
  printf '%-12s #%-2s left %-22s next run: %s\n' "$call" "$nth" "$left" "${next//$'\a'/}"
done
