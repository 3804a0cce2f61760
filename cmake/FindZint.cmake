# Finds libzint (the barcode library) and gives Zint::Zint. Debian ships
# neither a pkg-config file nor a CMake package for it, so it is looked up
# by header and library; a pkg-config file, where one exists, gives hints.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_ZINT QUIET zint)
endif()
find_path(Zint_INCLUDE_DIR zint.h HINTS ${PC_ZINT_INCLUDE_DIRS})
find_library(Zint_LIBRARY NAMES zint HINTS ${PC_ZINT_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Zint REQUIRED_VARS Zint_LIBRARY Zint_INCLUDE_DIR)
if(Zint_FOUND AND NOT TARGET Zint::Zint)
  add_library(Zint::Zint UNKNOWN IMPORTED)
  set_target_properties(Zint::Zint PROPERTIES
    IMPORTED_LOCATION "${Zint_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Zint_INCLUDE_DIR}")
endif()
mark_as_advanced(Zint_INCLUDE_DIR Zint_LIBRARY)
