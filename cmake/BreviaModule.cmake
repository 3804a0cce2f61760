# One static library per source folder, its sources found by glob so that
# adding a file needs no edit here; tests live in tests/<same folder>.
set(BREVIA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# CI turns warnings into errors for our own code; a user's build only warns.
if(BREVIA_WERROR)
  list(APPEND BREVIA_WARNINGS -Werror)
endif()

function(brevia_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${BREVIA_WARNINGS})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(BREVIA_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    if(_tests)
      string(REPLACE "/" "_" _t ${dir})
      add_executable(test_${_t} ${_tests})
      target_compile_options(test_${_t} PRIVATE ${BREVIA_WARNINGS})
      target_compile_definitions(test_${_t} PRIVATE
        BREVIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BREVIA_BINARY_DIR="${CMAKE_BINARY_DIR}")
      target_link_libraries(test_${_t} PRIVATE ${name} GTest::gtest GTest::gmock brevia_testsupport)
      # One CTest entry per program: starting Qt once per test case would
      # dominate the run time, and gtest names the failing case anyway.
      add_test(NAME ${_t} COMMAND test_${_t} --gtest_brief=1)
      set_tests_properties(${_t} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C;LANG=C"
        TIMEOUT 600)
    endif()
  endif()
endfunction()
