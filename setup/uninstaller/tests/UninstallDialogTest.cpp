// The uninstaller's question offscreen (grabbed to PNG) and its closing texts.
#include "UninstallDialog.h"
#include "UninstallWork.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the question twice, once answered by OK and once by Cancel. Only the confirmed round grabs
// the dialog to uninstall-question.png, after creating GRAB_DIR so the save has a folder to write
// into.
TEST(UninstallDialog, AsksAndAnswersByItsButtons) {
    for (const bool confirm : {true, false}) {
        setup::UninstallDialog dialog;
        dialog.show();
        // Waits until the window is exposed, so the grab and the click act on a dialog that is
        // actually shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Tvr_Uninstall");
        if (confirm) {
            std::filesystem::create_directories(GRAB_DIR);
            const std::string file = std::string(GRAB_DIR) + "/uninstall-question.png";
            ASSERT_TRUE(dialog.grab().save(QString::fromStdString(file)));
        }
        QTest::mouseClick(confirm ? dialog.okButton() : dialog.cancelButton(), Qt::LeftButton);
        // Either button must close the dialog with its own result code; main removes only on
        // Accepted.
        EXPECT_EQ(dialog.result(), confirm ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// One result is changed step by step. With everythingGone set, the text is exactly the success
// sentence. Once it is cleared, the text must name softwareFolder. With filesDeleted also false,
// the text must no longer be the success sentence.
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

    // What stayed, and where: only folders that exist are named.
    const std::filesystem::path home = std::getenv("HOME");
    // Starts again from a default result so nothing carries over from the block above. Two folders
    // are created under HOME and browserData is not, so only the two existing folders may be
    // named.
    result = setup::UninstallResult();
    result.softwareFolder = (home / "opt" / "Tolvaren").string();
    result.filesDeleted = result.everythingGone = true;
    result.gameFolder = (home / "Games" / "Tolvaren").string();
    result.userData = (home / ".local" / "share" / "tolvaren").string();
    result.browserData = (home / "no-such-folder").string();
    std::filesystem::create_directories(result.gameFolder);
    std::filesystem::create_directories(result.userData);
    const std::string text = setup::UninstallDialog::ResultText(result);
    EXPECT_NE(text.find("游戏：" + result.gameFolder), std::string::npos) << text;
    EXPECT_NE(text.find("用户数据：" + result.userData), std::string::npos) << text;
    EXPECT_EQ(text.find("浏览器资料："), std::string::npos) << text;
    auto box = setup::UninstallDialog::ResultBox(result);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // Each visible child's geometry, moved into the box's coordinates through its parent, must lie
    // inside the box, so no part of the text is cut off by the window's edge.
    for (QWidget* child : box->findChildren<QWidget*>())
        if (child->isVisible())
            EXPECT_TRUE(box->rect().contains(child->geometry().translated(child->parentWidget()->mapTo(box.get(), QPoint()))))
                << child->metaObject()->className();
    std::filesystem::create_directories(GRAB_DIR);
    ASSERT_TRUE(box->grab().save(QString(GRAB_DIR "/uninstall-result.png")));

    // Something stayed: no success, the files named (the first ten, then how
    // many in all), and the box still holds them all.
    result.everythingGone = false;
    result.leftBehind.clear();
    // Twelve names but a count of 40. The text must list only the first ten (level10 present,
    // level11 absent) and then the total, "共40项", which is taken from leftBehindCount and not from
    // the vector's size.
    for (int i = 1; i <= 12; ++i)
        result.leftBehind.push_back("bin/data/maps/level" + std::to_string(i) + ".dat");
    result.leftBehindCount = 40;
    const std::string left = setup::UninstallDialog::ResultText(result);
    EXPECT_EQ(left.find("成功"), std::string::npos) << left;
    EXPECT_NE(left.find(result.softwareFolder), std::string::npos) << left;
    EXPECT_NE(left.find("\n    bin/data/maps/level10.dat"), std::string::npos) << left;
    EXPECT_EQ(left.find("level11.dat"), std::string::npos) << left;
    EXPECT_NE(left.find("共40项"), std::string::npos) << left;
    auto leftBox = setup::UninstallDialog::ResultBox(result);
    leftBox->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(leftBox.get()));
    for (QWidget* child : leftBox->findChildren<QWidget*>())
        if (child->isVisible())
            EXPECT_TRUE(leftBox->rect().contains(
                child->geometry().translated(child->parentWidget()->mapTo(leftBox.get(), QPoint()))))
                << child->metaObject()->className();
    ASSERT_TRUE(leftBox->grab().save(QString(GRAB_DIR "/uninstall-result-left.png")));

    // Another set-up program holds the installation: named by its place in the
    // installation, nothing removed.
    setup::UninstallResult busy;
    // Only lockedBy is set. The text must quote it whole, and the box must still open and be
    // grabbed.
    busy.lockedBy = "/home/user/.local/opt/Tolvaren/bin/TvrUpdate (process 4242)";
    const std::string busyText = setup::UninstallDialog::ResultText(busy);
    EXPECT_NE(busyText.find(busy.lockedBy), std::string::npos) << busyText;
    auto busyBox = setup::UninstallDialog::ResultBox(busy);
    busyBox->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(busyBox.get()));
    ASSERT_TRUE(busyBox->grab().save(QString(GRAB_DIR "/uninstall-result-busy.png")));
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform when none is set, so the tests need no display; a
    // QT_QPA_PLATFORM already set is kept. The QApplication must exist before any test builds a
    // widget.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
