// The configuration check window on Qt's offscreen platform with the real skin
// archive: the machine lines, the requirement lines and verdicts, the failure
// text, the shared spinner, closing, and the frame's one call that replaces a
// window still open. PNG grabs of the waiting, result and failed views.
#include "dialogs/CheckConfigWnd.h"

#include "TestSkin.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;

namespace {

// Saves a PNG of the window under GRAB_DIR with the given name; the tests call it once per view
// worth keeping, such as the waiting, result and failed views.
void Grab(HWND window, const std::string& name) { kittest::GrabWindow(window, GRAB_DIR, name); }

// Builds a requirement record; mem and hd are in megabytes, as the window shows 2048 as "2GB" and
// 20480 as "20GB".
PCRequirementRecord Requirement(const wchar_t* cpu, const wchar_t* gc, int64_t mem, const wchar_t* directx,
                                const wchar_t* os, int64_t hd)
{
    // Value-initialised so every field not set below is zero, and wcsncpy copies at most 128 wide
    // characters into each text field.
    PCRequirementRecord r{};
    std::wcsncpy(r.cpu, cpu, 128);
    std::wcsncpy(r.gc, gc, 128);
    r.mem = mem;
    std::wcsncpy(r.directx, directx, 128);
    std::wcsncpy(r.os, os, 128);
    r.hd = hd;
    return r;
}

// The platform's score lists as the main-window service looks them up.
ConfigScorer Scorer()
{
    // Static tables built once and shared by every scorer; a lambda may use them without capturing
    // because they have static storage.
    static const std::map<std::wstring, int> gc{{L"GTX 1050", 700}, {L"GTX 1080", 1000}};
    static const std::map<std::wstring, int> dx{{L"DirectX 9.0", 9}, {L"DirectX 11.0", 11}, {L"DirectX 12", 12}};
    static const std::map<std::wstring, int> cpu{{L"Intel Core 2 Duo", 300}, {L"Intel Core i7", 900},
                                                 {L"Intel Core i9 CPU", 950}};
    // Fills the graphics card, DirectX and CPU scores for a machine record, each -1 when the name
    // is absent from its table, so "Mesa llvmpipe" scores -1.
    return [](const LocalPCInfo& r, int& g, int& d, int& c) {
        auto look = [](const std::map<std::wstring, int>& m, std::wstring name) {
            const auto found = m.find(name);
            return found == m.end() ? -1 : found->second;
        };
        std::wstring directx = r.directx;
        // Upper-cases the seventh character so "Directx 9.0" looks up as "DirectX 9.0"; names
        // shorter than seven characters, the empty one included, are looked up unchanged.
        if (directx.size() >= 7)
            directx[6] = static_cast<wchar_t>(std::towupper(directx[6]));
        g = look(gc, r.gc);
        d = look(dx, directx);
        c = look(cpu, r.cpu);
    };
}

// The default machine: CPU score 950, a card the table lacks, 3 GiB (3221225472 bytes) of memory,
// DirectX score 11 and 700 MiB of free disk.
LocalPCInfo Machine()
{
    return {L"Intel Core i9 CPU", L"Mesa llvmpipe", uint64_t{3} << 30, L"DirectX 11.0",
            L"Debian GNU/Linux 12 (bookworm)", uint64_t{700} << 20};
}

class CheckConfigWindow : public ::testing::Test {
protected:
    // Loads the built skin once for every test in the suite.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    // Runs the event loop briefly after each test so that windows destroyed in the test finish
    // closing before the next one opens.
    void TearDown() override { kittest::Pump(30); }

