#include "UpdateMgr.h"

#include "HttpGetText.h"
#include "host/FileMd5.h"
#include "host/TVRActionReport.h"
#include "host/UpdateReadiness.h"
#include "host/UpdateSource.h"
#include "process/NamedLock.h"
#include "process/ProcessSpawner.h"
#include "util/FilePath.h"
#include "util/JsonGuard.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <json/json.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr const char* kLog = "TVR";

// A data member as text: strings as they are, numbers and booleans as their
// text ("true"/"false"), anything else (missing, null, object, array) empty.
std::wstring MemberText(const Json::Value& data, const char* name) {
    const Json::Value& v = data[name];
    if (v.isString() || v.isNumeric() || v.isBool())
        return Util::StringEncoding::fromUtf8(v.asString());
    return std::wstring();
}

// The package file an update names, in the user's upgrade folder.
std::wstring PackagePath(const wchar_t* url) {
    return Util::FilePathUtil::GetAppDataUpgradePath() + UpgradeManifest::PackageFileName(url);
}

void DeletePackage(const std::wstring& path) {
    if (unlink(Util::StringEncoding::toUtf8(path).c_str()) == 0)
        TVR_LOG_INFO(kLog) << "CUpdateMgr | removed the package " << path << ".";
}

// A package a silent download left for this start that the offer no longer
// names (another package, or no update at all) is never applied: it goes,
// with a line in the log at the level a shipped client keeps, since the user
// waited for it. Runs only while no updater runs (the caller checked), so no
// download is cut.
void DropStalePackage(const std::wstring& offeredName) {
    UpdateInfo previous;
    if (!UpgradeManifest::Load(Util::FilePathUtil::GetAppDataUpgradePath(), previous) || previous.Url[0] == L'\0')
        return;
    if (UpgradeManifest::PackageFileName(previous.Url) == offeredName)
        return;
    const std::wstring path = PackagePath(previous.Url);
    if (unlink(Util::StringEncoding::toUtf8(path).c_str()) == 0)
        TVR_LOG_WARN(kLog) << "CUpdateMgr | the downloaded package " << path
                           << " is dropped unapplied: the platform offers "
                           << (offeredName.empty() ? std::wstring(L"no update") : L"another package, " + offeredName)
                           << " now.";
}

bool ReadOwnVersion(std::wstring& version) {
    Util::UtilVersion v;
    if (!v.Read())
        return false;
    version = v.GetVersionString();
    return !version.empty();
}

}  // namespace

CUpdateMgr& CUpdateMgr::Instance() {
    static CUpdateMgr manager;
    return manager;
}

CUpdateMgr::CUpdateMgr() : m_updaterPath(Util::FilePathUtil::GetExeDirFilePath(L"TvrUpdate")) {}

bool CheckUpdateOnStart(IAPP_interface::IAppCore* core, int cancelFd) {
    return CUpdateMgr::Instance().CheckUpdateOnStart(core, cancelFd);
}

bool CUpdateMgr::IsInstallRun(const std::string& lockName) {
    if (Platform::NamedLock::IsHeld(lockName)) {
        TVR_LOG_INFO(kLog) << "CUpdateMgr::IsInstallRun | TvrUpdater.exe exists already.";
        return true;
    }
    TVR_LOG_INFO(kLog) << "CUpdateMgr::IsInstallRun | Currently, no updater running.";
    return false;
}

bool CUpdateMgr::IsUpdaterExeExist() const { return Util::WinFile::IsFileExists(m_updaterPath); }

std::string CUpdateMgr::VersionCheckUrl(const std::wstring& version) {
    return UpdateSource::CheckAddress(Util::Settings::Get("StoreHost"), version, "autocheck");
}

bool CUpdateMgr::CheckUpdateOnStart(IAPP_interface::IAppCore* core, int cancelFd) {
    m_core = core;
    if (IsInstallRun(kUpdaterLockName))
        return true;
    m_notice = UpdateReadiness::TakeNotice(Util::FilePathUtil::GetAppDataUpgradePath());
    if (!m_notice.empty()) {
        // The updater refused or failed and started us again: this start shows why
        // and offers no update, so that a failing update cannot end every start.
        TVR_LOG_WARN(kLog) << "CUpdateMgr::CheckUpdateOnStart | the last update did not happen: " << m_notice;
        return false;
    }
    if (!IsUpdaterExeExist()) {
        // Without the updater no update can be handed over; the client still starts.
        TVR_LOG_WARN(kLog) << "CUpdateMgr::CheckUpdateOnStart | " << m_updaterPath
                           << " is missing; starting without the version check.";
        return false;
    }
    std::wstring version;
    if (!ReadOwnVersion(version))
        return false;
    const std::string url = VersionCheckUrl(version);
    if (url.empty()) {
        TVR_LOG_WARN(kLog) << "CUpdateMgr::CheckUpdateOnStart | no StoreHost setting; no version check.";
        return false;
    }
    HttpGetLimits limits;
    limits.cancelFd = cancelFd;
    return OnCheckVersion(HttpGetText(url, limits), UpdateSource::IsTrusted(url));
}

