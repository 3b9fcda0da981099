#pragma once
// Window work of the tray runs on the user-interface thread only: events may
// be sent on any thread (the event manager delivers on the sender's thread).
#include <QObject>

#include <functional>

namespace TvrTray {

// Runs work now when called on the context's thread (the user-interface
// thread), else queues it there; queued work is dropped when the context goes
// first, so none runs after its owner (or the plug-in's code) is gone.
void RunOnUiThread(QObject* context, std::function<void()> work);

}  // namespace TvrTray
