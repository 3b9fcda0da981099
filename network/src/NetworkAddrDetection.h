#pragma once
// NetworkAddrDetection: a thread that waits for the system to report a change
// of the machine's addresses, routes or interfaces, lets one second pass (every
// change within it is covered by the same report), lists the addresses again
// and tells its notifier whether any is left: 1 none but loopback, 3 some.
//
// Threads: openDetection and shutdownDetection run on the user-interface
// thread; the reports run on the watch's own thread.
#include "netwatch/WaitableEvent.h"
#include "util/Thread.h"

#include <string>
#include <vector>

namespace network {

class INetworkDetectionNotifier;

class NetworkAddrDetection : public Util::ThreadIf {
public:
    // notifier: not owned; must outlive the watch's thread.
    explicit NetworkAddrDetection(INetworkDetectionNotifier* notifier);
    ~NetworkAddrDetection() override;

    // Starts the thread unless it runs.
    void openDetection();
    // Signals the stop event and waits for the thread. The stop event is never
    // reset: a thread opened afterwards ends within its first pass.
    void shutdownDetection();

    static std::string joinList(const std::vector<std::string>& list);

protected:
    void thread() override;

private:
    INetworkDetectionNotifier* m_notifier;
    Util::WaitableEvent m_stop;
};

}  // namespace network
