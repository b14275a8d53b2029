# shellcheck shell=bash
# The QEMU guest the real-kernel legs boot: an x86-64 q35 machine under TCG (no KVM needed) with qboot, no
# display and no default devices, the guest's console on QEMU's stdio (ttyS0), and isa-debug-exit so that the
# guest ends the run with a status. What differs between legs comes as options. Sourced.
#
# qemu_start LOG SECONDS [OPTION]... [-- QEMU_ARG...]: starts QEMU in the background, bounded by SECONDS, its
# console (and QEMU's own messages) into LOG, its stdin /dev/null; its process ID in $qemu. Options, put on
# the command line in this order whatever order they come in:
#   --cpu MODEL            -cpu MODEL (QEMU's default CPU otherwise)
#   --memory MB            the guest's memory (256 otherwise)
#   --control SOCKET       a second serial port (ttyS1) on a socket QEMU serves, for a host side to drive
#                          the guest
#   --kernel FILE          the kernel (required)
#   --initrd FILE          its initramfs
#   --append TEXT          the kernel's command line ("console=ttyS0 loglevel=4 panic=-1" otherwise)
#   --share TAG PATH       PATH shared read-only over 9p, mounted in the guest by TAG (repeatable)
#   --usb SOCKET[:PORT]    a usb-redir device on an xHCI controller, on a socket QEMU serves, at PORT if
#                          given (repeatable; the controller comes with the first)
# The arguments after -- go to QEMU as they are, after all of the above (more -device or -chardev options).
# QEMU names the program, qemu-system-x86_64 otherwise.
qemu_start() {
    local log=$1 seconds=$2
    shift 2
    local cpu="" memory=256 control="" kernel="" initrd="" append="console=ttyS0 loglevel=4 panic=-1"
    local shares=() usbs=() extra=()
    while [ $# -gt 0 ]; do
        case $1 in
        --cpu) cpu=$2 && shift 2 ;;
        --memory) memory=$2 && shift 2 ;;
        --control) control=$2 && shift 2 ;;
        --kernel) kernel=$2 && shift 2 ;;
        --initrd) initrd=$2 && shift 2 ;;
        --append) append=$2 && shift 2 ;;
        --share) shares+=("$2" "$3") && shift 3 ;;
        --usb) usbs+=("$2") && shift 2 ;;
        --) shift && extra=("$@") && break ;;
        *)
            echo "qemu_start: unknown option $1" >&2
            return 2
            ;;
        esac
    done
    if [ -z "$kernel" ]; then
        echo "qemu_start: no --kernel" >&2
        return 2
    fi
    local args=(-machine q35 -accel tcg)
    [ -z "$cpu" ] || args+=(-cpu "$cpu")
    args+=(-bios /usr/share/qemu/qboot.rom -m "$memory" -nographic -no-reboot -nodefaults -serial stdio)
    [ -z "$control" ] ||
        args+=(-chardev "socket,id=ctl,path=$control,server=on,wait=off" -device "isa-serial,chardev=ctl")
    args+=(-kernel "$kernel")
    [ -z "$initrd" ] || args+=(-initrd "$initrd")
    args+=(-append "$append" -device "isa-debug-exit,iobase=0xf4,iosize=4")
    local i
    for ((i = 0; i < ${#shares[@]}; i += 2)); do
        args+=(-virtfs "local,path=${shares[i + 1]},mount_tag=${shares[i]},security_model=none,readonly=on,multidevs=remap")
    done
    [ ${#usbs[@]} -eq 0 ] || args+=(-device "qemu-xhci,id=xhci")
    for i in "${!usbs[@]}"; do
        local socket=${usbs[i]} port=""
        # The port is what follows the last colon, when that is a number.
        if [[ $socket =~ ^(.*):([0-9]+)$ ]]; then
            socket=${BASH_REMATCH[1]} port=,port=${BASH_REMATCH[2]}
        fi
        args+=(-chardev "socket,id=ur$i,path=$socket,server=on,wait=off"
            -device "usb-redir,chardev=ur$i,bus=xhci.0$port")
    done
    timeout "$seconds" "${QEMU:-qemu-system-x86_64}" "${args[@]}" "${extra[@]}" </dev/null >"$log" 2>&1 &
    # shellcheck disable=SC2034 # for the script that called
    qemu=$!
}
