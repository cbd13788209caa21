# What `make install` and `cmake --install` put where: the program, its
# manual page and the user guide. The Debian package (debian/) installs
# through these same rules (dh_auto_install), so a new installed file needs a
# rule here and nothing in debian/.
#
# Every installed file is either a built program or a file of the source tree
# as it stands, so `cmake --install build` works after a build of the program
# alone (`make run`). The manual page goes in uncompressed, as man reads it;
# the package build compresses it (dh_compress).

include(GNUInstallDirs)

install(TARGETS binslide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/binslide.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user guide beside the program's other documentation: the manual pages
# are the short reference, the guide has the recipes and the failure table.
install(FILES ${CMAKE_SOURCE_DIR}/doc/user-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence beside the documentation of a plain install. The Debian package
# turns it off: its copyright file carries the same text, and Debian wants the
# licence there only.
option(BINSLIDE_INSTALL_LICENSE "Install LICENSE in the documentation folder" ON)
if(BINSLIDE_INSTALL_LICENSE)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
