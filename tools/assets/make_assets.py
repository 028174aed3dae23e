#!/usr/bin/env python3
"""Draws the program's bitmap assets: the tray icon and the ten preset avatars.

The artwork is simple geometry drawn here (a figure on a tinted disc, with a
small emblem per role), rendered with 4x4 supersampling and written as PNG
(and, for the tray, an ICO that embeds PNG images). Run it from the repository
root; it rewrites assets/tray.ico and assets/avatars/*.png.
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling factor


def png_bytes(w, h, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(size, shapes):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)) painted in order, in unit coordinates."""
    out = bytearray(size * size * 4)
    n = SS * SS
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    col = (0, 0, 0, 0)
                    for inside, c in shapes:
                        if inside(x, y):
                            a = c[3] / 255.0
                            col = tuple(c[i] * a + col[i] * (1 - a) for i in range(3)) + (max(col[3], c[3]),)
                    acc = [acc[i] + col[i] * (col[3] / 255.0 if i < 3 else 1) for i in range(4)]
            alpha = acc[3] / n
            i = (py * size + px) * 4
            if alpha > 0:
                for k in range(3):
                    out[i + k] = min(255, int(round(acc[k] / n / (alpha / 255.0))))
            out[i + 3] = min(255, int(round(alpha)))
    return out


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def hexagon(cx, cy, r):
    def inside(x, y):
        dx, dy = abs(x - cx), abs(y - cy)
        return dy <= r * math.sqrt(3) / 2 and dx * math.sqrt(3) / 2 + dy / 2 <= r * math.sqrt(3) / 2
    return inside


WHITE = (255, 255, 255, 255)

# id -> (background, accent, emblem)
AVATARS = {
    "admin": ((52, 84, 209), (255, 196, 61), "star"),
    "boss": ((31, 41, 55), (234, 179, 8), "tie"),
    "doctor": ((14, 165, 233), (239, 68, 68), "cross"),
    "finance": ((5, 150, 105), (250, 204, 21), "coin"),
    "nurse": ((236, 72, 153), (255, 255, 255), "cap"),
    "ops": ((249, 115, 22), (30, 41, 59), "gear"),
    "staff": ((100, 116, 139), (191, 219, 254), "badge"),
    "student": ((124, 58, 237), (253, 224, 71), "book"),
    "support": ((20, 184, 166), (15, 23, 42), "headset"),
    "teacher": ((180, 83, 9), (254, 243, 199), "board"),
}


def emblem(kind, accent):
    a = accent + (255,)
    if kind == "star":
        pts = []
        for k in range(10):
            ang = -math.pi / 2 + k * math.pi / 5
            rr = 0.09 if k % 2 == 0 else 0.04
            pts.append((0.72 + rr * math.cos(ang), 0.30 + rr * math.sin(ang)))
        return [(polygon(pts), a)]
    if kind == "tie":
        return [(polygon([(0.5, 0.66), (0.46, 0.72), (0.5, 0.9), (0.54, 0.72)]), a)]
    if kind == "cross":
        return [(circle(0.73, 0.3, 0.1), WHITE), (rect(0.71, 0.24, 0.75, 0.36), a), (rect(0.67, 0.28, 0.79, 0.32), a)]
    if kind == "coin":
        return [(circle(0.73, 0.3, 0.09), a), (circle(0.73, 0.3, 0.05), (255, 255, 255, 90))]
    if kind == "cap":
        return [(both(ellipse(0.5, 0.26, 0.17, 0.08), rect(0, 0, 1, 0.3)), a), (rect(0.485, 0.2, 0.515, 0.28), (239, 68, 68, 255)), (rect(0.47, 0.225, 0.53, 0.255), (239, 68, 68, 255))]
    if kind == "gear":
        return [(hexagon(0.73, 0.3, 0.09), a), (circle(0.73, 0.3, 0.035), (255, 255, 255, 255))]
    if kind == "badge":
        return [(rect(0.56, 0.72, 0.68, 0.8), a)]
    if kind == "book":
        return [(polygon([(0.64, 0.25), (0.73, 0.29), (0.82, 0.25), (0.82, 0.37), (0.73, 0.41), (0.64, 0.37)]), a), (rect(0.725, 0.29, 0.735, 0.41), (0, 0, 0, 60))]
    if kind == "headset":
        ring = lambda x, y: 0.17 ** 2 <= (x - 0.5) ** 2 + (y - 0.38) ** 2 <= 0.2 ** 2 and y < 0.4
        return [(ring, a), (ellipse(0.31, 0.42, 0.03, 0.05), a), (ellipse(0.69, 0.42, 0.03, 0.05), a)]
    if kind == "board":
        return [(rect(0.62, 0.2, 0.86, 0.38), a), (rect(0.65, 0.27, 0.8, 0.29), (120, 53, 15, 255))]
    return []


def polygon(pts):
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
    return inside


def avatar(bg, accent, kind, size=128):
    disc = circle(0.5, 0.5, 0.5)
    shapes = [(disc, bg + (255,))]
    shapes.append((both(disc, ellipse(0.5, 0.98, 0.34, 0.3)), (255, 255, 255, 235)))
    shapes.append((circle(0.5, 0.42, 0.16), (255, 255, 255, 245)))
    shapes += [(both(disc, s), c) for s, c in emblem(kind, accent)]
    return render(size, shapes)


def tray_icon(size):
    # The brand mark: a rounded hexagon tile with a light core.
    bg = (0, 170, 167, 255)
    return render(size, [(hexagon(0.5, 0.5, 0.48), bg), (hexagon(0.5, 0.5, 0.28), (185, 245, 241, 255)), (circle(0.5, 0.5, 0.1), WHITE)])


def ico_bytes(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def main():
    os.makedirs("assets/avatars", exist_ok=True)
    for name, (bg, accent, kind) in AVATARS.items():
        with open(f"assets/avatars/{name}.png", "wb") as f:
            f.write(png_bytes(128, 128, avatar(bg, accent, kind)))
    with open("assets/tray.ico", "wb") as f:
        f.write(ico_bytes([(s, png_bytes(s, s, tray_icon(s))) for s in (16, 32, 48)]))
    with open("assets/tray.png", "wb") as f:
        f.write(png_bytes(64, 64, tray_icon(64)))


if __name__ == "__main__":
    main()
