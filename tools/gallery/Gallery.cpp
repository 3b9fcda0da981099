// TvrGallery: shows one layout of the skin archive in a framed window.
//
//   TvrGallery <layout> [--skin <folder>] [--grab <file.png>]
//              [--frame dialog|about|menu|none] [--noshadow]
//              [--set <name>=<text>]... [--attr <name>=<attributes>]...
//              [--show <name>]... [--hide <name>]...
//
// <layout> is a path inside the archive ("MainWnd\\CommonMsgBox.xml"). The skin
// folder defaults to the one beside the program. --grab writes the window (over
// its shadow) to a PNG file and exits; otherwise the window stays until closed.
// The frame is the one the layout's window really has (FrameForLayout);
// --frame chooses another, --noshadow is --frame none.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "frame/BuilderCallbacks.h"
#include "frame/FramedDialog.h"
#include "frame/ShadowWnd.h"
#include "logincontrols/LoginControls.h"
#include "util/FilePath.h"

using namespace DuiLib;

namespace {

// The frames of the system's windows: shadow image and window region.
enum class Frame { Auto, Dialog, About, Menu, None };

struct FrameLook {
    const wchar_t* shadow;  // empty: no shadow
    RECT regionInset;       // right < 0: the whole window (with the layout's round corners)
};

FrameLook LookOf(Frame frame) {
    switch (frame) {
    case Frame::About: return {kShadowImageDialog, kAboutRegionInset};
    case Frame::Menu: return {kShadowImageMenu, RECT{13, 13, 13, 13}};
    case Frame::None: return {L"", RECT{0, 0, -1, -1}};
    case Frame::Auto:
    case Frame::Dialog: break;
    }
    return {kShadowImageDialog, kDialogRegionInset};
}

// The frame each window of the system gives its layout: the main window and
// the tip have no shadow, the popup menu has the menu's, the about window its
// own region; every other layout is a framed dialog.
Frame FrameForLayout(const CDuiString& layout) {
    CDuiString name = layout;
    name.Replace(L"/", L"\\");
    name.MakeLower();
    if (name == L"mainwnd\\mainwnd.xml" || name == L"mainwnd\\tusitip.xml") return Frame::None;
    if (name == L"mainwnd\\menu.xml") return Frame::Menu;
    if (name == L"mainwnd\\about.xml") return Frame::About;
    return Frame::Dialog;
}

bool ParseFrame(const QString& text, Frame* frame) {
    if (text == QLatin1String("dialog")) *frame = Frame::Dialog;
    else if (text == QLatin1String("about")) *frame = Frame::About;
    else if (text == QLatin1String("menu")) *frame = Frame::Menu;
    else if (text == QLatin1String("none")) *frame = Frame::None;
    else return false;
    return true;
}

struct Options {
    CDuiString layout;
    CDuiString skin;
    CDuiString grab;
    Frame frame = Frame::Auto;
    std::vector<std::pair<CDuiString, CDuiString>> texts;
    std::vector<std::pair<CDuiString, CDuiString>> attributes;
    std::vector<CDuiString> shown;
    std::vector<CDuiString> hidden;
};

class GalleryWindow : public CFramedDialog {
public:
    explicit GalleryWindow(const Options& options) : m_options(options) {}
    LPCTSTR GetWindowClassName() const override { return L"TvrGallery"; }
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == L"click" && msg.pSender && msg.pSender->GetInterface(L"HotBtn")) Close(2);
    }

protected:
    CDuiString GetLayoutFile() const override { return m_options.layout; }
    CDuiString GetShadowImage() const override { return LookOf(m_options.frame).shadow; }
    RECT GetRegionInset() const override { return LookOf(m_options.frame).regionInset; }
    CControlUI* CreateCustomControl(LPCTSTR pstrClass) override {
        if (CControlUI* c = m_main.CreateControl(pstrClass)) return c;
        return m_login.CreateControl(pstrClass);
    }
    void OnLayoutBuilt() override {
        // Light up every close pair of the usual names.
        for (const auto& pair : {std::pair{L"bkclose", L"closebtn"}, std::pair{L"bkclose", L"Btnclose"},
                                 std::pair{L"bkclose", L"btnclose"}, std::pair{L"progressbkclose", L"closebtn"},
                                 std::pair{L"forcetipbkclose", L"btnclose"}, std::pair{L"checkbkclose", L"checkclosebtn"}})
            BindClosePair(pair.second, pair.first);
        for (const auto& [name, text] : m_options.texts)
            if (CControlUI* c = m_pm.FindControl(name)) c->SetText(text);
        for (const auto& [name, list] : m_options.attributes)
            if (CControlUI* c = m_pm.FindControl(name)) c->ApplyAttributeList(list);
        for (const CDuiString& name : m_options.shown)
            if (CControlUI* c = m_pm.FindControl(name)) c->SetVisible(true);
        for (const CDuiString& name : m_options.hidden)
            if (CControlUI* c = m_pm.FindControl(name)) c->SetVisible(false);
    }
    void OnFinalMessage(HWND hWnd) override {
        CFramedDialog::OnFinalMessage(hWnd);
        QApplication::quit();
    }

