# The list-safety fault suite: real runs of listupd at the same time, under signals, on a full
# disk, with names that do not fit, lists of other owners and lists too large for DOS; and what
# neighbours on a shared system do to a list mid-run (list_neighbours_test.cpp).
listupd_test(list_safety_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/list_safety_test.cpp"
          "${CMAKE_CURRENT_LIST_DIR}/list_neighbours_test.cpp"
          "${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp"
  DEPS platform_host platform_testing)
if(TARGET list_safety_test)
  add_dependencies(list_safety_test listupd holdfile)
endif()
