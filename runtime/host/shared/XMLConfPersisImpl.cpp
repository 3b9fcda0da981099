#include "host/XMLConfPersisImpl.h"

#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"
#include "util/XmlGuard.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLog = "XMLConf";
// A settings file larger than this is not a settings file; it is kept aside as
// unreadable rather than loaded into memory.
constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;
// Temporary files of a save are "<file>.saving-" and six characters of
// mkostemp's: unmistakable for anything else in the folder.
constexpr const char* kTempMarker = ".saving-";

std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::vector<std::string> SplitKey(std::string_view key) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= key.size()) {
        const size_t dot = key.find('.', pos);
        const size_t end = dot == std::string_view::npos ? key.size() : dot;
        if (end > pos)
            parts.emplace_back(key.substr(pos, end - pos));
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    return parts;
}

// An XML name that TinyXML writes back readable: a letter, '_', ':' or any
// non-ASCII byte first, then also digits, '-' and '.'. Anything else would make
// the saved file unparsable, and the next load would lose it.
bool IsXmlName(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(start || (i > 0 && more)))
            return false;
    }
    return true;
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

boost::shared_ptr<XMLConfPersisImpl> XMLConfPersisImpl::Create(const char* folder, const char* subFolder,
                                                               const char* fileName, const char* rootPath) {
    std::string path(View(folder));
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (!View(subFolder).empty()) {
        path += View(subFolder);
        if (path.back() != '/')
            path += '/';
    }
    path += View(fileName);
    const std::string_view ext = ".xml";
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0)
        path += ext;

    boost::shared_ptr<XMLConfPersisImpl> store(new XMLConfPersisImpl(Util::StringEncoding::fromUtf8(path)));
    store->Load();
    store->SetRootPath(rootPath);
    return store;
}

XMLConfPersisImpl::XMLConfPersisImpl(const std::wstring& filePath) : m_root(&m_doc), m_filePath(filePath) {}

XMLConfPersisImpl::XMLConfPersisImpl(const boost::shared_ptr<XMLConfPersisImpl>& parent, TiXmlElement* element)
    : m_root(element), m_parent(parent) {}

XMLConfPersisImpl::~XMLConfPersisImpl() = default;

XMLConfPersisImpl* XMLConfPersisImpl::Top() {
    XMLConfPersisImpl* s = this;
    while (s->m_parent)
        s = s->m_parent.get();
    return s;
}

std::wstring XMLConfPersisImpl::GetFilePath() const {
    const XMLConfPersisImpl* s = this;
    while (s->m_parent)
        s = s->m_parent.get();
    return s->m_filePath;
}

void XMLConfPersisImpl::SetRootPath(const char* path) {
    if (IsChild())
        return;
    m_rootPath = std::string(View(path));
    if (SplitKey(m_rootPath).empty()) {
        m_root = &m_doc;
        return;
    }
    TiXmlElement* root = Walk(&m_doc, m_rootPath.c_str(), true, false);
    // A root path that XML cannot hold leaves the document as the root.
    m_root = root ? static_cast<TiXmlNode*>(root) : static_cast<TiXmlNode*>(&m_doc);
}

int XMLConfPersisImpl::Load() {
    if (IsChild())
        return m_parent->Load();

    const std::string path = Util::StringEncoding::toUtf8(m_filePath);
    std::string text;
    const Util::WholeFile::ReadResult read = Util::WholeFile::Read(path, kMaxFileBytes, &text);
    const bool tooLarge = read == Util::WholeFile::ReadResult::TooLarge;
    if (read != Util::WholeFile::ReadResult::Read && !tooLarge)
        return -1;  // a missing file is an empty document; the document stays as it is

    DetachAllStores();
    m_doc.Clear();
    m_doc.ClearError();
    m_root = &m_doc;
    m_parseFailed = false;

    if (!tooLarge && IsBlank(text)) {
        // An empty file holds nothing that could be lost.
    } else {
        std::string why = "too large";
        const bool parsed = !tooLarge && Util::XmlGuard::Parse(text, m_doc, why) == Util::XmlGuard::Result::Loaded;
        if (!parsed) {
            TVR_LOG_ERR(kLog) << "XMLConfPersisImpl::Load | " << m_filePath << " cannot be read (" << why
                              << "); it is kept aside at the next save.";
            m_doc.Clear();
            m_doc.ClearError();
            m_doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
            m_parseFailed = true;
        }
    }
    // The old root went with the old document.
    if (!m_rootPath.empty())
        SetRootPath(m_rootPath.c_str());
    return 0;
}

void XMLConfPersisImpl::MoveBadFileAside() {
    const std::string path = Util::StringEncoding::toUtf8(m_filePath);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm tmv {};
    ::localtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    std::string aside = path + "." + stamp + ".bad";
    for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n)
        aside = path + "." + stamp + "-" + std::to_string(n) + ".bad";
    if (::rename(path.c_str(), aside.c_str()) == 0)
        TVR_LOG_WARN(kLog) << "XMLConfPersisImpl::Save | the unreadable " << m_filePath << " was kept as "
                           << Util::StringEncoding::fromUtf8(aside);
    else
        TVR_LOG_ERR(kLog) << "XMLConfPersisImpl::Save | cannot keep the unreadable " << m_filePath
                          << " aside: " << std::strerror(errno);
}

