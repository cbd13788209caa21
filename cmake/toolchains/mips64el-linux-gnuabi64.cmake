# Cross build for mips64el (64-bit MIPS, little-endian) with Debian's cross compiler
# (mips64el-linux-gnuabi64-g++) and qemu-user (qemu-mips64el):
#
#   cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mips64el-linux-gnuabi64.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(BINSLIDE_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(BINSLIDE_CROSS_DEBIAN_ARCH mips64el)
set(BINSLIDE_CROSS_QEMU qemu-mips64el)
set(BINSLIDE_CROSS_LOADER lib64/ld.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
