#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user's system would get: the command line, the
# udev rule, the desktop entry, the metainfo and the icons, and that the desktop entry and the metainfo pass
# their validators. Exits 77 (skipped) only when a validator is not installed.
set -euo pipefail
build=$1
prefix=$2
source=$3

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() {
    if [ ! -f "$prefix/$1" ]; then
        echo "missing from the install tree: $1"
        fail=1
    fi
}
need bin/vorlix-fw
need lib/udev/rules.d/70-vorlix-receiver.rules
need share/applications/vorlix-update.desktop
need share/metainfo/com.vorlix.update.metainfo.xml
if [ -f "$source/res/icons/vorlix-update.svg" ]; then
    need share/icons/hicolor/scalable/apps/vorlix-update.svg
fi
if [ -f "$source/res/icons/vorlix-update-32.png" ]; then
    need share/icons/hicolor/32x32/apps/vorlix-update.png
fi
[ $fail -eq 0 ] || exit 1

# The rule: both product IDs of this vendor on hidraw, uaccess, and nothing that widens access.
rule="$prefix/lib/udev/rules.d/70-vorlix-receiver.rules"
for pid in 3109 3208; do
    grep -Eq "^SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw\*\", ATTRS\{idVendor\}==\"1d7a\", ATTRS\{idProduct\}==\"$pid\", TAG\+=\"uaccess\"$" "$rule" ||
        { echo "the rule does not cover product $pid"; exit 1; }
done
if grep -v '^#' "$rule" | grep -Eq 'MODE|GROUP|OWNER'; then
    echo "the rule sets a mode, group or owner"
    exit 1
fi
if [ "$(grep -vc '^#' "$rule")" -ne 2 ]; then
    echo "the rule has lines besides the two receiver modes"
    exit 1
fi

"$prefix/bin/vorlix-fw" --help >/dev/null

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
desktop-file-validate "$prefix/share/applications/vorlix-update.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/com.vorlix.update.metainfo.xml"
echo "install tree checked"
