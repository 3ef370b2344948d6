# Shared by the tests that run a Windows program under Wine on a desktop of
# their own (sourced, not run). The sourcing script sets WINEPREFIX, work
# (its scratch folder) and gui_pid/wm_pid/xvfb_pid as it starts them, and
# defines fail.

wine=${TAMRISK_WINE:-$(command -v wine64 || command -v wine)}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
xvfb_pid='' wm_pid='' gui_pid=''

cleanup() {
  [ -z "$gui_pid" ] || kill -TERM "$gui_pid" 2>/dev/null || true
  # This run's own server, and with it every process of its prefix.
  [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
  for pid in $gui_pid $wm_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

step() { echo "== $*"; }
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# The one visible window whose name is exactly $1.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
shown() { [ -n "$(window_named "$1")" ]; }
