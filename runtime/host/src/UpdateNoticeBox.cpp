/*
 * Builds a warning box with one Ok button around the given text, shows it without blocking other
 * windows, and returns it; closing deletes it.
 */
#include "UpdateNoticeBox.h"

#include <QMessageBox>
#include <QString>

QMessageBox* UpdateNoticeBox::Show(const std::wstring& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("托瓦伦"), QString::fromStdWString(text),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("UpdateNoticeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}
