#!/usr/bin/env bash
# The kernel's ALSA sequencer, in the QEMU guest: echo and download
# alternate in one guest (scripts/vm/bench-alsa.sh); the guest boots once,
# so the whole section is bounded by its watchdog.
# shellcheck source=scripts/bench/lib.sh
source "$(dirname "$0")/lib.sh"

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
