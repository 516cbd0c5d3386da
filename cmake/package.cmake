# Installing the host programs, and the Debian package made from the same
# install: cmake --install, or cpack -G DEB.
include(GNUInstallDirs)
install(TARGETS zedezuv kavshow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as they are installed, by cmake --install and by cpack alike.
install(CODE "
  foreach(program zedezuv kavshow)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
      -R .comment \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# The manual pages and the changelog, compressed as Debian keeps them (no
# name or time in the gzip header, so the same sources give the same bytes).
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(source doc/zedezuv.1 doc/kavshow.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/share/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share
    COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${name}")
  list(APPEND compressed ${output})
endforeach()
add_custom_target(compressed-docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/share/zedezuv.1.gz ${CMAKE_BINARY_DIR}/share/kavshow.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/share/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Static programs, as they are meant to be: no library to depend on.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zedezuv)

set(CPACK_PACKAGE_NAME zedezuv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the KAV Customizer authors")
set(CPACK_PACKAGE_CONTACT "the KAV Customizer authors <kav-customizer@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the built-in settings of KAV.EXE 1.32")
set(CPACK_PACKAGE_DESCRIPTION
  "zedezuv rewrites the configuration block inside KAV.EXE 1.32, a text-mode
tree-drawing program for MS-DOS: its tree-line glyphs, screen columns and
rows, path separator and two switches. It keeps the file's size and date
stamp, and says what it did in one line. kavshow shows what a KAV.EXE is
set to and draws its tree lines.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
include(CPack)
