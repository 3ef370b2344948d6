#!/usr/bin/env bash
# Runs inside the guest (see scripts/windows.sh): the Windows tests that
# reach the MIDI services, under Wine over the guest's kernel sequencer.
#   windows-tests.sh BUILD_DIR [CTEST ARGUMENTS...]
# The Wine prefix is the build's own; the guest writes to it in RAM only.
# One wineserver serves the run, and wineboot starts the prefix's services
# away from the tests' output.
set -uo pipefail
build=$1
shift
export WINEPREFIX="$build/wine" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1
ctest --test-dir "$build" -L windows -R '^midi\.' --output-on-failure "$@"
status=$?
"$wineserver" -k 2>/dev/null
exit "$status"
