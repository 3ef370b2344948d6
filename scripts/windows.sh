#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows programs with MinGW-w64
# (preset windows, folder build-windows) and runs their tests under Wine;
# arguments go to ctest (scripts/windows.sh -R engine). TAMRISK_JOBS sets how
# many compilers and tests run at once. The release files, the installer and
# the zip, are made beside the build.
# With TAMRISK_WINDOWS_GUEST=1 the tests that reach the MIDI services then
# run again under Wine in the QEMU guest of scripts/alsa-vm.sh, over its
# kernel sequencer (Midi Through, VirMIDI, a USB MIDI device); Wine's first
# start there takes a minute or more under TCG, several on a loaded machine.
# Wine runs in a prefix of the build's own, build-windows/wine, never in
# ~/.wine; one wineserver serves the whole run and is stopped at its end:
# the server of that prefix alone, and only if this run started it. One
# that already runs there (a user's, or left by a run that was killed) is
# used and left running.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh packages/windows/windows.list
cmake --preset windows
cmake --build --preset windows -j "${TAMRISK_JOBS:-$(nproc)}"
# The release files: build-windows/tamrisk-flash-VERSION-windows-x86_64-setup.exe,
# the installer, and build-windows/tamrisk-flash-VERSION-windows-x86_64.zip.
(cd build-windows && cpack -G "NSIS;ZIP" >/dev/null)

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
# Status 2: the prefix's server lock is held, its server runs.
own_server=0 status=0
"$wineserver" -p || status=$?
case $status in
  0) own_server=1 ;;
  2) echo "windows.sh: a wineserver of $WINEPREFIX runs already; the tests use it and" \
    "leave it running (WINEPREFIX=$WINEPREFIX $wineserver -k ends it)" >&2 ;;
  *) echo "windows.sh: no wineserver for $WINEPREFIX (status $status)" >&2; exit 1 ;;
esac
stop_server() {
  [ "$own_server" = 0 ] || "$wineserver" -k 2>/dev/null || true
  own_server=0
}
trap stop_server EXIT
# Made once, later runs reuse it. Either way wineboot starts the prefix's
# services here, away from the tests' output: started by a test program,
# they would hold its output open for as long as the server lives.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
else
  "$wine" wineboot >/dev/null 2>&1
fi

# Wine starts its desktop process for a program's first window and ends it
# a second after the last program that used it; a test that had to wait for
# a new one could not make its window on a busy machine. One holder keeps
# the desktop for the whole run, up before the first test (two minutes at
# most); it ends when its input closes.
desktop_out=$(mktemp)
exec {desktop_in}> >(exec "$wine" build-windows/tests/wine/tamrisk-wine-desktop.exe \
  >"$desktop_out" 2>&1)
trap 'stop_server; rm -f "$desktop_out"' EXIT
for ((i = 0; i < 1500; i++)); do
  grep -q '^ready' "$desktop_out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready' "$desktop_out" ||
  echo "windows.sh: Wine's desktop is not up: $(tr -d '\r' <"$desktop_out" | tail -n 1)" >&2
ctest --preset windows ${TAMRISK_JOBS:+-j "$TAMRISK_JOBS"} "$@"
exec {desktop_in}>&-
stop_server

[ "${TAMRISK_WINDOWS_GUEST:-0}" = 1 ] || exit 0
# The kernel the Linux suite's guest tests fetched, where there is one.
[ -d build/alsa-vm/kernel ] && export TAMRISK_VM_CACHE=${TAMRISK_VM_CACHE:-$PWD/build/alsa-vm/kernel}
# 64-bit Wine needs a guest CPU without SMAP and SMEP under TCG.
status=0
TAMRISK_VM_CPU=${TAMRISK_VM_CPU:-max,-smap,-smep} scripts/alsa-vm.sh --build build-windows \
  --timeout 900 -- scripts/vm/windows-tests.sh "$PWD/build-windows" || status=$?
if [ "$status" -eq 77 ]; then
  echo "windows.sh: the ALSA guest cannot run here; the MIDI tests ran without devices only"
  exit 0
fi
exit "$status"
