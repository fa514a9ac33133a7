#!/bin/bash
# The benchmark's guest side (booted by bench_real_kernel.sh through
# boot_guest.sh): one externally powered DS18B20 behind the modelled DS2490,
# the kernel's own search off while figures are taken, and for each reader
# the USB transfers the model counted and the wall time per reading. Writes
# "BENCH reader readings control status bulk-out bulk-in ms" lines.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
out=$qvr264_out build=$qvr264_build src=$qvr264_src
export LANG=C.UTF-8 HOME=/tmp
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288 out "$out"
results=$out/results.txt
: > "$results"
trap 'echo DONE >> "$results"; sync; echo o > /proc/sysrq-trigger' EXIT
exec > >(tee -a "$out/guest.log" > /dev/console) 2>&1
runs=${qvr264_bench_runs:-5}

ip link set lo up
modprobe wire && modprobe w1_therm && modprobe ds2490 && modprobe vhci-hcd nr_hcs=1
mkfifo /tmp/model.in
"$build/tools/ds2490_usbip/ds2490-usbip" --thermometer 8300.0007.5A3C.2128:25.0625 \
    < /tmp/model.in > /tmp/model.out 2> /tmp/model.err &
exec 7> /tmp/model.in
for _ in $(seq 50); do grep -q listening /tmp/model.out && break; sleep 0.1; done
usbip attach -r 127.0.0.1 -b 1-1
for _ in $(seq 100); do [ -e /sys/bus/w1/devices/28-0000075a3c21 ] && break; sleep 0.1; done
echo 0 > /sys/bus/w1/devices/w1_bus_master1/w1_master_search
sleep 1

counts() {
    : > /tmp/model.out
    echo counts >&7
    for _ in $(seq 100); do grep -q '^counts' /tmp/model.out && break; sleep 0.02; done
    sed -n 's/^counts control=\([0-9]*\) status=\([0-9]*\) bulk-out=\([0-9]*\) bulk-in=\([0-9]*\)/\1 \2 \3 \4/p' /tmp/model.out
}
# measure NAME READINGS COMMAND...: runs COMMAND once and reports per reading.
measure() {
    local name=$1 readings=$2; shift 2
    read -r c0 s0 o0 i0 < <(counts)
    local t0; t0=$(date +%s%N)
    "$@" > /tmp/bench.out 2>&1 || echo "$name failed: $(head -c 300 /tmp/bench.out)" >> "$results"
    local t1; t1=$(date +%s%N)
    read -r c1 s1 o1 i1 < <(counts)
    echo "BENCH $name $readings $(( (c1 - c0) )) $(( (s1 - s0) )) $(( (o1 - o0) )) $(( (i1 - i0) )) $(( (t1 - t0) / 1000000 ))" >> "$results"
}
repeat() { local n=$1; shift; for _ in $(seq "$n"); do "$@" || return 1; done; }

id=8300.0007.5A3C.2128
measure "qvr264-log --once" "$runs" repeat "$runs" "$build/tools/log/qvr264-log" --adapter-type 20 --port 0 --ids "$id" --once
measure "qvr264-log, 1 s cycles" "$runs" "$build/tools/log/qvr264-log" --adapter-type 20 --port 0 --ids "$id" --interval 1 --count "$runs"
measure "qvr264-scan 20" "$runs" repeat "$runs" "$build/tools/scan/qvr264-scan" 20
measure "w1_therm temperature" "$runs" repeat "$runs" cat /sys/bus/w1/devices/28-0000075a3c21/temperature

owserver --w1 -p 127.0.0.1:4304 --foreground > /tmp/owserver.log 2>&1 &
owserver=$!
for _ in $(seq 100); do owdir -s 127.0.0.1:4304 / 2>/dev/null | grep -q '/28\.' && break; sleep 0.2; done
measure "owserver --w1 + owread" "$runs" repeat "$runs" owread -s 127.0.0.1:4304 /uncached/28.213C5A070000/temperature
kill "$owserver"
