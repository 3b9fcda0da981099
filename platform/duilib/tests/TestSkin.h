#pragma once
// Helpers of the kit's tests: a skin archive written on the fly, pictures, a
// window built from a layout, and waiting on the event loop.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>

class QWidget;

#include "duilib/UIlib.h"

namespace kittest {

using namespace DuiLib;

// Writes a zip archive holding the entries (name → bytes).
bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);
// A PNG of w × h in one colour, with an optional frame colour on its outer pixels.
std::string PngBytes(int w, int h, QColor fill, QColor frame = QColor());
// A folder of this name in a folder of the process's own under TMPDIR or /tmp:
// the same one for the same name within a run, never one an earlier run left.
std::string MakeTempDir(const std::string& name);
// Pumps the event loop until pred holds or ms have passed; returns pred().
bool WaitFor(const std::function<bool()>& pred, int ms = 10000);
// Moves the mouse over a window: the move goes to that window (QTest's moves
// go to whichever window the platform finds under the point, and on the
// offscreen platform windows that overlap, like a dialog and its shadow, are in
// no defined order).
void MoveMouse(QWidget* window, QPoint pos);
// Pumps the event loop for about ms.
void Pump(int ms = 50);
// The build's skin archive ($TVR_BIN_DIR/skin/TVR.ui) as the kit's resources,
// as the programs find it beside them; a fatal failure when it is missing.
void UseBuiltSkin();
// Writes a window, with the shadow below it, to <folder>/<name>.png once what
// is queued is painted (a failure when it cannot); the file's path.
std::string GrabWindow(DuiLib::HWND window, const std::string& folder, const std::string& name);
// Writes what the screen shows (a real display's, not one window's picture) to
// <folder>/<name>.png (a failure when it cannot); the picture.
QImage GrabScreen(const std::string& folder, const std::string& name);
std::string Narrow(const DuiLib::CDuiString& s);
// The Qt widget of a kit window.
inline QWidget* Widget(DuiLib::HWND h) { return reinterpret_cast<QWidget*>(h); }
// The middle of a control's rectangle, in its window's coordinates.
inline QPoint Center(DuiLib::CControlUI* c) {
    const DuiLib::RECT& rc = c->GetPos();
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// A plain kit window built from a layout, recording its notifications as
// "type:name" and the messages it was sent.
class LayoutWindow : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit LayoutWindow(std::wstring layout, DuiLib::IDialogBuilderCallback* callback = nullptr)
        : m_layout(std::move(layout)), m_callback(callback) {}

    LPCTSTR GetWindowClassName() const override { return L"KitTestWnd"; }
    UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND) override {
        finalSeen = true;
        if (onFinal) onFinal();
    }

    DuiLib::CPaintManagerUI pm;
    std::vector<std::string> notes;
    std::vector<UINT> messages;
    bool built = false;
    bool finalSeen = false;
    // Called first for every message; set handled to stop it.
    std::function<LRESULT(UINT, DuiLib::WPARAM, DuiLib::LPARAM, bool&)> hook;
    std::function<void(DuiLib::TNotifyUI&)> onNotify;
    std::function<void()> onFinal;

private:
    std::wstring m_layout;
    DuiLib::IDialogBuilderCallback* m_callback;
};

}  // namespace kittest
