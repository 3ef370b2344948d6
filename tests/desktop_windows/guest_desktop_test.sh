#!/usr/bin/env bash
# The Windows program under Wine in the QEMU guest, where Wine has the
# kernel's sequencer, on a desktop of its own (Xvfb, openbox), driven by the
# keyboard alone (xdotool). Runs under scripts/vm/wine.sh run:
#   guest_desktop_test.sh DEVSIM PROGRAM_EXE
# Cases, in one run of the program against tamrisk-devsim --alsa devices:
# the ports of a device with the longest name Wine lists, typed into the
# lists; its drop-down and tooltip; a file picked in the file dialog by its
# typed path; a whole download, the image equal to the file; a silent device:
# the time-out prompt, Retry, and the download completes once the device
# answers again; another: the prompt, Cancel, no message, the ports closed,
# and the next download completes; Alt+F4 on the download dialog ends the
# download, the ports closed, the program stays; told to close during a
# download (taskkill, WM_CLOSE), and at the session's end during one
# (wineboot --end-session), the program closes the ports and ends with
# status 0.
# With TAMRISK_VM_OUTPUT set, screenshots go to its desktop-windows folder.
# Every wait is bounded; prints "ok NAME" per case, "FAIL NAME: why" and
# exits 1 at the first failure.
set -uo pipefail
[ "${TAMRISK_VM:-}" = guest ] && [ -n "${TAMRISK_WINE:-}" ] ||
  { echo "guest_desktop_test: runs in the guest under scripts/vm/wine.sh run" >&2; exit 2; }
devsim=$1
exe=$2
shots=${TAMRISK_VM_OUTPUT:+$TAMRISK_VM_OUTPUT/desktop-windows}
[ -z "$shots" ] || mkdir -p "$shots"
# Bounds and keys for a guest under TCG, which is slow.
wait_bound=60 key_delay=100 type_delay=40
# shellcheck source=tests/support/desktop_rig.sh
source "$(dirname "$0")/../support/desktop_rig.sh"

