// Util::Delegate: binding rules, order and result, copies, shared ownership.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <string>
#include <vector>

#include "comm/Delegate.h"

using Util::MakeDelegate;

namespace {

// Each listener call appends its name and argument here; SetUp empties it.
std::vector<std::string> g_calls;

class Listener {
public:
    explicit Listener(std::string name, int result = 0) : name(std::move(name)), result(result) {}
    // Returns result, so the delegate's value shows which binding ran last.
    int OnInt(int x) {
        g_calls.push_back(name + ":" + std::to_string(x));
        return result;
    }
    int OnOther(int x) {
        g_calls.push_back(name + ".other:" + std::to_string(x));
        // The negated result tells OnOther's answer apart from OnInt's.
        return -result;
    }
    void OnVoid() { g_calls.push_back(name); }
    std::string name;
    int result;
};

class OtherListener {
public:
    int OnInt(int) {
        g_calls.push_back("otherclass");
        return 99;
    }
};

class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
};

using Calls = std::vector<std::string>;
using IntDelegate = Util::Delegate<int(int)>;

TEST_F(DelegateTest, EmptyDelegateCallsNothing) {
    IntDelegate d;
    // With nothing bound, a firing calls nothing and returns 0, and a void delegate can be fired
    // empty too.
    EXPECT_EQ(d(5), 0);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_TRUE(!d);
    EXPECT_FALSE(static_cast<bool>(d));
    EXPECT_FALSE(d.IsMulticast());
    Util::Delegate<void()> v;
    v();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DelegateTest, CallsOldestFirstAndReturnsNewestResult) {
    Listener a("a", 1), b("b", 2), c("c", 3);
    IntDelegate d;
    d += MakeDelegate(&a, &Listener::OnInt);
    d += MakeDelegate(&b, &Listener::OnInt);
    d += MakeDelegate(&c, &Listener::OnInt);
    EXPECT_TRUE(static_cast<bool>(d));
    EXPECT_TRUE(d.IsMulticast());
    // With a, b and c bound, all three run in binding order and the result is c's 3.
    EXPECT_EQ(d(7), 3);
    EXPECT_EQ(g_calls, (Calls{"a:7", "b:7", "c:7"}));
}

TEST_F(DelegateTest, DuplicatesAreBoundOnce) {
    Listener a("a", 1), b("b", 2);
    OtherListener o;
    IntDelegate d;
    d += MakeDelegate(&a, &Listener::OnInt);
    // Binding the same object and member again is ignored, so only one binding remains.
    d += MakeDelegate(&a, &Listener::OnInt);
    EXPECT_FALSE(d.IsMulticast());
    // Still one after bindings of another class and another object in between.
    d += MakeDelegate(&o, &OtherListener::OnInt);
    d += MakeDelegate(&b, &Listener::OnInt);
    d += MakeDelegate(&a, &Listener::OnInt);
    // The same object with another member is a binding of its own.
    d += MakeDelegate(&a, &Listener::OnOther);
    // The bindings are a.OnInt, o, b and a.OnOther, and the last one returns -1.
    EXPECT_EQ(d(1), -1);
    EXPECT_EQ(g_calls, (Calls{"a:1", "otherclass", "b:1", "a.other:1"}));
}

TEST_F(DelegateTest, UnbindRemovesOnlyTheEqualBinding) {
    Listener a("a", 1), b("b", 2);
    OtherListener o;
    IntDelegate d;
    d -= MakeDelegate(&a, &Listener::OnInt);  // nothing bound: nothing happens
    d += MakeDelegate(&a, &Listener::OnInt);
    d += MakeDelegate(&o, &OtherListener::OnInt);
    d += MakeDelegate(&b, &Listener::OnInt);
    d -= MakeDelegate(&b, &Listener::OnOther);  // not bound
    d -= MakeDelegate(&o, &OtherListener::OnInt);
    // After o is removed, b.OnInt is the newest binding, so its 2 is returned.
    EXPECT_EQ(d(2), 2);
    EXPECT_EQ(g_calls, (Calls{"a:2", "b:2"}));
    g_calls.clear();
    d -= MakeDelegate(&b, &Listener::OnInt);
    EXPECT_EQ(d(3), 1);
    EXPECT_EQ(g_calls, Calls{"a:3"});
    d -= MakeDelegate(&a, &Listener::OnInt);
    EXPECT_TRUE(d.IsEmpty());
    // The delegate is empty again after the last unbind, so the result falls back to 0.
    EXPECT_EQ(d(4), 0);
}

