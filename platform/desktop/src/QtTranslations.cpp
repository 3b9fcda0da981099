/*
 * Installs Qt's own Chinese (China) catalogue, named qtbase, for the application. It looks in the
 * caller's folder or, when that is empty, in Qt's installed translations path.
 */
#include "desktop/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "util/Log.h"

namespace Platform {

namespace {
constexpr const char* kLog = "Desktop";
}

bool LoadQtTranslations(QCoreApplication& app, const QString& folder) {
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Owned by the application: it lives as long as the texts it serves.
    auto* translator = new QTranslator(&app);
    // With the "_" prefix, the load tries qtbase_zh_CN.qm first and then shorter locale fallbacks
    // in that folder.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          where)) {
        TVR_LOG_WARN(kLog) << "LoadQtTranslations | no Chinese catalogue of Qt in " << where.toStdString()
                           << " (Debian package qt6-translations-l10n); Qt's own windows stay in English.";
        // A translator that failed to load is freed now, not kept as a child of app until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace Platform
