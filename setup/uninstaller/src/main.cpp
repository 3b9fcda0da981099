// Uninstall: removes the client installation it lies in, after one question.
// Exit code 0 (the question declined or the removal done); the closing message
// says whether anything stayed.
#include "UninstallDialog.h"
#include "UninstallWork.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setup::UninstallDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    dialog.hide();
    const std::string self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    const setup::UninstallResult result = setup::UninstallWork::Run(setup::UninstallWork::Hooks{}, self);
    QMessageBox::information(nullptr, QString::fromUtf8(setup::UninstallDialog::ResultCaption().c_str()),
                             QString::fromUtf8(setup::UninstallDialog::ResultText(result).c_str()));
    return 0;
}
