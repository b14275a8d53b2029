#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes of it with the project's
# .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "check_format: every C++ file is as clang-format writes it"
