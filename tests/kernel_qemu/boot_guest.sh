#!/usr/bin/env bash
# Boots Debian's own kernel under QEMU with no network device on a root of
# its own (guest_tree.sh: a copy of what the guest runs, taken from this
# machine at the start) and the project's source and build folders shared
# read-only over 9p, and runs guest_checks.sh inside it: the modelled
# DS2490 on the guest's loopback over USB/IP, the kernel's ds2490 and
# w1_therm drivers, and the project's programs on top. Results
# come back through a writable share of the work folder, one line per check
# ("PASS name detail" or "FAIL name detail"), and are printed here.
#   boot_guest.sh [--arch ARCH] SOURCE_DIR BUILD_DIR WORK_DIR [GUEST_SCRIPT]
# ARCH: the guest's (and the build's) Debian architecture, this machine's by
# default. Another one (arm64) boots Debian's kernel of that architecture,
# fetched by guest_system.sh, on that architecture's commands and the
# multiarch libraries, in QEMU's emulation of the processor.
# Exits 77 (skipped) where QEMU, the kernel or usbip is not to be had;
# with QVR264_KERNEL_TESTS=required (CI) that is a failure instead.
set -uo pipefail
native=$(dpkg --print-architecture 2>/dev/null || echo amd64)
arch=$native
if [ "${1:-}" = --arch ]; then arch=$2; shift 2; fi
src=$1 build=$2 work=$3
script=${4:-$src/tests/kernel_qemu/guest_checks.sh}
skip() {
    if [ "${QVR264_KERNEL_TESTS:-}" = required ]; then
        echo "FAIL: $*; the real-kernel test is required here (QVR264_KERNEL_TESTS=required)"; exit 1
    fi
    echo "SKIP: $*; scripts/install-deps.sh test installs what this test needs"; exit 77
}

# QEMU's name for the processor, its board, the console's serial port and
# the processor it emulates when it cannot use the host's.
declare -A qemu_cpu=([amd64]=x86_64 [arm64]=aarch64)
declare -A board=([amd64]=q35 [arm64]=virt)
declare -A serial=([amd64]=ttyS0 [arm64]=ttyAMA0)
# A Cortex-A72 (a Raspberry Pi 4's) rather than QEMU's "max", whose pointer
# authentication is slow to emulate.
declare -A emulated_cpu=([amd64]=max [arm64]=cortex-a72)
[ -n "${qemu_cpu[$arch]:-}" ] || skip "no guest is known for $arch (${!qemu_cpu[*]})"
qemu=$(command -v "qemu-system-${qemu_cpu[$arch]}") || skip "qemu-system-${qemu_cpu[$arch]} is not installed"
if [ "$arch" = "$native" ]; then
    system=""
    kernel=$(ls -1v /boot/vmlinuz-* 2>/dev/null | tail -n 1)
    [ -n "$kernel" ] || skip "no kernel in /boot (linux-image-$arch)"
    version=${kernel#/boot/vmlinuz-}
    modules_root=""
    command -v usbip >/dev/null || [ -x /usr/sbin/usbip ] || skip "usbip is not installed"
    busybox=$(command -v busybox) || skip "busybox (busybox-static) is not installed"
else
    # Kept beside the build, so that a second run fetches nothing.
    fetched=$build/tests/kernel_qemu/guest-system-$arch
    "$src/tests/kernel_qemu/guest_system.sh" "$arch" "$fetched"
    case $? in 0) ;; 77) skip "Debian's $arch kernel and commands could not be fetched" ;; *) exit 1 ;; esac
    system=$fetched/root
    kernel=$(ls -1v "$fetched"/kernel/boot/vmlinuz-* | tail -n 1)
    version=${kernel##*/vmlinuz-}
    modules_root=$fetched/kernel
    busybox=$system/bin/busybox
fi
mods=$modules_root/lib/modules/$version
[ -d "$mods/kernel/drivers/w1" ] || skip "no modules for $version in $mods"
[ -r "$kernel" ] || skip "$kernel cannot be read by $(id -un)"
file -L "$busybox" 2>/dev/null | grep -q 'statically linked' || skip "$busybox is not the static one (busybox-static)"
command -v cpio >/dev/null || skip "cpio is not installed"

rm -rf "$work" && mkdir -p "$work/initramfs/bin" "$work/initramfs/mods" "$work/out" || exit 1

# The guest's root, and the project's programs it runs whose libraries it
# needs (found by name, wherever the build keeps them).
programs=()
for name in qvr264-scan qvr264-log ds2490-usbip guest_window_reading; do
    program=$(find "$build" -name "$name" -type f -perm -u+x -not -path "*/_CPack_Packages/*" | head -n 1)
    [ -n "$program" ] || { echo "FAIL: $name is not in $build: build it first"; exit 1; }
    programs+=("$program")
done
"$src/tests/kernel_qemu/guest_tree.sh" ${system:+--system "$system" --modules "$modules_root"} "$work/root" "$version" "$src" "$build" "${programs[@]}" || {
    echo "FAIL: the guest's root could not be made in $work/root"; exit 1; }

# The initramfs: busybox, the modules that reach the 9p shares, and an init
# that mounts them and hands over to the check script.
cp "$busybox" "$work/initramfs/bin/busybox"
for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci \
         netfs fscache 9pnet 9pnet_virtio 9p; do
    # Some kernels build a few of them in (arm64's virtio).
    grep -q "/$m\.ko$" "$mods/modules.builtin" 2>/dev/null && continue
    f=$(find "$mods/kernel" -name "$m.ko*" | head -n 1)
    [ -n "$f" ] || skip "module $m is missing from $mods"
    case "$f" in
        *.ko.xz) xz -dc "$f" > "$work/initramfs/mods/$m.ko" ;;
        *.ko.zst) zstd -qdc "$f" > "$work/initramfs/mods/$m.ko" ;;
        *) cp "$f" "$work/initramfs/mods/$m.ko" ;;
    esac
    echo "$m" >> "$work/initramfs/mods/order"
