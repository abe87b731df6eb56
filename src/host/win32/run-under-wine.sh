#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix named by WINEPREFIX, then waits until the
# prefix's wineserver has ended, so that the next run starts clean. Keeps the program's exit code.
set -u
export WINEARCH=win64
export WINEDEBUG=-all
# No downloads of Mono or Gecko into a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
status=0
wine "$@" || status=$?
# A process left hanging by a failed test must not hold up the next one.
timeout 30 wineserver -w || wineserver -k || true
exit $status
