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
  tvr_bench_program(engine_chain SOURCES httpengine/EngineChain.cpp LIBS HttpPorter)
  add_dependencies(tvr_benchmarks devplatform)
  configure_file(httpengine/engine_vs_libcurl.sh ${CMAKE_BINARY_DIR}/bench/engine_vs_libcurl.sh COPYONLY)
endif()
