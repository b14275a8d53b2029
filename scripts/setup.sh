#!/usr/bin/env bash
# Installs the Debian packages a command needs, and any packages named after them (for scripts with needs of
# their own). Idempotent and non-interactive: apt-get runs only when something is missing, and then updates its
# lists once first.
#
#   setup.sh build [PACKAGE...]   what the build presets need (the demo)
#   setup.sh e2e [PACKAGE...]     that, and the end-to-end rig (QEMU, busybox, usbredir)
#   setup.sh [PACKAGE...]         everything the tests need
set -euo pipefail

build_packages=(
    cmake ninja-build g++ pkg-config
    libhidapi-dev libudev-dev
    qt6-base-dev
    libcli11-dev nlohmann-json3-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
    clang-format
    desktop-file-utils appstream fonts-wqy-microhei
    clang libclang-rt-14-dev valgrind
    locales
    xvfb dbus at-spi2-core gir1.2-atspi-2.0 python3-gi
    orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng openbox
)
e2e_packages=(qemu-system-x86 busybox-static libusbredirparser-dev)
# The downloads (scripts/package.sh, scripts/release.sh): the manual pages, the package's checks, the Windows
# zip and installer.
package_packages=(help2man man-db lintian dpkg-dev binutils nsis zip)

group=all
case "${1:-}" in
    build | e2e)
        group=$1
        shift
        ;;
esac
case "$group" in
    build) packages=("${build_packages[@]}" "$@") ;;
    e2e) packages=("${build_packages[@]}" "${e2e_packages[@]}" "$@") ;;
    *) packages=("${build_packages[@]}" "${test_packages[@]}" "${e2e_packages[@]}" "${package_packages[@]}" "$@") ;;
esac

# A comma-decimal locale for the tests of the confirmation text, made into the build folder (the machine need
# not have it generated); the tests point LOCPATH there.
make_test_locale() {
    [ "$group" = all ] || return 0
    local dir="build/locale"
    if [ ! -e "$dir/de_DE.UTF-8/LC_NUMERIC" ]; then
        mkdir -p "$dir"
        # localedef exits with 1 on mere warnings; what counts is that the locale was written.
        localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" || [ -e "$dir/de_DE.UTF-8/LC_NUMERIC" ]
    fi
}
cd "$(dirname "$0")/.."

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    make_test_locale
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock (two scripts set up at once): wait for it rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
make_test_locale
