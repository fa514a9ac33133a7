# Debian armhf, ARMv7 with hardware floating point (a 32-bit Raspberry Pi OS
# on a Pi 2 or later): cmake -DCMAKE_TOOLCHAIN_FILE=this file.
set(QVR264_CROSS_TRIPLET arm-linux-gnueabihf)
set(QVR264_CROSS_PROCESSOR armv7l)
set(QVR264_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