work=$(mktemp -d /tmp/tamrisk-wine-desktop.XXXXXX)
pids=()
cleanup() {
  stop_desktop "$gui_pid" "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

case_name="setup"
pass() { echo "ok $case_name"; }
fail() {
  echo "FAIL $case_name: $*"
  desktop_at_failure
  if [ -s "$work/gui.err" ]; then
    echo "-- the program's messages and trace, last lines:"
    grep -a -e msgbox -e debugstr "$work/gui.err" | tail -n 30
    echo "-- Wine's own messages, last lines:"
    grep -a -v -e ':trace:' -e ':warn:debugstr:' "$work/gui.err" | tail -n 10
  fi
  exit 1
}

# --- the devices, then the desktop --------------------------------------
# Wine's list of devices is fixed when its process starts: every device is
# there before the program. "Tamrisk Simulator II - midi_out" is 31
# characters, the longest "client - port" name that Wine gives a port.
long="Tamrisk Simulator II"
start_device() {
  local name=$1 file=$2
  shift 2
  "$devsim" --alsa --json --name "$name" --image "$work/$file.img" \
    --frames "$work/$file.frames" "$@" >"$work/$file.dev.out" 2>"$work/$file.dev.err" &
  pids+=($!)
  echo $! >"$work/$file.dev.pid"
  # Its JSON ready event, not its wording.
  wait_until 60 grep -qF '"event":"ready"' "$work/$file.dev.out" ||
    fail "the device $name did not start"
}
start_device "$long" long --once --idle-limit 0 --reply-delay 40
start_device retry retry --once --idle-limit 0 --silent-after 2 --silent-for 20000
start_device cancel cancel --silent-after 2
start_device next next --once --idle-limit 0
# A processor firmware file that the devices accept: 64 blocks.
"$devsim" --write-sample "$work/firmware.vtr" --size 4128 >/dev/null || fail "no firmware file"
tail -c +33 "$work/firmware.vtr" >"$work/firmware.image"
winfile="Z:${work//\//\\}\\firmware.vtr"

start_desktop 1024x768

# --- the program's windows -------------------------------------------------
main="Tamrisk Aps Flash Utility   "
# What the program showed (Wine's trace of its message boxes and tooltips)
# and traced.
shown_count() { grep -a -c -F "trace:msgbox:MSGBOX_OnInit L\"$1\"" "$work/gui.err"; }
closes() { grep -a -c -F 'OutputDebugStringA "MM_MIM_CLOSE\n"' "$work/gui.err"; }
at_least() { (($("$1" "${@:3}") >= $2)); }

# Types both ports of device NAME into the lists; the input list has the
# focus. The field's text is replaced whole. The keys go to the main window
# once it is active: a program just started may not have the focus yet, and
# its first keys would be lost.
choose_ports() {
  keys_to "$main" Home shift+End
  type_text "$1 - midi_out"
  keys Tab Home shift+End
  type_text "$1 - midi_in"
}
# From the Download button, which keeps the focus after a download, back to
# the input list: three steps back in the tab order.
back_to_ports() { keys_to "$main" shift+Tab shift+Tab shift+Tab; }

# Waits for the image of the device FILE (it exits after its download).
image_is_file() {
  local pid
  pid=$(cat "$work/$1.dev.pid")
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the device $1 did not end after its download"
  # Why it left: "no_host" once the program had closed its ports.
  echo "device $1: $(grep -o -e '"departure":"[a-z_]*"' -e '"lingered_seconds":[0-9.e-]*' \
    "$work/$1.dev.out" | tr '\n' ' ')"
  cmp -s "$work/firmware.image" "$work/$1.img" ||
    fail "the device's image differs from the file ($(stat -c %s "$work/$1.img" 2>/dev/null) bytes)"
}

# --- the main window ---------------------------------------------------------
# The program with FILE... on its command line; its output and Wine's
# trace of it added to the files of the run before.
# How many programs have told their end with status 0 (ExitProgram's last
# line on the debug output).
ends_told() { grep -a -c -F 'OutputDebugStringA "Ending with status 0\n"' "$work/gui.err"; }
start_program() {
  ends_before=$(ends_told)
  WINEDEBUG=-all,+msgbox,+debugstr,+tooltips "$TAMRISK_WINE" "$exe" "$@" \
    >>"$work/gui.out" 2>>"$work/gui.err" &
  gui_pid=$!
  # Wine's first window in the guest starts its desktop process as well.
  await "$main" 240
}
# Waits for the program's end; fails unless its status is 0.
ended_with_success() {
  timeout 60 tail --pid="$gui_pid" -f /dev/null || fail "the program did not end"
  local status=0
  wait "$gui_pid" || status=$?
  gui_pid=
  # Wine ends a process's other threads by unwinding them, and its MIDI
  # driver's thread can crash there (docs/windows.md): a 139 after the
  # program's own last line, status 0, is Wine's, and is said so.
  if ((status == 139)) && (($(ends_told) == ends_before + 1)); then
    echo "   Wine crashed after the program had ended with status 0 (139)"
    return 0
  fi
  ((status == 0)) || fail "the program ended with status $status"
}

case_name="main-window"
start_program
sleep 1 # let Wine paint before the picture is taken (looks only)
shot 01-main
pass

# --- long names: the drop-down, then the tooltip of the chosen name --------
case_name="long-port-names"
# (The guest has no /dev/fd: files, not process substitution.)
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort >"$work/$1"; }
visible before
keys_to "$main" alt+Down
appeared() { visible after && [ -n "$(comm -13 "$work/before" "$work/after")" ]; }
wait_until 30 appeared || fail "Alt+Down opened no drop-down"
list=$(comm -13 "$work/before" "$work/after" | head -n 1)
width=$(xwininfo -id "$list" | awk '/^  Width/ {print $NF}')
shot 02-in-list-dropped
# The field is 161 pixels wide; the longest name does not fit it.
((width > 161)) || fail "the drop-down is $width pixels wide, no wider than the field"
xdotool key Escape
wait_until 30 bash -c '! xwininfo -id '"$list"' 2>/dev/null | grep -q IsViewable' ||
  fail "Esc did not close the drop-down"
choose_ports "$long"
# The tooltip shows where the pointer rests, over the input list's field; a
# pointer that only jumps there is no rest.
visible before
xdotool mousemove --window "$(window_named "$main")" 60 170
for _ in 1 2 3 4; do
  xdotool mousemove_relative 1 0
  sleep 0.2
done
wait_until 30 appeared || fail "no tooltip over the input list"
wait_until 30 grep -a -q -F "TOOLTIPS_GetTipText L\"$long - midi_out\"" "$work/gui.err" ||
  fail "the tooltip does not show the whole name"
