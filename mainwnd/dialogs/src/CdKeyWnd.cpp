/*
 * A modal window that lists a game's CD keys, each in a read-only edit with its own copy button,
 * and links to the user centre's key list. Show rejects any empty text, stores the page address
 * and callback, then makes, centres and runs the window. When the layout is built, the keys are
 * split once on "#|#", and both the window size and the rows are derived from their count. Each
 * copy button's name carries its row number, which Notify reads back so CopyKey can find the edit
 * of the same number and put its text on the clipboard.
 */
#include "dialogs/CdKeyWnd.h"

#include "util/Log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cwchar>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TVRMainWnd";
const std::wstring kSeparator = L"#|#";
// Up to this many keys the list grows with the count. With more, the heights stay fixed and
// "labelcdkeynum" shows how many keys are beyond it.
constexpr int kShownRows = 10;

// Shared by every key's edit; BuildRows then adds each row's position.
const wchar_t* const kEditAttributes =
    L"readonly=\"true\" nativebkcolor=\"#FF091009\" bkcolor=\"#FF161C1E\" textpadding=\"8,1,8,1\" "
    L"textcolor=\"#FFA6A6A6\" width=\"310\" height=\"28\" "
    L"normalimage=\"file='MainWnd\\CDKEY_Edit.png' source='0,0,60,28' corner='4,4,4,4'\" "
    L"focusedimage=\"file='MainWnd\\CDKEY_Edit.png' source='0,28,60,56' corner='4,4,4,4'\"";
const wchar_t* const kCopyAttributes =
    L"text=\"复制\" textcolor=\"#FFA6A6A6\" align=\"center\" width=\"84\" height=\"28\" "
    L"normalimage=\"file='MainWnd\\btncopy.png' source='0,0,84,28'\" "
    L"hotimage=\"file='MainWnd\\btncopy.png' source='0,28,84,56'\" "
    L"pushedimage=\"file='MainWnd\\btncopy.png' source='0,56,84,84'\"";

// ("btncopy", 3) gives "btncopy3", the form Notify parses back.
std::wstring Numbered(const wchar_t* prefix, int i) { return prefix + std::to_wstring(i); }

}  // namespace

CCdKeyWnd::CCdKeyWnd(std::wstring keysText, std::wstring gameName, std::wstring picture)
    : m_keysText(std::move(keysText)), m_gameName(std::move(gameName)), m_picture(std::move(picture))
{
}

// Returns false, with no window, for any empty text or a failed Create. Otherwise it returns true
// once the modal loop ends, whatever its result.
bool CCdKeyWnd::Show(HWND owner, const std::wstring& keysText, const std::wstring& gameName,
                     const std::wstring& picture, const std::wstring& userCentreHost, Redirect redirect)
{
    if (keysText.empty() || gameName.empty() || picture.empty())
        return false;
    CCdKeyWnd window(keysText, gameName, picture);
    // Set before Create, so the link works from the window's first notification.
    window.SetCdKeyPage(userCentreHost, std::move(redirect));
    if (!window.Create(owner)) {
        TVR_LOG_ERR(kLog) << "CCdKeyWnd::Show | the window could not be made.";
        return false;
    }
    window.CenterWindow();
    window.ShowModal();
    return true;
}

HWND CCdKeyWnd::Create(HWND owner) { return CreateWithShadow(owner, L"CDKEY"); }

void CCdKeyWnd::SetCdKeyPage(const std::wstring& userCentreHost, Redirect redirect)
{
    m_userCentreHost = userCentreHost;
    m_redirect = std::move(redirect);
}

// Never returns an empty list. "A#|#B" gives {"A","B"}; "A#|##|#B" gives {"A","","B"}; a trailing
// separator adds a final empty key; text with no separator is one key.
std::vector<std::wstring> CCdKeyWnd::SplitKeys(const std::wstring& keysText)
{
    std::vector<std::wstring> keys;
    size_t from = 0;
    for (size_t at = keysText.find(kSeparator); at != std::wstring::npos; at = keysText.find(kSeparator, from)) {
        keys.push_back(keysText.substr(from, at - from));
        from = at + kSeparator.size();
    }
    keys.push_back(keysText.substr(from));
    return keys;
}

// 38 pixels per key plus 39: three keys give 153. At ten keys this is 419, the same value used for
// any larger count.
int CCdKeyWnd::ListHeight(int count) { return count <= kShownRows ? 38 * count + 39 : 419; }

// Ten keys give 569. A larger count gives 619, 50 more, the height in which the "bottom" control
// is made visible.
int CCdKeyWnd::WindowHeight(int count) { return count <= kShownRows ? ListHeight(count) + 150 : 619; }

void CCdKeyWnd::OnLayoutBuilt()
{
    m_pm.SetRoundCorner(4, 4);
    BindClosePair(L"btnclose");
    // Must come before SizeWindow and BuildRows, which both read the split keys.
    m_keys = SplitKeys(m_keysText);
    SizeWindow();
    BuildRows();
}

