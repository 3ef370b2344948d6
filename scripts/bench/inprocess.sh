#!/usr/bin/env bash
# The whole program in-process over the loopback ports, per block, against
# the engine's turnaround (micro.sh) and the DIN cable's block.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

log "the whole program in-process"
stack=$(bounded "$bench/tamrisk-bench-inprocess" stack "$stack_blocks" || true)
stack_us=$(field per_block_us "$stack")
turn_us=$(ratio %.3f "$(figure turnaround_ns)" 1000)
row "Whole program per block, in-process loopback, $stack_blocks blocks (user $(field user_us "$stack") us, system $(field system_us "$stack") us, $(field switches_per_block "$stack") context switches)" \
  "$stack_us us" "engine alone $turn_us us" "$(ratio %.0f "$stack_us" "$turn_us")x" "(reported)"
row "Whole program per block against the DIN cable's block" "$stack_us us" "47360 us" \
  "$(ratio %.5f "$stack_us" 47360)" "<< 1"
