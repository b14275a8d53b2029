#!/usr/bin/env bash
# The packages as a user installs them, each into a clean Debian 12 chroot made by debootstrap (minbase) from
# the mirror this machine's apt uses: `apt install ./vorlix-fw_….deb` alone, which must pull in nothing of a
# desktop (only what the command line links), then, in a second fresh copy, both packages with the dialog;
# the programs run from there. Needs root and the network to that mirror; slow (minutes), so not part of the
# test command.
#
#   sudo bash scripts/check_deb_install.sh vorlix-fw_V_amd64.deb vorlix-update_V_amd64.deb
set -euo pipefail
fw_deb=$(realpath "$1")
update_deb=$(realpath "$2")
bash "$(dirname "$0")/setup.sh" build debootstrap
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
base=$(mktemp -d /tmp/vorlix-chroot.XXXXXX)
roots=()
cleanup() {
    local root
    for root in "${roots[@]}"; do
        umount "$root/proc" 2>/dev/null || true
        rm -rf "$root"
    done
    rm -rf "$base"
}
trap cleanup EXIT
timeout 1200 debootstrap --variant=minbase bookworm "$base" "$mirror" >"$base.log" 2>&1 ||
    { tail -20 "$base.log"; exit 1; }
rm -f "$base.log"

# fresh_root: a copy of the minbase system with the packages' files in /tmp and /proc mounted; its path in $root.
fresh_root() {
    root=$(mktemp -d /tmp/vorlix-chroot.XXXXXX)
    roots+=("$root")
    cp -a "$base/." "$root/"
    mount -t proc proc "$root/proc"
    cp "$fw_deb" "$update_deb" "$root/tmp/"
}
# shellcheck disable=SC2016 # dpkg-query's own format
installed() { chroot "$root" dpkg-query -W -f '${Package}\n' | sort; }
apt_install() {
    chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get install -y -qq "$@" >/dev/null
}

fresh_root
before=$(installed)
apt_install "/tmp/$(basename "$fw_deb")"
pulled=$(comm -13 <(echo "$before") <(installed))
echo "check_deb_install: vorlix-fw pulled $(grep -c . <<<"$pulled") packages: $(tr '\n' ' ' <<<"$pulled")"
if grep -E '^(libqt|qt6|libx11|libxcb|libgtk|libgl|libegl|mesa|libwayland|libdrm|libgbm|systemd$)' <<<"$pulled"; then
    echo "check_deb_install: vorlix-fw pulled the desktop packages above"
    exit 1
fi
chroot "$root" vorlix-fw --version
chroot "$root" vorlix-fw --simulate --json list
chroot "$root" sh -c 'dpkg -L vorlix-fw | grep -c .' | sed 's/^/vorlix-fw files installed: /'

fresh_root
apt_install "/tmp/$(basename "$fw_deb")" "/tmp/$(basename "$update_deb")"
chroot "$root" vorlix-fw --version
chroot "$root" vorlix-update --version
# No display in the chroot: the dialog says so and exits with 3.
rc=0
chroot "$root" env -u DISPLAY -u WAYLAND_DISPLAY vorlix-update || rc=$?
[ $rc -eq 3 ] || { echo "check_deb_install: vorlix-update without a display exited $rc, not 3"; exit 1; }
chroot "$root" sh -c 'dpkg -L vorlix-update | grep -c .' | sed 's/^/vorlix-update files installed: /'
echo "check_deb_install: installed with apt in clean chroots, vorlix-fw alone without a desktop, and the programs run"
