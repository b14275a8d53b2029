#!/bin/busybox sh
# PID 1 of the Windows e2e guest: the release vorlix-fw.exe under Wine's HID stack (winebus over hidraw, the
# HID class driver, SetupAPI) against the emulated receiver. It takes the same commands from the host on
# /dev/ttyS1 as the Linux guest (start, run NAME COUNT ARGS..., quit) and answers the same way.
#
# Wine and its libraries come from the host's root, shared read-only over 9p and made writable with an
# overlay in memory; the programs run in a chroot of it, on an X server of their own (Xvfb, display :1).
# /e2e.env (from scripts/e2e-windows.sh) names, by their host paths, the prefix made on the host
# (WINEPREFIX), the program (FW_EXE), the Windows build (WIN_BUILD), the source tree (SOURCE) and the Linux
# vorlix-fw (NATIVE_FW).
#
#   native NAME ARGS...        as run, with the Linux vorlix-fw: the same guest's figures without Wine
#   dialog NAME update|close   wait for the receiver, then drive vorlix-update.exe by clicks and keys
#                              (tests/win32/clickthrough.sh with VORLIX_DEVICE_FIRMWARE), answer as for run
/bin/busybox --install -s /bin
export PATH=/bin
. /e2e.env
mount -t proc proc /proc
mount -t sysfs sysfs /sys
# Not devtmpfs: it creates a node and then changes its mode, and winebus takes the change for a removal and
# refuses the re-add that follows, so a receiver that re-enumerated would never be seen. On a tmpfs the
# hidraw nodes are made below with a bare mknod, one event each.
mount -t tmpfs -o mode=0755 dev /dev
mknod -m 0600 /dev/console c 5 1
mknod -m 0666 /dev/null c 1 3
mknod -m 0666 /dev/zero c 1 5
mknod -m 0666 /dev/random c 1 8
mknod -m 0666 /dev/urandom c 1 9
mknod -m 0600 /dev/port c 1 4
mknod -m 0666 /dev/tty c 5 0
mknod -m 0666 /dev/ptmx c 5 2
mknod -m 0600 /dev/ttyS0 c 4 64
mknod -m 0600 /dev/ttyS1 c 4 65
mkdir -p /dev/pts /dev/shm /tmp /run
mount -t devpts devpts /dev/pts
mount -t tmpfs shm /dev/shm
. /lib/guest_lib.sh
load_modules

# The host's root, read-only, under a writable overlay in memory; the chroot gets its own /proc, /sys, /tmp
# and this /dev.
r=/win
mkdir -p /host /rw $r
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host ||
    { echo "e2e-guest: cannot mount the host's root"; power_off 2; }
mount -t tmpfs -o size=512m rw /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work $r ||
    { echo "e2e-guest: cannot mount the overlay"; power_off 2; }
mount -t proc proc $r/proc
mount -t sysfs sysfs $r/sys
# A checkout under /tmp (a CI clone, say) would be hidden by the chroot's own /tmp: its writable view is moved
# back on top of it.
case "$SOURCE/" in
    /tmp/*)
        mkdir -p /run/project
        mount -o bind "$r$SOURCE" /run/project
        ;;
esac
mount -t tmpfs tmp $r/tmp
if [ -d /run/project ]; then
    mkdir -p "$r$SOURCE"
    mount -o move /run/project "$r$SOURCE" || { echo "e2e-guest: cannot keep $SOURCE in view"; power_off 2; }
fi
mount -o rbind /dev $r/dev
mkdir -p $r/fw
cp /fw/* $r/fw/
# Wine wants the prefix to belong to the user that runs it.
chown 0:0 "$r$WINEPREFIX"

# The hidraw nodes follow /sys/class/hidraw: made when a node appears there, removed when it goes, and made
# anew when the name now stands for another device (a re-enumeration quicker than one look).
mkdir -p /run/hidraw
follow_hidraw() {
    while :; do
        for d in /sys/class/hidraw/hidraw*; do
            [ -e "$d/dev" ] || continue
            n=${d##*/}
            id=$(readlink -f "$d/device")
            if [ -e "/dev/$n" ] && [ "$(cat "/run/hidraw/$n" 2>/dev/null)" != "$id" ]; then
                rm -f "/dev/$n"
            fi
            if [ ! -e "/dev/$n" ]; then
                IFS=: read -r major minor <"$d/dev" 2>/dev/null || continue
                mknod "/dev/$n" c "$major" "$minor"
                echo "$id" >"/run/hidraw/$n"
            fi
        done
        for f in /dev/hidraw*; do
            [ -e "$f" ] || continue
            [ -e "/sys/class/hidraw/${f##*/}" ] || rm -f "$f" "/run/hidraw/${f##*/}"
        done
        sleep 0.1
    done
}
follow_hidraw &

# HOME is the chroot's own /tmp: the host's home directories need not be readable by the user QEMU runs as.
in_wine() {
    chroot $r /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 WINEPREFIX="$WINEPREFIX" \
        FONTCONFIG_FILE="$FONTCONFIG_FILE" WINEARCH=win64 WINEDEBUG=-all DISPLAY=:1 "$@"
}

