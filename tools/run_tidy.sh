#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of .clang-tidy over the program's own
# sources (src/), using the compile commands of a configured build folder.
# Exits 1 on any finding.
#
#   bash tools/run_tidy.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: run_tidy.sh BUILD_DIR}"

tidy=""
for candidate in clang-tidy-14 clang-tidy; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    tidy="$candidate"
    break
  fi
done
if [ -z "$tidy" ]; then
  echo "run_tidy.sh: clang-tidy 14 is needed (Debian: apt-get install clang-tidy-14)" >&2
  exit 2
fi
[ -f "$build/compile_commands.json" ] || { echo "run_tidy.sh: no $build/compile_commands.json" >&2; exit 2; }

# The project's files as git knows them; no git or no files is an error, not
# a check of nothing.
listed="$(git ls-files 'src/*.cpp')"
mapfile -t files <<<"$listed"
if [ -z "$listed" ] || [ ${#files[@]} -eq 0 ]; then
  echo "$(basename "$0"): no files to check (is this a git checkout, with git installed?)" >&2
  exit 2
fi
# One file per process, as many at a time as there are processors.
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc 2>/dev/null || echo 2)" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' 2>&1 |
  grep -v '^[0-9]* warnings generated\.$' | tee "$build/tidy.log" || true
if grep -q 'error:' "$build/tidy.log"; then
  echo "run_tidy.sh: clang-tidy found problems (see above)" >&2
  exit 1
fi
echo "run_tidy.sh: ${#files[@]} files clean"
