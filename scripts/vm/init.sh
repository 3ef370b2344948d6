#!/bin/busybox sh
# The guest's first process, from the initramfs that scripts/alsa-vm.sh
# builds: mounts the host's root read-only (with a RAM overlay so that the
# build tree takes writes), the share for results, and runs the share's
# command in a chroot of that tree. Its exit status goes to the share, then
# the guest powers off.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# The initramfs has no device nodes of its own: the console comes from here.
exec </dev/console >/dev/console 2>&1
stty -onlcr

# The kernel's module autoload finds no modprobe here: load by hand, in the
# order that the host's modprobe worked out (the sound modules as well).
while read -r module params; do
  insmod "/modules/$module" $params || echo "init: cannot load $module"
done < /modules/order

fail() {
  echo "init: $*"
  poweroff -f
}

mkdir -p /host /ram /root
opts=trans=virtio,version=9p2000.L,msize=262144
mount -t 9p -o "$opts,ro,cache=loose" hostroot /host || fail "cannot mount the host's root"
mount -t tmpfs -o size=512m ram /ram
mkdir -p /ram/upper /ram/work
if ! mount -t overlay overlay -o lowerdir=/host,upperdir=/ram/upper,workdir=/ram/work /root; then
  echo "init: no overlay; the host's tree stays read-only"
  mount --bind /host /root
fi

mount -t proc proc /root/proc
mount -t sysfs sys /root/sys
mount -t devtmpfs dev /root/dev
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts -o newinstance,ptmxmode=0666 devpts /root/dev/pts
mount -t tmpfs tmpfs /root/dev/shm
mount -t tmpfs tmpfs /root/run
mkdir -p /root/run/tamrisk-vm
mount -t 9p -o "$opts" results /root/run/tamrisk-vm || fail "cannot mount the results share"

status=0
chroot /root /bin/bash /run/tamrisk-vm/command || status=$?
echo "$status" > /root/run/tamrisk-vm/status
sync
umount /root/run/tamrisk-vm
poweroff -f
