#include "UpgradePaths.h"

#include "host/UpgradeManifest.h"
#include "setup/StagedSwap.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cerrno>
#include <unistd.h>

namespace {

std::wstring CutAtLastSlash(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return std::wstring();
    return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

}  // namespace

UpgradePaths::UpgradePaths()
    : m_upgradeFolder(Util::FilePathUtil::GetAppDataUpgradePath()),
      // A run started from bin/ just before a swap moved that folder aside
      // runs from the swap's private folder: it works on the installation
      // above, and starts the client from its bin/.
      m_programFolder(CutAtLastSlash(Util::StringEncoding::fromUtf8(setup::StagedSwap::ProgramInInstallation(
          Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath()))))),
      m_installRoot(CutAtLastSlash(m_programFolder)) {}

std::wstring UpgradePaths::Package(const std::wstring& url) const {
    return m_upgradeFolder + UpgradeManifest::PackageFileName(url);
}

bool UpgradePaths::DeleteFile(const std::wstring& path) {
    const std::string bytes = Util::StringEncoding::toUtf8(path);
    return unlink(bytes.c_str()) == 0 || errno == ENOENT;
}