void CCdKeyWnd::SizeWindow()
{
    const int count = static_cast<int>(m_keys.size());
    const int height = WindowHeight(count);
    if (count > kShownRows) {
        if (CControlUI* more = m_pm.FindControl(L"labelcdkeynum"))
            more->SetText(std::to_wstring(count - kShownRows).c_str());
        if (CControlUI* bottom = m_pm.FindControl(L"bottom"))
            bottom->SetVisible(true);
    }
    if (CControlUI* main = m_pm.FindControl(L"VerMain")) {
        wchar_t image[160];
        // Three keys give a height of 303 and dest '30,30,601,274'.
        std::swprintf(image, 160, L"file='MainWnd/untransparent.png' source='30,80,480,330' dest='30,30,%d,%d'", 601,
                      height - 29);
        main->SetBkImage(image);
    }
    // The width is fixed and the height comes from the key count.
    SetWindowPos(m_hWnd, nullptr, 0, 0, kWindowWidth, height, SWP_FRAMECHANGED);  // top of the Z order
}

void CCdKeyWnd::BuildRows()
{
    auto* body = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"body"));
    // Without a "body" container no rows are built, but the window keeps its size.
    if (!body)
        return;
    body->SetAttribute(L"name", L"body");
    body->SetAttribute(L"padding", L"30,0,30,0");
    body->SetFixedWidth(570);
    body->SetFixedHeight(ListHeight(static_cast<int>(m_keys.size())));

    // The first line holds the game's name and the first key, 77 pixels high.
    auto* first = new CHorizontalLayoutUI;
    first->ApplyAttributeList(L"name=\"hor1\" width=\"570\" height=\"77\"");
    body->Add(first);

    // Added to the body, not to the first line, and placed by its float position.
    auto* picture = new CLabelUI;
    picture->ApplyAttributeList(L"name=\"labeltippic1\" float=\"true\" pos=\"32,32,132,87\" bkimage=\"MainWnd\\bk.png\"");
    body->Add(picture);
    // The game's picture is a file of the picture cache or the skin; its path
    // is escaped like every path put into an image description.
    picture->SetBkImage(CDuiString(L"file='") + EscapeAttributeValue(m_picture.c_str()) + L"'");

    auto* name = new CLabelUI;
    name->ApplyAttributeList(L"name=\"gamename1\" float=\"true\" pos=\"140,29,340,51\" textcolor=\"#FFC9C9C9\" "
                             L"align=\"left\" endellipsis=\"true\"");
    first->Add(name);
    name->SetText(m_gameName.c_str());

    for (size_t i = 0; i < m_keys.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        CContainerUI* line = first;
        auto* edit = new CEditUI;
        auto* copy = new CButtonUI;
        edit->ApplyAttributeList(kEditAttributes);
        copy->ApplyAttributeList(kCopyAttributes);
        // The first key floats at fixed positions inside the first line. Every later key gets its
        // own 37-pixel line and is placed by padding.
        if (row == 1) {
            edit->ApplyAttributeList(L"float=\"true\" pos=\"140,48,450,76\"");
            copy->ApplyAttributeList(L"float=\"true\" pos=\"457,48,541,76\"");
        } else {
            line = new CHorizontalLayoutUI;
            line->ApplyAttributeList(L"width=\"570\" height=\"37\"");
            body->Add(line);
            edit->ApplyAttributeList(L"padding=\"140,10,0,0\"");
            copy->ApplyAttributeList(L"padding=\"7,10,0,0\"");
        }
        line->Add(edit);
        line->Add(copy);
        // The names are set after Add; CopyKey and Notify find the controls by these names.
        edit->SetName(Numbered(L"editcdkey", row).c_str());
        edit->SetText(m_keys[i].c_str());
        copy->SetName(Numbered(L"btncopy", row).c_str());
    }
}

void CCdKeyWnd::CopyKey(int row)
{
    // Reads the edit's current text rather than the stored key.
    CControlUI* edit = m_pm.FindControl(Numbered(L"editcdkey", row).c_str());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!edit || !clipboard)
        return;  // no clipboard: nothing is copied
    clipboard->setText(QString::fromStdWString(edit->GetText().str()));
}

void CCdKeyWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType != L"click" || !msg.pSender)
        return;
    const std::wstring sender = msg.pSender->GetName().str();
    if (sender == L"btnclose") {
        Close(1);
    } else if (sender == L"btnmycdkey") {
        if (m_redirect)
            m_redirect(m_userCentreHost + kCdKeyListPath);
        Close(1);
    } else if (sender.rfind(L"btncopy", 0) == 0 && sender.size() > 7) {
        const int row = static_cast<int>(std::wcstol(sender.c_str() + 7, nullptr, 10));
        if (row >= 1 && row <= static_cast<int>(m_keys.size()))
            CopyKey(row);
    }
}

LRESULT CCdKeyWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    bHandled = TakeKeyDown(uMsg, wParam, 1);
    return 0;
}
