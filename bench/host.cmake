# The host: time from the start of the TVR process to the end of its plug-in
# loading, and the cost of one idle step (bench_host); the CPU time and wake-ups
# of the idle client with every plug-in and its main frame on Xvfb, signed out
# and signed in (host_idle_cpu.sh).
if(TARGET TVR AND TARGET TvrHostParts AND TARGET TvrMainCore)
  tvr_benchmark(bench_host SOURCES host/HostBench.cpp LIBS TvrHostParts ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_host PRIVATE
    TVR_APPCORE_LIBRARY="$<TARGET_FILE:TvrAppCore>"
    TVR_MAINCORE_PLUGIN=L"$<TARGET_FILE:TvrMainCore>")
  # The benchmark's program folder holds what the build's program folder holds:
  # every shared object made with tvr_shared_library or tvr_plugin, listed in a
  # file beside the benchmark, so a library added later is never missing from it.
  get_property(host_bench_libs GLOBAL PROPERTY TVR_PROGRAM_FOLDER_LIBRARIES)
  set(host_bench_names "")
  foreach(lib IN LISTS host_bench_libs)
    string(APPEND host_bench_names "$<TARGET_FILE_NAME:${lib}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/host_program_folder.txt CONTENT "${host_bench_names}")
  add_dependencies(bench_host TVR ${host_bench_libs})
  configure_file(host/host_idle_cpu.sh ${CMAKE_BINARY_DIR}/bench/host_idle_cpu.sh COPYONLY)
  # Its signed-in form starts the peers with the sources' scripts/run-platform.sh.
  file(WRITE ${CMAKE_BINARY_DIR}/bench/lib/source_dir "${CMAKE_SOURCE_DIR}\n")
  configure_file(host/host_frame_shown.sh ${CMAKE_BINARY_DIR}/bench/host_frame_shown.sh COPYONLY)
  # Its timer of windows under a window manager, and the two floors it times
  # beside the client: a bare Qt Widgets window and a bare Qt WebEngine page.
  find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineWidgets)
  find_library(TVR_BENCH_XCB xcb REQUIRED)
  tvr_bench_program(frame_watch SOURCES host/FrameWatch.cpp LIBS ${TVR_BENCH_XCB})
  tvr_bench_program(floor_qt_window SOURCES host/FloorWidgets.cpp LIBS Qt6::Widgets)
  tvr_bench_program(floor_qt_webpage SOURCES host/FloorWebPage.cpp LIBS Qt6::Widgets Qt6::WebEngineWidgets)
  # The idle client's hosts are on the development platform; its main frame
  # draws with the skin.
  foreach(needed devplatform tvr_skin)
    if(TARGET ${needed})
      add_dependencies(tvr_benchmarks ${needed})
    endif()
  endforeach()
endif()
