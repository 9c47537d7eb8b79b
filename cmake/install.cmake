# Installs pondrel-ui as a desktop application (cmake --install) and packages it as a .deb
# (cpack --preset deb). Only the app is installed: tools, tests and benchmarks are not.
include(GNUInstallDirs)

set(pondrel_data_dir ${PROJECT_SOURCE_DIR}/data)

install(TARGETS pondrel-ui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pondrel_data_dir}/${PONDREL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pondrel_data_dir}/${PONDREL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${pondrel_data_dir}/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${pondrel_data_dir}/icons/${PONDREL_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page takes the version, the release date, the terminal emulators and the keys from the
# app's own build.
add_executable(pondrel-write-manual-page ${PROJECT_SOURCE_DIR}/tools/write-manual-page/main.cpp)
target_link_libraries(pondrel-write-manual-page PRIVATE pondrel_domain pondrel_page_transport)
target_compile_definitions(pondrel-write-manual-page PRIVATE
  PONDREL_RELEASE_DATE="${PONDREL_RELEASE_DATE}")
pondrel_warnings(pondrel-write-manual-page)
set(pondrel_manual_page ${CMAKE_BINARY_DIR}/pondrel-ui.1)
add_custom_command(OUTPUT ${pondrel_manual_page}
  COMMAND pondrel-write-manual-page ${pondrel_data_dir}/pondrel-ui.1.in ${pondrel_manual_page}
  DEPENDS ${pondrel_data_dir}/pondrel-ui.1.in pondrel-write-manual-page
  COMMENT "Writing the manual page"
  VERBATIM)

# The same page compiled into the app: Help shows it in the window where the desktop has no
# viewer for it.
set(pondrel_manual_text ${CMAKE_BINARY_DIR}/manual_page_text.cpp)
add_custom_command(OUTPUT ${pondrel_manual_text}
  COMMAND ${CMAKE_COMMAND} -DIN=${pondrel_manual_page} -DOUT=${pondrel_manual_text}
    -P ${PROJECT_SOURCE_DIR}/cmake/embed_manual.cmake
  DEPENDS ${pondrel_manual_page} ${PROJECT_SOURCE_DIR}/cmake/embed_manual.cmake
  VERBATIM)
target_sources(pondrel_app PRIVATE ${pondrel_manual_text})

# Debian wants the manual page and the changelog compressed, without a time stamp.
find_program(PONDREL_GZIP gzip REQUIRED)
set(pondrel_compressed ${CMAKE_BINARY_DIR}/compressed)
foreach(source IN ITEMS ${pondrel_manual_page} ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${pondrel_compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pondrel_compressed}
    COMMAND ${PONDREL_GZIP} -9 -n -c ${source} > ${pondrel_compressed}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND pondrel_compressed_files ${pondrel_compressed}/${name}.gz)
endforeach()
add_custom_target(pondrel_compressed_docs ALL DEPENDS ${pondrel_compressed_files})
install(FILES ${pondrel_compressed}/pondrel-ui.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pondrel_compressed}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pondrel-ui)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pondrel-ui)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pondrel UI developers <dev@pondrel.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pondrel.org/)
# The libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "docker.io | podman, x-terminal-emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "launch editor for AI coding agents in containers
Pondrel UI edits the launch configurations of the pondrel launcher, which
runs an AI coding agent inside a Docker or Podman container against a
project folder. It saves every change, shows the launcher's command line,
starts the launcher in a terminal window and shows whether the container
engine runs.")
include(CPack)