    // Opens a modeless check window with the test scorer and no owner; EXPECT_NE lets the test go
    // on and fail on later checks if Create returns null.
    std::unique_ptr<CCheckConfigWnd> OpenModeless()
    {
        auto w = std::make_unique<CCheckConfigWnd>(Scorer());
        EXPECT_NE(w->Create(nullptr), nullptr);
        w->CenterWindow();
        w->ShowWindow(true, true);
        return w;
    }
    static CControlUI* Find(CCheckConfigWnd& w, const std::wstring& name)
    {
        return w.GetPaintManager().FindControl(name.c_str());
    }
    static std::string Text(CCheckConfigWnd& w, const std::wstring& name)
    {
        CControlUI* c = Find(w, name);
        // A missing control yields a "<missing name>" marker instead of a null dereference, so the
        // comparison fails with a readable message.
        return c ? Narrow(c->GetText()) : "<missing " + Narrow(name.c_str()) + ">";
    }
    // "failed", "std", "rec", "unknown", "nocompare" or "" by the row's visible
    // verdict box; "many" when more than one shows.
    static std::string Verdict(CCheckConfigWnd& w, const std::wstring& row)
    {
        std::string shown;
        for (const wchar_t* kind : {L"failed", L"std", L"rec", L"unknown", L"nocompare"}) {
            // Boxes are named from the row and the kind, for example "horcpurecresult"; a missing
            // box stops the scan at once.
            CControlUI* box = Find(w, L"hor" + row + kind + L"result");
            if (!box)
                return "<missing>";
            if (box->IsVisible())
                shown = shown.empty() ? Narrow(kind) : "many";
        }
        return shown;
    }
};

}  // namespace

TEST_F(CheckConfigWindow, MachineRequirementsAndVerdicts)
{
    auto w = OpenModeless();
    // Waiting: the tip, every verdict hidden.
    EXPECT_EQ(Text(*w, L"checkingtexttip"), "正在检测电脑配置...");
    // Before any machine record or requirement arrives, none of the six rows shows a verdict box.
    for (const wchar_t* row : {L"cpu", L"vcard", L"memory", L"directx", L"systemversion", L"hd"})
        EXPECT_EQ(Verdict(*w, row), "") << Narrow(row);
    // The disk line is built from the path passed here and the free space: "/home" and 700 MiB
    // give "/home 700MB".
    w->SetLocalConfig(Machine(), L"/home");
    EXPECT_EQ(Text(*w, L"localcpuparam"), "Intel Core i9 CPU");
    EXPECT_EQ(Text(*w, L"localmemoryparam"), "3GB");
    EXPECT_EQ(Text(*w, L"localhdparam"), "/home 700MB");
    // The system name is checked through the tooltip, not the line's text.
    EXPECT_EQ(Narrow(Find(*w, L"localsystemversionparam")->GetToolTip()), "Debian GNU/Linux 12 (bookworm)");
    Grab(*w, "check-waiting");

    // The standard DirectX is spelt "Directx 9.0" on purpose; the row table expects the window to
    // show "DirectX 9.0", and its system list "Windows XP,Windows 7" as "Windows XP/7".
    const auto standard =
        Requirement(L"Intel Core 2 Duo", L"GTX 1050", 2048, L"Directx 9.0", L"Windows XP,Windows 7", 1024);
    const auto recommended = Requirement(L"Intel Core i7", L"GTX 1080", 4096, L"DirectX 12",
                                         L"Windows 7,Debian GNU/Linux 12 (bookworm)", 20480);
    // Recommended comes first and standard second in this call.
    w->ShowRequirements(recommended, standard);
    const struct {
        const wchar_t* row;
        const char* standard;
        const char* recommended;
        const char* verdict;
    } rows[] = {
        {L"cpu", "Intel Core 2 Duo", "Intel Core i7", "rec"},      // 950 ≥ 900
        {L"vcard", "GTX 1050", "GTX 1080", "nocompare"},           // read, not in the list
        {L"memory", "2GB", "4GB", "std"},                          // 3 GiB
        {L"directx", "DirectX 9.0", "DirectX 12", "std"},          // 11 between 9 and 12
        {L"systemversion", "Windows XP/7", "Windows 7,Debian GNU/Linux 12 (bookworm)", "rec"},
        {L"hd", "1GB", "20GB", "failed"},                          // 700 MiB free
    };
    // Each row's requirement lines are named "std" or "rec" plus the row plus "param", for example
    // "stdmemoryparam".
    for (const auto& r : rows) {
        SCOPED_TRACE(Narrow(r.row));
        EXPECT_EQ(Text(*w, std::wstring(L"std") + r.row + L"param"), r.standard);
        EXPECT_EQ(Text(*w, std::wstring(L"rec") + r.row + L"param"), r.recommended);
        EXPECT_EQ(Verdict(*w, r.row), r.verdict);
    }
    // Once requirements are shown, the tip switches from the waiting text to the result note.
    EXPECT_EQ(Text(*w, L"checkingtexttip"), "以下结果仅供参考,实际情况可能会有所出入!");
    CControlUI* progress = Find(*w, L"checkprogress");
    // The spinner has stopped: it is back to the 30-pixel static frame cut from btn_boxstates.png.
    EXPECT_EQ(progress->GetFixedWidth(), 30);
    EXPECT_EQ(Narrow(progress->GetBkImage()), "file='MainWnd/btn_boxstates.png' source='0,90,30,120'");
    Grab(*w, "check-result");
    DestroyWindow(*w);
}

