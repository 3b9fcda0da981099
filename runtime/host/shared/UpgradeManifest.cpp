/*
 * Persists an update description as an XML settings file in a folder, reads it back, and derives a
 * local file name from a package URL. ForEachField holds the six element names and their fields in
 * one order, so Save writes and Load reads the same keys. Load checks that the file exists before
 * it builds a store.
 */
#include "host/UpgradeManifest.h"

#include "host/XMLConfPersisImpl.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>

namespace {

// The six elements in the order a new file holds them, with their fields.
template <class Info, class Visit>
void ForEachField(Info& info, Visit visit) {
    visit("UpdateContent", info.UpdateContent);
    visit("FileSize", info.FileSize);
    visit("UpdateType", info.UpdateType);
    visit("Url", info.Url);
    visit("MD5", info.MD5);
    visit("Version", info.Version);
}

}  // namespace

// Returns the top store on success, or an empty pointer when the root element cannot be made or
// the write fails.
boost::shared_ptr<IConfPersistent> UpgradeManifest::Save(const std::wstring& folder, const UpdateInfo& info) {
    const std::string dir = Util::StringEncoding::toUtf8(folder);
    boost::shared_ptr<IConfPersistent> store = XMLConfPersisImpl::Create(dir.c_str(), "", kFileName, kRoot);
    // With the store rooted at kRoot, this key resolves to the root element itself, so the fields
    // sit directly under it.
    const boost::shared_ptr<IConfPersistent> upgrade = store->GetChildConf(kRoot, nullptr, nullptr, true);
    if (!upgrade)
        return boost::shared_ptr<IConfPersistent>();
    ForEachField(info, [&](const char* key, const wchar_t* field) {
        upgrade->SetText(key, Util::StringEncoding::unicodeToUtf8(field).c_str(), false);
    });
    if (store->Save() != 0)
        return boost::shared_ptr<IConfPersistent>();
    return store;
}

bool UpgradeManifest::Load(const std::wstring& folder, UpdateInfo& info) {
    // Reset first, so that on a false return the fields hold their defaults.
    info = UpdateInfo();
    const std::string dir = Util::StringEncoding::toUtf8(folder);
    std::string file = dir;
    if (!file.empty() && file.back() != '/')
        file += '/';
    file += std::string(kFileName) + ".xml";
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return false;
    // An empty root path leaves the document as the root, so kRoot is looked up as the top
    // element.
    const boost::shared_ptr<IConfPersistent> store = XMLConfPersisImpl::Create(dir.c_str(), "", kFileName, "");
    const boost::shared_ptr<IConfPersistent> upgrade = store->GetChildConf(kRoot, nullptr, nullptr, false);
    if (!upgrade)
        return false;
    ForEachField(info, [&](const char* key, auto& field) {
        // An absent element reads as empty text.
        SetUpdateField(field, Util::StringEncoding::fromUtf8(upgrade->GetText(key, "")));
    });
    return true;
}

std::wstring UpgradeManifest::PackageFileName(const std::wstring& url) {
    std::wstring name = url;
    const auto cut = name.find_first_of(L"?#");
    if (cut != std::wstring::npos)
        name.resize(cut);
    const auto slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    for (wchar_t& c : name) {
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\' || c == L':' || c == L'*' || c == L'"' ||
            c == L'<' || c == L'>' || c == L'|')
            c = L'_';
    }
    // An empty name, or one of only dots and spaces such as "." or "..", would name no usable
    // file.
    if (name.find_first_not_of(L". ") == std::wstring::npos)
        return L"update-package";
    if (name.size() > 200)
        name.resize(200);
    return name;
}
