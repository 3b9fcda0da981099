#include "DelayedSteps.h"

#include "mainwnd/MainWndShared.h"

#include <QCoreApplication>
#include <QTimer>

DelayedSteps::DelayedSteps() : m_owner(std::make_unique<QObject>()) {}

DelayedSteps::~DelayedSteps() = default;

void DelayedSteps::Run(int ms, std::function<void()> step)
{
    if (!QCoreApplication::instance()) {
        MW_LOG(Util::Log::Warning) << "DelayedSteps::Run | no event loop; a delayed step runs at once.";
        step();
        return;
    }
    auto* timer = new QTimer(m_owner.get());
    timer->setSingleShot(true);
    // The timer is the step's context: deleting it with the owner destroys the
    // step. Once it fires, the step moves out and the emptied timer leaves the
    // owner for a deferred deletion (never deleted under its own signal), so a
    // step that cancels the others, or ends their owner, is safe.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)]() mutable {
        const std::function<void()> run = std::move(step);
        timer->setParent(nullptr);
        timer->deleteLater();
        run();
    });
    timer->start(ms < 0 ? 0 : ms);
}

void DelayedSteps::CancelAll()
{
    // Deleting the timers destroys their connections, and with them the steps.
    m_owner = std::make_unique<QObject>();
}

int DelayedSteps::Pending() const
{
    return static_cast<int>(m_owner->children().size());
}
