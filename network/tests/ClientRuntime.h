#pragma once
// Test support: the client's runtime as the host builds it, for the network
// plug-in's end-to-end tests: the real application core (libTvrAppCore.so), the
// real message queue registered as "core_msgqueue", the request core when it is
// built, and libTvrNetwork.so loaded by the core's plug-in loader. The test's
// thread plays the user-interface thread: step() runs the network service's
// update step and drains the queue, as the host's idle pass does. A test may
// stand in for the main core's "core_networkpump" with a pump of its own.
//
// A recorder sees, in one ordered log, every event that reaches handlers of
// levels 0 to 5 (queue messages passed on by the plug-in's bridge) and every
// notification of the network service:
//   "101/204", "101/206 s=<subErrCode> e=<errCode>", "102", "103", "100 L5",
//   "104/500", "901/401", "n:LoginStart", "n:LoginFailed 3/0", ...
#include "IAppCore.h"
#include "IEvent.h"
#include "IEventHandler.h"
#include "INetwork.h"
#include "INetworkPump.h"
#include "IPluginMagr.h"
#include "LoadedAppCore.h"
#include "comm/MsgQueue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace nettest {

inline std::string BinPath(const std::string& file) { return LoadedAppCore::BinPath(file); }

inline bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class Recorder : public IAPP_interface::IEventHandler {
public:
    explicit Recorder(const char* suffix) : m_suffix(suffix) {}
    int OnEvent(uint32_t hcode, intptr_t p0, intptr_t p1, intptr_t p2, intptr_t /*p3*/) override {
        if (hcode < 100 || !log)
            return 0;  // the core's own events
        if (hcode == 901 && p0 == 436 && ownsTexts)
            delete reinterpret_cast<std::wstring*>(p1);  // the play-time reply's text is the receiver's
        std::string line = std::to_string(hcode);
        if (hcode == 101 || hcode == 104 || hcode >= 900)
            line += "/" + std::to_string(p0);
        if (hcode == 101 && p0 == 206)
            line += " s=" + std::to_string(p1) + " e=" + std::to_string(p2);
        line += m_suffix;
        log->push_back(line);
        return 0;
    }
    std::vector<std::string>* log = nullptr;
    bool ownsTexts = false;  // frees the texts handed to their receiver, as the one handler of its level

private:
    const char* m_suffix;
};

class ClientRuntime {
public:
    // pump: registered as "core_networkpump" before the network plug-in loads
    // (null: none, so the service is stepped by step() alone).
    explicit ClientRuntime(IAPP_interface::INetworkPump* pump = nullptr) : m_level4(""), m_level5(" L5") {
        if (!m_app.core())
            return;
        if (pump)
            m_pumpHandle = m_app.core()->RegisterInterface(L"core_networkpump", pump);
        m_events = Service<IAPP_interface::IEvent>(L"core_eventmagr");
        m_level4.log = &log;
        m_level4.ownsTexts = true;
        m_level5.log = &log;
        // One handler at level 4 (as most plug-ins) and one at 5 (as the resource
        // manager), which only message 100 reaches.
        m_events->RegisterHandler(4, &m_level4);
        m_events->RegisterHandler(5, &m_level5);
        if (Exists(BinPath("libTvrRequestCore.so")))
            m_withRequestCore = m_app.LoadPlugin("libTvrRequestCore.so") == 0;
        if (m_app.LoadPlugin("libTvrNetwork.so") != 0) {
            ADD_FAILURE() << "libTvrNetwork.so did not load";
            return;
        }
        net = Service<IAPP_interface::INetwork>(L"core_network");
        if (!net) {
            ADD_FAILURE() << "\"core_network\" is not registered";
            return;
        }
        bindNotifications();
    }

    ~ClientRuntime() {
        if (net)
            unbindNotifications();
        net = nullptr;
        // The registration goes first (the core goes with the shut-down); the
        // pump itself outlives the plug-in, which lets go of it as it stops.
        if (m_pumpHandle && m_app.core())
            m_app.core()->UnregisterInterface(m_pumpHandle);
        // The host's shut-down, while the recorders still listen.
        m_app.shutdown();
    }

