# Cross build for s390x (64-bit IBM Z, big-endian) with Debian's cross compiler
# (s390x-linux-gnu-g++) and qemu-user (qemu-s390x):
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BINSLIDE_CROSS_TRIPLET s390x-linux-gnu)
set(BINSLIDE_CROSS_DEBIAN_ARCH s390x)
set(BINSLIDE_CROSS_QEMU qemu-s390x)
set(BINSLIDE_CROSS_LOADER lib/ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
