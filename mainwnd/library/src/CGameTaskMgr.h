#pragma once
// CGameTaskMgr: the launch queue. Its thread takes the queued launches first in
// first out and hands each to the game manager, which starts it on a thread of
// its own. It lives while a user is signed in; releasing it discards the
// launches still waiting, while games already running go on.
//
// Threads: AddTask from any thread; m_lock guards the list and is what the
// condition waits with.
#include "util/Thread.h"

#include <deque>
#include <functional>
#include <memory>

class CGameTask;

class CGameTaskMgr : public Util::ThreadIf {
public:
    // start runs on the queue thread with each task taken off the list.
    explicit CGameTaskMgr(std::function<void(std::unique_ptr<CGameTask>)> start);
    ~CGameTaskMgr() override;

    void AddTask(std::unique_ptr<CGameTask> task);

private:
    void thread() override;

    std::function<void(std::unique_ptr<CGameTask>)> m_start;
    Util::Mutex m_lock;
    Util::Condition m_cond;
    std::deque<std::unique_ptr<CGameTask>> m_GameProcessList;
};
