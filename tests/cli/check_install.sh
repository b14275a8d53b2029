#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user's system would get: the command line, the
# udev rule, the desktop entry, the metainfo and the icons, the manual pages, the bash completion, the copyright
# file and the changelog; that the metainfo's newest release is the program's version; and that the desktop
# entry and the metainfo pass their validators. Exits 77 (skipped) only when a validator is not installed.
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
need share/man/man1/vorlix-fw.1.gz
need share/bash-completion/completions/vorlix-fw
need share/doc/vorlix-fw/copyright
need share/doc/vorlix-fw/changelog.gz
if [ -x "$prefix/bin/vorlix-update" ]; then
    need share/man/man1/vorlix-update.1.gz
    need share/doc/vorlix-update/copyright
    need share/doc/vorlix-update/changelog.gz
fi
[ $fail -eq 0 ] || exit 1

# One version: the program's, the newest AppStream release, the changelog's and the manual page's.
version=$("$prefix/bin/vorlix-fw" --version | head -1)
version=${version#vorlix-fw }
release=$(grep -o '<release version="[^"]*"' "$prefix/share/metainfo/com.vorlix.update.metainfo.xml" | head -1 |
    sed 's/.*version="//; s/"$//')
changelog=$(gzip -dc "$prefix/share/doc/vorlix-fw/changelog.gz" | head -1 | sed 's/^[^(]*(\([^)]*\)).*/\1/')
page=$(gzip -dc "$prefix/share/man/man1/vorlix-fw.1.gz" | sed -n 's/^\.TH .* "vorlix-fw \([^"]*\)" .*/\1/p')
for other in "metainfo release:$release" "changelog:$changelog" "manual page:$page"; do
    if [ "${other#*:}" != "$version" ]; then
        echo "vorlix-fw --version says $version, the ${other%%:*} says ${other#*:}"
        exit 1
    fi
done
# The page renders without a complaint from man.
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=100 man --warnings -l "$prefix/share/man/man1/vorlix-fw.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man -l vorlix-fw.1: $warnings"; exit 1; }
fi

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
