#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and any packages named on the command
# line (for scripts with needs of their own). Idempotent and non-interactive: apt-get runs only when something
# is missing, and then updates its lists once first.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    libhidapi-dev libudev-dev
    qt6-base-dev
    libcli11-dev nlohmann-json3-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    desktop-file-utils appstream fonts-wqy-microhei
    clang libclang-rt-14-dev valgrind
    qemu-system-x86 busybox-static libusbredirparser-dev
    locales
    "$@"
)

# A comma-decimal locale for the tests of the confirmation text, made into the build folder (the machine need
# not have it generated); the tests point LOCPATH there.
make_test_locale() {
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
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_test_locale
