#pragma once
// The command queue of one download engine: copies of DownloadCommand records
// appended on the user-interface thread and taken, one per pass, by the
// engine's worker thread.
#include "ITvrDownloadMgr.h"
#include "util/Thread.h"

#include <list>
#include <string>

// The text of a command's name or path: up to its first NUL, or the whole field
// when a record fills it without one (the record comes from the caller as is).
std::string CommandText(const char (&field)[sizeof(DownloadCommand::name)]);

class CDownloadCommandQueue {
public:
    // Any thread. Waits while the worker carries out a command.
    void Append(const DownloadCommand& command);
    // Takes the front command, if any, and runs handle(command) with the
    // queue's lock still held, so that an append waits for the command to end.
    // False when the queue was empty.
    template <class Handler>
    bool TakeFront(Handler handle) {
        Util::Lock guard(m_lock);
        if (m_commands.empty())
            return false;
        const DownloadCommand command = m_commands.front();
        m_commands.pop_front();
        handle(command);
        return true;
    }
    void Clear();
    size_t Size();

private:
    Util::Mutex m_lock;  // guards m_commands
    std::list<DownloadCommand> m_commands;
};
