# The message queue: pushes from 1, 4 and 8 threads dispatched on one thread,
# against a plain std::mutex + std::deque queue in the same run.
if(TARGET TvrComm)
  tvr_benchmark(bench_common SOURCES common/MsgQueueBench.cpp LIBS TvrComm Threads::Threads)
endif()
