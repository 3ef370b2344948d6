#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark and prints one table of
# figures and ratios (Markdown) with the machine it ran on.
#
#   scripts/bench.sh [--quick] [--no-build]
#
#   --quick     fewer blocks everywhere (a check of the script, not figures)
#   --no-build  use build-bench as it is
#
# Each section of the table is a script of its own in scripts/bench/, run in
# turn and sharing scripts/bench/lib.sh; one can be run by itself
# (scripts/bench/jack.sh [--quick]). They start and stop their own JACK
# servers (dummy backend, periods 64 and 256) and their own X server (Xvfb).
# Goals are printed beside the figures, never enforced: the machine is
# shared and noisy, so read the ratios, which compare runs made side by
# side. Every program they start runs under a time limit, so that a download
# that cannot complete ends the run's figure, not the script.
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

export BENCH_QUICK=$quick BENCH_BUILD=$build BENCH_BUILD_DIR=$root/build-bench
if ((build)); then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$(nproc)" --target \
    tamrisk-bench-micro tamrisk-bench-echo tamrisk-bench-seq-echo tamrisk-bench-inprocess \
    tamrisk-bench-startup \
    tamrisk-devsim tamrisk-flash-cli tamrisk-flash tamrisk-private-jackd >/dev/null
fi

BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-bench.XXXXXX")
export BENCH_WORK
trap 'rm -rf "$BENCH_WORK"' EXIT

# In the table's order; a later one may use a figure an earlier one left
# (the turnaround, DIN pacing over JACK).
sections=(micro jack alsa-guest wine-guest inprocess din memory window)
for section in "${sections[@]}"; do
  status=0
  bash "$root/scripts/bench/$section.sh" >>"$BENCH_WORK/rows" || status=$?
  ((status == 0)) || echo "bench: the section $section failed (status $status)" >&2
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo
echo "Machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r), $(date -u +%Y-%m-%d)"
((quick)) && echo "(quick run: fewer blocks, figures only indicative)"
echo
echo "| Measure | Figure | Against | Ratio | Goal |"
echo "| --- | --- | --- | --- | --- |"
cat "$BENCH_WORK/rows"
