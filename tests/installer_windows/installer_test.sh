#!/usr/bin/env bash
# The Windows installer under Wine: made by CPack from this build, installed
# silently, the programs started from the install folder and the Start-menu
# entry, the uninstall key read, then a silent uninstall that leaves nothing
# behind; once more into a folder of the user's choosing (/D=).
#
#   installer_test.sh CPACK CPACK_CONFIG VERSION WORK_ROOT
#
# Wine runs in a prefix of this run's own under WORK_ROOT, with a wineserver
# of its own and a desktop of its own (Xvfb, openbox): the window program
# needs one, and a shared server's desktop would belong to another display.
# TAMRISK_WINE names the loader.
set -euo pipefail

cpack=$1 config=$2 version=$3 root=$4
script_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/wine_desktop_rig.sh
source "$script_dir/../support/wine_desktop_rig.sh"

mkdir -p "$root"
work=$(mktemp -d "$root/run.XXXXXX")
# No Mono or Gecko installers, and no menu entries of the Start menu's
# shortcuts in the user's own desktop menus.
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

name="Tamrisk Flash Utility"
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
vendor_key="HKLM\\Software\\Tamrisk Aps"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$name"
main_window="Tamrisk Aps Flash Utility   "

# The Unix path of a Windows path of the prefix's drive C.
unix_path() {
  local path=${1#C:\\}
  echo "$WINEPREFIX/drive_c/${path//\\//}"
}
# A value of the uninstall key as `reg query` shows it.
key_value() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
key_gone() { ! "$wine" reg query "$1" >/dev/null 2>&1; }

# --- the installer of this build ---------------------------------------------
"$cpack" -G NSIS --config "$config" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack made no installer: $(tail -n 5 "$work/cpack.log")"
setup=$work/package/tamrisk-flash-$version-windows-x86_64-setup.exe
[ -f "$setup" ] || fail "no $(basename "$setup")"
step "$(basename "$setup"), $(($(stat -c %s "$setup") / 1024)) KiB"

# --- the desktop and the prefix ------------------------------------------------
start_desktop 1024x768
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "no Wine prefix: $(tail -n 5 "$work/wineboot.log")"
step "desktop on $DISPLAY, Wine prefix made"

# Installs into $1 (a Windows path; with /D= unless it is the default),
# checks what is there, runs the programs, uninstalls and checks that
# nothing is left.
install_and_remove() {
  local folder=$1 option=$2 dir
  dir=$(unix_path "$folder")
  local status=0
  "$wine" "$setup" /S ${option:+"$option"} >"$work/setup.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the silent install ended with status $status"
  local files
  files=$(cd "$dir" 2>/dev/null && ls | tr '\n' ' ') || fail "nothing installed in $folder"
  [ "$files" = "README.md Uninstall.exe docs licence.txt tamrisk-flash-cli.exe tamrisk-flash.exe " ] ||
    fail "installed in $folder: $files"
  step "installed silently into $folder: $files"

  local output
  status=0
  output=$("$wine" "$folder\\tamrisk-flash-cli.exe" --version 2>&1 | tr -d '\r') || status=$?
  [ "$status" -eq 0 ] || fail "tamrisk-flash-cli.exe --version ended with status $status: $output"
  [ "$output" = "tamrisk-flash-cli $version" ] || fail "tamrisk-flash-cli.exe --version said: $output"
  step "the installed tamrisk-flash-cli.exe says: $output"

  local link="$start_menu/$name.lnk" target
  [ -f "$link" ] || fail "no Start-menu entry $name.lnk"
  target=$(python3 "$script_dir/shortcut_target.py" "$link") || fail "the Start-menu entry is no shortcut"
  [ "$target" = "$folder\\tamrisk-flash.exe" ] || fail "the Start-menu entry points to $target"
  step "the Start-menu entry points to $target"
  if [ "$3" = with-window ]; then
    "$wine" "$target" >"$work/gui.log" 2>&1 &
    gui_pid=$!
    wait_until 60 shown "$main_window" || fail "the window program's main window did not appear"
    local id
    id=$(window_named "$main_window")
    # A window that is mapped may not take keys yet on a busy machine: Esc
    # again until the program ends, bounded.
    local deadline=$((SECONDS + 30))
    until exited; do
      ((SECONDS < deadline)) || fail "Esc did not end the window program"
      xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null
      xdotool key Escape
      wait_until 2 exited || true
    done
    status=0
    wait "$gui_pid" || status=$?
    gui_pid=
    [ "$status" -eq 0 ] || fail "the window program ended with status $status"
    step "the Start-menu entry's program shows its window and ends by Esc"
  fi

  local value expected
  for value in "DisplayName=$name" "DisplayVersion=$version" "Publisher=Tamrisk Aps" \
    "UninstallString=\"$folder\\Uninstall.exe\"" "DisplayIcon=$folder\\tamrisk-flash.exe" \
    NoModify=0x1 NoRepair=0x1; do
    expected=${value#*=}
    [ "$(key_value "${value%%=*}")" = "$expected" ] ||
      fail "the uninstall key's ${value%%=*} is \"$(key_value "${value%%=*}")\", not \"$expected\""
  done
  local size
  size=$(key_value EstimatedSize)
  if [[ "$size" != 0x* ]] || ((size == 0)); then
    fail "the uninstall key's EstimatedSize is \"$size\""
  fi
  step "the uninstall key: $(key_value DisplayName) $(key_value DisplayVersion), $(key_value Publisher), $((size)) KiB"

  # As Apps and Features does: the key's UninstallString, silently. The
  # uninstaller runs on from a copy of itself in the temporary folder: wait
  # for every process of the prefix to end.
  local uninstall
  uninstall=$(key_value UninstallString)
  uninstall=${uninstall#\"}
  status=0
  "$wine" "${uninstall%\"}" /S >"$work/uninstall.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the silent uninstall ended with status $status"
  timeout 60 "$wineserver" -w || fail "the uninstaller did not end within 60 s"
  [ ! -e "$dir" ] || fail "left in $folder: $(ls -A "$dir" | tr '\n' ' ')"
  [ ! -e "$start_menu" ] || fail "left in the Start menu: $(ls -A "$start_menu" | tr '\n' ' ')"
  key_gone "$key" || fail "the uninstall key is still there"
  key_gone "$vendor_key" || fail "$vendor_key is still there"
  step "uninstalled silently: no folder, no Start-menu entry, no registry key left"
}

install_and_remove "C:\\Program Files\\$name" "" with-window
install_and_remove "C:\\Tools\\TamriskFlash" "/D=C:\\Tools\\TamriskFlash" no-window
echo "PASS"
