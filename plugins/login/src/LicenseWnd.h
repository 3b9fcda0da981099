#pragma once
// CLicenseWnd: the service agreement ("LoginWnd\license.xml"), modal over the
// registration window that asked for it. It shows "eula.rtf" of the program
// folder in a read-only rich edit and answers the page: agreeing runs
// "licenceHandlerTrue()" in the registration page, disagreeing
// "licenceHandlerFalse()"; the close button runs nothing. It acts only while
// its registration window is still the open one. It deletes itself when its
// window is destroyed. User-interface thread only.
#include "frame/FramedDialog.h"

#include <string>

class CLoginWndCore;
class CRegisterWnd;

namespace DuiLib {
class CRichEditUI;
}

class CLicenseWnd : public CFramedDialog {
public:
    CLicenseWnd(CLoginWndCore* core, CRegisterWnd* owner);
    void Notify(DuiLib::TNotifyUI& msg) override;

    DuiLib::CRichEditUI* GetTextArea() const { return m_text; }
    // "<program folder>/eula.rtf".
    static std::wstring AgreementPath();

    // The rich edit's attribute list, exactly as the agreement area is made.
    static constexpr const wchar_t* kTextAttributes =
        L"name=\"licensetext\" font=\"1\" padding=\"15,0,5,0\" width=\"580\" readonly=\"true\" "
        L"textcolor=\"=#FFe7e7e7\" readonly=\"true\" vscrollbar=\"true\"";

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"LicenseWnd"; }
    DuiLib::UINT GetClassStyle() const override { return 0x80B; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"LoginWnd\\license.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void LoadAgreement();
    void Answer(const char* script);

    CLoginWndCore* m_core;
    CRegisterWnd* m_owner;  // checked against the core's open window before each use
    DuiLib::CRichEditUI* m_text = nullptr;
};
