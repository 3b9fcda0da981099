#pragma once
// CUpdateCancelWnd: the small modal question whether to give up the running
// download. Ends with 1 (continue: "继续更新", the close button, Alt+F4) or 2
// (cancel: "确定取消"). A local of the routine that shows it; user-interface thread.
#include "frame/FramedDialog.h"

class CUpdateCancelWnd : public CFramedDialog {
public:
    // WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW.
    static constexpr DuiLib::DWORD kExStyle = 0x81;

    DuiLib::LPCTSTR GetWindowClassName() const override { return L"UpdateCancelWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::CDuiString GetLayoutFile() const override { return L"UpdateClient\\CancelUpdate.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    bool HideShadowOnClose() const override { return false; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
};
