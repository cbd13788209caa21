# The hardening Debian gives every package it builds, for the optimised builds
# of the program and its tests: fortified C library calls, stack protector,
# stack clash protection, control-flow protection (CET), a position
# independent executable, and relocations read-only from start-up on
# (full RELRO through -z now).
#
# None of this touches arithmetic: the pinned output tests run against the
# hardened code. The sanitizer build and unoptimised Debug builds go without:
# _FORTIFY_SOURCE needs optimisation and its checked calls get in the way of
# AddressSanitizer's own interceptors.

option(BINSLIDE_HARDEN "Build with Debian's hardening flags (optimised, non-sanitizer builds)" ON)

if(BINSLIDE_HARDEN AND NOT BINSLIDE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # -U first: some compilers define _FORTIFY_SOURCE themselves, and a second,
  # different definition would only warn.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
                      -fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
