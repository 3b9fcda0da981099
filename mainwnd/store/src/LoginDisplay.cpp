/*
 * Switches the window's user area between its logged-out controls and its logged-in controls, and
 * fills the logged-in ones with the user's name, level text and face picture. Each step looks its
 * control up by name in the paint manager and skips any name the layout lacks, so every function
 * runs on any skin. ShowLoggedOut also clears the level text, the name text and the name tooltip,
 * so a later login cannot briefly show the previous user. SetUserLevel and SetUserFace only change
 * content and leave visibility to ShowLoginUser.
 */
#include "store/LoginDisplay.h"

using namespace DuiLib;

namespace {

// A null result from FindControl means the layout has no such control, and the call then does
// nothing.
void Show(CPaintManagerUI& pm, const wchar_t* name, bool visible) {
    if (CControlUI* c = pm.FindControl(name)) c->SetVisible(visible);
}

void Enable(CPaintManagerUI& pm, const wchar_t* name, bool enabled) {
    if (CControlUI* c = pm.FindControl(name)) c->SetEnabled(enabled);
}

}  // namespace

namespace LoginDisplay {

void ShowNeither(CPaintManagerUI& pm) {
    for (const wchar_t* name :
         {L"unloginuserface", L"unloginname", L"loginuserfacebk", L"loginuserface", L"loginuserlevel", L"loginname"})
        Show(pm, name, false);
}

void ShowLoggedOut(CPaintManagerUI& pm) {
    Show(pm, L"unloginuserface", true);
    Show(pm, L"unloginname", true);
    Show(pm, L"loginuserfacebk", false);
    Show(pm, L"loginuserface", false);
    if (CControlUI* level = pm.FindControl(L"loginuserlevel")) {
        level->SetText(L"");
        level->SetVisible(false);
    }
    if (CControlUI* name = pm.FindControl(L"loginname")) {
        name->SetText(L"");
        name->SetToolTip(L"");
        name->SetVisible(false);
    }
}

void ShowLoginUser(CPaintManagerUI& pm, const std::wstring& name) {
    Show(pm, L"unloginuserface", false);
    Show(pm, L"unloginname", false);
    Show(pm, L"loginuserfacebk", true);
    // The face and the name label are enabled again before they are shown, because DisableUserArea
    // may have disabled them.
    Enable(pm, L"loginuserface", true);
    Show(pm, L"loginuserface", true);
    Show(pm, L"loginuserlevel", true);
    if (CControlUI* label = pm.FindControl(L"loginname")) {
        label->SetEnabled(true);
        label->SetVisible(true);
        label->SetText(name.c_str());
        label->SetToolTip(name.c_str());
    }
}

void SetUserLevel(CPaintManagerUI& pm, int level) {
    // Level 3 gives the text "LV 3". The value is not range-checked, so -1 shows as "LV -1".
    if (CControlUI* label = pm.FindControl(L"loginuserlevel")) label->SetText((L"LV " + std::to_wstring(level)).c_str());
}

void SetUserFace(CPaintManagerUI& pm, const std::wstring& picturePath) {
    // The path is escaped before it goes between the single quotes of the file='...' attribute. A
    // button takes the result as its normal-state image, and any other control takes it as its
    // background.
    const CDuiString image = CDuiString(L"file='") + EscapeAttributeValue(picturePath.c_str()) + L"'";
    if (auto* face = dynamic_cast<CButtonUI*>(pm.FindControl(L"loginuserfacebk")))
        face->SetNormalImage(image);
    else if (CControlUI* c = pm.FindControl(L"loginuserfacebk"))
        c->SetBkImage(image);
}

void DisableUserArea(CPaintManagerUI& pm) {
    Enable(pm, L"loginuserface", false);
    Enable(pm, L"loginname", false);
}

}  // namespace LoginDisplay
