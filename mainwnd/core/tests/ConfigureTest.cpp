// The configuration upload and check on stand-ins: byte sizes, score look-ups,
// the upload with a fixed collector record, the tables fetched once and the
// game asked for after them.
#include "Harness.h"

#include <gtest/gtest.h>

namespace {

using namespace mwtest;

// Below 1 GiB the size is floored to whole megabytes, and from 1 GiB to whole gigabytes.
// 3221225471 is one byte short of 3 GiB and gives 2GB. UINT64_MAX floors to 2^34−1 gigabytes.
TEST(ConfigureTest, FormatByteSize) {
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0MB"},
        {1048575, "0MB"},
        {1048576, "1MB"},
        {1073741823, "1023MB"},
        {1073741824, "1GB"},
        {3221225471ULL, "2GB"},
        {uint64_t{16} << 40, "16384GB"},
        {UINT64_MAX, "17179869183GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CMainWndCore::FormatByteSize(bytes), text) << bytes;
}

// Leading and trailing blanks are trimmed, while inner spaces and case must match. An all-blank
// name trims to empty and finds the "" entry (3), and a miss gives −1.
TEST(ConfigureTest, ScoreLookUpTrimsBlanksAndMatchesCase) {
    const std::map<std::wstring, int> table = {{L"GeForce GTX 960", 60}, {L"DirectX 11", 11}, {L"", 3}};
    const std::pair<std::wstring, int> cases[] = {
        {L"GeForce GTX 960", 60},   {L"  GeForce GTX 960 \t\n", 60}, {L"geforce gtx 960", -1},
        {L"GeForce GTX  960", -1}, {L"   ", 3},                       {L"unknown", -1},
    };
    for (const auto& [name, score] : cases)
        EXPECT_EQ(CMainWndCore::LookupConfigScore(table, name), score) << Narrow(name);
}

// The reply of the requirement tables: four lists of (name, score).
struct ConfigTables {
    // set points into this object's own vectors and lists, so a copy would still point at the
    // original; the null fourth slot ends the set.
    ConfigTables()
    {
        gcItems = {Item(L"Test GPU", 70)};
        dxItems = {Item(L"DirectX 12", 12), Item(L"DirectX 9", 9)};
        cpuItems = {Item(L"Test CPU 3000", 80)};
        gc = {gcItems.data(), 1};
        dx = {dxItems.data(), 2};
        cpu = {cpuItems.data(), 1};
        set = {&gc, &dx, &cpu, nullptr};
    }
    static PCConfigItem Item(const wchar_t* name, int score)
    {
        PCConfigItem item{};
        // The item is zeroed first, so a name under 128 characters stays terminated.
        std::wcsncpy(item.name, name, 128);
        item.value = score;
        return item;
    }
    std::vector<PCConfigItem> gcItems, dxItems, cpuItems;
    PCConfigList gc{}, dx{}, cpu{};
    PCConfigListSet set{};
};

// The first check posts the notice and asks only for the tables. A second check before the reply
// replaces the waiting game, so the reply asks about game 102 alone. Once the tables are held,
// game 103 is asked about directly.
TEST(ConfigureTest, TablesAreFetchedOnceThenOnlyTheGameIsAsked) {
    Harness h;
    h.signIn();
    h.methods.log.clear();
    h.mainWnd()->OnDetectionConfigure(101);
    EXPECT_TRUE(h.frameLog.has("Post 33771 0 w=0"));
    EXPECT_TRUE(h.methods.log.has("GetPCConfigList tag=Get_game_PCConfig_list"));
    EXPECT_FALSE(h.methods.log.has("GetGameConfig"));
    // A second check before the reply: the reply goes on with the second game.
    h.mainWnd()->OnDetectionConfigure(102);
    ConfigTables tables;
    h.success(E_TVRCMD_PARAMO_GAME_PC_CONFIG_LIST, &tables.set, 0);
    EXPECT_EQ(h.methods.log.count("GetGameConfig"), 1);
    EXPECT_TRUE(h.methods.log.has("GetGameConfig 102 tag=Get_game_PCConfig_Info"));
    h.methods.log.clear();
    h.mainWnd()->OnDetectionConfigure(103);
    EXPECT_FALSE(h.methods.log.has("GetPCConfigList"));
    EXPECT_TRUE(h.methods.log.has("GetGameConfig 103"));

    int gc = 0, dx = 0, cpu = 0;
    LocalPCInfo info = h.configure->info;
    info.directx = L"Directx 12";  // its seventh character is compared upper-cased
    h.mainWnd()->ScoreLocalConfig(info, gc, dx, cpu);
    EXPECT_EQ(std::make_tuple(gc, dx, cpu), std::make_tuple(70, 12, 80));
    info.directx = L"directx 12";
    info.gc = L"test gpu";
    h.mainWnd()->ScoreLocalConfig(info, gc, dx, cpu);
    // A lower-cased GPU name and a lower-cased "directx" both miss and give −1, while the CPU
    // still scores 80.
    EXPECT_EQ(std::make_tuple(gc, dx, cpu), std::make_tuple(-1, -1, 80));
}

// Offline, the notice is posted even for id 0. Online, the ids 0 and −5 produce neither a post nor
// a request.
TEST(ConfigureTest, CheckNeedsTheNetworkFirstAndAValidGame) {
    Harness h;
    h.online = false;
    h.mainWnd()->OnDetectionConfigure(0);
    EXPECT_TRUE(h.frameLog.has("Post 33774 0 w=0")) << "offline notice before the id is looked at";
    h.online = true;
    h.mainWnd()->OnDetectionConfigure(0);
    h.mainWnd()->OnDetectionConfigure(-5);
    EXPECT_FALSE(h.frameLog.has("Post 33771"));
    EXPECT_TRUE(h.methods.log.lines().empty());
}

// Sign-in uploads nothing while the collector's CPU is empty, and no upload goes out without a
// session id. With both present the fields are joined by '|', the CPU name as UTF-8 bytes,
// 1073741823 bytes as 1023MB and 0 as 0MB.
TEST(ConfigureTest, UploadNeedsASessionAndAFinishedCollector) {
    Harness h;
    h.configure->info.cpu.clear();  // the collector has not finished
    h.signIn();
    EXPECT_FALSE(h.methods.log.has("UploadPCConfigure"));
    h.configure->info.cpu = L"CPU 处理器";
    h.network.sid.clear();
    h.mainWnd()->OnUploadUserConfigure();
    EXPECT_FALSE(h.methods.log.has("UploadPCConfigure"));
    h.network.sid = "sess-77";
    h.configure->info.memory = 1073741823;
    h.configure->info.diskFree = 0;
    h.mainWnd()->OnUploadUserConfigure();
    EXPECT_TRUE(h.methods.log.has("UploadPCConfigure sess-77|CPU \xe5\xa4\x84\xe7\x90\x86\xe5\x99\xa8|Test GPU|1023MB|"
                                  "DirectX 12|Debian GNU/Linux 12|0MB"));
}

}  // namespace
