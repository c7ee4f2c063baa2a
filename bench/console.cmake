# Console benchmarks: the start-up and delay figures, and the terminal output of a long list.
add_library(bench_process STATIC "${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp")
target_compile_definitions(bench_process PRIVATE LISTUPD_PATH="${CMAKE_BINARY_DIR}/listupd")
target_link_libraries(bench_process PUBLIC util)

add_executable(startup_bench "${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp")
target_link_libraries(startup_bench PRIVATE bench_process console)
add_dependencies(startup_bench listupd)

add_executable(terminal_output_bench "${CMAKE_CURRENT_LIST_DIR}/terminal_output_bench.cpp")
target_compile_definitions(terminal_output_bench PRIVATE
                           EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
target_link_libraries(terminal_output_bench PRIVATE bench_process platform_testing)
add_dependencies(terminal_output_bench listupd)
