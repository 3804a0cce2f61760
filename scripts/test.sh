#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: first a plain build,
# which is then installed, used by the examples and packaged; then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer in a clang build
# with shared libraries that also links the fuzz targets, each of which then
# runs for 30 seconds over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)
# lld links the test programs in a fraction of ld's time; ccache keeps what
# an earlier run on this machine compiled (from any checkout of the tree).
BUILD_OPTS=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
  BUILD_OPTS+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${BUILD_OPTS[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}
# Line tables are all a failing test's backtrace needs, at a quarter less build time.
run build "-DCMAKE_BUILD_TYPE=RelWithDebInfo" "-DBREVIA_WERROR=ON" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# The program's windows on a virtual display: fails when the preview never finishes.
bash tests/screenshots/take-screenshots.sh build
# Installed and used as an application would: examples, pkg-config, the .deb.
bash scripts/test-install.sh build
if [ "${BREVIA_SKIP_SANITIZE:-0}" != 1 ]; then
  # An older gcc build-asan cannot be switched to clang in place.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  # -O1 keeps the fuzzers quick at little cost in build time. Shared libraries
  # here, so that both kinds of library are built and tested.
  CC=clang CXX=clang++ ASAN_OPTIONS=detect_leaks=0 run build-asan "-DCMAKE_BUILD_TYPE=Debug" \
    "-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -O1" "-DBREVIA_SANITIZE=ON" "-DBREVIA_FUZZ=ON" "-DBREVIA_WERROR=ON" "-DBUILD_SHARED_LIBS=ON"
  bash tests/fuzz/run-fuzzers.sh build-asan 30
fi
