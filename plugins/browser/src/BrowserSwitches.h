#pragma once
// Browser settings read from a window's command line ("--switch" or
// "--switch=value" words). A window's command line is the single word
// "service", so no switch is present and every engine default stays; the
// readers exist so that a switch means the same here as it always did.
//
// Switches with a Qt WebEngine setting are mapped to it; the others have no
// counterpart in this engine and are ignored: "history-disabled",
// "animation-frame-rate", "remote-fonts-disabled", "encoding-detector-enabled",
// "javascript-close-windows-disallowed", "caret-browsing-enabled",
// "java-disabled", "web-security-disabled", "xss-auditor-enabled",
// "shrink-standalone-images-to-fit", "site-specific-quirks-disabled",
// "text-area-resize-disabled", "page-cache-disabled",
// "user-style-sheet-enabled", "user-style-sheet-location",
// "author-and-user-styles-disabled", "databases-disabled",
// "application-cache-disabled", "accelerated-compositing-enabled",
// "accelerated-layers-disabled", "accelerated-video-disabled",
// "accelerated-painting-disabled", "accelerated-filters-disabled",
// "accelerated-plugins-disabled", "developer-tools-disabled"; of the engine's
// switches "cache-path" and "user-agent" are the profile's folder and user
// agent (BrowserEngine), the log, locale, graphics, quota, pack and proxy
// switches have none (the engine never uses a proxy).
#include <QStringList>

class QWebEngineSettings;

namespace TvrChromeWnd {

// Applies the browser switches of commandLine to settings.
void ReadBrowserSettings(const QStringList& commandLine, QWebEngineSettings* settings);

}  // namespace TvrChromeWnd
