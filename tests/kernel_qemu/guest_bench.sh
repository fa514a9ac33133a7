#!/bin/bash
# The benchmark's guest side (booted by bench_real_kernel.sh through
# boot_guest.sh): one externally powered DS18B20 behind the modelled DS2490,
# the kernel's own search off while figures are taken, and for each reader
# the USB transfers the model counted and the wall time per reading. Writes
# "BENCH reader|readings|control|status|bulk-out|bulk-in|ms|floor" lines, the
# floor being the fewest USB transfers a reading of that kind needs (worked
# out in docs/DEVELOPERS.md).
source "$qvr264_src/tests/kernel_qemu/guest_setup.sh"
runs=${qvr264_bench_runs:-5}

modprobe wire && modprobe w1_therm && modprobe ds2490 && modprobe vhci-hcd nr_hcs=1
start_model --thermometer 8300.0007.5A3C.2128:25.0625
usbip attach -r 127.0.0.1 -b 1-1
for _ in $(seq 100); do [ -e /sys/bus/w1/devices/28-0000075a3c21 ] && break; sleep 0.1; done
echo 0 > /sys/bus/w1/devices/w1_bus_master1/w1_master_search
sleep 1

# measure NAME READINGS FLOOR COMMAND...: runs COMMAND once; the model's
# counts and the time it took, for READINGS readings.
measure() {
    local name=$1 readings=$2 floor=$3; shift 3
    read -r c0 s0 o0 i0 < <(model_counts)
    local t0; t0=$(date +%s%N)
    "$@" > /tmp/bench.out 2>&1 || echo "$name failed: $(head -c 300 /tmp/bench.out)" >> "$results"
    local t1; t1=$(date +%s%N)
    read -r c1 s1 o1 i1 < <(model_counts)
    echo "BENCH $name|$readings|$((c1 - c0))|$((s1 - s0))|$((o1 - o0))|$((i1 - i0))|$(((t1 - t0) / 1000000))|$floor" >> "$results"
}
repeat() { local n=$1; shift; for _ in $(seq "$n"); do "$@" || return 1; done; }
# steady NAME READINGS FLOOR COMMAND...: a steady reading, the start and the
# first reading left out: COMMAND 1 taken from COMMAND runs+1 (the count goes
# last), READINGS readings in the difference.
steady() {
    local name=$1 readings=$2 floor=$3; shift 3
    read -r c0 s0 o0 i0 < <(model_counts)
    "$@" 1 > /tmp/bench.out 2>&1
    read -r c1 s1 o1 i1 < <(model_counts)
    "$@" $((runs + 1)) > /tmp/bench.out 2>&1 || echo "$name failed: $(head -c 300 /tmp/bench.out)" >> "$results"
    read -r c2 s2 o2 i2 < <(model_counts)
    echo "BENCH $name|$readings|$((c2 - c1 - c1 + c0))|$((s2 - s1 - s1 + s0))|$((o2 - o1 - o1 + o0))|$((i2 - i1 - i1 + i0))|0|$floor" >> "$results"
}

id=8300.0007.5A3C.2128
measure "qvr264-log --once" "$runs" 23 repeat "$runs" "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$id" --once
measure "qvr264-log, 1 s cycles" "$runs" 15.8 "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$id" --interval 1 --count "$runs"
steady "qvr264-log, a steady cycle" "$runs" 14 "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$id" --interval 1 --count
measure "qvr264-scan 20" "$runs" 27 repeat "$runs" "$build/commands/scan/qvr264-scan" 20
measure "w1_therm temperature" "$runs" 14 repeat "$runs" cat /sys/bus/w1/devices/28-0000075a3c21/temperature
# The window: a reading in a window of its own (its start and the chip's
# power question included), and each further reading in the same window
# (its calls search for the chip: a search more than a reading needs).
mkdir -p /tmp/window && cp "$build/tests/kernel_qemu/guest_window_reading" /tmp/window/
window() { QVR264_GUEST_CHIPS="$id=25.06 degrees C" QVR264_GUEST_READINGS=$1 /tmp/window/guest_window_reading; }
measure "window, a new window's reading" "$runs" 27 repeat "$runs" window 1
steady "window, each further reading" "$runs" 18 window

owserver --w1 -p 127.0.0.1:4304 --foreground > /tmp/owserver.log 2>&1 &
owserver=$!
for _ in $(seq 100); do owdir -s 127.0.0.1:4304 / 2>/dev/null | grep -q '/28\.' && break; sleep 0.2; done
measure "owserver --w1 + owread" "$runs" 14 repeat "$runs" owread -s 127.0.0.1:4304 /uncached/28.213C5A070000/temperature
kill "$owserver"

# Three chips on the line, the logger's cycle per reading, as the netlink
# model's benchmark (kernel-w1-bench) estimates it: all powered, and with
# one parasite chip, read unprivileged.
source "$src/tests/kernel_qemu/guest_chips.sh"
line_of() {  # line_of WORD...: the model anew with these chips, attached
    usbip detach -p 0 > /dev/null
    for _ in $(seq 50); do [ -e /sys/bus/w1/devices/w1_bus_master1 ] || break; sleep 0.1; done
    stop_model
    start_model "$@"
    usbip attach -r 127.0.0.1 -b 1-1
    for _ in $(seq 100); do [ "$(ls -d /sys/bus/w1/devices/28-* 2>/dev/null | wc -l)" -ge 3 ] && break; sleep 0.1; done
    echo 0 > /sys/bus/w1/devices/w1_bus_master1/w1_master_search
    sleep 1
}
ids3=$(IFS=,; echo "${chip_ids[*]}")
line_of --thermometer 8300.0007.5A3C.2128:25.0625 --thermometer 7700.08A1.1B2C.0128:-10.125 \
    --thermometer 1800.0ECA.51E0.0228:21.5
measure "logger, 3 powered, --once" $((runs * 3)) 13.7 repeat "$runs" "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$ids3" --once
measure "logger, 3 powered, 1 s cycles" $((runs * 3)) 13.7 "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$ids3" --interval 1 --count "$runs"
steady "logger, 3 powered, a steady cycle" $((runs * 3)) 13.7 "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$ids3" --interval 1 --count
measure "qvr264-scan 20 0, 3 powered" $((runs * 3)) 15 repeat "$runs" "$build/commands/scan/qvr264-scan" 20 0
line_of "${model_chips[@]}"
measure "logger, 1 of 3 parasite, nobody" $((runs * 3)) 16 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$ids3" --interval 1 --count "$runs"
steady "logger, 1 of 3 parasite, steady" $((runs * 3)) 16 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$build/commands/log/qvr264-log" --adapter-type 20 --port 0 --ids "$ids3" --interval 1 --count
