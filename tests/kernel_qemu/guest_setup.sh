# What both guest scripts start with, as the guest's first process on its
# own read-only root (guest_tree.sh), the project's folders, the results
# share, /run and /tmp mounted by the initramfs: the report at exit and
# the power-off after it, and the guest's own loopback.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
out=$qvr264_out build=$qvr264_build src=$qvr264_src
export LANG=C.UTF-8 HOME=/tmp QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime

mkdir -p /tmp/runtime /dev/pts /dev/shm && chmod 700 /tmp/runtime
mount -t devpts devpts /dev/pts
mount -t tmpfs shm /dev/shm
# No udev here to make these.
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
source "$out/environment"
results=$out/results.txt
: > "$results"
trap 'echo DONE >> "$results"; sync; echo o > /proc/sysrq-trigger' EXIT
exec > >(tee -a "$out/guest.log" > /dev/console) 2>&1
# The model and usbip meet on the guest's loopback. iproute2's ip where the
# machine has it, else the one in busybox (the test's own package).
ip link set lo up 2>/dev/null || busybox ip link set lo up

# start_model WORD...: the DS2490 model with these thermometers, its
# standard input on descriptor 7; stop_model ends it; model_counts prints
# its transfer counts: control, status, bulk-out, bulk-in.
start_model() {
    rm -f /tmp/model.in /tmp/model.out && mkfifo /tmp/model.in
    "$build/emulators/ds2490_usbip/ds2490-usbip" "$@" < /tmp/model.in >> /tmp/model.out 2>> /tmp/model.err &
    model=$!
    exec 7> /tmp/model.in
    for _ in $(seq 50); do grep -q listening /tmp/model.out && break; sleep 0.1; done
    grep -q listening /tmp/model.out
}
stop_model() { echo quit >&7; exec 7>&-; wait "$model"; }
model_counts() {
    : > /tmp/model.out
    echo counts >&7
    for _ in $(seq 100); do grep -q '^counts' /tmp/model.out && break; sleep 0.02; done
    sed -n 's/^counts control=\([0-9]*\) status=\([0-9]*\) bulk-out=\([0-9]*\) bulk-in=\([0-9]*\)/\1 \2 \3 \4/p' /tmp/model.out
}
