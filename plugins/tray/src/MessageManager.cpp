#include "MessageManager.h"

#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"
#include "util/XmlGuard.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kLog = "TRAYMANAGER";

const char* CategoryOf(int type) {
    switch (type) {
    case 1: return "News";
    case 2: return "Recommend";
    case 3: return "Activity";
    default: return "System";
    }
}

const char* TypeAttributeOf(int type) {
    switch (type) {
    case 1: return "news";
    case 2: return "recommend";
    case 3: return "activity";
    default: return "system";
    }
}

void AddText(TiXmlElement& parent, const char* name, const std::string& text) {
    auto* e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(text.c_str()));
    parent.LinkEndChild(e);
}

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The store holds at most 4 * kMaxPerCategory messages of a few KB at most and
// nests four levels; anything far past that is not the store's own file.
Util::XmlLimits StoreLimits() {
    Util::XmlLimits limits;
    limits.maxBytes = 4u << 20;
    limits.maxDepth = 16;
    return limits;
}

std::string DatedSuffix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves an unreadable store (whatever took its name: a file, a FIFO, a folder,
// a link, which is moved, never its target) aside as
// "MyMessage.xml.<date-time>.bad", numbered when that is taken. The name lies in
// the user's own folder of the client. False when it could not be moved.
bool KeepAside(const std::string& path, std::string& aside) {
    aside = path + "." + DatedSuffix() + ".bad";
    std::error_code ec;
    for (int n = 2; std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found; ++n)
        aside = path + "." + DatedSuffix() + "-" + std::to_string(n) + ".bad";
    return std::rename(path.c_str(), aside.c_str()) == 0;
}

void BuildEmptyStore(TiXmlDocument& doc) {
    doc.Clear();
    auto* root = new TiXmlElement("Messages");
    for (const char* category : {"System", "News", "Recommend", "Activity"})
        root->LinkEndChild(new TiXmlElement(category));
    doc.LinkEndChild(root);
}

// Drops the oldest messages of every category past the limit.
void KeepNewest(TiXmlElement& root, int limit) {
    for (TiXmlElement* category = root.FirstChildElement(); category; category = category->NextSiblingElement()) {
        int kept = 0;
        TiXmlElement* m = category->FirstChildElement("Message");
        while (m) {
            TiXmlElement* next = m->NextSiblingElement("Message");
            if (++kept > limit) category->RemoveChild(m);
            m = next;
        }
    }
}

}  // namespace

void CMessageManager::SetMsgFolder(const std::wstring& folder) {
    if (folder.empty()) {
        TVR_LOG_ERR(kLog) << "CMessageManager::SetMsgFolder | strMsgFolder is null.";
        return;
    }
    std::wstring file = folder;
    if (file.back() != L'/') file += L'/';
    file += L"MyMessage.xml";
    // A write cut short by a kill left its temporary file beside the store.
    Util::WholeFile::RemoveLeftTemporaries(Util::StringEncoding::toUtf8(file));
    std::lock_guard<std::mutex> guard(m_lock);
    m_file = std::move(file);
}

std::wstring CMessageManager::GetMsgFile() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_file;
}

CMessageManager::CMessageManager(FileWriter writer)
    : m_write(writer ? std::move(writer)
                     : FileWriter([](const std::string& path, const std::string& text) {
                           return Util::WholeFile::WriteAtomically(path, text);
                       })),
      m_doc(std::make_unique<TiXmlDocument>()) {}

CMessageManager::~CMessageManager() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    // The writer empties the queue before it ends.
    if (m_writer.joinable()) m_writer.join();
}

bool CMessageManager::WriteOutstanding(const std::string& path) const {
    return m_queued.count(path) != 0 || m_writing == path;
}

