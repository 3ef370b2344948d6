#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows programs with MinGW-w64
# (preset windows, folder build-windows) and runs their tests under Wine;
# arguments go to ctest (scripts/windows.sh -R engine). TAMRISK_JOBS sets how
# many compilers and tests run at once.
# Wine runs in a prefix of the build's own, build-windows/wine, never in
# ~/.wine; one wineserver serves the whole run and is stopped at its end:
# the server of that prefix alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh packages/windows/windows.list
cmake --preset windows
cmake --build --preset windows -j "${TAMRISK_JOBS:-$(nproc)}"

export WINEPREFIX="$PWD/build-windows/wine"
# No Mono or Gecko installers for a new prefix, and no Wine chatter in the
# tests' output.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# Made once, later runs reuse it. Either way wineboot starts the prefix's
# services here, away from the tests' output: started by a test program,
# they would hold its output open for as long as the server lives.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
else
  "$wine" wineboot >/dev/null 2>&1
fi

ctest --preset windows ${TAMRISK_JOBS:+-j "$TAMRISK_JOBS"} "$@"
