// Uninstall: removes the client installation it lies in, after one question.
// Run from anywhere else it removes nothing and says so.
// Exit code 0 (the question declined or the removal done); the closing message
// says whether anything stayed.
#include "UninstallDialog.h"
#include "UninstallWork.h"
#include "desktop/QtTranslations.h"
#include "process/InheritedSignals.h"
#include "setup/FreshStaging.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdlib>

int main(int argc, char** argv) {
    Platform::InheritedSignals::ResetAtStart();
    // What a killed installer left beside its software folder.
    setup::FreshStaging::RemoveLeft();
    QApplication app(argc, argv);
    Platform::LoadQtTranslations(app);
    setup::UninstallDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    dialog.hide();
    const std::string self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    const setup::UninstallResult result = setup::UninstallWork::Run(setup::UninstallWork::Hooks{}, self);
    setup::UninstallDialog::ResultBox(result)->exec();
    // The statistics record ran while the user read the message; one still
    // under way a little later is dropped rather than kept waiting with no
    // window on screen.
    if (result.record.valid() && result.record.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
        std::_Exit(0);
    return 0;
}
