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

# listupd_emulated(TARGET): in a cross build, an executable script emulated/TARGET in the build
# directory that runs the program under the emulator (CMAKE_CROSSCOMPILING_EMULATOR), since the
# host cannot start the target's programs itself. Tests find the programs they start in
# LISTUPD_BUILD_DIR, which is this folder in a cross build, so that a program started by a test,
# by a shell a test runs, or by another program (setpriv) runs under the emulator as well. The
# program sees the script as its own name (argv[0]), so that one that starts itself again (a
# test's death test) goes through the emulator too.
function(listupd_emulated target)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  file(GENERATE OUTPUT "${LISTUPD_PROGRAMS_DIR}/${target}"
       CONTENT "#!/bin/sh\nexec \"${emulator}\" -0 \"$0\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endfunction()

# Where tests find the programs of the build: the build directory, or in a cross build the
# folder of scripts that run them under the emulator (listupd_emulated).
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(LISTUPD_PROGRAMS_DIR "${CMAKE_BINARY_DIR}/emulated")
else()
  set(LISTUPD_PROGRAMS_DIR "${CMAKE_BINARY_DIR}")
endif()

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
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # ctest and the test's own death tests start it through its script.
    listupd_emulated(${name})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "${CMAKE_CROSSCOMPILING_EMULATOR};-0;${LISTUPD_PROGRAMS_DIR}/${name}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "LISTUPD_BUILD_DIR=${LISTUPD_PROGRAMS_DIR}")
endfunction()
