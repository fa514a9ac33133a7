#!/usr/bin/env bash
# Configures and builds the whole tree into build/; arguments go to the
# configuration (scripts/test.sh gives -DQVR264_WERROR=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$top/build" -j"$(nproc)"
