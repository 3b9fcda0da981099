# The main frame on the offscreen platform with the real skin archive: the
# frame built from its layout and shown, and 5,000 purchased-game tiles built
# in pages of 50 with the game area redrawn once per page, and the same games
# in the real game manager, which builds only the tiles in view; and 5,000
# pictured games scrolled to the end and back (the memory of their pictures).
if(TARGET TvrMainFrame AND TARGET TvrGameLibrary AND TARGET tvr_skin)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  tvr_benchmark(bench_mainframe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainframe/MainFrameBench.cpp
    LIBS TvrMainFrame TvrGameLibrary TvrRcCore TvrComm TvrBase Qt6::Widgets)
  target_compile_definitions(bench_mainframe PRIVATE TVR_BENCH_BIN_DIR="${TVR_BIN_DIR}")
  # The pictured library's signed-in service: the frame tests' stand-in.
  target_include_directories(bench_mainframe PRIVATE ${CMAKE_SOURCE_DIR}/mainwnd/mainframe/src
                             ${CMAKE_SOURCE_DIR}/resources/src ${CMAKE_SOURCE_DIR}/mainwnd/mainframe/tests
                             ${CMAKE_SOURCE_DIR}/mainwnd/core/tests ${CMAKE_SOURCE_DIR}/runtime/common/testsupport)
  add_dependencies(bench_mainframe tvr_skin)
endif()
