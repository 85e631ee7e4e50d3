# The installed layout, under any prefix: the two executables with texture.bmp in a private
# directory (the program reads the texture from the directory of its real executable), the commands
# on PATH as relative symbolic links to them, the menu entry, icons, AppStream metainfo and manual
# pages. Tests, benchmarks, fuzzers and make-texture are not installed. scripts/package turns this
# tree into the Debian package.
include(GNUInstallDirs)

# The date of the release that the project's VERSION names, for the metainfo and the changelog.
set(PRISMATICA_RELEASE_DATE 2026-12-24)
# The metainfo's component id, reverse DNS, its home page and the address at which its screenshots
# (docs/) are published: all under the placeholder domain of the project's mail address, until the
# project has a home of its own.
set(PRISMATICA_APPSTREAM_ID invalid.prismatica.lesson01)
set(PRISMATICA_HOMEPAGE_URL https://prismatica.invalid/)
set(PRISMATICA_PICTURES_URL https://prismatica.invalid/docs)
set(PRISMATICA_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBEXECDIR}/prismatica CACHE STRING
    "Directory, under the prefix, of the executables and texture.bmp")

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS lesson01 lesson01-capture RUNTIME DESTINATION ${PRISMATICA_INSTALL_PRIVATEDIR})
install(FILES assets/texture.bmp DESTINATION ${PRISMATICA_INSTALL_PRIVATEDIR})

# Relative links work from any prefix; the real executable then sits beside its texture.
file(RELATIVE_PATH privateFromBin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${PRISMATICA_INSTALL_PRIVATEDIR})
file(MAKE_DIRECTORY ${generated}/bin)
foreach(program lesson01 lesson01-capture)
  file(CREATE_LINK ${privateFromBin}/${program} ${generated}/bin/prismatica-${program} SYMBOLIC)
  install(FILES ${generated}/bin/prismatica-${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${packaging}/prismatica-lesson01.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(DIRECTORY ${packaging}/icons/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
configure_file(${packaging}/metainfo.xml.in
               ${generated}/${PRISMATICA_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${PRISMATICA_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(page prismatica-lesson01.6 prismatica-lesson01-capture.6)
  configure_file(${packaging}/man/${page}.in ${generated}/man/${page} @ONLY)
  install(FILES ${generated}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()

# What scripts/package needs to know of the build, as shell assignments.
configure_file(${packaging}/package.env.in ${generated}/package.env @ONLY)
