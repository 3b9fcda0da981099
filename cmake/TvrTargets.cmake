# Shared build helpers for every folder of the client.

# Applies TVR_SANITIZE to every target that follows.
function(tvr_apply_sanitizers)
  if(TVR_SANITIZE)
    string(REPLACE ";" "," _list "${TVR_SANITIZE}")
    add_compile_options(-fsanitize=${_list} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_list})
  endif()
endfunction()

# tvr_shared_library(NAME <sources...>): a shared object in the program folder.
# The utility library is linked statically into each module and kept private to
# it, so every module has its own log, as each module opens its own log file.
function(tvr_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,libTvrBase.a" "LINKER:--no-undefined")
  # Every shared object of the program folder, for copies of that folder (benchmarks).
  set_property(GLOBAL APPEND PROPERTY TVR_PROGRAM_FOLDER_LIBRARIES ${name})
endfunction()

# tvr_resident_library(NAME <sources...>): a shared object of the program
# folder that is never unloaded once loaded (-z nodelete), for code that a
# thread runs after the plug-in that started it was unloaded. Its references
# bind to its own code (-Bsymbolic), never to a copy in the plug-in that loaded
# it first: such a binding would tie that plug-in to it and keep the plug-in
# loaded too. Only what it marks visible is exported.
function(tvr_resident_library name)
  tvr_shared_library(${name} ${ARGN})
  target_link_options(${name} PRIVATE "LINKER:-z,nodelete" "LINKER:-Bsymbolic")
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tvr_plugin(NAME <sources...>): a plug-in loaded by path from the manifest.
function(tvr_plugin name)
  tvr_shared_library(${name} ${ARGN})
endfunction()

# tvr_executable(NAME <sources...>): a program in the program folder.
function(tvr_executable name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# tvr_test(NAME SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# A GoogleTest program in <build>/tests, registered with CTest. Every test runs
# with HOME and the XDG folders pointed at a fresh folder of its own, so that no
# test reads or writes the real user's files.
function(tvr_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${TVR_BIN_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "TVR_BIN_DIR=${TVR_BIN_DIR};TVR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

# tvr_x11_test(NAME PROGRAM <test target> FILTER <gtest filter> [TIMEOUT <s>])
# Runs the test program's cases matching FILTER again on a plain X server of
# its own (Xvfb: no window manager, no compositing manager), when Xvfb is
# installed.
function(tvr_x11_test name)
  cmake_parse_arguments(T "" "PROGRAM;FILTER;TIMEOUT" "" ${ARGN})
  find_program(TVR_XVFB Xvfb)
  if(NOT TVR_XVFB)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh ${CMAKE_SOURCE_DIR}/cmake/run-xvfb.sh -s "-screen 0 1280x1024x24"
            $<TARGET_FILE:${T_PROGRAM}> --gtest_filter=${T_FILTER}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TVR_BIN_DIR=${TVR_BIN_DIR};TVR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=xcb")
endfunction()
