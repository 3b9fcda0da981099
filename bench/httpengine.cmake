# The HTTP engine: round trips of small requests through an engine against the
# development platform server, one at a time (the wake-up of an idle driver is in
# every one) and ten at a time.
if(TARGET HttpPorter AND TARGET devplatform_testsupport)
  tvr_benchmark(bench_httpengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpengine/EngineBench.cpp
    LIBS HttpPorter devplatform_testsupport)
endif()
