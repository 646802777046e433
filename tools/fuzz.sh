#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS each (default 20), as many
# at once as there are cores. Fails on any finding: crash, sanitizer report, leak, timeout,
# out-of-memory or a failed property. Extra arguments go to every target (libFuzzer flags).
#   tools/fuzz.sh [SECONDS] [libFuzzer flag...]
set -euo pipefail
seconds="${1:-20}"
shift || true
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"

tools/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out="$root/build/fuzz/run"
rm -rf "$out/logs" "$out/artifacts"
mkdir -p "$out/logs" "$out/artifacts" "$out/corpus"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

targets=()
for binary in build/fuzz/bin/fuzz_*; do
  targets+=("${binary##*/fuzz_}")
done
jobs="${FUZZ_JOBS:-$(nproc)}"
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time"

# One target: new inputs go to build/fuzz/run/corpus/<target>, the seeds stay as committed.
run_one() {
  local target="$1"
  shift
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  if build/fuzz/bin/"fuzz_$target" "$out/corpus/$target" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$target/" "$@" >"$out/logs/$target.log" 2>&1; then
    # The final count, or in fork mode the last status line's.
    local inputs
    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$target.log")
    [[ -n "$inputs" ]] || inputs=$(grep -oE '^#[0-9]+' "$out/logs/$target.log" | tail -1 | tr -d '#')
    echo "fuzz: $target ok, ${inputs:-?} inputs"
  else
    echo "fuzz: $target FAILED, log build/fuzz/run/logs/$target.log, input in build/fuzz/run/artifacts/$target/"
    return 1
  fi
}
export -f run_one
export out seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$@" || status=1
if [[ $status -ne 0 ]]; then
  for log in "$out"/logs/*.log; do
    if grep -qE '^(==[0-9]+== ?ERROR|SUMMARY|property failed)' "$log"; then
      echo "---- ${log##*/}"
      grep -E -A30 '^(property failed|==[0-9]+== ?ERROR)' "$log" | head -60
    fi
  done
  echo "fuzz: findings; rerun one input with build/fuzz/bin/fuzz_<target> <input>" >&2
fi
exit $status
