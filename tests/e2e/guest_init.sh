#!/bin/busybox sh
# PID 1 of the e2e guest. Loads the USB and HID drivers, then takes commands from the host on the second
# serial port (/dev/ttyS1), one line each:
#   start                 the host is looking for the guest: answer "up" (also sent once unasked, since a
#                         line that came in while the port was being set up can arrive cut)
#   expect R              the next run waits for R receivers (default 1)
#   run NAME N ARGS...    wait for the receiver(s) to appear, run "vorlix-fw ARGS..." N times in a row (stopping
#                         at the first that fails), answer "result NAME RC", then wait for the host to take
#                         the receiver away and answer "ready"; a command with "--results FILE" runs once and
#                         has each line of that file sent as it is appended ("row NAME LINE"), all before the
#                         result
#   two NAME ARGS...      two programs on one receiver: "vorlix-fw ARGS..." and, once it has the receiver (it
#                         has named it), a station "vorlix-fw ARGS... --watch --count 1" beside it; answers
#                         "result NAME RC" with RC = 10 x the lower exit status + the higher (7: one wrote it,
#                         the other was told it is busy), then "ready" as for run
#   quit                  power off with exit status 0
# No udev daemon runs here: vorlix-fw finds the receiver's new hidraw node by rescanning.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run
. /lib/guest_lib.sh
load_modules

# True when hidraw nodes of $expected receivers (either mode) exist.
expected=1
receiver_present() {
    [ "$(grep -ls 'HID_ID=0003:00001D7A:' /sys/class/hidraw/hidraw*/device/uevent 2>/dev/null | wc -l)" -ge "$expected" ]
}

# True when no hidraw node of the receiver exists.
receiver_absent() {
    ! grep -qs 'HID_ID=0003:00001D7A:' /sys/class/hidraw/hidraw*/device/uevent
}

# True while process $1 runs (not yet ended, nor a zombie).
running() {
    grep -qs '^State:[[:space:]]*[^Z]' "/proc/$1/status"
}

# The complete lines of $results beyond the first $sent, on the console and to the host as "row $name LINE".
send_rows() {
    lines=$(wc -l <"$results" 2>/dev/null || echo 0)
    if [ "$lines" -gt "$sent" ]; then
        sed -n "$((sent + 1)),${lines}p" "$results" | sed 's/^/e2e-guest: /'
        sed -n "$((sent + 1)),${lines}p" "$results" | sed "s/^/row $name /" >&3
        sent=$lines
    fi
}

# wait_until present|absent SECONDS
wait_until() {
    i=0
    while [ $i -lt $(($2 * 10)) ]; do
        if [ "$1" = present ] && receiver_present; then return 0; fi
        if [ "$1" = absent ] && receiver_absent; then return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

open_control
while read -r -t 300 cmd name rest <&3; do
    case "$cmd" in
        *start*)
            echo up >&3
            ;;
        expect)
            expected=$name
            ;;
        run)
            count=${rest%% *}
            args=${rest#* }
            echo "e2e-guest: ---- $name: vorlix-fw $args (x$count)"
            if wait_until present 30; then
                # Repeated runs have a second enumerator beside them: more listings while nodes go away.
                rescan=
                if [ "$count" -gt 1 ]; then
                    rm -f /tmp/stop-rescan
                    vorlix-e2e-rescan /tmp/stop-rescan &
                    rescan=$!
                fi
                i=0
                rc=0
                results=
                case " $args " in
                    *" --results "*)
                        results=${args#*--results }
                        results=${results%% *}
                        ;;
                esac
                while [ $i -lt "$count" ] && [ $rc -eq 0 ]; do
                    if [ -n "$results" ]; then
                        # The host follows the record while the command runs (a row: a receiver handled).
                        # shellcheck disable=SC2086
                        vorlix-fw $args </dev/null &
                        pid=$!
                        sent=0
                        while running $pid; do
                            send_rows
                            sleep 0.1
                        done
                        wait $pid
                        rc=$?
                        send_rows
                    elif [ "$count" -eq 1 ]; then
                        # shellcheck disable=SC2086
                        vorlix-fw $args </dev/null
                        rc=$?
                    else
                        # shellcheck disable=SC2086
                        vorlix-fw $args </dev/null >/tmp/run.log 2>&1
                        rc=$?
                        [ $rc -ne 0 ] && tail -n 20 /tmp/run.log
                    fi
                    i=$((i + 1))
                done
                if [ -n "$rescan" ]; then
                    touch /tmp/stop-rescan
                    wait "$rescan"
                    rescan_rc=$?
                    if [ $rescan_rc -ne 0 ]; then
                        echo "e2e-guest: vorlix-e2e-rescan ended with $rescan_rc"
                        [ $rc -eq 0 ] && rc=$rescan_rc
                    fi
                fi
                [ "$count" -gt 1 ] && echo "e2e-guest: run $i of $count ended with $rc"
                # A crash: the kernel's line names the faulting library and offset.
                [ $rc -ge 128 ] && dmesg | grep -a -A2 'segfault\|traps:'
            else
                echo "e2e-guest: the receiver did not appear"
                rc=99
            fi
            expected=1
            answer "$name" $rc 20
            ;;
        two)
            echo "e2e-guest: ---- $name: vorlix-fw $rest, and a station beside it"
            rc=99
            if wait_until present 30; then
                # shellcheck disable=SC2086
                vorlix-fw $rest </dev/null >/tmp/first.log 2>&1 &
                first=$!
                i=0
                while ! grep -q '^receiver: ' /tmp/first.log && running $first && [ $i -lt 300 ]; do
                    sleep 0.1
                    i=$((i + 1))
                done
                # shellcheck disable=SC2086
                vorlix-fw $rest --watch --count 1 </dev/null >/tmp/second.log 2>&1
                second=$?
                wait $first
                first_rc=$?
                cat /tmp/first.log /tmp/second.log
                if [ $first_rc -lt $second ]; then
                    rc=$((first_rc * 10 + second))
                else
                    rc=$((second * 10 + first_rc))
                fi
            else
                echo "e2e-guest: the receiver did not appear"
            fi
            answer "$name" $rc 20
            ;;
        quit)
            power_off 0
            ;;
    esac
done
echo "e2e-guest: no word from the host"
power_off 3
