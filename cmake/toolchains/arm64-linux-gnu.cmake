# Cross build for arm64 with Debian's cross compiler (crossbuild-essential-arm64)
# and qemu-user to run what the build runs and the tests:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64-linux-gnu.cmake
#
# (the shared part: qemu-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BINSLIDE_CROSS_TRIPLET aarch64-linux-gnu)
set(BINSLIDE_CROSS_DEBIAN_ARCH arm64)
set(BINSLIDE_CROSS_QEMU qemu-aarch64)
set(BINSLIDE_CROSS_LOADER lib/ld-linux-aarch64.so.1)
# The programs are built with pointer authentication (cmake/Hardening.cmake),
# and qemu's default processor signs and checks return addresses with the
# architecture's QARMA cipher, computed in software at every call: the
# software extended type's small calls then ran 20 times slower than without
# it. The implementation-defined algorithm still executes and checks every
# signature, through a cheap hash, so the hardened code is what runs.
set(BINSLIDE_CROSS_QEMU_OPTIONS -cpu max,pauth-impdef=on)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
