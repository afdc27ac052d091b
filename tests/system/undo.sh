#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kills `vorma --undo` at each of its system calls (strace delivers SIGKILL on entry to the
# call) and checks that nothing is lost: the original is whole under its own name, or under its
# backup name beside the complete PCM file; and the next undo finishes the job or finds it done.
# Also where take.wav and take.aif share the backup name take.voc, as when following an undo by
# hand once lost a recording: the backup of one never goes over the other.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "strace is missing"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

alaw_wav "$work/m1.wav" 100000
mkdir "$work/converted"
cp "$work/m1.wav" "$work/converted/"
(cd "$work/converted" && "$vorma" m1.wav >/dev/null)
cmp -s "$work/converted/m1.voc" "$work/m1.wav" || fail "the conversion kept no backup"

mkdir "$work/traced"
cp -p "$work/converted"/* "$work/traced/"
(cd "$work/traced" && strace -qq -o "$work/trace" "$vorma" --undo m1.wav >/dev/null)
cmp -s "$work/traced/m1.wav" "$work/m1.wav" || fail "the undo did not restore the original"
mapfile -t calls < <(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/trace")

killed=0
for ((i = 0; i < ${#calls[@]}; i++)); do
  call=${calls[$i]}
  [ "$call" = exit_group ] && continue
  nth=0
  for ((j = 0; j <= i; j++)); do [ "${calls[$j]}" = "$call" ] && nth=$((nth + 1)); done
  dir="$work/kill-$i"
  mkdir "$dir"
  cp -p "$work/converted"/* "$dir/"
  (cd "$dir" && exec 2>/dev/null && strace -qq -o /dev/null -e trace="$call" \
    -e inject="$call:signal=SIGKILL:when=$nth" "$vorma" --undo m1.wav >/dev/null 2>&1) || true
  killed=$((killed + 1))
  left=$(cd "$dir" && echo *)
  case "$left" in
    "m1.wav") cmp -s "$dir/m1.wav" "$work/m1.wav" || fail "after $call #$nth, m1.wav is not the original" ;;
    "m1.voc m1.wav")
      # Before the names were exchanged, or after it, before the PCM file's name went.
      if ! cmp -s "$dir/m1.voc" "$work/m1.wav" || ! cmp -s "$dir/m1.wav" "$work/converted/m1.wav"; then
        cmp -s "$dir/m1.wav" "$work/m1.wav" && cmp -s "$dir/m1.voc" "$work/converted/m1.wav" ||
          fail "after $call #$nth, m1.wav and m1.voc are neither the set nor the set exchanged"
      fi
      ;;
    *) fail "after $call #$nth, left: $left" ;;
  esac
  (cd "$dir" && "$vorma" --undo m1.wav >/dev/null)
  [ "$(cd "$dir" && echo *)" = m1.wav ] && cmp -s "$dir/m1.wav" "$work/m1.wav" ||
    fail "after $call #$nth, the next undo did not restore the original"
done
echo "undo killed at each of its $killed system calls: nothing lost, the next undo finishes"

# take.aif converts first and takes take.voc; take.wav keeps its A-law. Undoing *.wav must
# leave both alone; undoing take.aif restores it.
mkdir "$work/pair"
cd "$work/pair"
alaw_wav take.wav 3000
alaw_wav take.aif 5000
cp take.wav ../take.wav.orig
cp take.aif ../take.aif.orig
exits 1 "$vorma" 'take.*' >/dev/null
exits 1 "$vorma" --undo '*.wav' >"$work/pair.txt"
grep -q "is not what this tool made of" "$work/pair.txt" || fail "take.wav was not left alone"
cmp -s take.wav ../take.wav.orig || fail "take.wav was overwritten"
cmp -s take.voc ../take.aif.orig || fail "take.voc changed"
"$vorma" --undo take.aif >/dev/null
cmp -s take.aif ../take.aif.orig || fail "take.aif was not restored"
[ "$(echo *)" = "take.aif take.wav" ] || fail "left: $(echo *)"
echo "take.wav and take.aif: each original kept, the converted one restored"
