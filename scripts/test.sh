#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: first a plain build,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}
run build "-DCMAKE_BUILD_TYPE=RelWithDebInfo"
# The program's windows on a virtual display: fails when the preview never finishes.
bash tests/screenshots/take-screenshots.sh build
if [ "${BREVIA_SKIP_SANITIZE:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=0 run build-asan "-DCMAKE_BUILD_TYPE=Debug" "-DBREVIA_SANITIZE=ON"
fi
