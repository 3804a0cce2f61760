#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld ccache file dpkg-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-svg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libcairo2-dev emf2svg libemf-dev
  fonts-liberation2 fonts-dejavu-core fonts-arphic-uming fontconfig
  xvfb xauth poppler-utils time python3-pypdf
  cups cups-client cups-bsd printer-driver-cups-pdf libcups2-dev
  libzint-dev zbar-tools
  libcpp-httplib-dev nlohmann-json3-dev haproxy hey
  slurm-wlm munge
  libxlsxwriter-dev python3-openpyxl chromium librsvg2-bin
  qpdf
  python3-yaml
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
