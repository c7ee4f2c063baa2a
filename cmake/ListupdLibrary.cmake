# listupd_library(NAME FOLDER SOURCES... [DEPS lib...])
#
# Each folder is one library. Its headers are reachable as "FOLDER/header.h" only by targets
# that link the library: the include directory of a library is a private tree in the build
# directory that holds a link to that one folder, so including a header of a layer the target
# does not link fails to compile.
function(listupd_library name folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(inc "${CMAKE_BINARY_DIR}/include/${name}")
  get_filename_component(parent "${inc}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${inc}/${folder}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${inc}/${folder}" SYMBOLIC)
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${inc}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${inc}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# listupd_test(NAME SOURCES... DEPS lib...): a GoogleTest executable registered with CTest.
function(listupd_test name)
  if(NOT LISTUPD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # GCC 12 optimising the tests' string building (operator+ with a character or a literal)
  # takes libstdc++'s own copy for an overlapping one and warns (GCC bug 105329, fixed in 13):
  # the warning is dropped there, for the tests only, so that a Release build with the tests
  # compiles with warnings as errors.
  target_compile_options(${name} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "LISTUPD_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
