#!/usr/bin/env bash
# The downloads of a release, made from two builds of the same tree, into OUT_DIR, and checked: the .deb (CPack,
# stripped, Depends from dpkg-shlibdeps) through lintian with no error and no warning, the manual pages against
# --help, the debug symbols of the Linux programs kept aside, and the Windows zip and installer
# (scripts/windows-package.sh), the installer tried under Wine.
#
#   scripts/package.sh OUT_DIR
#       builds the `package` preset (build/package) with Debian's hardening flags; expects the `windows` preset
#       built with the window probe (build/windows, as scripts/windows.sh leaves it).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
native=build/package
windows=build/windows
mkdir -p "$out"
started=$SECONDS
bash scripts/setup.sh build lintian help2man nsis zip man-db xvfb wine64 binutils

# The flags Debian builds its own packages with: fortified, stack-protected, relro and bind-now.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc 2>/dev/null || echo 2)"

version=$(sed -n 's/^#define VORLIX_VERSION "\(.*\)"$/\1/p' "$native/generated/version.h")
bash scripts/man-pages.sh "$native" --check

# The Debian package. Files and folders get the modes Debian expects whatever the caller's umask.
umask 022
rm -f "$native"/vorlix-update_*.deb
(cd "$native" && cpack -G DEB >/dev/null)
deb=$(ls "$native"/vorlix-update_"$version"_*.deb)
cp "$deb" "$out/"
deb="$out/$(basename "$deb")"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# The debug symbols of what the package strips, for reading a user's crash: one archive beside it.
symbols=$(mktemp -d)
trap 'rm -rf "$symbols"' EXIT
for program in "$native/app/cli/vorlix-fw" "$native/app/qt/vorlix-update"; do
    [ -x "$program" ] || continue
    objcopy --only-keep-debug --compress-debug-sections "$program" "$symbols/$(basename "$program").debug"
done
tar -C "$symbols" --sort=name --owner=0 --group=0 --mtime="@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" \
    -cJf "$out/vorlix-update_${version}_amd64-debug-symbols.tar.xz" .

# lintian: any error or warning fails; what stays is explained in the package's overrides.
# (lintian's own note on running as root is no tag.)
lintian_out=$(lintian --fail-on error,warning --info "$deb" 2>&1 | { grep -v '^running with root privileges' || true; }) || {
    echo "$lintian_out"
    echo "package: lintian found errors or warnings"
    exit 1
}
echo "package: lintian: ${lintian_out:-no tags}"

bash scripts/windows-package.sh "$windows" "$out" --test
echo "package: made and checked in $((SECONDS - started)) s"
