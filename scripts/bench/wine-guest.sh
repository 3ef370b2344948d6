#!/usr/bin/env bash
# The Windows programs on Wine's MIDI, in the QEMU guest. The cross build
# (preset windows) gives the flasher and the bare echo on the Windows API;
# the far end of the echo is the bare sequencer echo, that of the download
# the simulated device, both of this build (scripts/vm/bench-wine.sh).
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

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
