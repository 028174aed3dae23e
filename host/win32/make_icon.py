#!/usr/bin/env python3
"""Writes the program's icon: the brand mark at 16, 32, 48, 64, 128 and 256 pixels.

Usage: make_icon.py <output.ico>. The mark is the one the tray icon uses.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "assets"))
import make_assets  # noqa: E402

SIZES = (16, 32, 48, 64, 128, 256)


def main():
    images = [(s, make_assets.png_bytes(s, s, make_assets.tray_icon(s))) for s in SIZES]
    with open(sys.argv[1], "wb") as f:
        f.write(make_assets.ico_bytes(images))


if __name__ == "__main__":
    main()
