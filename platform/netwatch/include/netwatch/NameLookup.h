#pragma once
// One name look-up (getaddrinfo) on a thread of its own, so that waiting for it
// can be given up: the resolver itself cannot be interrupted, and may take its
// time-outs' worth. A look-up given up runs on to its end and frees what it
// found. Its thread runs code of libTvrNameLookup.so only, which is never
// unloaded: a plug-in may give a look-up up and be unloaded while it runs.
//
// Threads: one owner thread; the look-up's own thread is started by the
// constructor and ends with the look-up.
#include <chrono>
#include <memory>
#include <netdb.h>
#include <string>

namespace Util {

class __attribute__((visibility("default"))) NameLookup {
public:
    // Starts looking up host and service with hints. Throws std::system_error
    // when no thread can be started.
    NameLookup(const std::string& host, const std::string& service, const addrinfo& hints);
    // Gives the look-up up when it has not ended.
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Waits at most limit for the look-up's end; true once it ended.
    bool WaitFor(std::chrono::milliseconds limit);
    // The addresses found, once WaitFor returned true: the caller frees them
    // (freeaddrinfo). Null when nothing was found, or before the end.
    addrinfo* Take();

private:
    struct State;
    std::shared_ptr<State> m_state;  // shared with the look-up's thread
};

}  // namespace Util
