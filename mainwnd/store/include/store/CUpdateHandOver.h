#pragma once
// The main frame's side of a manual update: the update window of the
// "检查更新" menu command, the reply kept and written into the update manifest
// "UpGradeConfig.xml" of the user's upgrade folder (through the host's manifest
// code), and the updater TvrUpdate started with that folder between two "|"
// once the user accepts; the client then exits.
//
// Only a reply from an HTTPS version-check address is acted on
// (UpdateSource::IsTrusted): a reply that anyone on the path could have written
// names the package the updater would install. And only an update the updater
// will act on is offered (host/UpdateReadiness.h, the check the host makes at
// start): one applied to this installation already shows the no-update view,
// one the updater would refuse the refusal's reason, and neither closes the
// client.
//
// Thread contract: user-interface thread only.
#include "host/UpdateReadiness.h"
#include "host/UpgradeManifest.h"

#include <functional>
#include <memory>
#include <string>

class CUpdateWnd;
class IStoreFrame;
struct UpdateInfoRecord;

class CUpdateHandOver {
public:
    explicit CUpdateHandOver(IStoreFrame& frame);
    ~CUpdateHandOver();
    CUpdateHandOver(const CUpdateHandOver&) = delete;
    CUpdateHandOver& operator=(const CUpdateHandOver&) = delete;

    // The version-check reply (the frame's OnUpdateInfo).
    void OnUpdateInfo(const UpdateInfoRecord& reply);
    // The version check failed (the frame's OnCheckVersionFailed): the error line.
    void OnCheckVersionFailed();
    // Writes the held update into the manifest; false when nothing was written.
    bool SaveUpdateConfig();
    // The menu command ID_MENU_CHECK_UPDATE: offline notice, or the window
    // (modal) while the service checks; accepted, the updater and the exit.
    void OnCheckUpdateCommand();

    // The window of the last check (null before the first), kept until the next
    // check or the frame's destruction.
    CUpdateWnd* Window() const { return m_window.get(); }
    const UpdateInfo& Info() const { return m_info; }
    const std::wstring& UpgradeFolder() const { return m_upgradeFolder; }

    // Starts the updater with its one argument; true when it started. Default:
    // posix_spawn, detached.
    std::function<bool(const std::string& program, const std::string& argument)> startUpdater;
    // The updater's path (default: "TvrUpdate" beside the running program).
    std::wstring updaterPath;
    // The address the manual check asks (default: the "StoreHost" setting's
    // check address, https when the setting names no scheme).
    std::function<std::string()> checkAddress;
    // The facts the offer is checked against (default: UpdateReadiness::Gather
    // on the running installation and the offer's MD5).
    std::function<UpdateReadiness::Facts(const UpdateInfo&)> readinessFacts;

private:
    IStoreFrame& m_frame;
    std::unique_ptr<CUpdateWnd> m_window;
    UpdateInfo m_info;
    std::wstring m_upgradeFolder;
    bool m_offerReady = false;  // the last reply offered an update the updater will act on
};
