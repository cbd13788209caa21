# What `make install` puts where, and the Debian package `make package` builds
# from the same rules (CPack's DEB generator): the program, its manual page and
# the two files every Debian package carries in /usr/share/doc/binslide.
#
# The manual page and the changelog are installed gzip-compressed with -9n
# (no name, no time stamp), as Debian does, so the package is reproducible.

include(GNUInstallDirs)

install(TARGETS binslide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, and the package) also drops
# the compiler's .comment and the bare .note section, as Debian's dh_strip does.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/binslide"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])

set(BINSLIDE_COMPRESSED_DOCS ${CMAKE_BINARY_DIR}/compressed-docs)
function(binslide_gzip_file source name)
  set(plain ${BINSLIDE_COMPRESSED_DOCS}/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BINSLIDE_COMPRESSED_DOCS}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
binslide_gzip_file(${CMAKE_SOURCE_DIR}/doc/binslide.1 binslide.1)
binslide_gzip_file(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(binslide_compressed_docs ALL
  DEPENDS ${BINSLIDE_COMPRESSED_DOCS}/binslide.1.gz ${BINSLIDE_COMPRESSED_DOCS}/changelog.gz)

install(FILES ${BINSLIDE_COMPRESSED_DOCS}/binslide.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${BINSLIDE_COMPRESSED_DOCS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package -----------------------------------------------------

set(BINSLIDE_MAINTAINER "binslide maintainers <maintainers@users.noreply.c-seed-a7592773.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME binslide)
# The version the program's banner shows. No Debian revision: the package is
# built from this tree itself (a native package), so its changelog is
# changelog.gz, not changelog.Debian.gz.
set(CPACK_PACKAGE_VERSION 1.0)
set(CPACK_PACKAGE_CONTACT ${BINSLIDE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BINSLIDE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move the spectrum of a raw sample file by whole FFT bins")
set(CPACK_PACKAGE_DESCRIPTION
  "Waveband Slider moves the frequency content of a raw recording of unsigned
2, 4, 8 or 16-bit sample words up or down by a whole number of spectral bins,
keeping its length and sampling rate. It works in blocks of 4096 samples, each
through a 4096-point radix-4 FFT, the shift and the inverse FFT, and asks its
questions on an 80x25 text screen in the terminal or reads them from a script
on standard input. No audio file format is read: sox converts to and from
raw data.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the binary links (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The README's audio workflows convert with sox.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sox)
# Debian ships stripped binaries, directories 0755 and files 0644.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
