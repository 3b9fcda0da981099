#pragma once
// CTipsWnd: the toast ("MainWnd\TipsWnd.xml") in the bottom-right corner of the
// work area: an icon of five kinds, one line of text and an optional button.
// It closes at its first timer tick and deletes itself when its window is gone.
// User-interface thread only.
#include "IAppCore.h"
#include "duilib/UIlib.h"

#include <functional>
#include <string>

// The icon kinds' pictures: a strip of five 30 × 30 icons.
inline constexpr const wchar_t* kTipsIconStrip = L"MainWnd\\弹窗图标（宽高30）.png";

class CTipsWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // Makes, shows and activates a new toast; null when its window could not
    // be made. The toast owns itself.
    static CTipsWnd* Open(IAPP_interface::IAppCore* core, int timeoutMs, int iconKind, const std::wstring& text,
                          const std::wstring& buttonText);
    // The line of a finished download: the game name, cut at a width of 12
    // (a character below 128 counts 1, any other 2), in 《》, then "下载完成".
    static std::wstring DownloadFinishedLine(const std::wstring& gameName);
    // The same line shortened to fit room pixels, as measure (the width of a
    // text in pixels) counts them: the game name gives way, ending with "…";
    // "《", "》下载完成" and the action beside the line always stay whole.
    static std::wstring FitDownloadFinishedLine(const std::wstring& gameName, int room,
                                                const std::function<int(const std::wstring&)>& measure);
    // The "bkimage" value of an icon kind; empty for a kind outside 0 to 4.
    static std::wstring IconImage(int iconKind);
    // Destroys every toast still open (the plug-in's code goes with it).
    static void CloseAll();
    // Tests stand in for the kit's timer (the toast's clock).
    static void SetTimerStarterForTest(std::function<void(DuiLib::HWND, DuiLib::UINT_PTR, DuiLib::UINT)> starter);

    DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"TipsWnd"; }
    DuiLib::UINT GetClassStyle() const override;
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    CTipsWnd(IAPP_interface::IAppCore* core, int timeoutMs, int iconKind, std::wstring text, std::wstring buttonText);
    DuiLib::LRESULT OnCreate();
    // The pixels the text's label may take in its row: the row's share of the
    // window less the other fixed-width controls and the gaps between them.
    int TextRoom(DuiLib::CControlUI* text) const;

    DuiLib::CPaintManagerUI m_pm;
    IAPP_interface::IAppCore* m_core;
    int m_iconKind;
    // The notice's text; with a button text, the finished game's name.
    std::wstring m_text;
    std::wstring m_buttonText;
    int m_timeoutMs;
};
