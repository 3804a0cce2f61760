# brevia_find_library(PACKAGE HEADER LIBRARY PKGCONFIG_NAME) gives
# PACKAGE::PACKAGE for a C library that Debian ships with a missing or wrong
# pkg-config file: it is looked up by header and library, a pkg-config file,
# where one exists, giving hints only.
macro(brevia_find_library _pkg _header _lib _pc)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(PC_${_pkg} QUIET ${_pc})
  endif()
  find_path(${_pkg}_INCLUDE_DIR ${_header} HINTS ${PC_${_pkg}_INCLUDE_DIRS})
  find_library(${_pkg}_LIBRARY NAMES ${_lib} HINTS ${PC_${_pkg}_LIBRARY_DIRS})
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(${_pkg} REQUIRED_VARS ${_pkg}_LIBRARY ${_pkg}_INCLUDE_DIR)
  if(${_pkg}_FOUND AND NOT TARGET ${_pkg}::${_pkg})
    add_library(${_pkg}::${_pkg} UNKNOWN IMPORTED)
    set_target_properties(${_pkg}::${_pkg} PROPERTIES
      IMPORTED_LOCATION "${${_pkg}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${${_pkg}_INCLUDE_DIR}")
  endif()
  mark_as_advanced(${_pkg}_INCLUDE_DIR ${_pkg}_LIBRARY)
endmacro()
