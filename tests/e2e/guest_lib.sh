# What both e2e guests' init scripts share (busybox sh), installed as /lib/guest_lib.sh by scripts/e2e-lib.sh.
# Each init defines wait_until (present|absent SECONDS) for its own idea of a receiver that is there.

# isa-debug-exit at port 0xf4: QEMU exits with (status << 1) | 1.
power_off() {
    printf "\\$(printf '%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
    sleep 5
    echo "e2e-guest: isa-debug-exit did not stop the machine"
    poweroff -f
}

# The kernel modules, in the order the host listed them (dependencies first).
load_modules() {
    while read -r m; do
        insmod "/lib/modules/$m.ko" || { echo "e2e-guest: cannot load $m"; power_off 2; }
    done </lib/modules/order
}

# The host's control line, the second serial port, as fd 3; "up" is sent once unasked (a "start" that came in
# while the port was being set up can arrive cut).
open_control() {
    stty -F /dev/ttyS1 raw -echo
    exec 3<>/dev/ttyS1
    echo "e2e-guest: up after $(cut -d' ' -f1 /proc/uptime) s"
    echo up >&3
}

# answer NAME RC SECONDS: the case's end on the console and to the host, then "ready" once the receiver is
# gone (or SECONDS have passed).
answer() {
    echo "e2e-guest: ---- $1: exit $2"
    echo "result $1 $2" >&3
    wait_until absent "$3" || echo "e2e-guest: the receiver is still there"
    echo ready >&3
}
