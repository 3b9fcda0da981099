/*
 * Loads the manifest through the XML guard with a 1 MiB cap and checks the appplugin element and
 * its optional version. It collects items carrying the shared version, type, name and trimmed text
 * path. While reading, each element with a non-zero numeric log and a non-empty logkey goes into
 * the log configuration, both under appplugin and under basemodule. Libraries are loaded one at a
 * time through the plug-in manager.
 */
#include "PluginManifest.h"

#include "IPluginMagr.h"
#include "util/StringEncoding.h"
#include "util/XmlGuard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>
#include <tinyxml.h>

namespace {

// A manifest lists a dozen libraries; anything far larger is not one.
constexpr off_t kMaxManifestBytes = 1024 * 1024;

std::wstring Wide(const char* text) { return Util::StringEncoding::mbcsToUnicode(text); }

std::wstring Trimmed(const char* text) {
    std::wstring w = Wide(text);
    // Text that is only whitespace gives an empty path; "\n  libX.so \n" becomes "libX.so".
    const auto b = w.find_first_not_of(L" \t\r\n");
    if (b == std::wstring::npos)
        return std::wstring();
    const auto e = w.find_last_not_of(L" \t\r\n");
    return w.substr(b, e - b + 1);
}

// Lengths must match first; characters are then compared after towupper, which follows the current
// locale.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

// A decimal attribute; fallback when missing or empty. Text after the digits is
// ignored, as a C decimal conversion does.
long Decimal(const char* text, long fallback) {
    if (!text || !*text)
        return fallback;
    // "4x" gives 4 and "abc" gives 0.
    return std::strtol(text, nullptr, 10);
}

}  // namespace

CPluginManifest::CPluginManifest(IAPP_interface::IAppCore* core) : m_core(core) {
    void* service = nullptr;
    if (m_core && m_core->QueryInterface(L"ILogConfig", &service) == 0)
        m_logConfig = static_cast<ILogConfig*>(service);
}

void CPluginManifest::ApplyLogRule(const TiXmlElement* element) {
    const char* log = element->Attribute("log");
    const char* key = element->Attribute("logkey");
    // log="0" or non-numeric log text skips the rule; loglevel falls back to 7 when missing or
    // empty.
    if (!m_logConfig || !log || !*log || Decimal(log, 0) == 0 || !key || !*key)
        return;
    m_logConfig->SetLogConfig(Wide(key), true, static_cast<int>(Decimal(element->Attribute("loglevel"), 7)));
}

bool CPluginManifest::ReadPluginManifest(const std::wstring& path, std::vector<PluginManifestItem>& items,
                                         const std::wstring& expectedVersion) {
    // Both outputs and the error text are reset first, so a failure leaves items empty.
    m_items.clear();
    items.clear();
    m_error.clear();

    const std::string file = Util::StringEncoding::toUtf8(path);
    TiXmlDocument doc;
    std::string why;
    Util::XmlLimits limits;
    limits.maxBytes = kMaxManifestBytes;
    switch (Util::XmlGuard::Load(file, doc, why, limits)) {
    case Util::XmlGuard::Result::Loaded:
        break;
    case Util::XmlGuard::Result::Missing:
        // A missing file reports the guard's reason alone; refused or malformed input is prefixed
        // with the file name.
        m_error = why;
        return false;
    case Util::XmlGuard::Result::Refused:
    case Util::XmlGuard::Result::Malformed:
        m_error = file + " is malformed: " + why;
        return false;
    }

    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* plugins = root ? root->FirstChildElement("appplugin") : nullptr;
    if (!plugins) {
        m_error = file + " has no appplugin element";
        return false;
    }
    const char* versionAttr = plugins->Attribute("version");
    const std::wstring version = Wide(versionAttr);
    // An empty expectedVersion skips the check; otherwise a missing attribute fails too.
    if (!expectedVersion.empty() && (!versionAttr || !EqualNoCase(version, expectedVersion))) {
        m_error = file + " has another version";
        return false;
    }
    const TiXmlElement* first = plugins->FirstChildElement("item");
    if (!first) {
        m_error = file + " lists no item";
        return false;
    }
    // Every sibling element after the first item is taken as an item, whatever its tag.
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        PluginManifestItem item;
        item.version = version;
        item.type = Wide(e->Attribute("type"));
        item.name = Wide(e->Attribute("name"));
        item.path = Trimmed(e->GetText());
        ApplyLogRule(e);
        m_items.push_back(std::move(item));
    }
    // basemodule items only feed the log configuration and are never listed for loading.
    if (const TiXmlElement* base = root->FirstChildElement("basemodule")) {
        for (const TiXmlElement* e = base->FirstChildElement("item"); e; e = e->NextSiblingElement())
            ApplyLogRule(e);
    }
    // items receives a copy; m_items keeps its own.
    items = m_items;
    return true;
}

int CPluginManifest::LoadManifestPlugin(const std::wstring& fullPath) {
    void* service = nullptr;
    // The manager is looked up again on each call.
    if (!m_core || m_core->QueryInterface(L"core_pluginmagr", &service) != 0 || !service)
        return -1;
    return static_cast<IAPP_interface::IPluginMagr*>(service)->LoadPlugin(fullPath.c_str()) == 0 ? 0 : -1;
}
