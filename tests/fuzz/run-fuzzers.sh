#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR (configured with -DBREVIA_FUZZ=ON) for
# SECONDS each over its seed corpus, one after the other; fails on the first
# finding (crash, leak, sanitizer report, input slower than 1 s, or memory
# beyond 1 GB). New inputs go to a scratch copy: the corpus in the tree stays.
#   tests/fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
((${#targets[@]})) || targets=(fuzz_form fuzz_expr fuzz_reportfile fuzz_emf fuzz_dbf fuzz_csv fuzz_format)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C LANG=C
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/$t"
  [ -x "$exe" ] || { echo "run-fuzzers: $exe not built" >&2; exit 1; }
  mkdir -p "$work/$t" "$work/$t-artifacts"
  dict=()
  [ -f "$here/${t#fuzz_}.dict" ] && dict=("-dict=$here/${t#fuzz_}.dict")
  echo "== $t: ${seconds}s"
  # A fixed seed makes a short run repeat what it did where it last passed;
  # set BREVIA_FUZZ_SEED=0 for a fresh one.
  if ! "$exe" "${dict[@]}" -seed="${BREVIA_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$work/$t-artifacts/" "$work/$t" "$here/corpus/$t" \
      >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log" >&2
    mkdir -p "$build/fuzz-findings"
    cp "$work/$t-artifacts/"* "$build/fuzz-findings/" 2>/dev/null || true
    echo "run-fuzzers: $t found a fault; its input is in $build/fuzz-findings/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)' "$work/$t.log" | tail -n 1
  grep -E '^stat::number_of_executed_units' "$work/$t.log" || true
done
