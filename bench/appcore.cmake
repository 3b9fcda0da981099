# The application core: event delivery and service look-up, the two paths that
# every plug-in takes on every event and every service call.
if(TARGET TvrAppCore)
  tvr_benchmark(bench_appcore
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/appcore/AppCoreBench.cpp
    LIBS TvrAppCore)
endif()