bool CUpdateMgr::OnCheckVersion(const std::string& reply, bool overHttps) {
    if (reply.empty())
        return false;
    Json::Value root;
    std::string errors;
    if (!Util::JsonGuard::Parse(reply, root, errors, Util::JsonGuard::Mode::Lenient) || !root.isObject()) {
        TVR_LOG_WARN(kLog) << "CUpdateMgr::OnCheckVersion | unreadable reply: "
                           << (errors.empty() ? std::string("not an object") : errors);
        return false;
    }
    const Json::Value& code = root["code"];
    if (!code.isIntegral() && !code.isBool()) {
        TVR_LOG_WARN(kLog) << "CUpdateMgr::OnCheckVersion | reply without an integer code";
        return false;
    }
    if (code.isIntegral() ? (code.isUInt64() ? code.asUInt64() == 0 : code.asInt64() == 0) : !code.asBool()) {
        const Json::Value& msg = root["msg"];
        TVR_LOG_ERR(kLog) << "CUpdateMgr::OnCheckVersion" << (msg.isString() ? msg.asString() : std::string());
        return false;
    }
    const Json::Value& data = root["data"];
    if (!data.isObject())
        return false;
    const std::wstring type = MemberText(data, "update_type");
    if (type == L"NoUpdate") {
        DropStalePackage(std::wstring());
        return false;
    }
    if (type != L"ManualUpdate" && type != L"Silence" && type != L"Force" && type != L"Upgrade") {
        // A type this client does not know could mean anything; starting the
        // updater on it would end the client at every start.
        TVR_LOG_WARN(kLog) << "CUpdateMgr::OnCheckVersion | unknown update type \"" << type
                           << "\"; nothing offered.";
        return false;
    }
    if (!overHttps) {
        TVR_LOG_ERR(kLog) << "CUpdateMgr::OnCheckVersion | the update \"" << type
                          << "\" was offered over HTTP; its package is not trusted and nothing is offered.";
        return false;
    }

    UpdateInfo info;
    SetUpdateField(info.UpdateContent, MemberText(data, "update_content"));
    SetUpdateField(info.FileSize, MemberText(data, "filesize"));
    SetUpdateField(info.UpdateType, type);
    SetUpdateField(info.Url, MemberText(data, "file"));
    SetUpdateField(info.MD5, MemberText(data, "filemd5"));
    SetUpdateField(info.Version, MemberText(data, "version"));
    DropStalePackage(UpgradeManifest::PackageFileName(info.Url));
    SaveUpdateConfig(info);  // a failed write does not stop the hand-over

    std::wstring running;
    if (!ReadOwnVersion(running))
        return false;
    if (type == L"ManualUpdate")
        return false;  // the main window offers it
    // The client closes only for an update the updater will act on.
    const UpdateReadiness::Verdict verdict =
        UpdateReadiness::Check(info, UpdateReadiness::Gather(UpdateReadiness::RunningInstallRoot(), info.MD5));
    if (verdict != UpdateReadiness::Verdict::Ready) {
        TVR_LOG_WARN(kLog) << "CUpdateMgr::OnCheckVersion | the update \"" << type << "\" is not handed over: "
                           << UpdateReadiness::Reason(verdict) << ".";
        // Nothing will use a package of it that an earlier download left.
        DeletePackage(PackagePath(info.Url));
        return false;
    }

    // The request core that sends the report is loaded with the plug-ins, after
    // this check: the report waits for it.
    m_reportRunning = Util::StringEncoding::toUtf8(running);
    m_reportNew = Util::StringEncoding::unicodeToUtf8(info.Version);
    m_reportPending = true;

    if (!StartUpdater()) {
        TVR_LOG_ERR(kLog) << "CUpdateMgr::OnCheckVersion | Start upgrader exe failed.";
        return false;
    }
    bool takesOver = true;
    if (type == L"Silence") {
        // A silent update downloads in the background while the client runs; it
        // takes over only when its package is already here and intact.
        const std::wstring folder = Util::FilePathUtil::GetAppDataUpgradePath();
        Util::FilePathUtil::CreatePath(folder);
        takesOver = CheckFileMd5(PackagePath(info.Url), info.MD5) == 1;
    }
    if (takesOver)
        TVR_LOG_INFO(kLog) << "CUpdateMgr::OnCheckVersion | the updater takes over; report " << ACT_CLIENT_UPG
                           << " (" << m_reportRunning << " to " << m_reportNew
                           << ") is not sent, the request core is never loaded.";
    return takesOver;
}

void CUpdateMgr::SendPendingReport(IAPP_interface::IAppCore* core) {
    if (!m_reportPending)
        return;
    m_reportPending = false;
    CTVRReportHelper report(ACT_CLIENT_UPG, core, m_reportRunning.c_str(), m_reportNew.c_str());
}

bool CUpdateMgr::SaveUpdateConfig(const UpdateInfo& info) {
    m_upgradeFolder = Util::FilePathUtil::GetAppDataUpgradePath();
    Util::FilePathUtil::CreatePath(m_upgradeFolder);
    m_pUserConfig = UpgradeManifest::Save(m_upgradeFolder, info);
    if (!m_pUserConfig) {
        TVR_LOG_ERR(kLog) << "CUpdateMgr::SaveUpdateConfig | m_pUserConfig is null.";
        return false;
    }
    return true;
}

bool CUpdateMgr::StartUpdater() {
    if (m_upgradeFolder.empty())
        m_upgradeFolder = Util::FilePathUtil::GetAppDataUpgradePath();
    const std::string argument = "|" + Util::StringEncoding::toUtf8(m_upgradeFolder) + "|";
    std::string why;
    const pid_t pid =
        Platform::ProcessSpawner::Spawn(Util::StringEncoding::toUtf8(m_updaterPath), {argument}, true, &why);
    if (pid < 0) {
        TVR_LOG_ERR(kLog) << "CUpdateMgr::StartUpdater | " << m_updaterPath << ": " << why;
        return false;
    }
    return true;
}
