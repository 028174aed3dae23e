#!/usr/bin/env bash
# Makes the Wine prefix that every Windows host case copies: wineboot once,
# kept while the same Wine made it. Usage: make-prefix.sh <wine> <wineserver> <folder>
set -euo pipefail
wine="$1"; wineserver="$2"; prefix="$3"
stamp="$prefix.made-by"
version="$("$wine" --version 2>/dev/null || echo unknown)"
if [ -f "$prefix/system.reg" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
rm -rf "$prefix" "$stamp"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
[ -f "$prefix/system.reg" ] || { echo "make-prefix: wineboot made no prefix in $prefix" >&2; exit 1; }
echo "$version" > "$stamp"
