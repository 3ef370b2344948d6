#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite; arguments
# go to ctest (scripts/test.sh -R midi).
# scripts/sanitize.sh runs it under AddressSanitizer + UBSan, scripts/fuzz.sh
# runs the fuzz targets. TAMRISK_JOBS sets how many compilers and tests run
# at once (default: the build as many as there are cores, the tests as the
# preset says).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
preset=${TAMRISK_PRESET:-default}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "${TAMRISK_JOBS:-$(nproc)}"
ctest --preset "$preset" ${TAMRISK_JOBS:+-j "$TAMRISK_JOBS"} "$@"
