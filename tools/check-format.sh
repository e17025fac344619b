#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format (Debian's, see .clang-format)
# makes of it. `tools/check-format.sh --fix` rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
else
    clang-format --dry-run --Werror "${files[@]}"
    echo "clang-format: ${#files[@]} files as formatted"
fi
