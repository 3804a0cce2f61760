#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's report on its
# bundled sample data. Until the program's window lands, this renders the
# report headless: a report file, a PDF and its page listing in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
mkdir -p build/demo
tool=build/tools/brevia/brevia
"$tool" render app/Unit2.dfm -o build/demo/Unit2.bvp
"$tool" convert build/demo/Unit2.bvp -o build/demo/Unit2.pdf
"$tool" pages build/demo/Unit2.bvp | head -12
echo "..."
echo "Report file: build/demo/Unit2.bvp   PDF: build/demo/Unit2.pdf"
