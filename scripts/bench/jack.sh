#!/usr/bin/env bash
# JACK at periods 64 and 256, on servers of its own: a whole download,
# tamrisk-flash-cli to tamrisk-devsim, against the bare echo; several
# downloads side by side; at period 64 DIN pacing (its figure left for
# din.sh) and downloads under injected xruns.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

# The devices below leave by themselves once a download completes, or 15 s
# after their input fell silent (a download that can no longer complete).
device_args=(--once --idle-limit 15 --json)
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
  repeated=$(event_field "$work/helper.out" end .blocks_repeated)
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

# $1 downloads of $3 side by side ($2 blocks each), each to a device of its
# own, started with the further arguments. Prints the mean and the smallest
# per-device rate, then how many downloads completed with the image equal to
# the file, completed with a wrong one, and failed, then the replies the
# flashers dropped as read again and the blocks they handed over again.
side_by_side() {
  local n=$1 blocks=$2 file=$3; shift 3
  local pids=() k
  for ((k = 1; k <= n; k++)); do
    rm -f "$work/dev-$k.img"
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
      timeout -k 5 "$flash_limit" "$cli" --json --in "bench-dev-$k:midi_out" \
        --out "bench-dev-$k:midi_in" "$file" >"$work/cli-$k.out" 2>&1 || rc=$?
      echo "$rc $t0 $(now_ns)" >"$work/cli-$k.time"
    ) &
    cli_pids+=($!)
  done
  for pid in "${cli_pids[@]}"; do wait_bounded "$pid" $((flash_limit + 10)); done
  for pid in "${pids[@]}"; do wait_bounded "$pid" 20; done
  local rates=() good=0 wrong=0 failed=0 dropped=0 again=0 rc t0 t1 code d a
  for ((k = 1; k <= n; k++)); do
    read -r rc t0 t1 <"$work/cli-$k.time" || rc=1
    d=$(event_field "$work/cli-$k.out" exit .replies_dropped)
    a=$(event_field "$work/cli-$k.out" exit .handed_over_again)
    dropped=$((dropped + ${d:-0})); again=$((again + ${a:-0}))
    code=$(event_field "$work/cli-$k.out" exit .code)
    if [ "$rc" != 0 ] || [ "$code" != 0 ]; then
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

din_file=$(firmware "$din_blocks")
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
    put_figure din_jack "$(flash_rate "$din_file" "$din_blocks" --din)"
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
