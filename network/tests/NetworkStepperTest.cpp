// The network service's stepper on a real Qt loop over a real machine set:
// events queued from other threads are handled promptly on the loop's thread,
// a state time-out fires at its time without polling, and nothing is stepped
// while nothing is queued or due.
#include "NetworkStepper.h"

#include "util/StateMachine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

Util::MachineType g_type("StepperTest");

class SeqEvent : public Util::Event {
public:
    SeqEvent(Util::MachineBase& m, int seq) : Util::Event(m), seq(seq) {}
    int seq;
};

class SeqPredicate : public Util::IPredicate {
public:
    bool operator()(const Util::Event* e, const Util::StateMachine&) const override {
        return dynamic_cast<const SeqEvent*>(e) != nullptr;
    }
};

// idle --any SeqEvent--> waiting --time-out (kWaitMs)--> done; no other time-out.
class WaitMachine : public Util::StateMachine {
public:
    static constexpr int64_t kWaitMs = 300;
    WaitMachine() : Util::StateMachine(g_type, "WaitMachine") { setStartState(idle); }
    Util::State idle{*this, "idle", 0};
    Util::State waiting{*this, "waiting", kWaitMs};
    Util::State done{*this, "done", 0};
    Util::Transition start{idle, "idle_waiting", waiting, new SeqPredicate};
    Util::Transition timeOut{waiting, "waiting_done_TimeOut", done, new Util::TimeoutPredicate(g_type)};
};

int g_argc = 1;
char g_arg0[] = "network_stepper_tests";
char* g_argv[] = {g_arg0, nullptr};

// An application object, a machine set with an action machine and a wait
// machine, and the stepper over them, made and ended on the test's thread.
// The step is what the network service's update step does, counted.
struct Rig {
    Rig() {
        set.addMachine(&actions);
        set.addMachine(&machine);
        actions.OnAction.set([this](Util::ActionMachine*, Util::Event* e) {
            seen.push_back(static_cast<SeqEvent*>(e)->seq);
            threads.push_back(std::this_thread::get_id());
        });
        machine.waiting.OnEnter.set([this](Util::StateMachine*, Util::State*) { enteredWaiting = set.now(); });
        machine.done.OnEnter.set([this](Util::StateMachine*, Util::State*) { enteredDone = set.now(); });
        stepper = std::make_unique<network::NetworkStepper>(set, [this] { step(); });
    }
    ~Rig() {
        stepper.reset();
        set.removeMachine(&machine);
        set.removeMachine(&actions);
    }
    void step() {
        ++steps;
        set.process();
        stepper->Rearm();
    }
    void enqueueFromAnotherThread(Util::MachineBase& target, int first, int last) {
        std::thread([&] {
            for (int i = first; i <= last; ++i)
                set.enqueue(boost::make_shared<SeqEvent>(target, i));
        }).join();
    }
    // Runs the loop until done holds; false when the generous bound ran out.
    bool runUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        bool timedOut = false;
        QTimer::singleShot(30000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done())
                loop.quit();
        });
        check.start(5);
        if (!done())
            loop.exec();
        return !timedOut;
    }
    // Runs the loop over a window that a timer of the test's own ends, and
    // answers how many steps ran meanwhile.
    int stepsDuringWindow(int windowMs) {
        const int before = steps;
        QEventLoop window;
        QTimer::singleShot(windowMs, &window, [&] { window.quit(); });
        window.exec();
        return steps - before;
    }

    QCoreApplication app{g_argc, g_argv};
    Util::MachineSet set;
    Util::ActionMachine actions{g_type, "actions"};
    WaitMachine machine;
    std::unique_ptr<network::NetworkStepper> stepper;
    int steps = 0;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    uint64_t enteredWaiting = 0, enteredDone = 0;
};

TEST(NetworkStepper, EventsQueuedFromOtherThreadsAreHandledOnTheLoopThreadInOrder) {
    Rig rig;
    rig.enqueueFromAnotherThread(rig.actions, 1, 3);
    ASSERT_TRUE(rig.runUntil([&] { return rig.seen.size() >= 3; }));
    // Again, once the loop has been idle: the wake-up is not a one-off.
    rig.stepsDuringWindow(100);
    rig.enqueueFromAnotherThread(rig.actions, 4, 5);
    ASSERT_TRUE(rig.runUntil([&] { return rig.seen.size() >= 5; }));

    EXPECT_EQ(rig.seen, (std::vector<int>{1, 2, 3, 4, 5}));
    for (const auto& t : rig.threads)
        EXPECT_EQ(t, std::this_thread::get_id());
}

// The time-out is acted on at its time, not before, and by a deadline timer,
// not by polling: a handful of steps in all. Whether the entering event was
// handled by a stepper's wake-up or by a step someone else ran (the host's
// idle step), the stepper waits for the new deadline.
TEST(NetworkStepper, AStateTimeOutFiresAtItsTimeWithoutPolling) {
    for (const bool outsideStep : {false, true}) {
        SCOPED_TRACE(outsideStep ? "entered by an outside step" : "entered by a wake-up");
        Rig rig;
        ASSERT_TRUE(rig.runUntil([&] { return rig.steps >= 1; }));  // the first step, due at once
        const int stepsBefore = rig.steps;
        rig.enqueueFromAnotherThread(rig.machine, 1, 1);
        if (outsideStep)
            rig.step();
        ASSERT_TRUE(rig.runUntil([&] { return rig.machine.currentState() == &rig.machine.done; }));

        ASSERT_NE(rig.enteredWaiting, 0u);
        // Both times are read just after the entry they stand for: the first
        // may run up to a clock tick late.
        EXPECT_GE(rig.enteredDone + 1, rig.enteredWaiting + WaitMachine::kWaitMs);
        EXPECT_LE(rig.steps - stepsBefore, 4) << "one for the event, one at the deadline, a spare each";
    }
}

// While nothing is queued and no time-out waits, nothing is stepped: over a
// window four times the old polling interval, the step counter stands still;
// an event afterwards is still handled.
TEST(NetworkStepper, NothingIsSteppedWhileNothingIsQueuedOrDue) {
    Rig rig;
    rig.enqueueFromAnotherThread(rig.actions, 1, 1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.seen.size() >= 1; }));
    EXPECT_EQ(rig.stepsDuringWindow(4 * network::NetworkStepper::kFallbackIntervalMs), 0);

    // Once the time-out is spent the machine waits for nothing either.
    rig.enqueueFromAnotherThread(rig.machine, 2, 2);
    ASSERT_TRUE(rig.runUntil([&] { return rig.machine.currentState() == &rig.machine.done; }));
    EXPECT_EQ(rig.stepsDuringWindow(4 * network::NetworkStepper::kFallbackIntervalMs), 0);

    rig.enqueueFromAnotherThread(rig.actions, 3, 3);
    ASSERT_TRUE(rig.runUntil([&] { return rig.seen.size() >= 2; }));
    EXPECT_EQ(rig.seen, (std::vector<int>{1, 3}));
}

}  // namespace
