#pragma once
// CMessageManager: the user's store of pushed messages, "MyMessage.xml" in the
// user's folder: root "Messages" with the categories "System", "News",
// "Recommend" and "Activity", each holding its messages newest first. Texts
// are UTF-8. The file is written to a temporary file and renamed over; a file
// that does not parse is left as it is and nothing is stored.
//
// Thread safety: one lock around every load, change and save; callable from
// any thread.
#include <mutex>
#include <string>

class CMessageManager {
public:
    // The store file becomes "<folder>/MyMessage.xml"; an empty folder is
    // logged and changes nothing.
    void SetMsgFolder(const std::wstring& folder);
    std::wstring GetMsgFile() const;
    // Stores one message at the head of its category (type 1 news, 2
    // recommendation, 3 activity, anything else system). false when nothing
    // was stored: sender, title or content empty, no store file yet, or a file
    // that does not parse.
    bool AddMsg(const std::string& contentUtf8, const std::string& linkUtf8, int type, const std::string& fromUtf8,
                const std::string& titleUtf8);

private:
    mutable std::mutex m_lock;  // guards m_file and every load, change and save
    std::wstring m_file;
};
