#!/usr/bin/env bash
# DIN pacing: the in-process loopback against the wire's rate, and the
# download over JACK at period 64 that jack.sh measured.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

wire=$(calc %.3f "1e6 / (148 * 320)")
log "DIN pacing in-process"
din=$(bounded "$bench/tamrisk-bench-inprocess" din "$din_blocks" || true)
din_rate=$(field rate "$din")
din_jack=$(figure din_jack)
row "DIN 31250 baud, in-process loopback, $din_blocks blocks" "$din_rate blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_rate" "$wire")" ">= 0.98"
row "DIN 31250 baud, JACK p64, $din_blocks blocks" "$din_jack blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_jack" "$wire")" "(reported)"
