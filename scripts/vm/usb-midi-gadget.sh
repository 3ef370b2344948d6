#!/usr/bin/env bash
# The guest's USB MIDI device: a configfs gadget with the MIDI function on
# the dummy host controller, so that snd-usb-audio drives it as it drives a
# USB MIDI cable. Inside the guest only (scripts/alsa-vm.sh).
#   usb-midi-gadget.sh create   make the gadget (once, at boot)
#   usb-midi-gadget.sh plug     bind it: the USB device appears; waits until
#                               its sequencer client is there
#   usb-midi-gadget.sh unplug   unbind it: the USB device leaves at once
# The product string is the sequencer client's name: TAMRISK_USB_PRODUCT.
set -euo pipefail
product=${TAMRISK_USB_PRODUCT:-Tamrisk USB MIDI}
gadget=/sys/kernel/config/usb_gadget/tamrisk

mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config

client_there() { grep -q "\"$product\"" /proc/asound/seq/clients 2>/dev/null; }

case ${1:-} in
  create)
    [ -d "$gadget" ] && exit 0
    mkdir "$gadget"
    echo 0x1d6b > "$gadget/idVendor"   # Linux Foundation
    echo 0x0104 > "$gadget/idProduct"  # multifunction composite gadget
    mkdir "$gadget/strings/0x409"
    echo "Tamrisk" > "$gadget/strings/0x409/manufacturer"
    echo "$product" > "$gadget/strings/0x409/product"
    echo "0001" > "$gadget/strings/0x409/serialnumber"
    mkdir "$gadget/configs/c.1" "$gadget/configs/c.1/strings/0x409"
    echo "MIDI" > "$gadget/configs/c.1/strings/0x409/configuration"
    mkdir "$gadget/functions/midi.usb0"
    ln -s "$gadget/functions/midi.usb0" "$gadget/configs/c.1/"
    ;;
  plug)
    if [ -z "$(cat "$gadget/UDC")" ]; then
      udc=$(ls /sys/class/udc | head -n 1)
      [ -n "$udc" ] || { echo "usb-midi-gadget: no USB device controller" >&2; exit 1; }
      echo "$udc" > "$gadget/UDC"
    fi
    for ((i = 0; i < 200; i++)); do
      client_there && exit 0
      sleep 0.1
    done
    echo "usb-midi-gadget: no sequencer client \"$product\" after 20 s" >&2
    exit 1
    ;;
  unplug)
    [ -z "$(cat "$gadget/UDC")" ] || echo "" > "$gadget/UDC"
    ;;
  *)
    echo "usage: usb-midi-gadget.sh create|plug|unplug" >&2
    exit 2
    ;;
esac
