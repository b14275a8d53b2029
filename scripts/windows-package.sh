#!/usr/bin/env bash
# The Windows downloads, made from the cross build: a portable zip (the two programs, README.txt and the
# licence) and the NSIS installer. With --test the installer is then tried under Wine in a fresh prefix, as a
# user's first install would go: silent install, the shortcut and the "Apps & features" entry, the installed
# dialog shows its window, the installed vorlix-fw.exe tells its version, both programs' version resources read
# back, the PATH option, and a silent uninstall that leaves no file, shortcut, key or PATH entry behind; then the
# PATH option against a table of user PATHs, and every page of the installer clicked through in English and
# Chinese (scripts/installer-pages.sh, the pictures in BUILD_DIR/installer-pages).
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

# The version and the publisher's names, as the build has them from the top-level CMakeLists.txt.
defined() { sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$build/generated/version.h"; }
version=$(defined VORLIX_VERSION)
publisher=$(defined VORLIX_PUBLISHER)
copyright=$(defined VORLIX_COPYRIGHT)
support_email=$(defined VORLIX_SUPPORT_EMAIL)
[ -n "$version" ] && [ -n "$publisher" ] && [ -n "$copyright" ] && [ -n "$support_email" ] ||
    { echo "windows-package: no version or publisher in $build/generated/version.h"; exit 1; }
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
# For the installer's licence page, each paragraph in one line, which the page wraps at its own width (a line
# longer than 60 characters continues on the next; the short heading lines stay as they are).
mkdir "$stage/page"
awk 'NR > 1 { printf "%s", (prev != "" && $0 != "" && length(prev) > 60) ? " " : "\r\n" } { printf "%s", $0; prev = $0 }
    END { printf "\r\n" }' LICENSE.txt >"$stage/page/LICENSE.txt"
# The PATH helper goes into the installer and its uninstaller only, not into the zip.
path_tool="$PWD/$build/installer/vorlix-path.exe"
[ -f "$path_tool" ] || { echo "windows-package: no $path_tool (build the vorlix-path target)"; exit 1; }
mkdir "$stage/tools"
cp "$path_tool" "$stage/tools/"
path_tool="$stage/tools/vorlix-path.exe"
# The same modes and times whoever builds it: a zip entry keeps both, and its time is local time, so the zip
# is made in UTC, its entries in a fixed order.
chmod 755 "$stage/$name" "$stage/$name"/*.exe "$path_tool"
chmod 644 "$stage/$name"/*.txt
touch -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" "$stage/$name" "$stage/$name"/* "$path_tool"
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q "$out/$name.zip" -@)
echo "windows-package: $out/$name.zip"

# The installer.
setup="$out/vorlix-update-$version-setup.exe"
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DPUBLISHER="$publisher" -DCOPYRIGHT="$copyright" \
    -DSUPPORT_EMAIL="$support_email" -DBIN_DIR="$stage/$name" -DLICENCE="$stage/$name/LICENSE.txt" \
    -DLICENCE_PAGE="$stage/page/LICENSE.txt" \
    -DICON="$PWD/res/icons/vorlix-update.ico" -DPATH_TOOL="$path_tool" -DOUT_FILE="$setup" installer/vorlix-update.nsi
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
folder="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vorlix Update"  # the same folder, as Windows names it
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
# With AddedToPath (2: the install made the PATH value) and PathEntry: what the uninstaller needs to take the
# entry out again.
for value in "DisplayName    REG_SZ    Vorlix Update" "DisplayVersion    REG_SZ    $version" \
    "Publisher    REG_SZ    $publisher" "HelpLink    REG_SZ    mailto:$support_email" \
    "EstimatedSize    REG_DWORD    0x" "UninstallString    REG_SZ    \"$folder\\uninstall.exe\"" \
    "AddedToPath    REG_DWORD    0x2" "PathEntry    REG_SZ    $folder"; do
    grep -qF "$value" <<<"$entry" || fail "key $value" "the uninstall entry lacks: $value (it holds: $entry)"
done
path=$(winrun reg query 'HKCU\Environment' /v Path)
grep -qF 'AppData\Local\Programs\Vorlix Update' <<<"$path" || fail path "vorlix-fw.exe's folder is not on the user's PATH"

# The installed programs: the version from the command line and from the version resources.
fw_version=$(winrun "$installed/vorlix-fw.exe" --version)
[ "$(head -1 <<<"$fw_version")" = "vorlix-fw $version" ] && grep -qxF "$copyright" <<<"$fw_version" ||
    fail "--version" "vorlix-fw.exe --version printed \"$fw_version\""
for exe in vorlix-update.exe vorlix-fw.exe; do
    info=$(winrun "$probe" version "$installed/$exe")
    for line in "ProductVersion: $version" "CompanyName: $publisher" "LegalCopyright: $copyright"; do
        grep -qxF "$line" <<<"$info" || fail "version $exe" "$exe's version resource lacks \"$line\": $info"
    done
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
# The killed server gone before the uninstaller starts one of its own: the registry read and written by the
# uninstaller is then the one on disk, never one that an ending server might still write after it.
settle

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

# --- The PATH option against the user's own PATH, one row at a time in the same prefix: the value set as the
# row says, then an install with /ADDTOPATH and an uninstall. After the install the value is the user's text
# with the folder added once (nothing cut off, the type kept); after the uninstall the Environment key, exported,
# is byte for byte what it was before. The rows: no value, lengths on both sides of 1024 characters and far
# beyond, both string types, the folder already on the PATH, non-ASCII folders, and a value of another type,
# which is left alone.
# A PATH of exactly N characters made of folder names; it never ends in a separator or a backslash.
path_of() {
    local n=$1 value="" i=0
    while [ ${#value} -lt "$n" ]; do
        value+="${value:+;}C:\\Tools\\pkg$i\\bin"
        i=$((i + 1))
    done
    value=${value:0:$n}
    case $value in *';' | *'\') value="${value:0:$((n - 1))}x" ;; esac
    printf '%s' "$value"
}
path_rows=(
    "absent|REG_EXPAND_SZ|"
    "960|REG_SZ|$(path_of 960)"
    "960|REG_EXPAND_SZ|%USERPROFILE%\\bin;$(path_of 942)"
    "1000|REG_SZ|$(path_of 1000)"
    "1000|REG_EXPAND_SZ|$(path_of 1000)"
    "1100|REG_SZ|$(path_of 1100)"
    "1100|REG_EXPAND_SZ|%SystemRoot%\\system32;$(path_of 1078)"
    "4000|REG_SZ|$(path_of 4000)"
    "4000|REG_EXPAND_SZ|$(path_of 4000)"
    "16000|REG_SZ|$(path_of 16000)"
    "16000|REG_EXPAND_SZ|$(path_of 15999);"
    "present|REG_EXPAND_SZ|C:\\bin;$folder;D:\\tools"
    "non-ASCII|REG_SZ|C:\\下载\\工具;C:\\Пользователи\\bin"
    "binary|REG_BINARY|43003a005c00"
)
# The rig's own read of the key, which says why it failed (reg writes its own errors to its standard output,
# so both streams are kept for the message). It is read once more after the server has gone: once (of about
# 40 reads) under the test command's busiest group the read failed, with nothing to tell why; the second
# read is the rig's, never a run of the installer, and it is said in the output.
env_export() {
    local rc try
    for try in 1 2; do
        rm -f "$1"
        rc=0
        timeout 120 "$wine" reg export 'HKCU\Environment' "$(winepath_of "$1")" /y >"$1.err" 2>&1 || rc=$?
        if [ "$rc" -eq 0 ] && [ -s "$1" ]; then
            return 0
        fi
        echo "windows-package: reading HKCU\Environment failed (try $try, exit $rc$([ "$rc" -ne 124 ] || echo ", the time-out")):" \
            "$(tr -d '\r' <"$1.err" | head -c 300 | tr '\n' ' ')"
        settle
    done
    return 1
}
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
# The Path value in an export of the key (reg query would print it in the console's code page):
# "TYPE<TAB>DATA", nothing when there is none.
path_value() {
    python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read()
text = re.sub(r"\\\r?\n\s*", "", text)  # hex data continued on the next line
for line in text.splitlines():
    if m := re.fullmatch(r'"Path"="(.*)"', line):
        print("REG_SZ\t" + re.sub(r"\\(.)", r"\1", m.group(1)), end="")
    elif m := re.fullmatch(r'"Path"=hex\(2\):(.*)', line):
        data = bytes(int(b, 16) for b in m.group(1).split(",") if b)
        print("REG_EXPAND_SZ\t" + data.decode("utf-16-le").rstrip("\0"), end="")
    elif m := re.fullmatch(r'"Path"=(hex.*)', line):
        print("OTHER\t" + m.group(1), end="")
PY
}
scratch=$(mktemp -d)
# shellcheck disable=SC2016 # expanded when the script ends
at_exit 'rm -rf "$scratch"'
# table_run SECONDS PROGRAM ARG...: one command of the table, what it and Wine's errors said kept for
# table_said.
table_run() {
    local seconds=$1
    shift
    WINEDEBUG=-all,err+all timeout "$seconds" "$wine" "$@" >"$scratch/said" 2>&1
}
table_said() { tr -d '\r' <"$scratch/said" | tail -c 600 | tr '\n' ' '; }
path_started=$SECONDS
for row in "${path_rows[@]}"; do
    IFS='|' read -r label type data <<<"$row"
    what="PATH $label $type"
    if [ "$label" = absent ]; then
        timeout 60 "$wine" reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
    else
        # UTF-8 arguments, so that Wine passes the non-ASCII folders on as they are.
        LC_ALL=C.UTF-8 table_run 60 reg add 'HKCU\Environment' /v Path /t "$type" /d "$data" /f ||
            { fail "$what: set" "could not set the PATH for the row (exit $?): $(table_said)"; continue; }
    fi
    env_export "$scratch/before.reg" || { fail "$what: export" "reg export failed"; continue; }
    before=$(path_value "$scratch/before.reg")
    if [ "$label" != absent ] && [ "$type" != REG_BINARY ] && [ "$before" != "$type"$'\t'"$data" ]; then
        fail "$what: set" "the PATH set for the row reads back otherwise"
        continue
    fi
    table_run 120 "$setup" /S /ADDTOPATH || fail "$what: install" "the installer exited $?: $(table_said)"
    settle
    env_export "$scratch/installed.reg" || { fail "$what: export" "reg export failed"; continue; }
    after=$(path_value "$scratch/installed.reg")
    case $label in
        absent) expected="REG_EXPAND_SZ"$'\t'"$folder" ;;
        present | binary) expected=$before ;;
        *) expected="$type"$'\t'"$data;$folder" ;;
    esac
    [ "${data: -1}" = ";" ] && expected="$type"$'\t'"$data$folder;"
    if [ "$after" != "$expected" ]; then
        fail "$what: install" "after the install the PATH is $(head -c 200 <<<"$after")... ($(wc -c <<<"$after") bytes, $(( ${#expected} + 1 )) expected)"
    fi
    table_run 120 "$installed/uninstall.exe" /S || fail "$what: uninstall" "the uninstaller exited $?: $(table_said)"
    settle
    env_export "$scratch/after.reg" || { fail "$what: export" "reg export failed"; continue; }
    if cmp -s "$scratch/before.reg" "$scratch/after.reg"; then
        case $label in
            present | binary) done_what="left as it was" ;;
            *) done_what="the folder added once" ;;
        esac
        echo "windows-package: $what (${#data} characters): $done_what, then restored byte for byte"
    else
        fail "$what: uninstall" "after the uninstall the Environment key differs from before: $(cmp "$scratch/before.reg" "$scratch/after.reg" 2>&1)"
    fi
done
echo "windows-package: the PATH option against ${#path_rows[@]} user PATHs ($((SECONDS - path_started)) s)"
timeout 30 "$wineserver" -k 2>/dev/null || true

# Every page of the installer as a user clicks through it, in English and Chinese, captured and measured.
bash scripts/installer-pages.sh "$setup" "$probe" "$build/installer-pages" || fail pages "the installer's pages (above)"

if [ ${#failed[@]} -gt 0 ]; then
    echo "windows-package: the installer test failed: ${failed[*]}"
    exit 1
fi
echo "windows-package: installed, started, read back and uninstalled under Wine ($((SECONDS - started)) s)"
