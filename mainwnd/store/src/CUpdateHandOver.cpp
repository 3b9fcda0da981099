/*
 * Runs the user's manual update check and hands an accepted update over to the updater program.
 * OnCheckUpdateCommand opens a modal CUpdateWnd, then asks the frame to check the version. The
 * reply comes back through OnUpdateInfo or OnCheckVersionFailed, which fill that window;
 * OnUpdateInfo also writes the upgrade manifest and sets m_offerReady. When the modal loop ends
 * with 1 and m_offerReady is set, the updater starts with the manifest folder and the application
 * exits. The spawner, updater path, check address and readiness facts are members set in the
 * constructor, and each can be replaced before a check.
 */
#include "store/CUpdateHandOver.h"

#include "TvrReplyRecords.h"
#include "host/UpdateSource.h"
#include "process/ProcessSpawner.h"
#include "store/CUpdateWnd.h"
#include "store/IStoreFrame.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kLog = "TVRMainWnd";
constexpr int kActClientUpg = 2003;

std::string DefaultCheckAddress() {
    std::string host = Util::Settings::Get("StoreHost");
    if (host.empty()) return host;
    if (host.find("://") == std::string::npos) host = "https://" + host;
    return host + "/api/chkversion";
}

bool SpawnDetached(const std::string& program, const std::string& argument) {
    std::string why;
    // A negative result from Spawn means failure, and "why" then holds the reason that is logged.
    if (Platform::ProcessSpawner::Spawn(program, {argument}, true, &why) >= 0) return true;
    TVR_LOG_ERR(kLog) << "CUpdateHandOver | cannot start " << program << ": " << why;
    return false;
}

UpdateReadiness::Facts RunningInstallationFacts(const UpdateInfo& info) {
    return UpdateReadiness::Gather(UpdateReadiness::RunningInstallRoot(), info.MD5);
}

}  // namespace

// Three of the defaults are callables, and the calls below test checkAddress, readinessFacts and
// startUpdater for emptiness before using them.
CUpdateHandOver::CUpdateHandOver(IStoreFrame& frame)
    : startUpdater(SpawnDetached),
      updaterPath(Util::FilePathUtil::GetExeDirFilePath(L"TvrUpdate")),
      checkAddress(DefaultCheckAddress),
      readinessFacts(RunningInstallationFacts),
      m_frame(frame) {}

// The window is destroyed only while it still has a handle; the object itself is freed by
// m_window.
CUpdateHandOver::~CUpdateHandOver() {
    if (m_window && m_window->GetHWND()) DuiLib::DestroyWindow(*m_window);
}

void CUpdateHandOver::OnUpdateInfo(const UpdateInfoRecord& reply) {
    // Reset first, so a rejected or refused reply leaves no offer from an earlier check.
    m_offerReady = false;
    const std::string address = checkAddress ? checkAddress() : std::string();
    if (!UpdateSource::IsTrusted(address)) {
        // Not an HTTPS answer: it offers nothing, and the user learns the check failed.
        TVR_LOG_WARN(kLog) << "CUpdateHandOver::OnUpdateInfo | reply of an untrusted check address ignored";
        OnCheckVersionFailed();
        return;
    }
    const std::wstring type = reply.update_type;
    UpdateReadiness::Verdict verdict = UpdateReadiness::Verdict::Ready;
    if (type != L"NoUpdate") {
        SetUpdateField(m_info.UpdateContent, reply.update_content);
        SetUpdateField(m_info.FileSize, reply.filesize);
        SetUpdateField(m_info.UpdateType, reply.update_type);
        SetUpdateField(m_info.Url, reply.file);
        SetUpdateField(m_info.MD5, reply.filemd5);
        SetUpdateField(m_info.Version, reply.version);
        m_upgradeFolder = Util::FilePathUtil::GetAppDataUpgradePath();
        // The manifest is written before the readiness check, and its result is ignored here;
        // OnCheckUpdateCommand checks that the file exists before starting the updater.
        SaveUpdateConfig();
        // The same answer as the start-up check: the client closes only for an
        // update the updater will act on.
        verdict = UpdateReadiness::Check(m_info, readinessFacts ? readinessFacts(m_info) : UpdateReadiness::Facts{});
        if (verdict != UpdateReadiness::Verdict::Ready)
            TVR_LOG_WARN(kLog) << "CUpdateHandOver::OnUpdateInfo | the update \"" << type
                               << "\" is not offered: " << UpdateReadiness::Reason(verdict) << ".";
    }
    m_offerReady = type != L"NoUpdate" && verdict == UpdateReadiness::Verdict::Ready;
    // Once the window is gone, only the offer flag is updated.
    if (!m_window || !m_window->GetHWND()) return;
    if (verdict == UpdateReadiness::Verdict::AppliedBefore)
        m_window->ShowResult(L"NoUpdate", reply.version, reply.update_content);  // this client has it
    else if (verdict != UpdateReadiness::Verdict::Ready)
        m_window->ShowCheckError(UpdateReadiness::UserText(verdict));
    else
        m_window->ShowResult(type, reply.version, reply.update_content);
}

