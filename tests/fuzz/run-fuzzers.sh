#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR (configured with -DBREVIA_FUZZ=ON) for
# SECONDS each over its seed corpus, as many at once as there are cores; fails
# on any finding (crash, leak, sanitizer report, input slower than 1 s, or memory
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
fuzz_one() {
  local t=$1 exe="$build/tests/fuzz/$1"
  # libFuzzer ends without atexit handlers: the targets' scratch folders go here.
  mkdir -p "$work/$t" "$work/$t-artifacts" "$work/$t-tmp"
  local dict=()
  [ -f "$here/${t#fuzz_}.dict" ] && dict=("-dict=$here/${t#fuzz_}.dict")
  # A fixed seed makes a short run repeat what it did where it last passed;
  # set BREVIA_FUZZ_SEED=0 for a fresh one. On a busy machine a longer
  # BREVIA_FUZZ_TIMEOUT keeps slowness that is the machine's from counting.
  if ! TMPDIR="$work/$t-tmp" "$exe" "${dict[@]}" -seed="${BREVIA_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout="${BREVIA_FUZZ_TIMEOUT:-1}" -rss_limit_mb=1024 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$work/$t-artifacts/" "$work/$t" "$here/corpus/$t" \
      >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log" >&2
    mkdir -p "$build/fuzz-findings"
    cp "$work/$t-artifacts/"* "$build/fuzz-findings/" 2>/dev/null || true
    echo "run-fuzzers: $t found a fault; its input is in $build/fuzz-findings/" >&2
    return 1
  fi
  # One write, so that fuzzers finishing together do not mix their lines.
  printf '== %s: %ss\n%s\n' "$t" "$seconds" \
    "$(grep -E '^#[0-9]+.*(DONE|pulse)' "$work/$t.log" | tail -n 1; grep -E '^stat::number_of_executed_units' "$work/$t.log")"
}
for t in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/$t" ] || { echo "run-fuzzers: $build/tests/fuzz/$t not built" >&2; exit 1; }
done
# One fuzzer per core: each is a single process.
jobs=${BREVIA_FUZZ_JOBS:-$(nproc)}
failed=0
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