sleep 0.5 # let Wine paint before the picture is taken (looks only)
shot 03-in-list-tooltip
xdotool mousemove 0 0
echo "   the drop-down is $width pixels wide"
pass

# --- the file dialog, by its typed path -------------------------------------
case_name="file-dialog"
keys_to "$main" alt+f
await "Open"
type_text "$winfile"
xdotool key Return
await_gone "Open"
pass

# --- a whole download -------------------------------------------------------
case_name="download"
keys_to "$main" alt+d
await "Downloading..."
# The gauge under way: 16 of the 64 blocks have arrived.
wait_until 120 bash -c "(( \$(wc -l <'$work/long.frames') >= 18 ))" || fail "the download stalls"
shot 04-download-gauge
await "Tamrisk" 120
((($(shown_count "Download Complete!")) == 1)) || fail "the box says no \"Download Complete!\""
shot 05-download-complete
keys_to "Tamrisk" Return
await_gone "Tamrisk"
await_gone "Downloading..."
image_is_file long
pass

# --- a silent device: the time-out prompt, Retry ----------------------------
case_name="timeout-retry"
back_to_ports
choose_ports retry
keys_to "$main" alt+d
await "Downloading..."
# Six ticks of three seconds without an answer.
await "Timeout" 120
((($(shown_count "Check cable and midi settings")) == 1)) || fail "the prompt's text is wrong"
shot 06-timeout-prompt
# Retry is the default button. The device answers again after 20 s of
# silence: the answer to Retry's message or to one of the resends after it.
keys_to "Timeout" Return
await_gone "Timeout"
await "Tamrisk" 120
((($(shown_count "Download Complete!")) == 2)) || fail "the download did not complete after Retry"
keys_to "Tamrisk" Return
await_gone "Downloading..."
image_is_file retry
pass

# --- a silent device: the time-out prompt, Cancel, then the next download -----
case_name="timeout-cancel"
back_to_ports
choose_ports cancel
closed=$(closes)
keys_to "$main" alt+d
await "Downloading..."
await "Timeout" 120
keys_to "Timeout" Escape
await_gone "Timeout"
await_gone "Downloading..."
# The closing step: both ports closed, and nothing more shown.
wait_until 30 at_least closes $((closed + 2)) || fail "the ports were not closed after Cancel"
((($(shown_count "Download Complete!")) == 2)) || fail "a message after Cancel"
((($(grep -a -c 'trace:msgbox:MSGBOX_OnInit' "$work/gui.err")) == 4)) ||
  fail "a message after Cancel: $(grep -a 'trace:msgbox' "$work/gui.err" | tail -n 1)"
back_to_ports
choose_ports next
keys_to "$main" alt+d
await "Downloading..."
await "Tamrisk" 120
((($(shown_count "Download Complete!")) == 3)) || fail "the next download did not complete"
keys_to "Tamrisk" Return
await_gone "Downloading..."
image_is_file next
pass

# --- Alt+F4 on the download dialog ends the download ---------------------------
case_name="close-download-dialog"
back_to_ports
choose_ports cancel
closed=$(closes)
keys_to "$main" alt+d
await "Downloading..."
keys_to "Downloading..." alt+F4
await_gone "Downloading..."
wait_until 30 at_least closes $((closed + 2)) || fail "the ports were not closed"
shown "$main" && kill -0 "$gui_pid" 2>/dev/null || fail "the program ended"
pass

# --- told to close during a download (taskkill without /f: WM_CLOSE) ---------------
case_name="close-program"
closed=$(closes)
keys_to "$main" alt+d
await "Downloading..."
timeout -k 5 120 "$TAMRISK_WINE" taskkill /im tamrisk-flash.exe >"$work/taskkill.out" 2>&1 ||
  fail "taskkill: status $?"
ended_with_success
at_least closes $((closed + 2)) || fail "the program ended with its ports open"
pass

# --- the session ends during a download ------------------------------------------
case_name="end-session"
start_program "$winfile"
choose_ports cancel
keys_to "$main" alt+d
await "Downloading..."
timeout -k 5 120 "$TAMRISK_WINE" wineboot --end-session >"$work/wineboot.out" 2>&1 ||
  fail "wineboot --end-session: status $?"
ended_with_success
grep -a -q -F 'OutputDebugStringA "The download ended at once, its ports closed\n"' "$work/gui.err" ||
  fail "the program ended without ending its download"
pass
