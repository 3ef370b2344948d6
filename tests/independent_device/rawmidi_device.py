#!/usr/bin/env python3
"""A firmware-taking device of its own, written from the protocol alone and
sharing no code with the flasher or its simulator: a second opinion on what
the flasher sends. It speaks on a raw MIDI device node (the device side of a
USB MIDI gadget, or a VirMIDI port), answers the product information request
with three circuit types, acknowledges the initialize message and every
block, and writes the blocks it received, in order, to a file.

  rawmidi_device.py DEVICE IMAGE [--circuit-types A,B,C] [--downloads N]

DEVICE is a node such as /dev/snd/midiC1D0, or "gadget" for the device side
of the USB MIDI gadget (the card of the kernel's f_midi function). It prints
"ready on NODE" once it listens and, at the end of each whole download,
"image of N blocks"; it ends after N whole downloads (default 1), or at
SIGTERM or SIGINT with status 0 and the image as far as it got.
"""

import argparse
import os
import select
import signal
import sys

MANUFACTURER = bytes([0x00, 0x2E, 0x51])
PRODUCT_INFO = 0x50
BLOCK = 0x6F
PRODUCT_INFO_REPLY = 0x75
ACK = 0x70


def checksum(data):
    return sum(data) & 0x7F


def frame(command, value=0):
    body = MANUFACTURER + bytes(
        [command, (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])
    return bytes([0xF0]) + body + bytes([checksum(body), 0xF7])


def gadget_node():
    """The raw MIDI node of the f_midi function's sound card."""
    with open("/proc/asound/cards", encoding="ascii", errors="replace") as cards:
        for line in cards:
            fields = line.split()
            if len(fields) >= 2 and fields[0].isdigit() and "f_midi" in line:
                return "/dev/snd/midiC%sD0" % fields[0]
    raise SystemExit("rawmidi_device: no f_midi sound card (is the gadget bound?)")


class Device:
    def __init__(self, fd, image_path, circuit_types):
        self.fd = fd
        self.image_path = image_path
        self.circuit_types = circuit_types
        self.blocks = {}
        self.count = None
        self.whole = 0

    def reply(self, command, value=0, contents=None):
        out = frame(command, value)
        if contents is not None:
            body = MANUFACTURER + bytes([command]) + bytes(contents)
            out = bytes([0xF0]) + body + bytes([checksum(body), 0xF7])
        os.write(self.fd, out)

    def save(self):
        with open(self.image_path + ".part", "wb") as image:
            for number in sorted(self.blocks):
                image.write(self.blocks[number])
        os.replace(self.image_path + ".part", self.image_path)

    def take(self, message):
        """Acts on one whole SysEx message, F0 to F7; returns True when a
        download has just been completed."""
        if len(message) < 10 or message[1:4] != MANUFACTURER:
            return False
        if checksum(message[1:-2]) != message[-2]:
            return False  # not acknowledged: the flasher sends it again
        command = message[4]
        value = (message[5] << 14) | (message[6] << 7) | message[7]
        if command == PRODUCT_INFO and len(message) == 10:
            self.blocks = {}
            self.count = None
            self.reply(PRODUCT_INFO_REPLY, contents=self.circuit_types)
            return False
        if command == BLOCK and len(message) == 138:
            halves = message[8:136]
            if any(h > 0x0F for h in halves) or self.count is None:
                return False
            data = bytes((halves[i] << 4) | halves[i + 1] for i in range(0, 128, 2))
            if not 1 <= value <= self.count:
                return False
            self.blocks[value] = data
            self.reply(ACK)
            if value == self.count and len(self.blocks) == self.count:
                self.save()
                print("image of %d blocks" % self.count, flush=True)
                self.count = None
                return True
            return False
        if len(message) == 10:
            # The initialize message: its command is the file's own byte,
            # its value the number of blocks to come.
            self.count = value
            self.blocks = {}
            self.reply(ACK)
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("device")
    parser.add_argument("image")
    parser.add_argument("--circuit-types", default="0,0,0")
    parser.add_argument("--downloads", type=int, default=1)
    args = parser.parse_args()
    circuit_types = [int(t, 0) & 0x7F for t in args.circuit_types.split(",")]
    if len(circuit_types) != 3:
        parser.error("--circuit-types takes three numbers")
    node = gadget_node() if args.device == "gadget" else args.device

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    fd = os.open(node, os.O_RDWR | os.O_NONBLOCK)
    device = Device(fd, args.image, circuit_types)
    print("ready on %s" % node, flush=True)
    message = None
    done = 0
    try:
        while not stop and done < args.downloads:
            try:
                readable, _, _ = select.select([fd], [], [], 0.5)
            except InterruptedError:
                continue
            if not readable:
                continue
            for byte in os.read(fd, 4096):
                if byte == 0xF0:
                    message = bytearray([byte])
                elif message is None or 0xF8 <= byte:
                    continue  # outside a SysEx, or a real-time byte inside one
                elif byte == 0xF7:
                    message.append(byte)
                    done += device.take(bytes(message))
                    message = None
                elif byte >= 0x80:
                    message = None  # a status byte cuts a SysEx short
                else:
                    message.append(byte)
    finally:
        if device.blocks and device.count is not None:
            device.save()
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
