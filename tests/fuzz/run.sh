#!/usr/bin/env bash
# Builds the project with clang, libFuzzer and the address and undefined
# behaviour sanitizers (-DTARNOVA_FUZZ=ON), then fuzzes each target for
# FUZZ_SECONDS seconds from its seed corpus in corpus/<target>/. The targets
# are the *_fuzz.cpp files here; each names its longest input in a
# "fuzz-max-len:" comment. The corpus is copied to a temporary directory
# first, so what the fuzzer adds never lands in the repository.
# Exits non-zero when a target finds a crash; the crashing inputs are kept in
# <build>/artifacts/<target>/ and the output in <build>/<target>.log.
#
#   bash tests/fuzz/run.sh [build-dir]            build-dir defaults to build-fuzz
#   FUZZ_SECONDS=600 FUZZ_TARGETS="line_builder line_editor" bash tests/fuzz/run.sh
#
# Replay one input:  <build>/tests/fuzz/fuzz_<target> <file>
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

all_targets=()
for source in "$here"/*_fuzz.cpp; do
  name="$(basename "$source" _fuzz.cpp)"
  all_targets+=("$name")
done
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNOVA_FUZZ=ON -DTARNOVA_TESTS=OFF)
# A build folder configured with another compiler starts afresh: CC and CXX
# count only at the first configure.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then configure+=(-G Ninja); fi
CC=clang CXX=clang++ cmake "${configure[@]}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
  source="$here/${target}_fuzz.cpp"
  [ -f "$source" ] || { echo "no fuzz target $target"; exit 2; }
  mkdir -p "$work/$target" "$build/artifacts/$target"
  # A new target may have no seeds yet: it starts from nothing.
  if [ -d "$here/corpus/$target" ]; then cp -R "$here/corpus/$target/." "$work/$target/"; fi
  log="$build/$target.log"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=20
           -artifact_prefix="$build/artifacts/$target/")
  max_len="$(sed -n 's|^// fuzz-max-len: \([0-9]*\).*|\1|p' "$source")"
  [ -n "$max_len" ] && options+=(-max_len="$max_len")
  if "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$work/$target" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    cover="$(grep -o 'cov: [0-9]*' "$log" | tail -1)"
    echo "$target: no crash in ${seconds}s (${runs:-?} runs, ${cover:-cov: ?}, corpus $(ls "$work/$target" | wc -l) inputs)"
  else
    echo "$target: CRASH, see $log and $build/artifacts/$target/"
    grep -E 'ERROR|property violated|runtime error|SUMMARY' "$log" | head -5 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}"
  exit 1
fi
