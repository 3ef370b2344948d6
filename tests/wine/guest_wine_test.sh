#!/usr/bin/env bash
# The Windows programs on Wine's own MIDI services over the kernel's ALSA
# sequencer, in the QEMU guest of scripts/alsa-vm.sh, under
# scripts/vm/wine.sh run (one wineserver for all):
#   guest_wine_test.sh DEVSIM ECHO_EXE CLI_EXE|none [LINUX_CLI]
# First the bare echo: Wine lists the sequencer's user clients by
# "client - port" and carries a 138-byte SysEx out and back as
# MM_MIM_LONGDATA. Then tamrisk-flash-cli.exe flashes tamrisk-devsim --alsa:
# a whole 64 KiB file, a circuit-type mismatch, a lost reply sent again,
# silence up to the prompt and Retry, silence and Cancel, the device leaving;
# and a device of its own making (tests/independent_device) on the far side
# of the guest's USB MIDI cable, flashed by the same program through Wine
# and snd-usb-audio, then once by the Linux flasher (LINUX_CLI, if given);
# and Ctrl-C (SIGINT) while it waits on a silent device, and while it waits
# at the time-out prompt on a terminal.
# The downloads run side by side, every wait bounded. Prints "ok NAME" or
# "FAIL NAME: why" per case and exits 1 when one failed.
set -uo pipefail
[ "${TAMRISK_VM:-}" = guest ] && [ -n "${TAMRISK_WINE:-}" ] ||
  { echo "guest_wine_test: runs in the guest under scripts/vm/wine.sh run" >&2; exit 2; }
devsim=$1 echo_exe=$2 cli_exe=$3 linux_cli=${4:-}
independent=$(cd "$(dirname "$0")/../independent_device" && pwd)/rawmidi_device.py
tools=("$devsim" "$echo_exe")
[ "$cli_exe" = none ] || tools+=("$cli_exe")
for tool in "${tools[@]}"; do
  [ -e "$tool" ] || { echo "guest_wine_test: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tamrisk-wine-test.XXXXXX)
pids=()
failed=0
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "ok $1"; }
fail() {
  echo "FAIL $1: $2"
  failed=1
}
wine_run() { timeout -k 5 "$1" "$TAMRISK_WINE" "${@:2}"; }
# A Windows program's lines end in CR LF.
text() { tr -d '\r' <"$1"; }
# The status of case NAME's flasher to judge, from STATUS as it ended: Wine
# ends a process's other threads by unwinding them, and its MIDI driver's
# thread can crash there (docs/windows.md); a 139 that came after the
# program's own last line ("Ending with status N" on the debug output) is
# Wine's, said so, and N is judged.
judged_status() {
  local name=$1 status=$2 told
  told=$(grep -a -o 'OutputDebugStringA "Ending with status [0-9]*' "$work/$name.cli.err" 2>/dev/null |
    tail -n 1 | grep -o '[0-9]*$')
  if [ "$status" = 139 ] && [ -n "$told" ]; then
    echo "   $name: Wine crashed after the program had ended with status $told (139)" >&2
    echo "$told"
  else
    echo "$status"
  fi
}
# Runs COMMAND... with standard input a pseudo-terminal of its own, which
# Wine makes the program's console; its pid goes to PIDFILE, and this exits
# with its status. What the console writes to the terminal is read and
# dropped.
on_terminal() {
  python3 - "$@" <<'EOF'
import os, pty, subprocess, sys, threading
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[2:], stdin=slave)
os.close(slave)
with open(sys.argv[1], "w") as pid_file:
    pid_file.write(f"{child.pid}\n")
def drain():
    try:
        while os.read(master, 4096):
            pass
    except OSError:
        pass
threading.Thread(target=drain, daemon=True).start()
status = child.wait()
sys.exit(status if status >= 0 else 128 - status)
EOF
}

