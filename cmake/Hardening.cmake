# The hardening Debian gives every package it builds, for the optimised builds
# of the program and its tests: fortified C library calls, stack protector,
# stack clash protection, the processor's control-flow protection, a position
# independent executable, and relocations read-only from start-up on (full
# RELRO through -z now).
#
# Control-flow protection is the processor's own: CET (-fcf-protection) on
# x86-64, pointer authentication and branch targets
# (-mbranch-protection=standard) on arm64, and nothing on the portable path,
# which assumes nothing of the processor. Each flag is tried on the compiler
# first and left out, with a message, where it refuses it (stack clash
# protection exists only for some processors), so that a build for another
# processor does not fail on a flag its compiler lacks.
#
# None of this touches arithmetic: the pinned output tests run against the
# hardened code. The sanitizer build and unoptimised Debug builds go without:
# _FORTIFY_SOURCE needs optimisation and its checked calls get in the way of
# AddressSanitizer's own interceptors.

option(BINSLIDE_HARDEN "Build with Debian's hardening flags (optimised, non-sanitizer builds)" ON)

if(BINSLIDE_HARDEN AND NOT BINSLIDE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckPIESupported)
  include(CheckCXXCompilerFlag)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # -U first: some compilers define _FORTIFY_SOURCE themselves, and a second,
  # different definition would only warn.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)

  set(binslide_hardening_flags -fstack-protector-strong -fstack-clash-protection)
  if(BINSLIDE_ARCH STREQUAL "x86-64")
    list(APPEND binslide_hardening_flags -fcf-protection)
  elseif(BINSLIDE_ARCH STREQUAL "arm64")
    list(APPEND binslide_hardening_flags -mbranch-protection=standard)
  endif()
  foreach(flag ${binslide_hardening_flags})
    # One cache entry per flag: HARDENING_FLAG_fstack_protector_strong and so on.
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" result "HARDENING_FLAG${flag}")
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      add_compile_options(${flag})
    else()
      message(STATUS "Hardening: ${CMAKE_CXX_COMPILER} refuses ${flag}, built without it")
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
