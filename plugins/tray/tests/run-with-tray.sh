#!/bin/sh
# Runs a test program on a virtual X display of its own with a tray host (Xvfb
# and trayer), where a tray icon can exist. Without them the program runs with
# TVR_NO_TRAY_HOST=1 and skips its checks.
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v trayer >/dev/null 2>&1; then
  TVR_NO_TRAY_HOST=1 exec "$@"
fi
export QT_QPA_PLATFORM=xcb
exec "$(dirname "$0")/../../../cmake/run-xvfb.sh" -s "-screen 0 1280x800x24" sh -c '
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true &
  host=$!
  "$@"
  rc=$?
  kill "$host" 2>/dev/null
  exit $rc' run-with-tray "$@"
