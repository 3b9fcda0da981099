#pragma once
// Window work of the tray runs on the user-interface thread only: events may
// be sent on any thread (the event manager delivers on the sender's thread).
#include <functional>

namespace TvrTray {

// Runs work now when called on the user-interface thread, else queues it
// there (it then runs from the event loop, after this call returned).
void RunOnUiThread(std::function<void()> work);
bool OnUiThread();

}  // namespace TvrTray
