# dos_lookup: name lookups through the DOS services in directories of 1,000 and 100,000 files.
add_executable(dos_lookup "${CMAKE_CURRENT_LIST_DIR}/dos_lookup.cpp")
target_link_libraries(dos_lookup PRIVATE platform_dos platform_testing benchmark::benchmark)
