# End-to-end tests: the built listupd run as a separate process over scratch directories.
listupd_test(e2e_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing)
if(TARGET e2e_test)
  add_dependencies(e2e_test listupd holdfile)
endif()
if(TARGET e2e_test)
  target_compile_definitions(e2e_test PRIVATE LISTUPD_VERSION="${PROJECT_VERSION}"
                             LISTUPD_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
endif()
