/*
 * Adapts QSystemTrayIcon to ITrayBackend; each backend owns one icon. Its activations are passed
 * to onMouse as integer codes. Each call returns 1 when done; only Add returns 0, when the icon
 * could not be shown.
 */
#include "TrayBackend.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace {

class QtTrayBackend final : public ITrayBackend {
public:
    QtTrayBackend() {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            // With no onMouse set, activations are dropped.
            if (!onMouse) return;
            switch (reason) {
            // Only these three reasons produce a code; any other reason is ignored.
            case QSystemTrayIcon::Context: onMouse(0x205); break;
            case QSystemTrayIcon::DoubleClick: onMouse(0x203); break;
            case QSystemTrayIcon::Trigger: onMouse(0x202); break;
            default: break;
            }
        });
    }

    int Add(const QIcon& icon) override {
        // Returns 0 both when no system tray exists and when show() left the icon hidden.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return 0;
        m_icon.setIcon(icon);
        m_icon.show();
        return m_icon.isVisible() ? 1 : 0;
    }
    void Remove() override { m_icon.hide(); }
    int SetIcon(const QIcon& icon) override {
        m_icon.setIcon(icon);
        return 1;
    }
    int SetToolTip(const QString& tip) override {
        m_icon.setToolTip(tip);
        return 1;
    }
    int ShowMessage(const QString& title, const QString& text, int flags, int timeoutMs) override {
        QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
        // Only the low four bits choose the icon: 1, 2 and 3 give information, warning and
        // critical. Any other value gives no icon.
        switch (flags & 0x0F) {
        case 1: kind = QSystemTrayIcon::Information; break;
        case 2: kind = QSystemTrayIcon::Warning; break;
        case 3: kind = QSystemTrayIcon::Critical; break;
        default: break;
        }
        m_icon.showMessage(title, text, kind, timeoutMs);
        return 1;
    }

private:
    QSystemTrayIcon m_icon;
};

}  // namespace

std::unique_ptr<ITrayBackend> CreateQtTrayBackend() { return std::make_unique<QtTrayBackend>(); }
