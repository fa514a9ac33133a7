# The project's programs through the kernel's master, in the guest (sourced
# by guest_checks.sh, whose helpers it uses), every chip on the line, the
# parasite one too.
program_chips=("${!chip_names[@]}")
scan=$build/commands/scan/qvr264-scan
logger=$build/commands/log/qvr264-log
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# The scan, unprivileged.
as_nobody "$scan" 20 > /tmp/scan.out 2>&1
status=$?
check scan-as-nobody-exit $status "exit status $status: $(head -c 600 /tmp/scan.out)"
for i in "${program_chips[@]}"; do
    want="${chip_ids[$i]}  DS18B20 thermometer: ${chip_celsius[$i]} °C, scratchpad CRC ok"
    grep -qF "$want" /tmp/scan.out
    check "scan-${chip_names[$i]}" $? "wanted \"$want\" in: $(tr '\n' '|' < /tmp/scan.out)"
done

# The logger, once a second for a while, with the kernel searching every
# second and another program reading every chip's sysfs temperature all
# along: every line right, and none of the other program's reads spoilt.
ids=$(for i in "${program_chips[@]}"; do printf '%s,' "${chip_ids[$i]}"; done)
(
    end=$((SECONDS + 12))
    while [ $SECONDS -lt $end ]; do
        for i in "${program_chips[@]}"; do
            name=${chip_names[$i]}
            echo "$name $(cat "/sys/bus/w1/devices/$name/temperature" 2>&1)"
        done
    done
) > /tmp/reader.out &
reader=$!
as_nobody "$logger" --adapter-type 20 --port 0 --ids "${ids%,}" --interval 1 --count 8 \
    > /tmp/log.out 2> /tmp/log.err
status=$?
wait $reader
check logger-exit $status "exit status $status: $(head -c 600 /tmp/log.err)"
for i in "${program_chips[@]}"; do
    value=$(awk -v m="${chip_millis[$i]}" 'BEGIN { printf "%.4f", m / 1000 }')
    good=$(grep -c ",${chip_ids[$i]},${chip_names[$i]},[-0-9.]*,ok,\(true\|false\)$" /tmp/log.out)
    right=$(grep -cF ",${chip_ids[$i]},${chip_names[$i]}," /tmp/log.out)
    wrong=$(grep -F ",${chip_ids[$i]},${chip_names[$i]}," /tmp/log.out | grep -vc ",${value:0:-2}[0-9][0-9],ok,\(true\|false\)$")
    [ "$good" = 8 ] && [ "$right" = 8 ] && [ "$wrong" = 0 ]
    check "logger-${chip_names[$i]}" $? "$good of 8 lines ok, $wrong not ${value}: $(grep -F "${chip_ids[$i]}" /tmp/log.out | head -n 3 | tr '\n' '|')"
done
for i in "${program_chips[@]}"; do
    name=${chip_names[$i]}
    reads=$(grep -c "^$name " /tmp/reader.out)
    off=$(grep "^$name " /tmp/reader.out | grep -vc "^$name ${chip_millis[$i]}$")
    [ "$reads" -gt 0 ] && [ "$off" = 0 ]
    check "other-reader-$name" $? "$reads sysfs reads beside the logger, $off not ${chip_millis[$i]}: $(grep "^$name " /tmp/reader.out | grep -v " ${chip_millis[$i]}$" | sort | uniq -c | head -n 3 | tr '\n' '|')"
done

# The window, a reading of each chip.
chips=$(for i in "${program_chips[@]}"; do printf '%s=%s degrees C;' "${chip_ids[$i]}" "${chip_celsius[$i]}"; done)
mkdir -p "$out/window" && cp "$build/tests/kernel_qemu/guest_window_reading" "$out/window/"
QVR264_GUEST_CHIPS=$chips "$out/window/guest_window_reading" > "$out/window.out" 2>&1
status=$?
check window-readings $status "$(grep -E '^(PASS|FAIL|Totals)|Loc:|   ' "$out/window.out" | head -n 12 | tr '\n' '|')"

# Unplug and replug: the scan says the master has gone, then finds every
# chip again once it is back.
usbip detach -p 0 > /tmp/detach.out 2>&1
for _ in $(seq 50); do [ -e /sys/bus/w1/devices/w1_bus_master1 ] || break; sleep 0.1; done
as_nobody "$scan" 20 > /tmp/scan-gone.out 2>&1
status=$?
[ $status != 0 ] && grep -qi "master" /tmp/scan-gone.out
check scan-unplugged $? "exit status $status: $(head -c 400 /tmp/scan-gone.out | tr '\n' '|')"
attach ${#program_chips[@]}
check replug $? "$(ls /sys/bus/w1/devices/ | tr '\n' ' ')"
as_nobody "$scan" 20 > /tmp/scan-back.out 2>&1
status=$?
back=0
for i in "${program_chips[@]}"; do
    grep -qF "${chip_ids[$i]}  DS18B20 thermometer: ${chip_celsius[$i]} °C" /tmp/scan-back.out && back=$((back + 1))
done
[ $status = 0 ] && [ $back = ${#program_chips[@]} ]
check scan-replugged $? "exit status $status, $back of ${#program_chips[@]} chips right: $(head -c 400 /tmp/scan-back.out | tr '\n' '|')"
