// The main frame's factories: each dialog made with the frame's handle as
// owner, the machine record handed over only when it was read, the
// requirement and failure calls reaching only an open check window, and the
// CD-key window refused without its three texts.
#include "dialogs/MainWndDialogs.h"

#include "TestSkin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

using namespace DuiLib;
using kittest::Narrow;

namespace {

class FrameFactories : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    void TearDown() override { kittest::Pump(30); }
    static std::string Text(CFramedDialog& d, const wchar_t* name)
    {
        CControlUI* c = d.GetPaintManager().FindControl(name);
        return c ? Narrow(c->GetText()) : "<missing>";
    }
};

ConfigScorer NoScores()
{
    return [](const LocalPCInfo&, int& g, int& d, int& c) { g = d = c = -1; };
}

}  // namespace

TEST_F(FrameFactories, CheckWindowAndItsCalls)
{
    const LocalPCInfo machine{L"Core i5-8400", L"GPU", uint64_t{8} << 30, L"DirectX 11.0", L"Debian", uint64_t{1} << 30};
    auto check = MainWndDialogs::MakeCheckConfig(nullptr, NoScores(), machine, L"/home");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->IsOpen());
    EXPECT_EQ(Text(*check, L"localhdparam"), "/home 1GB");

    PCRequirementRecord standard{}, recommended{};
    std::wcscpy(standard.cpu, L"Core i3-6100");
    standard.mem = 4096;
    recommended.mem = 16384;
    EXPECT_TRUE(MainWndDialogs::ShowRequirements(check.get(), recommended, standard));
    EXPECT_EQ(Text(*check, L"stdcpuparam"), "Core i3-6100");
    EXPECT_TRUE(check->GetPaintManager().FindControl(L"hormemorystdresult")->IsVisible());
    EXPECT_TRUE(MainWndDialogs::ShowCheckFailed(check.get()));
    EXPECT_EQ(Text(*check, L"checkingtexttip"), "检测失败！请稍后重试。");
    // Other windows and none are left alone.
    EXPECT_FALSE(MainWndDialogs::ShowRequirements(nullptr, recommended, standard));
    auto keys = MainWndDialogs::MakeCdKeys(nullptr, L"K", L"G", L"MainWnd/bk.png", L"https://u", nullptr);
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(MainWndDialogs::ShowCheckFailed(keys.get()));
    DestroyWindow(*keys);
    // A check window the user closed takes nothing more.
    DestroyWindow(*check);
    EXPECT_FALSE(MainWndDialogs::ShowRequirements(check.get(), recommended, standard));
    EXPECT_FALSE(MainWndDialogs::ShowCheckFailed(check.get()));

    // A record the collector has not read leaves the machine lines empty.
    auto unread = MainWndDialogs::MakeCheckConfig(nullptr, NoScores(), LocalPCInfo{}, L"/home");
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(Text(*unread, L"localhdparam"), "");
    DestroyWindow(*unread);
}

TEST_F(FrameFactories, CdKeysNeedAllThreeTexts)
{
    EXPECT_EQ(MainWndDialogs::MakeCdKeys(nullptr, L"", L"G", L"p.png", L"https://u", nullptr), nullptr);
    EXPECT_EQ(MainWndDialogs::MakeCdKeys(nullptr, L"K", L"", L"p.png", L"https://u", nullptr), nullptr);
    EXPECT_EQ(MainWndDialogs::MakeCdKeys(nullptr, L"K", L"G", L"", L"https://u", nullptr), nullptr);
    auto keys = MainWndDialogs::MakeCdKeys(nullptr, L"A#|#B", L"G", L"MainWnd/bk.png", L"https://u", nullptr);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->Keys().size(), 2u);
    DestroyWindow(*keys);
}

TEST_F(FrameFactories, AddInstallGameReadsItsRecord)
{
    InstalledGameStore store;
    store.getPurchaseGame = [](int64_t id, PurchasedGameRecord& out) {
        if (id != 5)
            return false;
        std::strcpy(out.savepath, "/srv/games/5/");
        std::wcscpy(out.info.exeName, L"run.exe");
        return true;
    };
    auto dialog = MainWndDialogs::MakeAddInstallGame(nullptr, 5, store);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->DownloadFolder(), L"/srv/games/5/");
    EXPECT_EQ(dialog->ExpectedExeName(), L"run.exe");
    DestroyWindow(*dialog);
}