private:
    const Options& m_options;
    CDialogBuilderCallbackEx m_main;
    CDialogBuildCallbackEx m_login;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: TvrGallery <layout> [--skin <folder>] [--grab <file.png>]\n"
                 "                  [--frame dialog|about|menu|none] [--noshadow]\n"
                 "                  [--set <name>=<text>]... [--attr <name>=<attributes>]...\n"
                 "                  [--show <name>]... [--hide <name>]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Options options;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&]() -> CDuiString {
            return i + 1 < args.size() ? CDuiString(args[++i].toStdWString()) : CDuiString();
        };
        if (a == QLatin1String("--skin")) {
            options.skin = next();
        } else if (a == QLatin1String("--grab")) {
            options.grab = next();
        } else if (a == QLatin1String("--noshadow")) {
            options.frame = Frame::None;
        } else if (a == QLatin1String("--frame")) {
            if (i + 1 >= args.size() || !ParseFrame(args[++i], &options.frame)) return Usage();
        } else if (a == QLatin1String("--set")) {
            const CDuiString pair = next();
            const int eq = pair.Find(L'=');
            if (eq > 0) options.texts.emplace_back(pair.Left(eq), pair.Mid(eq + 1));
        } else if (a == QLatin1String("--attr")) {
            const CDuiString pair = next();
            const int eq = pair.Find(L'=');
            if (eq > 0) options.attributes.emplace_back(pair.Left(eq), pair.Mid(eq + 1));
        } else if (a == QLatin1String("--show")) {
            options.shown.push_back(next());
        } else if (a == QLatin1String("--hide")) {
            options.hidden.push_back(next());
        } else if (!a.startsWith(QLatin1String("--")) && options.layout.IsEmpty()) {
            options.layout = CDuiString(a.toStdWString());
        } else {
            return Usage();
        }
    }
    if (options.layout.IsEmpty()) return Usage();
    if (options.frame == Frame::Auto) options.frame = FrameForLayout(options.layout);
    if (options.skin.IsEmpty()) options.skin = Util::FilePathUtil::GetSkinPath();
    CPaintManagerUI::SetResourcePath(options.skin);
    if (!CPaintManagerUI::SetResourceZip(L"TVR.ui"))
        std::fprintf(stderr, "TvrGallery: no TVR.ui in %s; reading the folder\n", options.skin.ToUtf8().c_str());

    GalleryWindow window(options);
    if (!window.CreateWithShadow(nullptr, L"TvrGallery")) {
        std::fprintf(stderr, "TvrGallery: cannot build %s\n", options.layout.ToUtf8().c_str());
        return 1;
    }
    const SIZE size = window.GetPaintManager().GetInitSize();
    if (size.cx <= 0 || size.cy <= 0) {
        // A part of a window (a game tile) or a layout that forgot its size: the
        // window would be 0 x 0 and nothing could be seen or grabbed.
        std::fprintf(stderr,
                     "TvrGallery: %s gives its window no size (its <Window> element has no size=\"width,height\"); "
                     "it is a part of a window, not a window\n",
                     options.layout.ToUtf8().c_str());
        DestroyWindow(window.GetHWND());
        return 1;
    }
    window.CenterWindow();
    window.ShowWindow(true, true);
    int waited = 0;
    if (!options.grab.IsEmpty()) {
        // Grab once the layout is painted and the shadow composed.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            waited += 50;
            CShadowWnd* shadow = window.GetShadow();
            if (shadow && shadow->IsDirty() && waited < 5000) return;
            poll->stop();
            const bool ok = PrintWindowToFile(window, options.grab, true);
            std::fprintf(stderr, "TvrGallery: %s %s\n", ok ? "wrote" : "cannot write", options.grab.ToUtf8().c_str());
            QApplication::exit(ok ? 0 : 1);
        });
        poll->start(50);
    }
    const int code = app.exec();
    if (IsWindow(window.GetHWND())) DestroyWindow(window.GetHWND());
    return code;
}
