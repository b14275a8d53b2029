#!/usr/bin/env bash
# What each package pulls into a machine: nothing of a desktop (Qt, X, GTK, Mesa, Wayland) reachable from the
# command line's package, whose Depends are the libraries vorlix-fw links; the dialog's package depends on the
# command line's of the same version (for the udev rule) and on Qt's translations. The dependencies are
# followed through this machine's apt lists, as apt would follow them on a user's.
#
#   scripts/check_deb_depends.sh vorlix-fw_V_ARCH.deb vorlix-update_V_ARCH.deb
set -euo pipefail
fw_deb=$1
update_deb=$2
# The first packages of a desktop that a dependency chain would reach.
desktop='^(libqt[0-9]|qt[0-9]|libx11-|libxcb|libxext|libxrender|libxkbcommon|libgtk|libgdk|libgl[0-9x]|libglx|libegl|libgles|libgbm|mesa-|libdrm|libwayland|libvulkan)'

# Every package apt would install for these Depends (alternatives and versions aside: all are followed).
closure() {
    local names
    names=$(sed 's/[,|]/\n/g' <<<"$1" | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//' | grep -v '^$' || true)
    [ -n "$names" ] || return 0
    # shellcheck disable=SC2086 # one name per word
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
        --no-enhances $names 2>/dev/null | grep -v '^ ' | sed 's/^<\(.*\)>$/\1/' | sort -u
}

failed=0
fw_depends=$(dpkg-deb -f "$fw_deb" Depends)
fw_all=$(closure "$fw_depends")
[ -n "$fw_all" ] || { echo "check_deb_depends: apt knows none of vorlix-fw's Depends ($fw_depends); run apt-get update"; exit 1; }
if grep -E "$desktop" <<<"$fw_all" | sed 's/^/  /' | grep .; then
    echo "check_deb_depends: vorlix-fw's Depends ($fw_depends) reach the desktop packages above"
    failed=1
fi
echo "check_deb_depends: vorlix-fw depends on $fw_depends; $(wc -l <<<"$fw_all") packages in all, none of a desktop"

update_depends=$(dpkg-deb -f "$update_deb" Depends)
version=$(dpkg-deb -f "$fw_deb" Version)
for needed in "vorlix-fw (= $version)" qt6-translations-l10n; do
    grep -qF "$needed" <<<"$update_depends" || {
        echo "check_deb_depends: vorlix-update does not depend on $needed: $update_depends"
        failed=1
    }
done
# The same pattern finds Qt behind the dialog's package: the check above can see what it looks for.
grep -qE "$desktop" <<<"$(closure "$update_depends")" || {
    echo "check_deb_depends: the desktop pattern finds nothing behind vorlix-update either; the check is blind"
    failed=1
}
# Nothing but the dialog's own files in its package: the command line, its page and the rule are vorlix-fw's.
for deb in "$fw_deb" "$update_deb"; do
    dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"${deb%.deb}.files"
done
for file in /usr/bin/vorlix-fw /usr/lib/udev/rules.d/70-vorlix-receiver.rules /usr/share/man/man1/vorlix-fw.1.gz \
    /usr/share/bash-completion/completions/vorlix-fw; do
    grep -qxF "$file" "${fw_deb%.deb}.files" || { echo "check_deb_depends: vorlix-fw lacks $file"; failed=1; }
    ! grep -qxF "$file" "${update_deb%.deb}.files" || { echo "check_deb_depends: vorlix-update holds $file too"; failed=1; }
done
for file in /usr/bin/vorlix-update /usr/share/applications/vorlix-update.desktop; do
    grep -qxF "$file" "${update_deb%.deb}.files" || { echo "check_deb_depends: vorlix-update lacks $file"; failed=1; }
done
rm -f "${fw_deb%.deb}.files" "${update_deb%.deb}.files"
[ $failed -eq 0 ] || exit 1
echo "check_deb_depends: vorlix-update depends on $update_depends"
