#!/usr/bin/env bash
# Makes a fresh Wine prefix at the given folder (an earlier one is thrown away).
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
test -f "$prefix/system.reg"