int XMLConfPersisImpl::Save() {
    if (IsChild())
        return m_parent->Save();

    const std::string path = Util::StringEncoding::toUtf8(m_filePath);
    RemoveStaleTemporaries();
    std::string tmpl;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        tmpl = path + kTempMarker + "XXXXXX";
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            break;
        // Held until the file is renamed or removed: a held temporary belongs to a
        // save in progress. Another save's clean-up may have taken it between its
        // making and the lock; then it is unlinked and a new one is made.
        struct stat made {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &made) != 0 || made.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            errno = EAGAIN;
        }
    }
    if (fd < 0) {
        TVR_LOG_ERR(kLog) << "XMLConfPersisImpl::Save | cannot write beside " << m_filePath << ": "
                          << std::strerror(errno);
        return -1;
    }
    // Keep the mode of the file being replaced; a new file is the user's alone.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);

    FILE* fp = ::fdopen(fd, "w");
    if (!fp) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return -1;
    }
    bool ok = m_doc.SaveFile(fp);
    ok = (std::fflush(fp) == 0) && ok;
    ok = (::fsync(::fileno(fp)) == 0) && ok;
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        TVR_LOG_ERR(kLog) << "XMLConfPersisImpl::Save | writing " << m_filePath << " failed";
        ::unlink(tmpl.c_str());
        return -1;
    }
    if (m_parseFailed)
        MoveBadFileAside();
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        TVR_LOG_ERR(kLog) << "XMLConfPersisImpl::Save | cannot replace " << m_filePath << ": "
                          << std::strerror(errno);
        ::unlink(tmpl.c_str());
        return -1;
    }
    m_parseFailed = false;
    return 0;
}

