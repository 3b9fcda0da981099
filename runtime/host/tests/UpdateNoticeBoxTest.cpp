// The box that tells the user why the last update did not happen, offscreen:
// not modal (the client starts behind it), its text whole and its button inside
// it, and it goes when closed. Grabbed to tests/grabs/host.
#include "UpdateNoticeBox.h"
#include "host/UpdateReadiness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return pred();
}

TEST(UpdateNoticeBox, ShowsTheNoteBesideTheClientAndGoesWhenClosed) {
    int argc = 1;
    char name[] = "tvrhost_notice_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QDir().mkpath(GRAB_DIR);
    const struct {
        UpdateReadiness::Verdict verdict;
        const char* grab;
    } cases[] = {{UpdateReadiness::Verdict::NotInstalled, "update-notice-not-installed.png"},
                 {UpdateReadiness::Verdict::NoMd5, "update-notice-no-md5.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grab);
        const std::wstring text = UpdateReadiness::UserText(c.verdict);
        QPointer<QMessageBox> box = UpdateNoticeBox::Show(text);
        ASSERT_TRUE(box);
        ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }));
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->text().toStdWString(), text);
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_TRUE(box->rect().contains(buttons[0]->geometry()));
        EXPECT_TRUE(box->grab().save(QString(GRAB_DIR "/") + c.grab));
        box->close();
        EXPECT_TRUE(WaitFor([&] { return box.isNull(); }));
    }
}

}  // namespace
