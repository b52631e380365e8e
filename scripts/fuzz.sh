#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each briefly over a copy of its seed
# corpus.   scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
build="$here/build-fuzz"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDV_FUZZ=ON -DDV_BUILD_TESTS=OFF -DDV_BUILD_BENCH=OFF -DDV_WERROR=OFF
cmake --build "$build" -j"$(nproc)"

list="$build/fuzz_targets.txt"
[ -s "$list" ] || { echo "no fuzz targets"; exit 0; }
status=0
while read -r name corpus; do
  work="$(mktemp -d)"
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$build/bin/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/" "$work" > "$work.log" 2>&1; then
    echo "FAILED: $name"; tail -n 40 "$work.log"; status=1
  else
    grep -E "^Done|stat::number_of_executed_units" "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done < "$list"
exit $status
