#!/usr/bin/env bash
# Installs the dependencies, builds the library with its tests and runs the whole suite.
#   scripts/test.sh [BUILD_DIR [CMAKE_ARGS...]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

bash "$here/scripts/install-deps.sh"
jobs="$(nproc)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600
