#pragma once
// Builder callbacks: each makes the custom controls of its deliverable by
// layout tag, compared exactly (case-sensitive), and returns null for any other
// tag. They hold no state; a window builds one on the stack for each build.
#include "duilib/UIlib.h"

// Main window: "GameLayout", "HotBtn", "HotContainer".
class CDialogBuilderCallbackEx : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
};

// Updater: "HotBtn".
class CDialogBuildCallbackUpdate : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
};
