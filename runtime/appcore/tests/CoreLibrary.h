#pragma once
// Test support: the real libTvrAppCore.so, opened afresh for each test the way
// the host opens it, and the journal that the fixture plug-ins write.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IAppCore.h"
#include "IEvent.h"
#include "IEventHandler.h"
#include "IPluginList.h"
#include "IPluginMagr.h"

namespace appcore_test {

// Opens the core library, takes its core and, on destruction, does what the
// host does at exit: Instance_DestroyIAppCore, then unloads the library (which
// destroys the core, so the next CoreLibrary starts from a new one).
class CoreLibrary {
public:
    CoreLibrary()
    {
        m_lib = dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (m_lib == nullptr) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            return;
        }
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(dlsym(m_lib, "Instance_CreateIAppCore"));
        m_destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(dlsym(m_lib, "Instance_DestroyIAppCore"));
        EXPECT_NE(create, nullptr);
        EXPECT_NE(m_destroy, nullptr);
        if (create != nullptr)
            m_core = create();
    }
    ~CoreLibrary() { Close(); }
    CoreLibrary(const CoreLibrary&) = delete;
    CoreLibrary& operator=(const CoreLibrary&) = delete;

    IAPP_interface::IAppCore* core() const { return m_core; }
    void Destroy() const { m_destroy(); }
    // Unloads the library; with destroy false, without Instance_DestroyIAppCore
    // first, so the core's own destructor has to clean up.
    void Close(bool destroy = true)
    {
        if (m_lib == nullptr)
            return;
        if (destroy && m_destroy != nullptr)
            m_destroy();
        dlclose(m_lib);
        m_lib = nullptr;
        m_core = nullptr;
    }

    template <typename T>
    T* Service(const wchar_t* name) const
    {
        void* found = nullptr;
        EXPECT_EQ(m_core->QueryInterface(name, &found), 0) << "no service registered";
        return static_cast<T*>(found);
    }
    IAPP_interface::IEvent* events() const { return Service<IAPP_interface::IEvent>(L"core_eventmagr"); }
    IAPP_interface::IPluginMagr* loader() const { return Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr"); }
    IAPP_interface::IPluginList* list() const { return Service<IAPP_interface::IPluginList>(L"core_pluginlst"); }

private:
    void* m_lib = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;
    PFN_Instance_DestroyIAppCore m_destroy = nullptr;
};

// The file the fixture plug-ins append their steps to
// ($TVR_APPCORE_FIXTURE_JOURNAL); set before any plug-in is loaded.
class Journal {
public:
    Journal()
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/appcore-journal-XXXXXX";
        int fd = mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
        m_path = pattern;
        setenv("TVR_APPCORE_FIXTURE_JOURNAL", m_path.c_str(), 1);
    }
    ~Journal()
    {
        unsetenv("TVR_APPCORE_FIXTURE_JOURNAL");
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string m_path;
};

// One delivery as a handler saw it.
struct Delivery {
    std::string handler;
    uint32_t hcode;
    intptr_t param0, param1, param2, param3;
    std::thread::id thread;
};

// Collects the deliveries of several handlers in the order they happened.
class Recorder {
public:
    void Add(Delivery d)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_deliveries.push_back(std::move(d));
    }
    std::vector<Delivery> Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_deliveries, {});
    }
    // The handler names of the deliveries with this hcode, in order.
    std::vector<std::string> Names(uint32_t hcode)
    {
        std::vector<std::string> names;
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& d : m_deliveries)
            if (d.hcode == hcode)
                names.push_back(d.handler);
        return names;
    }

private:
    std::mutex m_lock;
    std::vector<Delivery> m_deliveries;
};

// A handler that records what it receives and may run an extra step.
class RecordingHandler : public IAPP_interface::IEventHandler {
public:
    RecordingHandler(std::string name, Recorder& recorder) : m_name(std::move(name)), m_recorder(recorder) {}
    virtual ~RecordingHandler() = default;

    int OnEvent(uint32_t hcode, intptr_t p0, intptr_t p1, intptr_t p2, intptr_t p3) override
    {
        const Delivery d{m_name, hcode, p0, p1, p2, p3, std::this_thread::get_id()};
        m_recorder.Add(d);
        if (onEvent)
            onEvent(d);
        return 0;
    }

    // Runs after the delivery is recorded, on the delivering thread.
    std::function<void(const Delivery&)> onEvent;

private:
    std::string m_name;
    Recorder& m_recorder;
};

}  // namespace appcore_test
