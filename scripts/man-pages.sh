#!/usr/bin/env bash
# The manual pages vorlix-fw(1) and vorlix-update(1), made by help2man from the programs' own --help and the
# include files in man/ (the sections --help does not hold), into man/*.1. With --check they are made into a
# scratch folder and compared with man/*.1 instead: a difference means --help and the page disagree.
# The page's date is the release date of the AppStream entry, so that making them again changes nothing.
#
#   scripts/man-pages.sh BUILD_DIR [--check]      BUILD_DIR holds app/cli/vorlix-fw and app/qt/vorlix-update
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
check=false
[ "${2:-}" = --check ] && check=true

command -v help2man >/dev/null || { echo "man-pages: help2man is not installed (scripts/setup.sh)"; exit 77; }
release=$(grep -o '<release version="[^"]*" date="[^"]*"' res/vorlix-update.metainfo.xml | head -1 |
    sed 's/.*date="//; s/"$//')
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(date -u -d "$release" +%s)

out=man
if $check; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
VORLIX_PROGRAM="$build/app/cli/vorlix-fw" help2man --no-info --section=1 --include=man/vorlix-fw.h2m \
    --output="$out/vorlix-fw.1" man/vorlix-fw-help.sh
# --help and --version answer before any window is made; the platform is set only so that nothing looks for a
# display if they ever did not.
QT_QPA_PLATFORM=offscreen VORLIX_PROGRAM="$build/app/qt/vorlix-update" help2man --no-info --section=1 \
    --include=man/vorlix-update.h2m --output="$out/vorlix-update.1" man/vorlix-fw-help.sh

if $check; then
    status=0
    # What the option parser writes for itself, and the help's first line a second time, have no place in a page.
    for page in vorlix-fw.1 vorlix-update.1; do
        if grep -nE 'TEXT REQUIRED|Excludes:|Needs:' "$out/$page"; then
            echo "man-pages: $page carries the option parser's notes"
            status=1
        fi
        if ! grep -q '^\.SH COPYRIGHT' "$out/$page"; then
            echo "man-pages: $page has no COPYRIGHT section (--version says no copyright)"
            status=1
        fi
    done
    first=$("$build/app/cli/vorlix-fw" --help | head -1)
    if grep -nxF "$first" "$out/vorlix-fw.1"; then
        echo "man-pages: vorlix-fw.1 repeats --help's first line"
        status=1
    fi
    for page in vorlix-fw.1 vorlix-update.1; do
        if ! diff -u "man/$page" "$out/$page"; then
            echo "man-pages: man/$page is not what --help says now; run: bash scripts/man-pages.sh $build"
            status=1
        fi
    done
    exit $status
fi
echo "man-pages: man/vorlix-fw.1 and man/vorlix-update.1 written"
