// The sanitizer settings of the client's programs (TvrEngineAsanOptions): a
// program that ends while one of its threads holds dynamic thread-local data
// ends with its own code, its leak check done, whatever address that data got.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

TEST(SanitizerExit, ALiveThreadsThreadLocalDataSixteenBytesIntoAPageLeavesTheLeakCheckWhole) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not a sanitizer build";
#endif
    // Freed chunks are handed out again at once; the leak check runs at exit.
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0:") +
                                "thread_local_quarantine_size_kb=0 '" + SANITIZER_EXIT_FIXTURE + "' '" +
                                THREAD_LOCAL_FIXTURE + "' 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;)
        output.append(buf, n);
    const int status = ::pclose(child);
    // The set-up placed the block where it must be for the case to mean anything.
    ASSERT_NE(output.find("offset 16\n"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    EXPECT_EQ(output.find("Tracer caught signal"), std::string::npos) << output;
}

}  // namespace
