# Cross build for armel (32-bit ARM, the soft-float ABI: ARMv5TE, as Debian
# builds it) with Debian's cross compiler (crossbuild-essential-armel) and
# qemu-user (qemu-arm):
#
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armel-linux-gnueabi.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(BINSLIDE_CROSS_TRIPLET arm-linux-gnueabi)
set(BINSLIDE_CROSS_DEBIAN_ARCH armel)
set(BINSLIDE_CROSS_QEMU qemu-arm)
set(BINSLIDE_CROSS_LOADER lib/ld-linux.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
