#pragma once
// The start-up version check and the hand-over to the updater program.
//
// Before any plug-in is loaded the host asks the store host's "/api/chkversion"
// whether a newer client exists. When one does, the update manifest
// "UpGradeConfig.xml" is written into the user's upgrade folder and, for every
// kind of update but a manual one, the updater "TvrUpdate" is started from the
// program folder with "|<upgrade folder>|" as its one argument; the host then
// usually exits so that the updater can replace the installation.
//
// Thread contract: main thread, once per start, before the message loop.
#include "IAppCore.h"
#include "IConfPersistent.h"
#include "host/UpgradeManifest.h"

#include <boost/shared_ptr.hpp>
#include <string>

class CUpdateMgr {
public:
    // The named lock the updater holds for its whole life.
    static constexpr const char* kUpdaterLockName = "_TolvarenUpgrade_";

    static CUpdateMgr& Instance();

    // True when the host must exit with 0 (an updater runs, or the update takes
    // over); false when start-up goes on. The request is given up as soon as
    // cancelFd (when not -1) becomes readable.
    bool CheckUpdateOnStart(IAPP_interface::IAppCore* core, int cancelFd = -1);

    // True when the updater's named lock is held right now.
    bool IsInstallRun(const std::string& lockName);
    bool IsUpdaterExeExist() const;
    // True when the host must exit. overHttps: the reply came over HTTPS; any
    // other reply offers nothing (see host/UpdateSource.h).
    bool OnCheckVersion(const std::string& reply, bool overHttps);
    // Sends the update's action report (2003) held back by the check: the request
    // core is loaded with the plug-ins, after the check. Once.
    void SendPendingReport(IAPP_interface::IAppCore* core);
    // True when the manifest was written.
    bool SaveUpdateConfig(const UpdateInfo& info);
    // What the updater left for the user when it refused or failed (read, and
    // removed, by CheckUpdateOnStart); empty when it left nothing.
    const std::wstring& Notice() const { return m_notice; }

    // The version-check address for a version ("" when no store host is set).
    static std::string VersionCheckUrl(const std::wstring& version);
    const std::wstring& updaterPath() const { return m_updaterPath; }

private:
    CUpdateMgr();
    bool StartUpdater();

    IAPP_interface::IAppCore* m_core = nullptr;  // not owned
    std::wstring m_updaterPath;                 // <program folder>/TvrUpdate
    std::wstring m_upgradeFolder;               // set when the manifest is saved
    std::wstring m_notice;
    boost::shared_ptr<IConfPersistent> m_pUserConfig;  // the manifest's store
    bool m_reportPending = false;
    std::string m_reportRunning, m_reportNew;  // the pending report's versions (UTF-8)
};

// The entry from the host's start-up.
bool CheckUpdateOnStart(IAPP_interface::IAppCore* core, int cancelFd = -1);
