#!/usr/bin/env bash
# Installs the missing Debian packages, configures and builds Murmelo.
# Idempotent: a second run installs nothing and rebuilds only what changed.
# Usage: scripts/setup.sh [build-dir]   (environment: MURMELO_BUILD_TYPE, MURMELO_SANITIZE)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-packages.sh" "$root/scripts/packages.txt"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${MURMELO_BUILD_TYPE:-RelWithDebInfo}" \
    -DMURMELO_SANITIZE="${MURMELO_SANITIZE:-}" >/dev/null
fi
cmake --build "$build" --parallel