TEST_F(DelegateTest, CopyFiresTheSameTargetsAndIsIndependent) {
    Listener a("a", 1), b("b", 2);
    IntDelegate d;
    d += MakeDelegate(&a, &Listener::OnInt);
    d += MakeDelegate(&b, &Listener::OnInt);
    IntDelegate copy(d);
    EXPECT_EQ(copy(1), 2);
    EXPECT_EQ(g_calls, (Calls{"a:1", "b:1"}));

    // Clearing the copy leaves d's bindings untouched.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    g_calls.clear();
    EXPECT_EQ(d(2), 2);
    EXPECT_EQ(g_calls, (Calls{"a:2", "b:2"}));

    IntDelegate assigned;
    Listener c("c", 3);
    assigned += MakeDelegate(&c, &Listener::OnInt);
    assigned = d;  // replaces c
    // Self-assignment keeps the bindings a and b.
    assigned = assigned;
    g_calls.clear();
    EXPECT_EQ(assigned(3), 2);
    EXPECT_EQ(g_calls, (Calls{"a:3", "b:3"}));
}

TEST_F(DelegateTest, SharedBindingKeepsItsObjectAlive) {
    IntDelegate d;
    boost::weak_ptr<Listener> watch;
    {
        auto owned = boost::make_shared<Listener>("s", 5);
        watch = owned;
        d += MakeDelegate(owned, &Listener::OnInt);
    }
    // The delegate now holds the only owner, so the object outlives the block.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(d(1), 5);
    d -= MakeDelegate(watch.lock(), &Listener::OnInt);
    // Unbinding with a shared pointer to the same object matches the binding and drops the last
    // owner.
    EXPECT_TRUE(watch.expired());

    {
        auto owned = boost::make_shared<Listener>("t", 6);
        watch = owned;
        d += MakeDelegate(owned, &Listener::OnInt);
    }
    d.Clear();
    // Clear releases the owner just as unbinding does.
    EXPECT_TRUE(watch.expired());

    {
        auto owned = boost::make_shared<Listener>("u", 7);
        watch = owned;
        IntDelegate local;
        local += MakeDelegate(owned, &Listener::OnInt);
    }
    EXPECT_TRUE(watch.expired());  // the delegate's destructor let it go
}

TEST_F(DelegateTest, RawAndSharedBindingsOfOneObjectAreDifferent) {
    auto owned = boost::make_shared<Listener>("x", 1);
    IntDelegate d;
    d += MakeDelegate(owned.get(), &Listener::OnInt);
    d += MakeDelegate(owned, &Listener::OnInt);
    // A binding by raw pointer and one by shared pointer to the same object do not match, so both
    // are kept and both run.
    EXPECT_TRUE(d.IsMulticast());
    d(1);
    EXPECT_EQ(g_calls, (Calls{"x:1", "x:1"}));
    d -= MakeDelegate(owned.get(), &Listener::OnInt);
    // Removing the raw binding leaves the shared one.
    EXPECT_FALSE(d.IsMulticast());
    EXPECT_FALSE(d.IsEmpty());
}

TEST_F(DelegateTest, PassesEveryArgumentToEachBinding) {
    struct Seven {
        unsigned int On(int a, long b, const std::string& c, void* d, char e, bool f, int& g) {
            sum += a + b + static_cast<long>(c.size()) + (d ? 1 : 0) + e + (f ? 1 : 0);
            ++g;
            return static_cast<unsigned int>(sum);
        }
        long sum = 0;
    } s1, s2;
    Util::Delegate<unsigned int(int, long, const std::string&, void*, char, bool, int&)> d;
    d += MakeDelegate(&s1, &Seven::On);
    d += MakeDelegate(&s2, &Seven::On);
    int counter = 0;
    const std::string text = "abc";
    // Each call adds 1 + 2 + 3 + 1 + 4 + 1 = 12 to its own sum, so both bindings return 12 and the
    // newest one's 12 is the result.
    EXPECT_EQ(d(1, 2, text, &counter, 4, true, counter), 12u);
    EXPECT_EQ(counter, 2);  // the reference reached both bindings
    EXPECT_EQ(s1.sum, 12);
}

TEST_F(DelegateTest, ConstDelegateFires) {
    Listener a("a", 4);
    IntDelegate d;
    d += MakeDelegate(&a, &Listener::OnInt);
    const IntDelegate& view = d;
    // A const reference can fire the delegate.
    EXPECT_EQ(view(1), 4);
}

}  // namespace
