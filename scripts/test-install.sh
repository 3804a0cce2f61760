#!/usr/bin/env bash
# Installs a build to a temporary prefix and uses it as an application
# would: the examples built with find_package(Brevia) and with pkg-config,
# then run and their output checked; then the Debian package built, unpacked
# and run from its own tree.
#   scripts/test-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "$1")
WORK=$(mktemp -d /tmp/brevia-install.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix
JOBS=$(nproc)
fail() { echo "test-install: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for f in include/brevia/api/template.h include/brevia/version.h bin/brevia bin/brevia-designer share/brevia/Unit2.dfm; do
  [ -e "$PREFIX/$f" ] || fail "$f is not installed"
done
# The library's internals stay behind.
if find "$PREFIX/include" -name 'emfrecords.h' -o -name 'pagestream.h' | grep -q .; then
  fail "a private header was installed"
fi
PCDIR=$(dirname "$(find "$PREFIX" -name brevia.pc)")

# Each example's output, as a reader sees it.
check_examples() {
  local dir=$1
  export QT_QPA_PLATFORM=offscreen
  "$dir/render_memory" examples/invoice.dfm "$dir/invoice.pdf"
  local text; text=$(pdftotext -layout "$dir/invoice.pdf" -)
  for want in "Invoice" "Customer: Anna Jansen, Utrecht" "Toner cartridge" "27.00" "102.50"; do
    grep -qF "$want" <<<"$text" || fail "render_memory: '$want' is not in the invoice"
  done
  "$dir/embed_template" "$dir/addresses.png"
  [ -s "$dir/addresses-1.png" ] || fail "embed_template wrote no picture"
  python3 - "$dir/addresses-1.png" <<'PY' || fail "embed_template: not a 150 dpi A5 page"
import struct, sys
with open(sys.argv[1], 'rb') as f:
    head = f.read(24)
w, h = struct.unpack('>II', head[16:24])
# A5 at 150 dpi: 874 x 1240 pixels.
sys.exit(0 if head[:8] == b'\x89PNG\r\n\x1a\n' and abs(w - 874) <= 1 and abs(h - 1240) <= 1 else 1)
PY
  "$dir/qt_app" --check "$dir/stock.pdf"
  text=$(pdftotext -layout "$dir/stock.pdf" -)
  for want in "Stock" "Ring binder" "62.00" "166"; do
    grep -qF "$want" <<<"$text" || fail "qt_app: '$want' is not in the report"
  done
}

cmake -S examples -B "$WORK/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/cmake" -j "$JOBS"
check_examples "$WORK/cmake"

mkdir -p "$WORK/pc"
PKG_CONFIG_PATH=$PCDIR make -s -C examples OUT="$WORK/pc" -j "$JOBS"
check_examples "$WORK/pc"

# The package: the same installation under /usr, runnable from where it is unpacked.
(cd "$BUILD" && cpack -G DEB -B "$WORK/deb" >/dev/null)
DEB=$(ls "$WORK"/deb/brevia_*_amd64.deb)
# Read whole: grep -q leaving a pipe early fails the pipeline (pipefail) now and then.
DEPENDS=$(dpkg-deb --field "$DEB" Depends)
[[ $DEPENDS == *libqt6* ]] || fail "the package declares no dependencies"
dpkg-deb -x "$DEB" "$WORK/root"
VERSION=$("$WORK/root/usr/bin/brevia" --version)
[ "$VERSION" = "brevia $(sed -n 's/^#define BREVIA_VERSION "\(.*\)"/\1/p' "$BUILD/include/brevia/version.h")" ] ||
  fail "the packaged brevia says '$VERSION'"
[ -f "$WORK/root/usr/share/man/man1/brevia.1" ] || fail "no man page in the package"
"$WORK/root/usr/bin/brevia" render "$WORK/root/usr/share/brevia/Unit2.dfm" -o "$WORK/sample.pdf" >/dev/null
[ -s "$WORK/sample.pdf" ] || fail "the packaged brevia rendered nothing"
echo "test-install: install, examples (CMake and pkg-config) and package are good: $(basename "$DEB")"
