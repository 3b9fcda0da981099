// Transitions, the meta state, notifications and time-outs of Util::StateMachine.
#include "util/StateMachine.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

Util::MachineType g_type("TestMachine");
Util::MachineType g_otherType("OtherMachine");

class IdEvent : public Util::Event {
public:
    IdEvent(Util::MachineBase& m, int id) : Util::Event(m), id(id) {}
    std::string toString() const override { return "IdEvent::" + std::to_string(id); }
    int id;
};

class IdPredicate : public Util::IPredicate {
public:
    explicit IdPredicate(int id) : m_id(id) {}
    bool operator()(const Util::Event* e, const Util::StateMachine&) const override {
        auto* ev = dynamic_cast<const IdEvent*>(e);
        return ev && ev->id == m_id;
    }

private:
    int m_id;
};

// a --1--> b --2--> c; b times out to itself after 100 ms; a second a->c on 1
// that must never win over a->b; the meta state m leads to a on 9 and to c on 1.
class TestMachine : public Util::StateMachine {
public:
    TestMachine() : Util::StateMachine(g_type, "TestMachine") {
        setStartState(a);
        setMetaState(m);
    }
    Util::State a{*this, "a", 0};
    Util::State b{*this, "b", 100};
    Util::State c{*this, "c", 50};
    Util::State m{*this, "m", 0};
    Util::Transition aB{a, "a_b", b, new IdPredicate(1)};
    Util::Transition aC{a, "a_c", c, new IdPredicate(1)};
    Util::Transition bC{b, "b_c", c, new IdPredicate(2)};
    Util::Transition bB{b, "b_b_TimeOut", b, new Util::TimeoutPredicate(g_type)};
    Util::Transition mA{m, "m_a", a, new IdPredicate(9)};
    Util::Transition mC{m, "m_c", c, new IdPredicate(1)};
};

class Recorder {
public:
    void enter(Util::StateMachine*, Util::State* s) { log.push_back("enter " + s->name()); }
    void exit(Util::StateMachine*, Util::State* s) { log.push_back("exit " + s->name()); }
    void step(Util::StateMachine*, Util::State* from, Util::Transition* t, Util::Event* e, Util::State* to) {
        log.push_back(t->name() + (e ? " by " + e->toString() : std::string(" without event")));
    }
    void bind(TestMachine& m) {
        for (Util::State* s : {&m.a, &m.b, &m.c, &m.m}) {
            s->OnEnter.set(std::bind_front(&Recorder::enter, this));
            s->OnExit.set(std::bind_front(&Recorder::exit, this));
        }
        for (Util::Transition* t : {&m.aB, &m.aC, &m.bC, &m.bB, &m.mA, &m.mC})
            t->OnTransition.set(std::bind_front(&Recorder::step, this));
    }
    std::vector<std::string> log;
};

class StateMachineTest : public ::testing::Test {
protected:
    StateMachineTest() : set([this] { return clock; }) {
        set.addMachine(&machine);
        recorder.bind(machine);
    }
    void send(int id) {
        set.enqueue(boost::make_shared<IdEvent>(machine, id));
        set.process();
    }
    uint64_t clock = 1000;
    TestMachine machine;
    Util::MachineSet set;
    Recorder recorder;
};

TEST_F(StateMachineTest, TakesTheFirstAcceptingTransitionWithExitStepEnterInOrder) {
    send(1);
    EXPECT_EQ(machine.currentState(), &machine.b);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"exit a", "a_b by IdEvent::1", "enter b"}));
}

TEST_F(StateMachineTest, TheCurrentStateWinsOverTheMetaState) {
    send(1);  // a_b, not m_c
    EXPECT_EQ(machine.currentState(), &machine.b);
    recorder.log.clear();
    send(1);  // b has nothing for 1: the meta state's m_c
    EXPECT_EQ(machine.currentState(), &machine.c);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"exit m", "m_c by IdEvent::1", "enter c"}));
    EXPECT_EQ(machine.metaState(), &machine.m) << "a meta transition leaves the meta state as it is";
}

