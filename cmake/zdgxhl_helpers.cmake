# Small helpers so that each folder's build file stays declarative.
find_package(PkgConfig REQUIRED)

# zdgxhl_test(NAME <name> SOURCES <files...> [LIBS <libs...>]): a GoogleTest
# binary registered with CTest, run from the source tree's root.
function(zdgxhl_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE ZDGXHL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               ZDGXHL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600)
endfunction()
