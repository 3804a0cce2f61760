# Finds libxlsxwriter (XLSX output) and gives XlsxWriter::XlsxWriter. Debian's
# pkg-config file names a library folder the library is not in.
include(${CMAKE_CURRENT_LIST_DIR}/BreviaFindLibrary.cmake)
brevia_find_library(XlsxWriter xlsxwriter.h xlsxwriter xlsxwriter)
