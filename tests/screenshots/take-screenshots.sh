#!/usr/bin/env bash
# Takes the program's screenshots on a virtual X server: the main window,
# the preview on page 1 with its thumbnails, and the preview without them at
# 200 %, and the designer on the program's template. Look at them after a
# change to the windows. Usage: tests/screenshots/take-screenshots.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=${1:?usage: take-screenshots.sh BUILD_DIR [OUT_DIR]}
out=${2:-$build/screenshots}
cmake --build "$build" --target brevia_screenshots
mkdir -p "$out"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/app/brevia_screenshots" "$out"
else
  echo "xvfb-run not found: using Qt's offscreen platform" >&2
  QT_QPA_PLATFORM=offscreen "$build/app/brevia_screenshots" "$out"
fi
