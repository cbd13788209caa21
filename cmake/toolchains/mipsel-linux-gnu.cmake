# Cross build for mipsel (32-bit MIPS, little-endian, hard float) with Debian's cross compiler
# (mipsel-linux-gnu-g++) and qemu-user (qemu-mipsel):
#
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(BINSLIDE_CROSS_TRIPLET mipsel-linux-gnu)
set(BINSLIDE_CROSS_DEBIAN_ARCH mipsel)
set(BINSLIDE_CROSS_QEMU qemu-mipsel)
set(BINSLIDE_CROSS_LOADER lib/ld.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
