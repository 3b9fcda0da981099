/*
 * Provides the add and modify dialogs for a user's local games, using DuiLib controls and Qt for
 * the file chooser and picture conversion. The LocalGameRules helpers trim, title, measure and
 * test texts. CLocalGameDialog keeps the path, name, parameter and picture texts as the user edits
 * them, validates them, and copies them into the fixed-size fields of a LocalGameRecord.
 * CAddLocalGame ends in the frame's AddLocalGame, and CModifyLocalGame ends in ModifyLocalGame
 * under the record's original path. The chooser, clock and picture seams are filled with defaults
 * by the base constructor when they are left empty.
 */
#include "store/LocalGameDialogs.h"

#include "comm/HashHelper.h"
#include "store/IStoreFrame.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <cwctype>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TVRMainWnd";
constexpr DWORD kHintColor = 0xFFA6A6A6;
constexpr const wchar_t* kFocusedImage =
    L"file='MainWnd/editmygame.png'  source='0,40,58,80' corner='15,15,15,15' dest='0,0,330,38'";
constexpr const wchar_t* kCloseHotImage = L"file='MainWnd\\bk_close.png'";

std::wstring DefaultChooser(HWND owner) {
    // Linux programs have no ".exe": the filter keeps its title and shows every file.
    const QString file = QFileDialog::getOpenFileName(reinterpret_cast<QWidget*>(owner), QString(), QString(),
                                                      QString::fromUtf8("游戏启动文件(*)"));
    // A cancelled chooser yields an empty string, and the callers then fall back to the typed
    // path.
    return file.toStdWString();
}

void CopyField(char (&field)[kGameRecordTextSize], const std::string& text) {
    // The whole field is zeroed first, so a text shorter than the field always ends in a zero.
    // Callers test FitsField first, which leaves at least one zero byte.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
}

}  // namespace

namespace LocalGameRules {

// Whitespace is stripped from both ends; a text of only whitespace becomes empty.
std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only '/' separates folders. For example, "/g/start.sh" gives "start", "/g/b.c.d" gives "b.c",
// and ".hidden" stays ".hidden".
std::wstring FileTitle(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of(L'.');
    // A leading dot names a hidden file, not an extension.
    return dot == std::wstring::npos || dot == 0 ? file : file.substr(0, dot);
}

int Width(const std::wstring& text) {
    int width = 0;
    // ASCII code units count 1 and all others count 2. For example, "ab游" has width 4.
    for (wchar_t c : text) width += static_cast<uint32_t>(c) < 0x80 ? 1 : 2;
    return width;
}

// Returns the longest prefix whose width stays within kNameWidth, and a two-unit character that
// would cross the limit is dropped whole. For example, with a limit of 5, "abcd游" reaches 6 at its
// last character and gives "abcd".
std::wstring CutName(const std::wstring& text) {
    int width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        width += static_cast<uint32_t>(text[i]) < 0x80 ? 1 : 2;
        if (width > kNameWidth) return text.substr(0, i);
    }
    return text;
}

bool ParamsRefused(const std::wstring& text) {
    for (wchar_t c : text)
        if (c == 0 || static_cast<uint32_t>(c) >= 0x7F) return true;
    return false;
}

bool FitsField(const std::wstring& text) {
    // The length is measured in UTF-8 bytes, so a Chinese character counts 3. The strict less-than
    // keeps a byte free for CopyField's terminating zero.
    return Util::StringEncoding::toUtf8(text).size() < static_cast<size_t>(kGameRecordTextSize);
}

}  // namespace LocalGameRules

using namespace LocalGameRules;

// The folder is created on every call. Its trailing slash lets callers append a picture name
// directly.
std::wstring LocalGamePictureFolder(const std::wstring& userName) {
    const std::wstring folder =
        Util::FilePathUtil::GetAppDataUsersPath() + Util::FilePathUtil::UserFolderName(userName) + L"/LocalGameImage/";
    Util::FilePathUtil::CreatePath(folder);
    return folder;
}

