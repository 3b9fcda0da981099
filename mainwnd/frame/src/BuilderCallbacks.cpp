/*
 * Maps layout tags to custom controls for the builder: the main window's callback knows three tags
 * and the updater's only "HotBtn", and any other tag, or a null one, gives null. The builder then
 * falls back to its own controls.
 */
#include "frame/BuilderCallbacks.h"

#include <cwchar>

#include "frame/GameLayout.h"
#include "frame/HotButton.h"
#include "frame/HotContainer.h"

using namespace DuiLib;

CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR pstrClass) {
    // A null tag is answered before wcscmp, which must not be given a null pointer.
    if (!pstrClass) return nullptr;
    if (std::wcscmp(pstrClass, L"GameLayout") == 0) return new CGameLayout;
    if (std::wcscmp(pstrClass, L"HotBtn") == 0) return new CHotButton;
    if (std::wcscmp(pstrClass, L"HotContainer") == 0) return new CHotContainer;
    return nullptr;
}

CControlUI* CDialogBuildCallbackUpdate::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass && std::wcscmp(pstrClass, L"HotBtn") == 0) return new CUpdateHotButton;
    return nullptr;
}
