# Download manager: a game from a loopback seeder through the plug-in's
# engines against libtorrent alone and aria2c downloading the same seed, and
# the session alone with and without its liar defence (dlmgr.sh).
if(TARGET TvrDownloadMgr AND TARGET TvrAppCore AND TARGET TvrTorrentTestPeers)
  set(dlmgr_bench_dir ${CMAKE_BINARY_DIR}/bench/dlmgr)
  add_executable(dlmgr_bench_seeder dlmgr/Seeder.cpp)
  target_link_libraries(dlmgr_bench_seeder PRIVATE TvrTorrentTestPeers)
  find_package(LibtorrentRasterbar REQUIRED)
  add_executable(dlmgr_bench_bare dlmgr/BareFetch.cpp)
  target_link_libraries(dlmgr_bench_bare PRIVATE LibtorrentRasterbar::torrent-rasterbar)
  add_executable(dlmgr_bench_fetch dlmgr/Fetch.cpp)
  target_link_libraries(dlmgr_bench_fetch PRIVATE tvr_interfaces ${CMAKE_DL_LIBS})
  # The session alone, as shipped and built from the same sources without the
  # liar defence's plug-in (a definition of this build only; the shipped
  # session has no such switch).
  add_executable(dlmgr_bench_session dlmgr/SessionFetch.cpp)
  target_link_libraries(dlmgr_bench_session PRIVATE TvrTorrent)
  get_target_property(dlmgr_torrent_dir TvrTorrent SOURCE_DIR)
  get_target_property(dlmgr_torrent_sources TvrTorrent SOURCES)
  list(TRANSFORM dlmgr_torrent_sources PREPEND ${dlmgr_torrent_dir}/)
  add_library(dlmgr_bench_torrent_nodefence STATIC ${dlmgr_torrent_sources})
  target_include_directories(dlmgr_bench_torrent_nodefence PUBLIC ${dlmgr_torrent_dir}/include PRIVATE ${dlmgr_torrent_dir}/src)
  target_compile_definitions(dlmgr_bench_torrent_nodefence PRIVATE TVR_TORRENT_WITHOUT_LIAR_WATCH)
  # What the session links (the library, the digests' hash).
  get_target_property(dlmgr_torrent_libs TvrTorrent LINK_LIBRARIES)
  target_link_libraries(dlmgr_bench_torrent_nodefence PUBLIC ${dlmgr_torrent_libs})
  add_executable(dlmgr_bench_session_nodefence dlmgr/SessionFetch.cpp)
  target_link_libraries(dlmgr_bench_session_nodefence PRIVATE dlmgr_bench_torrent_nodefence)
  set_target_properties(dlmgr_bench_seeder dlmgr_bench_bare dlmgr_bench_fetch dlmgr_bench_session
    dlmgr_bench_session_nodefence PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dlmgr_bench_dir})
  # The fetcher's folder is its program folder: the vendor engine lies beside it.
  add_custom_command(OUTPUT ${dlmgr_bench_dir}/libxldl.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dlmgr_bench_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:xldl> ${dlmgr_bench_dir}/libxldl.so
    DEPENDS xldl $<TARGET_FILE:xldl>)
  add_custom_target(dlmgr_bench_xldl DEPENDS ${dlmgr_bench_dir}/libxldl.so)
  add_dependencies(dlmgr_bench_fetch TvrDownloadMgr TvrAppCore dlmgr_bench_xldl)
  add_dependencies(tvr_benchmarks dlmgr_bench_seeder dlmgr_bench_bare dlmgr_bench_fetch dlmgr_bench_session
    dlmgr_bench_session_nodefence)
  set(DLMGR_APPCORE $<TARGET_FILE:TvrAppCore>)
  set(DLMGR_PLUGIN $<TARGET_FILE:TvrDownloadMgr>)
  configure_file(dlmgr/dlmgr.sh.in ${dlmgr_bench_dir}/dlmgr.sh.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/dlmgr.sh INPUT ${dlmgr_bench_dir}/dlmgr.sh.in)
endif()
