/*
 * Builder callbacks for the login and settings plug-ins. Each makes a new control for a layout
 * tag, matching the tag exactly and case-sensitively, and returns null for a null tag or any tag
 * it does not know.
 */
#include "logincontrols/LoginControls.h"

#include <cwchar>

using namespace DuiLib;

CControlUI* CDialogBuildCallbackEx::CreateControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    if (std::wcscmp(pstrClass, L"CustomVerticalLayout") == 0) return new CCustomVerticalLayoutUI;
    if (std::wcscmp(pstrClass, L"HotBtn") == 0) return new CButtonHot;
    return nullptr;
}

CControlUI* CDialogBuildCallbackSetting::CreateControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    if (std::wcscmp(pstrClass, L"CustomVerticalLayout") == 0) return new CCustomVerticalLayoutUI;
    if (std::wcscmp(pstrClass, L"HotBtn") == 0) return new CSettingButtonHot;
    return nullptr;
}
