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
# compare runs made side by side. Every program it starts runs under a time
# limit, so that a download that cannot complete ends the run's figure, not
# the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  cat >&2 <<'EOF'
scripts/bench.sh [--quick] [--no-build]

--quick     fewer blocks everywhere (a check of the script, not figures)
--no-build  use build-bench as it is
EOF
  exit 2
}

quick=0
build=1
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    *) usage ;;
  esac
done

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

build_dir=$root/build-bench
export TAMRISK_PRIVATE_JACKD=$build_dir/tests/support/private_jackd/tamrisk-private-jackd
if ((build)); then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$(nproc)" --target \
    tamrisk-bench-micro tamrisk-bench-echo tamrisk-bench-seq-echo tamrisk-bench-inprocess \
    tamrisk-bench-startup \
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
bounded() { timeout -k 5 "$run_limit" "$@"; }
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

# --- micro-benchmarks ---------------------------------------------------------
log "micro-benchmarks"
micro=$(bounded "$bench/tamrisk-bench-micro" --benchmark_format=csv 2>/dev/null || true)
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
# The devices below leave by themselves once a download completes, or 15 s
# after their input fell silent (a download that can no longer complete).
device_args=(--once --idle-limit 15)
# Rate in blocks per second of one flash of $1 ($2 blocks) to a device
# started with the further arguments; the device's count of blocks it got
# more than once goes to $work/resent. Empty when the download failed.
flash_rate() {
  local file=$1 blocks=$2; shift 2
  start_helper "$devsim" --server "$server" "${device_args[@]}" "$@" || return 0
  local t0 t1
  t0=$(now_ns)
  if ! timeout -k 5 "$flash_limit" "$cli" --in Simulator --out Simulator "$file" >"$work/cli.out" 2>&1; then
    log "the download failed:"; cat "$work/cli.out" "$work/helper.out" >&2; stop_helper; return 0
  fi
  t1=$(now_ns)
  wait_bounded "$helper_pid" 20
  helper_pid=""
  local repeated
  repeated=$(sed -n 's/.*(\([0-9]*\) repeated).*/\1/p' "$work/helper.out")
  echo "${repeated:-0}" >>"$work/resent"
  rate_of "$blocks" "$work/helper.out" $((t1 - t0))
}
# Round trips per second with an answerer started with the arguments; the
# trips lost and sent again go to $work/lost.
echo_rate() {
  local trips=$1; shift
  start_helper "$bench/tamrisk-bench-echo" answer "$@" || return 0
  local line
  line=$(timeout -k 5 "$flash_limit" "$bench/tamrisk-bench-echo" ping "${@: -1}" "$trips" || true)
  stop_helper
  field lost "$line" >>"$work/lost"
  field rate "$line"
}
sum_of() { awk '{ n += $1 } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }
# Smallest, median and largest of the numbers given ("" when there are none).
stats() {
  printf '%s\n' "$@" | grep . | sort -g | awk '{ v[NR] = $1 }
    END { if (NR) printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
# Blocks per second over the device's own time from the first message to
# the last reply (the flasher's start and end left out, as the echo's are),
# else over the $3 ns the flasher ran.
rate_of() {
  local active
  active=$(sed -n 's/.*first message to last reply: \([0-9.]*\) s.*/\1/p' "$2")
  if [ -n "$active" ] && [ "$active" != 0.000000 ]; then
    calc %.2f "$1 / $active"
  else
    calc %.2f "$1 * 1e9 / $3"
  fi
}
# The payload of a firmware file: what a device that got every block keeps.
payload_equal() { cmp -s <(tail -c +33 "$1") "$2"; }

# $1 downloads of $3 side by side ($2 blocks each), each to a device of its
# own, started with the further arguments. Prints the mean and the smallest
# per-device rate, then how many downloads completed with the image equal to
# the file, completed with a wrong one, and failed, then the replies the
# flashers dropped as read again.
side_by_side() {
  local n=$1 blocks=$2 file=$3; shift 3
  local pids=() k
  for ((k = 1; k <= n; k++)); do
    rm -f "$work/dev-$k.img" "$work/dev-$k.trace"
    "$devsim" --server "$server" --name "bench-dev-$k" --image "$work/dev-$k.img" \
      "${device_args[@]}" "$@" >"$work/dev-$k.out" 2>&1 &
    pids+=($!)
  done
  for ((k = 1; k <= n; k++)); do
    for _ in $(seq 400); do [ -s "$work/dev-$k.out" ] && break; sleep 0.025; done
  done
  local cli_pids=()
  for ((k = 1; k <= n; k++)); do
    (
      t0=$(now_ns)
      rc=0
      timeout -k 5 "$flash_limit" "$cli" --in "bench-dev-$k:midi_out" --out "bench-dev-$k:midi_in" \
        --trace "$work/dev-$k.trace" "$file" >"$work/cli-$k.out" 2>&1 || rc=$?
      echo "$rc $t0 $(now_ns)" >"$work/cli-$k.time"
    ) &
    cli_pids+=($!)
  done
  for pid in "${cli_pids[@]}"; do wait_bounded "$pid" $((flash_limit + 10)); done
  for pid in "${pids[@]}"; do wait_bounded "$pid" 20; done
  local rates=() good=0 wrong=0 failed=0 dropped=0 again=0 rc t0 t1
  for ((k = 1; k <= n; k++)); do
    read -r rc t0 t1 <"$work/cli-$k.time" || rc=1
    dropped=$((dropped + $(cat "$work/dev-$k.trace" 2>/dev/null | grep -c '^JACK input: an event read ' || true)))
    again=$((again + $(cat "$work/dev-$k.trace" 2>/dev/null | grep -c '^JACK output: handed over again' || true)))
    if ! grep -q 'Download Complete!' "$work/cli-$k.out"; then
      failed=$((failed + 1))
    elif payload_equal "$file" "$work/dev-$k.img"; then
      good=$((good + 1)); rates+=("$(rate_of "$blocks" "$work/dev-$k.out" $((t1 - t0)))")
    else
      wrong=$((wrong + 1))
    fi
  done
  local mean="" least=""
  if ((${#rates[@]})); then
    mean=$(printf '%s\n' "${rates[@]}" | awk '{ s += $1 } END { printf "%.2f", s / NR }')
    least=$(stats "${rates[@]}" | cut -d' ' -f1)
  fi
  echo "${mean:-x} ${least:-x} $good $wrong $failed $dropped $again"
}
# The nth word of a line; "" for the placeholder x.
word() { local w; w=$(cut -d' ' -f"$1" <<<"$2"); [ "$w" = x ] || echo "$w"; }

din_jack=""
for period in 64 256; do
  log "JACK at period $period"
  start_jack "$period"
  : >"$work/lost"; : >"$work/resent"
  blocks=$jack_blocks
  [ "$period" = 256 ] && blocks=$((jack_blocks / 2))
  file=$(firmware "$blocks")
  # Alternating, so that a neighbour's burst of load spoils one pair, which
  # then shows in the smallest ratio: nothing is left out.
  echoes=() downloads=() ratios=()
  for ((i = 1; i <= jack_pairs; i++)); do
    e=$(echo_rate "$blocks" --in-callback bench-echo)
    d=$(flash_rate "$file" "$blocks")
    echoes+=("$e"); downloads+=("$d")
    ratios+=("$(ratio %.3f "$d" "$e")")
  done
  lost=$(sum_of "$work/lost"); resent=$(sum_of "$work/resent")
  read -r ratio_min ratio_median _ <<<"$(stats "${ratios[@]/n\/a/}")" || true
  failed_pairs=$(printf '%s\n' "${ratios[@]}" | grep -c 'n/a' || true)
  read -r _ echo_median _ <<<"$(stats "${echoes[@]}")" || true
  read -r _ download_median _ <<<"$(stats "${downloads[@]}")" || true
  echo_thread=$(echo_rate $((blocks / 4)) bench-echo-thread)
  if [ "$period" = 64 ]; then
    log "DIN pacing over JACK at period 64"
    din_jack=$(flash_rate "$din_file" "$din_blocks" --din)
  fi

  log "JACK at period $period: 1, 4 and 8 downloads side by side"
  mblocks=$multi_blocks
  [ "$period" = 256 ] && mblocks=$((multi_blocks / 2))
  mfile=$(firmware "$mblocks")
  one=$(side_by_side 1 "$mblocks" "$mfile")
  four=$(side_by_side 4 "$mblocks" "$mfile")
  eight=$(side_by_side 8 "$mblocks" "$mfile")

  xrun=""
  if [ "$period" = 64 ]; then
    log "JACK at period 64: downloads under injected xruns"
    good=0 wrong=0 failed=0 dropped=0 again=0
    xfile=$(firmware "$xrun_blocks")
    for periods in 25 60; do
      for every in 3 5 8 13; do
        x=$(side_by_side 1 "$xrun_blocks" "$xfile" --xrun-every "$every" --xrun-periods "$periods")
        good=$((good + $(word 3 "$x"))); wrong=$((wrong + $(word 4 "$x")))
        failed=$((failed + $(word 5 "$x"))); dropped=$((dropped + $(word 6 "$x")))
        again=$((again + $(word 7 "$x")))
      done
    done
    xrun="$good $wrong $failed $dropped $again"
  fi
  stop_jack

  note=""
  ((lost + resent > 0)) && note=" ($lost echo trips lost, $resent blocks the device got twice)"
  ((failed_pairs > 0)) && note+=" ($failed_pairs of $jack_pairs downloads failed)"
  row "JACK p$period: download of $blocks blocks, CLI to devsim, smallest of $jack_pairs alternating runs$note" \
    "$download_median blocks/s (median)" "bare echo $echo_median/s (median)" "${ratio_min:-n/a} (median ${ratio_median:-n/a})" ">= 0.97"
  row "JACK p$period: echo answered by a normal thread" "$echo_thread/s" \
    "bare echo $echo_median/s" "$(ratio %.3f "$echo_thread" "$echo_median")" "(context)"
  for pair in "4 $four" "8 $eight"; do
    n=${pair%% *}; line=${pair#* }
    row "JACK p$period: $n downloads of $mblocks blocks side by side, one server (images equal: $(word 3 "$line") of $n, wrong $(word 4 "$line"), failed $(word 5 "$line"))" \
      "$(word 1 "$line") blocks/s each (least $(word 2 "$line"))" "one alone $(word 1 "$one")/s" \
      "$(ratio %.3f "$(word 1 "$line")" "$(word 1 "$one")")" ">= 0.9 at 8"
  done
  if [ -n "$xrun" ]; then
    read -r good wrong failed dropped again <<<"$xrun"
    row "JACK p64: 8 downloads of $xrun_blocks blocks, the device overrunning by 25 and 60 periods every 3rd, 5th, 8th, 13th sending cycle" \
      "$good complete and equal, $failed failed" "$dropped replies dropped, $again blocks handed over again" "$wrong wrong images" "0 wrong"
  fi
done

# --- ALSA: the kernel's sequencer, in the QEMU guest ---------------------------
# The "echo RATE" and "download RATE" lines of a guest's run ($1), as the
# arrays guest_echo and guest_down, and their ratios run by run, guest_ratios.
guest_figures() {
  local k
  mapfile -t guest_echo < <(sed -n 's/^echo \([0-9.]*\)$/\1/p' <<<"$1")
  mapfile -t guest_down < <(sed -n 's/^download \([0-9.]*\)$/\1/p' <<<"$1")
  guest_ratios=()
  for ((k = 0; k < ${#guest_down[@]} && k < ${#guest_echo[@]}; k++)); do
    guest_ratios+=("$(calc %.3f "${guest_down[k]} / ${guest_echo[k]}")")
  done
}
# Echo and download alternate in one guest (scripts/vm/bench-alsa.sh); the
# guest boots once, so the whole section is bounded by its watchdog.
log "ALSA over the kernel sequencer, in the QEMU guest"
vm_status=0
vm_out=$(timeout -k 10 1000 "$root/scripts/alsa-vm.sh" --build "$build_dir" --timeout 960 -- \
  bash "$root/scripts/vm/bench-alsa.sh" "$build_dir" "$alsa_blocks" "$alsa_pairs" \
  2>"$work/vm.err") || vm_status=$?
alsa_label="ALSA kernel sequencer (QEMU guest, no KVM): download of $alsa_blocks blocks, CLI to devsim --alsa, smallest of $alsa_pairs alternating runs"
if ((vm_status == 77)); then
  row "$alsa_label" "skipped: $(grep '^alsa-vm:' "$work/vm.err" | tail -1)" "" "" "(reported)"
else
  guest_figures "$vm_out"
  alsa_echo=("${guest_echo[@]}") alsa_down=("${guest_down[@]}") alsa_ratios=("${guest_ratios[@]}")
  if ((vm_status != 0 || ${#alsa_ratios[@]} == 0)); then
    why=$({ cat "$work/vm.err"; echo "$vm_out"; } | grep -E '^(bench-alsa|alsa-vm):' | tail -1 || true)
    row "$alsa_label" "failed (status $vm_status): $why" "" "" "(reported)"
  else
    read -r amin amed _ <<<"$(stats "${alsa_ratios[@]}")"
    read -r _ dmed _ <<<"$(stats "${alsa_down[@]}")"
    read -r _ emed _ <<<"$(stats "${alsa_echo[@]}")"
    row "$alsa_label" "$dmed blocks/s (median)" "bare sequencer echo $emed/s (median)" \
      "$amin (median $amed)" "(reported)"
  fi
fi

# --- Wine: the Windows programs on Wine's MIDI, in the QEMU guest -------------
# The cross build (preset windows) gives the flasher and the bare echo on the
# Windows API; the far end of the echo is the bare sequencer echo, that of
# the download the simulated device, both of this build.
log "Windows programs under Wine, in the QEMU guest"
wine_label="Windows CLI under Wine (QEMU guest, no KVM): download of $alsa_blocks blocks to devsim --alsa, against the bare winmm echo under Wine, smallest of $alsa_pairs alternating runs"
windows_dir=$root/build-windows
wine_why=""
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  wine_why="no MinGW-w64 or Wine; scripts/windows.sh installs them"
elif ((build)); then
  { cmake --preset windows && windows_targets=(tamrisk-bench-winmm-echo) &&
    if cmake --build --preset windows --target help | grep -q '^tamrisk-flash-cli:'; then
      windows_targets+=(tamrisk-flash-cli)
    fi && cmake --build --preset windows -j "$(nproc)" --target "${windows_targets[@]}"; } \
    >"$work/windows-build.log" 2>&1 ||
    wine_why="the Windows build failed: $(grep -m 1 -iE 'error' "$work/windows-build.log" || true)"
fi
if [ -z "$wine_why" ]; then
  wine_status=0
  "$root/scripts/vm/wine.sh" prepare "$windows_dir/wine-guest" 2>"$work/wine.err" || wine_status=$?
  ((wine_status == 0)) || wine_why="no Wine prefix: $(tail -n 1 "$work/wine.err")"
fi
if [ -n "$wine_why" ]; then
  row "$wine_label" "skipped: $wine_why" "" "" ">= 0.9"
else
  wine_status=0
  wine_out=$(TAMRISK_VM_CPU=${TAMRISK_VM_CPU:-max,-smap,-smep} timeout -k 10 1000 \
    "$root/scripts/alsa-vm.sh" --build "$build_dir" --timeout 960 -- \
    "$root/scripts/vm/wine.sh" run "$windows_dir/wine-guest" \
    bash "$root/scripts/vm/bench-wine.sh" "$build_dir" "$windows_dir" "$alsa_blocks" "$alsa_pairs" \
    2>"$work/wine-vm.err") || wine_status=$?
  guest_figures "$wine_out"
  wine_echo=("${guest_echo[@]}") wine_down=("${guest_down[@]}") wine_ratios=("${guest_ratios[@]}")
  if ((wine_status == 77)); then
    row "$wine_label" "skipped: $(grep '^alsa-vm:' "$work/wine-vm.err" | tail -1)" "" "" ">= 0.9"
  elif ((wine_status != 0 || ${#wine_ratios[@]} == 0)); then
    why=$({ cat "$work/wine-vm.err"; echo "$wine_out"; } |
      grep -E '^(bench-wine|wine.sh|alsa-vm):' | tail -1 || true)
    echo_seen=""
    ((${#wine_echo[@]} == 0)) || echo_seen="bare winmm echo $(stats "${wine_echo[@]}" | cut -d' ' -f2)/s (median)"
    row "$wine_label" "failed (status $wine_status): $why" "$echo_seen" "" ">= 0.9"
  else
    read -r wmin wmed _ <<<"$(stats "${wine_ratios[@]}")"
    read -r _ dmed _ <<<"$(stats "${wine_down[@]}")"
    read -r _ emed _ <<<"$(stats "${wine_echo[@]}")"
    row "$wine_label" "$dmed blocks/s (median)" "bare winmm echo $emed/s (median)" \
      "$wmin (median $wmed)" ">= 0.9"
  fi
fi

# --- the whole program in-process ---------------------------------------------
log "the whole program in-process"
stack=$(bounded "$bench/tamrisk-bench-inprocess" stack "$stack_blocks" || true)
stack_us=$(field per_block_us "$stack")
turn_us=$(ratio %.3f "$turn" 1000)
row "Whole program per block, in-process loopback, $stack_blocks blocks (user $(field user_us "$stack") us, system $(field system_us "$stack") us, $(field switches_per_block "$stack") context switches)" \
  "$stack_us us" "engine alone $turn_us us" "$(ratio %.0f "$stack_us" "$turn_us")x" "(reported)"
row "Whole program per block against the DIN cable's block" "$stack_us us" "47360 us" \
  "$(ratio %.5f "$stack_us" 47360)" "<< 1"

# --- DIN pacing ----------------------------------------------------------------
wire=$(calc %.3f "1e6 / (148 * 320)")
log "DIN pacing in-process"
din=$(bounded "$bench/tamrisk-bench-inprocess" din "$din_blocks" || true)
din_rate=$(field rate "$din")
row "DIN 31250 baud, in-process loopback, $din_blocks blocks" "$din_rate blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_rate" "$wire")" ">= 0.98"
row "DIN 31250 baud, JACK p64, $din_blocks blocks" "$din_jack blocks/s" \
  "wire $wire/s" "$(ratio %.4f "$din_jack" "$wire")" "(reported)"

# --- memory --------------------------------------------------------------------
log "memory: flashing the largest file in-process"
mem=$(bounded "$bench/tamrisk-bench-inprocess" memory $memory_blocks || true)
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
  bounded "$bench/tamrisk-bench-startup" "$startup_runs" "$gui" | tail -1 || true)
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
