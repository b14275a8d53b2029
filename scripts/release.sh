#!/usr/bin/env bash
# One release: from a clean tree (the committed HEAD, exported afresh, so that nothing uncommitted or left in
# build/ goes in), the Debian package, the Windows zip and installer, and the source archive, with SHA256SUMS
# over them, into dist/. What it made is checked on the way (lintian, the manual pages, the installer under
# Wine: scripts/package.sh), and sha256sum -c at the end.
#
#   bash scripts/release.sh [--check-reproducible]
#
# --check-reproducible then builds every download a second time from another export of the same commit, at
# another path, with another time zone (Asia/Shanghai) and umask (002), and fails unless each file is the same
# byte for byte as the first build's.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
started=$SECONDS
check_reproducible=false
case "${1:-}" in
    "") ;;
    --check-reproducible) check_reproducible=true ;;
    *) echo "usage: scripts/release.sh [--check-reproducible]"; exit 64 ;;
esac

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: the tree has uncommitted changes; a release is made from what is committed"
    exit 1
fi
commit=$(git rev-parse --short HEAD)
# The commit both builds export: a commit made while the release runs must not slip into the second.
head=$(git rev-parse HEAD)
version=$(sed -n 's/^project(vorlix-update VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt"; exit 1; }
# Every time stamp in the downloads is the commit's.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$head")

dist="$repo/dist"
rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source archive, and the clean tree the downloads are built from: the same files.
source="vorlix-update-$version.tar.gz"
git archive --format=tar.gz --prefix="vorlix-update-$version/" -o "$dist/$source" "$head"
tar -C "$work" -xzf "$dist/$source"
# The exported tree is no repository: the scripts take the commit's time from SOURCE_DATE_EPOCH.
tree="$work/vorlix-update-$version"

# build TREE OUT [package.sh's options]: the downloads of the exported tree into OUT.
build() {
    (
        cd "$1"
        bash scripts/setup.sh build g++-mingw-w64-x86-64-posix wine64 fonts-wine googletest xvfb
        cmake --preset windows >/dev/null
        cmake --build --preset windows -j "$(nproc 2>/dev/null || echo 2)" \
            --target vorlix-update vorlix-fw vorlix-path window_probe
        bash scripts/package.sh "$2" "${@:3}"
        bash scripts/web-package.sh "$2"
    )
}
build "$tree" "$dist"
# The checksums of everything left, the debug symbols included.
(cd "$dist" && sha256sum -- *.deb *.zip *-setup.exe "$source" *.tar.xz >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)

if $check_reproducible; then
    # The same commit, exported and built again somewhere else, as another user on another machine would.
    again="$work/second-build/elsewhere"
    mkdir -p "$again/dist"
    (
        umask 002
        export TZ=Asia/Shanghai
        git archive --format=tar.gz --prefix="vorlix-update-$version/" -o "$again/dist/$source" "$head"
        tar -C "$again" -xzf "$again/dist/$source"
        build "$again/vorlix-update-$version" "$again/dist" --no-wine
    )
    differ=()
    compared=0
    for file in "$dist"/*; do
        name=$(basename "$file")
        [ "$name" = SHA256SUMS ] && continue
        compared=$((compared + 1))
        if cmp -s "$file" "$again/dist/$name"; then
            echo "release: the same in both builds: $name"
        else
            differ+=("$name")
        fi
    done
    for file in "$again/dist"/*; do
        name=$(basename "$file")
        [ -e "$dist/$name" ] || differ+=("$name (only in the second build)")
    done
    if [ ${#differ[@]} -gt 0 ]; then
        echo "release: not reproducible: another path, TZ=Asia/Shanghai and umask 002 gave other bytes for: ${differ[*]}"
        exit 1
    fi
    echo "release: reproducible: the second build (another path, TZ=Asia/Shanghai, umask 002) gave the same $compared files"
fi

echo "release: vorlix-update $version ($commit), made and checked in $((SECONDS - started)) s; in dist/:"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{print "  " $5 "\t" $NF}')
