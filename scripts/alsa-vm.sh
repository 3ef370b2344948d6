#!/usr/bin/env bash
# Runs a command against a real kernel ALSA sequencer: boots Debian's own
# kernel in a QEMU guest (TCG, no disk image) whose root is this machine's,
# read-only, with a RAM overlay, so the build tree, ctest and bash work
# unchanged inside. The guest has Midi Through (snd-seq-dummy), two VirMIDI
# ports and a USB MIDI device (a gadget on dummy_hcd that snd-usb-audio
# drives, as it drives a USB MIDI cable).
#
#   scripts/alsa-vm.sh [--build DIR] [--timeout SECONDS] [-- COMMAND...]
#
# COMMAND runs in the guest as root, in the current folder; the default is
# the guest tests of the build folder (DIR, default ./build):
#   ctest --test-dir DIR -C vm-guest -L vm-guest --output-on-failure
# Prints the guest's output and exits with the command's status: 124 when
# the watchdog ended the guest (default after 900 s), 77 when this machine
# cannot run the guest (outside CI; in CI that is a failure).
#
# The kernel package is fetched once with apt-get download into
# DIR/alsa-vm/kernel (or TAMRISK_VM_CACHE) and unpacked there; nothing is
# installed. Inside the guest TAMRISK_VM=guest is set, and
# scripts/vm/usb-midi-gadget.sh plugs and unplugs the USB device. With
# TAMRISK_VM_OUTPUT=DIR the guest sees TAMRISK_VM_OUTPUT naming a folder of
# its own whose files are copied into DIR here once the guest is done (the
# host's tree is read-only in the guest): screenshots, logs.
set -euo pipefail
if [ "${TAMRISK_VM:-}" = guest ]; then
  echo "alsa-vm: already inside the guest" >&2
  exit 77
fi
repo=$(cd "$(dirname "$0")/.." && pwd)

build=build
# Room for the guest tests of the sanitizer build on a loaded machine (7 min).
limit=900
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --timeout) limit=$2; shift 2
      [[ $limit =~ ^[0-9]+$ ]] || { echo "alsa-vm: --timeout takes whole seconds" >&2; exit 2; } ;;
    --) shift; break ;;
    -*) echo "alsa-vm: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ $# -eq 0 ]; then
  set -- ctest --test-dir "$build" -C vm-guest -L vm-guest --output-on-failure
fi

