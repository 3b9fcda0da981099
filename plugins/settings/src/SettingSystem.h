#pragma once
// What the settings plug-in asks of the system, each in one place: the games'
// installation folder that the installer records, the autostart entry of the
// session, and the folder dialog (a seam the tests answer).
// User-interface thread.
#include "duilib/UIDefs.h"

#include <functional>
#include <string>

namespace TvrSettingWnd {

// The default download folder: "GameInstallPath" of the product's uninstall
// key, else the installer's default ~/Games/Tolvaren; always ending in "/".
std::wstring DefaultDownloadFolder();

// The autostart entry of the session ($XDG_CONFIG_HOME/autostart/tolvaren.desktop).
// enable: write it (Exec = the running program with "-autorun"); !enable:
// remove it. query (wins over enable): true when the entry starts exactly the
// running program (case-sensitive, no length limit) with "-autorun". The
// result says whether the change (or the query) succeeded.
bool SetAutoStart(bool enable, bool query);
// The same for another program (tests: a path with a blank and a quote).
bool SetAutoStartFor(const std::wstring& program, bool enable, bool query);

// Asks the user for a folder (title given); empty when cancelled.
std::wstring ChooseFolder(DuiLib::HWND owner, const std::wstring& title);
// Tests answer the folder dialog themselves; an empty function restores it.
void SetFolderDialogForTest(std::function<std::wstring(DuiLib::HWND, const std::wstring&)> dialog);

}  // namespace TvrSettingWnd
