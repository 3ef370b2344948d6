#!/usr/bin/env bash
# Builds the Debian package from a clone: installs what is missing, builds
# the programs alone (the package preset) and runs CPack's DEB generator.
#   scripts/package.sh    writes build-package/tamrisk-flash_<version>_<arch>.deb
# Install it with: sudo apt-get install ./build-package/tamrisk-flash_*.deb
# It builds with every core; CMAKE_BUILD_PARALLEL_LEVEL=N sets the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset package
cmake --build --preset package -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cpack --preset package