cannot_run() {
  echo "alsa-vm: $*" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in qemu-system-x86_64 cpio modprobe depmod dpkg-deb apt-get xz; do
  command -v "$tool" >/dev/null ||
    cannot_run "$tool is missing; scripts/install-deps.sh installs what the rig needs"
done
[ -x /bin/busybox ] && [ -f /usr/share/qemu/qboot.rom ] ||
  cannot_run "busybox-static or QEMU's firmware is missing; scripts/install-deps.sh installs them"

cache=${TAMRISK_VM_CACHE:-$build/alsa-vm/kernel}

file_is_elf() { [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# Fetches and unpacks the kernel once; runs side by side wait for each
# other here and then share it.
prepare_kernel() {
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock 9
  if [ ! -f "$cache/version" ]; then
    local package tmp apt_opts=()
    [ "$(id -u)" -eq 0 ] && apt_opts=(-o APT::Sandbox::User=root)
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
      awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
      apt-get update -q >&2
      package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    fi
    [ -n "$package" ] || cannot_run "apt knows no linux-image-amd64; run apt-get update"
    tmp=$(mktemp -d "$cache/fetch.XXXXXX")
    echo "alsa-vm: fetching $package into $cache (once)" >&2
    if ! (cd "$tmp" && apt-get download -q "${apt_opts[@]}" "$package" >&2); then
      rm -rf "$tmp"
      cannot_run "cannot download $package"
    fi
    dpkg-deb -x "$tmp"/*.deb "$tmp/root"
    rm -f "$tmp"/*.deb
    local version
    version=$(ls "$tmp/root/lib/modules")
    depmod -b "$tmp/root" "$version"
    # Under TCG the kernel's own decompressor takes about 10 s; the
    # uncompressed image boots at once through its PVH entry.
    local image=$tmp/root/boot/vmlinuz-$version offset
    offset=$(grep -abo $'\xfd7zXZ\x00' "$image" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] && tail -c +$((offset + 1)) "$image" |
      xz -dc --single-stream > "$tmp/root/boot/vmlinux" 2>/dev/null || rm -f "$tmp/root/boot/vmlinux"
    file_is_elf "$tmp/root/boot/vmlinux" || rm -f "$tmp/root/boot/vmlinux"
    rm -rf "$cache/root"
    mv "$tmp/root" "$cache/root"
    rmdir "$tmp"
    echo "$version" > "$cache/version"
  fi
  flock -u 9
  exec 9>&-
}
prepare_kernel
version=$(cat "$cache/version")
kernel_root=$cache/root
kernel_image=$kernel_root/boot/vmlinux
[ -f "$kernel_image" ] || kernel_image=$kernel_root/boot/vmlinuz-$version

run=$(mkdir -p "$build/alsa-vm" && mktemp -d "$build/alsa-vm/run.XXXXXX")
qemu_pid=
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The initramfs: busybox, the modules that reach the host's root, the init.
stage=$run/initramfs
share=$run/share
mkdir -p "$stage"/{bin,dev,proc,sys,modules} "$share"
cp /bin/busybox "$stage/bin/busybox"
cp "$repo/scripts/vm/init.sh" "$stage/init"
# The sequencer with Midi Through, two VirMIDI cards, and the USB pair:
# the dummy host and device controller, the gadget's MIDI function and the
# USB audio driver. Loaded from RAM: over 9p each modprobe takes a second.
modules=(virtio_pci 9pnet_virtio 9p overlay
  snd-seq snd-seq-midi snd-seq-dummy snd-virmidi
  dummy_hcd configfs libcomposite usb_f_midi snd-usb-audio)
modprobe -d "$kernel_root" -S "$version" --show-depends -a "${modules[@]}" |
  awk '$1 == "insmod" && !seen[$2]++ {print $2}' |
  while read -r module; do
    cp "$module" "$stage/modules/"
    name=$(basename "$module")
    case $name in
      snd-virmidi.ko) echo "$name midi_devs=2" ;;
      *) echo "$name" ;;
    esac >> "$stage/modules/order"
  done
(cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1) > "$run/initrd.gz"

# What the guest runs, as a script in the share: the command, in this
# folder, with the variables that steer tests passed on, under a guest-side
# time limit shorter than the watchdog's by more than a boot takes, so
# that the guest still says what ran too long.
{
  echo "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
  echo "export HOME=/root LANG=C.UTF-8 TAMRISK_VM=guest"
  while IFS='=' read -r name _; do
    case $name in
      CI | TAMRISK_* | GTEST_* | CTEST_* | ASAN_OPTIONS | UBSAN_OPTIONS | LSAN_OPTIONS)
        case $name in
          TAMRISK_VM_CACHE | TAMRISK_VM_OUTPUT) ;;
          *) printf 'export %s=%q\n' "$name" "${!name}" ;;
        esac ;;
    esac
  done < <(env)
  if [ -n "${TAMRISK_VM_OUTPUT:-}" ]; then
    echo "export TAMRISK_VM_OUTPUT=/run/tamrisk-vm/output"
    echo 'mkdir -p "$TAMRISK_VM_OUTPUT"'
  fi
  # Through a pipe, not the console's terminal: plain output, no colours.
  echo "set -o pipefail"
  printf 'timeout -k 5 %d' $((limit > 90 ? limit - 45 : limit / 2))
  printf ' %q' "$repo/scripts/vm/guest.sh" "$PWD" "$@"
  echo ' 2>&1 | cat'
} > "$share/command"

start=$(date +%s)
accel=${TAMRISK_VM_ACCEL:-tcg}
# 64-bit Wine in the guest needs a CPU without SMAP and SMEP under TCG
# (with them the guest's kernel faults returning to it): TAMRISK_VM_CPU.
cpu=${TAMRISK_VM_CPU:-max}
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
timeout -k 5 "$limit" qemu-system-x86_64 \
  -accel "$accel" -cpu "$cpu" -smp "$cpus" -m 2048 \
  -display none -monitor none -serial stdio -no-reboot -net none \
  -bios /usr/share/qemu/qboot.rom \
  -kernel "$kernel_image" -initrd "$run/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  -fsdev "local,id=results,path=$share,security_model=none" \
  -device virtio-9p-pci,fsdev=results,mount_tag=results \
  </dev/null &
qemu_pid=$!
wait "$qemu_pid" || true
qemu_pid=
elapsed=$(($(date +%s) - start))
if [ -n "${TAMRISK_VM_OUTPUT:-}" ] && [ -d "$share/output" ]; then
  mkdir -p "$TAMRISK_VM_OUTPUT"
  cp -r "$share/output/." "$TAMRISK_VM_OUTPUT/"
fi

if [ ! -f "$share/status" ]; then
  echo "alsa-vm: the guest ended without a status after $elapsed s (watchdog: $limit s)" >&2
  exit 124
fi
status=$(cat "$share/status")
echo "alsa-vm: guest finished in $elapsed s, status $status" >&2
exit "$status"
