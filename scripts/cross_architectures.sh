# The architectures the tree is cross-built for (a Raspberry Pi's), sourced
# by the scripts beside it: Debian's name, then the GNU triplet (the cross
# compiler's prefix, g++-<triplet>, and the name of its file in
# cmake/toolchains/) and qemu-user's name for the processor.
declare -A cross_triplet=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A cross_qemu=([arm64]=aarch64 [armhf]=arm)
