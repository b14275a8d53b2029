#!/usr/bin/env bash
# Installs the Debian packages a command needs, and any packages named after them (for scripts with needs of
# their own). Idempotent and non-interactive: apt-get runs only when something is missing, and then updates its
# lists once first.
#
#   setup.sh build [PACKAGE...]   what the build presets need (the demo)
#   setup.sh e2e [PACKAGE...]     that, and the end-to-end rig (QEMU, busybox, usbredir)
#   setup.sh web [PACKAGE...]     that, and the page's build and tests (emscripten, Chromium, node and the
#                                 page test's npm packages)
#   setup.sh [PACKAGE...]         everything the tests need
set -euo pipefail

build_packages=(
    cmake ninja-build g++ pkg-config
    libhidapi-dev libudev-dev
    qt6-base-dev qt6-translations-l10n
    libcli11-dev nlohmann-json3-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
    clang-format ccache
    desktop-file-utils appstream fonts-wqy-microhei
    clang libclang-rt-14-dev valgrind
    locales
    xvfb dbus at-spi2-core gir1.2-atspi-2.0 python3-gi
    orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng openbox
    udev
)
e2e_packages=(qemu-system-x86 busybox-static libusbredirparser-dev)
# The page: the core compiled by Debian's emscripten (never a downloaded toolchain), its tests under node, the
# page itself in Debian's Chromium, driven by the npm packages in web/test (package-lock.json).
web_packages=(emscripten chromium nodejs)
# The downloads (scripts/package.sh, scripts/release.sh): the manual pages, the package's checks, the Windows
# zip and installer.
package_packages=(help2man man-db lintian dpkg-dev binutils nsis zip)

group=all
case "${1:-}" in
    build | e2e | web)
        group=$1
        shift
        ;;
esac
case "$group" in
    build) packages=("${build_packages[@]}" "$@") ;;
    e2e) packages=("${build_packages[@]}" "${e2e_packages[@]}" "$@") ;;
    web) packages=("${build_packages[@]}" "${web_packages[@]}" "$@") ;;
    *) packages=("${build_packages[@]}" "${test_packages[@]}" "${e2e_packages[@]}" "${web_packages[@]}"
        "${package_packages[@]}" "$@") ;;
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

# The page test's npm packages, as package-lock.json names them (puppeteer-core drives Debian's Chromium; it
# downloads no browser).
web_npm_packages() {
    case "$group" in
        web | all) ;;
        *) return 0 ;;
    esac
    [ -d web/test/node_modules/puppeteer-core ] && return 0
    if ! command -v npm >/dev/null; then
        "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends npm
    fi
    npm ci --prefix web/test --no-audit --no-fund
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
# Another install may hold dpkg's lock (two scripts set up at once): wait for it rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=900)

if [ ${#missing[@]} -eq 0 ]; then
    make_test_locale
    web_npm_packages
    exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
make_test_locale
web_npm_packages
