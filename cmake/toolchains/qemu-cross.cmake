# The part every cross toolchain file here shares (every one but i386's):
# Debian's cross compiler, the target's libraries from its cross root, and
# qemu-user with a loader root of its own. The including file sets
#
#   CMAKE_SYSTEM_PROCESSOR       the target processor
#   BINSLIDE_CROSS_TRIPLET       the compiler's prefix (aarch64-linux-gnu)
#   BINSLIDE_CROSS_DEBIAN_ARCH   Debian's name for the architecture (arm64)
#   BINSLIDE_CROSS_QEMU          the emulator (qemu-aarch64)
#   BINSLIDE_CROSS_LOADER        the dynamic loader, from the root (lib/ld-linux-aarch64.so.1)
#   BINSLIDE_CROSS_QEMU_OPTIONS  the emulator's options before -L, if any (-cpu ...)
#
# The target's C and C++ libraries live under /usr/<triplet> (libc6-*-cross
# and friends), which is also where qemu finds the dynamic loader and the
# shared libraries a program asks for. Nothing is looked up among the build
# machine's own libraries, headers or CMake packages: those are x86-64, and a
# test tree that linked the host's GoogleTest would fail only at its link.
# The test tree therefore builds GoogleTest from Debian's sources
# (CMakeLists.txt) and goes without libvterm.
set(CMAKE_SYSTEM_NAME Linux)
set(BINSLIDE_CROSS_ROOT /usr/${BINSLIDE_CROSS_TRIPLET})

# The project is C++ only; GoogleTest, built from its sources in a test
# tree, also enables C.
find_program(BINSLIDE_CROSS_CXX ${BINSLIDE_CROSS_TRIPLET}-g++)
find_program(BINSLIDE_CROSS_CC ${BINSLIDE_CROSS_TRIPLET}-gcc)
if(NOT BINSLIDE_CROSS_CXX OR NOT BINSLIDE_CROSS_CC)
  message(FATAL_ERROR "${BINSLIDE_CROSS_TRIPLET}-g++ not found: tools/install-dependencies "
                      "${BINSLIDE_CROSS_DEBIAN_ARCH} installs it")
endif()
set(CMAKE_CXX_COMPILER ${BINSLIDE_CROSS_CXX})
set(CMAKE_C_COMPILER ${BINSLIDE_CROSS_CC})

set(CMAKE_FIND_ROOT_PATH ${BINSLIDE_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise answer with the host's x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${BINSLIDE_CROSS_ROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Every program of the target that the build or ctest starts (the tests,
# gtest's listing of them at build time) runs under qemu-user. Without it the programs still
# build; only running them needs it.
#
# qemu's -L names the folder where the program's own absolute paths are
# looked up first. It is not the cross root itself but <tree>/qemu/root,
# which holds only the dynamic loader, the library folders the loader
# searches (both leading to the cross root's lib/) and an empty loader cache:
# with the cross root (/usr/aarch64-linux-gnu) as -L, the loader would find
# the build machine's /etc/ld.so.cache and /lib/aarch64-linux-gnu, which hold
# the multiarch arm64 C library once any libc6:arm64 is installed (a package
# cross build installs one), and a C library of another build than the loader
# hangs the forked child of any program that forks. This way the programs run
# with exactly the libraries they were linked against.
find_program(BINSLIDE_QEMU ${BINSLIDE_CROSS_QEMU})
get_property(binslide_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(BINSLIDE_QEMU AND NOT binslide_in_try_compile)
  set(BINSLIDE_QEMU_ROOT ${CMAKE_BINARY_DIR}/qemu/root)
  file(MAKE_DIRECTORY ${BINSLIDE_QEMU_ROOT}/lib ${BINSLIDE_QEMU_ROOT}/usr/lib ${BINSLIDE_QEMU_ROOT}/etc)
  get_filename_component(binslide_loader_folder ${BINSLIDE_CROSS_LOADER} DIRECTORY)
  file(MAKE_DIRECTORY ${BINSLIDE_QEMU_ROOT}/${binslide_loader_folder})
  foreach(link IN ITEMS "${BINSLIDE_CROSS_LOADER}=${BINSLIDE_CROSS_LOADER}"
                        "lib/${BINSLIDE_CROSS_TRIPLET}=lib" "usr/lib/${BINSLIDE_CROSS_TRIPLET}=lib")
    string(REPLACE "=" ";" link "${link}")
    list(GET link 0 name)
    list(GET link 1 target)
    file(REMOVE ${BINSLIDE_QEMU_ROOT}/${name})
    file(CREATE_LINK ${BINSLIDE_CROSS_ROOT}/${target} ${BINSLIDE_QEMU_ROOT}/${name} SYMBOLIC)
  endforeach()
  # Empty: the loader takes no cache and preloads nothing of the build machine's.
  file(WRITE ${BINSLIDE_QEMU_ROOT}/etc/ld.so.cache "")
  file(WRITE ${BINSLIDE_QEMU_ROOT}/etc/ld.so.preload "")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BINSLIDE_QEMU} ${BINSLIDE_CROSS_QEMU_OPTIONS} -L ${BINSLIDE_QEMU_ROOT})
endif()
