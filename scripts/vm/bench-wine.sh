#!/usr/bin/env bash
# Runs inside the QEMU guest under scripts/vm/wine.sh run (scripts/bench.sh
# does that): a download by tamrisk-flash-cli.exe under Wine to
# tamrisk-devsim --alsa, against the bare echo on the same Windows API under
# Wine (tamrisk-bench-winmm-echo ping) with the bare sequencer echo
# (tamrisk-bench-seq-echo answer-subs) at the far end, alternately PAIRS times.
#   bench-wine.sh BUILD_DIR WINDOWS_BUILD_DIR BLOCKS PAIRS
# Prints one line per run, "echo RATE" or "download RATE" (round trips or
# blocks per second, from the first message on: Wine's start is not
# counted); every wait is bounded.
set -uo pipefail
[ "${TAMRISK_VM:-}" = guest ] && [ -n "${TAMRISK_WINE:-}" ] ||
  { echo "bench-wine: runs in the guest under scripts/vm/wine.sh run" >&2; exit 2; }
build=$1 windows_build=$2 blocks=$3 pairs=$4
answer=$build/bench/tamrisk-bench-seq-echo
devsim=$build/tools/devsim/tamrisk-devsim
ping=$windows_build/bench/win32/tamrisk-bench-winmm-echo.exe
cli=$windows_build/tools/flash_cli/tamrisk-flash-cli.exe
for tool in "$answer" "$devsim" "$ping"; do
  [ -e "$tool" ] || { echo "bench-wine: $tool is missing" >&2; exit 1; }
done
# Without the flasher the echo alone runs: its figure, and why no ratio.
[ -e "$cli" ] || echo "bench-wine: $cli is missing" >&2
bench=bench-wine
# shellcheck source=bench-support.sh
source "$(dirname "$0")/bench-support.sh"

for ((k = 1; k <= pairs; k++)); do
  # Wine lists a sequencer client's port as "client - port", and only the
  # clients that were there when its process started.
  "$answer" answer-subs bench-wine-echo >"$work/answer.out" 2>&1 &
  pids+=($!)
  ready "$work/answer.out" "the echo" || exit 1
  line=$(timeout -k 5 300 "$TAMRISK_WINE" "$ping" ping "bench-wine-echo - port" \
    "bench-wine-echo - port" "$blocks" | tr -d '\r' | tail -n 1) || {
    echo "bench-wine: the echo failed: $line" >&2; exit 1; }
  kill "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null
  echo "echo ${line##*: }" | sed 's,/s$,,'
  [ -e "$cli" ] || continue

  download bench-wine-dev "$TAMRISK_WINE" "$cli" --in "bench-wine-dev - midi_out" \
    --out "bench-wine-dev - midi_in"
done
[ -e "$cli" ] || exit 1
