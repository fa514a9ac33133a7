#!/usr/bin/env bash
# Fetches what a real-kernel guest of another architecture boots and runs
# that this machine cannot lend it: Debian's kernel of that architecture
# with its modules, and the commands the guest's scripts call (bash,
# busybox for the small ones, usbip, util-linux's setpriv) with the
# libraries they load that the multiarch install lacks. The packages come
# from this machine's apt sources and are unpacked, never installed:
#   guest_system.sh ARCH DIR
# leaves DIR/kernel/boot/vmlinuz-VERSION, DIR/kernel/lib/modules/VERSION
# and DIR/root/ (the commands), and does nothing when DIR already holds
# what the sources offer now. Exits 77 where the packages cannot be had
# (no apt, no network to the archive), saying why.
set -euo pipefail
arch=$1 dir=$2
me=$(basename "$0")
skip() { echo "SKIP: $*"; exit 77; }
command -v apt-get >/dev/null || skip "apt-get is not on this machine, so Debian's $arch kernel cannot be fetched"

commands=(busybox-static bash libtinfo6 usbip libudev1 util-linux libcap-ng0)
# The kernel the meta-package names now, so an archive update brings the new one.
kernel=$(apt-cache depends "linux-image-$arch:$arch" 2>/dev/null \
    | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { sub(/:.*/, "", $2); print $2; exit }')
command -v depmod >/dev/null || [ -x /usr/sbin/depmod ] || [ -x /sbin/depmod ] \
    || skip "depmod is not on this machine (kmod)"
[ -n "$kernel" ] || skip "apt knows no linux-image-$arch:$arch: add the architecture (dpkg --add-architecture $arch) and run apt-get update"
version=${kernel#linux-image-}

want="$kernel ${commands[*]}"
if [ -f "$dir/fetched" ] && [ "$(cat "$dir/fetched")" = "$want" ] \
   && [ -e "$dir/kernel/boot/vmlinuz-$version" ]; then
    exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/debs" "$dir/kernel" "$dir/root"
packages=()
for package in "$kernel" "${commands[@]}"; do packages+=("$package:$arch"); done
echo "$me: fetching ${packages[*]}"
# Each file is checked below; apt's own words say what went wrong.
(cd "$dir/debs" && apt-get download -q "${packages[@]}") 2>&1 \
    | grep -v '^W: Download is performed unsandboxed' || true
for package in "$kernel" "${commands[@]}"; do
    ls "$dir/debs/${package}_"*"_$arch.deb" >/dev/null 2>&1 \
        || skip "apt-get download $package:$arch failed (no network to the archive, or apt-get update is due)"
done
dpkg-deb -x "$dir/debs/${kernel}_"*"_$arch.deb" "$dir/kernel"
for package in "${commands[@]}"; do
    dpkg-deb -x "$dir/debs/${package}_"*"_$arch.deb" "$dir/root"
done
rm -rf "$dir/debs"
# The package leaves the module indexes to its installation; modprobe in the
# guest finds the 1-Wire and USB/IP modules by them.
PATH=$PATH:/usr/sbin:/sbin depmod -b "$dir/kernel" "$version" \
    || skip "depmod (kmod) could not index the $arch kernel's modules"
echo "$want" > "$dir/fetched"
echo "$me: Debian's $arch kernel $version and the guest's commands are in $dir"
