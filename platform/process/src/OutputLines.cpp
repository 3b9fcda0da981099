/*
 * Cuts a child's output into lines and forwards them. Chunks are appended to m_pending and split
 * at each '\n'. Each line, without its newline, is counted as its length plus one against
 * kMaxWatchedOutput before it is forwarded. Once the cap would be passed, Cut frees the buffer,
 * sends one note line, and from then on Add and Finish drop everything.
 */
#include "OutputLines.h"

#include "process/ProcessSpawner.h"

namespace Platform {

OutputLines::OutputLines(std::function<void(const std::string& line)> onLine) : m_onLine(std::move(onLine)) {}

void OutputLines::Add(const char* data, size_t size) {
    if (m_cut)
        return;
    m_pending.append(data, size);
    for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
        Pass(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
        if (m_cut)
            return;
    }
    // An unfinished line that alone would pass the cap triggers the cut too, so m_pending cannot
    // grow without bound while waiting for a newline.
    if (m_kept + m_pending.size() > ProcessSpawner::kMaxWatchedOutput)
        Cut();
}

void OutputLines::Finish() {
    if (!m_cut && !m_pending.empty())
        Pass(m_pending);
    m_pending.clear();
}

void OutputLines::Pass(const std::string& line) {
    // The +1 counts the newline: with a cap of L bytes, a line of exactly L bytes needs L + 1 and
    // is cut rather than passed.
    if (m_kept + line.size() + 1 > ProcessSpawner::kMaxWatchedOutput) {
        Cut();
        return;
    }
    m_kept += line.size() + 1;
    if (m_onLine)
        m_onLine(line);
}

void OutputLines::Cut() {
    m_cut = true;
    m_pending.clear();
    m_pending.shrink_to_fit();
    if (m_onLine)
        m_onLine("(output cut: only its first " + std::to_string(ProcessSpawner::kMaxWatchedOutput) +
                 " bytes are kept)");
}

}  // namespace Platform
