// A second client program hands its command line over to the running one: the
// test holds the client's single-instance lock and serves its hand-over channel
// as the host does, and real "TVR" child processes started with a game's
// arguments reach the frame and, through it, the main-window service.
#include "FrameFixture.h"
#include "HandOverReceiver.h"
#include "process/NamedLock.h"

#include <QProcess>

namespace frametest {
namespace {

// The host's single-instance name (runtime/host/src/main.cpp).
constexpr const char* kInstanceName = "c24c40f5-aa45-4c85-a656-1fedcef9aa7c";

class HandOver : public FrameFixture {
protected:
    // Starts "TVR args..." and pumps the event loop until it ended.
    int RunSecondClient(const QStringList& args) {
        QProcess second;
        second.setProgram(QString::fromStdString(std::string(std::getenv("TVR_BIN_DIR")) + "/TVR"));
        second.setArguments(args);
        second.start();
        EXPECT_TRUE(second.waitForStarted(10000));
        EXPECT_TRUE(kittest::WaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000))
            << second.readAllStandardError().toStdString();
        return second.exitCode();
    }
};

TEST_F(HandOver, SecondClientHandsItsGameToTheFrame) {
    std::unique_ptr<Platform::NamedLock> lock;
    ASSERT_EQ(Platform::NamedLock::TryAcquire(kInstanceName, lock), Platform::NamedLock::Result::Acquired);
    CHandOverReceiver receiver(kInstanceName);
    ASSERT_TRUE(receiver.Start());
    SignIn();
    PurchasedGameRecord r{};
    r.info = mwtest::Game(123);
    games->AddPurchaseGame(GAME_LIST_PURCHASED, r);
    LocalGameRecord local{};
    const std::string path = "/games/mygame/run%1";
    std::strcpy(local.exepath, path.c_str());
    games->AddLocalGame(GAME_LIST_LOCAL, local);
    // The host quotes an argument with blanks or quotes when it hands it over.
    LocalGameRecord spaced{};
    const std::string spacedPath = "/games/My Game \"Ü\"/run 2";
    std::strcpy(spaced.exepath, spacedPath.c_str());
    games->AddLocalGame(GAME_LIST_LOCAL, spaced);
    frame->Show(false, false);
    games->log.clear();

    EXPECT_EQ(RunSecondClient({"-PG", "123"}), 1) << "the second client ends after the hand-over";
    EXPECT_TRUE(games->log.has("LaunchPurchaseGame 2 123")) << games->log.lines().size();
    EXPECT_TRUE(IsWindowVisible(frame->Handle())) << "the running client's frame comes to the front";

    // A local game's shortcut: "-LG" and the program's path.
    games->log.clear();
    RunSecondClient({"-LG", QString::fromStdString(path)});
    EXPECT_TRUE(games->log.has("LaunchLocalGame " + path)) << games->log.lines().size();

    games->log.clear();
    RunSecondClient({"-LG", QString::fromStdString(spacedPath)});
    EXPECT_TRUE(games->log.has("LaunchLocalGame " + spacedPath)) << games->log.lines().size();
    receiver.Stop();
}

}  // namespace
}  // namespace frametest
