/*
 * A license agreement dialog opened over the registration window. Once its layout is built, it
 * tells the login core, adds a disabled rich-edit text area to the "bodytext" container, and fills
 * it with runs read from eula.rtf in the application's bin folder. The agree and disagree buttons
 * run a JavaScript handler in the registration window and close with code 1. The close button also
 * closes with 1, and Escape closes with 2. Its final message tells the core it is gone and deletes
 * the object, so it must be created with new.
 */
#include "LicenseWnd.h"

#include "LoginWndCore.h"
#include "RegisterWnd.h"
#include "RtfReader.h"
#include "logincontrols/LoginControls.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <cerrno>
#include <cwchar>
#include <unistd.h>
#include <fstream>
#include <iterator>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TvrLoginWnd";
// An agreement is a few pages; anything larger is not read whole.
constexpr std::streamsize kMaxAgreementBytes = 4 << 20;

// True only for a non-null control whose name matches exactly.
bool Is(CControlUI* c, const wchar_t* name) { return c && std::wcscmp(c->GetName().GetData(), name) == 0; }

}  // namespace

CLicenseWnd::CLicenseWnd(CLoginWndCore* core, CRegisterWnd* owner) : m_core(core), m_owner(owner) {}

// The layout's custom tags use the login plug-in's callback: "CustomVerticalLayout" and "HotBtn",
// and null for anything else.
CControlUI* CLicenseWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackEx callback;
    return callback.CreateControl(pstrClass);
}

// A slash is added only when the folder is non-empty and lacks one, so "/x/bin" gives
// "/x/bin/eula.rtf". An empty folder gives the bare "eula.rtf", relative to the working directory.
std::wstring CLicenseWnd::AgreementPath() {
    std::wstring folder = Util::FilePathUtil::GetAppBinDirectory();
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder + L"eula.rtf";
}

void CLicenseWnd::OnLayoutBuilt() {
    if (m_core) m_core->OnLicenseWndOpened(this);
    BindClosePair(L"btnclose", L"bkclose", L"file='MainWnd\\bk_close.png' dest='0,0,54,40' ");
    // body is null when the layout has no "bodytext" control.
    auto* body = static_cast<CContainerUI*>(m_pm.FindControl(L"bodytext")
                                                ? m_pm.FindControl(L"bodytext")->GetInterface(L"Container")
                                                : nullptr);
    m_text = new CRichEditUI;
    m_text->ApplyAttributeList(kTextAttributes);
    m_text->SetFixedHeight(366);
    m_text->SetEnabled(false);
    // The text area scrolls itself; a kit scroll bar, when there is one, is
    // dressed as the skin's thin bar.
    if (CScrollBarUI* bar = m_text->GetVerticalScrollBar()) {
        static const wchar_t* const kBar[][2] = {
            {L"thumbnormalimage", L"file='res\\newscrollbar.png' source='0,0,9,50' corner='2,10,2,10'"},
            {L"thumbhotimage", L"file='res\\newscrollbar.png' source='9,0,18,50' corner='2,10,2,10'"},
            {L"thumbpushedimage", L"file='res\\newscrollbar.png' source='18,0,27,50' corner='2,10,2,10'"},
            {L"button1normalimage", L"file='res\\newscrollbutton.png'source='0,0,9,9' "},
            {L"button1hotimage", L"file='res\\newscrollbutton.png' source='9,0,18,9'"},
            {L"button1pushedimage", L"file='res\\newscrollbutton.png' source='18,0,27,9'"},
            {L"button2normalimage", L"file='res\\newscrollbutton.png' source='0,0,9,9'"},
            {L"button2hotimage", L"file='res\\newscrollbutton.png' source='9,0,18,9'"},
            {L"button2pushedimage", L"file='res\\newscrollbutton.png' source='18,0,27,9'"},
            {L"showbutton1", L"true"},
            {L"showbutton2", L"true"},
        };
        for (const auto& attribute : kBar) bar->SetAttribute(attribute[0], attribute[1]);
        // Every image slice above is 9 pixels wide (source 0 to 9), so the bar matches them.
        bar->SetFixedWidth(9);
    }
    if (body) {
        body->Add(m_text);
    } else {
        delete m_text;
        m_text = nullptr;
    }
    LoadAgreement();
}

void CLicenseWnd::LoadAgreement() {
    if (!m_text) return;
    // The agreement's first kMaxAgreementBytes, read through the non-blocking
    // open (a FIFO in its place is refused).
    const Util::UniqueFd in =
        Util::WholeFile::OpenForReading(Util::StringEncoding::toUtf8(AgreementPath()));
    // A negative descriptor means the open failed, and the text area stays empty.
    if (in.get() < 0) {
        TVR_LOG_WARN(kLog) << "CLicenseWnd::LoadAgreement | no eula.rtf.";
        return;
    }
    // The buffer is sized to the cap. EINTR is retried, while end of file or an error ends the
    // loop. A 10,000-byte file stops at got = 10000 when read returns 0, and anything over 4 << 20
    // bytes is cut at the cap.
    std::string bytes(static_cast<size_t>(kMaxAgreementBytes), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(in.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    // An empty or unreadable file shows nothing and logs nothing.
    if (bytes.empty()) return;
    const TvrLoginWnd::RtfDocument doc = TvrLoginWnd::ReadRtf(bytes);
    // A reader error is logged, but whatever runs it returned are still shown.
    if (!doc.error.empty()) TVR_LOG_ERR(kLog) << "CLicenseWnd::LoadAgreement | eula.rtf: " << doc.error;
    std::vector<CRichEditUI::TextRun> runs;
    runs.reserve(doc.runs.size());
    for (const TvrLoginWnd::RtfRun& run : doc.runs) runs.push_back({run.text, run.bold, run.italic});
    m_text->SetTextRuns(runs);
}

// The window closes whether or not the answer could be delivered.
void CLicenseWnd::Answer(const char* script) {
    // The registration window may have gone meanwhile (its page closed it).
    if (m_core && m_owner && m_owner == m_core->GetRegisterWnd()) m_owner->ExecuteJavaScript(script);
    Close(1);
}

void CLicenseWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"click") {
        if (Is(msg.pSender, L"btnclose"))
            Close(1);
        else if (Is(msg.pSender, L"btnagree"))
            Answer("licenceHandlerTrue()");
        else if (Is(msg.pSender, L"btndisagree"))
            Answer("licenceHandlerFalse()");
    } else if (msg.sType == L"setfocus" && msg.pSender == m_text && m_text) {
        // The agreement never keeps the caret.
        TEventUI event;
        // The kill-focus event is built by hand and given straight to the text area, which drops
        // focus as soon as it takes it.
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = m_text;
        m_text->Event(event);
    }
}

LRESULT CLicenseWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    // Escape closes with code 2, unlike the buttons' 1, and marks the message handled.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        bHandled = true;
        Close(2);
    }
    return 0;
}

// The base class runs first, then the core is told. The object is deleted last, so nothing may
// touch it afterwards.
void CLicenseWnd::OnFinalMessage(HWND hWnd) {
    CFramedDialog::OnFinalMessage(hWnd);
    if (m_core) m_core->OnLicenseWndDestroyed(this);
    delete this;
}
