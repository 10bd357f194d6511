#!/usr/bin/env python3
"""Writes the constants file that holds a definitions file's defaults.

Every byte of the constants area (START, SIZE) gets the DEFAULT value that a
function gives for its address; bytes no function names get 0.

  scripts/make-sample-cst.py APP.def OUT.cst
"""
import sys

# ADDRESS and DEFAULT values per function, by editor type.
VALUES = {"D8LR": 1, "D8SL1": 1, "D8SL2": 2, "D8P1": 1}
NOTICE = "This file holds a copy of the constants area of an MRZ-3 EEPROM."


def block(lines, start, keyword, count):
    i = lines.index(keyword, start)
    return [int(v) for v in lines[i + 1:i + 1 + count]]


def main():
    source, out = sys.argv[1], sys.argv[2]
    with open(source, encoding="cp1252", newline="") as f:
        lines = f.read().splitlines()
    lines = lines[:lines.index("END")]
    value = lambda key: lines[lines.index(key) + 1]
    application, start, size = value("APPLICATION"), int(value("START")), int(value("SIZE"))
    area = [0] * size
    for i, line in enumerate(lines):
        if line != "FUNCTION":
            continue
        count = VALUES[lines[i + 3]]
        for address, default in zip(block(lines, i, "ADDRESS", count),
                                    block(lines, i, "DEFAULT", count)):
            if not start <= address < start + size or not 0 <= default <= 255:
                sys.exit(f"{source}: {address}/{default} does not fit the constants area")
            area[address - start] = default

    records = []
    for offset in range(0, size, 16):
        chunk = area[offset:offset + 16]
        records.append(":%02X%04X03%sFF" % (len(chunk), start + offset,
                                            "".join("%02X" % b for b in chunk)))
    text = ["Constants file created by Vantrel", NOTICE, "Application - " + application, ""]
    with open(out, "w", encoding="cp1252", newline="\r\n") as f:
        f.write("\n".join(text + records + [":00000001FF"]) + "\n")


if __name__ == "__main__":
    main()
