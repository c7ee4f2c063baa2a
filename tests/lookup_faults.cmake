# The lookup fault suite: runs of listupd over a files directory it may not read, under limits of
# open files and of memory, and ended by requests to stop one after the other.
listupd_test(lookup_faults_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/lookup_faults_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing)
if(TARGET lookup_faults_test)
  add_dependencies(lookup_faults_test listupd)
endif()
