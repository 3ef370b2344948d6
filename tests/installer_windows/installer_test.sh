#!/usr/bin/env bash
# The Windows installer under Wine: made by CPack from this build, and once
# more as an older version, installed silently as typed at the command
# prompt, the programs started from the install folder and the Start-menu
# entry, the values Apps and Features shows read from the uninstall key,
# then the key's silent uninstall, which leaves nothing behind. One case a
# line: the default folder, a folder with spaces (/D=), the same installer
# twice, and installs over an older version in another folder and in the
# same one.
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
older=0.9
uninstall_path="Microsoft\\Windows\\CurrentVersion\\Uninstall"
key="HKLM\\Software\\$uninstall_path\\$name"
vendor_key="HKLM\\Software\\Tamrisk Aps"
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
start_menu="$programs/$name"
default_folder="C:\\Program Files\\$name"
main_window="Tamrisk Aps Flash Utility   "

# The Unix path of a Windows path of the prefix's drive C.
unix_path() {
  local path=${1#C:\\}
  echo "$WINEPREFIX/drive_c/${path//\\//}"
}
# A value of the uninstall key as `reg query` shows it: TYPE|VALUE.
key_entry() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 \+\(REG_[A-Z_]*\) \+\(.*\)$/\1|\2/p"
}
key_value() {
  local entry
  entry=$(key_entry "$1")
  echo "${entry#*|}"
}
# The names in a folder, on one line.
listing() { ls -A "$1" | tr '\n' ' '; }
key_gone() { ! "$wine" reg query "$1" >/dev/null 2>&1; }
# How many programs Apps and Features lists under our name, in either
# registry view and for all users or this one.
entries() {
  local root
  for root in "HKLM\\Software" "HKLM\\Software\\Wow6432Node" "HKCU\\Software"; do
    "$wine" reg query "$root\\$uninstall_path" /s 2>/dev/null || true
  done | tr -d '\r' | grep -c "^ *DisplayName \+REG_SZ \+.*Tamrisk" || true
}

# --- the installers: this build's and an older version's -----------------------
# The older one is this build with another version: the same layout of
# folder, Start menu and registry as the versions before, which wrote no
# InstallLocation (taken away below).
make_setup() {
  local kind=$1
  shift
  "$cpack" -G NSIS --config "$config" -B "$work/$kind" "$@" >"$work/cpack-$kind.log" 2>&1 ||
    { echo "cpack made no installer: $(tail -n 5 "$work/cpack-$kind.log")"; return 1; }
}
make_setup new &
new_pid=$!
make_setup old -D "CPACK_PACKAGE_VERSION=$older" -D "CPACK_NSIS_PACKAGE_NAME=$name $older" ||
  fail "the older version's installer"
wait "$new_pid" || fail "this build's installer"
setup_name=tamrisk-flash-$version-windows-x86_64-setup.exe
for kind in new old; do
  [ -f "$work/$kind/$setup_name" ] || fail "no $setup_name in $work/$kind"
done
step "$setup_name, $(($(stat -c %s "$work/new/$setup_name") / 1024)) KiB, and one of version $older"

# --- the desktop and the prefix ------------------------------------------------
start_desktop 1024x768
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "no Wine prefix: $(tail -n 5 "$work/wineboot.log")"
# Where a user would have them, on drive C.
mkdir -p "$WINEPREFIX/drive_c/installers"
cp "$work/new/$setup_name" "$WINEPREFIX/drive_c/installers/new.exe"
cp "$work/old/$setup_name" "$WINEPREFIX/drive_c/installers/old.exe"
step "desktop on $DISPLAY, Wine prefix made"

# Installs KIND (new or old) into FOLDER silently, as typed at the command
# prompt: /D= last and unquoted, spaces and all, as the installer takes it
# (a quoted one it ignores). start /wait waits for it and gives its status.
install_silently() {
  local kind=$1 folder=$2 line="C:\\installers\\$1.exe /S" status=0
  [ "$folder" = "$default_folder" ] || line+=" /D=$folder"
  "$wine" cmd /c "start \"\" /wait $line" >"$work/setup.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$line ended with status $status: $(tr -d '\r' <"$work/setup.log")"
  if [ "$kind" = old ]; then
    [ "$(key_value DisplayVersion)" = "$older" ] || fail "the older version installed no key"
    "$wine" reg delete "$key" /v InstallLocation /f >/dev/null 2>&1
  fi
  step "$line"
}

