# Finds libzint (the barcode library) and gives Zint::Zint. Debian ships
# neither a pkg-config file nor a CMake package for it.
include(${CMAKE_CURRENT_LIST_DIR}/BreviaFindLibrary.cmake)
brevia_find_library(Zint zint.h zint zint)
