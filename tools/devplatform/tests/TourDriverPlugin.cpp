// A plug-in for the client tour test only: loaded last by a copy of the
// client's manifest, it drives the real windows of the running client as a user
// would. The test appends commands to "$TVR_TOUR_DIR/commands" (one a line,
// fields split by tabs); the plug-in reads them on the user-interface thread,
// carries each out with the events a mouse click or typing makes, and appends
// one answer a command to "$TVR_TOUR_DIR/answers":
//   "<n> ok <detail>" or "<n> fail <reason>", n counting commands from 1.
//
// Commands (windows by their kit class name, controls by their layout name):
//   texts  <class>                    the window's visible control texts: "name=text" joined by "|"
//   probe  <class> <control>          "visible=0|1 enabled=0|1 text=<text>"
//   type   <class> <control> <text>   focuses the field and types the text
//   click  <class> <control>          a left click in the control's middle
//   grab   <class> <file>             the window (with its shadow) to a PNG file
//   tile   <game name>                the purchased-games tile showing that name:
//                                     its visible controls' texts, as texts does
//   tileclick <game name> <control>   a left click on that control of the tile
//   tilegrab  <game name> <file>      the tile's part of the frame to a PNG file
//   choosefile <path>                 the open-file dialog that is showing picks path
//
// Nothing here changes what the client does: every effect comes from the
// events the windows receive.
#include "MainFrameHandOver.h"
#include "PluginEntry.h"

#include "duilib/UIContainer.h"
#include "duilib/UIControl.h"
#include "duilib/UIManager.h"
#include "duilib/UIQtWidget.h"
#include "duilib/UIlib.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace DuiLib;
using Util::StringEncoding;

constexpr const wchar_t* kFrameClass = TvrHandOver::kMainFrameClass;
constexpr const wchar_t* kPurchasedList = L"purchasegamelist";
constexpr int kTileName = 2;  // a tile's child showing the game's name

std::string Utf8(const CDuiString& s) { return StringEncoding::toUtf8(s.GetData()); }

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

// The visible controls' texts under root, depth first, "name=text" joined by '|'.
void CollectTexts(CControlUI* c, std::string& out) {
    if (!c || !c->IsVisible()) return;
    const std::string text = Utf8(c->GetText());
    if (!text.empty()) out += (out.empty() ? "" : "|") + Utf8(c->GetName()) + "=" + text;
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container")))
        for (int i = 0; i < box->GetCount(); ++i) CollectTexts(box->GetItemAt(i), out);
}

CControlUI* FindIn(CControlUI* c, const std::wstring& name) {
    if (!c) return nullptr;
    if (c->GetName().GetData() == name) return c;
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container")))
        for (int i = 0; i < box->GetCount(); ++i)
            if (CControlUI* found = FindIn(box->GetItemAt(i), name)) return found;
    return nullptr;
}

