#!/usr/bin/env bash
# Wine for the Windows programs in the QEMU guest of scripts/alsa-vm.sh.
#
#   scripts/vm/wine.sh prepare PREFIX     on this machine: makes the prefix once
#   scripts/vm/wine.sh run PREFIX COMMAND...
#                                         in the guest: a copy of the prefix in
#                                         RAM, one wineserver for all of COMMAND
#
# The prefix is made here, not in the guest, where Wine's first start takes
# a minute. In the guest the host's tree is read-only and reached over 9p:
# `run` copies the prefix's small files into the guest's RAM and links the
# large ones (the copies of Wine's own DLLs, which nobody writes), starts
# the prefix's server and services once, runs COMMAND with WINEPREFIX and
# TAMRISK_WINE (the wine64 to start programs with) set, and stops that
# server alone at the end.
set -euo pipefail
mode=${1:-}
prefix=${2:-}
[ -n "$mode" ] && [ -n "$prefix" ] || {
  echo "Usage: wine.sh prepare PREFIX | wine.sh run PREFIX COMMAND..." >&2
  exit 2
}
shift 2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "wine.sh: Wine is missing; scripts/install-deps.sh packages/windows/windows.list installs it" >&2
  exit 77
fi
# Wine's copies of its own DLLs in the prefix: linked, not copied, in the guest.
large=('*.dll' '*.exe' '*.drv' '*.sys' '*.ocx' '*.cpl' '*.acm' '*.ax' '*.tlb')
# No Mono or Gecko installers, no Wine chatter in the programs' output.
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=${WINEDEBUG:--all}

case $mode in
  prepare)
    mkdir -p "$prefix"
    prefix=$(cd "$prefix" && pwd)
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine.sh: making the Wine prefix $prefix (once)" >&2
      WINEPREFIX=$prefix "$wine" wineboot -i >/dev/null 2>&1
      # Its server ends as soon as the registry is on disk.
      WINEPREFIX=$prefix "$wineserver" -w
    fi
    ;;
  run)
    [ "${TAMRISK_VM:-}" = guest ] || { echo "wine.sh: run is for the guest" >&2; exit 2; }
    [ -f "$prefix/system.reg" ] || { echo "wine.sh: no Wine prefix at $prefix" >&2; exit 1; }
    prefix=$(cd "$prefix" && pwd)
    ram=$(mktemp -d /tmp/tamrisk-wine.XXXXXX)
    export WINEPREFIX=$ram/prefix
    cleanup() {
      "$wineserver" -k 2>/dev/null || true
      rm -rf "$ram"
    }
    trap cleanup EXIT
    mkdir -p "$WINEPREFIX"
    # Two processes, not one a file: under TCG each start costs.
    tar -C "$prefix" -cf - "${large[@]/#/--exclude=}" . | tar -C "$WINEPREFIX" -xf -
    cp -a -s -n "$prefix/." "$WINEPREFIX/"
    "$wineserver" -p
    # The services start here, away from the tests' output: started by a
    # test's program, they would hold its output open as long as the server.
    "$wine" wineboot >/dev/null 2>&1
    export TAMRISK_WINE=$wine
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "wine.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
