#pragma once
// The dialogs the main frame shows for other parts of the plug-in (add a local
// game, edit one, add an installed game, configuration check, CD keys). Each
// factory makes the dialog's window with the frame as owner (not shown yet)
// and returns the object; the frame centres it, runs it modally and then
// destroys the object. An empty factory, or a null result, skips the step.
// User-interface thread only.
#include "GameRecords.h"

#include "duilib/UIBase.h"

#include <functional>
#include <memory>
#include <string>

struct FrameDialogFactories {
    using Made = std::unique_ptr<DuiLib::CWindowWnd>;
    std::function<Made(DuiLib::HWND owner)> addLocalGame;
    std::function<Made(DuiLib::HWND owner, const LocalGameRecord& record)> modifyLocalGame;
    std::function<Made(DuiLib::HWND owner, int64_t gameId)> addInstallGame;
    // Kept by the frame until the next check or its own destruction.
    std::function<Made(DuiLib::HWND owner)> checkConfig;
    std::function<Made(DuiLib::HWND owner, const std::wstring& cdKeys, const std::wstring& gameName,
                       const std::wstring& logo)>
        cdKeys;
};
