#!/usr/bin/env bash
# Fails when a Markdown file of the project links to a file of the project that is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=0
while IFS= read -r md; do
    dir=$(dirname "$md")
    # Inline links and images: ](target) with a relative target, without its #anchor.
    while IFS= read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        if [ ! -e "$dir/$target" ]; then
            echo "check_links: $md links to $target, which is not there" >&2
            missing=1
        fi
    done < <(grep -o '](\([^)#:]*\)\(#[^)]*\)\?)' "$md" | sed -e 's/^](//' -e 's/)$//' | grep -v '^[a-z]*:' || true)
done < <(git ls-files '*.md')
if [ "$missing" -ne 0 ]; then
    exit 1
fi
echo "check_links: every link between the project's pages leads somewhere"
