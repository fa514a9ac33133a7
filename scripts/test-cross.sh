#!/usr/bin/env bash
# Builds the tree for a Raspberry Pi's architecture and runs its tests there
# under qemu-user: ./scripts/test-cross.sh arm64|armhf ... [-- ctest options]
# Installs what is missing (Debian's cross compiler, the multiarch libraries,
# qemu-user and its binfmt_misc registrations), registers qemu-user with
# binfmt_misc where that is not done yet (as root), builds into
# build-qemu-ARCH/ and runs ctest there: the driver's, the commands', the
# logger's, the settings' and the conformance tests, and the package test
# (which packs, unpacks and runs that architecture's commands). The window's
# own tests run in this machine's build (scripts/test.sh); the fuzz target is
# this machine's alone (clang's libFuzzer). The real-kernel test of the
# arm64 build boots Debian's arm64 kernel under qemu-system-aarch64 with the
# build's binaries; armhf has no such guest and says it is skipped. The live page's test in
# Chromium runs in this machine's build too: the page is the same bytes on
# every architecture, and this machine's browser against an emulated logger
# outlasts the test's time limit.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
me=$(basename "$0")
source "$top/scripts/cross_architectures.sh"
arches=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    if [ -z "${cross_triplet[$1]:-}" ]; then
        echo "usage: $me arm64|armhf ... [-- ctest options]" >&2
        exit 2
    fi
    arches+=("$1")
    shift
done
[ $# -gt 0 ] && shift
[ ${#arches[@]} -gt 0 ] || { echo "usage: $me arm64|armhf ... [-- ctest options]" >&2; exit 2; }

window_tests='^(tst_save_killed|tst_window|tst_window_placement|tst_reading|tst_frame_x11|tst_chip_id_menu|tst_program_run|tst_port_failures|tst_scratchpad_crc|tst_log_page)$'

failed=()
for arch in "${arches[@]}"; do
    "$top/scripts/install-deps.sh" cross-test "$arch"
    # A test's children (the commands it starts) are of the target's
    # architecture too; the kernel hands them to qemu-user through binfmt_misc.
    entry=/proc/sys/fs/binfmt_misc/qemu-${cross_qemu[$arch]}
    if [ ! -e "$entry" ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "$me: qemu-${cross_qemu[$arch]} is not registered with binfmt_misc; as root, run:" >&2
            echo "  /lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-${cross_qemu[$arch]}.conf" >&2
            exit 1
        fi
        [ -e /proc/sys/fs/binfmt_misc/register ] \
            || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        /lib/systemd/systemd-binfmt "/usr/lib/binfmt.d/qemu-${cross_qemu[$arch]}.conf"
    fi
    build="$top/build-qemu-$arch"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVR264_WERROR=ON -DQVR264_FUZZ=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/${cross_triplet[$arch]}.cmake" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    echo "$me: the $arch build's tests under qemu-user"
    # Each architecture is tested even when one before it failed.
    if ! (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" \
        -E "$window_tests" "$@"); then
        failed+=("$arch")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "$me: tests failed in the ${failed[*]} build" >&2
    exit 1
fi
