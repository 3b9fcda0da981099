// Ends with 0 while a thread still runs that holds a dynamic thread-local block
// 16 bytes into a page: the allocator hands out a free chunk it was left there
// (the test turns the quarantine off, so that a freed chunk is the next one
// given out). Prints the block's offset in its page, then returns from main;
// a sanitizer build then checks for leaks at exit.
//   sanitizer_exit_fixture <thread-local fixture library>
#include "ThreadLocalFixture.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    void* library = ::dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    using Touch = void* (*)();
    const auto touch = reinterpret_cast<Touch>(::dlsym(library, "FixtureTouchThreadLocal"));
    if (!touch)
        return 2;
    std::atomic<bool> ready{false};
    // Runs until the process ends: its thread-local block is live at the exit.
    std::thread([&ready, touch] {
        std::vector<void*> kept;
        void* unlucky = nullptr;
        for (int i = 0; i < 100000 && !unlucky; ++i) {
            void* p = std::malloc(kThreadLocalBytes);
            if (reinterpret_cast<std::uintptr_t>(p) % 4096 == 16)
                unlucky = p;
            else
                kept.push_back(p);
        }
        std::free(unlucky);
        const void* block = touch();
        std::printf("offset %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block) % 4096));
        std::fflush(stdout);
        ready = true;
        for (;;)
            ::pause();
    }).detach();
    while (!ready)
        ::usleep(1000);
    return 0;
}
