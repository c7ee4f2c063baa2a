# convert_gen: the files area and list of the conversion benchmark (bench/convert_bench.sh).
add_executable(convert_gen "${CMAKE_CURRENT_LIST_DIR}/convert_gen.cpp")
