#!/usr/bin/env bash
# The window program on a desktop: its own Xvfb and openbox, a private JACK
# server and the simulated device, driven by the keyboard alone (xdotool).
#
#   desktop_test.sh BUILD_DIR [SCREENSHOT_DIR]
#
# Checks: the main window is a normal top-level window with its frame in the
# centre of the screen; ports, file and download are chosen by keys; nothing
# of the file dialog stays mapped after it closes; the file reaches the
# device; Enter closes "Download Complete!", Esc quits; the time-out prompt
# and the about box open and close by keys; SIGTERM in the middle of a
# download ends the program with status 0 and its ports closed. With
# SCREENSHOT_DIR, the screen is saved at each step worth looking at.
set -euo pipefail

build=$(realpath "$1")
shots=${2:-}
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
gui=$build/ui/tamrisk-flash
devsim=$build/tools/devsim/tamrisk-devsim
[ -z "$shots" ] || mkdir -p "$shots"
# shellcheck source=tests/support/desktop_rig.sh
source "$root/tests/support/desktop_rig.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-desktop.XXXXXX")
# A name of this run's own, so that runs side by side do not meet; the
# launcher of this build directory starts it.
export TAMRISK_PRIVATE_JACKD=$build/tests/support/private_jackd/tamrisk-private-jackd
server=$("$root/scripts/private-jackd.sh" name tamrisk-desktop)
# Client names of this run's own: libjack names a client's socket after the
# client alone, and another run may open the same names on its own server.
device="Tamrisk Simulator $server"
export TAMRISK_CLIENT_NAME="tamrisk-flash-$server"
devsim_pid= jack_started=0

cleanup() {
  stop_desktop "$gui_pid" "$devsim_pid"
  [ "$jack_started" -eq 0 ] || "$root/scripts/private-jackd.sh" stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  [ ! -s "$work/gui.log" ] || { echo "-- the program's output, last lines:"; tail -n 40 "$work/gui.log"; } >&2
  desktop_at_failure >&2
  exit 1
}

# --- the desktop: Xvfb on a free display, openbox on it -----------------
start_desktop 1280x1024
step "desktop on $DISPLAY with openbox"

# --- MIDI: a private JACK server and the simulated device -----------------
"$root/scripts/private-jackd.sh" start "$server"
jack_started=1
eval "$("$root/scripts/private-jackd.sh" env "$server")"

# A video firmware file of 64 blocks, as the device below accepts it.
firmware=$work/firmware.vtf
"$devsim" --write-sample "$firmware" --size $((32 + 64 * 64)) --circuit-types 0,0x22,0 >/dev/null ||
  fail "no firmware file"

# The device's JSON lines hold its "ready" event.
device_ready() {
  jq -Rne '[inputs | fromjson? | select(.event == "ready")] | length > 0' "$work/devsim.log" >/dev/null
}
start_device() {
  "$devsim" --server "$server" --name "$device" --circuit-types 0,0x22,0 --json "$@" \
    >"$work/devsim.log" 2>&1 &
  devsim_pid=$!
  wait_until 20 device_ready || fail "no device: $(cat "$work/devsim.log")"
}
stop_device() {
  kill -TERM "$devsim_pid" 2>/dev/null || true
  wait "$devsim_pid" 2>/dev/null || true
  devsim_pid=
}

