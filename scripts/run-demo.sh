#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on its bundled
# sample data (the table c:\t\mrast under app/data/c). Without a display it
# runs on a virtual one (xvfb-run), where nobody can click; use a desktop
# session, or `brevia render app/Unit2.dfm -o out.pdf` for the same pages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/brevia-demo "$@"
else
  echo "No display: starting the program on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a build/app/brevia-demo "$@"
fi
