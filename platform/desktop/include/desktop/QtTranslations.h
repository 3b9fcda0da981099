#pragma once
// Qt's own texts in the client's language: the buttons and labels of Qt's
// file chooser and message boxes come from Qt's translation catalogues
// (Debian package qt6-translations-l10n), not from the client.
//
// Call once on the user-interface thread, right after the QApplication exists.
#include <QString>

class QCoreApplication;

namespace Platform {

// Installs Qt's Simplified Chinese catalogues ("qtbase", the widgets' texts)
// from Qt's translations folder, or from `folder` when it is given. The client
// speaks Chinese whatever the machine's locale. false, with a log line, when
// the catalogue is missing: Qt's windows then speak English.
bool LoadQtTranslations(QCoreApplication& app, const QString& folder = QString());

}  // namespace Platform
