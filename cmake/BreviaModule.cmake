# One object library per source folder, its sources found by glob so that
# adding a file needs no edit here; tests live in tests/<same folder>. The
# modules are gathered into the two installed libraries (engine/CMakeLists.txt).
set(BREVIA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# CI turns warnings into errors for our own code; a user's build only warns.
if(BREVIA_WERROR)
  list(APPEND BREVIA_WARNINGS -Werror)
endif()
# Test programs spend their time in the libraries, which keep the build's
# optimisation; compiling the tests' own code without it halves their build.
set(BREVIA_TEST_OPTIONS ${BREVIA_WARNINGS} -O0)
# Most of a test file's build is reading gtest and the standard library:
# read once per test program instead.
set(BREVIA_TEST_PCH <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <set> <sstream> <string> <string_view> <thread> <vector>)

# brevia_test_program(NAME TIMEOUT SECONDS SOURCES ...) builds test_NAME
# with what every test program shares and gives CTest its entry NAME. One
# entry per program: starting Qt once per test case would dominate the run
# time, and gtest names the failing case anyway.
function(brevia_test_program name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_compile_options(test_${name} PRIVATE ${BREVIA_TEST_OPTIONS})
  target_precompile_headers(test_${name} PRIVATE ${BREVIA_TEST_PCH})
  target_link_libraries(test_${name} PRIVATE GTest::gtest brevia_testsupport)
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C;LANG=C" TIMEOUT ${T_TIMEOUT})
endfunction()

# brevia_module(NAME DIR LIBRARY Engine|Preview DEPS ... [SHARES header.h ...])
# A module sees the public headers (include/brevia/<folder>) of the modules
# it depends on and no others, so including a header from a higher layer
# fails the build. Headers beside the sources are private to the module:
# only its own folder is on its include path, so another module's private
# header is not found. SHARES names the few that the modules built on this
# one may include too (helpers, back ends); they are never installed.
function(brevia_module name dir)
  cmake_parse_arguments(M "" "LIBRARY" "DEPS;SHARES" ${ARGN})
  get_filename_component(_folder ${dir} NAME)
  set(_pub ${CMAKE_BINARY_DIR}/modules/${_folder})
  file(MAKE_DIRECTORY ${_pub}/brevia)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/include/brevia/${_folder} ${_pub}/brevia/${_folder} SYMBOLIC)
  # Includes name private headers from the top ("engine/output/pagestream.h"):
  # a tree holding only this module's folder keeps that spelling.
  get_filename_component(_parent ${dir} DIRECTORY)
  set(_own ${CMAKE_BINARY_DIR}/private/${name})
  file(MAKE_DIRECTORY ${_own}/${_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${_own}/${dir} SYMBOLIC)
  set(_shared)
  if(M_SHARES)
    set(_shared ${CMAKE_BINARY_DIR}/shared/${name})
    file(MAKE_DIRECTORY ${_shared}/${dir})
    foreach(_h ${M_SHARES})
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${_h})
        message(FATAL_ERROR "${name} shares ${_h}, which is not in ${dir}")
      endif()
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir}/${_h} ${_shared}/${dir}/${_h} SYMBOLIC)
    endforeach()
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  add_library(${name} OBJECT ${_src})
  target_include_directories(${name} PUBLIC ${_pub} ${_shared} ${CMAKE_BINARY_DIR}/include PRIVATE ${_own})
  target_compile_options(${name} PRIVATE ${BREVIA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY BREVIA_${M_LIBRARY}_MODULES ${name})
  if(BREVIA_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    if(_tests)
      string(REPLACE "/" "_" _t ${dir})
      brevia_test_program(${_t} TIMEOUT 600 SOURCES ${_tests})
      target_compile_definitions(test_${_t} PRIVATE
        BREVIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BREVIA_BINARY_DIR="${CMAKE_BINARY_DIR}")
      # Tests look inside: the whole library and its private headers.
      target_link_libraries(test_${_t} PRIVATE brevia_internal_${M_LIBRARY} GTest::gmock)
    endif()
  endif()
endfunction()

# brevia_library(TARGET LIBRARY OUTPUT_NAME) gathers the modules of one
# installed library; `Brevia::LIBRARY` names it in the build tree as it does
# for an installed Brevia.
function(brevia_library target library output)
  get_property(_modules GLOBAL PROPERTY BREVIA_${library}_MODULES)
  set(_objects)
  foreach(_m ${_modules})
    list(APPEND _objects $<TARGET_OBJECTS:${_m}>)
  endforeach()
  add_library(${target} ${_objects})
  add_library(Brevia::${library} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output} EXPORT_NAME ${library}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(BUILD_SHARED_LIBS AND NOT BREVIA_SANITIZE)
    # A symbol left undefined is a layering break: fail here, not in a user's
    # link. (The sanitizers' runtime goes into programs only, so not there.)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # White-box users (tests, benchmarks, fuzzers): the library and its private headers.
  add_library(brevia_internal_${library} INTERFACE)
  target_link_libraries(brevia_internal_${library} INTERFACE ${target})
  target_include_directories(brevia_internal_${library} INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()
