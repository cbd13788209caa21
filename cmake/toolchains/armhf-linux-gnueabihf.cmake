# Cross build for armhf (32-bit ARM, hard float: ARMv7 with VFPv3-D16, as
# Debian builds it) with Debian's cross compiler (crossbuild-essential-armhf)
# and qemu-user (qemu-arm) to run what the build runs and the tests:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf-linux-gnueabihf.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BINSLIDE_CROSS_TRIPLET arm-linux-gnueabihf)
set(BINSLIDE_CROSS_DEBIAN_ARCH armhf)
set(BINSLIDE_CROSS_QEMU qemu-arm)
set(BINSLIDE_CROSS_LOADER lib/ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
