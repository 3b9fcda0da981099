// The machine readers on small fixture trees (two processor architectures,
// graphics devices with and without a boot VGA flag, an id the list lacks,
// memory blocks and meminfo alone, os-release variants, escaped mount points),
// and once on this machine.
#include "sysinfo/SysInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace SysInfo;

namespace {

// A fixture tree in a folder of its own, removed at the end.
class Tree {
public:
    // Each tree's folder name joins the process id and a counter that grows with every tree made,
    // so two trees in one test, or tests run at once in separate processes, never share a folder.
    Tree() : m_root(fs::temp_directory_path() / ("sysinfo-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count)))
    {
        // A folder left with the same name by an earlier run is emptied first, so no old file can
        // change a case.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // The root is made canonical only after it exists, because canonical needs an existing
        // path. Strings built from root() then compare equal to the paths the readers return, even
        // when the temporary folder is reached through a symbolic link.
        m_root = fs::canonical(m_root);
    }
    // Removing the whole tree in the destructor means a failing assertion still cleans up the
    // folder.
    ~Tree() { fs::remove_all(m_root); }
    const fs::path& root() const { return m_root; }
    // The relative path is placed under the root and missing parent folders are created, so a
    // fixture mirrors the absolute path the reader looks for. The file is overwritten with text.
    void Write(const std::string& relative, const std::string& text) const
    {
        const fs::path file = m_root / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any reader opens it.
        std::ofstream(file) << text;
    }

private:
    // This counter is shared by every Tree in the process and is only incremented.
    static inline int s_count = 0;
    fs::path m_root;
};

// A few entries in the id list's own format.
const char* kPciIds =
    "# test list\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t68f9  Cedar [Radeon HD 5000/6000/7350/8350 Series]\n"
    "10de  NVIDIA Corporation\n"
    "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
    "8086  Intel Corporation\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n";

// A bootVga below zero writes no boot_vga file at all, which is a different case from a flag of 0.
void Card(const Tree& t, const std::string& card, const std::string& vendor, const std::string& device, int bootVga)
{
    const std::string dir = "sys/class/drm/" + card + "/device/";
    t.Write(dir + "vendor", vendor + "\n");
    t.Write(dir + "device", device + "\n");
    if (bootVga >= 0)
        t.Write(dir + "boot_vga", std::to_string(bootVga) + "\n");
}

}  // namespace

// Each case gets a fresh tree holding only proc/cpuinfo. The expected name comes from the "model
// name" line, the capitalised "Processor" line or the "cpu" line, and is empty when none of them
// is present.
TEST(SysInfoFixtures, ProcessorOfEachArchitecture)
{
    const struct {
        const char* what;
        const char* cpuinfo;
        const char* name;
    } cases[] = {
        {"x86, two processors",
         "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n\n"
         "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n",
         "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz"},
        {"32-bit ARM", "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n",
         "ARMv7 Processor rev 4 (v7l)"},
        {"POWER", "processor\t: 0\ncpu\t\t: POWER9 (architected), altivec supported\n",
         "POWER9 (architected), altivec supported"},
        {"no name at all", "processor\t: 0\nBogoMIPS\t: 48.00\n", ""},
    };
    for (const auto& c : cases) {
        // All cases run in one test, so the trace tags each failure with its case.
        SCOPED_TRACE(c.what);
        Tree t;
        t.Write("proc/cpuinfo", c.cpuinfo);
        EXPECT_EQ(ProcessorName(t.root()), c.name);
    }
    // A tree with no proc/cpuinfo at all must give an empty name, not an error.
    Tree none;
    EXPECT_EQ(ProcessorName(none.root()), "");
}

TEST(SysInfoFixtures, GraphicsCardBootVgaFirstAndNamedFromTheList)
{
    Tree t;
    t.Write("pci.ids", kPciIds);
    // card0 is a second card; card1 shows the boot screen; connectors and
    // render nodes are no devices.
    Card(t, "card0", "0x10de", "0x1c82", 0);
    // card1 carries boot_vga 1, so it must win although card0 comes first. Its name is the list's
    // vendor name, a space, then its device name.
    Card(t, "card1", "0x1002", "0x68f9", 1);
    // Connector and render-node entries sit beside the cards in sys/class/drm but have no vendor
    // or device files, so they must not be taken as cards.
    t.Write("sys/class/drm/card1-HDMI-A-1/status", "connected\n");
    t.Write("sys/class/drm/renderD128/dev", "226:128\n");
    EXPECT_EQ(GraphicsCardName(t.root(), t.root() / "pci.ids"),
              "Advanced Micro Devices, Inc. [AMD/ATI] Cedar [Radeon HD 5000/6000/7350/8350 Series]");

    // Without any boot flag the kernel's first card counts; a platform display
    // controller without PCI ids is passed over.
    Tree u;
    u.Write("pci.ids", kPciIds);
    // This card0 has a device folder with only a uevent file and no ids, so it must be skipped.
    u.Write("sys/class/drm/card0/device/uevent", "DRIVER=vc4-drm\n");
    Card(u, "card10", "0x8086", "0x3e92", -1);
    Card(u, "card2", "0x10de", "0x1c82", -1);
    // card2 is expected over card10, so "first" means the lowest card number, not text order, in
    // which "card10" sorts before "card2".
    EXPECT_EQ(GraphicsCardName(u.root(), u.root() / "pci.ids"), "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]");
}

TEST(SysInfoFixtures, GraphicsCardUnknownIdAndNoDevice)
{
    Tree t;
    t.Write("pci.ids", kPciIds);
    // The vendor id is in the list, but this device id is not listed under it.
    Card(t, "card0", "0x8086", "0x9999", 1);
    const std::string unknownDevice = GraphicsCardName(t.root(), t.root() / "pci.ids");
    // rfind with position 0 tests for a prefix. The vendor still comes from the list while the
    // unknown device is shown by its number.
    EXPECT_EQ(unknownDevice.rfind("Intel Corporation ", 0), 0u) << unknownDevice;
    EXPECT_NE(unknownDevice.find("9999"), std::string::npos) << unknownDevice;

    Tree v;
    v.Write("pci.ids", kPciIds);
    // A vendor id missing from the list must appear as its number in the name.
    Card(v, "card0", "0xabcd", "0x1234", 1);
    const std::string unknownVendor = GraphicsCardName(v.root(), v.root() / "pci.ids");
    EXPECT_NE(unknownVendor.find("abcd"), std::string::npos) << unknownVendor;

    Tree none;
    // A tree with no sys/class/drm gives an empty name.
    EXPECT_EQ(GraphicsCardName(none.root(), none.root() / "pci.ids"), "");
    // A missing id list names by numbers instead of failing.
    EXPECT_NE(GraphicsCardName(t.root(), t.root() / "missing.ids").find("8086"), std::string::npos);
}

TEST(SysInfoFixtures, MemoryFromOnlineBlocksElseMeminfo)
{
    Tree blocks;
    // block_size_bytes is hexadecimal: 0x8000000 is 134217728 bytes.
    blocks.Write("sys/devices/system/memory/block_size_bytes", "8000000\n");  // 128 MiB
    blocks.Write("sys/devices/system/memory/memory0/online", "1\n");
    blocks.Write("sys/devices/system/memory/memory1/online", "1\n");
    // An offline block must not be counted.
    blocks.Write("sys/devices/system/memory/memory7/online", "0\n");
    blocks.Write("sys/devices/system/memory/memory32/online", "1\n");
    // auto_online_blocks sits among the memoryN folders but is not a block.
    blocks.Write("sys/devices/system/memory/auto_online_blocks", "online\n");
    blocks.Write("proc/meminfo", "MemTotal:        1000 kB\n");
    // memory0, memory1 and memory32 are online, so 3 × 134217728 = 402653184 bytes. The numbering
    // gap does not matter, and MemTotal is ignored when the blocks give a size.
    EXPECT_EQ(MemoryBytes(blocks.root()), 3ull * 128 * 1024 * 1024);

    Tree meminfo;
    meminfo.Write("proc/meminfo", "MemTotal:       16318124 kB\nMemFree:         1024 kB\n");
    // MemTotal is in kB: 16318124 × 1024 = 16709758976 bytes. Other lines are ignored.
    EXPECT_EQ(MemoryBytes(meminfo.root()), 16318124ull * 1024);

    // Blocks that say nothing useful fall back to meminfo.
    Tree broken;
    // A block size that does not parse makes the blocks unusable, even with a block online.
    broken.Write("sys/devices/system/memory/block_size_bytes", "zz\n");
    broken.Write("sys/devices/system/memory/memory0/online", "1\n");
    broken.Write("proc/meminfo", "MemTotal: 2048 kB\n");
    EXPECT_EQ(MemoryBytes(broken.root()), 2048ull * 1024);

    Tree none;
    // With neither the blocks nor meminfo present, the result is 0.
    EXPECT_EQ(MemoryBytes(none.root()), 0u);
}

// The cases cover double quotes, no quotes, a backslash-escaped quote, single quotes, a file with
// no PRETTY_NAME (which gives "Linux"), and a file found only under usr/lib.
TEST(SysInfoFixtures, OsReleaseVariants)
{
    const struct {
        const char* what;
        const char* file;
        const char* text;
        const char* name;
    } cases[] = {
        {"quoted", "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"unquoted", "etc/os-release", "PRETTY_NAME=Alpine\nID=alpine\n", "Alpine"},
        {"escaped quote", "etc/os-release", "PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS"},
        {"without PRETTY_NAME", "etc/os-release", "NAME=Something\nID=something\n", "Linux"},
        {"only the vendor's copy", "usr/lib/os-release", "PRETTY_NAME='Fedora Linux 39'\n", "Fedora Linux 39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.Write(c.file, c.text);
        EXPECT_EQ(OsPrettyName(t.root()), c.name);
    }
    Tree none;
    // With no os-release in either place the result is empty, unlike a file that merely lacks
    // PRETTY_NAME.
    EXPECT_EQ(OsPrettyName(none.root()), "");
}

TEST(SysInfoFixtures, DiskMountPointIsTheLongestThatHoldsTheFolder)
{
    Tree t;
    const std::string base = t.root().string();
    // The folders must really exist: free space is measured on them, and a missing folder is
    // resolved through its nearest existing parent.
    fs::create_directories(t.root() / "a b" / "x");
    fs::create_directories(t.root() / "abc");
    fs::create_directories(t.root() / "ab");
    // The mount point "<base>/a b" is written as mountinfo escapes it.
    t.Write("proc/self/mountinfo",
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "40 22 8:2 / " + base + " rw - ext4 /dev/sda2 rw\n"
            "41 40 8:3 / " + base + "/a\\040b rw - ext4 /dev/sda3 rw\n"
            "42 40 8:4 / " + base + "/ab rw - ext4 /dev/sda4 rw\n"
            "garbage line\n");
    // Each folder expects the longest mount point that contains it as whole path components. The
    // garbage line must be skipped without failing the parse.
    const struct {
        fs::path folder;
        std::string mount;
    } cases[] = {
        {t.root() / "a b" / "x", base + "/a b"},
        {t.root() / "abc", base},  // "<base>/ab" is no parent of "<base>/abc"
        {t.root() / "ab" / "", base + "/ab"},
        {t.root(), base},
        {"/", "/"},
        // Folders not made yet: those of their nearest existing parent.
        {t.root() / "a b" / "x" / "Downloads" / "GID1", base + "/a b"},
        {t.root() / "missing" / "", base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // The second argument is the root under which proc/self/mountinfo is read. Free space is
        // measured on the real filesystem, so it must be positive.
        const auto disk = Disk(c.folder, t.root());
        ASSERT_TRUE(disk.has_value());
        EXPECT_EQ(disk->mountPoint, c.mount);
        EXPECT_GT(disk->freeBytes, 0u);
    }
    // An empty folder gives no value.
    EXPECT_FALSE(Disk("", t.root()).has_value());
    // Without a mount table the space is still measured.
    Tree empty;
    // A tree without mountinfo still gives a value, with an empty mount point.
    const auto bare = Disk(empty.root(), empty.root());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->mountPoint, "");
}

TEST(SysInfoFixtures, GLVersionTexts)
{
    const struct {
        const char* text;
        int major, minor;
    } cases[] = {{"4.6 (Core Profile) Mesa 22.3.6", 4, 6},
                 {"3.1 Mesa 22.3.6", 3, 1},
                 {"OpenGL ES 3.2 Mesa 22.3.6", 3, 2},
                 {"2.1 NVIDIA 470.0", 2, 1}};
    // Each text must yield its leading major.minor pair, after an "OpenGL ES " prefix where there
    // is one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = ParseGLVersion(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
    }
    EXPECT_FALSE(ParseGLVersion("").has_value());
    EXPECT_FALSE(ParseGLVersion("Mesa").has_value());
    // A lone number with no ".minor" is rejected, as is text without digits.
    EXPECT_FALSE(ParseGLVersion("4").has_value());
}

// The real files of this machine: what a user's client reads.
TEST(SysInfoMachine, ReadsThisMachine)
{
    // Passing "/" as the root makes every reader use this machine's real files.
    EXPECT_FALSE(ProcessorName("/").empty());
    // 64ull << 20 is 67108864 bytes (64 MiB), a floor that any machine running the tests passes.
    EXPECT_GT(MemoryBytes("/"), 64ull << 20);
    EXPECT_FALSE(OsPrettyName("/").empty());
    const auto disk = Disk(fs::temp_directory_path());
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->mountPoint.front(), '/');
    // A machine without a DRM device (a container) has no card name.
    const std::string card = GraphicsCardName("/");
    // The card name must be empty exactly when /sys/class/drm is absent.
    EXPECT_EQ(card.empty(), !fs::exists("/sys/class/drm"));
    // Mesa's surfaceless platform offers at least its software renderer.
    const auto gl = OpenGLVersion();
    // No GL context is a valid outcome, so the fields are checked only when a version came back.
    if (gl) {
        EXPECT_GE(gl->major, 1);
        EXPECT_FALSE(gl->renderer.empty()) << "a driver that gives its version names its renderer";
    }
    // The line is printed so a test log shows what this machine reported.
    std::printf("this machine: %s | %s | %llu bytes | GL %s (%s) | %s\n", ProcessorName("/").c_str(), card.c_str(),
                static_cast<unsigned long long>(MemoryBytes("/")),
                gl ? (std::to_string(gl->major) + "." + std::to_string(gl->minor)).c_str() : "none",
                gl ? gl->renderer.c_str() : "", OsPrettyName("/").c_str());
}
