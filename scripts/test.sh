#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# scripts/sanitize.sh runs it under AddressSanitizer + UBSan, scripts/fuzz.sh
# runs the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
preset=${TAMRISK_PRESET:-default}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
