# The host: time from the start of the TVR process to the end of its plug-in
# loading, and the cost of one idle step (bench_host); the CPU an idle running
# client takes over 10 s, with the main core's two 50 ms timers (host_idle_cpu.sh).
if(TARGET TVR AND TARGET TvrHostParts AND TARGET TvrMainCore)
  tvr_benchmark(bench_host SOURCES host/HostBench.cpp LIBS TvrHostParts ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_host PRIVATE
    TVR_APPCORE_LIBRARY="$<TARGET_FILE:TvrAppCore>"
    TVR_MAINCORE_PLUGIN=L"$<TARGET_FILE:TvrMainCore>")
  add_dependencies(bench_host TVR TvrAppCore TvrComm TvrMainCore TvrDuiLib TvrRcCore)
  configure_file(host/host_idle_cpu.sh ${CMAKE_BINARY_DIR}/bench/host_idle_cpu.sh COPYONLY)
endif()
