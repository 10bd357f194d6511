#!/usr/bin/env python3
"""Writes a sample application image as Intel HEX.

The simulated unit recognises an application by a header at flash address
0x1000: "VNTR", a status byte (0 = valid), the name's length and the name.

  scripts/make-sample-hex.py NAME SEED OUT.hex
"""
import random
import sys


def records(address, data, width=16):
    for i in range(0, len(data), width):
        chunk = data[i:i + width]
        a = address + i
        body = bytes([len(chunk), a >> 8, a & 0xFF, 0]) + chunk
        yield ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)


def main():
    name, seed, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    code = bytes(rng.randrange(256) for _ in range(0x0C00))  # stands in for the program
    header = b"VNTR" + bytes([0, len(name)]) + name.encode("ascii")
    lines = list(records(0x0000, code)) + list(records(0x1000, header))
    lines.append(":00000001FF")
    with open(out, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
