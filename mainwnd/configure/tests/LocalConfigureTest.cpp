// The collector on a fixture machine: the record it publishes, the drive and
// free space of the download folder or the program folder, a reader during
// collection (also under ThreadSanitizer), and a collector destroyed while its
// thread still runs.
#include "configure/LocalConfigure.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FixtureMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("localconfigure-" + std::to_string(::getpid()));
        fs::remove_all(root);
        Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5 CPU  750 @ 2.67GHz\n");
        Write("proc/meminfo", "MemTotal: 8388608 kB\n");
        Write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        Write("pci.ids", "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t68f9  ATI Radeon HD 5450\n");
        Write("sys/class/drm/card0/device/vendor", "0x1002\n");
        Write("sys/class/drm/card0/device/device", "0x68f9\n");
        Write("sys/class/drm/card0/device/boot_vga", "1\n");
        fs::create_directories(root / "downloads");
        fs::create_directories(root / "program");
        root = fs::canonical(root);
        Write("proc/self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / " + (root / "downloads").string() +
                                         " rw - ext4 /dev/sda2 rw\n");
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    LocalConfigureSources Sources()
    {
        LocalConfigureSources s;
        s.root = root;
        s.pciIds = root / "pci.ids";
        s.glVersion = [] { return SysInfo::GLVersion{4, 5}; };
        s.downloadFolder = [this] { return download; };
        s.programFolder = [this] { return (root / "program").wstring(); };
        return s;
    }

    fs::path root;
    std::wstring download;
};

}  // namespace

TEST_F(FixtureMachine, PublishesTheCleanedRecord)
{
    CLocalConfigure collector(Sources());
    ASSERT_TRUE(collector.WaitCollected(10000));
    const LocalPCInfo info = collector.GetPCInfo();
    EXPECT_EQ(info.cpu, L"Intel Core i5 CPU  750 @ 2.67GHz");
    // Only the first "ATI" becomes "AMD".
    EXPECT_EQ(info.gc, L"Advanced Micro Devices, Inc. [AMD/AMD] ATI Radeon HD 5450");
    EXPECT_EQ(info.memory, 8ull << 30);
    EXPECT_EQ(info.directx, L"DirectX 11.0");
    EXPECT_EQ(info.graphicsApi, L"OpenGL 4.5");
    EXPECT_EQ(info.os, L"Debian GNU/Linux 12 (bookworm)");
    EXPECT_GT(info.diskFree, 0u);
}

TEST_F(FixtureMachine, DriveIsTheMountPointOfTheMeasuredFolder)
{
    CLocalConfigure collector(Sources());
    // Not signed in: the program folder, on "/".
    collector.GetPCInfo();
    EXPECT_EQ(collector.GetDriveText(), L"/");
    // Signed in: the download folder, on its own mount (not its first two
    // characters).
    download = (root / "downloads" / "").wstring();
    EXPECT_GT(collector.GetDiskDrive(), 0u);
    EXPECT_EQ(collector.GetDriveText(), (root / "downloads").wstring());
    // A folder text shorter than two characters counts as none.
    download = L"x";
    collector.GetPCInfo();
    EXPECT_EQ(collector.GetDriveText(), L"/");
    // A download folder not made yet (before the first download): its
    // nearest existing parent, on that parent's mount.
    download = (root / "downloads" / "TvrDownload" / "GID7" / "").wstring();
    EXPECT_GT(collector.GetPCInfo().diskFree, 0u);
    EXPECT_EQ(collector.GetDriveText(), (root / "downloads").wstring());
    download = (root / "gone").wstring();
    EXPECT_GT(collector.GetPCInfo().diskFree, 0u);
    EXPECT_EQ(collector.GetDriveText(), L"/");
}

