# Download core: large files from the development platform server through the
# task manager against curl (dlcore_vs_curl.sh, with the fetch program
# dlcore_fetch). Resource manager: 1,000 small pictures downloaded into the disk
# cache and handed out on the idle step, then found on disk by a new instance.
if(TARGET TvrDlCore AND TARGET devplatform)
  tvr_bench_program(dlcore_fetch SOURCES dlcore/Fetch.cpp LIBS TvrDlCore)
  add_dependencies(tvr_benchmarks devplatform)
  configure_file(dlcore/dlcore_vs_curl.sh ${CMAKE_BINARY_DIR}/bench/dlcore_vs_curl.sh COPYONLY)
endif()
if(TARGET TvrRcCore AND TARGET devplatform_testsupport)
  tvr_benchmark(bench_rccore
    SOURCES dlcore/RcCoreBench.cpp
    LIBS TvrRcCore devplatform_testsupport)
endif()