bool CMessageManager::LoadDocument(const std::string& path) {
    m_docPath.clear();
    std::string why;
    switch (Util::XmlGuard::Load(path, *m_doc, why, StoreLimits())) {
    case Util::XmlGuard::Result::Loaded:
        if (!m_doc->RootElement() || std::string(m_doc->RootElement()->Value()) != "Messages") {
            why = "no \"Messages\" root element";
            break;
        }
        m_docPath = path;
        return true;
    case Util::XmlGuard::Result::Missing: {
        std::error_code ec;
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
            if (why.empty()) why = "not a readable file";
            break;
        }
        BuildEmptyStore(*m_doc);
        m_docPath = path;
        return true;
    }
    case Util::XmlGuard::Result::Refused:
    case Util::XmlGuard::Result::Malformed: break;
    }
    // Left in place, an unreadable store would make every later message drop:
    // it is kept aside and a new one started.
    std::string aside;
    if (!KeepAside(path, aside)) {
        TVR_LOG_ERR(kLog) << "CMessageManager::AddMsg | " << m_file << " is unreadable (" << why
                          << ") and cannot be moved aside: " << std::strerror(errno);
        m_doc->Clear();
        return false;
    }
    TVR_LOG_WARN(kLog) << "CMessageManager::AddMsg | " << m_file << " was unreadable (" << why << "); kept as "
                       << aside << ", a new one is started.";
    BuildEmptyStore(*m_doc);
    m_docPath = path;
    return true;
}

bool CMessageManager::AddMsg(const std::string& contentUtf8, const std::string& linkUtf8, int type,
                             const std::string& fromUtf8, const std::string& titleUtf8) {
    if (fromUtf8.empty() || titleUtf8.empty() || contentUtf8.empty()) {
        TVR_LOG_ERR(kLog) << "CMessageManager::AddMsg | strFrom or strMsgTitle or strMsgContent is null.";
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file.empty()) return false;  // the user's folder is not known yet
    const std::string path = Util::StringEncoding::toUtf8(m_file);
    // While a write is outstanding the document is newer than the file;
    // otherwise the file is read again, so that a deleted store is made anew
    // and one changed by anyone else is seen as it now is.
    if (!(m_docPath == path && WriteOutstanding(path)) && !LoadDocument(path)) return false;

    TiXmlElement* category = m_doc->RootElement()->FirstChildElement(CategoryOf(type));
    if (!category) return false;
    auto* message = new TiXmlElement("Message");
    AddText(*message, "Time", LocalTime());
    AddText(*message, "From", fromUtf8);
    AddText(*message, "Title", titleUtf8);
    AddText(*message, "Content", contentUtf8);
    AddText(*message, "URL", linkUtf8);
    message->SetAttribute("type", TypeAttributeOf(type));
    if (TiXmlElement* first = category->FirstChildElement("Message")) {
        category->InsertBeforeChild(first, *message);
        delete message;  // InsertBeforeChild copies
    } else {
        category->LinkEndChild(message);
    }
    KeepNewest(*m_doc->RootElement(), kMaxPerCategory);

    TiXmlPrinter printer;
    m_doc->Accept(&printer);
    m_queued[path] = printer.Str();
    if (!m_writer.joinable()) m_writer = std::thread(&CMessageManager::WriterLoop, this);
    m_changed.notify_all();
    return true;
}

void CMessageManager::Flush() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_queued.empty() && m_writing.empty(); });
}

void CMessageManager::WriterLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queued.empty(); });
        if (m_queued.empty()) return;  // stopping, and nothing left to write
        auto next = m_queued.begin();
        const std::string path = next->first;
        m_writing = path;
        const std::string text = std::move(next->second);
        m_queued.erase(next);
        lock.unlock();
        // Beside the file and renamed over it, so the store is never half written.
        const bool written = m_write(path, text);
        const int error = errno;
        lock.lock();
        if (!written)
            TVR_LOG_ERR(kLog) << "CMessageManager::WriterLoop | cannot write " << path << ": "
                              << std::strerror(error);
        m_writing.clear();
        m_changed.notify_all();
    }
}
