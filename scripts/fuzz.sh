#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#   scripts/fuzz.sh [seconds per target] [target...]
# Targets: firmware_load download_protocol midi_input alsa_event jack_messages
# (all by default); 60 s each unless told. New inputs go to a work corpus in
# the build folder, crash reproducers to its artifacts folder; the committed
# seeds are never written.
# TAMRISK_FUZZ_BUILD chooses the build folder. CI runs: scripts/fuzz.sh 30
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(firmware_load download_protocol midi_input alsa_event jack_messages)
build=${TAMRISK_FUZZ_BUILD:-build-fuzz}

if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRISK_FUZZ=ON
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
  work=$build/fuzz-work/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-$target.log
  mkdir -p "$work" "$artifacts"
  echo "== $target: ${seconds}s"
  # Work corpus first: libFuzzer adds what it finds to the first folder.
  result=0
  "$build/tests/fuzz/fuzz_$target" "$work" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || result=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added|SUMMARY|.*check failed)' "$log" || true
  if [[ $result -ne 0 ]]; then
    echo "$target found a fault (exit $result); reproducer in $artifacts, log in $log"
    status=1
  fi
done
exit $status
