#pragma once
// CMessageManager: the user's store of pushed messages, "MyMessage.xml" in the
// user's folder: root "Messages" with the categories "System", "News",
// "Recommend" and "Activity", each holding its newest kMaxPerCategory messages,
// newest first. Texts are UTF-8.
//
// The file is read through the XML guard, whose open never waits on a FIFO or a
// device. A store that cannot be read (refused as too large or too deep, not
// parsed, not the store's structure, not a regular file) is moved aside as
// "MyMessage.xml.<date-time>.bad" and a new one is started, so later messages
// are kept; a store declared in another encoding is read as that and written
// back whole in UTF-8. Writes
// go to a writer thread of the store, which writes a temporary file and renames
// it over; while a write is queued or under way the store keeps its document in
// memory, so a burst of messages costs one read and few writes, and loses none.
//
// Threads: every public call may come from any thread (the user-interface
// thread in the plug-in). The writer thread starts with the first write and
// only writes files; the destructor writes what is queued and joins it.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TiXmlDocument;

class CMessageManager {
public:
    // Older messages of a category than this many are dropped at each change.
    static constexpr int kMaxPerCategory = 200;

    // Writes text to path whole (Util::WholeFile::WriteAtomically when empty);
    // called on the writer thread only.
    using FileWriter = std::function<bool(const std::string& path, const std::string& text)>;

    explicit CMessageManager(FileWriter writer = {});
    ~CMessageManager();
    CMessageManager(const CMessageManager&) = delete;
    CMessageManager& operator=(const CMessageManager&) = delete;

    // The store file becomes "<folder>/MyMessage.xml"; an empty folder is
    // logged and changes nothing. The temporary files of writes that an ended
    // process left beside it are removed.
    void SetMsgFolder(const std::wstring& folder);
    std::wstring GetMsgFile() const;
    // Stores one message at the head of its category (type 1 news, 2
    // recommendation, 3 activity, anything else system) and queues the write.
    // false when nothing was stored: sender, title or content empty, no store
    // file yet, or an unreadable store that could not be moved aside.
    bool AddMsg(const std::string& contentUtf8, const std::string& linkUtf8, int type, const std::string& fromUtf8,
                const std::string& titleUtf8);
    // Returns once every queued write is on disk (shutdown, tests).
    void Flush();

private:
    // Whether the file on disk lags behind m_doc (a write of it is queued or
    // under way). Caller holds m_lock.
    bool WriteOutstanding(const std::string& path) const;
    // Reads path into m_doc, or the empty structure when there is no file or
    // the file was unreadable and moved aside. False when an unreadable file
    // could not be moved. Caller holds m_lock.
    bool LoadDocument(const std::string& path);
    void WriterLoop();

    const FileWriter m_write;
    // Guards every member below; the writer thread releases it while it writes.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;  // a write was queued, one ended, or the store stops
    std::wstring m_file;
    std::unique_ptr<TiXmlDocument> m_doc;  // the store as m_docPath holds it once written
    std::string m_docPath;
    std::map<std::string, std::string> m_queued;  // path -> newest text to write
    std::string m_writing;                        // the path being written, or empty
    bool m_stop = false;
    std::thread m_writer;  // started with the first queued write
};
