#!/usr/bin/env python3
"""Draws the built-in pictures of the control set into controls/images/pictures/.

Every picture is drawn here from simple shapes (no outside artwork), 4 x 4 samples a
pixel for smooth edges, and written as an 8-bit RGBA PNG; the frames of a picture of
several frames are stacked from the top. res/ holds the pictures of the resource store,
sys/ those that a fresh "SystemImages" is seeded with. The build compiles the PNG files
in; run this again only to change the pictures:

    tools/draw-pictures.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "controls", "images",
                    "pictures")
SS = 4  # samples per pixel along each axis


def rgb(h):
    return ((h >> 16) & 255, (h >> 8) & 255, h & 255)


class Picture:
    """Straight-alpha RGBA pixels; shapes are given in units of a 24-unit square."""

    def __init__(self, w, h, unit=None):
        self.w, self.h = w, h
        self.k = unit if unit is not None else w / 24.0
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def fill(self, inside, color, alpha=1.0, box=None):
        r, g, b = rgb(color) if isinstance(color, int) else color
        k = self.k
        x0, y0, x1, y1 = box if box else (0, 0, self.w / k, self.h / k)
        px0, py0 = max(0, int(x0 * k) - 1), max(0, int(y0 * k) - 1)
        px1, py1 = min(self.w, int(x1 * k) + 2), min(self.h, int(y1 * k) + 2)
        for py in range(py0, py1):
            for px in range(px0, px1):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside((px + (sx + 0.5) / SS) / k, (py + (sy + 0.5) / SS) / k):
                            n += 1
                if n == 0:
                    continue
                a = alpha * n / (SS * SS)
                p = self.px[py * self.w + px]
                out = a + p[3] * (1 - a)
                for i, c in enumerate((r, g, b)):
                    p[i] = (c * a + p[i] * p[3] * (1 - a)) / out
                p[3] = out

    # Shapes, in units.
    def circle(self, cx, cy, rad, color, alpha=1.0):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad, color, alpha,
                  (cx - rad, cy - rad, cx + rad, cy + rad))

    def ring(self, cx, cy, rad, width, color):
        ri = rad - width
        self.fill(lambda x, y: ri * ri <= (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad, color,
                  1.0, (cx - rad, cy - rad, cx + rad, cy + rad))

    def rect(self, x0, y0, x1, y1, color, alpha=1.0):
        self.fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, color, alpha, (x0, y0, x1, y1))

    def rrect(self, x0, y0, x1, y1, rad, color, alpha=1.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + rad), x1 - rad)
            cy = min(max(y, y0 + rad), y1 - rad)
            return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad
        self.fill(inside, color, alpha, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, width, color, rad=0.0):
        self.rrect(x0, y0, x1, y1, rad, color)

    def poly(self, pts, color, alpha=1.0):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.fill(inside, color, alpha, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, pts, width, color, alpha=1.0):
        hw = width / 2.0
        segs = list(zip(pts, pts[1:]))

        def inside(x, y):
            for (ax, ay), (bx, by) in segs:
                dx, dy = bx - ax, by - ay
                ll = dx * dx + dy * dy
                t = 0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
                if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= hw * hw:
                    return True
            return False
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.fill(inside, color, alpha, (min(xs) - hw, min(ys) - hw, max(xs) + hw, max(ys) + hw))

    def arc(self, cx, cy, rad, a0, a1, width, color, steps=24):
        pts = [(cx + rad * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
                cy + rad * math.sin(math.radians(a0 + (a1 - a0) * i / steps)))
               for i in range(steps + 1)]
        self.line(pts, width, color)

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                raw += bytes((round(r), round(g), round(b), round(a * 255)))

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- Colours ------------------------------------------------------------------------------
BLUE, DBLUE, LBLUE = 0x2F6FD0, 0x1D4690, 0x9CC3F2
GREEN, DGREEN = 0x3AA845, 0x1F6E29
RED, DRED = 0xD8352F, 0x8E1B17
YELLOW, DYELLOW = 0xF2C230, 0xB58714
ORANGE, PURPLE, TEAL = 0xF08A24, 0x8A4FC8, 0x1E9E9A
GREY, DGREY, LGREY, WHITE, BLACK = 0x8A8F98, 0x4A4F58, 0xD9DCE1, 0xFFFFFF, 0x20242A

# --- Motifs (24 units) --------------------------------------------------------------------


def folder(p, c=YELLOW, d=DYELLOW):
    p.rrect(2, 5, 10, 9, 1, d)
    p.rrect(2, 7, 22, 20, 1.5, d)
    p.rrect(3, 8.5, 21, 19, 1, c)


def page(p, c=WHITE, border=GREY, lines=True):
    p.poly([(5, 2), (15, 2), (19, 6), (19, 22), (5, 22)], border)
    p.poly([(6, 3), (14.5, 3), (18, 6.5), (18, 21), (6, 21)], c)
    p.poly([(14.5, 3), (14.5, 6.5), (18, 6.5)], LGREY)
    if lines:
        for y in (9, 12, 15, 18):
            p.line([(8, y), (16, y)], 1.2, LBLUE)


def plus(p, c=GREEN, cx=12, cy=12, s=8, w=4):
    p.line([(cx - s, cy), (cx + s, cy)], w, c)
    p.line([(cx, cy - s), (cx, cy + s)], w, c)


def minus(p, c=RED, cx=12, cy=12, s=8, w=4):
    p.line([(cx - s, cy), (cx + s, cy)], w, c)


def cross(p, c=RED, cx=12, cy=12, s=7, w=4):
    p.line([(cx - s, cy - s), (cx + s, cy + s)], w, c)
    p.line([(cx - s, cy + s), (cx + s, cy - s)], w, c)


def check(p, c=GREEN, w=4):
    p.line([(4, 13), (10, 19), (20, 6)], w, c)


def arrow(p, direction, c=BLUE):
    pts = [(3, 9), (13, 9), (13, 3), (22, 12), (13, 21), (13, 15), (3, 15)]
    rot = {"right": 0, "down": 90, "left": 180, "up": 270}[direction]
    a = math.radians(rot)
    p.poly([(12 + (x - 12) * math.cos(a) - (y - 12) * math.sin(a),
             12 + (x - 12) * math.sin(a) + (y - 12) * math.cos(a)) for x, y in pts], c)


def magnifier(p, c=DBLUE):
    p.circle(10, 10, 7, LBLUE, 0.8)
    p.ring(10, 10, 7.5, 2, c)
    p.line([(15, 15), (21, 21)], 3.5, DGREY)


def disc(p, c, ring=None):
    p.circle(12, 12, 10.5, ring if ring else c)
    p.circle(12, 12, 9.2, c)


def question(p, c=WHITE, w=3):
    p.arc(12, 9, 4, 180, 400, w, c)
    p.line([(13.9, 12.5), (12, 14), (12, 15.5)], w, c)
    p.circle(12, 19, 1.8, c)


def info_mark(p, c=WHITE):
    p.circle(12, 6.5, 2, c)
    p.line([(12, 10.5), (12, 18.5)], 3.4, c)


def bang(p, c=BLACK, top=7):
    p.line([(12, top), (12, 15)], 3.2, c)
    p.circle(12, 19, 1.8, c)


def triangle(p, c=YELLOW, d=DYELLOW):
    p.poly([(12, 1.5), (23, 21.5), (1, 21.5)], d)
    p.poly([(12, 4), (21, 20.3), (3, 20.3)], c)


def gear(p, c=GREY, d=DGREY):
    teeth = []
    for i in range(16):
        a = math.radians(i * 22.5)
        rad = 10.5 if i % 2 == 0 else 8
        teeth.append((12 + rad * math.cos(a), 12 + rad * math.sin(a)))
    p.poly(teeth, d)
    p.circle(12, 12, 7.5, c)
    p.circle(12, 12, 3, WHITE)


def clock(p, c=WHITE, d=DBLUE):
    p.circle(12, 12, 10.5, d)
    p.circle(12, 12, 9, c)
    p.line([(12, 12), (12, 5.5)], 2, BLACK)
    p.line([(12, 12), (16.5, 14)], 2, BLACK)


def calendar(p):
    p.rrect(3, 4, 21, 21, 1.5, DGREY)
    p.rect(4, 8, 20, 20, WHITE)
    p.rect(4, 5, 20, 8, RED)
    for yy in (11, 14, 17):
        for xx in (6, 10, 14, 17.5):
            p.rect(xx, yy, xx + 2, yy + 1.8, GREY)


def lines_list(p, c=BLUE):
    for y in (5, 10, 15, 20):
        p.rect(3, y - 1.2, 5.4, y + 1.2, c)
        p.rect(8, y - 1, 21, y + 1, DGREY)


def grid(p, c=DBLUE):
    p.rect(3, 4, 21, 20, c)
    p.rect(4, 5, 20, 19, WHITE)
    for x in (9.3, 14.6):
        p.rect(x, 5, x + 1, 19, c)
    for y in (9.6, 14.3):
        p.rect(4, y, 20, y + 1, c)


def box(p, c=ORANGE, d=0x9A5212):
    p.poly([(12, 3), (21, 7), (21, 18), (12, 22), (3, 18), (3, 7)], d)
    p.poly([(12, 4.5), (20, 8), (12, 11.5), (4, 8)], 0xF6B86B)
    p.poly([(4, 8.8), (11.4, 12.2), (11.4, 20.5), (4, 17.3)], c)
    p.poly([(12.6, 12.2), (20, 8.8), (20, 17.3), (12.6, 20.5)], 0xD27014)


def person(p, c=BLUE):
    p.circle(12, 7.5, 4.5, 0xE8B58C)
    p.poly([(4, 22), (5, 15), (9, 12.5), (15, 12.5), (19, 15), (20, 22)], c)


def bolt(p, c=YELLOW, d=DYELLOW):
    p.poly([(14, 1.5), (5, 13.5), (11, 13.5), (9, 22.5), (19, 9.5), (13, 9.5), (16, 1.5)], d)
    p.poly([(13.6, 3.5), (6.8, 12.6), (12.3, 12.6), (10.6, 19.6), (17.2, 10.4), (11.7, 10.4),
            (14.6, 3.5)], c)


def funnel(p, c=BLUE):
    p.poly([(2, 3), (22, 3), (14, 12), (14, 21), (10, 19), (10, 12)], c)


def trash(p, c=GREY, d=DGREY):
    p.rect(4, 4.5, 20, 7, d)
    p.rect(9.5, 2.5, 14.5, 4.5, d)
    p.poly([(5.5, 8), (18.5, 8), (17.3, 22), (6.7, 22)], c)
    for x in (9, 12, 15):
        p.line([(x, 10), (x, 19.5)], 1.3, d)


def floppy(p, c=DBLUE):
    p.poly([(3, 3), (18, 3), (21, 6), (21, 21), (3, 21)], c)
    p.rect(7, 3, 16, 9, LGREY)
    p.rect(13, 4, 15, 8, c)
    p.rect(6, 13, 18, 21, WHITE)


def pencil(p, c=ORANGE):
    p.poly([(16, 2.5), (21.5, 8), (9, 20.5), (3.5, 15)], c)
    p.poly([(3.5, 15), (9, 20.5), (2, 22)], 0xE8C9A0)
    p.poly([(16, 2.5), (21.5, 8), (19.5, 10), (14, 4.5)], RED)


def eye(p, c=DBLUE):
    p.fill(lambda x, y: ((x - 12) / 10.5) ** 2 + ((y - 12) / 6.5) ** 2 <= 1, c)
    p.fill(lambda x, y: ((x - 12) / 9) ** 2 + ((y - 12) / 5.2) ** 2 <= 1, WHITE)
    p.circle(12, 12, 4, BLUE)
    p.circle(12, 12, 1.8, BLACK)


def star(p, c=YELLOW, d=DYELLOW, cx=12, cy=12, r=10.5):
    pts = []
    for i in range(10):
        a = math.radians(-90 + i * 36)
        rad = r if i % 2 == 0 else r * 0.42
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    p.poly(pts, d)
    p.poly([(cx + (x - cx) * 0.82, cy + (y - cy) * 0.82) for x, y in pts], c)


def bulb(p):
    p.circle(12, 9.5, 7.5, DYELLOW)
    p.circle(12, 9.5, 6.3, 0xFFE066)
    p.rect(8.5, 15, 15.5, 19, GREY)
    p.rect(9.5, 19, 14.5, 21.5, DGREY)


def cylinder(p, c=TEAL):
    p.rect(4, 6, 20, 19, c)
    p.fill(lambda x, y: ((x - 12) / 8) ** 2 + ((y - 19) / 3) ** 2 <= 1, c)
    p.fill(lambda x, y: ((x - 12) / 8) ** 2 + ((y - 6) / 3) ** 2 <= 1, 0x6FD1CD)


def chip(p, c, letter_ops):
    p.rrect(2, 2, 22, 22, 4, c)
    letter_ops(p)


def text_f(p, c=WHITE):
    p.arc(14.5, 7.5, 3, 180, 320, 2.6, c)
    p.line([(11.5, 7.5), (11.5, 20)], 2.6, c)
    p.line([(8, 11.5), (15.5, 11.5)], 2.4, c)


def sigma(p, c=WHITE):
    p.line([(17, 6), (7, 6), (13, 12), (7, 18), (17, 18)], 2.6, c)


def letter_a(p, c=BLACK, w=3):
    p.line([(5, 21), (12, 3), (19, 21)], w, c)
    p.line([(8, 14.5), (16, 14.5)], w, c)


def bookmark(p, c=RED):
    p.poly([(6, 2), (18, 2), (18, 22), (12, 16), (6, 22)], c)


def ruler(p, c=YELLOW, d=DYELLOW):
    p.poly([(2, 15), (15, 2), (22, 9), (9, 22)], d)
    p.poly([(3.5, 15), (15, 3.5), (20.5, 9), (9, 20.5)], c)
    for i in range(6):
        x, y = 6 + i * 2, 12.5 - i * 2
        p.line([(x, y), (x + 2, y + 2)], 1, d)


def network(p):
    for a, b in (((12, 5), (5, 18)), ((12, 5), (19, 18)), ((5, 18), (19, 18))):
        p.line([a, b], 1.8, DGREY)
    for x, y in ((12, 5), (5, 18), (19, 18)):
        p.circle(x, y, 3.6, TEAL)


def palette(p):
    p.circle(12, 12, 10.5, 0xC89B6A)
    p.circle(16, 16, 2.5, WHITE)
    for (x, y), c in zip(((7, 9), (11.5, 5.8), (16.5, 8), (7.5, 14.5)), (RED, YELLOW, GREEN, BLUE)):
        p.circle(x, y, 2.2, c)


def digits(p):
    p.line([(5, 7), (8, 4.5), (8, 19)], 2.6, BLUE)
    p.arc(15.5, 8.5, 3.5, 200, 380, 2.6, RED)
    p.line([(18.5, 10), (12, 19), (19.5, 19)], 2.6, RED)


def link_node(p, c=PURPLE):
    p.circle(7, 12, 4.5, c)
    p.circle(17, 12, 4.5, c)
    p.line([(7, 12), (17, 12)], 2.5, DGREY)


def vector(p):
    p.line([(4, 20), (18, 6)], 2.8, BLUE)
    p.poly([(21, 3), (20, 12), (12, 4)], BLUE)


def classes(p):
    p.rrect(2, 3, 13, 11, 1.5, PURPLE)
    p.rrect(11, 14, 22, 22, 1.5, 0xB98BE6)
    p.line([(7.5, 11), (7.5, 18), (11, 18)], 1.8, DGREY)


def window(p, c=BLUE):
    p.rrect(2, 3, 22, 21, 1.5, c)
    p.rect(3.5, 7, 20.5, 19.5, WHITE)


def checkbox(p, on):
    p.rect(3, 3, 21, 21, DGREY)
    p.rect(4.5, 4.5, 19.5, 19.5, WHITE)
    if on:
        p.line([(7, 12), (10.5, 16), (17.5, 7.5)], 3, DGREEN)


def radio(p, on):
    p.circle(12, 12, 9, DGREY)
    p.circle(12, 12, 7.5, WHITE)
    if on:
        p.circle(12, 12, 4, DBLUE)


def tree_status(p, expanded):
    p.rect(6, 6, 18, 18, GREY)
    p.rect(7, 7, 17, 17, WHITE)
    p.line([(9, 12), (15, 12)], 1.8, BLACK)
    if not expanded:
        p.line([(12, 9), (12, 15)], 1.8, BLACK)


def align(p, row, col):
    # A page with a block of text lines at one of nine places.
    p.rect(2, 2, 22, 22, GREY)
    p.rect(3, 3, 21, 21, WHITE)
    y0 = (5, 10, 15)[row]
    for i in range(2):
        length = (9, 6)[i]
        x0 = (5, 12 - length / 2, 19 - length)[col]
        p.rect(x0, y0 + i * 2.5, x0 + length, y0 + i * 2.5 + 1.4, DBLUE)


def bold_a(p, style):
    letter_a(p, BLACK, 3.6 if style == "bold" else 2.2)
    if style == "underline":
        p.line([(4, 22.5), (20, 22.5)], 1.6, BLACK)


def italic_a(p):
    p.line([(4, 21), (14, 3), (17, 21)], 2.4, BLACK)
    p.line([(7.5, 14.5), (15.5, 14.5)], 2.4, BLACK)


def small(p, motif, corner="br"):
    """Draws a motif at 60 % in a corner (the picture stays 24 units)."""
    q = Picture(p.w, p.h, p.k * 0.6)
    motif(q)
    ox = {"br": 0.4, "bl": 0.0, "tr": 0.4, "tl": 0.0}[corner] * p.w
    oy = {"br": 0.4, "bl": 0.4, "tr": 0.0, "tl": 0.0}[corner] * p.h
    for y in range(p.h):
        for x in range(p.w):
            sx, sy = x - int(ox), y - int(oy)
            if 0 <= sx < q.w and 0 <= sy < q.h:
                s = q.px[sy * q.w + sx]
                if s[3] == 0:
                    continue
                d = p.px[y * p.w + x]
                out = s[3] + d[3] * (1 - s[3])
                for i in range(3):
                    d[i] = (s[i] * s[3] + d[i] * d[3] * (1 - s[3])) / out
                d[3] = out


def comp(*ops):
    def draw(p):
        for op in ops:
            op(p)
    return draw


# --- The pictures -------------------------------------------------------------------------

# Name: (size, frames, draw(picture, frame)).
RES = {
    "apply": (16, 1, lambda p, f: check(p, GREEN, 4.5)),
    "cancel": (16, 1, lambda p, f: cross(p, RED, 12, 12, 7, 4.5)),
    "ok": (16, 1, lambda p, f: check(p, DGREEN, 4.5)),
    "error": (32, 1, lambda p, f: (disc(p, RED, DRED), cross(p, WHITE, 12, 12, 5, 3.2))),
    "info": (32, 1, lambda p, f: (disc(p, BLUE, DBLUE), info_mark(p))),
    "warning": (32, 1, lambda p, f: (triangle(p), bang(p, BLACK, 8.5))),
    "folder": (16, 1, lambda p, f: folder(p)),
    "help": (64, 1, lambda p, f: (disc(p, BLUE, DBLUE), question(p))),
    "ctl_checkbox": (13, 2, lambda p, f: checkbox(p, f == 1)),
    "ctl_radio": (13, 2, lambda p, f: radio(p, f == 1)),
    "ctl_close": (16, 1, lambda p, f: cross(p, DGREY, 12, 12, 6.5, 3)),
    "ctl_maximize": (16, 1, lambda p, f: (p.rect(4, 4, 20, 20, DGREY), p.rect(6, 8, 18, 18, WHITE))),
    "ctl_combo_down": (16, 1, lambda p, f: p.poly([(5, 9), (19, 9), (12, 17)], DGREY)),
    "ctl_scroll_down": (16, 1, lambda p, f: p.poly([(5, 9), (19, 9), (12, 17)], DGREY)),
    "ctl_scroll_up": (16, 1, lambda p, f: p.poly([(5, 16), (19, 16), (12, 8)], DGREY)),
    "ctl_scroll_left": (16, 1, lambda p, f: p.poly([(16, 5), (16, 19), (8, 12)], DGREY)),
    "ctl_scroll_right": (16, 1, lambda p, f: p.poly([(9, 5), (9, 19), (17, 12)], DGREY)),
    "ctl_scroll_thumb_horiz": (16, 1, lambda p, f: (p.rrect(1, 5, 23, 19, 3, GREY),
                                                   [p.line([(x, 9), (x, 15)], 1.2, WHITE)
                                                    for x in (9, 12, 15)])),
    "ctl_scroll_thumb_vert": (16, 1, lambda p, f: (p.rrect(5, 1, 19, 23, 3, GREY),
                                                  [p.line([(9, y), (15, y)], 1.2, WHITE)
                                                   for y in (9, 12, 15)])),
}


def func(symbol):
    return comp(lambda p: chip(p, PURPLE, text_f), lambda p: small(p, symbol, "br"))


def chip_symbol(c, symbol):
    return comp(lambda p: p.rrect(2, 2, 22, 22, 4, c), symbol)


SYS_ONE = {
    # The control set's own.
    "image": comp(lambda p: p.rrect(2, 3, 22, 21, 2, DBLUE),
                  lambda p: p.rect(3.5, 4.5, 20.5, 19.5, LBLUE),
                  lambda p: p.poly([(3.5, 19.5), (10, 10), (14, 15), (17, 12), (20.5, 19.5)], GREEN),
                  lambda p: p.circle(16, 8.5, 2.2, YELLOW)),
    "folder": folder,
    "add": lambda p: plus(p, GREEN, 12, 12, 8, 5),
    "delete": lambda p: cross(p, RED, 12, 12, 7.5, 4.5),
    "idea": bulb,
    "place": lambda p: arrow(p, "right", GREEN),
    "view": magnifier,
    "new": lambda p: star(p),
    "edit": pencil,
    "editcopy": comp(lambda p: page(p, WHITE, GREY, False), lambda p: small(p, page, "br")),
    "editpaste": comp(lambda p: p.rrect(4, 3, 20, 22, 2, 0xB07A3C),
                      lambda p: p.rect(8, 2, 16, 5.5, GREY), lambda p: small(p, page, "br")),
    "left": lambda p: arrow(p, "left"),
    "right": lambda p: arrow(p, "right"),
    "up": lambda p: arrow(p, "up"),
    "down": lambda p: arrow(p, "down"),
    "down2": lambda p: arrow(p, "down", GREEN),
    "whatsthis": comp(lambda p: disc(p, TEAL), question),
    "menuheader": lambda p: p.rect(0, 0, 24, 24, 0x3C64A0),
    "ok": lambda p: check(p, DGREEN, 4.5),
    "cancel": lambda p: cross(p, RED, 12, 12, 7, 4.5),
    "apply": lambda p: check(p, GREEN, 4.5),
    "format-up-left": lambda p: align(p, 0, 0),
    "format-up-center": lambda p: align(p, 0, 1),
    "format-up-right": lambda p: align(p, 0, 2),
    "format-left": lambda p: align(p, 1, 0),
    "format-center": lambda p: align(p, 1, 1),
    "format-right": lambda p: align(p, 1, 2),
    "format-down-left": lambda p: align(p, 2, 0),
    "format-down-center": lambda p: align(p, 2, 1),
    "format-down-right": lambda p: align(p, 2, 2),
    "format-text-bold": lambda p: bold_a(p, "bold"),
    "format-text-italic": italic_a,
    "format-text-underline": lambda p: bold_a(p, "underline"),
    # The object model's, the functionals' and the script editor's.
    "accessuser": person,
    "attribute": comp(lambda p: p.rrect(3, 6, 21, 18, 2, TEAL),
                      lambda p: p.line([(7, 12), (17, 12)], 2.2, WHITE)),
    "calc": comp(lambda p: p.rrect(4, 2, 20, 22, 2, DGREY), lambda p: p.rect(6, 4, 18, 9, LBLUE),
                 lambda p: [p.rect(x, y, x + 3, y + 2.5, WHITE) for x in (6.5, 10.5, 14.5)
                            for y in (11.5, 15, 18.5)]),
    "classes": classes,
    "const": comp(lambda p: p.rrect(3, 3, 21, 21, 3, GREY),
                  lambda p: p.line([(8, 8), (16, 8)], 2.4, WHITE),
                  lambda p: p.line([(12, 8), (12, 17)], 2.4, WHITE)),
    "create_peer_to_peer": link_node,
    "desktop": comp(lambda p: p.rrect(2, 3, 22, 17, 1.5, DGREY), lambda p: p.rect(3.5, 4.5, 20.5, 15.5, LBLUE),
                    lambda p: p.rect(9, 17, 15, 20, DGREY), lambda p: p.rect(6, 20, 18, 21.5, DGREY)),
    "ds": cylinder,
    "execution": bolt,
    "fileopen": comp(folder, lambda p: p.poly([(5, 12), (23, 12), (20, 20), (2, 20)], 0xFFD966)),
    "filesave": floppy,
    "filter": funnel,
    "form": window,
    "func_add": func(lambda p: plus(p, GREEN, 12, 12, 8, 5)),
    "func_analytic_add": func(lambda p: (plus(p, ORANGE, 12, 12, 8, 5))),
    "func_case": func(lambda p: (disc(p, ORANGE), question(p))),
    "func_compare": func(lambda p: (p.line([(10, 5), (3, 12), (10, 19)], 3.5, ORANGE),
                                    p.line([(14, 5), (21, 12), (14, 19)], 3.5, ORANGE))),
    "func_div": func(lambda p: (minus(p, TEAL, 12, 12, 8, 3.5), p.circle(12, 5, 2.5, TEAL),
                                p.circle(12, 19, 2.5, TEAL))),
    "func_equal": func(lambda p: (minus(p, BLUE, 12, 8, 8, 3.5), minus(p, BLUE, 12, 16, 8, 3.5))),
    "func_mult": func(lambda p: cross(p, DBLUE, 12, 12, 7, 4)),
    "func_totalize": func(lambda p: (p.rrect(2, 2, 22, 22, 3, DBLUE), sigma(p))),
    "function": chip_symbol(PURPLE, text_f),
    "globalvar": chip_symbol(GREEN, lambda p: p.line([(7, 7), (12, 17), (17, 7)], 2.6, WHITE)),
    "list": lines_list,
    "list2": grid,
    "localvar": chip_symbol(TEAL, lambda p: p.line([(7, 7), (12, 17), (17, 7)], 2.6, WHITE)),
    "move_left": lambda p: arrow(p, "left", TEAL),
    "object": comp(lambda p: p.rrect(3, 3, 21, 21, 3, BLUE), lambda p: p.circle(12, 12, 5, WHITE)),
    "op_mul": lambda p: cross(p, DBLUE, 12, 12, 7, 4),
    "ref16": comp(lambda p: arrow(p, "right", PURPLE)),
    "refvar": chip_symbol(PURPLE, lambda p: p.line([(7, 7), (12, 17), (17, 7)], 2.6, WHITE)),
    "scroll": comp(lambda p: page(p, 0xFFF6D8, DYELLOW)),
    "trash": trash,
    "tree_minus": lambda p: tree_status(p, True),
    "tree_plus": lambda p: tree_status(p, False),
    "unit": comp(lambda p: p.rrect(3, 3, 21, 21, 3, ORANGE), lambda p: p.rect(8, 8, 16, 16, WHITE)),
    # The icons of the standard types.
    "types\\list": lines_list,
    "types\\ksokoban": box,
    "types\\colors": palette,
    "types\\ok": lambda p: check(p, DGREEN, 4.5),
    "types\\metric": letter_a,
    "types\\package_system": comp(box, lambda p: small(p, gear, "br")),
    "types\\unit_count": digits,
    "types\\network": network,
    "types\\vector_active_right": vector,
    "types\\font": lambda p: letter_a(p, DBLUE, 3.2),
    "types\\date": calendar,
    "types\\kalarm": comp(clock, lambda p: small(p, lambda q: bang(q, RED, 4), "tr")),
    "types\\karm": comp(clock, lambda p: small(p, lambda q: check(q, GREEN, 5), "br")),
    "types\\kruler": ruler,
    "types\\NUMBERS 41": comp(lambda p: p.rrect(2, 3, 22, 21, 2, LGREY), digits),
    "types\\classes": classes,
    "types\\fonts": comp(lambda p: letter_a(p, GREY, 2.4), lambda p: small(p, lambda q: letter_a(q, DBLUE, 3.5), "br")),
    "types\\kthememgr": gear,
    "types\\nfs_unmount": comp(cylinder, lambda p: small(p, lambda q: cross(q, RED, 12, 12, 7, 5), "br")),
    "types\\clock": clock,
    "types\\create_class": comp(classes, lambda p: small(p, lambda q: plus(q, GREEN, 12, 12, 8, 6), "tr")),
    "types\\create_child_class": comp(lambda p: p.rrect(6, 6, 18, 18, 2, PURPLE),
                                      lambda p: small(p, lambda q: plus(q, GREEN, 12, 12, 8, 6), "br")),
    "types\\bookmark": bookmark,
    "types\\form_obj": comp(window, lambda p: p.circle(12, 13.5, 4, BLUE)),
}

SYS_FRAMES = {
    "checkbox": lambda p, f: checkbox(p, f == 1),
    "radio": lambda p, f: radio(p, f == 1),
    "tree_status": lambda p, f: tree_status(p, f == 1),
}


# --- The login's pictures: each is a shading function of the point (in pixels) that
# answers an (r, g, b, a) colour or None, sampled SS x SS a pixel.

def inside_circle(x, y, cx, cy, r): return (x-cx)**2 + (y-cy)**2 <= r*r
def over(*layers):
    def f(x, y):
        for l in layers:
            c = l(x, y)
            if c is not None: return c
        return None
    return f

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx-ax, by-ay
    t = max(0, min(1, ((px-ax)*dx + (py-ay)*dy) / (dx*dx+dy*dy)))
    return math.hypot(px-(ax+t*dx), py-(ay+t*dy))

# user: head and shoulders, green shirt (the accessuser picture is blue)
def user(x, y):
    if inside_circle(x, y, 12, 8, 4.6): return (240, 196, 150, 1)
    if y > 13.5 and inside_circle(x, y, 12, 24, 9.5) and y < 22.5: return (70, 150, 70, 1)
    return None

# designer: a pencil from bottom left to top right
def designer(x, y):
    ax, ay, bx, by = 5, 19, 19, 5
    d = seg_dist(x, y, ax, ay, bx, by)
    t = ((x-ax)*(bx-ax) + (y-ay)*(by-ay)) / ((bx-ax)**2 + (by-ay)**2)
    if t < -0.12 or t > 1.05: return None
    if t < 0.12:
        w = 2.8 * (t + 0.12) / 0.24
        if d <= w: return (60, 60, 60, 1) if t < 0 else (235, 200, 150, 1)
        return None
    if d <= 2.8:
        if t > 0.92: return (220, 120, 140, 1)
        if t > 0.86: return (170, 170, 180, 1)
        return (240, 170, 40, 1) if d < 1.4 else (200, 130, 20, 1)
    return None

# logout: an open door and an arrow leaving it
def logout(x, y):
    if 3 <= x <= 13 and 2 <= y <= 22:
        if 4.5 <= x <= 11.5 and 3.5 <= y <= 22: return (250, 250, 245, 1)
        return (120, 80, 40, 1)
    if seg_dist(x, y, 11, 12, 20, 12) <= 1.4: return (40, 140, 220, 1)
    if seg_dist(x, y, 21.5, 12, 17, 7.5) <= 1.4 or seg_dist(x, y, 21.5, 12, 17, 16.5) <= 1.4: return (40, 140, 220, 1)
    return None

# exit: a red disc with a white power sign
def exit_pic(x, y):
    if not inside_circle(x, y, 12, 12, 10.5): return None
    r = math.hypot(x-12, y-12.5)
    ang = math.degrees(math.atan2(x-12, -(y-12.5)))
    if abs(r - 5.5) <= 1.2 and abs(ang) > 40: return (255, 255, 255, 1)
    if seg_dist(x, y, 12, 5.5, 12, 12) <= 1.2: return (255, 255, 255, 1)
    return (210, 45, 40, 1)

def banner(w, h, top, bottom):
    def f(x, y):
        t = y / h
        c = tuple(int(top[i]*(1-t) + bottom[i]*t) for i in range(3))
        return c + (1,)
    return f

# ext\login: a blue banner with a key
def login(x, y):
    w, h = 320, 72
    kx, ky = 44, 36
    if inside_circle(x, y, kx, ky, 15) and not inside_circle(x, y, kx, ky, 6): return (250, 210, 80, 1)
    if kx + 12 <= x <= kx + 62 and ky - 3.5 <= y <= ky + 3.5: return (250, 210, 80, 1)
    if (kx + 44 <= x <= kx + 50 or kx + 54 <= x <= kx + 60) and ky <= y <= ky + 12: return (250, 210, 80, 1)
    # three thin lines suggesting the fields
    for i, yy in enumerate((22, 36, 50)):
        if 140 <= x <= 300 - 30*i and abs(y - yy) <= 1.2: return (200, 220, 245, 1)
    return banner(w, h, (40, 90, 160), (20, 50, 110))(x, y)

def splash(x, y):
    w, h = 400, 240
    cx, cy = 200, 110
    if inside_circle(x, y, cx, cy, 60) and not inside_circle(x, y, cx, cy, 44): return (250, 210, 80, 1)
    if abs(x - cx) <= 8 and abs(y - cy) <= 30: return (250, 250, 250, 1)
    if 120 <= x <= 280 and 196 <= y <= 200: return (200, 220, 245, 1)
    return banner(w, h, (40, 90, 160), (15, 35, 80))(x, y)



def shaded(w, h, shade):
    picture = Picture(w, h, 1.0)
    for py in range(h):
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            if acc[3] > 0:
                picture.px[py * w + px] = [acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3],
                                           acc[3] / (SS * SS)]
    return picture


LOGIN_PICTURES = {
    "user": (24, 24, user),
    "designer": (24, 24, designer),
    "logout": (24, 24, logout),
    "exit": (24, 24, exit_pic),
    "ext\\login": (320, 72, login),
    "ext\\splash": (400, 240, splash),
}


def draw(size, frames, fn):
    full = Picture(size, size * frames)
    for f in range(frames):
        one = Picture(size, size)
        fn(one, f)
        full.px[f * size * size:(f + 1) * size * size] = one.px
    return full


def write(group, name, picture):
    path = os.path.join(ROOT, group, *name.split("\\")) + ".png"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(picture.png())


def main():
    for name, (size, frames, fn) in RES.items():
        write("res", name, draw(size, frames, fn))
    for name, fn in SYS_ONE.items():
        write("sys", name, draw(24, 1, lambda p, f, fn=fn: fn(p)))
    for name, fn in SYS_FRAMES.items():
        write("sys", name, draw(24, 2, fn))
    for name, (w, h, shade) in LOGIN_PICTURES.items():
        write("sys", name, shaded(w, h, shade))
    print(len(RES), "resource pictures,", len(SYS_ONE) + len(SYS_FRAMES) + len(LOGIN_PICTURES),
          "system pictures")


if __name__ == "__main__":
    main()