TEST_F(CheckConfigWindow, WithoutTheMachineRecordScoresAreUnknown)
{
    // The frame hands no record over while the collector has not read one: the
    // machine lines stay empty and no row is rated as met.
    auto w = OpenModeless();
    // Both DirectX names are empty, and no machine record is ever set in this test.
    const auto standard = Requirement(L"Intel Core 2 Duo", L"GTX 1050", 2048, L"", L"Windows XP", 1024);
    const auto recommended = Requirement(L"Intel Core i7", L"GTX 1080", 4096, L"", L"Windows 7", 20480);
    w->ShowRequirements(recommended, standard);
    EXPECT_EQ(Text(*w, L"localcpuparam"), "");
    // With no machine record, every row with a requirement is rated unknown, never met or failed.
    for (const wchar_t* row : {L"cpu", L"vcard", L"memory", L"directx", L"systemversion", L"hd"})
        EXPECT_EQ(Verdict(*w, row), "unknown") << Narrow(row);
    // An empty DirectX name leaves its line as it was.
    EXPECT_EQ(Text(*w, L"stddirectxparam"), "");
    EXPECT_EQ(Text(*w, L"checkingtexttip"), "以下结果仅供参考,实际情况可能会有所出入!");
    DestroyWindow(*w);
}

// Machines the collector could read only in part (no graphics card, as in a
// machine without a GPU; no OpenGL level; nothing at all): what was not read
// is never rated as met, what was read still is.
TEST_F(CheckConfigWindow, UnreadMachineValuesAreNeverMet)
{
    // The standard system list names this Debian release, and the recommended disk (512 MB) is
    // below the standard one (1024 MB), so the 700 MiB disk meets the recommended one.
    const auto standard =
        Requirement(L"Intel Core 2 Duo", L"GTX 1050", 2048, L"DirectX 9.0", L"Windows XP,Debian GNU/Linux 12 (bookworm)", 1024);
    const auto recommended = Requirement(L"Intel Core i7", L"GTX 1080", 4096, L"DirectX 11.0", L"Windows 7", 512);
    const auto noRequirement = Requirement(L"", L"", 0, L"", L"", 0);
    // Copies the default machine and applies one change, leaving the other values as read.
    auto with = [](auto change) {
        LocalPCInfo m = Machine();
        change(m);
        return m;
    };
    const struct {
        const char* what;
        LocalPCInfo machine;
        PCRequirementRecord standard, recommended;
        const char *cpu, *vcard, *memory, *directx, *os, *hd;
        const char* grab;
    } cases[] = {
        {"no graphics card", with([](LocalPCInfo& m) { m.gc = L""; }), standard, recommended,
         "rec", "unknown", "std", "rec", "std", "rec", "check-no-gpu"},
        {"a blank graphics card", with([](LocalPCInfo& m) { m.gc = L"  "; }), standard, recommended,
         "rec", "unknown", "std", "rec", "std", "rec", nullptr},
        {"no OpenGL level", with([](LocalPCInfo& m) { m.directx = L"DirectX "; }), standard, recommended,
         "rec", "nocompare", "std", "unknown", "std", "rec", nullptr},
        {"nothing read", LocalPCInfo{}, standard, recommended,
         "unknown", "unknown", "unknown", "unknown", "unknown", "unknown", nullptr},
        {"no graphics card, no card asked for", with([](LocalPCInfo& m) { m.gc = L""; }),
         Requirement(L"Intel Core 2 Duo", L"", 2048, L"", L"", 0), Requirement(L"", L"", 0, L"", L"", 0),
         "std", "unknown", "std", "rec", "std", "rec", nullptr},
        {"a card the list lacks, no card asked for", Machine(),
         Requirement(L"Intel Core 2 Duo", L"", 2048, L"", L"", 0), noRequirement,
         "std", "nocompare", "std", "rec", "std", "rec", nullptr},
    };
    // Each case gets a fresh window; the machine record is set before the requirements arrive, as
    // the frame does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = OpenModeless();
        w->SetLocalConfig(c.machine, L"/home");
        w->ShowRequirements(c.recommended, c.standard);
        EXPECT_EQ(Verdict(*w, L"cpu"), c.cpu);
        EXPECT_EQ(Verdict(*w, L"vcard"), c.vcard);
        EXPECT_EQ(Verdict(*w, L"memory"), c.memory);
        EXPECT_EQ(Verdict(*w, L"directx"), c.directx);
        EXPECT_EQ(Verdict(*w, L"systemversion"), c.os);
        EXPECT_EQ(Verdict(*w, L"hd"), c.hd);
        // The result note shows even when every row is unknown.
        EXPECT_EQ(Text(*w, L"checkingtexttip"), "以下结果仅供参考,实际情况可能会有所出入!");
        if (c.grab)
            Grab(*w, c.grab);
        DestroyWindow(*w);
    }
}

