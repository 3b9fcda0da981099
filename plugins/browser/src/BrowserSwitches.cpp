/*
 * Reads a window's command-line words into Qt WebEngine settings. Each switch in the table is a
 * name, the setting it maps to, and the value it forces when present; a switch that is absent
 * leaves that setting as it is. SwitchValue keeps "absent" (a null string) apart from "present
 * without a value" (an empty, non-null string), so boolean switches test for null while the
 * encoding switch needs actual text.
 */
#include "BrowserSwitches.h"

#include <QWebEngineSettings>

namespace TvrChromeWnd {

namespace {

// A switch's value ("" when present without one); null when absent.
QString SwitchValue(const QStringList& commandLine, const QString& name) {
    // The first word that matches wins, so a repeated switch counts only with its first value.
    const QString bare = QStringLiteral("--") + name;
    for (const QString& word : commandLine) {
        // A bare word returns an empty but non-null string, which ReadBrowserSettings reads as
        // "present".
        if (word == bare)
            return QStringLiteral("");
        // "--default-encoding=utf-8" yields "utf-8"; "--default-encoding=" yields an empty,
        // non-null string.
        if (word.startsWith(bare + QLatin1Char('=')))
            return word.mid(bare.size() + 1);
    }
    // The null string that callers test with isNull() to mean the switch is absent.
    return QString();
}

struct BooleanSwitch {
    const char* name;
    QWebEngineSettings::WebAttribute attribute;
    // Set unconditionally: a switch's own value ("--javascript-disabled=no") is never read for the
    // boolean switches.
    bool value;  // the setting when the switch is present
};

// "load-drops-disabled" and "drag-drop-disabled" both set NavigateOnDropEnabled to false, so
// either one is enough.
constexpr BooleanSwitch kBooleanSwitches[] = {
    {"load-drops-disabled", QWebEngineSettings::NavigateOnDropEnabled, false},
    {"javascript-disabled", QWebEngineSettings::JavascriptEnabled, false},
    {"javascript-open-windows-disallowed", QWebEngineSettings::JavascriptCanOpenWindows, false},
    {"javascript-access-clipboard-disallowed", QWebEngineSettings::JavascriptCanAccessClipboard, false},
    {"dom-paste-disabled", QWebEngineSettings::JavascriptCanPaste, false},
    {"plugins-disabled", QWebEngineSettings::PluginsEnabled, false},
    {"universal-access-from-file-urls-allowed", QWebEngineSettings::LocalContentCanAccessRemoteUrls, true},
    {"file-access-from-file-urls-allowed", QWebEngineSettings::LocalContentCanAccessFileUrls, true},
    {"image-load-disabled", QWebEngineSettings::AutoLoadImages, false},
    {"tab-to-links-disabled", QWebEngineSettings::LinksIncludedInFocusChain, false},
    {"hyperlink-auditing-disabled", QWebEngineSettings::HyperlinkAuditingEnabled, false},
    {"local-storage-disabled", QWebEngineSettings::LocalStorageEnabled, false},
    {"webgl-disabled", QWebEngineSettings::WebGLEnabled, false},
    {"accelerated-2d-canvas-disabled", QWebEngineSettings::Accelerated2dCanvasEnabled, false},
    {"fullscreen-enabled", QWebEngineSettings::FullScreenSupportEnabled, true},
    {"drag-drop-disabled", QWebEngineSettings::NavigateOnDropEnabled, false},
};

}  // namespace

void ReadBrowserSettings(const QStringList& commandLine, QWebEngineSettings* settings) {
    for (const BooleanSwitch& s : kBooleanSwitches) {
        // Presence alone counts: "--javascript-disabled" and "--javascript-disabled=" both turn
        // JavascriptEnabled off.
        if (!SwitchValue(commandLine, QString::fromLatin1(s.name)).isNull())
            settings->setAttribute(s.attribute, s.value);
    }
    const QString encoding = SwitchValue(commandLine, QStringLiteral("default-encoding"));
    // A bare "--default-encoding", or one with an empty value, keeps the engine's encoding.
    if (!encoding.isEmpty())
        settings->setDefaultTextEncoding(encoding);
}

}  // namespace TvrChromeWnd
