#!/usr/bin/env bash
# Builds Murmelo and its tests (installing what is missing) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
cd "$root/build"
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@" || status=$?

# The lock-free audio code again under ThreadSanitizer: a second build folder that
# compiles only the small targets labelled "tsan".
tsan="$root/build-tsan"
if [[ ! -f "$tsan/build.ninja" ]]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMELO_SANITIZE=thread \
    -DMURMELO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$tsan" --target murmelo_tsan_tests
ctest --test-dir "$tsan" -L tsan --output-on-failure --timeout 300 || status=$?
exit "$status"
