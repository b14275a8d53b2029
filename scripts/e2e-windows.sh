#!/usr/bin/env bash
# The Windows leg of the end-to-end run: the release vorlix-fw.exe, cross-built with mingw-w64, under Wine's
# HID stack (winebus over hidraw, the HID class driver, SetupAPI) in the same kind of QEMU guest as
# scripts/e2e.sh, against the same emulated receiver and with the same cases and judging (vorlix-e2e).
# Wine comes from this machine's root, shared read-only into the guest over 9p; the Wine prefix is made here
# (see the README, "End to end through a real kernel"). Exits 0 when every case gave its expected result.
#
# Build directories: build/windows (the .exe), $VORLIX_E2E_BUILD (default build/e2e; vorlix-e2e and
# vorlix-mkfw), build/e2e-windows (the guest, the prefix, the run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/e2e-lib.sh
. scripts/qemu-lib.sh
. scripts/wine-lib.sh

bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 googletest xvfb xdotool x11-apps netpbm

build=${VORLIX_E2E_BUILD:-$root/build/e2e}
work=$root/build/e2e-windows
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$((jobs > 2 ? 2 : jobs))
started=$(date +%s)

# VORLIX_PREBUILT: scripts/test.sh built them already, before starting this leg beside others on the same trees.
if [ -z "${VORLIX_PREBUILT:-}" ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j "$jobs" --target vorlix-fw vorlix-update window_probe receiver_listed
    cmake -S tests/e2e -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" -j "$jobs" vorlix-fw vorlix-mkfw vorlix-e2e
fi
fw_exe=$root/build/windows/app/cli/vorlix-fw.exe

kdir=$(bash scripts/e2e-kernel.sh)
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

# The prefix, made here once per run (about ten seconds), with winebus on its hidraw bus alone: no SDL bus
# (without its library it fails, and the hidraw bus would never start after it), no udev daemon (the guest
# has none; winebus then watches /dev itself), no input devices.
prefix=$work/wineprefix
mkdir -p "$work"
winebus='HKLM\System\CurrentControlSet\Services\winebus'
wine_prefix_init "$prefix" "$winebus" "Enable SDL" REG_DWORD 0 "$winebus" DisableUdevd REG_DWORD 1 \
    "$winebus" DisableInput REG_DWORD 1
timeout 60 "$wineserver" -w
unset WINEPREFIX WINEARCH WINEDEBUG
if ! grep -q '"DisableUdevd"=dword:00000001' "$prefix/system.reg"; then
    echo "e2e-windows: the winebus settings did not reach $prefix/system.reg" >&2
    exit 1
fi

# The guest: busybox, the USB, HID, virtio, 9p and overlay modules, the firmware files, and where the
# prefix, the programs and the click-through script are.
guest=$work/guest
e2e_guest_tree "$guest" tests/e2e/guest_init_windows.sh "$kdir" usb-common usbcore xhci-hcd xhci-pci hid usbhid \
    hid-generic virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet 9pnet_virtio netfs \
    fscache 9p overlay
printf 'WINEPREFIX=%q\nFONTCONFIG_FILE=%q\nFW_EXE=%q\nWIN_BUILD=%q\nSOURCE=%q\nNATIVE_FW=%q\n' "$prefix" \
    "$FONTCONFIG_FILE" "$fw_exe" "$root/build/windows" "$root" "$build/vorlix/app/cli/vorlix-fw" >"$guest/e2e.env"
e2e_firmware_files "$build/vorlix/tools/vorlix-mkfw" "$guest/fw"
# Long enough to close the dialog halfway through, with a probe of the window taking a Wine start each.
"$build/vorlix/tools/vorlix-mkfw" --version 216 --body-length 524288 --seed 7 "$guest/fw/big.dat"
initrd=$work/initrd.gz
e2e_initrd "$guest" "$initrd"

# One run of the guest and the cases; its host side's exit status in $host_rc, the guest's in $guest_rc.
# SMAP under TCG kills every Wine process (an oops on the way back from a system call): -cpu max without it.
run_once() {
    run=$work/run
    rm -rf "$run"
    mkdir -p "$run"
    qemu_start "$run/console.log" 4000 --cpu max,smap=off --memory 2048 --control "$run/control.sock" \
        --kernel "$kernel" --initrd "$initrd" --share hostroot / --usb "$run/usb.sock"
    trap 'kill "$qemu" 2>/dev/null || true' EXIT

    # Per case: Wine's start (8-10 s under TCG, a minute and more on a loaded machine), the guest's wait for
    # winebus to hold the receiver (up to 240 s) and the slower boot-mode listing (about 7.5 s after the
    # boot request, each way) on top of the Linux leg's bounds; --boot-timeout covers that listing with
    # room for a loaded machine (on two cores with a busy loop, beside the Linux guest's soak, it once took
    # over 40 s; the wait ends when the receiver is listed). The soak of the Linux leg (30 runs in a row) is
    # left out: with a Wine start per run it would take ten minutes here, and it tests the Linux enumeration.
    # Two programs on one receiver is judged in the Linux guest, whose shell starts them side by side.
    host_rc=0
    timeout 3900 "$build/vorlix-e2e" --native --dialog --usb "$run/usb.sock" --control "$run/control.sock" \
        --firmware "$guest/fw" --ready-timeout 600 --extra-seconds 300 --flash-args "--boot-timeout 120" \
        --skip soak-boot-mode-round-trips --skip two-programs-one-receiver \
        ${VORLIX_E2E_ONLY:+--only "$VORLIX_E2E_ONLY"} || host_rc=$?

    e2e_stop_guest "$qemu" 60
    trap - EXIT
}

e2e_run_twice_if_not_ready e2e-windows

echo "e2e-windows: console log in $run/console.log; $(($(date +%s) - started)) s in all"
e2e_verdict e2e-windows "$host_rc" "$guest_rc" "$run/console.log" 60
