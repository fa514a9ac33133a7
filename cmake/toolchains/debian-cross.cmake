# Shared by the cross tool-chain files beside it: Debian's cross compilers
# (g++-<triplet>) and its multiarch libraries (qt6-base-dev:<arch> and the
# like, installed under /usr/lib/<triplet>), no separate sysroot. The file
# that includes this one sets QVR264_CROSS_TRIPLET, QVR264_CROSS_PROCESSOR
# and QVR264_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QVR264_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${QVR264_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QVR264_CROSS_TRIPLET}-g++)
# Packages are looked up in /usr/lib/<triplet> first, so the target's Qt is
# found, not this machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${QVR264_CROSS_TRIPLET})
# Qt's build tools (moc, uic, rcc) are this machine's own.
set(QT_HOST_PATH /usr)
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
                OUTPUT_VARIABLE _build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(_build_multiarch)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${_build_multiarch}/cmake)
endif()
# pkg-config reads the target's .pc files (libmosquitto, libmicrohttpd, SQLite) and
# the architecture-independent ones (systemd's), not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QVR264_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# The binaries the build runs (the adapter-text generator) and the tests run
# under qemu-user, where it is installed.
find_program(QVR264_CROSS_QEMU_PATH ${QVR264_CROSS_QEMU})
if(QVR264_CROSS_QEMU_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QVR264_CROSS_QEMU_PATH})
endif()
