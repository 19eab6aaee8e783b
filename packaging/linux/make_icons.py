#!/usr/bin/env python3
# Usage: python3 packaging/linux/make_icons.py packaging/linux/icons/hicolor
# Draws the program's icon (a rounded square with five sound bars) as SVG and
# as PNGs of the hicolor sizes. Geometry in a 256-unit box.
import struct, zlib, os, sys
BG_TOP = (0x8a, 0x52, 0xff)
BG_BOTTOM = (0x62, 0x24, 0xe0)
CORNER = 56
MARGIN = 16
BARS = [(-2, 52), (-1, 92), (0, 132), (1, 80), (2, 40)]  # (offset, height)
BAR_W = 22
BAR_GAP = 14
def bar_rects():
    out = []
    for off, h in BARS:
        cx = 128 + off * (BAR_W + BAR_GAP)
        out.append((cx - BAR_W / 2, 128 - h / 2, BAR_W, h))
    return out
def in_round_rect(x, y, rx, ry, w, h, r):
    if x < rx or y < ry or x > rx + w or y > ry + h: return False
    cx = min(max(x, rx + r), rx + w - r); cy = min(max(y, ry + r), ry + h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
def render(size, ss=4):
    scale = 256.0 / size
    rows = []
    bars = bar_rects()
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            bg = fg = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) * scale; y = (py + (sy + 0.5) / ss) * scale
                    if in_round_rect(x, y, MARGIN, MARGIN, 256 - 2 * MARGIN, 256 - 2 * MARGIN, CORNER):
                        bg += 1
                        if any(in_round_rect(x, y, bx, by, bw, bh, bw / 2) for bx, by, bw, bh in bars): fg += 1
            n = ss * ss
            t = (py + 0.5) / size
            base = [BG_TOP[i] * (1 - t) + BG_BOTTOM[i] * t for i in range(3)]
            if bg == 0:
                row += bytes([0, 0, 0, 0]); continue
            f = fg / bg
            col = [round(base[i] * (1 - f) + 255 * f) for i in range(3)]
            row += bytes(col + [round(255 * bg / n)])
        rows.append(bytes(row))
    raw = b"".join(rows)
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
def svg():
    bars = "".join(f'  <rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" rx="{w/2:g}" fill="#fff"/>\n' for x, y, w, h in bar_rects())
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#{BG_TOP[0]:02x}{BG_TOP[1]:02x}{BG_TOP[2]:02x}"/>
      <stop offset="1" stop-color="#{BG_BOTTOM[0]:02x}{BG_BOTTOM[1]:02x}{BG_BOTTOM[2]:02x}"/>
    </linearGradient>
  </defs>
  <rect x="{MARGIN}" y="{MARGIN}" width="{256-2*MARGIN}" height="{256-2*MARGIN}" rx="{CORNER}" fill="url(#bg)"/>
{bars}</svg>
'''
root = sys.argv[1]
for size in (16, 24, 32, 48, 64, 128, 256):
    d = os.path.join(root, f"{size}x{size}", "apps"); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "com.quillory.recorder.png"), "wb").write(render(size))
d = os.path.join(root, "scalable", "apps"); os.makedirs(d, exist_ok=True)
open(os.path.join(d, "com.quillory.recorder.svg"), "w").write(svg())
