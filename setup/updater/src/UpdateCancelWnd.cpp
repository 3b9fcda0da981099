/*
 * Builds the cancel question from its layout, maps its buttons to the dialog result 1 or 2, and
 * turns the system close command into 1.
 */
#include "UpdateCancelWnd.h"

#include "frame/BuilderCallbacks.h"

using namespace DuiLib;

CControlUI* CUpdateCancelWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackUpdate callback;
    return callback.CreateControl(pstrClass);
}

void CUpdateCancelWnd::OnLayoutBuilt() { BindClosePair(L"btnclose", L"bkclose"); }

void CUpdateCancelWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender)
        return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"btnclose" || name == L"Btncontinue")
        Close(1);
    else if (name == L"Btncancel")
        Close(2);
}

LRESULT CUpdateCancelWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_SYSCOMMAND) {
        // The system uses the low four bits of a system command, so they are masked off before
        // comparing.
        const WPARAM command = wParam & 0xFFF0;
        if (command == SC_CLOSE) {
            // Closing the question is not giving up.
            bHandled = true;
            Close(1);
            return 0;
        }
        // Maximizing is swallowed so the small question keeps its size.
        if (command == SC_MAXIMIZE) {
            bHandled = true;
            return 0;
        }
    }
    return 0;
}
