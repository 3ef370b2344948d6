#!/usr/bin/env bash
# Installs what is missing, builds, and flashes a sample firmware file into
# the simulated device on a private JACK server: in the window when a display
# is available, otherwise (or with --cli) with the command-line flasher and
# its progress bar. Then says whether the device's image matches the file,
# and stops everything it started. It builds with every core;
# CMAKE_BUILD_PARALLEL_LEVEL=N sets the jobs.
#
#   scripts/demo.sh [--cli] [--din]
#     --cli   use tamrisk-flash-cli even when a display is available
#     --din   pace the simulated device like a 31250 baud DIN cable
set -euo pipefail
cd "$(dirname "$0")/.."

use_cli=0
din=()
for arg in "$@"; do
  case $arg in
    --cli) use_cli=1 ;;
    --din) din=(--din) ;;
    -h | --help)
      cat <<'EOF'
Installs what is missing, builds, and flashes a sample firmware file into
the simulated device on a private JACK server: in the window when a display
is available, otherwise (or with --cli) with the command-line flasher and
its progress bar. Then says whether the device's image matches the file,
and stops everything it started. It builds with every core;
CMAKE_BUILD_PARALLEL_LEVEL=N sets the jobs.

  scripts/demo.sh [--cli] [--din]
    --cli   use tamrisk-flash-cli even when a display is available
    --din   pace the simulated device like a 31250 baud DIN cable
EOF
      exit 0 ;;
    *) echo "demo.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done
[ -n "${DISPLAY:-}" ] || use_cli=1

scripts/install-deps.sh
cmake --preset default >/dev/null
targets=(tamrisk-devsim tamrisk-flash-cli tamrisk-private-jackd)
[ "$use_cli" -eq 1 ] || targets+=(tamrisk-flash)
cmake --build --preset default -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"

build=build
devsim=$build/tools/devsim/tamrisk-devsim
cli=$build/tools/flash_cli/tamrisk-flash-cli
gui=$build/ui/tamrisk-flash

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-demo.XXXXXX")
server=
devsim_pid=
cleanup() {
  if [ -n "$devsim_pid" ] && kill -0 "$devsim_pid" 2>/dev/null; then
    kill -TERM "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
  fi
  [ -z "$server" ] || scripts/private-jackd.sh stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

server=$(scripts/private-jackd.sh name tamrisk-demo)
echo "== Starting a private JACK server ($server) and the simulated device"
scripts/private-jackd.sh start "$server" || { server=; exit 1; }
eval "$(scripts/private-jackd.sh env "$server")"

# A processor firmware file of 64 KiB: identity, InitCommand 0x01 (the
# device reports the circuit type at position 7), CircuitType 0x42, six
# header bytes, then a random payload.
sample=$work/sample.vtr
{
  printf 'Vantor 4x2 MAIN CPU     '
  printf '\001\102\000\000\000\000\000\000'
  head -c $((65536 - 32)) /dev/urandom
} >"$sample"

# The terminal's download ends the device with it; in the window the device
# stays until the window is closed, however long the user takes.
once=()
[ "$use_cli" -eq 0 ] || once=(--once)
# Its JSON lines tell when it is ready and what it received, whatever the
# wording of its messages.
"$devsim" --json --circuit-types 0x00,0x00,0x42 "${din[@]}" "${once[@]}" \
  --image "$work/received.img" >"$work/devsim.json" 2>"$work/devsim.err" &
devsim_pid=$!
for _ in $(seq 200); do
  grep -q '"event":"ready"' "$work/devsim.json" && break
  kill -0 "$devsim_pid" 2>/dev/null || { cat "$work/devsim.err" >&2; exit 1; }
  sleep 0.05
done
jq -r 'select(.event == "ready") |
  "== The simulated device is ready as \(.client) with ports \(.ports | join(" and "))"' \
  "$work/devsim.json"

status=0
if [ "$use_cli" -eq 1 ]; then
  echo "== Flashing $sample with tamrisk-flash-cli"
  "$cli" --in "Tamrisk Simulator" --out "Tamrisk Simulator" "$sample" || status=$?
else
  echo "== In the window choose Tamrisk Simulator for MIDI In and MIDI Out, press Download, then close the window"
  "$gui" "$sample" || status=$?
fi

# After a complete download the device leaves by itself with --once;
# otherwise ask it to, so that it writes what it received.
if [ "$use_cli" -eq 1 ]; then
  for _ in $(seq 40); do kill -0 "$devsim_pid" 2>/dev/null || break; sleep 0.05; done
fi
kill -TERM "$devsim_pid" 2>/dev/null || true
wait "$devsim_pid" 2>/dev/null || true
devsim_pid=
cat "$work/devsim.err" >&2
jq -r 'select(.event == "end") | "== The device received \(.blocks_received) of " +
  "\(.blocks_announced) announced blocks in \(.frames) frames; errors: \(.errors)"' \
  "$work/devsim.json"

# The device holds the payload in whole blocks, the last filled with 0xFF.
payload=$(($(stat -c %s "$sample") - 32))
pad=$(((64 - payload % 64) % 64))
if [ -f "$work/received.img" ] &&
  cmp -s <(tail -c +33 "$sample"; head -c "$pad" /dev/zero | tr '\0' '\377') "$work/received.img"; then
  echo "== The device's image matches the file"
else
  echo "== The device's image does not match the file"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
