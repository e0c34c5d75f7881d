#!/usr/bin/env bash
# Builds the project in release mode and runs the benchmarks (arguments go to Google Benchmark).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MURMELO_BUILD_TYPE=Release "$root/scripts/setup.sh" "$root/build-release"
exec "$root/build-release/bin/murmelo_bench" "$@"
