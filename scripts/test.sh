#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# TAMRISK_PRESET=sanitize runs it under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
preset=${TAMRISK_PRESET:-default}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