done
cat > "$work/initramfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /host
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /mods/order); do insmod /mods/$m.ko || echo "init: insmod $m failed"; done
share() {  # share TAG FOLDER OPTIONS: the 9p share at FOLDER of the new root
    mkdir -p "/host$2" 2>/dev/null
    mount -t 9p -o "trans=virtio,version=9p2000.L,msize=524288,$3" "$1" "/host$2" || {
        echo "init: the share $1 cannot be mounted at $2"; echo o > /proc/sysrq-trigger; }
}
# The root is a copy made for this boot and the project's folders hold
# still while the test runs, so the guest may keep what it read of them
# (every program start would fetch its libraries over 9p again otherwise);
# the results share is written by the guest and read here, uncached.
share guestroot "" ro,cache=loose
# Writable places of the guest's own; a project folder under /tmp is
# mounted on the guest's /tmp, the shorter path first.
mount -t tmpfs run /host/run
mount -t tmpfs tmp /host/tmp
if [ ${#qvr264_src} -le ${#qvr264_build} ]; then
    share src "$qvr264_src" ro,cache=loose; share build "$qvr264_build" ro,cache=loose
else
    share build "$qvr264_build" ro,cache=loose; share src "$qvr264_src" ro,cache=loose
fi
share out "$qvr264_out" rw
mount --move /proc /host/proc; mount --move /sys /host/sys; mount --move /dev /host/dev
exec switch_root /host /bin/bash "$qvr264_script"
EOF
chmod +x "$work/initramfs/init"
(cd "$work/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.cpio.gz" || exit 1

# KVM only where the processor offers virtualisation: inside a virtual
# machine without it /dev/kvm can exist and a guest on it never starts.
# The sanitizers' settings of a sanitized build's tests, and the benchmark's
# number of readings, reach the guest through the share.
for var in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS qvr264_bench_runs; do
    [ -n "${!var:-}" ] && printf 'export %s=%q\n' "$var" "${!var}"
done > "$work/out/environment"

accel=tcg cpu=${emulated_cpu[$arch]}
if [ "$arch" = "$native" ] && [ -r /dev/kvm ] && [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then
    accel=kvm cpu=host
fi
echo "booting $kernel ($arch) under QEMU ($accel)"
start=$(date +%s)
# Parameters the kernel does not know reach init as its environment.
timeout 900 "$qemu" -machine ${board[$arch]},accel=$accel -cpu $cpu -smp 2 -m 1024 \
    -nodefaults -display none -no-reboot -nic none \
    -serial file:"$work/console.log" \
    -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
    -append "console=${serial[$arch]} panic=-1 loglevel=4 qvr264_script=$script qvr264_src=$src qvr264_build=$build qvr264_out=$work/out" \
    -fsdev local,id=guestroot,path="$work/root",security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=guestroot,mount_tag=guestroot \
    -fsdev local,id=src,path="$src",security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=src,mount_tag=src \
    -fsdev local,id=build,path="$build",security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=build,mount_tag=build \
    -fsdev local,id=out,path="$work/out",security_model=none \
    -device virtio-9p-pci,fsdev=out,mount_tag=out
status=$?
echo "the guest ran $(( $(date +%s) - start )) s (QEMU exit status $status)"

results=$work/out/results.txt
if [ ! -s "$results" ]; then
    echo "FAIL: the guest reported nothing; its console:"
    tail -n 80 "$work/console.log"
    exit 1
fi
cat "$results"
if ! grep -q '^DONE' "$results"; then
    echo "FAIL: the guest stopped before its last check; the end of its console:"
    tail -n 60 "$work/console.log"
    exit 1
fi
if grep -q '^FAIL' "$results"; then
    echo "the kernel's messages and the guest's console are in $work/console.log"
    grep -E 'ds2490|w1|usbip|vhci|DS9490' "$work/console.log" | tail -n 40
    exit 1
fi
echo "$(grep -c '^PASS' "$results") checks passed"
