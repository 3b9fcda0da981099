#include "MessageManager.h"

#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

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

// Writes beside the file and renames over it, so the store is never half written.
bool SaveAtomically(const TiXmlDocument& doc, const std::string& path) {
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return Util::WholeFile::WriteAtomically(path, printer.Str());
}

}  // namespace

void CMessageManager::SetMsgFolder(const std::wstring& folder) {
    if (folder.empty()) {
        TVR_LOG_ERR(kLog) << "CMessageManager::SetMsgFolder | strMsgFolder is null.";
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_file = folder;
    if (m_file.back() != L'/') m_file += L'/';
    m_file += L"MyMessage.xml";
}

std::wstring CMessageManager::GetMsgFile() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_file;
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

    TiXmlDocument doc;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        doc.Parse(text.str().c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (doc.Error() || !doc.RootElement()) {
            TVR_LOG_ERR(kLog) << "CMessageManager::AddMsg | " << m_file << " does not parse; it is left as it is.";
            return false;
        }
    } else {
        auto* root = new TiXmlElement("Messages");
        for (const char* category : {"System", "News", "Recommend", "Activity"})
            root->LinkEndChild(new TiXmlElement(category));
        doc.LinkEndChild(root);
        SaveAtomically(doc, path);
    }

    auto* message = new TiXmlElement("Message");
    AddText(*message, "Time", LocalTime());
    AddText(*message, "From", fromUtf8);
    AddText(*message, "Title", titleUtf8);
    AddText(*message, "Content", contentUtf8);
    AddText(*message, "URL", linkUtf8);
    message->SetAttribute("type", TypeAttributeOf(type));

    TiXmlElement* category = doc.RootElement()->FirstChildElement(CategoryOf(type));
    if (!category) {
        delete message;
        return false;
    }
    if (TiXmlElement* first = category->FirstChildElement("Message")) {
        category->InsertBeforeChild(first, *message);
        delete message;  // InsertBeforeChild copies
    } else {
        category->LinkEndChild(message);
    }
    if (!SaveAtomically(doc, path))
        TVR_LOG_ERR(kLog) << "CMessageManager::AddMsg | cannot write " << m_file << ": " << std::strerror(errno);
    return true;
}
