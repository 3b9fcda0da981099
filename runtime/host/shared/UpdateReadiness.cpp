#include "host/UpdateReadiness.h"

#include "setup/InstalledFiles.h"
#include "util/StringEncoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>

namespace {

constexpr const char* kNoticeName = "UpdateNotice.txt";
constexpr size_t kNoticeCap = 4096;

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

UpdateReadiness::Facts UpdateReadiness::Gather(const std::string& installRoot) {
    Facts facts;
    facts.installed = setup::HasInstallMarker(installRoot);
    facts.display = HasDisplay();
    return facts;
}

UpdateReadiness::Verdict UpdateReadiness::Check(const UpdateInfo& info, const Facts& facts) {
    const std::wstring type = info.UpdateType;
    // Downloaded code is only taken from an HTTPS address and with a checksum it
    // can be held to.
    if (!IsHttpsUrl(info.Url))
        return Verdict::NotHttps;
    if (!IsMd5Text(info.MD5))
        return Verdict::NoMd5;
    // The package replaces files of the installation: a folder that is not one of
    // ours (a build tree, a copied program folder) is not the updater's to change.
    if (!facts.installed)
        return Verdict::NotInstalled;
    if (IsWindowedType(type) && !facts.display)
        return Verdict::NoDisplay;
    return Verdict::Ready;
}

bool UpdateReadiness::IsHttpsUrl(const std::wstring& url) {
    static const std::wstring scheme = L"https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::towlower(url[i]) != scheme[i])
            return false;
    return true;
}

bool UpdateReadiness::IsMd5Text(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text)
        if (c > 0x7f || !std::iswxdigit(c))
            return false;
    return true;
}

bool UpdateReadiness::IsKnownType(const std::wstring& type) {
    return type == L"Silence" || type == L"ManualUpdate" || type == L"Force" || type == L"Upgrade";
}

bool UpdateReadiness::IsWindowedType(const std::wstring& type) { return type != L"Silence"; }

bool UpdateReadiness::HasDisplay() {
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM");
}

const char* UpdateReadiness::Reason(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ready:
        return "the updater can act";
    case Verdict::NotHttps:
        return "the package address is not HTTPS";
    case Verdict::NoMd5:
        return "the package has no MD5";
    case Verdict::NotInstalled:
        return "the program folder's parent holds no install marker (not an installation)";
    case Verdict::NoDisplay:
        return "no display for the update window";
    }
    return "?";
}

std::wstring UpdateReadiness::UserText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ready:
        return std::wstring();
    case Verdict::NotHttps:
    case Verdict::NoMd5:
        return L"更新失败！更新包的地址不安全或缺少校验值，本次未更新。";
    case Verdict::NotInstalled:
        return L"更新失败！当前程序不在安装目录中，无法自动更新，请重新安装托瓦伦。";
    case Verdict::NoDisplay:
        return L"更新失败！没有可用的显示，无法显示更新窗口。";
    }
    return std::wstring();
}

bool UpdateReadiness::LeaveNotice(const std::wstring& upgradeFolder, const std::wstring& text) {
    const std::string path = Util::StringEncoding::toUtf8(upgradeFolder) + kNoticeName;
    const std::string bytes = Util::StringEncoding::toUtf8(text).substr(0, kNoticeCap);
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == bytes.size();
}

std::wstring UpdateReadiness::TakeNotice(const std::wstring& upgradeFolder) {
    const std::string path = Util::StringEncoding::toUtf8(upgradeFolder) + kNoticeName;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unlink(path.c_str());  // a link or anything else left there is no note
        return std::wstring();
    }
    std::string bytes(kNoticeCap, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    unlink(path.c_str());
    bytes.resize(got);
    return Util::StringEncoding::fromUtf8(bytes);
}
