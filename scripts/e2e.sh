#!/usr/bin/env bash
# End to end through a real kernel: boots Debian's own kernel in QEMU (TCG, no KVM needed), plugs an emulated
# receiver into the guest's xHCI controller over usbredir, and runs the release vorlix-fw in the guest against
# it, case after case (see docs/e2e.md). Exits 0 when every case gave its expected result,
# 3 when vorlix-fw crashed in the guest, 4 when the guest never became ready, 1 for any other failure.
#
# Build directory: $VORLIX_E2E_BUILD (default build/e2e). The kernel package is cached in build/e2e-cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh e2e

build=${VORLIX_E2E_BUILD:-$root/build/e2e}
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$((jobs > 2 ? 2 : jobs))
started=$(date +%s)

cmake -S tests/e2e -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "$jobs" vorlix-fw vorlix-mkfw vorlix-e2e vorlix-e2e-rescan

# The kernel: the image package that linux-image-amd64 names, unpacked, not installed.
kdir=$(bash scripts/e2e-kernel.sh)
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

# The guest: busybox, the USB and HID modules, vorlix-fw with its shared libraries, the firmware files.
guest=$build/guest
rm -rf "$guest"
mkdir -p "$guest"/{bin,lib/modules,fw,proc,sys,dev,tmp}
cp /bin/busybox "$guest/bin/busybox"
cp tests/e2e/guest_init.sh "$guest/init"
chmod +x "$guest/init"
for m in usb-common usbcore xhci-hcd xhci-pci hid usbhid hid-generic; do
    cp "$(find "$kdir/lib/modules" -name "$m.ko" | head -n1)" "$guest/lib/modules/"
done
fw_bin=$build/vorlix/app/cli/vorlix-fw
cp "$fw_bin" "$guest/bin/vorlix-fw"
cp "$build/vorlix-e2e-rescan" "$guest/bin/vorlix-e2e-rescan"
for lib in $(ldd "$fw_bin" "$build/vorlix-e2e-rescan" | awk '/=> \// {print $3} /^\t\/lib64/ {print $1}' | sort -u); do
    mkdir -p "$guest$(dirname "$lib")"
    cp -L "$lib" "$guest$lib"
done
"$build/vorlix/tools/vorlix-mkfw" --version 216 --body-length 16384 --seed 7 "$guest/fw/good.dat"
"$build/vorlix/tools/vorlix-mkfw" --version 216 --body-length 16384 --seed 7 --type 0x1234 "$guest/fw/wrong-type.dat"
"$build/vorlix/tools/vorlix-mkfw" --version 216 --body-length 460 --seed 9 "$guest/fw/small.dat"
initrd=$build/initrd.gz
(cd "$guest" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$initrd"

# QEMU is the server of both sockets; the run ends through isa-debug-exit when the guest is told to quit.
run=$build/run
rm -rf "$run"
mkdir -p "$run"
timeout 900 qemu-system-x86_64 -machine q35 -accel tcg -bios /usr/share/qemu/qboot.rom -m 256 \
    -nographic -no-reboot -nodefaults -serial stdio \
    -chardev socket,id=ctl,path="$run/control.sock",server=on,wait=off -device isa-serial,chardev=ctl \
    -kernel "$kernel" -initrd "$initrd" -append "console=ttyS0 loglevel=4 panic=-1" \
    -device isa-debug-exit,iobase=0xf4,iosize=4 \
    -device qemu-xhci,id=xhci \
    -chardev socket,id=ur0,path="$run/usb.sock",server=on,wait=off -device usb-redir,chardev=ur0,bus=xhci.0,port=1 \
    -chardev socket,id=ur1,path="$run/usb2.sock",server=on,wait=off -device usb-redir,chardev=ur1,bus=xhci.0,port=2 \
    </dev/null >"$run/console.log" 2>&1 &
qemu=$!
trap 'kill "$qemu" 2>/dev/null || true' EXIT

host_rc=0
timeout 800 "$build/vorlix-e2e" --usb "$run/usb.sock" --usb2 "$run/usb2.sock" --control "$run/control.sock" --firmware "$guest/fw" \
    ${VORLIX_E2E_ONLY:+--only "$VORLIX_E2E_ONLY"} || host_rc=$?

# The guest powers off on "quit"; give it a bound, then stop it.
guest_rc=0
for _ in $(seq 1 60); do
    kill -0 "$qemu" 2>/dev/null || break
    sleep 0.5
done
kill "$qemu" 2>/dev/null || true
wait "$qemu" || guest_rc=$?
trap - EXIT

echo "e2e: console log in $run/console.log; $(( $(date +%s) - started )) s in all"
# The host side's status is passed on: 3 when vorlix-fw crashed in the guest, 4 when the guest never became
# ready (the only failure worth a second run), 1 for any other.
if [ "$host_rc" -eq 3 ]; then
    echo "e2e: FAILED: vorlix-fw crashed in the guest; its last lines and the kernel's:" >&2
    grep -a -B3 -A3 'terminate called\|what()\|segfault\|traps:\|Aborted\|Segmentation' "$run/console.log" >&2 || true
    exit 3
fi
if [ "$host_rc" -ne 0 ]; then
    echo "e2e: FAILED (host side exit $host_rc); the guest console ends:" >&2
    tail -n 40 "$run/console.log" >&2
    [ "$host_rc" -eq 4 ] && exit 4
    exit 1
fi
# isa-debug-exit: status 0 from the guest is QEMU exit code 1.
if [ "$guest_rc" -ne 1 ]; then
    echo "e2e: FAILED (guest ended with QEMU exit $guest_rc)" >&2
    tail -n 40 "$run/console.log" >&2
    exit 1
fi
echo "e2e: passed"
