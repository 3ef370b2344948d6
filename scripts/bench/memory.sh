#!/usr/bin/env bash
# Memory: the peak RSS of flashing the largest file in-process, and its time.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

log "memory: flashing the largest file in-process"
mem=$(bounded "$bench/tamrisk-bench-inprocess" memory $memory_blocks || true)
row "Peak RSS (VmHWM), $(field blocks "$mem") blocks, $(field file_mib "$mem") MiB file" \
  "$(field peak_hwm_mib "$mem") MiB" "file + 48 MiB" "+$(field over_file_mib "$mem") MiB" "<= +48 MiB"
row "Time to flash it (no pacing)" "$(field seconds "$mem") s" \
  "$(field rate "$mem") blocks/s" "" "minutes"
