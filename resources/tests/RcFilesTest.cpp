// Resource records, the names and validation of cached files, and the cleaning
// of old files.
#include "CachedRcInfo.h"
#include "DiskCacheClearer.h"
#include "ImageValidator.h"
#include "RcFileName.h"
#include "comm/HashHelper.h"
#include "util/PictureLimits.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under /tmp, and the destructor removes the whole tree the test
// wrote. If mkdtemp fails, m_path stays empty.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/tvr-rc-XXXXXX";
        // mkdtemp overwrites the X's in place, which is why the pattern is a writable array and
        // not a literal.
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }
    // The wide form is for the RcMgr calls, which take std::wstring paths.
    std::wstring wpath() const { return fs::path(m_path).wstring(); }

private:
    std::string m_path;
};

// Missing parent folders are made first, so tests can write nested names such as "sub/old". The
// temporary stream is flushed and closed at the end of the statement.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A new record starts in RC_STATE_NONE with no local path. Across all four states, available() is
// true only for RC_STATE_AVAILABLE.
TEST(RcInfo, StatesAndAvailability)
{
    RcMgr::RcInfo info(42, RcMgr::RC_TYPE_IMAGE, L"http://h/p.png", L"");
    EXPECT_EQ(info.getState(), RcMgr::RC_STATE_NONE);
    EXPECT_FALSE(info.available());
    EXPECT_TRUE(info.localPath.empty());
    EXPECT_EQ(info.getId(), 42u);
    EXPECT_EQ(info.getType(), RcMgr::RC_TYPE_IMAGE);
    for (int state : {RcMgr::RC_STATE_NONE, RcMgr::RC_STATE_DOWNLOADING, RcMgr::RC_STATE_LOADING,
                      RcMgr::RC_STATE_AVAILABLE}) {
        info.setState(state);
        EXPECT_EQ(info.available(), state == RcMgr::RC_STATE_AVAILABLE) << state;
    }
}

// The expected name is the 32-bit id, an underscore, the 64-bit URL hash in 16 hex digits, then
// the extension. The extension is lower-cased and cut at '?' and '#'. Images and slash-less URLs
// fall back to png; OTHER falls back to dat when the extension is unusable. Of the two seed URLs
// with a query, one gets torrent and the other no path at all.
TEST(RcFileName, NamesFromHashesAndASanitisedExtension)
{
    TempFolder folder;
    const std::wstring dir = folder.wpath() + L"/";
    struct Case {
        const wchar_t* url;
        int type;
        const wchar_t* extension;  // null: no path at all
    };
    const Case cases[] = {
        {L"http://h/a/pic.PNG", RcMgr::RC_TYPE_IMAGE, L"png"},
        {L"http://h/a/pic", RcMgr::RC_TYPE_IMAGE, L"png"},
        {L"http://h/a/pic.jpg?v=2#top", RcMgr::RC_TYPE_IMAGE, L"jpg"},
        {L"http://h/a/pic.p%2Fg", RcMgr::RC_TYPE_IMAGE, L"png"},
        {L"no-slash-at-all", RcMgr::RC_TYPE_SEED, L"png"},
        {L"no-slash-at-all", RcMgr::RC_TYPE_HTML, L"png"},
        {L"http://h/get?id=123&x=1", RcMgr::RC_TYPE_SEED, L"torrent"},
        {L"http://h/get?id=123", RcMgr::RC_TYPE_SEED, nullptr},
        {L"http://h/page.html", RcMgr::RC_TYPE_HTML_B, L"html"},
        {L"http://h/..", RcMgr::RC_TYPE_OTHER, L"dat"},
        {L"http://h/x/..%2F..%2Fetc%2Fpasswd", RcMgr::RC_TYPE_OTHER, L"dat"},
        {L"http://h/archive.tar.gzipped", RcMgr::RC_TYPE_OTHER, L"gzipped"},
        {L"http://h/archive.tar.gzipped12", RcMgr::RC_TYPE_OTHER, L"dat"},
    };
    for (const Case& c : cases) {
        // The id comes from the same hash QueryResource uses, so these names match what the
        // manager would look for.
        const uint32_t id = HashHelper::UnsignedHashCode(c.url);
        const RcMgr::RcFileName name = RcMgr::makeRcFileName(id, c.url, dir, c.type);
        // The no-path case still reports result 0, with an empty fullPath.
        if (!c.extension) {
            EXPECT_EQ(name.result, 0) << c.url;
            EXPECT_TRUE(name.fullPath.empty()) << c.url;
            continue;
        }
        wchar_t expected[128];
        // %016llx zero-pads the hash to 16 digits, so every name has the same shape.
        swprintf(expected, 128, L"%u_%016llx.%ls", id, static_cast<unsigned long long>(RcMgr::urlHash64(c.url)),
                 c.extension);
        EXPECT_EQ(name.fileName, expected) << c.url;
        EXPECT_EQ(name.fullPath, dir + expected) << c.url;
        // 0 means the file is not on disk yet; nothing has been written to the folder at this
        // point.
        EXPECT_EQ(name.result, 0) << c.url;
    }
    // Two URLs with one id never share a file.
    const auto a = RcMgr::makeRcFileName(7, L"http://h/a.png", dir, RcMgr::RC_TYPE_IMAGE);
    const auto b = RcMgr::makeRcFileName(7, L"http://h/b.png", dir, RcMgr::RC_TYPE_IMAGE);
    EXPECT_NE(a.fileName, b.fileName);
    // Existence, and the folder joined with one separator.
    writeFile(folder.path() + "/" + fs::path(a.fileName).string(), "x");
    // The folder is given without a trailing slash, yet the file written earlier is found (result
    // 1). That shows the separator is added and that an existing file reports 1.
    EXPECT_EQ(RcMgr::makeRcFileName(7, L"http://h/a.png", folder.wpath(), RcMgr::RC_TYPE_IMAGE).result, 1);
    // An empty URL or an empty folder gives -1, which onLoad turns straight into RC_STATE_NONE.
    EXPECT_EQ(RcMgr::makeRcFileName(7, L"", dir, RcMgr::RC_TYPE_IMAGE).result, -1);
    EXPECT_EQ(RcMgr::makeRcFileName(7, L"http://h/a.png", L"", RcMgr::RC_TYPE_IMAGE).result, -1);
}

