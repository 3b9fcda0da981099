/*
 * Helpers shared by the kit's UI tests. They write zips and PNG bytes, keep one temporary root per
 * process, point the paint manager at the built skin, save a window or the screen as PNG, and
 * drive the Qt event loop. LayoutWindow builds its UI from a layout string on WM_CREATE and
 * records each message and notification it sees. WaitFor and Pump loop over processEvents with
 * short sleeps, so timers and posted events keep running while a test waits.
 */
#include "TestSkin.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QWidget>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <zip.h>

#include <gtest/gtest.h>

#include "util/StringEncoding.h"

namespace kittest {

// When an entry fails to open, the loop stops. The zip is still closed, and false is returned when
// any step failed.
bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // Bit 11: the entry's name is UTF-8.
        if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    0, 1 << 11, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        // An empty entry skips the write and is closed as a zero-length entry.
        if (!bytes.empty() && zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK)
            ok = false;
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    return ok;
}

// The frame is drawn over the fill along all four edges. For example, PngBytes(20, 20, red, blue)
// keeps red only in columns and rows 1 to 18. When frame is an invalid QColor, no frame is drawn.
std::string PngBytes(int w, int h, QColor fill, QColor frame) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    if (frame.isValid()) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, 0, frame);
            image.setPixelColor(x, h - 1, frame);
        }
        for (int y = 0; y < h; ++y) {
            image.setPixelColor(0, y, frame);
            image.setPixelColor(w - 1, y, frame);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string MakeTempDir(const std::string& name) {
    // One folder of the process's own, made afresh: a process id comes back
    // soon on a busy machine, and a folder named by it alone held what an
    // earlier program had left there. Kept after the run (views grabbed for a
    // person to look at lie there).
    static const std::string root = [] {
        const char* variable = std::getenv("TMPDIR");
        const std::string base = variable && *variable ? variable : "/tmp";
        // The pattern joins the pid with a random suffix filled in by mkdtemp, so two runs with
        // the same pid still get different folders.
        std::string pattern = base + "/kittest-" + std::to_string(QCoreApplication::applicationPid()) + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            // The test fails; its folders then lie in the temporary folder itself.
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
            return base;
        }
        return pattern;
    }();
    // Each name is a subfolder ending in a slash, so callers can append file names directly.
    // Errors are ignored, so a second call with the same name in one run reuses the same folder
    // and its contents.
    const std::string dir = root + "/" + name + "/";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// Needs TVR_BIN_DIR in the environment; when it is unset, the ASSERT fails the calling test before
// any path is set.
void UseBuiltSkin() {
    const char* bin = std::getenv("TVR_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(bin) + "/skin/"));
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"TVR.ui"));
}

std::string GrabWindow(HWND window, const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    // Pumping for 60 ms first lets pending paints run before the window is printed.
    Pump(60);
    const std::string file = (std::filesystem::path(folder) / (name + ".png")).string();
    EXPECT_TRUE(PrintWindowToFile(window, CDuiString::FromUtf8(file), true)) << name;
    return file;
}

QImage GrabScreen(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    // primaryScreen can be null, for instance with no display. The shot is then a null image, so
    // the expectation below fails.
    const QImage shot = screen ? screen->grabWindow(0).toImage() : QImage();
    const std::string file = (std::filesystem::path(folder) / (name + ".png")).string();
    EXPECT_TRUE(!shot.isNull() && shot.save(QString::fromStdString(file), "PNG")) << name;
    return shot;
}

// The predicate is tested once more after the time runs out, so a condition met during the last
// pump still counts. The function returns as soon as the predicate holds.
bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void MoveMouse(QWidget* window, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), window->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the move at once instead of queueing it. The global position comes from
    // mapToGlobal on the same point.
    QApplication::sendEvent(window, &move);
}

// The loop runs for at least ms milliseconds.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // processEvents does not deliver DeferredDelete events, so they are sent here and objects
    // scheduled with deleteLater are destroyed before the caller continues.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string Narrow(const DuiLib::CDuiString& s) { return s.ToUtf8(); }

void LayoutWindow::Notify(DuiLib::TNotifyUI& msg) {
    // Each note is "type:sender". The sender part is empty when there is no sender, and the note
    // is recorded before onNotify sees the message.
    notes.push_back(Narrow(msg.sType) + ":" + (msg.pSender ? Narrow(msg.pSender->GetName()) : std::string()));
    if (onNotify) onNotify(msg);
}

LRESULT LayoutWindow::HandleMessage(UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) {
    using namespace DuiLib;
    // Every message is recorded before the hook can claim it.
    messages.push_back(uMsg);
    if (hook) {
        bool handled = false;
        LRESULT r = hook(uMsg, wParam, lParam, handled);
        if (handled) return r;
    }
    if (uMsg == WM_CREATE) {
        pm.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(m_layout.c_str(), nullptr, m_callback, &pm);
        // Returning -1 from WM_CREATE reports that the window could not be created, so built stays
        // false.
        if (!root) return -1;
        pm.AttachDialog(root);
        // The window is registered as a notifier only after the tree is attached.
        pm.AddNotifier(this);
        built = true;
        return 0;
    }
    LRESULT lRes = 0;
    // The paint manager sees each message first; whatever it does not handle falls through to the
    // base window.
    if (pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace kittest
