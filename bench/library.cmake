# The game library with 500 and 5,000 purchased games: the memory the records
# take, and the walks over the purchased list (filter, count, download all).
if(TARGET TvrGameLibrary)
  tvr_benchmark(bench_library
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library/GameLibraryBench.cpp
    LIBS TvrGameLibrary TvrBase)
endif()
