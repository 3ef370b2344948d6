#!/usr/bin/env bash
# Runs inside the QEMU guest (scripts/alsa-vm.sh -- scripts/vm/bench-alsa.sh
# ...): a download over the kernel's ALSA sequencer, tamrisk-flash-cli to
# tamrisk-devsim --alsa, against the bare sequencer echo
# (tamrisk-bench-seq-echo) in the same guest, alternately PAIRS times.
#   bench-alsa.sh BUILD_DIR BLOCKS PAIRS
# Prints one line per run, "echo RATE" or "download RATE" (round trips or
# blocks per second); every wait is bounded.
set -uo pipefail
[ "${TAMRISK_VM:-}" = guest ] || { echo "bench-alsa: runs inside the guest only" >&2; exit 2; }
build=$1 blocks=$2 pairs=$3
echo_tool=$build/bench/tamrisk-bench-seq-echo
devsim=$build/tools/devsim/tamrisk-devsim
cli=$build/tools/flash_cli/tamrisk-flash-cli
for tool in "$echo_tool" "$devsim" "$cli"; do
  [ -x "$tool" ] || { echo "bench-alsa: $tool is missing" >&2; exit 1; }
done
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
  echo "bench-alsa: $2 did not start" >&2
  return 1
}

file=$work/firmware.vtf
head -c $((64 * blocks)) /dev/urandom >"$work/payload"
{ printf 'Vantor 4x2 FPGA EEPROM  '; head -c 8 /dev/zero; cat "$work/payload"; } >"$file"

for ((k = 1; k <= pairs; k++)); do
  "$echo_tool" answer bench-seq-echo >"$work/answer.out" 2>&1 &
  pids+=($!)
  ready "$work/answer.out" "the echo" || exit 1
  line=$(timeout -k 5 120 "$echo_tool" ping bench-seq-echo "$blocks") || {
    echo "bench-alsa: the echo failed" >&2; exit 1; }
  kill "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null
  echo "echo ${line##*: }" | sed 's,/s$,,'

  "$devsim" --alsa --name bench-seq-dev --once --image "$work/image" >"$work/dev.out" 2>&1 &
  pids+=($!)
  ready "$work/dev.out" "the simulated device" || exit 1
  timeout -k 5 300 "$cli" --in bench-seq-dev --out bench-seq-dev "$file" >"$work/cli.out" 2>&1 || {
    echo "bench-alsa: the download failed: $(tail -1 "$work/cli.out")" >&2; exit 1; }
  timeout 20 tail --pid="${pids[-1]}" -f /dev/null
  cmp -s "$work/payload" "$work/image" || {
    echo "bench-alsa: wrong image: $(tail -1 "$work/dev.out")" >&2
    exit 1
  }
  active=$(sed -n 's/.*first message to last reply: \([0-9.]*\) s.*/\1/p' "$work/dev.out")
  [ -n "$active" ] || { echo "bench-alsa: the device gave no time" >&2; exit 1; }
  awk "BEGIN { printf \"download %.2f\\n\", $blocks / $active }"
done
