// The uninstaller's question offscreen (grabbed to PNG) and its closing texts.
#include "UninstallDialog.h"
#include "UninstallWork.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(UninstallDialog, AsksAndAnswersByItsButtons) {
    for (const bool confirm : {true, false}) {
        setup::UninstallDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Tvr_Uninstall");
        if (confirm) {
            std::filesystem::create_directories(GRAB_DIR);
            const std::string file = std::string(GRAB_DIR) + "/uninstall-question.png";
            ASSERT_TRUE(dialog.grab().save(QString::fromStdString(file)));
        }
        QTest::mouseClick(confirm ? dialog.okButton() : dialog.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), confirm ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(UninstallDialog, TheClosingTextTellsWhatStayed) {
    setup::UninstallResult result;
    result.softwareFolder = "/home/u/.local/opt/Tolvaren";
    result.filesDeleted = true;
    result.everythingGone = true;
    EXPECT_EQ(setup::UninstallDialog::ResultText(result), "58217托瓦伦已被成功卸载！");
    result.everythingGone = false;
    EXPECT_NE(setup::UninstallDialog::ResultText(result).find(result.softwareFolder), std::string::npos);
    result.filesDeleted = false;
    EXPECT_NE(setup::UninstallDialog::ResultText(result), "58217托瓦伦已被成功卸载！");
    EXPECT_EQ(setup::UninstallDialog::ResultCaption(), "58217托瓦伦提示");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
