#!/usr/bin/env bash
# The downloads of a release, made from two builds of the same tree, into OUT_DIR, and checked: the two .debs
# (CPack, stripped, Depends from dpkg-shlibdeps) through lintian with no error and no warning and their
# dependencies against what each may pull in, the manual pages against --help, the dialog without a display,
# the debug symbols of the Linux programs kept aside, and the Windows zip and installer
# (scripts/windows-package.sh), the installer tried under Wine. Then the archives and packages are made a
# second time from the same build, with another time zone, umask and scratch folder, and the script fails
# unless each is the same byte for byte: what is packed must not depend on who packs it, where or when.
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

# Every time stamp the packages and archives carry: the commit's (release.sh sets it for both its builds).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# make_debs DEST WORK: the Debian packages, one per component, staged under WORK and copied into DEST. Files
# and folders get the modes Debian expects whatever the caller's umask.
make_debs() {
    local dest=$1 work=$2 name deb
    (
        umask 022
        mkdir -p "$work"
        rm -f "$work"/vorlix-fw_*.deb "$work"/vorlix-update_*.deb
        cpack --config "$PWD/$native/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
    )
    for name in vorlix-fw vorlix-update; do
        deb=$(ls "$work/${name}_${version}"_*.deb)
        cp "$deb" "$dest/"
        echo "package: $dest/$(basename "$deb") ($(stat -c %s "$deb") bytes)"
    done
}

# make_symbols DEST: the debug symbols of what the packages strip, for reading a user's crash: one archive,
# with the modes of a normal archive (folders 755, files 644) whatever the umask and the scratch folder's own
# mode.
symbols_name="vorlix-update_${version}_amd64-debug-symbols.tar.xz"
make_symbols() {
    local dest=$1 symbols program
    symbols=$(mktemp -d)
    for program in "$native/app/cli/vorlix-fw" "$native/app/qt/vorlix-update"; do
        [ -x "$program" ] || continue
        objcopy --only-keep-debug --compress-debug-sections "$program" "$symbols/$(basename "$program").debug"
    done
    chmod 755 "$symbols"
    chmod 644 "$symbols"/*.debug
    tar -C "$symbols" --sort=name --owner=0 --group=0 --numeric-owner --mode='u=rwX,go=rX,u-s,g-s' \
        --mtime="@$SOURCE_DATE_EPOCH" -cJf "$dest/$symbols_name" .
    rm -rf "$symbols"
}

make_debs "$out" "$native"
debs=("$out"/vorlix-fw_"$version"_*.deb "$out"/vorlix-update_"$version"_*.deb)
bash scripts/check_deb_depends.sh "${debs[@]}"
make_symbols "$out"
# A mode the same in both packings is no difference, so the archive's own are checked: unpacked by root over
# a folder, an entry of another mode would change that folder's.
odd_modes=$(tar -tvJf "$out/$symbols_name" | awk '$1 != "drwxr-xr-x" && $1 != "-rw-r--r--"')
[ -z "$odd_modes" ] || {
    echo "package: entries of the debug symbols with other modes than 755 and 644:"
    echo "$odd_modes"
    exit 1
}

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

# The same downloads packed again from the same build as someone else would pack them: another time zone,
# another umask, another scratch folder and output folder (and a later clock). Each file must be the same.
other_tz=Asia/Shanghai
[ "${TZ:-}" = "$other_tz" ] && other_tz=America/St_Johns
other_umask=002
[ "$(umask)" = 0002 ] && other_umask=027
made=("${debs[@]##*/}" "$symbols_name" "vorlix-update-$version-windows-x64.zip" "vorlix-update-$version-setup.exe")
again="$scratch/packed again/elsewhere"
mkdir -p "$again/out" "$again/tmp"
repacked=$SECONDS
# The three are independent of each other and run side by side.
pack_again() {
    (
        umask "$other_umask"
        export TZ=$other_tz TMPDIR="$again/tmp"
        "$@"
    ) >"$scratch/again-$1.log" 2>&1
}
pack_again make_debs "$again/out" "$again/cpack" &
debs_pid=$!
pack_again make_symbols "$again/out" &
symbols_pid=$!
pack_again bash scripts/windows-package.sh "$windows" "$again/out" &
windows_pid=$!
again_failed=false
for pid in $debs_pid $symbols_pid $windows_pid; do
    wait "$pid" || again_failed=true
done
if $again_failed; then
    cat "$scratch"/again-*.log
    echo "package: packing a second time failed"
    exit 1
fi
differ=()
for name in "${made[@]}"; do
    [ -f "$out/$name" ] || { differ+=("$name (not made the first time)"); continue; }
    [ -f "$again/out/$name" ] || { differ+=("$name (not made the second time)"); continue; }
    cmp -s "$out/$name" "$again/out/$name" || differ+=("$name")
done
for file in "$again/out"/*; do
    name=${file##*/}
    [[ " ${made[*]} " == *" $name "* ]] || differ+=("$name (only the second time)")
done
if [ ${#differ[@]} -gt 0 ]; then
    echo "package: not reproducible: packed again with TZ=$other_tz, umask $other_umask and another folder, these differ: ${differ[*]}"
    exit 1
fi
echo "package: packed again with TZ=$other_tz, umask $other_umask and another folder: the same ${#made[@]} files, byte for byte ($((SECONDS - repacked)) s)"
echo "package: made and checked in $((SECONDS - started)) s"