// Files with png, jpg, gif, bmp or ico extensions must decode fully. Junk or cut bytes under those
// extensions, and under jpeg, fail. junk.dat and junk.PNG are expected to pass, and nodot to fail.
// The dotted folder name checks that nodot, having no extension of its own, still fails.
TEST(ImageValidation, DecodesPicturesOnly)
{
    TempFolder folder;
    const std::string dir = folder.path() + "/has.dot.folder/";
    fs::create_directories(dir);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (const char* format : {"png", "jpg", "bmp", "ico"})
        ASSERT_TRUE(image.save(QString::fromStdString(dir + "good." + format), format)) << format;
    // Qt writes no GIF: a 1x1 picture byte for byte.
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
                                        '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D',
                                        1, 0, ';'};
    writeFile(dir + "good.gif", std::string(reinterpret_cast<const char*>(gif), sizeof(gif)));
    std::ifstream in(dir + "good.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of a valid PNG keeps a sound header but loses its data, so the check must fail in
    // decoding, not at the header.
    writeFile(dir + "truncated.png", png.substr(0, png.size() / 2));
    writeFile(dir + "junk.jpg", "this is not a picture at all");
    writeFile(dir + "junk.jpeg", "nor is this");
    writeFile(dir + "junk.dat", "any bytes");
    writeFile(dir + "junk.PNG", "upper-case extensions are not pictures here");
    writeFile(dir + "nodot", "no extension");

    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"good.png", true},      {"good.jpg", true},       {"good.gif", true},  {"good.bmp", true},
        {"good.ico", true},      {"truncated.png", false}, {"junk.jpg", false}, {"junk.jpeg", false},
        {"junk.dat", true},      {"junk.PNG", true},       {"nodot", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RcMgr::isValidImageFile(fs::path(dir + c.name).wstring()), c.valid) << c.name;
}

// A picture is bounded before it is decoded: by its file's size, then by the
// dimensions its header declares (a small file may declare a huge picture).
TEST(ImageValidation, PicturesOverTheBoundsAreRefusedBeforeDecoding)
{
    // The ordinary picture here is the control that passes every bound.
    TempFolder folder;
    const std::string dir = folder.path() + "/";
    QImage game(240, 110, QImage::Format_RGB32);
    game.fill(Qt::darkGreen);
    ASSERT_TRUE(game.save(QString::fromStdString(dir + "game.png"), "png"));
    // 68 bytes whose header declares 100,000 x 100,000 pixels (40 GB decoded).
    static const unsigned char huge[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x01, 0x86, 0xa0, 0x00, 0x01, 0x86, 0xa0, 0x08, 0x06, 0x00, 0x00, 0x00, 0xa8, 0x52, 0x0b, 0xc8, 0x00,
        0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x40, 0x05, 0x00, 0x00, 0x10, 0x00,
        0x01, 0x39, 0xbd, 0x8f, 0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    writeFile(dir + "huge.png", std::string(reinterpret_cast<const char*>(huge), sizeof(huge)));
    // A picture that decodes, with bytes after its end: one past the file bound.
    std::ifstream in(dir + "game.png", std::ios::binary);
    std::string padded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Zero bytes after the end of the PNG make the file one byte over kMaxFileBytes. Only the size
    // check can refuse it. Cutting it back to exactly the bound must pass, which shows the file
    // bound is inclusive.
    padded.resize(Util::PictureLimits::kMaxFileBytes + 1, '\0');
    writeFile(dir + "padded.png", padded);
    padded.resize(Util::PictureLimits::kMaxFileBytes);
    writeFile(dir + "atbound.png", padded);
    // Pictures that decode (a few kilobytes each): at the pixel bound and one
    // column past it.
    for (const auto& [name, width] : {std::pair{"square.png", 2048}, std::pair{"wider.png", 2049}}) {
        // A one-colour fill compresses to a few kilobytes, so both files pass the file bound. Only
        // the pixel bound separates 2048 x 2048 from one column more.
        QImage plain(width, 2048, QImage::Format_RGB32);
        plain.fill(Qt::darkBlue);
        ASSERT_TRUE(plain.save(QString::fromStdString(dir + name), "png")) << name;
    }

    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"game.png", true},      // a game's picture
        {"huge.png", false},     // huge declared dimensions
        {"padded.png", false},   // a file over the bound
        {"atbound.png", true},   // a file at the bound
        {"square.png", true},    // 2048 x 2048
        {"wider.png", false},    // 2049 x 2048
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcMgr::isValidImageFile(fs::path(dir + c.name).wstring()), c.valid) << c.name;
}

