#pragma once
// The custom controls of the login plug-in, shared with the settings and tray
// plug-ins, and their builder callbacks. The hover button is the frame's
// CHotButton under each deliverable's name.
#include "duilib/UIlib.h"
#include "frame/HotButton.h"
#include "logincontrols/CustomVerticalLayout.h"

using CButtonHot = CHotButton;         // login plug-in, made by its builder callback
using CBtnHot = CHotButton;            // login plug-in, made by the login frame's own factory
using CSettingButtonHot = CHotButton;  // settings plug-in
using CTrayHotButton = CHotButton;     // tray plug-in

// Login plug-in: "CustomVerticalLayout" and "HotBtn"; any other tag (compared
// exactly) is null.
class CDialogBuildCallbackEx : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
};

// Settings plug-in: the same two tags.
class CDialogBuildCallbackSetting : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
};
