# holdfile: a helper program that holds a file open (and optionally locked) through the DOS
# services, so that tests can make real conflicts between processes. Tests find it as
# $LISTUPD_BUILD_DIR/holdfile (platform/dos/hold_process.h starts it).
add_executable(holdfile "${CMAKE_CURRENT_LIST_DIR}/holdfile.cpp")
target_link_libraries(holdfile PRIVATE platform_dos)
set_target_properties(holdfile PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
