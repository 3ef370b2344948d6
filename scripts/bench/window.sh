#!/usr/bin/env bash
# The window's start-up under an X server of its own (Xvfb): process start
# to the main window mapped.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

log "GUI start-up under Xvfb"
display=""
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
# -noreset: the server would otherwise reset whenever the last client leaves.
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.025; done
mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
startup=$(DISPLAY=":$display" XDG_RUNTIME_DIR="$work/xdg" \
  bounded "$bench/tamrisk-bench-startup" "$startup_runs" "$gui" | tail -1 || true)
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
mapped=$(field mapped_ms "$startup")
row "GUI: process start to main window mapped (median of $startup_runs)" "$mapped ms" \
  "150 ms" "$(ratio %.3f "$mapped" 150)" "<= 1"
