# The parts of a real-kernel run that both legs share, sourced by scripts/e2e.sh and scripts/e2e-windows.sh
# from the project's root. Each leg builds its programs, then its guest with these, boots it with run_once
# (its own, starting QEMU with scripts/qemu-lib.sh: it sets $run, the run's folder, $host_rc and $guest_rc)
# and hands the statuses to e2e_verdict.
# shellcheck disable=SC2154  # $run comes from the leg's run_once

# e2e_guest_tree GUEST INIT KDIR MODULE...: a fresh guest root with busybox, INIT as /init, the functions
# both inits share, and the named kernel modules from the unpacked kernel KDIR, loaded in this order.
e2e_guest_tree() {
    local guest=$1 init=$2 kdir=$3
    shift 3
    rm -rf "$guest"
    mkdir -p "$guest"/{bin,lib/modules,fw,proc,sys,dev,tmp}
    cp /bin/busybox "$guest/bin/busybox"
    cp "$init" "$guest/init"
    chmod +x "$guest/init"
    cp tests/e2e/guest_lib.sh "$guest/lib/guest_lib.sh"
    local m
    for m in "$@"; do
        cp "$(find "$kdir/lib/modules" -name "$m.ko" | head -n1)" "$guest/lib/modules/"
        echo "$m" >>"$guest/lib/modules/order"
    done
}

# e2e_firmware_files MKFW DIR: the images the cases write and refuse.
e2e_firmware_files() {
    "$1" --version 216 --body-length 16384 --seed 7 "$2/good.dat"
    "$1" --version 216 --body-length 16384 --seed 7 --type 0x1234 "$2/wrong-type.dat"
    "$1" --version 216 --body-length 460 --seed 9 "$2/small.dat"
}

# e2e_initrd GUEST OUT: the guest root as a compressed initramfs.
e2e_initrd() {
    (cd "$1" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$2"
}

# e2e_stop_guest PID SECONDS: the guest powers off on "quit"; it gets SECONDS for that, then QEMU is stopped.
# QEMU's exit status in $guest_rc.
e2e_stop_guest() {
    local i=0
    while [ $i -lt $(($2 * 2)) ] && kill -0 "$1" 2>/dev/null; do
        sleep 0.5
        i=$((i + 1))
    done
    kill "$1" 2>/dev/null || true
    guest_rc=0
    wait "$1" || guest_rc=$?
}

# e2e_verdict NAME HOST_RC GUEST_RC CONSOLE LINES: says how the run ended and exits with the host side's
# status class: 0 passed, 3 a program crashed in the guest, 4 the guest never became ready, 1 anything else.
e2e_verdict() {
    local name=$1 host_rc=$2 guest_rc=$3 console=$4 lines=$5
    if [ "$host_rc" -eq 3 ]; then
        echo "$name: FAILED: a program crashed in the guest; its last lines and the kernel's:" >&2
        grep -a -B3 -A3 'terminate called\|what()\|segfault\|traps:\|Aborted\|Segmentation' "$console" >&2 || true
        exit 3
    fi
    if [ "$host_rc" -ne 0 ]; then
        echo "$name: FAILED (host side exit $host_rc); the guest console ends:" >&2
        tail -n "$lines" "$console" >&2
        [ "$host_rc" -eq 4 ] && exit 4
        exit 1
    fi
    # isa-debug-exit: status 0 from the guest is QEMU exit code 1.
    if [ "$guest_rc" -ne 1 ]; then
        echo "$name: FAILED (guest ended with QEMU exit $guest_rc)" >&2
        tail -n "$lines" "$console" >&2
        exit 1
    fi
    echo "$name: passed"
}

# e2e_run_twice_if_not_ready NAME: runs the leg's run_once, and once more only when the guest never became
# ready (the host side exits 4 then, before any case). A failed case or a crash is never run again.
e2e_run_twice_if_not_ready() {
    run_once
    if [ "$host_rc" -eq 4 ]; then
        echo "$1: the guest did not become ready; starting it once more. Its console ended:"
        tail -n 20 "$run/console.log"
        run_once
    fi
}
