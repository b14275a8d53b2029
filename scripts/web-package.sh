#!/usr/bin/env bash
# The page's download: vorlix-update-web-VERSION.zip, the static files and the module ready for any static
# HTTPS host, with web/README.txt on hosting and the enterprise policy. Reproducible: the files in a fixed
# order, each with the commit's time (SOURCE_DATE_EPOCH), no owner or extra attributes.
#
#   bash scripts/web-package.sh DIST
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:?usage: web-package.sh DIST}

version=$(sed -n 's/^project(vorlix-update VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
bash scripts/setup.sh build emscripten zip
export NODE_PATH=/usr/share/nodejs
# A build folder of its own, without the tests, beside the test legs' build/web.
build=build/web-package
cmake --preset web -B "$build" -DVORLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vorlix-update-web

name="vorlix-update-web-$version"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$build"/web/page/{index.html,page.js,texts.js,hid.js,page.css,vorlix-update.js,vorlix-update.wasm} "$stage/$name/"
cp web/README.txt "$stage/$name/"
stamp=$(TZ=UTC date -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}" +%Y%m%d%H%M.%S)
# The page's files are data, the module too (the linker leaves it executable): 0644, the folder 0755.
find "$stage/$name" -type f -exec chmod 0644 {} +
find "$stage/$name" -type d -exec chmod 0755 {} +
find "$stage/$name" -exec env TZ=UTC touch -t "$stamp" {} +
rm -f "$dist/$name.zip"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -D -q "$dist/$name.zip" -@)
echo "web-package: $dist/$name.zip"
