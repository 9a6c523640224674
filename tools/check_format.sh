#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what clang-format
# makes of it (the style is in .clang-format). With --fix, reformats them.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="${CLANG_FORMAT:-clang-format}"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${sources[@]}"
else
  "$formatter" --dry-run -Werror "${sources[@]}"
  echo "format check: ${#sources[@]} files formatted as .clang-format says"
fi
