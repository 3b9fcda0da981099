# The message queue: pushes from 1, 4 and 8 threads dispatched on one thread,
# against a plain std::mutex + std::deque queue in the same run
# (bench_common), and the two alternated in pairs with the median ratio
# (msgqueue_pairs.sh).
if(TARGET TvrComm)
  tvr_benchmark(bench_common SOURCES common/MsgQueueBench.cpp LIBS TvrComm Threads::Threads)
  configure_file(common/msgqueue_pairs.sh ${CMAKE_BINARY_DIR}/bench/msgqueue_pairs.sh COPYONLY)
endif()
