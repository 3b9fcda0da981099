# The request core: a game list of 50, 500 and 5,000 games parsed into records
# (time and peak heap), and round trips from a request method to the dispatched
# 901 against the development platform server.
if(TARGET TvrReqCoreParsing AND TARGET TvrRequestCore AND TARGET devplatform_testsupport)
  tvr_benchmark(bench_reqcore
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/reqcore/ReqCoreBench.cpp
    LIBS TvrReqCoreParsing TvrAppCore TvrComm TvrSDKAPI TvrBase devplatform_testsupport)
  target_compile_definitions(bench_reqcore PRIVATE
    TVR_REQCORE_PLUGIN=L"$<TARGET_FILE:TvrRequestCore>"
    TVR_BENCH_BIN_DIR="${TVR_BIN_DIR}")
  add_dependencies(bench_reqcore TvrRequestCore)
endif()
