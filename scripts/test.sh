#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" test
# Warnings fail the build here, as in CI.
"$top/scripts/build.sh" -DQVR264_WERROR=ON -DBUILD_TESTING=ON
export QT_QPA_PLATFORM=offscreen
(cd "$top/build" && ctest --output-on-failure -j"$(nproc)" "$@")
# The Raspberry Pi's builds, arm64 and armhf, where qemu-user is installed
# (CI installs it): the same suite, built with the cross compiler and run
# under qemu-user. QVR264_CROSS_TESTS=off leaves them out.
if [ "${QVR264_CROSS_TESTS:-on}" = off ]; then
    echo "$(basename "$0"): the arm64 and armhf builds' tests left out (QVR264_CROSS_TESTS=off)"
elif dpkg-query -W -f='${Status}' qemu-user 2>/dev/null | grep -q "install ok installed"; then
    "$top/scripts/test-cross.sh" arm64 armhf -- "$@"
else
    echo "$(basename "$0"): the arm64 and armhf builds' tests skipped: qemu-user is not installed"
fi
