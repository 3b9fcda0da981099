#pragma once
// The skin tests' builder callback: every custom tag of every deliverable.
#include "duilib/UIlib.h"
#include "frame/BuilderCallbacks.h"
#include "logincontrols/LoginControls.h"

class AllControls : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override {
        if (DuiLib::CControlUI* c = m_main.CreateControl(pstrClass)) return c;
        return m_login.CreateControl(pstrClass);
    }

private:
    CDialogBuilderCallbackEx m_main;
    CDialogBuildCallbackEx m_login;
};
