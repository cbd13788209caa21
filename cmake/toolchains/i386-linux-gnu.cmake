# The i386 build on x86-64 with the machine's own compiler and Debian's
# multilib (g++-12-multilib for Debian 12's g++ 12: -m32 and the 32-bit C and
# C++ libraries in /usr/lib32), whose programs x86-64 runs as they are:
#
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386-linux-gnu.cmake
#
# Not a cross build for CMake (CMAKE_CROSSCOMPILING stays off): the tests and
# gtest's listing of them run without an emulator. Only the libraries of the
# build machine are x86-64: GoogleTest is built from Debian's sources
# (CMakeLists.txt), libvterm is left out as in the cross trees, and
# pkg-config finds nothing of the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CROSSCOMPILING FALSE)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
# The kernel's headers for x86 serve both widths, in /usr/include/x86_64-linux-gnu/asm;
# gcc-multilib would link /usr/include/asm to them, but Debian 12's cross
# compilers conflict with that package, so the tree has the link of its own
# (g++-12-multilib, which coexists with them, has the rest).
set(binslide_multilib_include ${CMAKE_BINARY_DIR}/multilib-include)
if(NOT EXISTS ${binslide_multilib_include}/asm)
  file(MAKE_DIRECTORY ${binslide_multilib_include})
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${binslide_multilib_include}/asm SYMBOLIC)
endif()
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter ${binslide_multilib_include}")
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter ${binslide_multilib_include}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_DISABLE_FIND_PACKAGE_GTest TRUE)
set(BINSLIDE_VTERM_TESTS OFF CACHE BOOL "Build the terminal tests that need libvterm")
# Nor libsndfile: its binslide-run reads every input as raw words, as the
# cross trees' do.
set(BINSLIDE_AUDIO OFF CACHE BOOL "binslide-run reads and writes audio files through libsndfile")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