# Waits, bounded (a minute: the guest has no KVM), for TEXT in FILE.
wait_for() {
  local _
  for _ in $(seq 1200); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

# A device NAME with devsim's OPTIONS..., its files in $work/NAME.*; ready
# when its JSON ready event is out.
start_device() {
  local name=$1
  shift
  "$devsim" --alsa --json --name "$name" --image "$work/$name.img" \
    --frames "$work/$name.frames" "$@" >"$work/$name.dev.out" 2>"$work/$name.dev.err" &
  pids+=($!)
  echo $! >"$work/$name.dev.pid"
  wait_for "$work/$name.dev.out" '"event":"ready"' ||
    { fail "$name" "the device did not start"; return 1; }
}

# A firmware file: the identity, the init command, the circuit type, then
# SIZE - 26 random bytes; the image the device should end with beside it.
make_file() {
  local path=$1 size=$2 init=$3 circuit=$4
  { printf 'Vantor 4x2 MAIN CPU     '; printf "\\x$init\\x$circuit"; head -c $((size - 26)) /dev/urandom; } >"$path"
  tail -c +33 "$path" >"$path.image"
  local rest=$(((size - 32) % 64))
  ((rest == 0)) || head -c $((64 - rest)) /dev/zero | tr '\0' '\377' >>"$path.image"
}

# --- The bare echo ------------------------------------------------------
start_device accept || exit 1
wine_run 120 "$echo_exe" list >"$work/list.raw" 2>&1
list_status=$?
text "$work/list.raw" >"$work/list.out"
if ((list_status != 0)); then
  fail echo-list "status $list_status: $(cat "$work/list.out")"
elif ! grep -qx 'in [0-9]*: accept - midi_out' "$work/list.out" ||
  ! grep -qx 'out [0-9]*: accept - midi_in' "$work/list.out"; then
  fail echo-list "the device's ports are not listed: $(tr '\n' ';' <"$work/list.out")"
else
  pass echo-list
fi
through=$(sed -n 's/^in [0-9]*: \(Midi Through.*\)$/\1/p' "$work/list.out" | head -n 1)
if [ -z "$through" ]; then
  fail echo-sysex "no Midi Through port listed"
else
  wine_run 120 "$echo_exe" ping "$through" "$through" 50 >"$work/ping.raw" 2>&1
  ping_status=$?
  text "$work/ping.raw" >"$work/ping.out"
  if ((ping_status != 0)) || ! grep -qx 'first answer: 138 bytes' "$work/ping.out"; then
    fail echo-sysex "status $ping_status: $(tr '\n' ';' <"$work/ping.out")"
  else
    pass echo-sysex
  fi
fi
# A process that used Wine's MIDI ends with its own status (1: no such output).
wine_run 120 "$echo_exe" ping "${through:-0}" "no such port" 1 >"$work/exit.raw" 2>&1
exit_status=$?
if ((exit_status == 1)) && grep -q 'no MIDI output no such port' "$work/exit.raw"; then
  pass echo-exit-status
else
  fail echo-exit-status "status $exit_status: $(text "$work/exit.raw" | tr '\n' ';')"
fi
kill "$(cat "$work/accept.dev.pid")" 2>/dev/null

# --- The flasher --------------------------------------------------------
if [ "$cli_exe" = none ]; then
  echo "skip flash: this Windows build has no tamrisk-flash-cli"
  exit "$failed"
fi
readonly complete="Download Complete!"
readonly mismatch="The circuit type of the device does not correspond to the circuit type specified in the file"
readonly prompt="Timeout: Check cable and midi settings"

# name, devsim options, flasher options, file size, init, circuit type
cases=(
  "wine-64k|--once|--trace $work/wine-64k.trace|65568|01|00"
  "wine-mismatch|--circuit-types 0x11,0x22,0x33||232|00|11"
  "wine-lost|--drop-reply 3||672|01|00"
  "wine-retry|--silent-after 2 --silent-for 20000|--retries 1|672|01|00"
  "wine-cancel|--silent-after 2|--retries 0|672|01|00"
  "wine-leaves|--exit-after 2||672|01|00"
)
cli_pids=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name dev_opts cli_opts size init circuit <<<"$entry"
  make_file "$work/$name.vtr" "$size" "$init" "$circuit"
  # shellcheck disable=SC2086
  start_device "$name" $dev_opts || continue
done
# The independent device listens on the device side of the USB MIDI gadget;
# the flasher reaches it through the USB MIDI driver's port.
readonly usb_port="Tamrisk USB MIDI MIDI 1"
start_independent() {
  local name=$1 types=$2
  python3 "$independent" gadget "$work/$name.img" --circuit-types "$types" \
    >"$work/$name.dev.out" 2>"$work/$name.dev.err" &
  pids+=($!)
  echo $! >"$work/$name.dev.pid"
  wait_for "$work/$name.dev.out" "ready on" ||
    { fail "$name" "the device did not start: $(tail -n 1 "$work/$name.dev.err")"; return 1; }
}
# It reports three circuit types; the file's InitCommand 0x20 picks the first.
make_file "$work/usb-independent.vtr" 65568 20 11
# Wine lists 16 MIDI devices at most, each running Wine process's own
# client among them: this case's flasher goes first, and the others start
# once it has its ports, while the USB port is still among the first 16.
start_independent usb-independent 0x11,0x22,0x33 &&
  cases=("usb-independent|||65568|20|11" "${cases[@]}")
# Ctrl-C: Wine turns a SIGINT to a console program into CTRL_C_EVENT. The
# flasher waits on a silent device; the interrupt ends it as on Linux
# ("Interrupted", status 4) with its ports closed, and a second download
# through the same ports, to the device started anew, completes.
make_file "$work/wine-ctrl-c.vtr" 672 01 00
if start_device wine-ctrl-c --silent-after 0; then
  # A background job of a script starts with SIGINT ignored: not this one.
  env --default-signal=INT WINEDEBUG=-all,+debugstr "$TAMRISK_WINE" "$cli_exe" --in "wine-ctrl-c - midi_out" \
    --out "wine-ctrl-c - midi_in" "$work/wine-ctrl-c.vtr" \
    </dev/null >"$work/wine-ctrl-c.cli.out" 2>"$work/wine-ctrl-c.cli.err" &
  ctrl_c_pid=$!
  pids+=("$ctrl_c_pid")
fi
# Ctrl-C at the time-out prompt: on a terminal the flasher asks "Retry or
# Cancel?" after the silent device's sixth tick and waits for the answer;
# the SIGINT ends it there as on Linux, and nothing more is sent.
make_file "$work/wine-prompt-ctrl-c.vtr" 672 01 00
if start_device wine-prompt-ctrl-c --silent-after 0; then
  on_terminal "$work/wine-prompt-ctrl-c.pid" env --default-signal=INT WINEDEBUG=-all,+debugstr \
    "$TAMRISK_WINE" "$cli_exe" \
    --in "wine-prompt-ctrl-c - midi_out" --out "wine-prompt-ctrl-c - midi_in" \
    "$work/wine-prompt-ctrl-c.vtr" >"$work/wine-prompt-ctrl-c.cli.out" \
    2>"$work/wine-prompt-ctrl-c.cli.err" &
  prompt_pid=$!
  pids+=("$prompt_pid")
fi
# Wine's device list is fixed when its process starts: every device is
# there before the first flasher.
for entry in "${cases[@]}"; do
  IFS='|' read -r name dev_opts cli_opts size init circuit <<<"$entry"
  [ -e "$work/$name.dev.pid" ] || continue
  ports=(--in "$name - midi_out" --out "$name - midi_in")
  [ "$name" != usb-independent ] || ports=(--in "$usb_port" --out "$usb_port")
  # shellcheck disable=SC2086
  wine_run 240 "$cli_exe" "${ports[@]}" $cli_opts \
    "$work/$name.vtr" </dev/null >"$work/$name.cli.out" 2>"$work/$name.cli.err" &
  cli_pids+=("$name:$!")
  [ "$name" != usb-independent ] ||
    wait_for "$work/$name.cli.out" "Requesting Product Information" || true
done
# Checks case NAME: exit status STATUS and TEXT in its output.
expect_end() {
  local name=$1 status=$2 text=$3 got
  got=$(cat "$work/$name.cli.status" 2>/dev/null || echo none)
  local output
  output=$(cat "$work/$name.cli.out" "$work/$name.cli.err" 2>/dev/null | tr -d '\r')
  if [ "$got" != "$status" ]; then
    fail "$name" "status $got, not $status: $(tail -n 3 <<<"$output" | tr '\n' ';')"
    return 1
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$output"; then
    fail "$name" "no \"$text\": $(tail -n 3 <<<"$output" | tr '\n' ';')"
    return 1
  fi
  if grep -qF -- "$complete" <<<"$output" && ! cmp -s "$work/$name.img" "$work/$name.vtr.image"; then
    fail "$name" "complete, but the device's image is not the file's"
    return 1
  fi
  return 0
}
# The third frame sent again: after the lost reply, at the next tick.
resent() { [ "$(sed -n 3p "$work/$1.frames")" = "$(sed -n 4p "$work/$1.frames")" ]; }

# Waits, bounded (two minutes: several Wine processes start at once), for
# process PID to end; its status in $ended_status, or "none".
wait_end() {
  local _
  ended_status=none
  for _ in $(seq 2400); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; ended_status=$?; return 0; }
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null
  return 1
}
# Sends SIGINT to process SIGNALLED and waits, bounded, for JOB, the
# flasher of case NAME: true when it ended with status 4 and said
# "Interrupted", in $ended_after seconds; else the case fails with why.
interrupted() {
  local name=$1 at
  kill -INT "$2"
  at=$(date +%s.%N)
  if ! wait_end "$3"; then
    fail "$name" "SIGINT did not end the flasher within two minutes"
    return 1
  fi
  ended_after=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $at }")
  if [ "$(judged_status "$name" "$ended_status")" != 4 ] ||
    ! text "$work/$name.cli.err" | grep -qx Interrupted; then
    fail "$name" "status $ended_status: $(text "$work/$name.cli.err" | tail -n 2 | tr '\n' ';')"
    return 1
  fi
}
if [ -n "${ctrl_c_pid:-}" ]; then
  # Two minutes, as several Wine processes start at once.
  if ! wait_for "$work/wine-ctrl-c.cli.out" "Requesting Product Information" &&
    ! wait_for "$work/wine-ctrl-c.cli.out" "Requesting Product Information"; then
    fail wine-ctrl-c "the flasher did not start: $(text "$work/wine-ctrl-c.cli.err" | tail -n 2)"
  elif interrupted wine-ctrl-c "$ctrl_c_pid" "$ctrl_c_pid"; then
    pid=$(cat "$work/wine-ctrl-c.dev.pid")
    kill -TERM "$pid" 2>/dev/null
    timeout 20 tail --pid="$pid" -f /dev/null
    rm -f "$work/wine-ctrl-c.dev.out"  # its ready event is the old device's
    if start_device wine-ctrl-c --once; then
      wine_run 240 "$cli_exe" --in "wine-ctrl-c - midi_out" --out "wine-ctrl-c - midi_in" \
        "$work/wine-ctrl-c.vtr" </dev/null >"$work/wine-ctrl-c.cli.out" \
        2>"$work/wine-ctrl-c.cli.err"
      echo $? >"$work/wine-ctrl-c.cli.status"
      timeout 20 tail --pid="$(cat "$work/wine-ctrl-c.dev.pid")" -f /dev/null
      expect_end wine-ctrl-c 0 "$complete" &&
        pass "wine-ctrl-c (ended ${ended_after} s after the SIGINT)"
    fi
  fi