CLocalGameDialog::CLocalGameDialog(IStoreFrame& frame, LocalGameSeams seams) : m_frame(frame), m_seams(std::move(seams)) {
    if (!m_seams.chooseExecutable) m_seams.chooseExecutable = DefaultChooser;
    if (!m_seams.now) m_seams.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!m_seams.extractPicture) {
        // Linux programs carry no icon of their own: a picture file beside the
        // program with its name ("start.png" for "start" or "start.sh") is the
        // game's picture, written again as PNG under the path's hash.
        m_seams.extractPicture = [this](const std::wstring& exePath) -> std::wstring {
            if (exePath.empty()) return {};
            const std::wstring name = std::to_wstring(HashHelper::UnsignedHashCode(exePath.c_str()));
            const std::wstring file = LocalGamePictureFolder(m_frame.UserName()) + name + L".png";
            // With no slash, find_last_of returns npos, and npos + 1 wraps to 0, so dir is empty
            // and the picture is looked for by bare title.
            const std::wstring dir = exePath.substr(0, exePath.find_last_of(L'/') + 1);
            const QImage icon(QString::fromStdWString(dir + FileTitle(exePath) + L".png"));
            // An empty result means either no picture was found or it could not be written.
            // Otherwise the name is the decimal hash of the path, without ".png".
            if (icon.isNull() || !icon.save(QString::fromStdWString(file), "PNG")) return {};
            return name;
        };
    }
}

CLocalGameDialog::~CLocalGameDialog() = default;

LRESULT CLocalGameDialog::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    // Esc closes with 2, the same code as cancelling.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(2);
        return 1;
    }
    return 0;
}

LRESULT CLocalGameDialog::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    // The filter has already closed the dialog with 2 on Esc; a key-down that
    // reached the window without it closes the same way.
    if (TakeKeyDown(uMsg, wParam, 2)) {
        bHandled = true;
        return 0;
    }
    // Maximize is swallowed, so the dialog keeps its size.
    if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MAXIMIZE) {
        bHandled = true;
        return 0;
    }
    return 0;
}

void CLocalGameDialog::OnFinalMessage(HWND hWnd) { CFramedDialog::OnFinalMessage(hWnd); }

CControlUI* CLocalGameDialog::Find(const wchar_t* name) { return m_pm.FindControl(name); }

// Both dialogs share a single error label, so each message replaces the last.
void CLocalGameDialog::ShowError(const std::wstring& text) {
    if (CControlUI* label = Find(L"labelerror")) {
        label->SetText(text.c_str());
        label->SetVisible(true);
    }
}

void CLocalGameDialog::HideError() {
    if (CControlUI* label = Find(L"labelerror")) {
        label->SetText(L"");
        label->SetVisible(false);
    }
}

// The highlight image comes from the subclass; turning it off clears the background.
void CLocalGameDialog::SetErrorBackground(const wchar_t* edit, bool on) {
    if (CControlUI* c = Find(edit)) c->SetBkImage(on ? ErrorBackground() : L"");
}

// Values are always drawn in the hint colour. OnEditFocus uses this with an empty value to clear
// an edit.
void CLocalGameDialog::ShowValue(const wchar_t* edit, const std::wstring& value) {
    if (auto* c = dynamic_cast<CEditUI*>(Find(edit))) {
        c->SetText(value.c_str());
        c->SetTextColor(kHintColor);
    }
}

std::wstring CLocalGameDialog::EditText(const wchar_t* edit) {
    CControlUI* c = Find(edit);
    return c ? std::wstring(c->GetText().GetData()) : std::wstring();
}

// The order of checks is: path given, path exists, then trimmed name non-empty. m_name is stored
// trimmed. Each failure highlights only the edit at fault and stops there. clearEmptyName also
// empties a name edit that holds only whitespace.
bool CLocalGameDialog::CheckPathAndName(bool clearEmptyName) {
    if (m_path.empty()) {
        SetErrorBackground(L"editgamepath", true);
        ShowError(L"游戏路径不能为空，请输入或选择路径");
        return false;
    }
    // The path is tested on disk in its UTF-8 form, so an existing folder passes as well as a
    // file.
    if (::access(Util::StringEncoding::toUtf8(m_path).c_str(), F_OK) != 0) {
        SetErrorBackground(L"editgamepath", true);
        ShowError(L"路径不存在，请重新修改！");
        return false;
    }
    SetErrorBackground(L"editgamepath", false);
    HideError();
    m_name = Trim(m_name);
    if (m_name.empty()) {
        if (clearEmptyName)
            if (CControlUI* c = Find(L"editgamename")) c->SetText(L"");
        SetErrorBackground(L"editgamename", true);
        ShowError(L"游戏名称不能为空！");
        return false;
    }
    SetErrorBackground(L"editgamename", false);
    HideError();
    return true;
}

void CLocalGameDialog::CheckParams(const wchar_t* confirmButton) {
    m_params = EditText(L"editgameparam");
    const bool refused = ParamsRefused(m_params);
    if (refused)
        ShowError(L"      游戏参数不能为中文");
    else
        HideError();
    // While the parameters are refused, the confirm button stays disabled, so a record with
    // non-ASCII parameters cannot be submitted.
    if (CControlUI* button = Find(confirmButton)) button->SetEnabled(!refused);
}

