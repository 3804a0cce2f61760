# Run by CPack on its staging tree: static libraries keep their symbols, not
# their debugging information (which is most of their size).
file(GLOB_RECURSE _archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(_a ${_archives})
  execute_process(COMMAND strip --strip-debug "${_a}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
