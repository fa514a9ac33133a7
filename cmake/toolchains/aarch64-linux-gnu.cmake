# Debian arm64 (a 64-bit Raspberry Pi OS): cmake -DCMAKE_TOOLCHAIN_FILE=this file.
set(QVR264_CROSS_TRIPLET aarch64-linux-gnu)
set(QVR264_CROSS_PROCESSOR aarch64)
set(QVR264_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