void XMLConfPersisImpl::RemoveStaleTemporaries() {
    const std::string path = Util::StringEncoding::toUtf8(m_filePath);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + kTempMarker;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names mkostemp made from this file's template.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string stale = folder + "/" + name;
        const int fd = ::open(stale.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // A save in progress holds its lock; a regular file nobody holds is left
        // over from a save that never ended.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(stale.c_str()) == 0)
                TVR_LOG_WARN(kLog) << "XMLConfPersisImpl::Save | removed the temporary file of an unfinished save: "
                                   << Util::StringEncoding::fromUtf8(stale);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

TiXmlElement* XMLConfPersisImpl::Walk(TiXmlNode* start, const char* key, bool create, bool emptyIsStart) {
    if (!start)
        return nullptr;
    const std::vector<std::string> parts = SplitKey(View(key));
    if (parts.empty())
        return emptyIsStart ? start->ToElement() : nullptr;

    TiXmlNode* node = start;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        if (TiXmlElement* child = node->FirstChildElement(parts[i].c_str())) {
            node = child;
            continue;
        }
        // A key may name the root element itself ("Upgrade.Version" under "Upgrade").
        if (node->ToElement() && parts[i] == node->Value())
            continue;
        break;
    }
    if (i == parts.size())
        return node->ToElement();
    if (!create)
        return nullptr;
    for (size_t k = i; k < parts.size(); ++k)
        if (!IsXmlName(parts[k]))
            return nullptr;
    // A second element beside the document's root would make the file
    // unreadable (a file whose root is not the store's root path).
    if (node->ToDocument() && node->ToDocument()->RootElement())
        return nullptr;
    for (; i < parts.size(); ++i)
        node = node->LinkEndChild(new TiXmlElement(parts[i].c_str()));
    return node->ToElement();
}

TiXmlElement* XMLConfPersisImpl::FindElement(const char* key, bool create) {
    return Walk(m_root, key, create, IsChild());
}

TiXmlElement* XMLConfPersisImpl::Match(const char* key, const char* name, const char* value) {
    TiXmlElement* element = FindElement(key, false);
    if (!element || View(name).empty() || View(value).empty())
        return element;
    // Only elements of the same name are candidates: a list's items, never their
    // neighbours of another kind.
    const std::string elementName = element->ValueStr();
    for (TiXmlElement* e = element; e; e = e->NextSiblingElement(elementName.c_str())) {
        const char* attr = e->Attribute(name);
        if (attr && std::strcmp(attr, value) == 0)
            return e;
    }
    return nullptr;
}

bool XMLConfPersisImpl::SetText(const char* key, const char* text, bool cdata) {
    TiXmlElement* element = FindElement(key, true);
    if (!element)
        return false;
    const std::string value(View(text));
    // CDATA cannot carry its own end marker; such a text is written escaped.
    const bool asCdata = cdata && value.find("]]>") == std::string::npos;
    TiXmlNode* first = element->FirstChild();
    if (first && first->ToText()) {
        first->SetValue(value.c_str());
        first->ToText()->SetCDATA(asCdata);
        return true;
    }
    TiXmlText node(value.c_str());
    node.SetCDATA(asCdata);
    if (first)
        element->InsertBeforeChild(first, node);
    else
        element->InsertEndChild(node);
    return true;
}

bool XMLConfPersisImpl::SetInt(const char* key, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return SetText(key, buf, false);
}

bool XMLConfPersisImpl::SetBool(const char* key, bool value) { return SetText(key, value ? "1" : "0", false); }

const char* XMLConfPersisImpl::GetText(const char* key, const char* def) {
    const TiXmlElement* element = FindElement(key, false);
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : def;
}

int XMLConfPersisImpl::GetInt(const char* key, int def) {
    const TiXmlElement* element = FindElement(key, false);
    const char* text = element ? element->GetText() : nullptr;
    if (!text)
        return def;
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool XMLConfPersisImpl::GetBool(const char* key, bool def) {
    const TiXmlElement* element = FindElement(key, false);
    const char* text = element ? element->GetText() : nullptr;
    if (!text)
        return def;
    if (*text == '\0')
        return false;
    if (*text == '1' || *text == 'T' || *text == 't')
        return true;
    return std::strtol(text, nullptr, 10) != 0;
}

bool XMLConfPersisImpl::SetAttribute(const char* key, const char* name, const char* value) {
    if (!IsXmlName(View(name)))
        return false;
    TiXmlElement* element = FindElement(key, true);
    if (!element)
        return false;
    element->SetAttribute(name, value ? value : "");
    return true;
}

const char* XMLConfPersisImpl::GetAttribute(const char* key, const char* name, const char* def) {
    const TiXmlElement* element = FindElement(key, false);
    const char* value = (element && name) ? element->Attribute(name) : nullptr;
    return value ? value : def;
}

bool XMLConfPersisImpl::RemoveAttribute(const char* key, const char* name) {
    TiXmlElement* element = FindElement(key, false);
    if (!element)
        return false;
    if (name)
        element->RemoveAttribute(name);
    return true;
}

bool XMLConfPersisImpl::RemoveNodes(const char* key, const char* name, const char* value) {
    while (TiXmlElement* match = Match(key, name, value)) {
        if (!IsChild() && match == m_root)
            return false;
        TiXmlNode* parent = match->Parent();
        if (!parent)
            return false;
        // This store too may stand on the match (an empty key on a child store):
        // it is left without an element, and the next Match finds nothing.
        Top()->DetachStoresUnder(match);
        parent->RemoveChild(match);
    }
    return true;
}

boost::shared_ptr<IConfPersistent> XMLConfPersisImpl::GetChildConf(const char* key, const char* name,
                                                                   const char* value, bool create) {
    TiXmlElement* element = Match(key, name, value);
    if (!element && create) {
        if (TiXmlElement* at = FindElement(key, false)) {
            TiXmlNode* parent = at->Parent();
            // A second element beside the document's root would make the file
            // unreadable; the list's items live below the root.
            if (!parent || !parent->ToElement())
                return boost::shared_ptr<IConfPersistent>();
            element = parent->LinkEndChild(new TiXmlElement(at->ValueStr()))->ToElement();
        } else {
            element = FindElement(key, true);
        }
        if (element && !View(name).empty() && !View(value).empty() && IsXmlName(View(name)))
            element->SetAttribute(name, value);
    }
    if (!element)
        return boost::shared_ptr<IConfPersistent>();
    boost::shared_ptr<XMLConfPersisImpl> child(new XMLConfPersisImpl(shared_from_this(), element));
    XMLConfPersisImpl* top = Top();
    // Forget the child stores that are gone, so the list stays as long as the live ones.
    std::erase_if(top->m_children, [](const boost::weak_ptr<XMLConfPersisImpl>& w) { return w.expired(); });
    top->m_children.push_back(child);
    return child;
}

bool XMLConfPersisImpl::NextSibling() {
    if (!IsChild() || !m_root)
        return false;
    TiXmlElement* next = m_root->NextSiblingElement();
    if (!next)
        return false;
    m_root = next;
    return true;
}

void XMLConfPersisImpl::DetachStoresUnder(const TiXmlNode* node) {
    for (const auto& weak : m_children) {
        const boost::shared_ptr<XMLConfPersisImpl> child = weak.lock();
        if (!child)
            continue;
        for (const TiXmlNode* n = child->m_root; n; n = n->Parent()) {
            if (n == node) {
                child->m_root = nullptr;
                break;
            }
        }
    }
}

void XMLConfPersisImpl::DetachAllStores() {
    for (const auto& weak : m_children)
        if (const boost::shared_ptr<XMLConfPersisImpl> child = weak.lock())
            child->m_root = nullptr;
    m_children.clear();
}
