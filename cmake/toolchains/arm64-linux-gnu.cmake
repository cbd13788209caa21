# Cross build for arm64 with Debian's cross compiler (crossbuild-essential-arm64)
# and qemu-user to run what the build runs and the tests:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64-linux-gnu.cmake
#
# The arm64 C and C++ libraries of the cross compiler live under
# /usr/aarch64-linux-gnu (libc6-arm64-cross and friends), which is also where
# qemu finds the dynamic loader and the shared libraries a program asks for.
# Nothing is looked up among the build machine's own libraries, headers or
# CMake packages: those are x86-64, and a test tree that linked the host's
# GoogleTest would fail only at its link. The test tree therefore builds
# GoogleTest from Debian's sources (CMakeLists.txt) and goes without libvterm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BINSLIDE_CROSS_TRIPLET aarch64-linux-gnu)
set(BINSLIDE_CROSS_ROOT /usr/${BINSLIDE_CROSS_TRIPLET})

# The project is C++ only; GoogleTest, built from its sources in a test
# tree, also enables C.
find_program(BINSLIDE_CROSS_CXX ${BINSLIDE_CROSS_TRIPLET}-g++)
find_program(BINSLIDE_CROSS_CC ${BINSLIDE_CROSS_TRIPLET}-gcc)
if(NOT BINSLIDE_CROSS_CXX OR NOT BINSLIDE_CROSS_CC)
  message(FATAL_ERROR "${BINSLIDE_CROSS_TRIPLET}-g++ not found: install crossbuild-essential-arm64 "
                      "(tools/install-dependencies arm64)")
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

# Every arm64 program the build or ctest starts (the tests, gtest's listing
# of them at build time) runs under qemu-user. Without it the programs still
# build; only running them needs it.
#
# qemu's -L names the folder where the program's own absolute paths are
# looked up first. It is not the cross root itself but <tree>/qemu/root,
# which holds only the dynamic loader, the library folders the loader
# searches (both leading to the cross root's lib/) and an empty loader cache:
# with /usr/aarch64-linux-gnu as -L, the loader would find the build
# machine's /etc/ld.so.cache and /lib/aarch64-linux-gnu, which hold the
# multiarch arm64 C library once any libc6:arm64 is installed (a package
# cross build installs one), and a C library of another build than the loader
# hangs the forked child of any program that forks. This way the programs run
# with exactly the libraries they were linked against.
find_program(BINSLIDE_QEMU qemu-aarch64)
get_property(binslide_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(BINSLIDE_QEMU AND NOT binslide_in_try_compile)
  set(BINSLIDE_QEMU_ROOT ${CMAKE_BINARY_DIR}/qemu/root)
  file(MAKE_DIRECTORY ${BINSLIDE_QEMU_ROOT}/lib ${BINSLIDE_QEMU_ROOT}/usr/lib ${BINSLIDE_QEMU_ROOT}/etc)
  foreach(link IN ITEMS "lib/ld-linux-aarch64.so.1=lib/ld-linux-aarch64.so.1"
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
  # The programs are built with pointer authentication (cmake/Hardening.cmake),
  # and qemu's default processor signs and checks return addresses with the
  # architecture's QARMA cipher, computed in software at every call: the
  # software extended type's small calls then ran 20 times slower than without
  # it. The implementation-defined algorithm still executes and checks every
  # signature, through a cheap hash, so the hardened code is what runs.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BINSLIDE_QEMU} -cpu max,pauth-impdef=on -L ${BINSLIDE_QEMU_ROOT})
endif()
