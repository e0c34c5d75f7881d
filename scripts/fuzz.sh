#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each for
# a bounded time. Not part of the test command.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   targets: manifest_decoder settings_value number_normalizer (default: all)
#   environment: MURMELO_FUZZ_BUILD (build folder, default build-fuzz)
# Inputs found on the way are kept in <build>/fuzz-corpus/<target>; an input that
# crashes is written to <build>/fuzz-artifacts/<target>/ and named at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURMELO_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(manifest_decoder settings_value number_normalizer)
fi

"$root/scripts/install-packages.sh" "$root/scripts/packages.txt"
"$root/scripts/install-packages.sh" "$root/scripts/packages-fuzz.txt"

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMURMELO_BUILD_FUZZ=ON -DMURMELO_BUILD_TESTS=OFF -DMURMELO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target murmelo_fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The targets make their own temporary XDG folders; keep them inside the build folder.
export TMPDIR="$build/fuzz-tmp"
mkdir -p "$TMPDIR"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds}s"
  if ! "$build/bin/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" \
      -dict="$root/fuzz/dictionaries/$target.dict" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1; then
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "Fuzzing found faults in: ${failed[*]} (inputs under $build/fuzz-artifacts/)" >&2
  exit 1
fi
echo "No faults found."
