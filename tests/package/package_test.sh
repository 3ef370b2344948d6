#!/usr/bin/env bash
# Builds the Debian package from a finished build, looks into it, runs
# lintian on it, unpacks it into a temporary root and runs the programs from
# there; then, where asked, installs it for real, runs them from PATH and
# removes it again, checking that nothing is left behind.
#   package_test.sh <build folder> <version>
# The real install (root only) runs when CI=true or TAMRISK_PACKAGE_INSTALL=1,
# and only while no tamrisk-flash package is installed: a package someone
# installed is never touched. A lock keeps two runs from installing at once.
set -euo pipefail

build=$1
version=$2
package=tamrisk-flash
programs=(tamrisk-flash tamrisk-flash-cli tamrisk-devsim)
lock=/run/lock/tamrisk-flash-package-test.lock
# Names the version this test installed until it is removed again, so that
# a run killed in between is cleaned up by the next one.
marker=/run/lock/tamrisk-flash-package-test.installed

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrisk-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    echo "removing the $package package this test installed"
    remove_package || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

remove_package() {
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get remove -y -q -o DPkg::Lock::Timeout=300 \
    "$package" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; return 1; }
  installed=0
  rm -f "$marker"
}

# The three programs in <folder> answer --version with the package's
# version and tamrisk-flash answers --help, without a display.
check_programs() {
  local dir=$1 p out
  for p in "${programs[@]}"; do
    out=$(timeout 20 "$dir/$p" --version </dev/null) || fail "$dir/$p --version failed"
    [ "$out" = "$p $version" ] || fail "$dir/$p --version says '$out', not '$p $version'"
  done
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$dir/tamrisk-flash" --help </dev/null) ||
    fail "$dir/tamrisk-flash --help failed"
  grep -q '^Usage: tamrisk-flash' <<<"$out" || fail "tamrisk-flash --help shows no usage: $out"
}

# --- Build ---------------------------------------------------------------
chmod 755 "$work"  # apt reads the package as its own unprivileged user
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
arch=$(dpkg --print-architecture)
deb=$work/out/${package}_${version}_${arch}.deb
[ -f "$deb" ] || { ls -l "$work/out"; fail "cpack made no $(basename "$deb")"; }
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- Control fields --------------------------------------------------------
dpkg-deb -I "$deb"
for f in Package:$package Version:$version Architecture:$arch Section:electronics; do
  got=$(dpkg-deb -f "$deb" "${f%%:*}")
  [ "$got" = "${f#*:}" ] || fail "${f%%:*} is '$got', not '${f#*:}'"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libasound2 libjack libjpeg62-turbo; do
  grep -q "\\b$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# --- Contents --------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sed '/^$/d' >"$work/contents"
