#!/usr/bin/env bash
# Makes the Debian packages, qvr264 (the window) and qvr264-tools (the scan,
# the logger and its service), for one architecture:
#   ./scripts/package.sh [amd64|arm64|armhf] [cmake options...]
# The default is this machine's. arm64 and armhf are cross-built with
# Debian's cross compilers and multiarch libraries, which this installs
# where they are missing (as root, or through sudo). The build is of what
# the packages hold alone (no tests), in build-deb-ARCH/; the path of each
# package is printed on a line of its own at the end.
# The packages' maintainer comes from -DQVR264_PACKAGE_MAINTAINER="Name
# <address>", else DEBFULLNAME and DEBEMAIL, else git's user.name and
# user.email.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
me=$(basename "$0")
native=$(dpkg --print-architecture)
arch=$native
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    arch=$1
    shift
fi
source "$top/scripts/cross_architectures.sh"
cross=()
if [ "$arch" != "$native" ]; then
    if [ -z "${cross_triplet[$arch]:-}" ]; then
        echo "usage: $me [$native|arm64|armhf] [cmake options...]" >&2
        exit 2
    fi
    cross=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/${cross_triplet[$arch]}.cmake")
fi
build="$top/build-deb-$arch"

# A package needs a maintainer; asked for before anything is installed or built.
maintainer_known() {
    local option
    for option in "$@"; do
        case "$option" in -DQVR264_PACKAGE_MAINTAINER=?* | -DQVR264_PACKAGE_MAINTAINER:STRING=?*) return 0 ;; esac
    done
    [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ] && return 0
    if command -v git >/dev/null && git -C "$top" config user.name >/dev/null \
        && git -C "$top" config user.email >/dev/null; then
        return 0
    fi
    [ -f "$build/CMakeCache.txt" ] && grep -q '^QVR264_PACKAGE_MAINTAINER:STRING=.' "$build/CMakeCache.txt"
}
if ! maintainer_known "$@"; then
    echo "$me: the packages need a maintainer: run $me $arch -DQVR264_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\" (or set DEBFULLNAME and DEBEMAIL)" >&2
    exit 1
fi

"$top/scripts/install-deps.sh" package "$arch"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    "${cross[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/*.deb; do
    echo "$deb"
done
