#!/usr/bin/env python3
"""Fails on a font size or a corner radius written as a number in the
application's QML: texts take their style or size from `Theme` by name
(Theme.body, Theme.font(Theme.labelSize, Font.Medium)) and corners take the
theme's radius (Theme.cardRadius, Theme.radiusMedium) or half the item's side
for a round shape (height / 2). A value that only one component uses is a
named readonly property of that component.

Usage: qml_tokens.py [FOLDER]  (default: app/ui beside this script)
"""
import pathlib
import re
import sys

# A radius binding whose value holds a number other than the halving of a side
# or a zero: `radius: 8`, `radius: big ? 18 : 16`.
RADIUS = re.compile(r"^\s*radius:\s*(?P<value>.+?)\s*(;.*)?$")
FONT_CALL = re.compile(r"Theme\.font\(")
FONT_SIZE = re.compile(r"\bfont\.(pixelSize|pointSize):\s*(?P<value>[^;]+)")
NUMBER = re.compile(r"(?<![\w.])\d+(\.\d+)?(?![\w.])")


def numbers(expression):
    """The number literals of an expression, a halving `/ 2` and a 0 aside."""
    expression = re.sub(r"/\s*2(?![\d.])", "", expression)
    return [m.group(0) for m in NUMBER.finditer(expression) if float(m.group(0)) != 0]


def first_argument(text, start):
    """The first argument of the call whose opening parenthesis ends at start."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:i]
    return text[start:]


def check(path):
    faults = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        code = line.split("//", 1)[0]
        match = RADIUS.match(code)
        if match and numbers(match.group("value")):
            faults.append((number, "radius as a number", line.strip()))
        for call in FONT_CALL.finditer(code):
            if NUMBER.search(first_argument(code, call.end())):
                faults.append((number, "font size as a number", line.strip()))
        match = FONT_SIZE.search(code)
        if match and NUMBER.search(match.group("value")):
            faults.append((number, "font size as a number", line.strip()))
    return faults


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "app" / "ui"
    count = 0
    for path in sorted(root.rglob("*.qml")):
        for number, what, line in check(path):
            print(f"{path}:{number}: {what}: {line}")
            count += 1
    if count:
        print(f"qml tokens: {count} raw font sizes or radii (use the Theme's names)",
              file=sys.stderr)
        return 1
    print("qml tokens: no raw font sizes or radii")
    return 0


if __name__ == "__main__":
    sys.exit(main())
