#!/usr/bin/env bash
# Runs inside the guest, in the chroot of the host's tree, once the init has
# loaded the sound modules: plugs in the USB MIDI gadget, waits for the
# sequencer, and runs the command given in the folder given.
#   guest.sh DIR COMMAND...
set -uo pipefail
dir=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

for ((i = 0; i < 200; i++)); do
  [ -e /dev/snd/seq ] && break
  sleep 0.1
done
[ -e /dev/snd/seq ] || echo "guest: no /dev/snd/seq after 20 s" >&2

"$here/usb-midi-gadget.sh" create && "$here/usb-midi-gadget.sh" plug

cd "$dir" || exit 1
"$@"