fi
if [ -n "${prompt_pid:-}" ]; then
  # Six ticks of 3 s after the start; two minutes, as several Wine
  # processes start at once.
  readonly asked="Retry or Cancel? [r/c]"
  if ! wait_for "$work/wine-prompt-ctrl-c.cli.out" "$asked" &&
    ! wait_for "$work/wine-prompt-ctrl-c.cli.out" "$asked"; then
    fail wine-prompt-ctrl-c "no prompt: $(cat "$work/wine-prompt-ctrl-c.cli.out" \
      "$work/wine-prompt-ctrl-c.cli.err" | tr -d '\r' | tail -n 3 | tr '\n' ';')"
  else
    sent=$(wc -l <"$work/wine-prompt-ctrl-c.frames")
    if interrupted wine-prompt-ctrl-c "$(cat "$work/wine-prompt-ctrl-c.pid")" "$prompt_pid"; then
      if [ "$(wc -l <"$work/wine-prompt-ctrl-c.frames")" != "$sent" ]; then
        fail wine-prompt-ctrl-c "frames were sent after the SIGINT"
      else
        pass "wine-prompt-ctrl-c (ended ${ended_after} s after the SIGINT at the prompt)"
      fi
    fi
  fi
  kill -TERM "$(cat "$work/wine-prompt-ctrl-c.dev.pid")" 2>/dev/null
