# The HTTP engine: round trips of small requests through an engine against the
# development platform server, one at a time (the wake-up of an idle driver is in
# every one) and ten at a time.
if(TARGET HttpPorter AND TARGET devplatform_testsupport)
  tvr_benchmark(bench_httpengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpengine/EngineBench.cpp
    LIBS HttpPorter devplatform_testsupport)
endif()
# The engine as a whole program against a plain libcurl multi program: small
# requests chained from the release delegate, over HTTP and HTTPS
# (engine_vs_libcurl.sh, with engine_chain and plain_curl).
if(TARGET HttpPorter AND TARGET devplatform)
  add_executable(engine_chain httpengine/EngineChain.cpp)
  target_link_libraries(engine_chain PRIVATE HttpPorter)
  set_target_properties(engine_chain PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${TVR_BIN_DIR}")
  add_dependencies(tvr_benchmarks engine_chain devplatform)
  configure_file(httpengine/engine_vs_libcurl.sh ${CMAKE_BINARY_DIR}/bench/engine_vs_libcurl.sh COPYONLY)
endif()
