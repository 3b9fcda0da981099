# The updater: a large package downloaded by a silent TvrUpdate against curl
# (wall time, peak RSS), a package of many files applied against unzip -o, and
# the client's downtime from the close request to its restart
# (updater_vs_curl.sh, with the package maker updater_make_package and the
# client stand-in updater_fake_tvr).
if(TARGET TvrUpdate AND TARGET devplatform)
  find_path(TVR_BENCH_MINIZIP_INCLUDE_DIR zip.h PATH_SUFFIXES minizip REQUIRED)
  find_library(TVR_BENCH_MINIZIP_LIBRARY minizip REQUIRED)
  add_executable(updater_make_package updater/MakePackage.cpp)
  target_include_directories(updater_make_package PRIVATE ${TVR_BENCH_MINIZIP_INCLUDE_DIR})
  target_link_libraries(updater_make_package PRIVATE ${TVR_BENCH_MINIZIP_LIBRARY})
  add_executable(updater_fake_tvr ${CMAKE_SOURCE_DIR}/setup/common/testsupport/FakeTvr.cpp)
  set_target_properties(updater_make_package updater_fake_tvr PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(tvr_benchmarks updater_make_package updater_fake_tvr TvrUpdate devplatform)
  configure_file(updater/updater_vs_curl.sh ${CMAKE_BINARY_DIR}/bench/updater_vs_curl.sh COPYONLY)
endif()
