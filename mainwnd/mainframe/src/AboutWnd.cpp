/*
 * Builds the about dialog. It binds the close button, fills the version label only when the
 * installed version can be read, and rounds the corners. The close button and the Escape key both
 * end it with result 1.
 */
#include "mainframe/AboutWnd.h"

#include "util/System.h"

#include <cwchar>

using namespace DuiLib;

CAboutWnd::CAboutWnd() = default;

std::wstring CAboutWnd::VersionText(const std::wstring& version) {
    if (version.empty()) return {};
    std::wstring text(1024, L'\0');
    // A negative swprintf result, from a failure or a text too long for the buffer, leaves an
    // empty string.
    const int n = std::swprintf(text.data(), text.size(), L"版本号 V%ls_beta1  更新时间 %ls", version.c_str(), L"20140630");
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

void CAboutWnd::OnLayoutBuilt() {
    BindClosePair(L"closebtn");
    if (CControlUI* label = m_pm.FindControl(L"versionLab")) {
        Util::UtilVersion version;
        if (version.Read()) label->SetText(VersionText(version.GetVersionString(-1)).c_str());
    }
    m_pm.SetRoundCorner(10, 10);
}

void CAboutWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn") Close(1);
}

LRESULT CAboutWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(1);
        bHandled = true;
    }
    return 0;
}
