#!/usr/bin/env bash
# End to end through a real kernel: boots Debian's own kernel in QEMU (TCG, no KVM needed), plugs an emulated
# receiver into the guest's xHCI controller over usbredir, and runs the release vorlix-fw in the guest against
# it, case after case (see docs/e2e.md). Exits 0 when every case gave its expected result,
# 3 when vorlix-fw crashed in the guest, 4 when the guest never became ready (twice), 1 for any other failure.
#
# Build directory: $VORLIX_E2E_BUILD (default build/e2e). The kernel package is cached in build/e2e-cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/e2e-lib.sh
. scripts/qemu-lib.sh

bash scripts/setup.sh e2e

build=${VORLIX_E2E_BUILD:-$root/build/e2e}
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$((jobs > 2 ? 2 : jobs))
started=$(date +%s)

# VORLIX_PREBUILT: scripts/test.sh built them already, before starting this leg beside others on the same tree.
if [ -z "${VORLIX_PREBUILT:-}" ]; then
    cmake -S tests/e2e -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" -j "$jobs" vorlix-fw vorlix-mkfw vorlix-e2e vorlix-e2e-rescan
fi

# The kernel: the image package that linux-image-amd64 names, unpacked, not installed.
kdir=$(bash scripts/e2e-kernel.sh)
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

# The guest: busybox, the USB and HID modules, vorlix-fw with its shared libraries, the firmware files.
guest=$build/guest
e2e_guest_tree "$guest" tests/e2e/guest_init.sh "$kdir" usb-common usbcore xhci-hcd xhci-pci hid usbhid hid-generic
fw_bin=$build/vorlix/app/cli/vorlix-fw
cp "$fw_bin" "$guest/bin/vorlix-fw"
cp "$build/vorlix-e2e-rescan" "$guest/bin/vorlix-e2e-rescan"
for lib in $(ldd "$fw_bin" "$build/vorlix-e2e-rescan" | awk '/=> \// {print $3} /^\t\/lib64/ {print $1}' | sort -u); do
    mkdir -p "$guest$(dirname "$lib")"
    cp -L "$lib" "$guest$lib"
done
e2e_firmware_files "$build/vorlix/tools/vorlix-mkfw" "$guest/fw"
initrd=$build/initrd.gz
e2e_initrd "$guest" "$initrd"

# One run of the guest and the cases; its host side's exit status in $host_rc, the guest's in $guest_rc.
# QEMU is the server of both sockets; the run ends through isa-debug-exit when the guest is told to quit.
run_once() {
    run=$build/run
    rm -rf "$run"
    mkdir -p "$run"
    qemu_start "$run/console.log" 900 --memory 256 --control "$run/control.sock" --kernel "$kernel" \
        --initrd "$initrd" --usb "$run/usb.sock:1" --usb "$run/usb2.sock:2"
    trap 'kill "$qemu" 2>/dev/null || true' EXIT

    host_rc=0
    timeout 800 "$build/vorlix-e2e" --usb "$run/usb.sock" --usb2 "$run/usb2.sock" --control "$run/control.sock" \
        --firmware "$guest/fw" ${VORLIX_E2E_ONLY:+--only "$VORLIX_E2E_ONLY"} || host_rc=$?

    e2e_stop_guest "$qemu" 30
    trap - EXIT
}

e2e_run_twice_if_not_ready e2e

echo "e2e: console log in $run/console.log; $(($(date +%s) - started)) s in all"
e2e_verdict e2e "$host_rc" "$guest_rc" "$run/console.log" 40
