#!/usr/bin/env bash
# The Windows programs under Wine in the QEMU guest (tests/wine/guest_wine_test.sh,
# then the window program by the keyboard, tests/desktop_windows/guest_desktop_test.sh):
#   wine_vm.sh LINUX_BUILD WINDOWS_BUILD ECHO_EXE CLI_EXE|none [GUI_EXE|none]
# Makes the guest's Wine prefix here once (WINDOWS_BUILD/wine-guest), then
# boots the guest with the kernel of the Linux build's guest tests.
# Exits 77 when this machine cannot run it (outside CI; in CI that fails).
set -euo pipefail
[ $# -eq 4 ] || [ $# -eq 5 ] ||
  { echo "Usage: wine_vm.sh LINUX_BUILD WINDOWS_BUILD ECHO_EXE CLI_EXE|none [GUI_EXE|none]" >&2; exit 2; }
gui_exe=${5:-none}
repo=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(cd "$1" 2>/dev/null && pwd) || linux_build=$1
windows_build=$(cd "$2" && pwd)
cannot_run() {
  echo "wine_vm: $*" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
[ -x "$linux_build/tools/devsim/tamrisk-devsim" ] ||
  cannot_run "no tamrisk-devsim in $linux_build (the Linux build, TAMRISK_LINUX_BUILD)"
status=0
"$repo/scripts/vm/wine.sh" prepare "$windows_build/wine-guest" || status=$?
((status == 0)) || { ((status == 77)) && cannot_run "Wine is missing"; exit "$status"; }
# 64-bit Wine needs a guest CPU without SMAP and SMEP under QEMU's TCG.
export TAMRISK_VM_CPU=${TAMRISK_VM_CPU:-max,-smap,-smep}
export TAMRISK_VM_CACHE=${TAMRISK_VM_CACHE:-$linux_build/alsa-vm/kernel}
devsim=$linux_build/tools/devsim/tamrisk-devsim
# Both under the one wineserver of one boot: the window program's test runs
# after the other's and on its own desktop.
exec "$repo/scripts/alsa-vm.sh" --build "$windows_build" --timeout 900 -- \
  "$repo/scripts/vm/wine.sh" run "$windows_build/wine-guest" \
  bash -c 'status=0
    bash "$1" "$2" "$3" "$4" "$7" || status=1
    [ "$6" = none ] || bash "$5" "$2" "$6" || status=1
    exit "$status"' _ \
  "$repo/tests/wine/guest_wine_test.sh" "$devsim" "$3" "$4" \
  "$repo/tests/desktop_windows/guest_desktop_test.sh" "$gui_exe" \
  "$linux_build/tools/flash_cli/tamrisk-flash-cli"