TEST_F(StateMachineTest, AnEventNoTransitionTakesChangesNothing) {
    send(2);
    send(7);
    EXPECT_EQ(machine.currentState(), &machine.a);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(StateMachineTest, TheTimeOutIsOfferedOncePerEntryOnTheSetsClock) {
    send(1);
    recorder.log.clear();
    clock += 99;
    set.process();
    EXPECT_TRUE(recorder.log.empty());
    clock += 1;
    set.process();
    ASSERT_EQ(recorder.log.size(), 3u);
    EXPECT_EQ(recorder.log[1], "b_b_TimeOut by Util::TimeoutEvent::b");
    // Re-entered now: the next time-out counts from here.
    recorder.log.clear();
    clock += 50;
    set.process();
    EXPECT_TRUE(recorder.log.empty());
    clock += 50;
    set.process();
    EXPECT_EQ(recorder.log.size(), 3u);
}

TEST_F(StateMachineTest, ATimeOutWithoutTransitionIsOfferedOnlyOnce) {
    send(1);
    send(2);  // c: 50 ms, no time-out transition
    int offered = 0;
    machine.c.OnExit.set(std::bind_front(&Recorder::exit, &recorder));
    clock += 500;
    set.process();
    set.process();
    for (const auto& line : recorder.log)
        offered += line.find("TimeoutEvent") != std::string::npos;
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(machine.currentState(), &machine.c);
}

TEST_F(StateMachineTest, TheStartStatesTimeOutCountsFromTheFirstPass) {
    TestMachine other;
    other.setStartState(other.b);
    set.addMachine(&other);
    Recorder r;
    r.bind(other);
    clock += 1000;
    set.process();  // first pass: the clock starts now
    EXPECT_TRUE(r.log.empty());
    clock += 100;
    set.process();
    EXPECT_EQ(r.log.size(), 3u);
    set.removeMachine(&other);
}

// What a driver that does not poll relies on: the set names the time of the
// next time-out to act on, it moves with every entry, and a pass at that time
// (not before) delivers it.
TEST_F(StateMachineTest, TheNextDeadlineIsTheCurrentStatesPendingTimeOut) {
    EXPECT_EQ(set.nextDeadline(), std::nullopt) << "a has no time-out";
    send(1);  // b, entered at 1000, 100 ms
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1100));
    clock = 1099;
    set.process();
    EXPECT_EQ(machine.currentState(), &machine.b);
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1100)) << "a pass before the time changes nothing";
    recorder.log.clear();
    clock = 1100;
    set.process();
    EXPECT_EQ(recorder.log.size(), 3u) << "b_b taken at its deadline";
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1200)) << "re-entered: counts from the new entry";
    send(2);  // c, entered at 1100, 50 ms, no time-out transition
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1150));
    clock = 1150;
    set.process();
    EXPECT_EQ(set.nextDeadline(), std::nullopt) << "offered once, so nothing is left to wait for";
}

// A start state's time-out counts from the first pass, so before it the next
// pass is due at once; with two machines the earlier deadline wins.
TEST_F(StateMachineTest, TheStartStateIsDueAtOnceAndTheEarliestMachineWins) {
    TestMachine other;
    other.setStartState(other.c);  // 50 ms once a pass has seen it
    set.addMachine(&other);
    ASSERT_TRUE(set.nextDeadline().has_value());
    EXPECT_LE(*set.nextDeadline(), clock);
    set.process();
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1050));
    send(1);  // machine: b at 1100
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1050));
    clock = 1050;
    set.process();
    EXPECT_EQ(set.nextDeadline(), std::optional<uint64_t>(1100)) << "other's time-out is spent; machine's remains";
    set.removeMachine(&other);
}

TEST_F(StateMachineTest, ATimeoutPredicateOfAnotherTypeRefuses) {
    Util::TimeoutPredicate other(g_otherType), same(g_type);
    send(1);
    Util::TimeoutEvent expired(machine, machine.b);
    EXPECT_TRUE(same(&expired, machine));
    EXPECT_FALSE(other(&expired, machine));
    Util::TimeoutEvent stale(machine, machine.a);
    EXPECT_FALSE(same(&stale, machine)) << "only the current state's time-out";
    EXPECT_FALSE(same(nullptr, machine));
}

TEST_F(StateMachineTest, StatesAndTransitionsKnowTheirPlace) {
    EXPECT_EQ(machine.a.transitions().size(), 2u);
    EXPECT_EQ(machine.aB.from(), machine.a);
    EXPECT_EQ(machine.aB.to(), machine.b);
    EXPECT_FALSE(machine.a == machine.b);
    EXPECT_EQ(machine.b.timeout(), 100);
}

}  // namespace
