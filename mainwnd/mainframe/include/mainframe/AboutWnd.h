#pragma once
// CAboutWnd: the about window ("MainWnd\about.xml") with the client's version
// and build date, shown modally by the main frame. A local of its caller.
// User-interface thread only.
#include "frame/FramedDialog.h"

#include <string>

class CAboutWnd : public CFramedDialog, public DuiLib::IMessageFilterUI {
public:
    CAboutWnd();
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;

    // "版本号 V<version>_beta1  更新时间 20140630" (empty version: empty text).
    static std::wstring VersionText(const std::wstring& version);

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"AboutWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\about.xml"; }
    DuiLib::RECT GetRegionInset() const override { return kAboutRegionInset; }
    CaptionTest GetCaptionTest() const override { return CaptionTest::ButtonsOptionsAndTexts; }
    bool HideShadowOnClose() const override { return false; }
    DuiLib::IMessageFilterUI* GetPreMessageFilter() override { return this; }
    void OnLayoutBuilt() override;
};
