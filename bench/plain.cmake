# A plain libcurl program (plain_curl): the yardstick of the download core's and
# the HTTP engine's comparison scripts.
find_package(CURL REQUIRED)
add_executable(plain_curl plain/PlainCurl.cpp)
target_link_libraries(plain_curl PRIVATE CURL::libcurl)
set_target_properties(plain_curl PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(tvr_benchmarks plain_curl)