fi
for entry in "${cli_pids[@]}"; do
  name=${entry%%:*}
  wait "${entry#*:}"
  echo $? >"$work/$name.cli.status"
  pid=$(cat "$work/$name.dev.pid")
  kill -TERM "$pid" 2>/dev/null
  timeout 20 tail --pid="$pid" -f /dev/null
done

expect_end wine-64k 0 "$complete" && pass wine-64k
expect_end wine-mismatch 3 "$mismatch" &&
  if [ "$(sort -u "$work/wine-mismatch.frames" | wc -l)" -ne 1 ]; then
    fail wine-mismatch "more than the request went"
  else pass wine-mismatch; fi
expect_end wine-lost 0 "$complete" &&
  if resent wine-lost; then pass wine-lost; else fail wine-lost "the frame was not sent again"; fi
expect_end wine-retry 0 "$prompt" && pass wine-retry
expect_end wine-cancel 4 "$prompt" && pass wine-cancel
expect_end usb-independent 0 "$complete" && pass usb-independent
leaves_status=$(cat "$work/wine-leaves.cli.status" 2>/dev/null || echo none)
if [ "$leaves_status" != 4 ] && [ "$leaves_status" != 5 ]; then
  fail wine-leaves "status $leaves_status: $(tail -n 3 "$work/wine-leaves.cli.err" | tr '\n' ';')"
elif grep -qF -- "$complete" "$work/wine-leaves.cli.out"; then
  fail wine-leaves "completed without the device"
elif ! [ -s "$work/wine-leaves.cli.err" ]; then
  fail wine-leaves "ended without a message"
else
  pass wine-leaves
fi

# The second witness: the Linux flasher, over ALSA, to the same device; a
# file whose last block the device gets filled up, and InitCommand 0x00,
# which picks the second circuit type.
if [ -n "$linux_cli" ] && [ -x "$linux_cli" ]; then
  make_file "$work/usb-linux.vtr" 20026 00 22
  if start_independent usb-linux 0x11,0x22,0x33; then
    timeout -k 5 240 "$linux_cli" --in "$usb_port" --out "$usb_port" "$work/usb-linux.vtr" \
      </dev/null >"$work/usb-linux.cli.out" 2>"$work/usb-linux.cli.err"
    echo $? >"$work/usb-linux.cli.status"
    pid=$(cat "$work/usb-linux.dev.pid")
    timeout 20 tail --pid="$pid" -f /dev/null
    expect_end usb-linux 0 "$complete" && pass usb-linux
  fi
fi
exit "$failed"
