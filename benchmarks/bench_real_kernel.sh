#!/usr/bin/env bash
# kernel-usb-bench: USB transfers and milliseconds per reading of one
# DS18B20 on the real kernel's ds2490 master (Debian's kernel under QEMU,
# the modelled DS2490 counting the transfers), for the logger and the scan,
# beside the kernel's own w1_therm and owserver --w1 + owread through the
# same kernel. Prints figures; it is not a test. Times are the guest's,
# under QEMU (TCG where the processor offers no virtualisation), so they
# compare readers with each other, not with real hardware.
#   bench_real_kernel.sh [BUILD_DIR] [READINGS]   (default: ./build, 5)
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$build/tests/kernel_qemu/bench
export qvr264_bench_runs=${2:-5}
"$src/tests/kernel_qemu/boot_guest.sh" "$src" "$build" "$work" "$src/tests/kernel_qemu/guest_bench.sh" \
    > "$work.log" 2>&1
status=$?
results=$work/out/results.txt
if [ $status = 77 ]; then tail -n 1 "$work.log"; exit 0; fi
grep -v '^BENCH\|^DONE' "$results" 2>/dev/null
if ! grep -q '^BENCH' "$results" 2>/dev/null; then
    echo "kernel-usb-bench: the guest gave no figures; see $work.log"; exit 1
fi
grep '^BENCH ' "$results" | sed 's/^BENCH //' | awk -F'|' '
    BEGIN { printf "%-34s %8s %8s %8s %8s %8s %8s %6s %6s\n", "per reading", "control", "status", "bulk-out", "bulk-in", "all USB", "ms", "floor", "ratio" }
    { n = $2; all = ($3+$4+$5+$6)/n
      printf "%-34s %8.1f %8.1f %8.1f %8.1f %8.1f %8.0f %6.1f %6.2f\n", $1, $3/n, $4/n, $5/n, $6/n, all, $7/n, $8, all/$8 }'
echo "(ms: the guest's wall time under QEMU $(grep -o '(tcg)\|(kvm)' "$work.log" | head -n 1), a program's start and set-up included;"
echo " the 1 s cycles row is one logger running, its interval included; floor: the fewest"
echo " USB transfers a reading of that kind needs, docs/DEVELOPERS.md; ratio: all USB / floor)"
