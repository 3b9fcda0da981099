#pragma once
// The running client's side of the single-instance hand-over: serves the
// per-user instance socket and brings a second instance's command line to the
// main frame window on the user-interface thread (see MainFrameHandOver.h).
//
// Threads: the socket is served on the channel's own thread; the frame is found
// and handed the text on the user-interface thread, where the channel's thread
// waits for the outcome (at most kWaitMs, within the sender's 30 s). Start and
// Stop run on the user-interface thread.
#include "process/InstanceChannelServer.h"

#include <QObject>
#include <memory>
#include <mutex>
#include <string>

class CHandOverReceiver {
public:
    static constexpr int kWaitMs = 29000;

    explicit CHandOverReceiver(const std::string& instanceName);
    ~CHandOverReceiver();
    CHandOverReceiver(const CHandOverReceiver&) = delete;
    CHandOverReceiver& operator=(const CHandOverReceiver&) = delete;

    // Starts serving; false when the socket cannot be made (a second instance
    // then finds nobody and gives up).
    bool Start();
    // Refuses further hand-overs, releases a waiting one and stops the channel.
    void Stop();

    // Restores the main frame and sends it the command line (when not empty).
    // False when there is no main frame. User-interface thread.
    static bool DeliverToMainFrame(const std::wstring& commandLine);

private:
    bool OnRequest(const std::string& commandLine);  // channel thread

    std::mutex m_lock;                     // guards m_poster and m_closed
    std::unique_ptr<QObject> m_poster;     // lives on the user-interface thread
    bool m_closed = false;
    Platform::InstanceChannelServer m_server;
};
