#!/usr/bin/env bash
# Runs the README's undo function where following the documentation once lost a recording:
# take.wav and take.aif both back up to take.voc, so the backup of one must never go over the
# other. And an ordinary conversion is undone.
source "$(dirname "$0")/lib.sh"
readme=$(dirname "$0")/../../README.md
# The function as the README gives it, from "vorma_undo() {" to its closing brace.
eval "$(sed -n '/^vorma_undo() {$/,/^}$/p' "$readme")"
declare -F vorma_undo >/dev/null || fail "no vorma_undo in the README"

mkdir "$work/keep" "$work/one" "$work/two"
cd "$work/keep"
alaw_wav take.wav 3000
alaw_wav take.aif 5000
alaw_wav m1.wav 4000
cd "$work/one"
cp ../keep/* .
"$vorma" 'take.*' >/dev/null  # take.aif is converted; take.wav finds its backup name taken
"$vorma" m1.wav >/dev/null
cmp -s take.voc ../keep/take.aif || fail "take.aif was not converted first"
[ "$(vorma_undo ./*.voc)" = "left alone: ./take.voc" ] || fail "take.voc was not left alone"
cmp -s take.wav ../keep/take.wav || fail "take.wav was overwritten"
cmp -s take.voc ../keep/take.aif || fail "take.voc was lost"
cmp -s m1.wav ../keep/m1.wav || fail "m1.wav was not restored"
[ ! -e m1.voc ] || fail "m1.voc is still there"

# A 16-bit PCM take.wav that the tool did not convert from take.voc is left alone too.
cd "$work/two"
cp ../keep/m1.wav take.wav
"$vorma" take.wav >/dev/null
rm take.voc
cp ../keep/take.aif take.aif
touch -d 2020-01-01 take.aif
"$vorma" 'take.*' >/dev/null
cp take.wav take.wav.pcm
[ "$(vorma_undo take.voc)" = "left alone: take.voc" ] || fail "take.voc went over a PCM take.wav"
cmp -s take.wav take.wav.pcm || fail "the PCM take.wav was overwritten"
echo "the README's undo never overwrote an original, and restored m1.wav"
