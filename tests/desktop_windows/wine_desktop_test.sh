#!/usr/bin/env bash
# The Windows program under Wine on a desktop of its own (Xvfb, openbox),
# driven by the keyboard alone (xdotool).
#
#   wine_desktop_test.sh PROGRAM_EXE [SCREENSHOT_DIR]
#
# Checks: the main window comes up with its caption; Alt+A opens the about
# box and Enter and Esc close it; Alt+F opens the system's file dialog and a
# typed name is confirmed; a file given on the command line is selected; with
# no MIDI device, Download shows a set-up failure in the plain box, Enter
# closes it; Esc and the title bar's close end the program with status 0.
# Wine runs in a prefix of this run's own, with a wineserver of its own: the
# desktop process of a shared server would belong to another display.
# TAMRISK_WINE names the loader.
set -euo pipefail

exe=$(realpath "$1")
shots=${2:-}
[ -z "$shots" ] || mkdir -p "$shots"
key_delay=80 type_delay=20
# shellcheck source=tests/support/wine_desktop_rig.sh
source "$(dirname "$0")/../support/wine_desktop_rig.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-wine-desktop.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  desktop_at_failure >&2
  exit 1
}
status_of_gui() {
  local status=0
  wait "$gui_pid" || status=$?
  gui_pid=
  echo "$status"
}

main="Tamrisk Aps Flash Utility   "
about="About Tamrisk Aps Flash Utility   "

# --- the desktop ------------------------------------------------------------
start_desktop 1280x1024
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "no Wine prefix: $(tail -n 5 "$work/wineboot.log")"
step "desktop on $DISPLAY with openbox, Wine prefix made"

# A firmware file: identity, init command, circuit type, then a payload.
firmware=$work/video.vtf
{
  printf 'Vantor 4x2 FPGA EEPROM  \x01\x02'
  head -c 262 /dev/zero | tr '\0' '\125'
} >"$firmware"
# The same file as Windows names it.
winfile="Z:${firmware//\//\\}"

# --- main window, about box, file dialog, set-up failure ------------------
"$wine" "$exe" >"$work/gui.log" 2>&1 &
gui_pid=$!
wait_until 60 shown "$main" || fail "the main window did not appear"
sleep 0.5 # let Wine paint before the picture is taken (looks only)
shot 01-main
step "main window shown"

keys_to "$main" alt+a
wait_until 20 shown "$about" || fail "Alt+A opened no about box"
shot 02-about
keys_to "$about" Return
wait_until 20 gone "$about" || fail "Enter did not close the about box"
keys_to "$main" alt+a
wait_until 20 shown "$about" || fail "the about box did not open again"
keys_to "$about" Escape
wait_until 20 gone "$about" || fail "Esc did not close the about box"
step "about box opened and closed by Enter and by Esc"

keys_to "$main" alt+f
wait_until 20 shown "Open" || fail "Alt+F opened no file dialog"
shot 03-file-dialog
# The name field has the focus: the whole path, then Enter.
type_text "$winfile"
keys Return
wait_until 20 gone "Open" || fail "the file dialog did not take the typed name"
sleep 0.3
shot 04-file-selected
step "file chosen in the file dialog"

keys_to "$main" alt+d
wait_until 20 shown "Tamrisk" || fail "Download showed no plain box"
shot 05-setup-failure
keys_to "Tamrisk" Return
wait_until 20 gone "Tamrisk" || fail "Enter did not close the plain box"
step "Download without a MIDI device: the set-up failure in the plain box"

keys_to "$main" Escape
wait_until 30 exited || fail "Esc did not end the program"
status=$(status_of_gui)
[ "$status" -eq 0 ] || fail "the program ended with status $status after Esc"
step "Esc ended the program with status 0"

# --- a file on the command line, and the title bar's close ------------------
"$wine" "$exe" "$winfile" >"$work/gui.log" 2>&1 &
gui_pid=$!
wait_until 60 shown "$main" || fail "the main window did not appear the second time"
sleep 0.5
shot 06-file-argument
# Download is enabled at once: Alt+D gives the set-up failure again.
keys_to "$main" alt+d
wait_until 20 shown "Tamrisk" || fail "the file from the command line was not selected"
keys_to "Tamrisk" Return
wait_until 20 gone "Tamrisk" || fail "the plain box stayed"
# The window manager's close (openbox: Alt+F4), as the title bar's button.
keys_to "$main" alt+F4
wait_until 30 exited || fail "closing the window did not end the program"
status=$(status_of_gui)
[ "$status" -eq 0 ] || fail "the program ended with status $status after its close"
step "a file from the command line selected; the close ended the program"
echo "PASS"
