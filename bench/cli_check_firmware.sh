#!/usr/bin/env bash
# vantrelctl check-firmware against objcopy on the same 16 MiB Intel HEX file
# (16-byte data records, an extended address record every 64 KiB, CR LF),
# both as whole processes (hyperfine).
#   bench/cli_check_firmware.sh [BUILD_DIR]
set -euo pipefail
"$(dirname "$0")/../scripts/bootstrap" bench
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/big.hex" <<'PY'
import random, sys
rng = random.Random(7)
# 44 characters of text per 16 data bytes: 16 MiB of text holds about 6 MiB.
size = 0x5D0000
lines = []
for base in range(0, size, 0x10000):
    body = bytes([2, 0, 0, 4, base >> 24 & 0xFF, base >> 16 & 0xFF])
    lines.append(":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF))
    for a in range(0, 0x10000, 16):
        data = rng.randbytes(16)
        body = bytes([16, a >> 8, a & 0xFF, 0]) + data
        lines.append(":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF))
lines.append(":00000001FF")
open(sys.argv[1], "w", newline="\r\n").write("\n".join(lines) + "\n")
PY
ls -l "$work/big.hex"
hyperfine -N --warmup 2 --runs 15 \
  "$build/bin/vantrelctl check-firmware $work/big.hex" \
  "objcopy -I ihex -O binary $work/big.hex /dev/null"
