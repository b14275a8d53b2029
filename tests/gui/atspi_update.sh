#!/usr/bin/env bash
# Runs tests/gui/atspi_update.py as a screen reader's world needs it: a virtual X screen, a D-Bus session bus
# of its own (which starts the AT-SPI bus and registry when the first client asks), and Qt's AT-SPI bridge on.
#
#   atspi_update.sh SIM_PROGRAM en|zh update|lost-chunk
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
shift

# A display of our own; Xvfb names it when it is ready.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
# Xvfb writes the number once it takes connections; read waits for that, bounded.
display=""
read -r -t 60 display <"$fifo" || true
[ -n "$display" ] || {
    echo "Xvfb did not start" >&2
    exit 1
}

# A runtime folder of its own, as a user's session has: the receivers' locks live there, and the cases that run
# side by side each drive a simulated receiver of their own.
runtime=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
unset QT_ACCESSIBILITY
# The tree as Debian's python3-gi sees it, whatever python3 comes first on the path.
dbus-run-session -- /usr/bin/python3 "$here/atspi_update.py" "$sim" "$@"