# What is there after the last install into FOLDER: its files, one entry
# in the Start menu and in Apps and Features, the key's values; the
# programs started from there.
check_installed() {
  local folder=$1 window=$2 dir files
  dir=$(unix_path "$folder")
  files=$(listing "$dir" 2>/dev/null) || fail "nothing installed in $folder"
  [ "$files" = "README.md Uninstall.exe docs licence.txt tamrisk-flash-cli.exe tamrisk-flash.exe " ] ||
    fail "installed in $folder: $files"

  local count
  count=$(entries)
  [ "$count" -eq 1 ] || fail "Apps and Features lists $count entries of $name"
  local entry value_name type expected got
  for entry in "DisplayName|REG_SZ|$name" "DisplayVersion|REG_SZ|$version" \
    "Publisher|REG_SZ|Tamrisk Aps" "UninstallString|REG_SZ|\"$folder\\Uninstall.exe\"" \
    "DisplayIcon|REG_SZ|$folder\\tamrisk-flash.exe" "InstallLocation|REG_SZ|$folder" \
    "NoModify|REG_DWORD|0x1" "NoRepair|REG_DWORD|0x1"; do
    IFS='|' read -r value_name type expected <<<"$entry"
    got=$(key_entry "$value_name")
    [ "$got" = "$type|$expected" ] ||
      fail "the uninstall key's $value_name is \"$got\", not \"$type|$expected\""
  done
  # The size in KiB of what was installed, as NSIS counts it.
  local size bytes
  size=$(key_entry EstimatedSize)
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
  [[ "$size" == REG_DWORD\|0x* ]] || fail "the uninstall key's EstimatedSize is \"$size\""
  size=$((${size#*|}))
  ((size >= bytes / 1024 - 1 && size <= bytes / 1024 + 1)) ||
    fail "the uninstall key's EstimatedSize is $size KiB, the files are $((bytes / 1024)) KiB"
  step "one entry in Apps and Features: $(key_value DisplayName) $(key_value DisplayVersion)," \
    "$(key_value Publisher), $size KiB, in $(key_value InstallLocation)"

  local output status=0
  output=$("$wine" "$folder\\tamrisk-flash-cli.exe" --version 2>&1 | tr -d '\r') || status=$?
  [ "$status" -eq 0 ] || fail "tamrisk-flash-cli.exe --version ended with status $status: $output"
  [ "$output" = "tamrisk-flash-cli $version" ] || fail "tamrisk-flash-cli.exe --version said: $output"
  step "the installed tamrisk-flash-cli.exe says: $output"

  local link="$start_menu/$name.lnk" target menu
  menu=$(listing "$start_menu" 2>/dev/null) || fail "no Start-menu folder $name"
  [ "$menu" = "$name.lnk Uninstall.lnk " ] || fail "in the Start-menu folder: $menu"
  [ "$(cd "$programs" && ls -d -- *Tamrisk* | wc -l)" -eq 1 ] ||
    fail "Start-menu folders: $(cd "$programs" && ls -d -- *Tamrisk* | tr '\n' ' ')"
  target=$(python3 "$script_dir/shortcut_target.py" "$link") || fail "the Start-menu entry is no shortcut"
  [ "$target" = "$folder\\tamrisk-flash.exe" ] || fail "the Start-menu entry points to $target"
  step "the Start-menu entry points to $target"
  [ "$window" = with-window ] || return 0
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
}

# As Apps and Features does: the key's UninstallString, silently; then no
# file in any FOLDER..., no Start-menu entry, no registry key.
uninstall_silently() {
  local uninstall status=0 folder
  uninstall=$(key_value UninstallString)
  uninstall=${uninstall#\"}
  "$wine" "${uninstall%\"}" /S >"$work/uninstall.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the silent uninstall ended with status $status"
  # The uninstaller runs on from a copy of itself in the temporary folder:
  # wait for every process of the prefix to end.
  timeout 60 "$wineserver" -w || fail "the uninstaller did not end within 60 s"
  for folder in "$@"; do
    [ ! -e "$(unix_path "$folder")" ] || fail "left in $folder: $(listing "$(unix_path "$folder")")"
  done
  [ ! -e "$start_menu" ] || fail "left in the Start menu: $(listing "$start_menu")"
  key_gone "$key" || fail "the uninstall key is still there"
  key_gone "$vendor_key" || fail "$vendor_key is still there"
  [ "$(entries)" -eq 0 ] || fail "Apps and Features still lists $name"
  step "uninstalled silently: no folder, no Start-menu entry, no registry key left"
}

# name | the window program too | the installs, KIND@FOLDER, ';' between
cases=(
  "the default folder|with-window|new@$default_folder"
  "a folder with spaces|with-window|new@C:\\Some Folder\\Tamrisk"
  "the same installer twice|no-window|new@C:\\Some Folder\\Tamrisk;new@C:\\Some Folder\\Tamrisk"
  "over an older version in another folder|no-window|old@C:\\Tools\\TamriskFlash;new@$default_folder"
  "over an older version in the same folder|no-window|old@$default_folder;new@$default_folder"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case_name window installs <<<"$entry"
  echo "-- $case_name"
  IFS=';' read -r -a steps <<<"$installs"
  folders=()
  for install_step in "${steps[@]}"; do
    install_silently "${install_step%%@*}" "${install_step#*@}"
    folders+=("${install_step#*@}")
  done
  last=${folders[${#folders[@]} - 1]}
  # An earlier version elsewhere is gone with its folder.
  for folder in "${folders[@]}"; do
    [ "$folder" = "$last" ] || [ ! -e "$(unix_path "$folder")" ] ||
      fail "the earlier install in $folder is still there: $(listing "$(unix_path "$folder")")"
  done
  check_installed "$last" "$window"
  uninstall_silently "${folders[@]}"
done
echo "PASS"
