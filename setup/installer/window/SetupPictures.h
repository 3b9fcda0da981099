#pragma once
// The installer's compiled-in pictures (drawn at build time, ":/setup/<n>.png")
// and its font.
#include <QFont>
#include <QString>

namespace installer {

// Registers the pictures with Qt's resource system (once; any later call is free).
void EnsureSetupPictures();
// ":/setup/<id>.png".
QString SetupPicture(int id);
// The installer's face at the given pixel size.
QFont SetupFont(int pixelSize);

}  // namespace installer
