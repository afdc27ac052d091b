#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The figures the README and the manual page quote are the code's: the window sizes of group
# commit and the bound of the header walk are read from the headers that define them, and each
# document must quote them as the code has them.
#   docs_test.sh SOURCE_DIR
set -euo pipefail
root=$1
# constant HEADER NAME: the number a `NAME = ...;` line of HEADER gives, shifts worked out.
constant() {
  local expression
  expression=$(sed -n "s/.*\\b$2 = \\(.*\\);.*/\\1/p" "$root/$1" | head -n 1)
  expression=$(sed -e 's/uint64_t{\([0-9]*\)}/\1/g' -e 's/size_t{\([0-9]*\)}/\1/g' <<<"$expression")
  echo $((expression))
}
files=$(constant src/driver/group_commit.h kMaxFiles)
bytes=$(($(constant src/driver/group_commit.h kMaxBytes) >> 20))
files_at_once=$(constant src/driver/group_commit.h kMaxFilesAtOnce)
bytes_at_once=$(($(constant src/driver/group_commit.h kMaxBytesAtOnce) >> 20))
chunk_headers=$(($(constant src/convert/sample_layout.h kMaxChunkHeaderBytes) >> 20))
status=0
# quotes FILE TEXT: FILE says TEXT (lines joined, as a reader reads them).
quotes() {
  tr '\n' ' ' <"$root/$1" | sed 's/  */ /g' | grep -qF "$2" || {
    echo "$1 does not say: $2"
    status=1
  }
}
for doc in README.md doc/vorma.1; do
  quotes "$doc" "up to $files files ($bytes MiB of sources"
  quotes "$doc" "up to $files_at_once files ($bytes_at_once MiB of sources)"
done
quotes README.md "after $chunk_headers MiB of chunk headers"
quotes README.md "is larger than $bytes MiB waits until the group is done"
exit $status
