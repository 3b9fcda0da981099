#pragma once
// CCommonMsgBox: the main window's modal message box ("MainWnd\CommonMsgBox.xml"):
// a status icon, one line of text, an optional check box and one or two
// buttons. A local of its caller: construct, ShowMsgBox, read the result.
// Result 1: the OK button; 2: cancel, the close cross or Escape.
// User-interface thread only.
#include "frame/FramedDialog.h"

class CCommonMsgBox : public CFramedDialog, public DuiLib::IMessageFilterUI {
public:
    explicit CCommonMsgBox(DuiLib::HWND hOwner);

    // Type 0 failure, 1 done (a tick), 2 question, 3 exclamation, others no icon.
    // A box that asks the user something ("您确定…吗？") is a question.
    // An empty OK text makes a notice: one button "确定" that closes with 2.
    DuiLib::UINT ShowMsgBox(int type, const DuiLib::CDuiString& text, const DuiLib::CDuiString& checkText,
                            const DuiLib::CDuiString& okText);
    // The check box's state after the user's last click on it.
    bool IsChecked() const { return m_bSelected; }

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;

    // The attribute list of a type's status icon (empty for unknown types).
    static DuiLib::CDuiString StatusIcon(int type);

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"CommonMsgBox"; }
    DuiLib::UINT GetClassStyle() const override { return 0x80B; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\CommonMsgBox.xml"; }
    DuiLib::IMessageFilterUI* GetPreMessageFilter() override { return this; }
    void OnLayoutBuilt() override;

private:
    DuiLib::HWND m_hOwnerWnd;
    int m_type = 1;
    DuiLib::CDuiString m_text, m_checkText, m_okText;
    bool m_bSelected = false;
};