// A valid file makes the record available, with localPath set to it. A failing file returns the
// state to NONE and deletes the file, so a later query fetches it anew. An empty path simply
// fails.
TEST(CachedRcInfo, LoadDataValidatesOrDeletes)
{
    TempFolder folder;
    const std::string good = folder.path() + "/1.png";
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(good), "png"));
    const std::string bad = folder.path() + "/2.png";
    writeFile(bad, "broken");

    // The last argument is the record's time, as QueryResource passes the clock's current seconds.
    RcMgr::CachedRcInfo ok(1, RcMgr::RC_TYPE_IMAGE, L"http://h/1.png", L"", 100);
    // The state is set to LOADING, as load() does before the job reaches loadData.
    ok.setState(RcMgr::RC_STATE_LOADING);
    EXPECT_TRUE(ok.loadData(fs::path(good).wstring()));
    EXPECT_TRUE(ok.available());
    EXPECT_EQ(ok.localPath, fs::path(good).wstring());

    RcMgr::CachedRcInfo broken(2, RcMgr::RC_TYPE_IMAGE, L"http://h/2.png", L"", 100);
    broken.setState(RcMgr::RC_STATE_LOADING);
    EXPECT_FALSE(broken.loadData(fs::path(bad).wstring()));
    EXPECT_EQ(broken.getState(), RcMgr::RC_STATE_NONE);
    EXPECT_FALSE(fs::exists(bad)) << "a file that fails validation is deleted";
    EXPECT_FALSE(broken.loadData(L""));
}

// Both times are set to whole seconds. AT_SYMLINK_NOFOLLOW changes the named path itself, not what
// a link points to. The ASSERT ends this helper on failure, not the calling test.
void setTimes(const std::string& path, time_t atime, time_t mtime)
{
    struct timespec times[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The age limit is the start time minus 7 days. In this folder, only the file with both times
// older than that is deleted: old goes, recent (6 days) stays. written, with a 30-day access time
// but a 1-day write, also stays.
TEST(DiskCacheClearer, DeletesOnlyOldFilesOfTheFolder)
{
    TempFolder folder;
    const std::string other = folder.path() + "/Cache/Picture/other/";
    const time_t start = 1'700'000'000;
    const time_t day = 24 * 3600;
    writeFile(other + "old", "8 days");
    setTimes(other + "old", start - 8 * day, start - 8 * day);
    writeFile(other + "recent", "6 days");
    setTimes(other + "recent", start - 6 * day, start - 6 * day);
    // Mounted without access times: the access time stays at creation.
    writeFile(other + "written", "written a day ago");
    setTimes(other + "written", start - 30 * day, start - day);
    writeFile(other + "sub/old", "in a sub-folder");
    setTimes(other + "sub/old", start - 30 * day, start - 30 * day);
    // The link points at old. It must still be a link after old is deleted, so links are not
    // followed or removed.
    symlink((other + "old").c_str(), (other + "link").c_str());

    // A fixed start time, not the clock, keeps the ages exact.
    RcMgr::DiskCacheClearer cleaner(start);
    EXPECT_EQ(cleaner.ageLimit(), start - 7 * day);
    cleaner.clearFolder(fs::path(other).wstring());
    EXPECT_FALSE(fs::exists(other + "old"));
    EXPECT_TRUE(fs::exists(other + "recent"));
    EXPECT_TRUE(fs::exists(other + "written"));
    // Files inside sub-folders are left alone, even at 30 days.
    EXPECT_TRUE(fs::exists(other + "sub/old"));
    EXPECT_TRUE(fs::is_symlink(other + "link"));

    // Outside a "Cache" folder nothing is ever deleted.
    const std::string elsewhere = folder.path() + "/Data/other/";
    writeFile(elsewhere + "old", "8 days");
    setTimes(elsewhere + "old", start - 8 * day, start - 8 * day);
    cleaner.clearFolder(fs::path(elsewhere).wstring());
    // An empty folder, as getFolderPath returns when there is no cache root, must delete nothing.
    cleaner.clearFolder(L"");
    EXPECT_TRUE(fs::exists(elsewhere + "old"));
}

}  // namespace