void CUpdateHandOver::OnCheckVersionFailed() {
    if (m_window && m_window->GetHWND()) m_window->ShowCheckError();
}

bool CUpdateHandOver::SaveUpdateConfig() {
    if (m_upgradeFolder.empty()) return false;
    std::error_code ec;
    const std::filesystem::path folder(Util::StringEncoding::toUtf8(m_upgradeFolder));
    std::filesystem::create_directories(folder, ec);
    // A manifest of an earlier update is replaced whole, so that exactly the
    // six texts of this one remain, in their order.
    std::filesystem::remove(folder / "UpGradeConfig.xml", ec);
    if (!UpgradeManifest::Save(m_upgradeFolder, m_info)) {
        TVR_LOG_ERR(kLog) << "CUpdateHandOver::SaveUpdateConfig | m_pUserConfig is null.";
        return false;
    }
    return true;
}

void CUpdateHandOver::OnCheckUpdateCommand() {
    if (!m_frame.IsNetworkAlive()) {
        m_frame.ShowNotice(L"您已处于离线状态，请检查网络.");
        return;
    }
    // Any earlier window is destroyed before it is replaced, so at most one update window exists.
    if (m_window && m_window->GetHWND()) DuiLib::DestroyWindow(*m_window);
    m_window = std::make_unique<CUpdateWnd>();
    m_window->onAccept = [this] { m_frame.ReportAction(kActClientUpg); };
    if (!m_window->CreateWithShadow(m_frame.FrameHandle(), L"检查更新")) {
        TVR_LOG_ERR(kLog) << "CUpdateHandOver | the update window could not be made";
        m_window.reset();
        return;
    }
    m_window->CenterWindow();
    // The window exists before the check starts, so a reply can fill it.
    m_frame.CheckVersion();
    // ShowModal returns 1 only through the accept button, and that button first reports action
    // kActClientUpg through onAccept.
    if (m_window->ShowModal() != 1 || !m_offerReady) return;

    std::error_code ec;
    const std::filesystem::path manifest =
        std::filesystem::path(Util::StringEncoding::toUtf8(m_upgradeFolder)) / "UpGradeConfig.xml";
    // This checks the manifest again, because SaveUpdateConfig may have failed without anyone
    // being told.
    if (m_upgradeFolder.empty() || !std::filesystem::is_regular_file(manifest, ec)) return;

    // The folder is wrapped in bars. For example, folder "/home/u/up" gives the argument
    // "|/home/u/up|".
    const std::string argument = "|" + Util::StringEncoding::toUtf8(m_upgradeFolder) + "|";
    if (startUpdater && startUpdater(Util::StringEncoding::toUtf8(updaterPath), argument)) {
        m_frame.ExitApp();
    } else {
        TVR_LOG_ERR(kLog) << "CUpdateHandOver | Start upgrader exe failed.";
    }
}
