#!/usr/bin/env bash
# Fails when a folder includes one above it. From the bottom: base/ (general helpers: Expected, UTF-8 paths),
# text/ (the string table), device/, protocol/, firmware/ (the file and its rules), update/ (the
# identification, the procedure, its steps and causes), app/ (what every front end shares: the escape
# guard, the trace), app/dialog (the dialogs' core: the controller); the front ends in app/qt, app/cli,
# app/win32 and the page's module in web/ on top. The command line does not include the dialogs' core.
# sim/ stands beside the layers: it may use everything below app/, and only the front ends (for their
# simulated builds), the tests, the tools and the benchmarks use it. res/ holds data every layer may include.
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder and the folders its files may include from, itself among them.
rules=(
    "base:base"
    "text:base text res"
    "device:base text device res"
    "protocol:base text device protocol res"
    "firmware:base text device protocol firmware res"
    "update:base text device protocol firmware update res"
    "app:base text device protocol firmware update app res"
    "app/dialog:base text device protocol firmware update app app/dialog res"
    "app/qt:base text device protocol firmware update app app/dialog sim res"
    "app/cli:base text device protocol firmware update app sim res"
    "app/win32:base text device protocol firmware update app app/dialog sim res"
    "sim:base text device protocol firmware update sim res"
    "web:base text device protocol firmware update app app/dialog sim res"
)

failed=0
for rule in "${rules[@]}"; do
    folder=${rule%%:*}
    allowed=" ${rule#*:} $folder "
    # The folder's own files; a subfolder with a rule of its own is checked by that rule.
    depth=()
    if [ "$folder" = app ]; then
        depth=(-maxdepth 1)
    fi
    while IFS= read -r file; do
        while IFS= read -r line; do
            number=${line%%:*}
            included=$(sed -E 's/^[0-9]+:#include "([^"]+)".*/\1/' <<<"$line")
            top=${included%%/*}
            [ "$top" = "$included" ] && continue  # a header beside the file, or a library's
            if [ "$top" = app ] && [[ $included == app/*/* ]]; then
                top=app/$(cut -d/ -f2 <<<"$included")
            fi
            if [[ $allowed != *" $top "* ]]; then
                echo "$file:$number: $folder/ includes $included, from a layer above it" >&2
                failed=1
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include "' "$file" | sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include/\1:#include/' || true)
    done < <(find "$folder" "${depth[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.inc' \) | sort)
done

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "layers: every include points down"
