# What `cmake --install` puts where, and the Debian package made from it.
include(CMakePackageConfigHelpers)

install(TARGETS BreviaEngine BreviaPreview BreviaDesign BreviaService EXPORT BreviaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/brevia ${CMAKE_BINARY_DIR}/include/brevia
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS brevia_tool brevia-demo brevia-designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/app/Unit2.dfm DESTINATION ${CMAKE_INSTALL_DATADIR}/brevia)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/app/data DESTINATION ${CMAKE_INSTALL_DATADIR}/brevia)
install(FILES ${CMAKE_SOURCE_DIR}/engine/preview/brevia.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/docs/brevia.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/templates.md ${CMAKE_SOURCE_DIR}/docs/embedding.md
  ${CMAKE_SOURCE_DIR}/docs/cli.md ${CMAKE_SOURCE_DIR}/docs/service.md ${CMAKE_SOURCE_DIR}/docs/batch.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Brevia)
install(EXPORT BreviaTargets NAMESPACE Brevia:: DESTINATION ${_cmakedir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/BreviaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/BreviaConfig.cmake INSTALL_DESTINATION ${_cmakedir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/BreviaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/BreviaConfig.cmake ${CMAKE_BINARY_DIR}/BreviaConfigVersion.cmake
  DESTINATION ${_cmakedir})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/FindZint.cmake ${CMAKE_SOURCE_DIR}/cmake/FindXlsxWriter.cmake
  ${CMAKE_SOURCE_DIR}/cmake/BreviaFindLibrary.cmake
  DESTINATION ${_cmakedir})

# Relative to the .pc file, so that the package can be installed or unpacked anywhere.
file(RELATIVE_PATH BREVIA_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
set(BREVIA_PC_PREFIX "\${pcfiledir}/${BREVIA_PC_PREFIX}")
foreach(_pc brevia brevia-preview)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${_pc}.pc.in ${CMAKE_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# cpack -G DEB in the build folder gives brevia_<version>_amd64.deb.
set(CPACK_PACKAGE_NAME brevia)
set(CPACK_PACKAGE_VENDOR "Brevia")
set(CPACK_PACKAGE_CONTACT "Brevia developers <brevia@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Banded report engine: database rows to paged reports, preview, PDF, PNG, XLSX, CSV, HTML and SVG")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debugging symbols would make the package four times its size.
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/StripStaticLibs.cmake)
# The CMake package and pkg-config files of a static library name what a
# program's link then needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-base-dev, libcairo2-dev, libsqlite3-dev, libpq-dev, libcups2-dev, fonts-liberation2, fonts-dejavu-core")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libzint-dev, libxlsxwriter-dev")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-svg-dev")
# libbrevia-service: HTTP and JSON.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libcpp-httplib-dev, nlohmann-json3-dev")
set(CPACK_GENERATOR DEB)
include(CPack)
