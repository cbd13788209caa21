# Cross build for riscv64 (64-bit RISC-V (RV64GC)) with Debian's cross compiler
# (riscv64-linux-gnu-g++) and qemu-user (qemu-riscv64):
#
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/riscv64-linux-gnu.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BINSLIDE_CROSS_TRIPLET riscv64-linux-gnu)
set(BINSLIDE_CROSS_DEBIAN_ARCH riscv64)
set(BINSLIDE_CROSS_QEMU qemu-riscv64)
set(BINSLIDE_CROSS_LOADER lib/ld-linux-riscv64-lp64d.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
