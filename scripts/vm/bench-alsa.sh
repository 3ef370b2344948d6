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
bench=bench-alsa
# shellcheck source=bench-support.sh
source "$(dirname "$0")/bench-support.sh"

for ((k = 1; k <= pairs; k++)); do
  "$echo_tool" answer bench-seq-echo >"$work/answer.out" 2>&1 &
  pids+=($!)
  ready "$work/answer.out" "the echo" || exit 1
  line=$(timeout -k 5 120 "$echo_tool" ping bench-seq-echo "$blocks") || {
    echo "bench-alsa: the echo failed" >&2; exit 1; }
  kill "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null
  echo "echo $(sed -n 's/.* rate=\([^ ]*\).*/\1/p' <<<" $line")"

  download bench-seq-dev "$cli" --in bench-seq-dev --out bench-seq-dev
done