// What a Linux user is told: this machine's values beside what the game asks,
// and for each row a verdict that is true here. A system list naming only
// Windows, and a value read that the score lists lack, cannot be compared:
// neither is a failure nor "unknown".
TEST_F(CheckConfigWindow, LinuxMachineRowsTellTheTruth)
{
    // A Linux machine with 16 GiB of memory, 150 GiB free and a seventh field, graphicsApi, read
    // as "OpenGL 4.5".
    const LocalPCInfo linux{L"Intel Core i9 CPU", L"llvmpipe (LLVM 15.0.6, 256 bits)", uint64_t{16} << 30,
                            L"DirectX 11.0", L"Debian GNU/Linux 12 (bookworm)", uint64_t{150} << 30, L"OpenGL 4.5"};
    // DirectX 10.1 is absent from the score table, so its row cannot be compared.
    LocalPCInfo dx101 = linux;
    dx101.directx = L"DirectX 10.1";
    dx101.graphicsApi = L"OpenGL 3.3";
    // Only the system list and the DirectX name vary between cases; the card requirement GTX 1050
    // scores 700, which the Windows machine's GTX 1080 (1000) meets.
    const auto windowsOnly = [](const wchar_t* os, const wchar_t* dx) {
        return Requirement(L"Intel Core 2 Duo", L"GTX 1050", 2048, dx, os, 1024);
    };
    const struct {
        const char* what;
        LocalPCInfo machine;
        PCRequirementRecord standard, recommended;
        const char* systemVerdict;
        const char* directxVerdict;
        const char* cardVerdict;
        const char* grab;
    } cases[] = {
        {"Windows 7 and 10 asked, a DirectX level the list lacks", dx101, windowsOnly(L"Windows 7", L"DirectX 9.0"),
         windowsOnly(L"Windows 10", L"DirectX 11.0"), "nocompare", "nocompare", "nocompare", "check-linux-windows-only"},
        {"the list names this Linux", linux, windowsOnly(L"Windows 7,Debian GNU/Linux 12 (bookworm)", L""),
         windowsOnly(L"Windows 10", L""), "std", "rec", "nocompare", nullptr},
        {"a Linux the machine is not", linux, windowsOnly(L"Windows 7,Ubuntu 22.04", L""),
         windowsOnly(L"Ubuntu 24.04", L""), "failed", "rec", "nocompare", nullptr},
        {"a Windows machine below the list", {L"Intel Core i9 CPU", L"GTX 1080", uint64_t{16} << 30, L"DirectX 11.0",
                                              L"Microsoft Windows XP Professional", uint64_t{150} << 30},
         windowsOnly(L"Windows 7", L""), windowsOnly(L"Windows 10", L""), "failed", "rec", "rec", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = OpenModeless();
        w->SetLocalConfig(c.machine, L"/home");
        w->ShowRequirements(c.recommended, c.standard);
        // This machine's own values, whatever the verdict.
        EXPECT_EQ(Text(*w, L"localsystemversionparam"), Narrow(c.machine.os.c_str()));
        EXPECT_EQ(Text(*w, L"localvcardparam"), Narrow(c.machine.gc.c_str()));
        // What was read, never a DirectX level this Linux machine does not have.
        EXPECT_EQ(Text(*w, L"localdirectxparam"), Narrow(c.machine.graphicsApi.c_str()));
        EXPECT_EQ(Verdict(*w, L"systemversion"), c.systemVerdict);
        EXPECT_EQ(Verdict(*w, L"directx"), c.directxVerdict);
        EXPECT_EQ(Verdict(*w, L"vcard"), c.cardVerdict);
        // CPU 950 against 300, 16 GiB against 2048 MB and 150 GiB against 1024 MB meet both levels
        // in every case, since windowsOnly uses the same values for both.
        EXPECT_EQ(Verdict(*w, L"cpu"), "rec");
        EXPECT_EQ(Verdict(*w, L"memory"), "rec");
        EXPECT_EQ(Verdict(*w, L"hd"), "rec");
        // The verdict that shows says so in words.
        for (const wchar_t* row : {L"systemversion", L"directx", L"vcard"}) {
            if (Verdict(*w, row) != "nocompare")
                continue;
            // The box's second item holds the text shown beside the "not comparable" mark.
            auto* box = static_cast<CContainerUI*>(Find(*w, std::wstring(L"hor") + row + L"nocompareresult")
                                                       ->GetInterface(L"Container"));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(Narrow(box->GetItemAt(1)->GetText()), " 无法比较") << Narrow(row);
        }
        if (c.grab)
            Grab(*w, c.grab);
        DestroyWindow(*w);
    }
}

TEST_F(CheckConfigWindow, AGameWithoutRequirementsHasNothingToCompare)
{
    auto w = OpenModeless();
    w->SetLocalConfig(Machine(), L"/home");
    // The graphics card requirement is blank ("  "), which counts as no requirement.
    const auto none = Requirement(L"", L"  ", 0, L"", L"", 0);
    w->ShowRequirements(none, none);
    // With nothing asked for, no row shows a verdict box at all, not even recommended.
    for (const wchar_t* row : {L"cpu", L"vcard", L"memory", L"directx", L"systemversion", L"hd"})
        EXPECT_EQ(Verdict(*w, row), "") << Narrow(row);
    EXPECT_EQ(Text(*w, L"checkingtexttip"), "该游戏暂无配置要求，没有可比较的项目。");
    EXPECT_EQ(Narrow(Find(*w, L"checkprogress")->GetBkImage()), "file='MainWnd/btn_boxstates.png' source='0,90,30,120'");
    EXPECT_EQ(Text(*w, L"localcpuparam"), "Intel Core i9 CPU");
    // Zero-megabyte requirements leave their lines empty rather than showing "0GB".
    for (const wchar_t* line : {L"stdmemoryparam", L"recmemoryparam", L"stdhdparam", L"rechdparam"})
        EXPECT_EQ(Text(*w, line), "") << Narrow(line);
    Grab(*w, "check-nothing-to-compare");
    DestroyWindow(*w);
}

TEST_F(CheckConfigWindow, FailureEndsTheSpinner)
{
    auto w = OpenModeless();
    w->SetLocalConfig(Machine(), L"/");
    // ProgressFrame is a static counter shared by every check window, so the test waits for it to
    // move instead of expecting a given frame.
    const int before = CCheckConfigWnd::ProgressFrame();
    ASSERT_TRUE(WaitFor([&] { return CCheckConfigWnd::ProgressFrame() != before; }, 2000));
    // While waiting, the spinner image comes from res/progress.png.
    EXPECT_NE(Narrow(Find(*w, L"checkprogress")->GetBkImage()).find("res/progress.png"), std::string::npos);
    w->ShowCheckFailed();
    EXPECT_EQ(Text(*w, L"checkingtexttip"), "检测失败！请稍后重试。");
    const int stopped = CCheckConfigWnd::ProgressFrame();
    // Pumping after the failure lets any timer still pending fire; the frame must stay put.
    kittest::Pump(150);
    EXPECT_EQ(CCheckConfigWnd::ProgressFrame(), stopped);
    EXPECT_EQ(Narrow(Find(*w, L"checkprogress")->GetBkImage()), "file='MainWnd/btn_boxstates.png' source='0,90,30,120'");
    Grab(*w, "check-failed");
    DestroyWindow(*w);
}

TEST_F(CheckConfigWindow, SpinnerFramesWrapAndAreShared)
{
    auto first = OpenModeless();
    auto second = OpenModeless();
    // Each tick is driven here, alternating between the windows, without a
    // pump in between (the real timers tick only from the event loop): every
    // tick shows the counter's frame in its own window and moves the one
    // shared counter on, wrapping after eleven.
    for (int tick = 0; tick < 30; ++tick) {
        CCheckConfigWnd& w = tick % 2 ? *second : *first;
        const int before = CCheckConfigWnd::ProgressFrame();
        // The counter has twelve frames, 0 to 11.
        ASSERT_GE(before, 0);
        ASSERT_LE(before, 11);
        SendMessage(w, WM_TIMER, CCheckConfigWnd::kProgressTimer, 0);
        SCOPED_TRACE("tick " + std::to_string(tick) + " from frame " + std::to_string(before));
        // Frame 11 wraps to 0; any other frame advances by one, whichever window ticked.
        EXPECT_EQ(CCheckConfigWnd::ProgressFrame(), before == 11 ? 0 : before + 1);
        // Each frame is a 34-pixel square taken from the frame before the tick: frame 3 shows
        // source='102,0,136,34'.
        const std::string x = std::to_string(34 * before);
        EXPECT_EQ(Narrow(Find(w, L"checkprogress")->GetBkImage()),
                  "file='res/progress.png' source='" + x + ",0," + std::to_string(34 * before + 34) + ",34'");
    }
    DestroyWindow(*first);
    DestroyWindow(*second);
}

TEST_F(CheckConfigWindow, EscAndTheCloseButtonClose)
{
    auto esc = OpenModeless();
    // Esc closes the window without a pump; WaitFor then waits until the handle is gone.
    SendMessage(*esc, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*esc); }));
    EXPECT_FALSE(esc->IsOpen());

    auto click = OpenModeless();
    TNotifyUI msg;
    msg.sType = L"click";
    msg.pSender = Find(*click, L"btnclose");
    ASSERT_NE(msg.pSender, nullptr);
    // The close button is reached through Notify with a click from "btnclose", as the paint
    // manager would deliver it.
    click->Notify(msg);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*click); }));
    // Other keys do nothing.
    auto other = OpenModeless();
    SendMessage(*other, WM_KEYDOWN, 'A', 0);
    kittest::Pump(30);
    EXPECT_TRUE(other->IsOpen());
    DestroyWindow(*other);
}

