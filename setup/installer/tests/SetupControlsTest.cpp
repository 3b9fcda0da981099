// The installer's controls offscreen: image-button rows by state, the tooltip,
// the message box's answers and its icon kind from the flags (grabbed to PNG).
#include "InstallWork.h"
#include "SetupMessageBox.h"
#include "SkinImageButton.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>

using installer::SetupMessageBox;
using installer::SkinImageButton;

namespace {

// The strip at :/setup/150.png is expected to be 100 x 160, holding four 40-pixel rows that are
// chosen by state.
TEST(SkinImageButton, DrawsTheRowOfItsState) {
    QWidget parent;
    parent.resize(200, 100);
    auto* button = new SkinImageButton(QStringLiteral(":/setup/150.png"), &parent);
    button->setGeometry(10, 10, 100, 40);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(button->sizeHint(), QSize(100, 40));  // a quarter of the 100 x 160 strip
    EXPECT_EQ(button->currentRow(), SkinImageButton::Normal);
    // Sending the enter event directly moves the button to Hover without a real pointer; the three
    // points are local, window and screen positions.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->currentRow(), SkinImageButton::Hover);
    button->setDown(true);
    // Pressed takes precedence over Hover while the pointer is still inside the button.
    EXPECT_EQ(button->currentRow(), SkinImageButton::Pressed);
    button->setDown(false);
    // Disabled is checked after setDown(false), so the expected row cannot be left over from the
    // pressed state.
    button->setEnabled(false);
    EXPECT_EQ(button->currentRow(), SkinImageButton::Disabled);
    button->setEnabled(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->currentRow(), SkinImageButton::Normal);

    // The rows differ in the picture: what is drawn follows the state.
    const QImage normal = button->grab().toImage();
    // Grabbing before and after disabling compares the pixels that are actually painted, not just
    // the row index.
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    EXPECT_NE(normal, disabled);
}

TEST(SkinImageButton, HoverPopsTheTooltipUpAtOnce) {
    QWidget parent;
    parent.resize(200, 100);
    auto* button = new SkinImageButton(QStringLiteral(":/setup/144.png"), &parent);
    button->setGeometry(10, 10, 14, 14);
    button->setTipText(QStringLiteral("关闭"));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The screen position comes from mapToGlobal, so the tooltip opens beside the button; the
    // check runs straight after the event, with no wait for a tooltip delay.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("关闭"));
    // Hiding the tooltip keeps it from staying up in the tests that follow.
    QToolTip::hideText();
}

TEST(SetupMessageBox, IconKindFromFlags) {
    const struct {
        unsigned flags;
        int kind;
    } cases[] = {{0x00, 4}, {0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}, {0x50, 4}, {0xFF0, 4}, {0x1030, 3}, {0x0F, 4}};
    // The table expects bits outside 0xF0 to be ignored (0x1030 gives 3, 0x0F gives 4) and only
    // 0x10, 0x20 and 0x30 to give kinds 1 to 3; 0x00, 0x40 and 0x50 all give 4.
    for (const auto& c : cases)
        EXPECT_EQ(SetupMessageBox::IconKindFromFlags(c.flags), c.kind) << std::hex << c.flags;
}

// Each way out of a shown (modal) box, and its answer.
TEST(SetupMessageBox, AnswersOneOnlyForOk) {
    const struct {
        int type;
        const char* press;  // "ok", "cancel", "close", "escape"
        int answer;
    } cases[] = {{0, "ok", 1}, {0, "close", 0}, {1, "ok", 1}, {1, "cancel", 0}, {2, "ok", 1}, {2, "escape", 0}};
    for (const auto& c : cases) {
        SetupMessageBox box(c.type, QStringLiteral("即将安装的版本过低，是否继续安装？"), 0x30);
        // The zero-delay timer fires only once exec's event loop is running, so the press reaches
        // a box that is already shown; box and c are captured by reference, which holds because
        // exec blocks until the press ends it.
        QTimer::singleShot(0, &box, [&box, &c] {
            const std::string press = c.press;
            if (press == "ok")
                QTest::mouseClick(box.okButton(), Qt::LeftButton);
            else if (press == "cancel")
                QTest::mouseClick(box.cancelButton(), Qt::LeftButton);
            else if (press == "close")
                QTest::mouseClick(box.closeButton(), Qt::LeftButton);
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        box.exec();
        // Only a press of ok answers 1; close, cancel and Escape all leave the answer at 0.
        EXPECT_EQ(box.answer(), c.answer) << c.type << " " << c.press;
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(SetupMessageBox, ShowsCaptionIconAndText) {
    std::filesystem::create_directories(GRAB_DIR);
    const struct {
        int type;
        unsigned flags;
        const char* text;
        const char* grab;
    } cases[] = {
        {0, 0x30, "安装托瓦伦过程中，请不要退出！", "message-box.png"},
        {2, 0x00, "托瓦伦安装失败，安装文件夹不存在，或者系统权限不够 无法创建同名文件夹~！", "message-box-long.png"},
        {0, 0x30, installer::InstallWork::kDiskFull, "message-box-disk-full.png"},
        {0, 0x30, installer::InstallWork::kInterruptedUpdateKept, "message-box-interrupted-update.png"},
    };
    for (const auto& c : cases) {
        // The texts, including the InstallWork message constants, are UTF-8 byte strings, so
        // fromUtf8 is what keeps the Chinese text intact.
        SetupMessageBox box(c.type, QString::fromUtf8(c.text), c.flags);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // The box stays 420 x 200 whatever the text's length, which the long failure message
        // tests.
        EXPECT_EQ(box.size(), QSize(420, 200));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("托瓦伦提示"));
        const QImage image = box.grab().toImage();
        // The icon's place: coloured with an icon, the plain ground without.
        const QColor atIcon = image.pixelColor(47, 96);
        // The pixel at (47, 96) lies in the icon's place; its red channel is above 0xC0 only when
        // the flags are 0x30, while flags 0x00 leave the plain ground there.
        EXPECT_EQ(c.flags == 0x30u, atIcon.red() > 0xC0) << atIcon.name().toStdString();
        ASSERT_TRUE(image.save(QString(GRAB_DIR "/") + c.grab));
        // Closing each box before the next case is built keeps only one box on screen during each
        // grab.
        box.close();
    }
}

}  // namespace
