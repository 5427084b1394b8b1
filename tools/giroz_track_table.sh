#!/usr/bin/env bash
# Prints the GiroZ parser's table on a track's line for each revision given
# (default: HEAD), the line and its check always those of the working tree:
#
#     tools/giroz_track_table.sh main HEAD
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
    git -C "$top" show "$revision:src/$file" > "$src/$file"
  done
  "${CXX:-g++}" -std=c++20 -O2 -I"$src" -I"$top/tests/decoders" "$top/tools/giroz_track_table.cpp" \
    "$src/decoders/GiroZProtocol.cpp" "$src/decoders/ByteBuffers.cpp" -o "$work/table"
  echo "== $revision ($(git -C "$top" rev-parse --short "$revision"))"
  "$work/table"
done
