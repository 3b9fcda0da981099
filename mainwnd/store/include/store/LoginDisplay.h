#pragma once
// The user area of the main frame's title strip as login and logout change it:
// the avatar ("unloginuserface" / "loginuserfacebk" / "loginuserface"), the
// name ("unloginname" / "loginname") and the level ("loginuserlevel"). Each
// function works on the frame's paint manager and skips controls its layout
// lacks. User-interface thread only.
#include "duilib/UIlib.h"

#include <string>

namespace LoginDisplay {
// Logged out: the login avatar and name shown, the user's hidden and emptied.
void ShowLoggedOut(DuiLib::CPaintManagerUI& pm);
// An automatic login under way: neither the login avatar and name nor the
// user's shown until its answer.
void ShowNeither(DuiLib::CPaintManagerUI& pm);
// The signed-in user's name (text and tool tip), avatar and level shown and enabled.
void ShowLoginUser(DuiLib::CPaintManagerUI& pm, const std::wstring& name);
// "LV <level>".
void SetUserLevel(DuiLib::CPaintManagerUI& pm, int level);
// The avatar picture file becomes the normal image of "loginuserfacebk".
void SetUserFace(DuiLib::CPaintManagerUI& pm, const std::wstring& picturePath);
// Network lost: avatar and name disabled until the next ShowLoginUser.
void DisableUserArea(DuiLib::CPaintManagerUI& pm);
}  // namespace LoginDisplay
