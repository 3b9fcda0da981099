/*
 * Every queue operation holds the queue's mutex throughout, so appends, clears and size reads
 * never overlap.
 */
#include "DownloadCommandQueue.h"

void CDownloadCommandQueue::Append(const DownloadCommand& command) {
    Util::Lock guard(m_lock);
    m_commands.push_back(command);
}

void CDownloadCommandQueue::Clear() {
    Util::Lock guard(m_lock);
    m_commands.clear();
}

size_t CDownloadCommandQueue::Size() {
    Util::Lock guard(m_lock);
    return m_commands.size();
}

std::string CommandText(const char (&field)[sizeof(DownloadCommand::name)]) {
    size_t n = 0;
    // Bounded by the field's size: a record with no NUL yields every byte of it.
    while (n < sizeof field && field[n] != '\0')
        ++n;
    return std::string(field, n);
}
