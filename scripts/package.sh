#!/usr/bin/env bash
# The downloads of a release, made from two builds of the same tree, into OUT_DIR, and checked: the two .debs
# (CPack, stripped, Depends from dpkg-shlibdeps) through lintian with no error and no warning and their
# dependencies against what each may pull in, the manual pages against --help, the dialog without a display,
# the debug symbols of the Linux programs kept aside, and the Windows zip and installer
# (scripts/windows-package.sh), the installer tried under Wine.
#
#   scripts/package.sh OUT_DIR [--no-wine]
#       builds the `package` preset (build/package) with Debian's hardening flags; expects the `windows` preset
#       built with the window probe and the PATH helper (build/windows, as scripts/windows.sh leaves it).
#       --no-wine makes the Windows downloads without trying the installer (the second build of
#       scripts/release.sh --check-reproducible, which compares the files only).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
wine_test=--test
[ "${2:-}" = --no-wine ] && wine_test=
native=build/package
windows=build/windows
mkdir -p "$out"
started=$SECONDS
bash scripts/setup.sh build lintian help2man nsis zip man-db xvfb wine64 binutils dpkg-dev qt6-translations-l10n

# The flags Debian builds its own packages with: fortified, stack-protected, relro and bind-now.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc 2>/dev/null || echo 2)"

version=$(sed -n 's/^#define VORLIX_VERSION "\(.*\)"$/\1/p' "$native/generated/version.h")
bash scripts/man-pages.sh "$native" --check
bash scripts/check_no_display.sh "$native/app/qt/vorlix-update"

# The Debian packages, one per component. Files and folders get the modes Debian expects whatever the
# caller's umask.
umask 022
rm -f "$native"/vorlix-fw_*.deb "$native"/vorlix-update_*.deb
(cd "$native" && cpack -G DEB >/dev/null)
debs=()
for name in vorlix-fw vorlix-update; do
    deb=$(ls "$native/${name}_${version}"_*.deb)
    cp "$deb" "$out/"
    debs+=("$out/$(basename "$deb")")
    echo "package: $out/$(basename "$deb") ($(stat -c %s "$deb") bytes)"
done
bash scripts/check_deb_depends.sh "${debs[@]}"

# The debug symbols of what the packages strip, for reading a user's crash: one archive beside them, with the
# modes of a normal archive (folders 755, files 644) whatever the umask and the scratch folder's own mode.
symbols=$(mktemp -d)
trap 'rm -rf "$symbols"' EXIT
for program in "$native/app/cli/vorlix-fw" "$native/app/qt/vorlix-update"; do
    [ -x "$program" ] || continue
    objcopy --only-keep-debug --compress-debug-sections "$program" "$symbols/$(basename "$program").debug"
done
chmod 755 "$symbols"
chmod 644 "$symbols"/*.debug
tar -C "$symbols" --sort=name --owner=0 --group=0 --numeric-owner --mode='u=rwX,go=rX,u-s,g-s' \
    --mtime="@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" \
    -cJf "$out/vorlix-update_${version}_amd64-debug-symbols.tar.xz" .

# lintian: any error or warning fails; what stays is explained in the packages' overrides.
# (lintian's own note on running as root is no tag.)
for deb in "${debs[@]}"; do
    lintian_out=$(lintian --fail-on error,warning --info "$deb" 2>&1 | { grep -v '^running with root privileges' || true; }) || {
        echo "$lintian_out"
        echo "package: lintian found errors or warnings in $(basename "$deb")"
        exit 1
    }
    echo "package: lintian $(basename "$deb"): ${lintian_out:-no tags}"
done

bash scripts/windows-package.sh "$windows" "$out" $wine_test
echo "package: made and checked in $((SECONDS - started)) s"
