# Precompiled headers shared across targets, to cut the build's time on a small
# machine: a test file spends about a third of its compile time parsing
# GoogleTest, Qt Widgets and the standard library, again in every file.
#
# tvr_precompile_headers(), called once at the end of the top CMakeLists.txt,
# makes a few holder targets, each compiling one precompiled header, and points
# every C++ target at the one that fits it (REUSE_FROM), so each header is
# compiled once per build instead of once in every file:
#   tvr_pch_std[_pie]     the standard library
#   tvr_pch_test[_pie]    GoogleTest and the standard library: tests
#   ..._qt                Qt Widgets as well: targets that use Qt Widgets
# A target takes GoogleTest or Qt Widgets when GTest::gtest or Qt6::Widgets
# reaches it through its links (the way their compile flags reach it), and
# "_pie" when it is a program that compiles with -fPIE.
#
# GCC uses a precompiled header only when it was made with the target's
# code-model option (-fPIC/-fPIE) and without macros the target lacks; otherwise
# it warns (-Winvalid-pch) and reads the headers as text, so
# a mismatch costs time, never correctness. Holders therefore take only the flags
# and macros that every target they serve has (GoogleTest's, Qt Widgets').

set(TVR_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <set> <sstream> <string> <string_view> <thread> <vector>)
set(TVR_PCH_QT
  <QApplication> <QCoreApplication> <QGuiApplication> <QImage> <QObject>
  <QPainter> <QPointer> <QString> <QTimer> <QWidget>)
set(TVR_PCH_GTEST <gtest/gtest.h>)

# A compiler cache and precompiled headers do not mix: GCC's precompiled header
# differs from one compile to the next, and the cache keys every file that uses
# it on its bytes, so a fresh build folder would miss the cache for all of them.
# The default is off where a cache launches the compiler.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  option(TVR_PCH "Share precompiled headers between targets" OFF)
else()
  option(TVR_PCH "Share precompiled headers between targets" ON)
endif()

# Every target defined in <dir> and its subfolders, appended to <out>.
function(_tvr_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tvr_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target whose compile flags reach <target>: its direct links, then the
# interface links of those, skipping link-only entries, as CMake does for flags.
function(_tvr_pch_flag_sources target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT lib OR lib MATCHES "^\\$<LINK_ONLY:" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    # Imported targets (Qt6::Widgets...) are seen only in the folder that found
    # them: they count by name, and only the project's own targets are followed.
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(imported ${lib} IMPORTED)
    if(NOT imported)
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_tvr_pch_holder name pic)
  # Written only when its text changes: a new time stamp at every configure
  # would rebuild the holder, and with it every file that uses its header.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${name}.cpp
       CONTENT "// Holds the shared precompiled header ${name}.\n" @ONLY)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  # Executables compile with -fPIE, libraries and Qt users with -fPIC.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE ${pic})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

function(tvr_precompile_headers)
  if(NOT TVR_PCH)
    return()
  endif()
  _tvr_pch_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^tvr_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    # Only C++ targets: the holders make no C precompiled header.
    if(NOT sources OR NOT sources MATCHES "\\.cpp(;|$)" OR sources MATCHES "\\.c(;|$)")
      continue()
    endif()
    _tvr_pch_flag_sources(${target} reaching)
    set(headers ${TVR_PCH_STD})
    set(links "")
    if("GTest::gtest" IN_LIST reaching OR "GTest::gtest_main" IN_LIST reaching)
      set(holder tvr_pch_test)
      list(APPEND headers ${TVR_PCH_GTEST})
      list(APPEND links GTest::gtest)
    else()
      set(holder tvr_pch_std)
    endif()
    if("Qt6::Widgets" IN_LIST reaching)
      # The holder takes Qt's flags and macros (QT_WIDGETS_LIB...), as every
      # target that reaches Qt6::Widgets does.
      string(APPEND holder _qt)
      list(APPEND headers ${TVR_PCH_QT})
      list(APPEND links Qt6::Widgets)
    endif()
    # Programs compile with -fPIE, libraries and every user of Qt (Qt asks for
    # it) with -fPIC.
    set(pic -fPIC)
    if(type STREQUAL "EXECUTABLE" AND NOT reaching MATCHES "(^|;)Qt6::")
      string(APPEND holder _pie)
      set(pic -fPIE)
    endif()
    if(NOT TARGET ${holder})
      if(links MATCHES "Qt6::")
        find_package(Qt6 REQUIRED COMPONENTS Widgets)
      endif()
      _tvr_pch_holder(${holder} ${pic} ${headers})
      target_link_libraries(${holder} PRIVATE ${links})
    endif()
    # CMake adds -Winvalid-pch to every file that uses a precompiled header.
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()
