#!/usr/bin/env bash
# Prints the unpacked directory of the kernel the e2e guests boot: the image package that linux-image-amd64
# names, downloaded once into build/e2e-cache and unpacked there, not installed. The image is under boot/, the
# modules under lib/modules/.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=$PWD/build/e2e-cache
mkdir -p "$cache"
kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$kpkg" ]; then
    echo "e2e: cannot tell which kernel package linux-image-amd64 names" >&2
    exit 1
fi
kdir=$cache/$kpkg
if [ ! -d "$kdir/boot" ]; then
    deb=$(ls "$cache/${kpkg}"_*.deb 2>/dev/null | head -n1 || true)
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download "$kpkg" >&2)
        deb=$(ls "$cache/${kpkg}"_*.deb | head -n1)
    fi
    rm -rf "$kdir.tmp"
    dpkg -x "$deb" "$kdir.tmp"
    mv "$kdir.tmp" "$kdir"
fi
echo "$kdir"
