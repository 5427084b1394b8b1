#!/usr/bin/env bash
# Prints the GiroZ parser's table on a track's line for each revision given
# (default: HEAD), the line and its check always those of the working tree:
#
#     tools/giroz_track_table.sh main HEAD
#
# After the tables, for each revision behind the first: how many true
# passings the first gave that it lost (the same lines, passing by passing).
# WT stands for the working tree's parser.
#
# Each revision's parser (src/decoders/GiroZProtocol.*, the byte buffer it
# uses) is built alone with the C++ compiler; nothing of the build folder is
# touched.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
revisions=("$@")
[[ ${#revisions[@]} -eq 0 ]] && revisions=(HEAD)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for revision in "${revisions[@]}"; do
  src="$work/$revision/src"
  mkdir -p "$src/decoders" "$src/common"
  for file in decoders/GiroZProtocol.h decoders/GiroZProtocol.cpp decoders/ByteBuffers.h decoders/ByteBuffers.cpp \
              common/LittleEndian.h; do
    if [[ $revision == WT ]]; then
      cp "$top/src/$file" "$src/$file"
    else
      git -C "$top" show "$revision:src/$file" > "$src/$file"
    fi
  done
  "${CXX:-g++}" -std=c++20 -O2 -I"$src" -I"$top/tests/decoders" "$top/tools/giroz_track_table.cpp" \
    "$src/decoders/GiroZProtocol.cpp" "$src/decoders/ByteBuffers.cpp" -o "$work/table"
  if [[ $revision == WT ]]; then
    echo "== working tree"
  else
    echo "== $revision ($(git -C "$top" rev-parse --short "$revision"))"
  fi
  "$work/table" "$work/$revision/found"
  sort "$work/$revision/found" > "$work/$revision/found.sorted"
done

first="${revisions[0]}"
for revision in "${revisions[@]:1}"; do
  lost=$(comm -23 "$work/$first/found.sorted" "$work/$revision/found.sorted" | wc -l)
  echo "true passings $first gave and $revision lost: $lost"
done
