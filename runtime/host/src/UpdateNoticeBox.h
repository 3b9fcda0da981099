#pragma once
// The box that tells the user why the last update did not happen (the note the
// updater left). It is not modal: the client starts behind it, and a close
// request ends the client whatever the box shows.
//
// Thread contract: user-interface thread, with the application object made.
#include <string>

class QMessageBox;

class UpdateNoticeBox {
public:
    // Shows text; the box deletes itself when closed. Returns it (tests grab it).
    static QMessageBox* Show(const std::wstring& text);
};
