# Shared by the tests that run a Windows program under Wine on a desktop of
# their own (sourced, not run): the desktop rig, Wine's loader and server,
# and the cleanup of the run's own server and desktop. The sourcing script
# sets WINEPREFIX and what the desktop rig asks for.

# shellcheck source=tests/support/desktop_rig.sh
source "$(dirname "${BASH_SOURCE[0]}")/desktop_rig.sh"

wine=${TAMRISK_WINE:-$(command -v wine64 || command -v wine)}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

cleanup() {
  [ -z "$gui_pid" ] || kill -TERM "$gui_pid" 2>/dev/null || true
  # This run's own server, and with it every process of its prefix.
  [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
  stop_desktop "$gui_pid"
  rm -rf "$work"
}
