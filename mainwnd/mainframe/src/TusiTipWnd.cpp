#include "mainframe/TusiTipWnd.h"

using namespace DuiLib;

CTusiTipWnd::CTusiTipWnd(std::wstring text) : m_text(std::move(text)) {}

namespace {
int TextUnits(const std::wstring& text) {
    int units = 0;
    for (wchar_t c : text) units += CTusiTipWnd::Units(c);
    return units;
}
}  // namespace

int CTusiTipWnd::LineCount(const std::wstring& text) { return TextUnits(text) / kLineUnits + 1; }

SIZE CTusiTipWnd::WindowSize(const std::wstring& text) {
    const int lines = LineCount(text);
    return SIZE{lines > 1 ? 454 : 6 * TextUnits(text) + 76, 21 * (lines + 3)};
}

std::vector<std::wstring> CTusiTipWnd::SplitLines(const std::wstring& text) {
    // Every line starts where the one before it ended: a character that would
    // take a line past 63 units opens the next line. Exactly 63 units fill one
    // line and leave the second empty; text beyond the last line is not shown.
    const int lines = LineCount(text);
    std::vector<std::wstring> out(lines);
    size_t p = 0;
    for (int i = 0; i < lines && p < text.size(); ++i) {
        const size_t start = p;
        int units = 0;
        while (p < text.size() && units + Units(text[p]) <= kLineUnits) units += Units(text[p++]);
        // The last line also keeps the character that passed the limit.
        if (i == lines - 1 && p < text.size()) ++p;
        out[i] = text.substr(start, p - start);
    }
    return out;
}

void CTusiTipWnd::OnLayoutBuilt() {
    m_pm.SetRoundCorner(10, 10);
    m_lines = LineCount(m_text);
    const SIZE size = WindowSize(m_text);
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_FRAMECHANGED);
    auto* box = static_cast<CContainerUI*>(m_pm.FindControl(L"tiptitle") ? m_pm.FindControl(L"tiptitle")->GetInterface(L"Container") : nullptr);
    if (box) {
        for (const std::wstring& line : SplitLines(m_text)) {
            auto* label = new CLabelUI;
            label->SetTextColor(0xFFA6A6A6);
            label->SetTextPadding(RECT{5, 5, 5, 4});
            label->SetFixedHeight(21);
            label->SetText(line.c_str());
            box->Add(label);
        }
    }
    SetTimer(m_hWnd, kCloseTimer, kCloseAfterMs);
}

void CTusiTipWnd::Notify(TNotifyUI&) {}

LRESULT CTusiTipWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (TakeKeyDown(uMsg, wParam, 1)) {
        bHandled = true;
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kCloseTimer) {
        KillTimer(m_hWnd, kCloseTimer);
        Close(1);
        bHandled = true;
        return 0;
    }
    return 0;
}

void CTusiTipWnd::OnFinalMessage(HWND hWnd) {
    CFramedDialog::OnFinalMessage(hWnd);
    delete this;
}
