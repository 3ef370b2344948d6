#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark and prints one table of
# figures and ratios (Markdown) with the machine it ran on.
#
#   scripts/bench.sh [--quick] [--no-build]
#
#   --quick     fewer blocks everywhere (a check of the script, not figures)
#   --no-build  use build-bench as it is
#
# It starts and stops its own JACK servers (dummy backend, periods 64 and
# 256) and its own X server (Xvfb). Goals are printed beside the figures,
# never enforced: the machine is shared and noisy, so read the ratios, which
# compare runs made side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0
build=1
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    *) sed -n '4,7p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
  esac
done

jack_blocks=2048   # a whole download over JACK, and the echo's round trips
din_blocks=256     # DIN pacing: 47 ms a block, so 12 s a run
memory_blocks=""   # empty: the largest file the format allows
startup_runs=7
if ((quick)); then
  jack_blocks=128; din_blocks=16; memory_blocks=100000; startup_runs=3
fi

# libjack admits eight servers on a machine: wait for a slot when all are taken.
export PRIVATE_JACKD_WAIT=${PRIVATE_JACKD_WAIT:-600}

build_dir=$root/build-bench
export TAMRISK_PRIVATE_JACKD=$build_dir/tools/private_jackd/tamrisk-private-jackd
if ((build)); then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$(nproc)" --target \
    tamrisk-bench-micro tamrisk-bench-echo tamrisk-bench-inprocess tamrisk-bench-startup \
    tamrisk-devsim tamrisk-flash-cli tamrisk-flash tamrisk-private-jackd >/dev/null
