/*
 * Registers each wrapper in a locked global set from construction until destruction, so that
 * ReleaseOutstanding can delete whatever the service API never released; the destructor leaves the
 * set before it releases any tag copy still held.
 */
#include "TvrReqTaskWrap.h"

#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReplyRelease.h"

namespace {

// Every wrapper alive, made on callers' threads and deleted on the engine thread.
// g_lock guards g_outstanding.
std::mutex g_lock;
std::unordered_set<TvrReqTaskWrap*> g_outstanding;

}  // namespace

TvrReqTaskWrap::TvrReqTaskWrap(int32_t cmd, RequestUserData* userData) : cmd(cmd), userData(userData)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_outstanding.insert(this);
}

TvrReqTaskWrap::~TvrReqTaskWrap()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_outstanding.erase(this);
    }
    ReleaseRequestUserData(std::exchange(userData, nullptr));
}

// Copies the set under the lock and deletes outside it, because each destructor takes the same
// lock to erase itself and would otherwise deadlock or alter the set mid-walk.
void TvrReqTaskWrap::ReleaseOutstanding()
{
    std::vector<TvrReqTaskWrap*> left;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        left.assign(g_outstanding.begin(), g_outstanding.end());
    }
    for (TvrReqTaskWrap* wrap : left)
        delete wrap;
}

RequestUserData* TvrReqTaskWrap::TakeUserData()
{
    return std::exchange(userData, nullptr);
}
