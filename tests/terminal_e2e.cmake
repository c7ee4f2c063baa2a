# End-to-end tests of listupd on a pseudo-terminal read through libvterm, and in a new session
# without a terminal.
listupd_test(terminal_e2e_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/terminal_e2e_test.cpp"
          "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing PkgConfig::VTERM util)
if(TARGET terminal_e2e_test)
  add_dependencies(terminal_e2e_test listupd)
endif()
