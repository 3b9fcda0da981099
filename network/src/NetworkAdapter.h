#pragma once
// NetworkAdapter: the network plug-in's link to the rest of the client.
// - It is the one message callback of the queue "core_msgqueue": every
//   dispatched message is offered to the request core and then sent as an event
//   with the message's id, parameters and level range (the queue-to-event bridge).
// - It turns the network service's seven notifications into queue messages 100
//   to 104.
//
// Threads: everything runs on the user-interface thread (the notifications fire
// inside the update step, the queue dispatches there).
#include "IMsgQueue.h"
#include "INetwork.h"
#include "comm/MsgQueueX.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace IAPP_interface {
class IAppCore;
}
class ITvrReqCore;

namespace network {

class NetworkAdapter : public IAPP_msgqueue::IMsgCallBack {
public:
    // Makes the network service, with its log file in the user's log folder.
    explicit NetworkAdapter(IAPP_interface::IAppCore* core);
    ~NetworkAdapter() override;

    // Binds the notifications, registers "core_network", joins the queue and
    // starts the service.
    void start();
    // Unbinds, leaves the queue, unregisters and shuts the service down.
    void stop();

    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override;

    // "<log folder><date-time stem>(network).log" in the system code page; empty
    // when a part cannot be converted.
    static std::string logFilePath();

    const boost::shared_ptr<IAPP_interface::INetwork>& network() const { return m_network; }

private:
    int onLogout(void*);
    int onLoginStart(void*);
    int onLoginSucceed(void*);
    int onLoginFailed(void* codeWord, std::string text);
    int onBroken(void*);
    int onExiting(void*);
    int onExited(void*);
    void post(uint32_t hcode, uintptr_t param0, uintptr_t param1, uintptr_t param2, uint32_t levelRange);
    void bind();
    void unbind();

    void* m_handle = nullptr;
    boost::shared_ptr<IAPP_interface::INetwork> m_network;
    IAPP_interface::IAppCore* m_core;
    IAPP_msgqueue::CMsgQueueX m_queue;
    ITvrReqCore* m_reqCore = nullptr;
};

}  // namespace network