# True when a hidraw node of the receiver (either mode) exists and winebus holds it open: Wine lists the
# device only after that. No one else opens these nodes between cases; a node that is gone but still open
# ("(deleted)") does not count.
kernel_has_receiver() {
    grep -qs 'HID_ID=0003:00001D7A:' /sys/class/hidraw/hidraw*/device/uevent
}
wine_holds_hidraw() {
    ls -l /proc/[0-9]*/fd/ 2>/dev/null | grep 'hidraw' | grep -qv '(deleted)'
}
receiver_present() {
    kernel_has_receiver && wine_holds_hidraw
}
receiver_absent() {
    ! kernel_has_receiver && ! wine_holds_hidraw
}

# True once a program under Wine can list the receiver: winebus holds the node a moment before SetupAPI lists
# the device, and a program that starts quickly can look in between. Only `run` needs it: the Linux program of
# `native` reads sysfs itself, and the dialog waits for the receiver to arrive.
wine_lists_receiver() {
    [ "$1" = run ] || return 0
    in_wine /usr/lib/wine/wine64 "$WIN_BUILD/tests/win32/receiver_listed.exe" 120 </dev/null >/run/listed 2>&1 &&
        return 0
    cat /run/listed
    return 1
}

# How long winebus may take to open a receiver's node after the kernel made it: under TCG on a loaded
# machine it took over 60 s.
present_bound=240

# wait_until present|absent SECONDS, by the clock: one look at /proc takes a while under TCG.
wait_until() {
    until=$(($(cut -d. -f1 /proc/uptime) + $2))
    while [ "$(cut -d. -f1 /proc/uptime)" -lt $until ]; do
        "receiver_$1" && return 0
        sleep 0.1
    done
    return 1
}

# The X server first: the services started below draw the desktop on it for every later program.
in_wine /bin/sh -c 'Xvfb :1 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &'
i=0
while [ ! -e $r/tmp/.X11-unix/X1 ] && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
done
[ -e $r/tmp/.X11-unix/X1 ] || echo "e2e-guest: Xvfb did not start"

# A persistent server, or every program would start the whole session again; then one program, so that
# the services (winebus among them) are up before the first case. They keep its output open.
in_wine /usr/lib/wine/wineserver -p
started=$(cut -d' ' -f1 /proc/uptime)
in_wine /usr/lib/wine/wine64 "$FW_EXE" --version >/run/out 2>&1
cat /run/out
echo "e2e-guest: Wine answered after $started s .. $(cut -d' ' -f1 /proc/uptime) s"

open_control
while read -r -t 600 cmd name rest <&3; do
    case "$cmd" in
        *start*)
            echo up >&3
            ;;
        run | native)
            # "run NAME COUNT ARGS": this leg runs each command once (the host leaves the soak out).
            if [ "$cmd" = run ]; then
                count=${rest%% *}
                rest=${rest#* }
                [ "$count" = 1 ] || echo "e2e-guest: $name: runs $count times on Linux only; running it once"
            fi
            # The firmware by a drive path: on Windows a word that starts with "/" is an option.
            [ "$cmd" = run ] && rest=$(echo "$rest" | sed 's# /fw/# Z:/fw/#g')
            echo "e2e-guest: ---- $name: $cmd $rest"
            if wait_until present "$present_bound" && wine_lists_receiver "$cmd"; then
                # Wine's output goes to a file, shown afterwards: on the serial console Wine would set up the
                # terminal, and through a pipe the services a program starts would keep the pipe open.
                # shellcheck disable=SC2086
                if [ "$cmd" = run ]; then
                    in_wine /usr/lib/wine/wine64 "$FW_EXE" $rest </dev/null >/run/out 2>&1
                else
                    # On a devtmpfs of its own, as in the Linux guest: it opens a node as soon as sysfs
                    # lists it, before the follower above would have made it.
                    unshare -m /bin/sh -c "mount -t devtmpfs devtmpfs $r/dev && exec chroot $r $NATIVE_FW $rest" \
                        </dev/null >/run/out 2>&1
                fi
                rc=$?
                cat /run/out
                [ $rc -ge 128 ] && dmesg | grep -a -A2 'segfault\|traps:'
            else
                echo "e2e-guest: the receiver did not appear to Wine"
                rc=99
            fi
            answer "$name" $rc 30
            ;;
        dialog)
            echo "e2e-guest: ---- $name: vorlix-update.exe, $rest"
            fw='Z:\fw\good.dat'
            [ "$rest" = close ] && fw='Z:\fw\big.dat'
            if wait_until present "$present_bound"; then
                in_wine env VORLIX_DEVICE_FIRMWARE="$fw" VORLIX_DEVICE_VERSION=2.16 VORLIX_PROGRAM_TIMEOUT=400 \
                    bash "$SOURCE/tests/win32/clickthrough.sh" "$WIN_BUILD" /tmp/clicks "$rest" </dev/null \
                    >/run/out 2>&1
                rc=$?
                cat /run/out
            else
                echo "e2e-guest: the receiver did not appear to Wine"
                rc=99
            fi
            answer "$name" $rc 30
            ;;
        quit)
            in_wine /usr/lib/wine/wineserver -k
            power_off 0
            ;;
    esac
done
echo "e2e-guest: no word from the host"
power_off 3
