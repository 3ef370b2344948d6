# Sourced by the guest's benchmarks (bench-alsa.sh, bench-wine.sh), with
# `bench` set to the script's name and `blocks` to the file's size: a
# scratch folder (work), the helpers it starts (pids) ended at exit, a
# bounded wait for a helper's "ready" line, and the firmware file of
# `blocks` blocks (file) with its payload beside it; `download` runs one
# download to tamrisk-devsim --alsa (`devsim`), whose facts it reads from
# the device's JSON lines.
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Field $3 (a jq path) of the last JSON line of file $1 whose "event" is
# $2; empty when there is none. Lines that are no JSON are passed over.
event_field() {
  jq -Rr --arg e "$2" "fromjson? | select(.event == \$e) | $3 // empty" "$1" 2>/dev/null |
    tail -n 1
}

# Waits, bounded (a minute: the guest may have no KVM), for a helper's
# "ready" line: an echo's text, the simulated device's JSON event.
ready() {
  local _
  for _ in $(seq 1200); do
    grep -q "ready as" "$1" 2>/dev/null && return 0
    [ -n "$(event_field "$1" ready .event)" ] && return 0
    sleep 0.05
  done
  echo "$bench: $2 did not start" >&2
  return 1
}

file=$work/firmware.vtf
head -c $((64 * blocks)) /dev/urandom >"$work/payload"
{ printf 'Vantor 4x2 FPGA EEPROM  '; head -c 8 /dev/zero; cat "$work/payload"; } >"$file"

# One download of the file to a simulated device NAME ($devsim --alsa),
# by FLASHER... given the file as its last argument; prints "download RATE"
# (blocks per second over the device's own time from the first message to
# the last reply) or says what failed and ends the script.
download() {
  local name=$1 active
  shift
  "$devsim" --alsa --name "$name" --once --json --image "$work/image" >"$work/dev.out" 2>&1 &
  pids+=($!)
  ready "$work/dev.out" "the simulated device" || exit 1
  timeout -k 5 300 "$@" "$file" </dev/null >"$work/cli.out" 2>&1 || {
    echo "$bench: the download failed: $(tr -d '\r' <"$work/cli.out" | tail -n 1)" >&2; exit 1; }
  timeout 20 tail --pid="${pids[-1]}" -f /dev/null
  cmp -s "$work/payload" "$work/image" || {
    echo "$bench: wrong image: $(tail -1 "$work/dev.out")" >&2
    exit 1
  }
  active=$(event_field "$work/dev.out" end .active_seconds)
  [ -n "$active" ] || { echo "$bench: the device gave no time" >&2; exit 1; }
  awk "BEGIN { printf \"download %.2f\\n\", $blocks / $active }"
}