outside=$(grep -Ev '^/usr$|^/usr/bin(/|$)|^/usr/share(/|$)' "$work/contents" || true)
[ -z "$outside" ] || fail "files outside /usr/bin and /usr/share: $outside"
expected=(
  /usr/bin/tamrisk-flash /usr/bin/tamrisk-flash-cli /usr/bin/tamrisk-devsim
  /usr/share/applications/tamrisk-flash.desktop
  /usr/share/metainfo/com.tamrisk.flash.metainfo.xml
  /usr/share/mime/packages/tamrisk-flash.xml
  /usr/share/man/man1/tamrisk-flash.1.gz /usr/share/man/man1/tamrisk-flash-cli.1.gz
  /usr/share/man/man1/tamrisk-devsim.1.gz
  /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz
  /usr/share/doc/$package/README.md.gz /usr/share/doc/$package/docs/protocol.md.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/tamrisk-flash.png")
done
for f in "${expected[@]}"; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done

root=$work/root
dpkg -x "$deb" "$root"
for size in 16 24 32 48 64 128 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/tamrisk-flash.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not that size"
done
for p in "${programs[@]}"; do
  file -b "$root/usr/bin/$p" | grep -q ', stripped' || fail "/usr/bin/$p is not stripped"
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
zcat "$root/usr/share/doc/$package/changelog.gz" | head -1 | grep -qF "$package ($version)" ||
  fail "the changelog's first entry is not $version"
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/com.tamrisk.flash.metainfo.xml" ||
  fail "the metainfo's release is not $version"

# The firmware files' types: shared-mime-info reads them, and the menu
# entry opens each of them with a file.
mime_types=(vtf:application/x-tamrisk-video-firmware vtr:application/x-tamrisk-processor-firmware
  vte:application/x-tamrisk-user-firmware)
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/tamrisk-flash.xml" "$work/mime/packages/"
# Looked for where the folder is, it writes no warning of its own.
out=$(XDG_DATA_HOME=$work XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>&1) ||
  fail "update-mime-database: $out"
[ -z "$out" ] || fail "update-mime-database: $out"
entry=$root/usr/share/applications/tamrisk-flash.desktop
for pair in "${mime_types[@]}"; do
  grep -qF "${pair#*:}:*.${pair%%:*}" "$work/mime/globs2" || fail "no type for *.${pair%%:*}"
  grep -q "^MimeType=.*${pair#*:};" "$entry" || fail "the menu entry does not open ${pair#*:}"
done
grep -qx 'Exec=tamrisk-flash %f' "$entry" || fail "the menu entry's command takes no file"

# --- Unpacked: every library found, the programs run ---------------------
for p in "${programs[@]}"; do
  missing=$(ldd "$root/usr/bin/$p" | grep 'not found' || true)
  [ -z "$missing" ] || fail "/usr/bin/$p needs libraries that are not there: $missing"
done
check_programs "$root/usr/bin"
echo "unpacked: the three programs run and say version $version"

# --- lintian ---------------------------------------------------------------
lintian --fail-on error --display-info --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors"; }
echo "lintian: no errors; warnings and notes:"
grep -E '^[WIP]:' "$work/lintian.log" || echo "  (none)"

# --- Installed for real ------------------------------------------------------
if [ "${CI:-}" != true ] && [ "${TAMRISK_PACKAGE_INSTALL:-}" != 1 ]; then
  echo "real install skipped: set CI=true or TAMRISK_PACKAGE_INSTALL=1 (as root) to run it"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "the real install needs root"

exec 9>"$lock"
flock -w 900 9 || fail "another run held $lock for 15 minutes"

state=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2>/dev/null || true)
if [ -f "$marker" ] && [ "$state" = "installed $(cat "$marker")" ]; then
  echo "a killed run left its $package $(cat "$marker") installed; removing it"
  remove_package || fail "could not remove the package a killed run left"
  state=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2>/dev/null || true)
fi
rm -f "$marker"
case "$state" in
  "" | not-installed*) ;;
  *)
    echo "real install skipped: $package is on this machine ($state) and is left alone"
    exit 0
    ;;
esac

echo "$version" >"$marker"
installed=1
DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install failed"; }
dpkg -L "$package" >"$work/listed"

check_programs /usr/bin
for p in "${programs[@]}"; do
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not found on PATH as /usr/bin/$p"
done
# Started without a file, a launcher leaves the field code out.
exec_line=$(sed -n 's/^Exec=\(.*\) %f$/\1/p' /usr/share/applications/tamrisk-flash.desktop)
# shellcheck disable=SC2086 # the menu entry's command line, split as a launcher does
timeout 20 $exec_line --version </dev/null | grep -qx "tamrisk-flash $version" ||
  fail "the menu entry's command '$exec_line' does not run"
[ "$(man -w tamrisk-flash-cli)" = /usr/share/man/man1/tamrisk-flash-cli.1.gz ] ||
  fail "man does not find tamrisk-flash-cli(1)"
for pair in "${mime_types[@]}"; do
  grep -qF "${pair#*:}:*.${pair%%:*}" /usr/share/mime/globs2 ||
    fail "the installed MIME database has no type for *.${pair%%:*}"
done
echo "installed: the programs run from PATH and from the menu entry, man finds the page"

remove_package || fail "apt-get remove failed"
if dpkg -L "$package" >/dev/null 2>&1; then fail "dpkg -L still lists $package after removal"; fi
state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "$package is '$state' after removal"
# Every file, and every folder that only the package had, is gone.
left=()
while IFS= read -r path; do
  [ -e "$path" ] || continue
  [ -d "$path" ] && ! grep -q "/$package\$\|/$package/" <<<"$path" && continue
  left+=("$path")
done <"$work/listed"
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
echo "removed: nothing left behind"
