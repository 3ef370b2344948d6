#!/usr/bin/env bash
# Builds the whole program with AddressSanitizer + UndefinedBehaviorSanitizer
# (the sanitize preset) and runs the whole test suite under it.
#   scripts/sanitize.sh [ctest arguments...]
# TAMRISK_SANITIZE_BUILD chooses the build folder (default: the preset's).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TAMRISK_SANITIZE_BUILD:-build-sanitize}
cmake --preset sanitize -B "$build"
cmake --build "$build" -j "$(nproc)"

# Every finding fails its test: ASan aborts, UBSan halts (the preset makes
# it unrecoverable), LeakSanitizer reports at exit. Libraries we do not
# build (Qt, libjack, fontconfig) keep some memory for the process's life;
# the suppressions name only those.
suppressions=$PWD/tests/reliability/sanitizer/lsan.supp
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions:print_suppressions=0}

start=$(date +%s)
status=0
ctest --test-dir "$build" -j "$(nproc)" --timeout 600 --output-on-failure "$@" || status=$?
echo "sanitized suite: $(( $(date +%s) - start )) s, exit $status"
exit $status
