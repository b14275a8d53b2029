#!/bin/bash
# PID 1 of the browser leg's guest once the host's root is mounted (tests/e2e/guest_init_web.sh): starts udevd
# (the browser learns of a receiver coming and going only from udev's own events), serves the page on
# localhost, runs the driver (web/test/uhid_test.mjs), which starts the browser once and the receiver behind
# /dev/uhid for each case, and ends the machine with the driver's exit status.
#
#   guest_web.sh ENV_FILE    (ROOT, PAGE, UHID, FW, FWBIN, PORT, MODE=test|bench, each as NAME=VALUE)
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp/home LANG=C.UTF-8
mkdir -p "$HOME"
# shellcheck disable=SC1090
. "$1"
. "$ROOT/tests/e2e/guest_lib.sh"

/usr/lib/systemd/systemd-udevd --daemon --resolve-names=never ||
    { echo "e2e-web-guest: udevd did not start"; power_off 2; }
udevadm trigger --action=add
udevadm settle --timeout=60 || echo "e2e-web-guest: udev did not settle in 60 s"

cd "$PAGE" || power_off 2
python3 -m http.server --bind 127.0.0.1 "$PORT" >/tmp/http.log 2>&1 &
echo "e2e-web-guest: serving the page after $(cut -d' ' -f1 /proc/uptime) s"

args=(--origin "http://localhost:$PORT" --uhid "$UHID" --firmware "$FW")
[ "$MODE" = bench ] && args+=(--bench "$FWBIN")
# The driver's own waits each end on their event; this bound only keeps a hung browser from holding the run.
timeout 900 node "$ROOT/web/test/uhid_test.mjs" "${args[@]}" 2>&1
rc=$?
echo "e2e-web-guest: the driver ended with $rc after $(cut -d' ' -f1 /proc/uptime) s"
[ $rc -gt 120 ] && rc=120
power_off $rc
