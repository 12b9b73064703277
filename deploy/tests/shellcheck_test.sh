#!/bin/sh
# Runs shellcheck over every shell script of the repository, found by its
# first line: the deploy scripts with every note, the others down to warnings.
# Usage: shellcheck_test.sh SOURCE_DIR
set -eu
cd "$1"
files=$(git ls-files 2>/dev/null || find . -name 'build*' -prune -o -type f -print)
status=0
checked=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  case $(head -n 1 "$file") in
    '#!/bin/sh'* | '#!/bin/bash'* | '#!/usr/bin/env bash'* | '#!/usr/bin/env sh'*) ;;
    *) continue ;;
  esac
  case $file in
    deploy/* | ./deploy/*) severity=style ;;
    *) severity=warning ;;
  esac
  shellcheck --severity="$severity" "$file" || status=1
  checked=$((checked + 1))
done <<EOF
$files
EOF
echo "shellcheck: $checked scripts"
exit "$status"