# --- windows of the program ----------------------------------------------
windows() { xdotool search --onlyvisible --pid "$gui_pid" 2>/dev/null || true; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(window_named "$1")" ]; }
# Waits for the window and for it to have the keyboard, where the keys go.
await_focused() {
  await "$1"
  wait_until 20 active_is "$1" || fail "\"$1\" does not get the focus"
}
only_main_mapped() { [ "$(windows)" = "$(window_named "Tamrisk Aps Flash Utility   ")" ]; }

start_program() {
  # Under AddressSanitizer: Qt's X11 plug-in hands strndup buffers from xcb
  # that hold no terminating zero, which strict string checks take for an
  # overflow outside this project.
  local asan=${ASAN_OPTIONS:-}
  # The trace beside the program's output, for the lines shown on a failure.
  ASAN_OPTIONS=${asan//strict_string_checks=1/strict_string_checks=0} TAMRISK_TRACE=- \
    "$gui" >"$work/gui.log" 2>&1 &
  gui_pid=$!
  await_focused "Tamrisk Aps Flash Utility   "
}

# Ports and file, by the keyboard alone; the input list has the focus.
choose_ports_and_file() {
  keys ctrl+a
  type_text "$device:midi_out"
  keys Tab ctrl+a
  type_text "$device:midi_in"
  keys alt+f
  await_focused "Open"
  shot file-dialog
  type_text "$firmware"
  keys Return
  wait_until 20 gone "Open" || fail "the file dialog stays"
  wait_until 20 active_is "Tamrisk Aps Flash Utility   " || fail "the main window lost the focus"
  # Nothing of the dialog may outlive it: the main window is all that stays
  # mapped (the X server may take a moment to unmap what Qt has destroyed).
  if ! wait_until 20 only_main_mapped; then
    fail "mapped after the file dialog: $(for w in $(windows); do xdotool getwindowname "$w"; done | xargs -d '\n')"
  fi
}

# The frame (title bar included) is centred on the screen within 2 pixels.
check_centred() {
  local w=$1 x y width height l r t b sw sh
  eval "$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
                                    /^  Width/ {print "width=" $NF} /^  Height/ {print "height=" $NF}')"
  read -r l r t b < <(xprop -id "$w" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r sw sh < <(xwininfo -root | awk '/^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print w, h}')
  local cx=$(((2 * (x - l) + width + l + r) - sw)) cy=$(((2 * (y - t) + height + t + b) - sh))
  # cx, cy: twice the distance of the frame's centre from the screen's.
  ((cx >= -4 && cx <= 4 && cy >= -4 && cy <= 4)) ||
    fail "$2 frame centred off by $((cx / 2)),$((cy / 2)) px (frame $l,$r,$t,$b)"
  echo "   $2: frame centre off by $((cx / 2)),$((cy / 2)) px"
}

# --- 1. a whole download by the keyboard ----------------------------------
start_device --once --reply-delay 25 --image "$work/received.img"
start_program
main=$(window_named "Tamrisk Aps Flash Utility   ")
step "the main window"
xprop -id "$main" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' ||
  fail "window type: $(xprop -id "$main" _NET_WM_WINDOW_TYPE)"
xprop -id "$main" WM_TRANSIENT_FOR | grep -q 'not found' || fail "the main window is transient"
! xprop -id "$main" _NET_WM_STATE | grep -q SKIP_TASKBAR || fail "the main window skips the task bar"
check_centred "$main" "main window"
shot main-window

step "ports, file, download"
choose_ports_and_file
keys alt+d
await_focused "Downloading..."
dialog=$(window_named "Downloading...")
xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "$(printf '0x%x' "$main")" ||
  fail "the download dialog is not transient for the main window"
check_centred "$dialog" "download dialog"
shot download-dialog
await_focused "Tamrisk"
box=$(window_named "Tamrisk")
xprop -id "$box" WM_TRANSIENT_FOR | grep -q "$(printf '0x%x' "$main")" ||
  fail "the box is not transient for the main window"
shot download-complete
keys Return
wait_until 20 gone "Tamrisk" || fail "Enter does not close the box"
wait_until 20 gone "Downloading..." || fail "the download dialog stays"
wait "$devsim_pid" || true
devsim_pid=
tail -n 1 "$work/devsim.log"
cmp -s <(tail -c +33 "$firmware") "$work/received.img" || fail "the device's image differs from the file"
echo "   the device's image matches the file"

step "the time-out prompt (a silent device)"
start_device --silent-after 0
keys alt+d
await_focused "Downloading..."
wait_until 40 shown "Timeout" || fail "no time-out prompt"
await_focused "Timeout"
shot timeout-prompt
keys Escape
wait_until 20 gone "Timeout" || fail "Esc does not close the prompt"
wait_until 20 gone "Downloading..." || fail "Cancel in the prompt does not end the download"
stop_device

step "the about box"
wait_until 20 active_is "Tamrisk Aps Flash Utility   " || fail "the main window lost the focus"
keys alt+a
await_focused "About Tamrisk Aps Flash Utility   "
check_centred "$(window_named "About Tamrisk Aps Flash Utility   ")" "about box"
shot about-box
keys Return
wait_until 20 gone "About Tamrisk Aps Flash Utility   " || fail "Enter does not close the about box"

step "Esc quits"
wait_until 20 active_is "Tamrisk Aps Flash Utility   " || fail "the main window lost the focus"
keys Escape
status=0
wait_until 10 exited || fail "Esc does not quit"
wait "$gui_pid" || status=$?
gui_pid=
[ "$status" -eq 0 ] || fail "status $status after Esc"

# --- 2. SIGTERM in the middle of a download -------------------------------
step "SIGTERM in the middle of a download"
start_device --reply-delay 200
start_program
choose_ports_and_file
keys alt+d
await_focused "Downloading..."
connected() { JACK_DEFAULT_SERVER="$server" jack_lsp -c 2>/dev/null | grep -A1 -x -F "$device:midi_in" | grep -q '^ '; }
wait_until 30 connected || fail "the program's output is not connected to the device"
started=$(date +%s%N)
kill -TERM "$gui_pid"
status=0
wait_until 10 exited || fail "SIGTERM does not end the program"
ended=$(date +%s%N)
wait "$gui_pid" || status=$?
gui_pid=
echo "   ended $(((ended - started) / 1000000)) ms after SIGTERM, status $status"
[ "$status" -eq 0 ] || fail "status $status after SIGTERM"
if JACK_DEFAULT_SERVER="$server" jack_lsp -c | grep -A1 -x -F -e "$device:midi_in" -e "$device:midi_out" | grep -q '^ '; then
  fail "the device's ports are still connected: $(JACK_DEFAULT_SERVER="$server" jack_lsp -c)"
fi
echo "   the device's ports show no connection"
stop_device
echo "PASS"
