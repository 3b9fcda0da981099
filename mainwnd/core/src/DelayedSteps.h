#pragma once
// Steps run once after a delay on the user-interface thread, each held by a
// timer this object owns. Whatever a step captured (and the code that destroys
// it) lives in the plug-in's library, so the plug-in cancels its steps before
// the library goes: a step left in Qt's own one-shot timers would be destroyed,
// or run, by the event loop after the unload.
//
// User-interface thread only (the thread that owns the application object).
#include <functional>
#include <memory>

class QObject;

class DelayedSteps {
public:
    DelayedSteps();
    ~DelayedSteps();  // cancels what has not run
    DelayedSteps(const DelayedSteps&) = delete;
    DelayedSteps& operator=(const DelayedSteps&) = delete;

    // Runs step once after ms milliseconds; at once when there is no
    // application object (and so no loop to wait on).
    void Run(int ms, std::function<void()> step);
    // Destroys every step that has not run; they never run. Later calls to
    // Run schedule as before.
    void CancelAll();
    // Steps scheduled and not yet run or cancelled.
    int Pending() const;

private:
    std::unique_ptr<QObject> m_owner;  // parent of one single-shot timer per pending step
};