void CLocalGameDialog::OnEditFocus(const std::wstring& name) {
    SetErrorBackground(name.c_str(), false);
    // Any edit other than path or name maps to m_params.
    const std::wstring& value = name == L"editgamepath" ? m_path : name == L"editgamename" ? m_name : m_params;
    if (value.empty()) ShowValue(name.c_str(), L"");
}

bool CLocalGameDialog::FillTexts(LocalGameRecord& record) {
    // Never cut: a text that does not fit its field is refused.
    if (!FitsField(m_path)) {
        SetErrorBackground(L"editgamepath", true);
        ShowError(L"游戏路径过长，请重新选择！");
        return false;
    }
    if (!FitsField(m_name)) {
        SetErrorBackground(L"editgamename", true);
        ShowError(L"      输入游戏名称过长");
        return false;
    }
    if (!FitsField(m_params)) {
        ShowError(L"      游戏参数过长");
        return false;
    }
    CopyField(record.exepath, Util::StringEncoding::toUtf8(m_path));
    CopyField(record.name, Util::StringEncoding::toUtf8(m_name));
    CopyField(record.command, Util::StringEncoding::toUtf8(m_params));
    CopyField(record.icon, Util::StringEncoding::toUtf8(m_picture));
    return true;
}

// Forwards to the seam, which the constructor always fills.
std::wstring CLocalGameDialog::PictureOf(const std::wstring& path) { return m_seams.extractPicture(path); }

// ---------------------------------------------------------------------------

CAddLocalGame::CAddLocalGame(IStoreFrame& frame, LocalGameSeams seams) : CLocalGameDialog(frame, std::move(seams)) {
    // New records start active.
    m_record.status = GAME_STATUS_ACTIVE;
}

// Only a window that still has a handle is destroyed.
CAddLocalGame::~CAddLocalGame() {
    if (m_hWnd) DestroyWindow(m_hWnd);
}

const wchar_t* CAddLocalGame::ErrorBackground() const {
    return L"file='MainWnd/editmygame.png' source='2,82,56,118' corner='12,11,12,11'  dest='0,0,330,38'";
}

void CAddLocalGame::OnNameChanged() {
    auto* edit = dynamic_cast<CEditUI*>(Find(L"editgamename"));
    if (!edit) return;
    m_name = Trim(edit->GetText().GetData());
    // A blank name returns the edit to its hint look and clears any error, without showing one.
    if (m_name.empty()) {
        edit->SetTextColor(kHintColor);
        SetErrorBackground(L"editgamename", false);
        edit->SetFocusedImage(kFocusedImage);
        HideError();
        return;
    }
    if (Width(m_name) > kNameWidth) {
        // The typing limit counts width units like the cut of a proposed name.
        m_name = CutName(m_name);
        // Writing the cut name back keeps the edit and m_name the same.
        edit->SetText(m_name.c_str());
        ShowError(L"      输入游戏名称过长");
        return;
    }
    HideError();
}

void CAddLocalGame::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (msg.sType == L"windowinit") {
        BindClosePair(L"btnclose", L"bkclose", kCloseHotImage);
    } else if (msg.sType == L"click") {
        if (name == L"btnclose") {
            Close(1);
        } else if (name == L"btncancel") {
            Close(2);
        } else if (name == L"btnchoosepath") {
            // A cancelled chooser falls back to the typed path; with neither, nothing changes.
            std::wstring path = m_seams.chooseExecutable(m_hWnd);
            if (path.empty()) path = EditText(L"editgamepath");
            if (path.empty()) return;
            m_path = path;
            ShowValue(L"editgamepath", m_path);
            // The proposed name is the file's title, cut to the width limit.
            m_name = CutName(FileTitle(m_path));
            if (!m_name.empty()) ShowValue(L"editgamename", m_name);
            HideError();
        } else if (name == L"btnadd") {
            // Order matters here: the path must exist before its picture is looked for, and the
            // texts must fit before the record is handed to the frame.
            if (!CheckPathAndName(true)) return;
            m_picture = PictureOf(m_path);
            if (!FillTexts(m_record)) return;
            m_record.addtime = m_seams.now();
            m_record.playtime = 0;
            // A false result is shown as a duplicate game.
            if (m_frame.AddLocalGame(m_record))
                Close(1);
            else
                ShowError(L"添加的游戏已存在!");
            // The tab is selected whether or not adding succeeded.
            m_frame.SelectTab(L"addloacalgame");
        }
    } else if (msg.sType == L"textchanged") {
        if (name == L"editgamepath")
            m_path = EditText(L"editgamepath");
        else if (name == L"editgameparam")
            CheckParams(L"btnadd");
        else if (name == L"editgamename")
            OnNameChanged();
    } else if (msg.sType == L"setfocus") {
        if (name == L"editgamepath" || name == L"editgamename" || name == L"editgameparam") OnEditFocus(name);
    }
}

