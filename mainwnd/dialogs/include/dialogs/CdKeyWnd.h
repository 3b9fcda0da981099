#pragma once
// CCdKeyWnd: the CD keys of one purchased game ("MainWnd\GameCDKey.xml"), one a
// row with a button that copies it to the clipboard, and a link to the user's
// CD-key page when there are more keys than the list shows.
//
// How the main frame uses it (ShowCdKeyWnd): CCdKeyWnd::Show with the frame's
// window, the three texts, the user-centre host and the service's redirect.
//
// User-interface thread only; a local object of its caller, shown modally.
#include "frame/FramedDialog.h"

#include <functional>
#include <string>
#include <vector>

class CCdKeyWnd : public CFramedDialog {
public:
    // The user-centre page that lists every key of the user.
    static constexpr const wchar_t* kCdKeyListPath = L"/user/game/cd_key_list.do";
    static constexpr int kWindowWidth = 630;
    // Loads an address into the store browser and shows the store tab
    // (ITvrMainWnd::OnRedirect).
    using Redirect = std::function<void(const std::wstring& url)>;

    CCdKeyWnd(std::wstring keysText, std::wstring gameName, std::wstring picture);

    // The frame's one call: opens the window modally, owned by `owner`, when all
    // three texts are non-empty; false when it does not open. The user-centre
    // host carries its scheme ("https://user.example").
    static bool Show(DuiLib::HWND owner, const std::wstring& keysText, const std::wstring& gameName,
                     const std::wstring& picture, const std::wstring& userCentreHost, Redirect redirect);

    DuiLib::HWND Create(DuiLib::HWND owner);
    void SetCdKeyPage(const std::wstring& userCentreHost, Redirect redirect);

    // "a#|#b#|#" gives "a", "b", "": empty parts are keys too.
    static std::vector<std::wstring> SplitKeys(const std::wstring& keysText);
    // The list area's and the window's height for a number of keys.
    static int ListHeight(int count);
    static int WindowHeight(int count);

    const std::vector<std::wstring>& Keys() const { return m_keys; }
    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"CdKeyWnd"; }
    DuiLib::UINT GetClassStyle() const override
    {
        return DuiLib::CS_VREDRAW | DuiLib::CS_HREDRAW | DuiLib::CS_DBLCLKS | DuiLib::CS_SAVEBITS;
    }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\GameCDKey.xml"; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;

private:
    void SizeWindow();
    void BuildRows();
    void CopyKey(int row);

    const std::wstring m_keysText;
    const std::wstring m_gameName;
    const std::wstring m_picture;
    std::wstring m_userCentreHost;
    Redirect m_redirect;
    std::vector<std::wstring> m_keys;  // empty until the window is built
};