    template <class T>
    T* Service(const wchar_t* name) {
        return m_app.Service<T>(name);
    }

    // One idle pass of the host: the network service's update step, then the
    // queue drained one message at a time.
    void step() {
        if (net)
            net->CallUpdate();
        while (m_app.queue().CallMsgQueue(1) > 0) {
        }
    }
    // Steps until pred holds (true) or the deadline passes (false).
    bool runUntil(const std::function<bool()>& pred, int seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Steps for a while, for things that must not happen.
    void runFor(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool logged(const std::string& line) const {
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }
    // The log without the request core's results (they come when it is built).
    std::vector<std::string> networkLog() const {
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l.rfind("90", 0) != 0)
                out.push_back(l);
        return out;
    }

    IAPP_msgqueue::CMsgQueue& queue() { return m_app.queue(); }
    bool withRequestCore() const { return m_withRequestCore; }

    IAPP_interface::INetwork* net = nullptr;
    std::vector<std::string> log;

private:
    int onLogout(void*) { return note("n:Logout"); }
    int onLoginStart(void*) { return note("n:LoginStart"); }
    int onLoginSucceed(void*) { return note("n:LoginSucceed"); }
    int onLoginFailed(void* word, std::string text) {
        const auto w = reinterpret_cast<uintptr_t>(word);
        failureText = text;
        return note("n:LoginFailed " + std::to_string(w >> 16) + "/" + std::to_string(w & 0xFFFF));
    }
    int onBroken(void*) { return note("n:Broken"); }
    int onExiting(void*) { return note("n:Exiting"); }
    int onExited(void*) { return note("n:Exited"); }
    int note(const std::string& what) {
        log.push_back(what);
        return 0;
    }
    void bindNotifications() {
        net->OnNotifyNetworkLogout += Util::MakeDelegate(this, &ClientRuntime::onLogout);
        net->OnNotifyNetworkLoginStart += Util::MakeDelegate(this, &ClientRuntime::onLoginStart);
        net->OnNotifyNetworkLoginSucceed += Util::MakeDelegate(this, &ClientRuntime::onLoginSucceed);
        net->OnNotifyNetworkLoginFailed += Util::MakeDelegate(this, &ClientRuntime::onLoginFailed);
        net->OnNotifyNetworkBroken += Util::MakeDelegate(this, &ClientRuntime::onBroken);
        net->OnNotifyNetworkExiting += Util::MakeDelegate(this, &ClientRuntime::onExiting);
        net->OnNotifyNetworkExited += Util::MakeDelegate(this, &ClientRuntime::onExited);
    }
    void unbindNotifications() {
        net->OnNotifyNetworkLogout -= Util::MakeDelegate(this, &ClientRuntime::onLogout);
        net->OnNotifyNetworkLoginStart -= Util::MakeDelegate(this, &ClientRuntime::onLoginStart);
        net->OnNotifyNetworkLoginSucceed -= Util::MakeDelegate(this, &ClientRuntime::onLoginSucceed);
        net->OnNotifyNetworkLoginFailed -= Util::MakeDelegate(this, &ClientRuntime::onLoginFailed);
        net->OnNotifyNetworkBroken -= Util::MakeDelegate(this, &ClientRuntime::onBroken);
        net->OnNotifyNetworkExiting -= Util::MakeDelegate(this, &ClientRuntime::onExiting);
        net->OnNotifyNetworkExited -= Util::MakeDelegate(this, &ClientRuntime::onExited);
    }

public:
    std::string failureText;

private:
    LoadedAppCore m_app;
    IAPP_interface::IEvent* m_events = nullptr;
    Recorder m_level4;
    Recorder m_level5;
    bool m_withRequestCore = false;
    void* m_pumpHandle = nullptr;
};

}  // namespace nettest