TEST_F(CheckConfigWindow, OpenReplacesAWindowStillOpenAndShowsModally)
{
    // The slot already holds an open modeless window that Open must replace.
    std::unique_ptr<CCheckConfigWnd> slot = OpenModeless();
    CCheckConfigWnd* previous = slot.get();
    const HWND previousHandle = *previous;
    bool checked = false;
    // Open runs modally, so this timer fires inside Open's own loop; it checks the new window and
    // then closes it with Esc to end the modal call.
    QTimer::singleShot(100, [&] {
        checked = true;
        EXPECT_FALSE(IsWindow(previousHandle));
        EXPECT_NE(slot.get(), previous);
        EXPECT_TRUE(slot->IsOpen());
        EXPECT_EQ(Text(*slot, L"localcpuparam"), "Intel Core i9 CPU");
        EXPECT_EQ(Text(*slot, L"localhdparam"), "/data 700MB");
        SendMessage(*slot, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // Open returns 1 after the modal window closes with Esc.
    EXPECT_EQ(CCheckConfigWnd::Open(slot, nullptr, Scorer(), Machine(), L"/data"), 1u);
    // Proves the checks ran inside Open rather than being skipped.
    EXPECT_TRUE(checked);
    ASSERT_NE(slot, nullptr);  // the holder releases the object
    // After Open returns, the object stays in the slot but its window is closed.
    EXPECT_FALSE(slot->IsOpen());

    // A record the collector has not filled is not handed over.
    QTimer::singleShot(100, [&] {
        // An empty machine record leaves the disk line empty, even with a path given.
        EXPECT_EQ(Text(*slot, L"localhdparam"), "");
        SendMessage(*slot, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // The return value is not checked here; only the empty disk line matters.
    CCheckConfigWnd::Open(slot, nullptr, Scorer(), LocalPCInfo{}, L"/data");
}
