#!/usr/bin/env bash
# The man pages render without a single warning: groff with every warning
# enabled (-ww) and mandoc's checker at warning level. Status 77 (a skip for
# CTest) when neither formatter is installed.
set -uo pipefail
if ! command -v groff > /dev/null && ! command -v mandoc > /dev/null; then
  echo "neither groff nor mandoc is installed (Debian: groff mandoc)"
  exit 77
fi
status=0
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
for page in "$@"; do
  if command -v groff > /dev/null; then
    rendered="$(groff -ww -man -Tutf8 "$page" 2> "$errors")"
    if [ -s "$errors" ] || [ -z "$rendered" ]; then
      echo "$page: groff -ww:"
      cat "$errors"
      status=1
    fi
  fi
  if command -v mandoc > /dev/null; then
    if ! lint="$(mandoc -T lint -W warning "$page" 2>&1)"; then
      echo "$page: mandoc -T lint:"
      echo "$lint"
      status=1
    fi
  fi
done
exit "$status"
