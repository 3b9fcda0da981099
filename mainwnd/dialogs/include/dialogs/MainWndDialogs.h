#pragma once
// The main frame's factories for the dialogs of this library: each makes the
// dialog's window (with its shadow) owned by the frame and returns the object;
// the frame centres it and runs it modally. Null when the
// window is not made. User-interface thread only.
#include "dialogs/AddInstallGame.h"
#include "dialogs/CdKeyWnd.h"
#include "dialogs/CheckConfigWnd.h"

#include <memory>

namespace MainWndDialogs {

// WM_MAINFRAME_CHECK_CONFIG: this machine's lines filled when the collector has
// read the record (processor name not empty). The frame keeps the object until
// the next check; ShowRequirements and ShowCheckFailed below reach it.
std::unique_ptr<CCheckConfigWnd> MakeCheckConfig(DuiLib::HWND owner, ConfigScorer scorer, const LocalPCInfo& local,
                                                 const std::wstring& drive);
// IMainFrame::ShowGameRequirements and OnGameConfigFailed: handed to the
// frame's check window when it is one and is open; false otherwise.
bool ShowRequirements(DuiLib::CWindowWnd* window, const PCRequirementRecord& recommended,
                      const PCRequirementRecord& standard);
bool ShowCheckFailed(DuiLib::CWindowWnd* window);

// IMainFrame::ShowCdKeyWnd: null unless all three texts are non-empty.
std::unique_ptr<CCdKeyWnd> MakeCdKeys(DuiLib::HWND owner, const std::wstring& keysText, const std::wstring& gameName,
                                      const std::wstring& picture, const std::wstring& userCentreHost,
                                      CCdKeyWnd::Redirect redirect);

// ID_MENU_ADD_INSTALLED_GAME and WM_MAINFRAME_ADD_INSTALLED_GAME.
std::unique_ptr<CAddInstallGame> MakeAddInstallGame(DuiLib::HWND owner, int64_t gameId, InstalledGameStore store);

}  // namespace MainWndDialogs