TEST_F(FixtureMachine, WithoutOpenGLTheDirectXTextIsBare)
{
    auto sources = Sources();
    sources.glVersion = [] { return std::optional<SysInfo::GLVersion>(); };
    fs::remove_all(root / "sys");
    CLocalConfigure collector(sources);
    ASSERT_TRUE(collector.WaitCollected(10000));
    const LocalPCInfo info = collector.GetPCInfo();
    EXPECT_EQ(info.directx, L"DirectX ");
    EXPECT_EQ(info.graphicsApi, L"") << "nothing read, nothing shown";
    EXPECT_EQ(info.gc, L"");
}

// The graphics card by the PCI list first; without a PCI graphics device, by
// the OpenGL renderer's name; without either, none.
TEST_F(FixtureMachine, GraphicsCardFallsBackToTheRenderersName)
{
    const struct {
        const char* what;
        bool pciDevice;
        std::optional<SysInfo::GLVersion> gl;
        const wchar_t* card;
    } cases[] = {
        {"a PCI card and a renderer", true, SysInfo::GLVersion{4, 5, "llvmpipe (LLVM 15.0.6, 256 bits)"},
         L"Advanced Micro Devices, Inc. [AMD/AMD] ATI Radeon HD 5450"},
        {"no PCI card, a renderer", false, SysInfo::GLVersion{4, 5, "llvmpipe (LLVM 15.0.6, 256 bits)"},
         L"llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"no PCI card, a renderer cleaned as a card", false, SysInfo::GLVersion{4, 6, " ATI Radeon(TM) RX 580 "},
         L"AMD Radeon RX 580"},
        {"no PCI card, a renderer without name", false, SysInfo::GLVersion{3, 3, ""}, L""},
        {"no PCI card, no OpenGL", false, std::nullopt, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.pciDevice)
            fs::remove_all(root / "sys" / "class" / "drm");
        auto sources = Sources();
        sources.glVersion = [gl = c.gl] { return gl; };
        CLocalConfigure collector(sources);
        ASSERT_TRUE(collector.WaitCollected(10000));
        EXPECT_EQ(collector.GetPCInfo().gc, c.card);
    }
}

// A reader never sees half a record: the processor name and the system name are
// published together.
TEST_F(FixtureMachine, ReadersSeeTheEmptyOrTheWholeRecord)
{
    for (int round = 0; round < 20; ++round) {
        CLocalConfigure collector(Sources());
        bool whole = false;
        while (!whole) {
            const LocalPCInfo info = collector.GetPCInfo();
            ASSERT_EQ(info.cpu.empty(), info.os.empty());
            ASSERT_EQ(info.cpu.empty(), info.memory == 0);
            whole = !info.cpu.empty();
        }
    }
}

// The owner may go while the collector is still reading (a plug-in unloaded at
// once): the destructor waits for the thread instead of leaving it to write
// into freed memory (AddressSanitizer reports that use).
TEST_F(FixtureMachine, DestroyedWhileCollecting)
{
    std::atomic<bool> release{false};
    std::atomic<bool> reading{false};
    auto sources = Sources();
    sources.glVersion = [&] {
        reading = true;
        while (!release)
            std::this_thread::yield();
        return std::optional<SysInfo::GLVersion>(SysInfo::GLVersion{3, 0});
    };
    auto collector = std::make_unique<CLocalConfigure>(sources);
    while (!reading)
        std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    collector.reset();  // returns only after the thread ended
    EXPECT_TRUE(release);
    releaser.join();
}

TEST(ThisMachine, CollectsThisMachine)
{
    CLocalConfigure collector;
    ASSERT_TRUE(collector.WaitCollected(30000));
    const LocalPCInfo info = collector.GetPCInfo();
    EXPECT_FALSE(info.cpu.empty());
    EXPECT_GT(info.memory, 0u);
    EXPECT_EQ(info.directx.rfind(L"DirectX ", 0), 0u);
    EXPECT_FALSE(info.os.empty());
    EXPECT_GT(info.diskFree, 0u);
    EXPECT_FALSE(collector.GetDriveText().empty());
}
