#!/usr/bin/env bash
# The package as a user installs it: `apt install ./vorlix-update_….deb` in a clean Debian 12 chroot made by
# debootstrap (minbase) from the mirror this machine's apt uses, then the programs run from there. Needs root
# and the network to that mirror; slow (minutes), so not part of the test command.
#
#   sudo bash scripts/check_deb_install.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
bash "$(dirname "$0")/setup.sh" build debootstrap
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
root=$(mktemp -d /tmp/vorlix-chroot.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
timeout 1200 debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -20 "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get install -y -qq \
    "/tmp/$(basename "$deb")" >/dev/null
chroot "$root" vorlix-fw --version
chroot "$root" vorlix-update --version
chroot "$root" vorlix-fw --simulate --json list
chroot "$root" sh -c 'dpkg -L vorlix-update | grep -c .' | sed 's/^/files installed: /'
echo "check_deb_install: installed with apt in a clean chroot, and the programs run"
