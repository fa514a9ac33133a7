#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says;
# names the files that are not, and exits 1. Changes nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "check-format.sh: $format not found (Debian package clang-format)" >&2
    exit 2
fi
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --style=file --dry-run --Werror; then
    echo "check-format.sh: the files above are not laid out as .clang-format says;" \
         "clang-format -i FILE lays one out" >&2
    exit 1
fi
