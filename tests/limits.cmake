# End-to-end tests at the edges where a 32-bit host's own types give way: file dates after 2038
# and lists of 2 GiB and more. They run on every host; on a 32-bit one (scripts/test-cross armhf)
# they show that the program uses 64-bit times and file offsets.
listupd_test(limits_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/limits_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing)
if(TARGET limits_test)
  add_dependencies(limits_test listupd)
endif()
