#!/usr/bin/env bash
# Each binary given is a window-free test: it names no widget, bus, socket or X
# library itself, loads no Qt Widgets, and where it does not use Qt Gui it
# loads no D-Bus or X library either (Qt Gui brings those along itself).
set -uo pipefail
status=0
for bin in "$@"; do
  name=$(basename "$bin")
  needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  loaded=$(ldd "$bin" | awk '{print $1}')
  direct=$(printf '%s\n' "$needed" | grep -E '^lib(Qt6(Widgets|DBus|Network)|X11|xcb|Xss)\.' || true)
  if [ -n "$direct" ]; then
    echo "$name names $(echo $direct)"
    status=1
  fi
  if printf '%s\n' "$loaded" | grep -q '^libQt6Widgets\.'; then
    echo "$name loads Qt Widgets"
    status=1
  fi
  if ! printf '%s\n' "$needed" | grep -q '^libQt6Gui\.'; then
    extra=$(printf '%s\n' "$loaded" | grep -E '^lib(Qt6Gui|Qt6DBus|X11|xcb)\.' || true)
    if [ -n "$extra" ]; then
      echo "$name loads $(echo $extra) without using Qt Gui"
      status=1
    fi
  fi
done
[ $# -gt 0 ] || { echo "no binaries given"; status=1; }
[ $status -eq 0 ] && echo "$# window-free tests load no widgets, bus or X of their own"
exit $status
