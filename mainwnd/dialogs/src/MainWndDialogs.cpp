/*
 * Builds the main window's dialogs and passes later results to an open configuration check. Each
 * Make function constructs its window, creates it under the given owner and returns ownership. If
 * creation fails it logs and returns null. ShowRequirements and ShowCheckFailed first cast the
 * given window to a check window. They forward only when it is one and is still open; otherwise
 * they return false, so a reply that arrives after the window closed is dropped.
 */
#include "dialogs/MainWndDialogs.h"

#include "util/Log.h"

using namespace DuiLib;

namespace {
constexpr const char* kLog = "TVRMainWnd";
}

namespace MainWndDialogs {

std::unique_ptr<CCheckConfigWnd> MakeCheckConfig(HWND owner, ConfigScorer scorer, const LocalPCInfo& local,
                                                 const std::wstring& drive)
{
    auto window = std::make_unique<CCheckConfigWnd>(std::move(scorer));
    if (!window->Create(owner)) {
        TVR_LOG_ERR(kLog) << "MainWndDialogs::MakeCheckConfig | the window could not be made.";
        return nullptr;
    }
    // An empty processor name counts as no local record: SetLocalConfig is skipped and drive goes
    // unused.
    if (!local.cpu.empty())
        window->SetLocalConfig(local, drive);
    return window;
}

bool ShowRequirements(CWindowWnd* window, const PCRequirementRecord& recommended, const PCRequirementRecord& standard)
{
    auto* check = dynamic_cast<CCheckConfigWnd*>(window);
    if (!check || !check->IsOpen())
        return false;
    check->ShowRequirements(recommended, standard);
    return true;
}

bool ShowCheckFailed(CWindowWnd* window)
{
    auto* check = dynamic_cast<CCheckConfigWnd*>(window);
    if (!check || !check->IsOpen())
        return false;
    check->ShowCheckFailed();
    return true;
}

std::unique_ptr<CCdKeyWnd> MakeCdKeys(HWND owner, const std::wstring& keysText, const std::wstring& gameName,
                                      const std::wstring& picture, const std::wstring& userCentreHost,
                                      CCdKeyWnd::Redirect redirect)
{
    // If any of these three texts is empty, null is returned before anything is built;
    // userCentreHost is not checked.
    if (keysText.empty() || gameName.empty() || picture.empty())
        return nullptr;
    auto window = std::make_unique<CCdKeyWnd>(keysText, gameName, picture);
    window->SetCdKeyPage(userCentreHost, std::move(redirect));
    if (!window->Create(owner)) {
        TVR_LOG_ERR(kLog) << "MainWndDialogs::MakeCdKeys | the window could not be made.";
        return nullptr;
    }
    return window;
}

std::unique_ptr<CAddInstallGame> MakeAddInstallGame(HWND owner, int64_t gameId, InstalledGameStore store)
{
    auto dialog = std::make_unique<CAddInstallGame>(gameId, std::move(store));
    if (!dialog->Create(owner)) {
        TVR_LOG_ERR(kLog) << "MainWndDialogs::MakeAddInstallGame | the dialog could not be made.";
        return nullptr;
    }
    return dialog;
}

}  // namespace MainWndDialogs
