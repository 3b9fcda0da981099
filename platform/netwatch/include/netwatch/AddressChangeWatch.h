#pragma once
// Notifications of changes of the machine's addresses, routes and interface
// states, from the kernel's routing socket (netlink).
//
// Threads: one thread owns a watch and calls all of its operations; the stop
// event may be signalled from any thread.
namespace Util {

class WaitableEvent;

class AddressChangeWatch {
public:
    enum class Wake { Changed, Stopped, Failed };

    // Subscribes at once: a change from here on is kept until it is read.
    AddressChangeWatch();
    ~AddressChangeWatch();
    AddressChangeWatch(const AddressChangeWatch&) = delete;
    AddressChangeWatch& operator=(const AddressChangeWatch&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The errno of the failure that closed or never opened the watch.
    int error() const { return m_error; }

    // Waits without a time limit until a change arrives (Changed), the stop
    // event is signalled (Stopped; it wins when both are ready) or the
    // subscription fails (Failed, see error()). Reads the notifications that woke it.
    Wake waitForChange(const WaitableEvent& stop);
    // Reads and drops every notification already waiting, so that a burst of
    // changes handled together does not wake the next wait.
    void discardPending();

private:
    // Reads what is waiting: 1 a relevant change was read, 0 nothing (more) to
    // read, -1 failure.
    int readPending();

    int m_fd = -1;
    int m_error = 0;
};

}  // namespace Util
