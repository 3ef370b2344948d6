#!/usr/bin/env bash
# Renders every window of the program to PNG under Xvfb, for checking its
# looks by eye, and captures the started program's screen as well.
#   scripts/screenshots.sh [output folder]   (default: ./screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-screenshots}")
build=${TAMRISK_BUILD_DIR:-build}
mkdir -p "$out"
[ -d "$build" ] || cmake --preset default
cmake --build "$build" --target tamrisk_ui_render tamrisk-flash tamrisk-devsim

screen="-screen 0 1280x1024x24 -dpi 96"
# Each window on its own: main, download (halfway), about, the message boxes.
xvfb-run -a -s "$screen" "$build/tests/ui/tamrisk_ui_render" "$out"

# The program itself as started, on the whole screen.
xvfb-run -a -s "$screen" bash -c '
  source tests/support/desktop_rig.sh
  "$1" &
  gui_pid=$!
  wait_until 20 shown "Tamrisk Aps Flash Utility   " || echo "screenshots.sh: the program shows no window" >&2
  import -window root "$2/program.png"
  stop_desktop "$gui_pid"
' _ "$build/ui/tamrisk-flash" "$out"
# The program on a desktop with a window manager (openbox), driven by the
# keyboard through a whole download: main window, file dialog, the dialog
# mid-download, the time-out prompt, the about box.
bash tests/desktop/desktop_test.sh "$build" "$out/desktop"
echo "screenshots in $out"
