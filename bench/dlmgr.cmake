# Download manager: a game from a loopback seeder through the plug-in's
# engines against libtorrent alone and aria2c downloading the same seed (dlmgr.sh).
if(TARGET TvrDownloadMgr AND TARGET TvrAppCore AND TARGET TvrTorrentTestPeers)
  set(dlmgr_bench_dir ${CMAKE_BINARY_DIR}/bench/dlmgr)
  add_executable(dlmgr_bench_seeder dlmgr/Seeder.cpp)
  target_link_libraries(dlmgr_bench_seeder PRIVATE TvrTorrentTestPeers)
  find_package(LibtorrentRasterbar REQUIRED)
  add_executable(dlmgr_bench_bare dlmgr/BareFetch.cpp)
  target_link_libraries(dlmgr_bench_bare PRIVATE LibtorrentRasterbar::torrent-rasterbar)
  add_executable(dlmgr_bench_fetch dlmgr/Fetch.cpp)
  target_link_libraries(dlmgr_bench_fetch PRIVATE tvr_interfaces ${CMAKE_DL_LIBS})
  set_target_properties(dlmgr_bench_seeder dlmgr_bench_bare dlmgr_bench_fetch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dlmgr_bench_dir})
  # The fetcher's folder is its program folder: the vendor engine lies beside it.
  add_custom_command(OUTPUT ${dlmgr_bench_dir}/libxldl.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dlmgr_bench_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:xldl> ${dlmgr_bench_dir}/libxldl.so
    DEPENDS xldl $<TARGET_FILE:xldl>)
  add_custom_target(dlmgr_bench_xldl DEPENDS ${dlmgr_bench_dir}/libxldl.so)
  add_dependencies(dlmgr_bench_fetch TvrDownloadMgr TvrAppCore dlmgr_bench_xldl)
  add_dependencies(tvr_benchmarks dlmgr_bench_seeder dlmgr_bench_bare dlmgr_bench_fetch)
  set(DLMGR_APPCORE $<TARGET_FILE:TvrAppCore>)
  set(DLMGR_PLUGIN $<TARGET_FILE:TvrDownloadMgr>)
  configure_file(dlmgr/dlmgr.sh.in ${dlmgr_bench_dir}/dlmgr.sh.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/dlmgr.sh INPUT ${dlmgr_bench_dir}/dlmgr.sh.in)
endif()
