#pragma once
// CGameTask: one launch. Everything it needs is copied when it is queued (list
// kind, game id or key, program, arguments, status, the signed-in user), so it
// holds no tile. Its thread starts the program, records the start, watches the
// program and its process group to their end, then reports the play time of a
// purchased game or checks a set-up program's result.
//
// Threads: made on the user-interface thread, handed to the queue thread,
// then runs on its own thread; Stop may be called from any thread. Its fields
// are written before its thread starts and only read afterwards, except the
// watch, which m_watchLock guards.
#include "GameRecords.h"
#include "process/GameProcess.h"
#include "util/Thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameManager;

struct GameLaunch {
    GameListKind kind = GAME_LIST_LOCAL;
    int32_t status = 0;
    int64_t gameId = 0;          // purchased games
    std::string key;             // local games: the executable path
    std::string program;         // UTF-8; empty: nothing to start
    std::vector<std::string> args;
    std::wstring userId;         // the user who launched it
};

class CGameTask : public Util::ThreadIf {
public:
    CGameTask(CGameManager& manager, GameLaunch launch);
    ~CGameTask() override;

    // Queue thread: starts the task's thread.
    void OnProcess();
    // Ends the watch without any report; the program goes on running.
    void Stop();
    bool Finished() const { return m_finished.load(); }
    const GameLaunch& Launch() const { return m_launch; }

private:
    void thread() override;

    CGameManager& m_manager;
    const GameLaunch m_launch;
    Util::Mutex m_watchLock;
    std::unique_ptr<Platform::ProcessGroupWatch> m_watch;
    std::atomic<bool> m_finished{false};
};
