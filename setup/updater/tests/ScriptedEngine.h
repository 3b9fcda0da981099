#pragma once
// Test support: an HTTP engine whose requests go nowhere; the test fires its
// delegates as the engine's driver thread would.
#include "IHttpEngine.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// An engine whose requests go nowhere: the test fires its delegates.
class ScriptedEngine : public httpengine::IHttpEngine {
public:
    void Start() override {}
    void Stop() override {}
    void Shutdown() override {}
    int Request(unsigned* id, const char* url, const char*, httpengine::HttpMethod, const char*, void*) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            urls.push_back(url);
            ids.push_back(*id);
        }
        if (refuse)
            return httpengine::HE_REQ_FAILED;
        // A transfer that fails before Request returns, as a refused connection can.
        if (failAtOnce)
            OnErrored(*id, -7, 0, nullptr);
        return httpengine::HE_OK;
    }
    int Cancel(unsigned) override { return -1; }
    int SetOption(int, const void*, unsigned, int) override { return -1; }
    intptr_t GetOption(int, unsigned) override { return 0; }
    int SetRequestOption(unsigned, int, ...) override { return -1; }
    intptr_t GetInfo(unsigned, int, unsigned) override { return 0; }

    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return urls.size();
    }
    // One whole transfer of body for the package's id.
    void Deliver(const std::string& body) {
        OnStarted(2, 0, 0, nullptr);
        std::string copy = body;
        OnWriteData(2, copy.data(), 1, static_cast<unsigned>(copy.size()), 0, 0, nullptr);
        OnCompleted(2, 0, 0, nullptr);
    }

    std::mutex lock;
    std::vector<std::string> urls;
    std::vector<unsigned> ids;
    bool refuse = false;
    bool failAtOnce = false;
};

