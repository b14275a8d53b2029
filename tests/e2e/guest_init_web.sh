#!/bin/busybox sh
# PID 1 of the browser leg's guest, from its initramfs. Loads virtio, 9p, overlayfs and the HID modules, mounts
# the host's root (shared read-only over 9p as "host") under a tmpfs overlay, so that the host's own programs
# run here and whatever they write stays in the guest, puts the browser policy into the overlay, and hands
# over to tests/e2e/guest_web.sh in that root as the new PID 1. The file named by vorlix.env= on the kernel's
# command line (on the host's tree) tells that script what to run.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
. /lib/guest_lib.sh
load_modules

env=
for word in $(cat /proc/cmdline); do
    case $word in
        vorlix.env=*) env=${word#vorlix.env=} ;;
    esac
done

new=/merged
mkdir -p /host /rw "$new"
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=524288,cache=loose host /host ||
    { echo "e2e-web-guest: cannot mount the host's root"; power_off 2; }
mount -t tmpfs -o size=1200m tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work "$new" ||
    { echo "e2e-web-guest: cannot mount the overlay"; power_off 2; }
if [ -z "$env" ] || [ ! -f "$new$env" ]; then
    echo "e2e-web-guest: no vorlix.env"
    power_off 2
fi
echo "e2e-web-guest: the host's root mounted after $(cut -d' ' -f1 /proc/uptime) s"

for d in proc sys dev; do
    mount --move "/$d" "$new/$d"
done
mkdir -p "$new/dev/shm" "$new/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$new/dev/shm"
mount -t devpts devpts "$new/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$new/tmp"
mount -t tmpfs tmpfs "$new/run"
ip link set lo up

# The administrator's grant of both receivers to the page's origin: no chooser for either mode.
port=$(sed -n 's/^PORT=//p' "$new$env")
mkdir -p "$new/etc/chromium/policies/managed"
cat >"$new/etc/chromium/policies/managed/vorlix-webhid.json" <<EOF
{"WebHidAllowDevicesForUrls": [{"devices": [{"vendor_id": 7546, "product_id": 12553},
 {"vendor_id": 7546, "product_id": 12808}], "urls": ["http://localhost:$port"]}]}
EOF

root=$(sed -n 's/^ROOT=//p' "$new$env")
exec switch_root "$new" /bin/bash "$root/tests/e2e/guest_web.sh" "$env"
