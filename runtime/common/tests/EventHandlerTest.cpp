// CEventHandler: routing event ids to registered members.
#include <gtest/gtest.h>

#include <vector>

#include "comm/EventHandler.h"

namespace {

// Handler registers its own members with the CEventHandler base. OnLogin stores its four arguments
// in seen and returns 11, and OnOther returns 22, so each test can tell from the return value
// which member an event id reached.
class Handler : public CEventHandler {
public:
    int OnLogin(intptr_t p0, intptr_t p1, intptr_t p2, intptr_t p3) {
        seen.assign({p0, p1, p2, p3});
        return 11;
    }
    int OnOther(intptr_t, intptr_t, intptr_t, intptr_t) { return 22; }
    std::vector<intptr_t> seen;
};

// Func converts a Handler member to CEventHandler::EventFunc, the member-pointer type Add takes.
// The static_cast is allowed because Handler derives publicly from CEventHandler, and the result
// may only be called on an object that really is a Handler.
CEventHandler::EventFunc Func(int (Handler::*member)(intptr_t, intptr_t, intptr_t, intptr_t)) {
    return static_cast<CEventHandler::EventFunc>(member);
}

TEST(EventHandler, RoutesIdsToTheirMembers) {
    Handler h;
    EXPECT_EQ(h.Add(101, Func(&Handler::OnLogin)), 0);
    EXPECT_EQ(h.Add(126, Func(&Handler::OnOther)), 0);
    // Calling through the IEventHandler reference goes through the interface's OnEvent. The first
    // argument picks the entry and the other four reach the member in order, as the check of seen
    // shows.
    IAPP_interface::IEventHandler& asHandler = h;  // as the event manager calls it
    EXPECT_EQ(asHandler.OnEvent(101, 205, 10, 3, -4), 11);
    EXPECT_EQ(h.seen, (std::vector<intptr_t>{205, 10, 3, -4}));
    EXPECT_EQ(asHandler.OnEvent(126, 0, 0, 0, 0), 22);
}

TEST(EventHandler, UnknownIdGivesMinus1000AndCallsNothing) {
    Handler h;
    h.Add(101, Func(&Handler::OnLogin));
    EXPECT_EQ(h.OnEvent(102, 1, 2, 3, 4), -1000);
    EXPECT_TRUE(h.seen.empty());
}

TEST(EventHandler, SecondAddKeepsTheFirstHandler) {
    Handler h;
    EXPECT_EQ(h.Add(101, Func(&Handler::OnLogin)), 0);
    // A second Add for an id already present returns 1 and leaves the first member in place.
    EXPECT_EQ(h.Add(101, Func(&Handler::OnOther)), 1);
    EXPECT_EQ(h.OnEvent(101, 0, 0, 0, 0), 11);
}

TEST(EventHandler, NullHandlerGivesMinus1) {
    Handler h;
    EXPECT_EQ(h.Add(103, nullptr), 0);
    // The null member is stored and found, so OnEvent gives -1 rather than the -1000 of an unknown
    // id.
    EXPECT_EQ(h.OnEvent(103, 0, 0, 0, 0), -1);
    EXPECT_EQ(h.Add(103, Func(&Handler::OnOther)), 1);  // the null entry counts as an entry
}

TEST(EventHandler, RemoveAndClear) {
    Handler h;
    h.Add(101, Func(&Handler::OnLogin));
    h.Add(102, Func(&Handler::OnOther));
    // Remove returns 0 in every case: a present id, the same id again and an id never added.
    EXPECT_EQ(h.Remove(101), 0);
    EXPECT_EQ(h.Remove(101), 0);
    EXPECT_EQ(h.Remove(999), 0);
    EXPECT_EQ(h.OnEvent(101, 0, 0, 0, 0), -1000);
    EXPECT_EQ(h.OnEvent(102, 0, 0, 0, 0), 22);
    EXPECT_EQ(h.Add(101, Func(&Handler::OnOther)), 0);  // free again
    h.Clear();
    EXPECT_EQ(h.OnEvent(101, 0, 0, 0, 0), -1000);
    EXPECT_EQ(h.OnEvent(102, 0, 0, 0, 0), -1000);
}

TEST(EventHandler, CopyCopiesTheMap) {
    Handler h;
    h.Add(101, Func(&Handler::OnLogin));
    // Clearing h after the copy leaves copy able to route 101, so each object owns its own map.
    Handler copy(h);
    h.Clear();
    EXPECT_EQ(copy.OnEvent(101, 1, 2, 3, 4), 11);
    EXPECT_EQ(copy.seen, (std::vector<intptr_t>{1, 2, 3, 4}));
    Handler assigned;
    // Assignment copies the map as well.
    assigned = copy;
    EXPECT_EQ(assigned.OnEvent(101, 0, 0, 0, 0), 11);
}

}  // namespace