// ---------------------------------------------------------------------------

CModifyLocalGame::CModifyLocalGame(IStoreFrame& frame, const LocalGameRecord& record, LocalGameSeams seams)
    : CLocalGameDialog(frame, std::move(seams)), m_oldKey(record.exepath), m_record(record) {}

// Only a window that still has a handle is destroyed.
CModifyLocalGame::~CModifyLocalGame() {
    if (m_hWnd) DestroyWindow(m_hWnd);
}

const wchar_t* CModifyLocalGame::ErrorBackground() const {
    return L"file='MainWnd/editmygame.png' source='0,80,58,120' corner='12,11,12,11'  dest='0,0,330,38'";
}

// An empty name shows the default picture. Any other name is treated as a file in the user's
// picture folder, escaped for use inside the attribute.
void CModifyLocalGame::ShowPicture(const std::wstring& pictureName) {
    CControlUI* label = Find(L"labelgamepic");
    if (!label) return;
    if (pictureName.empty()) {
        label->SetBkImage(L"MainWnd\\default_lgpic.png");
        return;
    }
    const std::wstring file = LocalGamePictureFolder(m_frame.UserName()) + pictureName + L".png";
    label->SetBkImage(CDuiString(L"file='") + EscapeAttributeValue(file.c_str()) + L"'");
}

// The edits are filled from the record and then read back, so the members hold exactly what the
// edits show.
void CModifyLocalGame::OnLayoutBuilt() {
    ShowValue(L"editgamepath", Util::StringEncoding::fromUtf8(m_record.exepath));
    ShowValue(L"editgamename", Util::StringEncoding::fromUtf8(m_record.name));
    ShowValue(L"editgameparam", Util::StringEncoding::fromUtf8(m_record.command));
    ShowPicture(Util::StringEncoding::fromUtf8(m_record.icon));
    m_path = EditText(L"editgamepath");
    m_name = EditText(L"editgamename");
    m_params = EditText(L"editgameparam");
}

void CModifyLocalGame::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (msg.sType == L"windowinit") {
        BindClosePair(L"btnclose", L"bkclose", kCloseHotImage);
    } else if (msg.sType == L"click") {
        if (name == L"btnclose" || name == L"btncancel") {
            Close(2);
        } else if (name == L"btnchoosepath") {
            std::wstring path = m_seams.chooseExecutable(m_hWnd);
            if (path.empty()) path = EditText(L"editgamepath");
            // The picture comes from the chosen path or, failing that, the typed one.
            m_picture = PictureOf(path);
            if (!m_picture.empty())
                HideError();
            else
                m_picture = L"defaultgameface";
            ShowPicture(m_picture);
            if (!path.empty()) {
                m_path = path;
                ShowValue(L"editgamepath", m_path);
                m_name = CutName(FileTitle(m_path));
                ShowValue(L"editgamename", m_name);
                HideError();
            }
        } else if (name == L"btnsave") {
            // Passing false leaves a blank name edit as typed.
            if (!CheckPathAndName(false)) return;
            m_picture = PictureOf(m_path);
            if (!FillTexts(m_record)) return;
            // m_oldKey is the path the record had when the dialog opened, so the frame can find it
            // even after the path changes.
            if (m_frame.ModifyLocalGame(m_oldKey, m_record)) {
                HideError();
                Close(1);
            } else {
                ShowError(L"修改失败！");
            }
            // The tab is selected whether or not saving succeeded.
            m_frame.SelectTab(L"modifyloacalgame");
        }
    } else if (msg.sType == L"textchanged") {
        if (name == L"editgamepath") {
            m_path = EditText(L"editgamepath");
        } else if (name == L"editgameparam") {
            CheckParams(L"btnsave");
        } else if (name == L"editgamename") {
            auto* edit = dynamic_cast<CEditUI*>(Find(L"editgamename"));
            if (!edit) return;
            if (Trim(edit->GetText().GetData()).empty()) {
                edit->SetTextColor(kHintColor);
                SetErrorBackground(L"editgamename", false);
                edit->SetFocusedImage(kFocusedImage);
                HideError();
            } else {
                m_name = edit->GetText().GetData();
            }
        }
    } else if (msg.sType == L"setfocus") {
        if (name == L"editgamepath" || name == L"editgamename" || name == L"editgameparam") OnEditFocus(name);
        if (name == L"editgamename")
            if (auto* edit = dynamic_cast<CEditUI*>(Find(L"editgamename"))) edit->SetFocusedImage(kFocusedImage);
    }
}