fi
bench=$build_dir/bench
devsim=$build_dir/tools/devsim/tamrisk-devsim
cli=$build_dir/tools/flash_cli/tamrisk-flash-cli
gui=$build_dir/ui/tamrisk-flash

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-bench.XXXXXX")
server=""
xvfb_pid=""
helper_pid=""
cleanup() {
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null
  [ -n "$server" ] && "$root/scripts/private-jackd.sh" stop "$server"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

log() { echo "bench: $*" >&2; }
now_ns() { date +%s%N; }
# Floating-point arithmetic for the table.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# $2 / $3 in format $1; "n/a" when a figure is missing (a failed run).
ratio() {
  if [ -z "$2" ] || [ -z "$3" ]; then echo "n/a"; else calc "$1" "$2 / $3"; fi
}
best() { printf '%s\n' "$@" | sort -g | tail -1; }
# The value of key=value in a line of figures.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }

# A firmware file of N random blocks whose header the simulated device
# accepts as it starts (circuit types 0).
firmware() {
  local file=$work/firmware-$1.vtf
  { printf 'Vantor 4x2 FPGA EEPROM  '; head -c 8 /dev/zero; head -c $((64 * $1)) /dev/urandom; } >"$file"
  echo "$file"
}

# Starts a helper in the background and waits for its first line.
start_helper() {
  local out=$work/helper.out
  : >"$out"
  "$@" >"$out" 2>&1 &
  helper_pid=$!
  for _ in $(seq 200); do
    [ -s "$out" ] && return 0
    kill -0 "$helper_pid" 2>/dev/null || break
    sleep 0.025
  done
  log "helper did not start: $*"; cat "$out" >&2; return 1
}
stop_helper() {
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=""
}

# --- micro-benchmarks ---------------------------------------------------------
log "micro-benchmarks"
micro=$("$bench/tamrisk-bench-micro" --benchmark_format=csv 2>/dev/null || true)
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
row "Protocol turnaround (ack in, next block to SendFrame)" "$(ratio %.3f "$turn" 1000) us" \
  "2 us" "$(ratio %.3f "$turn" 2000)" "<= 1"

# --- JACK: whole download against the bare echo ------------------------------
cli_file=$(firmware "$jack_blocks")
din_file=$(firmware "$din_blocks")
start_jack() {
  server=$("$root/scripts/private-jackd.sh" name "tamrisk-bench-p$1")
  "$root/scripts/private-jackd.sh" start -p "$1" "$server" >&2 || { server=""; return 1; }
  eval "$("$root/scripts/private-jackd.sh" env "$server")"
}
stop_jack() {
  "$root/scripts/private-jackd.sh" stop "$server"
  server=""
}
# Rate in blocks per second of one flash of $1 ($2 blocks) to a device
# started with the further arguments; the device's count of blocks it got
# more than once (resent after a loss) goes to $work/resent.
flash_rate() {
  local file=$1 blocks=$2; shift 2
  start_helper "$devsim" --server "$server" --once "$@"
  local t0 t1
  t0=$(now_ns)
  if ! "$cli" --in Simulator --out Simulator "$file" >"$work/cli.out" 2>&1; then
    log "the download failed:"; cat "$work/cli.out" "$work/helper.out" >&2; stop_helper; return 0
  fi
  t1=$(now_ns)
  wait "$helper_pid" || true
  helper_pid=""
  local repeated
  repeated=$(sed -n 's/.*(\([0-9]*\) repeated).*/\1/p' "$work/helper.out")
  echo "${repeated:-0}" >>"$work/resent"
  # A frame the server delivered twice is acknowledged twice, and as an
  # acknowledgement names no block the flasher then keeps two blocks in
  # flight: such a run measures something else and is left out.
  [ "${repeated:-0}" = 0 ] || return 0
  calc %.2f "$blocks * 1e9 / ($t1 - $t0)"
}
# Round trips per second with an answerer started with the arguments; the
# trips lost and sent again go to $work/lost.
echo_rate() {
  local trips=$1; shift
  start_helper "$bench/tamrisk-bench-echo" answer "$@"
  local line
  line=$("$bench/tamrisk-bench-echo" ping "${@: -1}" "$trips" || true)
  stop_helper
  field lost "$line" >>"$work/lost"
  field rate "$line"
}
sum_of() { awk '{ n += $1 } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }

din_jack=""
for period in 64 256; do
  log "JACK at period $period"
  start_jack "$period"
  : >"$work/lost"; : >"$work/resent"
  # Side by side, twice each, alternating; the better of each pair counts,
  # so a neighbour's burst of load spoils neither figure alone.
  echo_a=$(echo_rate "$jack_blocks" --in-callback bench-echo)
  download_a=$(flash_rate "$cli_file" "$jack_blocks")
  echo_b=$(echo_rate "$jack_blocks" --in-callback bench-echo)
  download_b=$(flash_rate "$cli_file" "$jack_blocks")
  echo_cb=$(best "$echo_a" "$echo_b")
  download=$(best "$download_a" "$download_b")
  lost=$(sum_of "$work/lost"); resent=$(sum_of "$work/resent")
  echo_thread=$(echo_rate $((jack_blocks / 4)) bench-echo-thread)
  if [ "$period" = 64 ]; then
    log "DIN pacing over JACK at period 64"
    din_jack=$(flash_rate "$din_file" "$din_blocks" --din)
  fi
  stop_jack
  note=""
  ((lost + resent > 0)) && note=" ($lost echo trips lost, $resent blocks resent: runs with resends left out)"
  row "JACK p$period: download of $jack_blocks blocks, CLI to devsim$note" "$download blocks/s" \
    "bare echo $echo_cb/s" "$(ratio %.3f "$download" "$echo_cb")" ">= 0.9"
  row "JACK p$period: echo answered by a normal thread (like the devsim before)" "$echo_thread/s" \
    "bare echo $echo_cb/s" "$(ratio %.3f "$echo_thread" "$echo_cb")" "(context)"
done

# --- DIN pacing ----------------------------------------------------------------
wire=$(calc %.3f "1e6 / (148 * 320)")
log "DIN pacing in-process"
din=$("$bench/tamrisk-bench-inprocess" din "$din_blocks" || true)
din_rate=$(field rate "$din")
row "DIN 31250 baud, in-process loopback, $din_blocks blocks" "$din_rate blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_rate" "$wire")" ">= 0.98"
row "DIN 31250 baud, JACK p64, $din_blocks blocks" "$din_jack blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_jack" "$wire")" "(reported)"

# --- memory --------------------------------------------------------------------
log "memory: flashing the largest file in-process"
mem=$("$bench/tamrisk-bench-inprocess" memory $memory_blocks || true)
row "Peak RSS (VmHWM), $(field blocks "$mem") blocks, $(field file_mib "$mem") MiB file" \
  "$(field peak_hwm_mib "$mem") MiB" "file + 48 MiB" "+$(field over_file_mib "$mem") MiB" "<= +48 MiB"
row "Time to flash it (no pacing)" "$(field seconds "$mem") s" \
  "$(field rate "$mem") blocks/s" "" "minutes"

# --- GUI start-up --------------------------------------------------------------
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
  "$bench/tamrisk-bench-startup" "$startup_runs" "$gui" | tail -1 || true)
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
mapped=$(field mapped_ms "$startup")
row "GUI: process start to main window mapped (median of $startup_runs)" "$mapped ms" \
  "150 ms" "$(ratio %.3f "$mapped" 150)" "<= 1"

# --- the table -------------------------------------------------------------------
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo
echo "Machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r), $(date -u +%Y-%m-%d)"
((quick)) && echo "(quick run: fewer blocks, figures only indicative)"
echo
echo "| Measure | Figure | Against | Ratio | Goal |"
echo "| --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
