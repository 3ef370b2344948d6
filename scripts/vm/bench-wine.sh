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
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits, bounded (a minute: the guest may have no KVM), for a helper's "ready" line.
ready() {
  local _
  for _ in $(seq 1200); do grep -q "ready as" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "bench-wine: $2 did not start" >&2
  return 1
}

file=$work/firmware.vtf
head -c $((64 * blocks)) /dev/urandom >"$work/payload"
{ printf 'Vantor 4x2 FPGA EEPROM  '; head -c 8 /dev/zero; cat "$work/payload"; } >"$file"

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

  "$devsim" --alsa --name bench-wine-dev --once --image "$work/image" >"$work/dev.out" 2>&1 &
  pids+=($!)
  ready "$work/dev.out" "the simulated device" || exit 1
  timeout -k 5 300 "$TAMRISK_WINE" "$cli" --in "bench-wine-dev - midi_out" \
    --out "bench-wine-dev - midi_in" "$file" </dev/null >"$work/cli.out" 2>&1 || {
    echo "bench-wine: the download failed: $(tr -d '\r' <"$work/cli.out" | tail -n 1)" >&2; exit 1; }
  timeout 20 tail --pid="${pids[-1]}" -f /dev/null
  cmp -s "$work/payload" "$work/image" || {
    echo "bench-wine: wrong image: $(tail -1 "$work/dev.out")" >&2
    exit 1
  }
  active=$(sed -n 's/.*first message to last reply: \([0-9.]*\) s.*/\1/p' "$work/dev.out")
  [ -n "$active" ] || { echo "bench-wine: the device gave no time" >&2; exit 1; }
  awk "BEGIN { printf \"download %.2f\\n\", $blocks / $active }"
done
[ -e "$cli" ] || exit 1
