#pragma once
// CTusiTipWnd: a short text shown for four seconds ("MainWnd\TusiTip.xml"),
// one label per line of at most 63 width units (1 per character below 0x80,
// 2 per other character). Made with new by the frame; it deletes itself when
// its window is destroyed. User-interface thread only.
#include "frame/FramedDialog.h"

#include <string>
#include <vector>

class CTusiTipWnd : public CFramedDialog {
public:
    explicit CTusiTipWnd(std::wstring text);

    static constexpr DuiLib::UINT_PTR kCloseTimer = 2014;
    static constexpr DuiLib::UINT kCloseAfterMs = 4000;
    static constexpr int kLineUnits = 63;

    static int Units(wchar_t c) { return static_cast<unsigned>(c) < 0x80 ? 1 : 2; }
    // Line count and window size for a text.
    static int LineCount(const std::wstring& text);
    static DuiLib::SIZE WindowSize(const std::wstring& text);
    // The text of each line (LineCount entries; later lines may be empty).
    static std::vector<std::wstring> SplitLines(const std::wstring& text);

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"TusiTipWnd"; }
    DuiLib::UINT GetClassStyle() const override { return 0x80B; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\TusiTip.xml"; }
    bool HideShadowOnClose() const override { return false; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    std::wstring m_text;
    int m_lines = 1;
};
