# shellcheck shell=bash
# A desktop of a test's own, for driving a program there by the keyboard:
# Xvfb on a free display with openbox on it, and the waits, window look-ups,
# keys and screenshots of the tests that use it (sourced, not run).
# The sourcing script sets work (its scratch folder) and shots (the folder
# of its screenshots, empty for none), defines fail, and sets gui_pid as it
# starts its program. Before sourcing it may set wait_bound (the seconds a
# wait for a window or process takes at most), key_delay and type_delay
# (xdotool's pause between keys, ms): a guest under emulation needs more.
# Files only, no process substitution: the guest has no /dev/fd.

wait_bound=${wait_bound:-20}
key_delay=${key_delay:-40}
type_delay=${type_delay:-15}
xvfb_pid='' wm_pid='' gui_pid=''

step() { echo "== $*"; }

# wait_until SECONDS COMMAND...: polls the command until it succeeds, or
# fails once SECONDS have passed.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# The process PID (by default the program) has ended.
exited() { ! kill -0 "${1:-$gui_pid}" 2>/dev/null; }

# Xvfb of WIDTHxHEIGHT on a display that is free, then openbox on it;
# DISPLAY names it, and the programs started after see it alone.
start_desktop() {
  local fd
  exec {fd}>"$work/display"
  Xvfb -displayfd "$fd" -screen 0 "${1}x24" -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec {fd}>&-
  wait_until "$wait_bound" test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until "$wait_bound" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "openbox did not start"
}

# Ends PID... (what the test started on the desktop) in turn, then openbox
# and Xvfb: each told to end, waited for, and killed if still there after
# wait_bound.
stop_desktop() {
  local pid
  for pid in "$@" "$wm_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || continue
    wait_until "$wait_bound" exited "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# --- windows, by their names -------------------------------------------------
# Every window on this desktop is of what the test started.
# The one window shown whose name is exactly $1.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
shown() { [ -n "$(window_named "$1")" ]; }
gone() { [ -z "$(window_named "$1")" ]; }
# await NAME [SECONDS]: waits for the window; await_gone for its end.
await() { wait_until "${2:-$wait_bound}" shown "$1" || fail "no window \"$1\""; }
await_gone() { wait_until "${2:-$wait_bound}" gone "$1" || fail "the window \"$1\" stays"; }

# Keys to the window that has the focus.
keys() { xdotool key --delay "$key_delay" "$@"; }
# keys_to NAME KEYS...: the keys to the window of that name, once it has
# the focus.
keys_to() {
  local id
  # A window just shown or just uncovered may take a moment to count as
  # shown on a slow machine.
  wait_until "$wait_bound" shown "$1" || fail "no window \"$1\" for the keys $*"
  id=$(window_named "$1")
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null || true
  shift
  keys "$@"
}
type_text() { xdotool type --delay "$type_delay" "$1"; }

# The screen as SHOTS/NAME.png.
shot() { [ -z "${shots:-}" ] || import -window root "$shots/$1.png"; }
# For a failure's message: the screen then (as failure.png) and the names
# of the windows shown.
desktop_at_failure() {
  [ -n "$xvfb_pid" ] || return 0
  [ -z "${shots:-}" ] || import -window root "$shots/failure.png" 2>/dev/null || true
  echo "-- the windows shown: $(xdotool search --onlyvisible --name . 2>/dev/null |
    while read -r id; do printf '"%s" ' "$(xdotool getwindowname "$id")"; done)"
}
