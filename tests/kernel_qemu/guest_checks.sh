#!/bin/bash
# Runs inside the guest booted by boot_guest.sh, as its first process, on
# the host's root (read-only). The DS2490 model serves three DS18B20s on
# the guest's loopback over USB/IP (two externally powered, one parasite);
# the kernel's ds2490 driver binds to it and w1_therm to the chips. Each
# check writes "PASS name detail" or "FAIL name detail" to results.txt in
# the writable share; "DONE" ends the list.
source "$qvr264_src/tests/kernel_qemu/guest_setup.sh"

# One line a check: the detail's own line breaks become "|".
pass() { echo "PASS $1 $(echo "${*:2}" | tr '\n' '|')" | tee -a "$results"; }
fail() { echo "FAIL $1 $(echo "${*:2}" | tr '\n' '|')" | tee -a "$results"; }
check() {  # check NAME STATUS DETAIL: passes for status 0
    if [ "$2" = 0 ]; then pass "$1" "${*:3}"; else fail "$1" "${*:3}"; fi
}

source "$src/tests/kernel_qemu/guest_chips.sh"

# The kernel searches its masters every second, as a busy system might.
modprobe wire timeout=1 && modprobe w1_therm && modprobe ds2490 && modprobe vhci-hcd nr_hcs=1
check modules $? "wire, w1_therm, ds2490 and vhci-hcd loaded"

start_model "${model_chips[@]}"
check model-listens $? "$(cat /tmp/model.out /tmp/model.err)"

attach() {
    usbip attach -r 127.0.0.1 -b 1-1 || return 1
    for _ in $(seq 100); do
        [ "$(ls -d /sys/bus/w1/devices/28-* 2>/dev/null | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

attach "${#chip_names[@]}"
check attach $? "usbip attach found $(ls -d /sys/bus/w1/devices/28-* 2>/dev/null | wc -l) thermometers: $(ls /sys/bus/w1/devices/ | tr '\n' ' ')"

search_timeout=$(cat /sys/bus/w1/devices/w1_bus_master1/w1_master_timeout 2>&1)
[ "$search_timeout" = 1 ]
check kernel-searches-every-second $? "w1_master_timeout $search_timeout, w1_master_search $(cat /sys/bus/w1/devices/w1_bus_master1/w1_master_search 2>&1)"

# The proof the model is right: the kernel's own w1_therm reads every chip,
# the parasite one converting with the DS2490's strong pull-up.
for i in "${!chip_names[@]}"; do
    name=${chip_names[$i]}
    got=$(cat "/sys/bus/w1/devices/$name/temperature" 2>&1)
    [ "$got" = "${chip_millis[$i]}" ]
    check "w1_therm-$name" $? "temperature $got, expected ${chip_millis[$i]} (${chip_power[$i]})"
    supply=$(cat "/sys/bus/w1/devices/$name/ext_power" 2>&1)
    want=1; [ "${chip_power[$i]}" = parasite ] && want=0
    [ "$supply" = "$want" ]
    check "w1_therm-power-$name" $? "ext_power $supply, expected $want"
done

source "$src/tests/kernel_qemu/guest_programs.sh"

echo "model transfers (control, status, bulk-out, bulk-in): $(model_counts)"
dmesg | grep -iE 'ds2490|w1|usbip|vhci|DS9490' | tail -n 30
