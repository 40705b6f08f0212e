# Installation (cmake --install) and the Debian package (cpack) of the
# program: the executable in bin/, its desktop entry and AppStream metadata,
# and the icons in the hicolor theme. The executable's own rule is in
# src/app/CMakeLists.txt.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The release date the AppStream metadata gives the version.
set(BRV_RELEASE_DATE "2026-12-16" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(BRV_DESKTOP_NAME "Morvalisto! Dostawca")
set(BRV_DESKTOP_NAME_EN "Morvalisto! Provider")

set(_pkg_dir "${CMAKE_BINARY_DIR}/packaging")
set(_desktop "${_pkg_dir}/${BRV_APP_ID}.desktop")
set(_metainfo "${_pkg_dir}/${BRV_APP_ID}.metainfo.xml")
configure_file("${CMAKE_SOURCE_DIR}/packaging/pl.brivolta.provider.desktop.desktop.in" "${_desktop}" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/pl.brivolta.provider.desktop.metainfo.xml.in" "${_metainfo}" @ONLY)
install(FILES "${_desktop}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(_size IN LISTS BRV_ICON_SIZES)
  brv_icon_png(${_size} _png)
  install(FILES "${_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
          RENAME "${BRV_APP_ID}.png")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${BRV_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BRV_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${BRV_PACKAGE_NAME}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package carries the program alone; debug information stays in the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRV_AUTHORS}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tray loads the indicator library at run time, so no linked library
# names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libayatana-appindicator3-1")
include(CPack)
