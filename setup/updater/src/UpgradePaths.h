#pragma once
// Every path the updater touches, from one place. The package and the manifest
// live only in the user's own upgrade folder, whatever a command line names;
// the package's name is the manifest writer's sanitised file-name component.
//
// Thread contract: immutable after construction; any thread.
#include <string>

class UpgradePaths {
public:
    static constexpr const wchar_t* kManifestName = L"UpGradeConfig.xml";

    // The user's upgrade folder and the running program's folder.
    UpgradePaths();

    const std::wstring& UpgradeFolder() const { return m_upgradeFolder; }  // ends with "/"
    std::wstring Manifest() const { return m_upgradeFolder + kManifestName; }
    std::wstring Package(const std::wstring& url) const;

    const std::wstring& ProgramFolder() const { return m_programFolder; }  // no trailing "/"
    const std::wstring& InstallRoot() const { return m_installRoot; }      // the program folder's parent
    std::wstring ClientProgram() const { return m_programFolder + L"/TVR"; }

    // Deletes a file of the upgrade folder (the manifest or a package); a link is
    // removed, never followed. True when it is gone.
    static bool DeleteFile(const std::wstring& path);

private:
    std::wstring m_upgradeFolder;
    std::wstring m_programFolder;
    std::wstring m_installRoot;
};
