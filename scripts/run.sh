#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the program and the
# command-line tools, none of the tests, benchmarks or emulators), and starts
# the program. It builds in build/, where the test command builds too: a
# fresh build/ is configured without the tests, one the test command made
# keeps them, and either way only these targets are built here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" build
configure=()
[ -f "$top/build/CMakeCache.txt" ] || configure=(-DBUILD_TESTING=OFF)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target qvr264 qvr264-scan qvr264-chip qvr264-log
exec "$top/build/app/qvr264"
