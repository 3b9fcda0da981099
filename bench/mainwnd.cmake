# The main window's user data with the real game data service (SQLite, on a
# temporary folder): 5,000 local games loaded at login, 100 pages of 50
# purchased games merged with their stored states, and the write-back of all
# 10,000 records at logout.
if(TARGET TvrMainWndCore AND TARGET TvrDataManagerStore)
  tvr_benchmark(bench_mainwnd
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwnd/MainWndUserDataBench.cpp
    LIBS TvrMainWndCore TvrDataManagerStore TvrCommTestSupport TvrBase)
endif()
