# shellcheck shell=bash disable=SC2034  # its settings are for the sections
# Sourced by each section of the benchmarks (scripts/bench/*.sh), which
# scripts/bench.sh runs in turn: the run's settings, a scratch folder of the
# section's own, the helpers a section starts (each ended at exit), the
# figures one section leaves for another, and the arithmetic of the table.
# A section prints its rows of the table on standard output, its progress on
# standard error; run by itself (scripts/bench/jack.sh [--quick]) it uses
# build-bench as it is.
#
# The programs' figures are read as data: the simulated device's and the
# flasher's JSON lines (--json), the benchmarks' key=value lines and CSV.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

[ "${1:-}" = --quick ] && BENCH_QUICK=1
quick=${BENCH_QUICK:-0}
build=${BENCH_BUILD:-0}

jack_blocks=2048   # a whole download over JACK at period 64, and the echo's round trips
jack_pairs=8       # echo and download alternating, this many times each
multi_blocks=1024  # each download of several side by side (half of it at period 256)
xrun_blocks=512    # each download under injected xruns
din_blocks=256     # DIN pacing: 47 ms a block, so 12 s a run
alsa_blocks=512    # over the kernel's ALSA sequencer in the QEMU guest (no KVM: slow)
alsa_pairs=3       # echo and download alternating in the guest
stack_blocks=20000 # the whole program in-process
memory_blocks=""   # empty: the largest file the format allows
startup_runs=7
if ((quick)); then
  jack_blocks=128; jack_pairs=2; multi_blocks=64; xrun_blocks=64; din_blocks=16
  alsa_blocks=64; alsa_pairs=1
  stack_blocks=2000; memory_blocks=100000; startup_runs=3
fi
# Time limits, in seconds, of one download and of anything else.
flash_limit=300
run_limit=1800

# libjack admits eight servers on a machine: wait for a slot when all are taken.
export PRIVATE_JACKD_WAIT=${PRIVATE_JACKD_WAIT:-600}

build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
export TAMRISK_PRIVATE_JACKD=$build_dir/tests/support/private_jackd/tamrisk-private-jackd
bench=$build_dir/bench
devsim=$build_dir/tools/devsim/tamrisk-devsim
cli=$build_dir/tools/flash_cli/tamrisk-flash-cli
gui=$build_dir/ui/tamrisk-flash

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-bench.XXXXXX")
# Figures left for a later section: the driver's folder, else this one's.
figures=${BENCH_WORK:-$work}/figures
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
bounded() { timeout -k 5 "$run_limit" "$@"; }
now_ns() { date +%s%N; }
# Floating-point arithmetic for the table.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# $2 / $3 in format $1; "n/a" when a figure is missing (a failed run).
ratio() {
  if [ -z "$2" ] || [ -z "$3" ]; then echo "n/a"; else calc "$1" "$2 / $3"; fi
}
# The value of key=value in a line of figures.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
# Field $3 of the last JSON line of file $1 whose "event" is $2 (a jq path
# such as .active_seconds); empty when there is none. Lines that are no
# JSON (a program's error text) are passed over.
event_field() {
  jq -Rr --arg e "$2" "fromjson? | select(.event == \$e) | $3 // empty" "$1" 2>/dev/null |
    tail -n 1
}
sum_of() { awk '{ n += $1 } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }
# Smallest, median and largest of the numbers given ("" when there are none).
stats() {
  printf '%s\n' "$@" | grep . | sort -g | awk '{ v[NR] = $1 }
    END { if (NR) printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
# The nth word of a line; "" for the placeholder x.
word() { local w; w=$(cut -d' ' -f"$1" <<<"$2"); [ "$w" = x ] || echo "$w"; }

# One row of the table.
row() { echo "| $1 | $2 | $3 | $4 | $5 |"; }
# A figure for a later section, and reading it back ("" when not measured).
put_figure() { echo "$1=$2" >>"$figures"; }
figure() { sed -n "s/^$1=//p" "$figures" 2>/dev/null | tail -n 1; }

# A firmware file of N random blocks whose header the simulated device
# accepts as it starts (circuit types 0).
firmware() {
  local file=$work/firmware-$1.vtf
  { printf 'Vantor 4x2 FPGA EEPROM  '; head -c 8 /dev/zero; head -c $((64 * $1)) /dev/urandom; } >"$file"
  echo "$file"
}
# The payload of a firmware file: what a device that got every block keeps.
payload_equal() { cmp -s <(tail -c +33 "$1") "$2"; }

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
# Waits for process $1 to end by itself, $2 seconds at most, then ends it.
wait_bounded() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 20; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null && log "process $pid did not end within ${limit} s: stopped"
  wait "$pid" 2>/dev/null || true
}

# A private JACK server (dummy backend) at period $1, for this section.
start_jack() {
  server=$("$root/scripts/private-jackd.sh" name "tamrisk-bench-p$1")
  "$root/scripts/private-jackd.sh" start -p "$1" "$server" >&2 || { server=""; return 1; }
  eval "$("$root/scripts/private-jackd.sh" env "$server")"
}
stop_jack() {
  "$root/scripts/private-jackd.sh" stop "$server"
  server=""
}

# Blocks per second over the device's own time from the first message to
# the last reply (the flasher's start and end left out, as the echo's are),
# taken from its end event in file $2, else over the $3 ns the flasher ran.
rate_of() {
  local active
  active=$(event_field "$2" end .active_seconds)
  if [ -n "$active" ] && awk "BEGIN { exit !($active > 0) }"; then
    calc %.2f "$1 / $active"
  else
    calc %.2f "$1 * 1e9 / $3"
  fi
}

# The ALSA sequencer's and Wine's figures come from a guest's run ($1): its
# "echo RATE" and "download RATE" lines, as the arrays guest_echo and
# guest_down, and their ratios run by run, guest_ratios.
guest_figures() {
  local k
  mapfile -t guest_echo < <(sed -n 's/^echo \([0-9.]*\)$/\1/p' <<<"$1")
  mapfile -t guest_down < <(sed -n 's/^download \([0-9.]*\)$/\1/p' <<<"$1")
  guest_ratios=()
  for ((k = 0; k < ${#guest_down[@]} && k < ${#guest_echo[@]}; k++)); do
    guest_ratios+=("$(calc %.3f "${guest_down[k]} / ${guest_echo[k]}")")
  done
}
