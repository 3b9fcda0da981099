# The set-up programs: the size of tvr_main_setup.run made from this build, a
# silent installation into a private HOME, and the uninstaller's removal
# (setup_install_time.sh, with setup_uninstall_run).
if(TARGET tvr_installer_package AND TARGET TvrUninstallWork)
  add_executable(setup_uninstall_run setup/UninstallRun.cpp)
  target_link_libraries(setup_uninstall_run PRIVATE TvrUninstallWork)
  set_target_properties(setup_uninstall_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(tvr_benchmarks setup_uninstall_run tvr_installer_package)
  configure_file(setup/setup_install_time.sh ${CMAKE_BINARY_DIR}/bench/setup_install_time.sh COPYONLY)
endif()
