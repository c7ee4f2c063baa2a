# The whole-run benchmark (bench/run_bench.sh): the floor programs to measure listupd against,
# and the timer that runs both without a terminal or on a pseudo-terminal.
add_executable(floor "${CMAKE_CURRENT_LIST_DIR}/floor.cpp")
add_executable(listing_floor "${CMAKE_CURRENT_LIST_DIR}/listing_floor.cpp")
add_executable(timed "${CMAKE_CURRENT_LIST_DIR}/timed.cpp")
target_link_libraries(timed PRIVATE util)
