#!/usr/bin/env bash
# The micro-benchmarks: building a frame, checking a reply, the trace's hex
# dump and the protocol's turnaround (left for the in-process section).
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

log "micro-benchmarks"
micro=$(bounded "$bench/tamrisk-bench-micro" --benchmark_format=csv 2>/dev/null || true)
micro_ns() {  # real time of one benchmark in ns
  awk -F, -v name="\"$1\"" '$1 == name {
    t = $3; u = $5; gsub(/"/, "", u)
    if (u == "us") t *= 1e3; else if (u == "ms") t *= 1e6; else if (u == "s") t *= 1e9
    printf "%.1f", t }' <<<"$micro"
}
row "Building a block frame" "$(micro_ns BM_BuildBlockFrame) ns" "" "" ""
row "CheckReply, 10 bytes" "$(micro_ns BM_CheckReply) ns" "" "" ""
row "TraceHexDump, 10 bytes, null sink" "$(micro_ns BM_TraceHexDump/10) ns" "" "" ""
row "TraceHexDump, 138 bytes, null sink" "$(micro_ns BM_TraceHexDump/138) ns" "" "" ""
turn=$(micro_ns BM_Turnaround)
put_figure turnaround_ns "$turn"
row "Protocol turnaround (ack in, next block to SendFrame)" "$(ratio %.3f "$turn" 1000) us" \
  "2 us" "$(ratio %.3f "$turn" 2000)" "<= 1"
