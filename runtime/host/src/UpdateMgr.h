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
    // over); false when start-up goes on.
    bool CheckUpdateOnStart(IAPP_interface::IAppCore* core);

    // True when the updater's named lock is held right now.
    bool IsInstallRun(const std::string& lockName);
    bool IsUpdaterExeExist() const;
    // True when the host must exit.
    bool OnCheckVersion(const std::string& reply);
    // True when the manifest was written.
    bool SaveUpdateConfig(const UpdateInfo& info);

    // The version-check address for a version ("" when no store host is set).
    static std::string VersionCheckUrl(const std::wstring& version);
    const std::wstring& updaterPath() const { return m_updaterPath; }

private:
    CUpdateMgr();
    bool StartUpdater();

    IAPP_interface::IAppCore* m_core = nullptr;  // not owned
    std::wstring m_updaterPath;                 // <program folder>/TvrUpdate
    std::wstring m_upgradeFolder;               // set when the manifest is saved
    boost::shared_ptr<IConfPersistent> m_pUserConfig;  // the manifest's store
};

// The entry from the host's start-up.
bool CheckUpdateOnStart(IAPP_interface::IAppCore* core);
