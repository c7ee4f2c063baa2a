# What a run tells: statuses, messages and reasons of every kind of failure, and the run report.
listupd_test(outcome_e2e_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/outcome_e2e_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing)
if(TARGET outcome_e2e_test)
  add_dependencies(outcome_e2e_test listupd)
endif()