class TourDriver {
public:
    explicit TourDriver(std::string dir) : m_dir(std::move(dir)) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

private:
    // Reads the commands added since the last poll; a line counts once it ends.
    void Poll() {
        std::ifstream in(m_dir + "/commands", std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(m_read));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // no newline yet: the test is still writing it
            m_read += line.size() + 1;
            ++m_count;
            std::string detail;
            const bool ok = Run(Fields(line), detail);
            std::ofstream(m_dir + "/answers", std::ios::app)
                << m_count << (ok ? " ok " : " fail ") << detail << "\n";
        }
    }

    static HWND Window(const std::string& cls) {
        HWND w = FindWindow(StringEncoding::fromUtf8(cls).c_str(), nullptr);
        return w && IsWindowVisible(w) ? w : nullptr;
    }

    static CControlUI* Control(HWND w, const std::string& name) {
        CPaintManagerUI* pm = w ? CPaintManagerUI::FromWindow(w) : nullptr;
        return pm ? pm->FindControl(StringEncoding::fromUtf8(name).c_str()) : nullptr;
    }

    // The tile of the purchased list whose name child shows game.
    static CContainerUI* Tile(const std::string& game) {
        HWND frame = FindWindow(kFrameClass, nullptr);
        CPaintManagerUI* pm = frame ? CPaintManagerUI::FromWindow(frame) : nullptr;
        auto* list = pm ? static_cast<CContainerUI*>(pm->FindControl(kPurchasedList)) : nullptr;
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* tile = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
            CControlUI* name = tile ? tile->GetItemAt(kTileName) : nullptr;
            if (name && Utf8(name->GetText()) == game) return tile;
        }
        return nullptr;
    }

    static bool Click(HWND w, CControlUI* c, std::string& detail) {
        if (!c->IsVisible() || !c->IsEnabled()) {
            detail = "not clickable: visible=" + std::to_string(c->IsVisible()) +
                     " enabled=" + std::to_string(c->IsEnabled());
            return false;
        }
        // Later, from the event loop: a click that opens a modal window runs
        // that window's loop inside the click, and the commands that drive it
        // must still be read meanwhile.
        const RECT& rc = c->GetPos();
        const QPoint middle((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        QPointer<QWidget> widget = WidgetFromWindow(w);
        QTimer::singleShot(0, qApp, [widget, middle] {
            if (widget) QTest::mouseClick(widget, Qt::LeftButton, {}, middle);
        });
        return true;
    }

    bool Run(const std::vector<std::string>& f, std::string& detail) {
        const std::string cmd = f.empty() ? std::string() : f[0];
        auto need = [&](size_t n) {
            if (f.size() >= n) return true;
            detail = "too few fields for " + cmd;
            return false;
        };
        if (cmd == "tile" || cmd == "tileclick" || cmd == "tilegrab") {
            if (!need(cmd == "tile" ? 2 : 3)) return false;
            CContainerUI* tile = Tile(f[1]);
            if (!tile) {
                detail = "no tile of " + f[1];
                return false;
            }
            if (cmd == "tile") {
                CollectTexts(tile, detail);
                return true;
            }
            HWND frame = FindWindow(kFrameClass, nullptr);
            if (cmd == "tilegrab") return GrabPart(frame, tile->GetPos(), f[2], detail);
            CControlUI* c = FindIn(tile, StringEncoding::fromUtf8(f[2]));
            if (!c) {
                detail = "no control " + f[2] + " in the tile";
                return false;
            }
            return Click(frame, c, detail);
        }
        if (!need(2)) return false;
        if (cmd == "choosefile") return ChooseFile(f[1], detail);
        HWND w = Window(f[1]);
        if (!w) {
            detail = "no window " + f[1];
            return false;
        }
        if (cmd == "texts") {
            CPaintManagerUI* pm = CPaintManagerUI::FromWindow(w);
            CollectTexts(pm ? pm->GetRoot() : nullptr, detail);
            return true;
        }
        if (cmd == "grab") {
            if (!need(3)) return false;
            detail = f[2];
            return PrintWindowToFile(w, StringEncoding::fromUtf8(f[2]).c_str(), true);
        }
        if (!need(3)) return false;
        CControlUI* c = Control(w, f[2]);
        if (!c) {
            detail = "no control " + f[2];
            return false;
        }
        if (cmd == "probe") {
            detail = "visible=" + std::to_string(c->IsVisible()) + " enabled=" + std::to_string(c->IsEnabled()) +
                     " text=" + Utf8(c->GetText());
            return true;
        }
        if (cmd == "click") return Click(w, c, detail);
        if (cmd == "type") {
            if (!need(4)) return false;
            c->SetFocus();
            QCoreApplication::processEvents();
            QWidget* focus = QApplication::focusWidget();
            if (!focus) {
                detail = "nothing has the focus";
                return false;
            }
            QTest::keyClicks(focus, QString::fromStdString(f[3]));
            return true;
        }
        detail = "unknown command " + cmd;
        return false;
    }

    // The file dialog's answer, as a user typing the path and pressing its open button.
    static bool ChooseFile(const std::string& path, std::string& detail) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) break;
            name->setFocus();
            name->setText(QString::fromStdString(path));
            QPointer<QLineEdit> edit = name;
            QTimer::singleShot(0, qApp, [edit] {
                if (edit) QTest::keyClick(edit, Qt::Key_Return);
            });
            return true;
        }
        detail = "no open-file dialog";
        return false;
    }

    // The window's picture cut to part (window coordinates).
    static bool GrabPart(HWND w, const RECT& part, const std::string& file, std::string& detail) {
        // The grab folder is shared by every program that grabs: the whole
        // window's picture is this process's own.
        const std::string whole = file + ".whole-" + std::to_string(::getpid()) + ".png";
        if (!PrintWindowToFile(w, StringEncoding::fromUtf8(whole).c_str(), false)) {
            detail = "the window could not be drawn";
            return false;
        }
        QImage image(QString::fromStdString(whole));
        std::error_code ec;
        std::filesystem::remove(whole, ec);
        const QImage tile = image.copy(part.left, part.top, part.right - part.left, part.bottom - part.top);
        detail = file;
        return !tile.isNull() && tile.save(QString::fromStdString(file), "PNG");
    }

    std::string m_dir;
    QTimer m_timer;
    size_t m_read = 0;  // bytes of the command file carried out
    int m_count = 0;
};

// Made at start-up, ended at shut-down; user-interface thread only.
std::unique_ptr<TourDriver> g_driver;

}  // namespace

extern "C" TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore*) {
    const char* dir = std::getenv("TVR_TOUR_DIR");
    if (!dir || !*dir) return 1;
    g_driver = std::make_unique<TourDriver>(dir);
    return 0;
}

extern "C" TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    g_driver.reset();
    return 0;
}
