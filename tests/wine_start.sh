#!/bin/sh
# Starts the Wine server for the Windows tests, kept for a minute after the
# last program ends, and Wine's own services by a first program (making the
# Wine prefix where it is new), each in a session of its own with none of
# this test's input or output: the services outlive the program, and a pipe
# of ctest's that they held would keep ctest waiting for them.
# Usage: wine_start.sh WINESERVER WINE [ARGUMENT...]
set -u
wineserver=$1
shift
detached() {
  if command -v setsid >/dev/null 2>&1; then
    setsid "$@" </dev/null >/dev/null 2>&1
  else
    "$@" </dev/null >/dev/null 2>&1
  fi
}
# A server that already runs for this prefix is kept as it is.
detached "$wineserver" -p60
if ! detached "$@" cmd /c exit; then
  echo "Wine could not run a first program in WINEPREFIX=${WINEPREFIX:-~/.wine}"
  exit 1
fi
echo "Wine server and services run for WINEPREFIX=${WINEPREFIX:-~/.wine}"
