/*
 * Registers the build-time resource file at most once per process through call_once, maps a
 * picture number to its ":/setup/<n>.png" path, and builds the installer font with a fallback
 * family.
 */
#include "SetupPictures.h"

#include <QStringList>

#include <mutex>

static void InitPictures() { Q_INIT_RESOURCE(setup_pictures); }

namespace installer {

void EnsureSetupPictures() {
    static std::once_flag once;
    std::call_once(once, InitPictures);
}

QString SetupPicture(int id) { return QStringLiteral(":/setup/%1.png").arg(id); }

QFont SetupFont(int pixelSize) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setFamilies(QStringList() << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace installer
