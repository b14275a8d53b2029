#!/usr/bin/env bash
# The page through a real kernel: boots the Linux leg's Debian kernel in QEMU (TCG) with the host's root shared
# read-only over 9p under a tmpfs overlay, and in that guest runs udevd, the page served on localhost, the
# host's Chromium driven by puppeteer-core, and the receiver model behind /dev/uhid (vorlix-e2e-uhid), granted
# to the page by a managed policy naming both of its IDs. Cases: a whole update, an unplug mid-write, a chunk
# never acknowledged (web/test/uhid_test.mjs). Exits 0 when all passed, 1 otherwise; skips (0) where QEMU or
# Chromium cannot run at all.
#
#   e2e-web.sh [--bench]    --bench: no cases, the page's time per chunk against vorlix-fw's instead
#
# Build directories: $VORLIX_E2E_BUILD (default build/e2e) for the programs, build/web for the page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/e2e-lib.sh
. scripts/qemu-lib.sh

mode="test"
[ "${1:-}" = --bench ] && mode=bench
bash scripts/setup.sh web qemu-system-x86 busybox-static libusbredirparser-dev udev

if ! "${QEMU:-qemu-system-x86_64}" --version >/dev/null 2>&1; then
    echo "e2e-web: skipped: QEMU cannot run here"
    exit 0
fi
if ! timeout 60 /usr/bin/chromium --version >/dev/null 2>&1; then
    echo "e2e-web: skipped: Chromium cannot run here"
    exit 0
fi

build=${VORLIX_E2E_BUILD:-$root/build/e2e}
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$((jobs > 2 ? 2 : jobs))
started=$(date +%s)
if [ -z "${VORLIX_PREBUILT:-}" ]; then
    cmake -S tests/e2e -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" -j "$jobs" vorlix-fw vorlix-mkfw vorlix-e2e-uhid
fi
(
    unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    export NODE_PATH=/usr/share/nodejs
    cmake --preset web >/dev/null
    cmake --build --preset web -j "$jobs" --target vorlix-update-web
)
page=$root/build/web/web/page
[ -f "$page/index.html" ] || { echo "e2e-web: no page in $page" >&2; exit 1; }

kdir=$(bash scripts/e2e-kernel.sh)
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

# The initramfs: busybox and the modules, dependencies first; everything else comes from the host's root.
guest=$build/web-guest
e2e_guest_tree "$guest" tests/e2e/guest_init_web.sh "$kdir" virtio_ring virtio virtio_pci_modern_dev \
    virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p overlay hid hid-generic uhid
initrd=$build/web-initrd.gz
e2e_initrd "$guest" "$initrd"

run=$build/web-run
rm -rf "$run"
mkdir -p "$run/fw"
e2e_firmware_files "$build/vorlix/tools/vorlix-mkfw" "$run/fw"
# What the guest runs, read there from the same paths (the guest's root is this one).
cat >"$run/guest.env" <<EOF
ROOT=$root
PAGE=$page
UHID=$build/vorlix-e2e-uhid
FW=$run/fw
FWBIN=$build/vorlix/app/cli/vorlix-fw
PORT=8123
MODE=$mode
EOF

# Three vCPUs: the browser's processes run side by side; it takes minutes to start on one emulated CPU.
qemu_start "$run/console.log" 840 --cpu max --memory 2048 --kernel "$kernel" --initrd "$initrd" \
    --share host / --append "console=ttyS0 loglevel=4 panic=-1 vorlix.env=$run/guest.env" -- -smp 3
# shellcheck disable=SC2154 # $qemu comes from qemu_start
trap 'kill "$qemu" 2>/dev/null || true' EXIT
# The guest ends the run itself (isa-debug-exit: QEMU's status is 2 x the guest's + 1); the bound is
# qemu_start's.
guest_rc=0
wait "$qemu" || guest_rc=$?
trap - EXIT

grep -a '^ok \|^FAIL\|passed in\|^bench:\|e2e-web' "$run/console.log" || true
echo "e2e-web: console log in $run/console.log; $(($(date +%s) - started)) s in all"
if [ "$guest_rc" -eq 1 ]; then
    if [ "$mode" = bench ]; then
        grep -a '^bench:' "$run/console.log" >"$run/bench.txt"
    fi
    exit 0
fi
if [ "$guest_rc" -eq 124 ]; then
    echo "e2e-web: FAILED: the guest did not end in time" >&2
else
    echo "e2e-web: FAILED: the guest ended with $(((guest_rc - 1) / 2)); the console's last lines:" >&2
fi
tail -n 40 "$run/console.log" >&2
exit 1
