#!/usr/bin/env bash
# The Windows downloads, made from the cross build: a portable zip (the two programs, README.txt and the
# licence) and the NSIS installer. With --test the installer is then tried under Wine in a fresh prefix, as a
# user's first install would go: silent install, the shortcut and the "Apps & features" entry, the installed
# dialog shows its window, the installed vorlix-fw.exe tells its version, both programs' version resources read
# back, the PATH option, and a silent uninstall that leaves no file, shortcut, key or PATH entry behind.
#
#   scripts/windows-package.sh BUILD_DIR OUT_DIR [--test]     BUILD_DIR: a `windows` preset build (with the
#                                                             window probe for --test)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-lib.sh
build=$1
out=$2
test=false
[ "${3:-}" = --test ] && test=true

version=$(sed -n 's/^#define VORLIX_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || { echo "windows-package: no version in $build/generated/version.h"; exit 1; }
bin="$build/app"
mkdir -p "$out"
out=$(realpath "$out")
stage=$(mktemp -d)
# shellcheck disable=SC2016 # expanded when the script ends
at_exit 'rm -rf "$stage"'

# The zip: one folder, the files in it with a fixed time, so that the same build gives the same archive.
name="vorlix-update-$version-windows-x64"
mkdir "$stage/$name"
cp "$bin/win32/vorlix-update.exe" "$bin/cli/vorlix-fw.exe" "$stage/$name/"
sed "s/@VERSION@/$version/g" res/windows/README.txt.in >"$stage/$name/README.txt"
# The licence with Windows' line ends, for Notepad.
sed 's/$/\r/' LICENSE.txt >"$stage/$name/LICENSE.txt"
touch -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" "$stage/$name" "$stage/$name"/*
rm -f "$out/$name.zip"
(cd "$stage" && zip -X -q -r "$out/$name.zip" "$name")
echo "windows-package: $out/$name.zip"

# The installer.
setup="$out/vorlix-update-$version-setup.exe"
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DBIN_DIR="$stage/$name" -DLICENCE="$stage/$name/LICENSE.txt" \
    -DICON="$PWD/res/icons/vorlix-update.ico" -DOUT_FILE="$setup" installer/vorlix-update.nsi
echo "windows-package: $setup"
$test || exit 0

# --- The installer under Wine, in a prefix of its own, on a virtual X screen from the start: the prefix's
# first program that makes a window starts Wine's desktop, and a desktop started without a display leaves
# every later window of the prefix without one ("no driver could be loaded").
xvfb_start 1024x768x24 30 || { echo "windows-package: Xvfb did not start within 30 s"; exit 1; }
wine_prefix_init "$PWD/$build/installer-prefix"
probe="$PWD/$build/tests/win32/window_probe.exe"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
installed="$user_dir/AppData/Local/Programs/Vorlix Update"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vorlix Update.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlixUpdate'
failed=()
fail() {
    echo "windows-package: FAILED: $*"
    failed+=("$1")
}
# Wine's answer without the console's CR.
winrun() { timeout 60 "$wine" "$@" 2>/dev/null | tr -d '\r' || true; }
# Ends when every program of the prefix has ended (an installer or uninstaller may start a child and return).
settle() { timeout 120 "$wineserver" -w; }

started=$SECONDS
echo "windows-package: silent install (/S /ADDTOPATH) into a fresh prefix"
timeout 120 "$wine" "$setup" /S /ADDTOPATH >/dev/null 2>&1 || fail install "the installer exited $?"
settle
for f in vorlix-update.exe vorlix-fw.exe LICENSE.txt uninstall.exe; do
    [ -f "$installed/$f" ] || fail "file $f" "$f is not in $installed"
done
[ -f "$shortcut" ] || fail shortcut "no Start-menu shortcut at $shortcut"
entry=$(winrun reg query "$key")
for value in "DisplayName    REG_SZ    Vorlix Update" "DisplayVersion    REG_SZ    $version" \
    "EstimatedSize    REG_DWORD    0x" "UninstallString    REG_SZ    \"C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vorlix Update\\uninstall.exe\""; do
    grep -qF "$value" <<<"$entry" || fail "key $value" "the uninstall entry lacks: $value"
done
path=$(winrun reg query 'HKCU\Environment' /v Path)
grep -qF 'AppData\Local\Programs\Vorlix Update' <<<"$path" || fail path "vorlix-fw.exe's folder is not on the user's PATH"

# The installed programs: the version from the command line and from the version resources.
fw_version=$(winrun "$installed/vorlix-fw.exe" --version)
[ "$fw_version" = "vorlix-fw $version" ] || fail "--version" "vorlix-fw.exe --version printed \"$fw_version\""
for exe in vorlix-update.exe vorlix-fw.exe; do
    info=$(winrun "$probe" version "$installed/$exe")
    grep -qxF "ProductVersion: $version" <<<"$info" || fail "version $exe" "$exe's version resource: $info"
done

# The installed dialog starts and shows its window, found by the probe by the control IDs and the caption that
# the build writes beside it; the caption in the language Wine gives the prefix from this locale.
# shellcheck disable=SC1091
. "$build/tests/win32/dialog_names.sh"
title=$(dialog_title "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}")
(cd "$installed" && timeout 240 "$wine" ./vorlix-update.exe >/dev/null 2>&1) &
dialog_pid=$!
# The update button in the window titled as the dialog is. The first window of a fresh prefix also starts
# Wine's desktop, which on a loaded machine takes longer than one probe's 30 s: the wait goes on, up to 180 s,
# while the program runs, and ends when the window is there.
shown=false
deadline=$((SECONDS + 180))
while [ $SECONDS -lt $deadline ] && kill -0 "$dialog_pid" 2>/dev/null; do
    if timeout 60 "$wine" "$probe" wait "$title" "$IDC_USB_UPDATE" >/dev/null 2>&1; then
        shown=true
        break
    fi
done
$shown || fail window "the installed vorlix-update.exe showed no window"
kill "$dialog_pid" 2>/dev/null || true
timeout 30 "$wineserver" -k 2>/dev/null || true
wait "$dialog_pid" 2>/dev/null || true

echo "windows-package: silent uninstall"
timeout 120 "$wine" "$installed/uninstall.exe" /S >/dev/null 2>&1 || fail uninstall "the uninstaller exited $?"
settle
[ ! -e "$installed" ] || fail "files left" "left behind: $(find "$installed" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "shortcut left" "the shortcut is still there"
[ ! -e "$user_dir/AppData/Local/vorlix-update" ] || fail "log left" "the support log folder is still there"
if timeout 60 "$wine" reg query "$key" >/dev/null 2>&1; then
    fail "key left" "the uninstall key is still there"
fi
path=$(winrun reg query 'HKCU\Environment' /v Path || true)
! grep -qF 'Vorlix Update' <<<"$path" || fail "path left" "the PATH still names the install folder: $path"
timeout 30 "$wineserver" -k 2>/dev/null || true

if [ ${#failed[@]} -gt 0 ]; then
    echo "windows-package: the installer test failed: ${failed[*]}"
    exit 1
fi
echo "windows-package: installed, started, read back and uninstalled under Wine ($((SECONDS - started)) s)"
