#!/usr/bin/env python3
"""Draws the pictures that the sample definitions files name for their
picture choice (D8P1) entries, as small PNG files.

  scripts/make-sample-pictures.py [SAMPLES_DIR]

Uses only the standard library: a tiny canvas, and zlib for the PNG.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 96, 72
PAPER = (255, 255, 255)
INK = (32, 48, 96)
ACCENT = (200, 40, 40)
GREY = (160, 160, 170)


class Canvas:
    def __init__(self, w=WIDTH, h=HEIGHT):
        self.w, self.h = w, h
        self.px = [[PAPER] * w for _ in range(h)]

    def dot(self, x, y, colour, r=1.0):
        for yy in range(int(y - r - 1), int(y + r + 2)):
            for xx in range(int(x - r - 1), int(x + r + 2)):
                if 0 <= xx < self.w and 0 <= yy < self.h and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                    self.px[yy][xx] = colour

    def line(self, x0, y0, x1, y1, colour, r=1.0):
        steps = max(1, int(math.hypot(x1 - x0, y1 - y0) * 2))
        for i in range(steps + 1):
            t = i / steps
            self.dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, colour, r)

    def arc(self, cx, cy, radius, a0, a1, colour, r=1.0):
        steps = max(8, int(abs(a1 - a0) * radius))
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            self.dot(cx + radius * math.cos(a), cy - radius * math.sin(a), colour, r)

    def triangle(self, p, q, s, colour):
        xs, ys = [p[0], q[0], s[0]], [p[1], q[1], s[1]]
        def side(a, b, x, y):
            return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])
        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                d = [side(p, q, x, y), side(q, s, x, y), side(s, p, x, y)]
                if (all(v >= 0 for v in d) or all(v <= 0 for v in d)) and 0 <= x < self.w and 0 <= y < self.h:
                    self.px[y][x] = colour

    def arrow_head(self, x, y, angle, colour, size=7):
        """A filled head with its tip at (x, y), pointing along angle (degrees, y up)."""
        a = math.radians(angle)
        back = (x - size * math.cos(a), y + size * math.sin(a))
        nx, ny = math.sin(a) * size * 0.6, math.cos(a) * size * 0.6
        self.triangle((x, y), (back[0] + nx, back[1] + ny), (back[0] - nx, back[1] - ny), colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if 0 <= x < self.w and 0 <= y < self.h:
                    self.px[y][x] = colour

    def png(self, path):
        raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rotation(clockwise):
    c = Canvas()
    cx, cy, radius = 48, 36, 24
    c.dot(cx, cy, GREY, 9)        # motor shaft seen end-on
    c.dot(cx, cy, INK, 3)
    if clockwise:
        c.arc(cx, cy, radius, 150, -120, ACCENT, 1.6)
        c.arrow_head(cx + radius * math.cos(math.radians(-120)),
                     cy - radius * math.sin(math.radians(-120)), 150, ACCENT, 9)
    else:
        c.arc(cx, cy, radius, 30, 300, ACCENT, 1.6)
        c.arrow_head(cx + radius * math.cos(math.radians(300)),
                     cy - radius * math.sin(math.radians(300)), 30, ACCENT, 9)
    return c


def pressure_curve(proportional):
    c = Canvas()
    c.line(12, 8, 12, 62, INK, 1)   # head axis
    c.line(12, 62, 88, 62, INK, 1)  # flow axis
    c.arrow_head(12, 5, 90, INK, 5)
    c.arrow_head(91, 62, 0, INK, 5)
    if proportional:
        c.line(14, 46, 84, 18, ACCENT, 1.6)
    else:
        c.line(14, 26, 84, 26, ACCENT, 1.6)
    for x in range(16, 86, 6):       # the pump's own curve, dotted
        t = (x - 14) / 70
        c.dot(x, 14 + 44 * t * t, GREY, 1)
    return c


def airflow(supply):
    c = Canvas()
    c.rect(44, 4, 51, 67, GREY)      # the wall, outdoors on the left
    c.dot(47.5, 36, INK, 7)          # the fan in it
    for y in (20, 36, 52):
        if supply:
            c.line(8, y, 80, y, ACCENT, 1.4)
            c.arrow_head(88, y, 0, ACCENT, 8)
        else:
            c.line(88, y, 16, y, ACCENT, 1.4)
            c.arrow_head(8, y, 180, ACCENT, 8)
    return c


def main():
    samples = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    pictures = {
        "VTR-PUMP/VTR-PUMP-cw.png": rotation(True),
        "VTR-PUMP/VTR-PUMP-ccw.png": rotation(False),
        "VTR-PUMP/VTR-PUMP-constant.png": pressure_curve(False),
        "VTR-PUMP/VTR-PUMP-proportional.png": pressure_curve(True),
        "VTR-FAN/VTR-FAN-supply.png": airflow(True),
        "VTR-FAN/VTR-FAN-exhaust.png": airflow(False),
    }
    for name, canvas in pictures.items():
        canvas.png(os.path.join(samples, name))


if __name__ == "__main__":
    main()
