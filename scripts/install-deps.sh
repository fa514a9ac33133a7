#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
set -euo pipefail

packages=(
    build-essential cmake
    # The kernel's netlink and connector headers, for the kernel 1-Wire back end.
    linux-libc-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fontconfig fonts-dejavu-core
    # qvr264-log's MQTT client, and the broker its tests start on loopback.
    pkg-config libmosquitto-dev mosquitto
    # Independent 1-Wire programs that the DS2480B emulator is tested against.
    digitemp owserver ow-shell
    # The settings fuzz target (clang's libFuzzer) and the kill test, which
    # closes the real program through its window on an X server of its own.
    clang libclang-rt-14-dev xvfb libx11-dev
    # The readings window's frame under a real window manager.
    openbox x11-utils xdotool
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
