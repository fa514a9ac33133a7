#!/usr/bin/env bash
# Installs the Debian packages a command needs, where they are missing:
#   install-deps.sh build   what building and running the program need
#   install-deps.sh test    that, and what the tests add
#   install-deps.sh package [ARCH]
#                           what building the Debian packages for ARCH
#                           (amd64, arm64, armhf; default this machine's)
#                           needs: for another architecture Debian's cross
#                           compiler, the libraries of that architecture
#                           (multiarch, added to dpkg here) and qemu-user,
#                           which runs the build's own generator
#   install-deps.sh cross-test ARCH
#                           that, and what the tests of a build for ARCH add
#                           to run under qemu-user (scripts/test-cross.sh),
#                           for arm64 QEMU's arm64 machine for the real kernel
# As root it runs apt-get itself, otherwise through sudo. Where neither can be
# used it prints the apt-get line to run as root and exits 1.
set -euo pipefail

# Building and running.
build_packages=(
    build-essential cmake
    # The kernel's netlink and connector headers, for the kernel 1-Wire back end.
    linux-libc-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-svg-dev         # draws the window icon from its SVG
    fontconfig fonts-dejavu-core
    # qvr264-log's MQTT client.
    pkg-config libmosquitto-dev
    # systemd.pc, which says where the logger's service unit goes.
    systemd
    # qvr264-log --http's server.
    libmicrohttpd-dev
    # qvr264-log's history file.
    libsqlite3-dev
)

# What the tests add, one package a line. "package:service" marks a package
# whose installation starts a service; this script stops it again.
test_packages=(
    digitemp            # a DS2480B program the emulator is tested against
    owserver:owserver   # OWFS's server, likewise
    ow-shell            # owdir and owread, to ask owserver
    dpkg-dev            # dpkg-shlibdeps, for the package test
    file                # CPack's Debian generator looks at the binaries with it
    lintian             # the package test checks the package as Debian would
    devscripts          # hardening-check, for the package's binaries
    # (systemd, a build package above, also gives systemd-analyze: the
    # logger's unit and its sandbox score)
    man-db              # man renders the package's man pages in its test
    mosquitto:mosquitto # the MQTT broker qvr264-log's tests start on loopback
    python3-jinja2      # renders the logger's Home Assistant templates as Home Assistant does
    clang libclang-rt-14-dev  # the settings fuzz target (clang's libFuzzer)
    clang-format        # scripts/check-format.sh
    xvfb libx11-dev     # the kill test closes the real program on an X server of its own
    openbox x11-utils xdotool  # the readings window's frame under a real window manager
    prometheus:prometheus      # scrapes qvr264-log --http in its tests
    chromium                   # loads qvr264-log's live page headless in its tests
    sqlite3                    # reads qvr264-log's history file in its tests
    # The real-kernel test: Debian's kernel under QEMU, its USB/IP tools, and
    # what its initramfs is made of.
    qemu-system-x86 linux-image-amd64 usbip busybox-static cpio
)

# Making the packages: dpkg-shlibdeps finds their dependencies, CPack looks
# at the binaries with file.
package_packages=(dpkg-dev file)

# The libraries a build for another architecture links, of that
# architecture; the build tools (cmake, Qt's moc, pkg-config) are this
# machine's.
cross_libraries=(linux-libc-dev qt6-base-dev libgl-dev qt6-svg-dev libmosquitto-dev libmicrohttpd-dev libsqlite3-dev)
# The architectures the packages are made for, and their cross compilers.
source "$(dirname "$0")/cross_architectures.sh"
# What a build's real-kernel test adds for an architecture it boots a guest
# of (the guest's kernel and commands it fetches itself, unpacked, not
# installed: tests/kernel_qemu/guest_system.sh).
declare -A cross_kernel_test=([arm64]="qemu-system-arm kmod")

me=$(basename "$0")
foreign_arch=""
case "${1:-}" in
    build) wanted=("${build_packages[@]}") ;;
    test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
    package | cross-test)
        arch=${2:-$(dpkg --print-architecture)}
        wanted=("${build_packages[@]}" "${package_packages[@]}")
        if [ "$1" = cross-test ]; then
            # The tests' own packages (the peers they start run natively);
            # binfmt_misc registrations start the children of a test under
            # qemu-user too.
            wanted+=("${test_packages[@]}" qemu-user-binfmt)
            cross_libraries+=(libx11-dev)
            [ -z "${cross_kernel_test[$arch]:-}" ] || wanted+=(${cross_kernel_test[$arch]})
        fi
        if [ "$arch" != "$(dpkg --print-architecture)" ]; then
            if [ -z "${cross_triplet[$arch]:-}" ]; then
                echo "$me: no cross compiler known for $arch (${!cross_triplet[*]})" >&2
                exit 2
            fi
            foreign_arch=$arch
            wanted+=("g++-${cross_triplet[$arch]}" qemu-user)
            for library in "${cross_libraries[@]}"; do
                wanted+=("$library:$arch")
            done
        fi
        ;;
    *) echo "usage: $me build|test|package [ARCH]|cross-test ARCH" >&2; exit 2 ;;
esac

# package:arch (a library of another architecture) or package:service.
packages=()
suffixes=()
for entry in "${wanted[@]}"; do
    package=${entry%%:*}
    suffix=${entry#"$package"}
    suffix=${suffix#:}
    if [ -n "$suffix" ] && [ "$suffix" = "$foreign_arch" ]; then
        package=$entry
        suffix=""
    fi
    packages+=("$package")
    suffixes+=("$suffix")
done
# One question to dpkg for all of them: when nothing is missing the script
# ends here, without sudo or apt.
native=$(dpkg --print-architecture)
declare -A installed=()
while read -r name arch status; do
    [ "${status##* }" = installed ] || continue
    installed[$name:$arch]=1
    [ "$arch" = "$native" ] || [ "$arch" = all ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
services=()
for i in "${!packages[@]}"; do
    [ -n "${installed[${packages[$i]}]:-}" ] && continue
    missing+=("${packages[$i]}")
    [ -z "${suffixes[$i]}" ] || services+=("${suffixes[$i]}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
# Another architecture's libraries come from dpkg's list of foreign ones.
add_arch=false
if [ -n "$foreign_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign_arch"; then
    add_arch=true
    install_line="dpkg --add-architecture $foreign_arch && $install_line"
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    # sudo without a password, or with one typed at a terminal; a user it
    # refuses gets the line to give to someone who may.
    if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
        as_root=(sudo)
    else
        echo "$me: these packages are missing: ${missing[*]}" >&2
        echo "$me: installing them needs root, and sudo cannot be used here. As root, run:" >&2
        echo "  $install_line" >&2
        exit 1
    fi
fi

echo "$me: installing ${missing[*]}"
if $add_arch; then
    "${as_root[@]}" dpkg --add-architecture "$foreign_arch"
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"

# The tests start the peers they need themselves; a service left running
# would hold ports and devices they want.
for service in "${services[@]}"; do
    if [ -d /run/systemd/system ]; then
        "${as_root[@]}" systemctl stop "$service.socket" "$service.service" 2>/dev/null || true
    elif command -v invoke-rc.d >/dev/null; then
        "${as_root[@]}" invoke-rc.d "$service" stop 2>/dev/null || true
    fi
    echo "$me: stopped the $service service that its package started"
done
