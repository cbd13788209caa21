# Cross build for ppc64el (64-bit PowerPC, little-endian (POWER8)) with Debian's cross compiler
# (powerpc64le-linux-gnu-g++) and qemu-user (qemu-ppc64le):
#
#   cmake -S . -B build-ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/ppc64el-linux-gnu.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BINSLIDE_CROSS_TRIPLET powerpc64le-linux-gnu)
set(BINSLIDE_CROSS_DEBIAN_ARCH ppc64el)
set(BINSLIDE_CROSS_QEMU qemu-ppc64le)
set(BINSLIDE_CROSS_LOADER lib64/ld64.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
