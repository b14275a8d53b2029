#!/usr/bin/env bash
# The tool at work without hardware: sets up, builds the command line in the release preset, makes a sample
# firmware file (version 2.16, 64 KiB body), checks it, and flashes it into the simulated receiver in real time:
# the switch to boot mode, the transfer with its progress bar, the verification and the receiver's new version.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build

cmake --preset release >/dev/null
cmake --build --preset release -j2 --target vorlix-fw vorlix-mkfw >/dev/null

bin=build/release
sample=$bin/demo/sample-2.16.dat
mkdir -p "$(dirname "$sample")"
"$bin/tools/vorlix-mkfw" "$sample" --version 216 --body-length 65536

echo "\$ vorlix-fw check $sample"
"$bin/app/cli/vorlix-fw" check "$sample"
echo
echo "\$ vorlix-fw --simulate flash $sample --yes"
"$bin/app/cli/vorlix-fw" --simulate flash "$sample" --yes
