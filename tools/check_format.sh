#!/usr/bin/env bash
# Checks every C++ file of the project against .clang-format with clang-format
# 14, as Debian 12 ships it (pinned: a newer formatter may lay code out
# differently). With --fix, formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    formatter="$candidate"
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check_format.sh: clang-format 14 is needed (Debian: apt-get install clang-format-14)" >&2
  exit 2
fi

# The project's files as git knows them; no git or no files is an error, not
# a check of nothing.
listed="$(git ls-files '*.cpp' '*.h')"
mapfile -t files <<<"$listed"
if [ -z "$listed" ] || [ ${#files[@]} -eq 0 ]; then
  echo "$(basename "$0"): no files to check (is this a git checkout, with git installed?)" >&2
  exit 2
fi
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
else
  "$formatter" --dry-run -Werror "${files[@]}"
  echo "check_format.sh: ${#files[@]} files formatted as .clang-format says"
fi
