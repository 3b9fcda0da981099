#pragma once
// The system tray under the tray icon service: a small seam over
// QSystemTrayIcon, so that tests run on a fake (the offscreen platform has no
// tray). Results follow the shell's: nonzero when done, 0 when refused.
// User-interface thread only.
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class ITrayBackend {
public:
    virtual ~ITrayBackend() = default;
    // Puts the icon into the tray; 0 when there is no tray.
    virtual int Add(const QIcon& icon) = 0;
    virtual void Remove() = 0;
    virtual int SetIcon(const QIcon& icon) = 0;
    virtual int SetToolTip(const QString& tip) = 0;
    // flags: the shell's balloon icon (1 information, 2 warning, 3 error).
    virtual int ShowMessage(const QString& title, const QString& text, int flags, int timeoutMs) = 0;

    // The mouse on the icon, as the shell's messages: 0x202 left button up,
    // 0x203 left double click, 0x205 right button up.
    std::function<void(int mouseMessage)> onMouse;
};

// The real tray (QSystemTrayIcon).
std::unique_ptr<ITrayBackend> CreateQtTrayBackend();
