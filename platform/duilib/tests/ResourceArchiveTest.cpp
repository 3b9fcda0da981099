/*
 * Tests ResourceArchive's static resource lookup. Each test makes its own temporary folder and
 * writes a zip with minizip, or plain or special files, into it. It then calls SetResourcePath and
 * SetResourceZip and checks what ReadResource returns. The Folder helper resets the archive's
 * static state and deletes the folder when it is destroyed, so no test sees an earlier test's
 * archive. The cases cover name normalisation, refusal of names that climb out or are absolute,
 * reading from the folder when no zip opens, a failed CRC leaving the output untouched, bounds on
 * announced sizes and on entry counts, and special files that must not block.
 */
#include "duilib/ResourceArchive.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <zip.h>

using DuiLib::ResourceArchive;

namespace {

// mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string and
// its data() is passed.
struct Folder {
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tvr-skin-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    // The reset comes before the removal, so the archive's static state no longer names the zip
    // when its files go away.
    ~Folder() {
        ResourceArchive::Reset();
        std::filesystem::remove_all(path);
    }
    std::string path;
};

// When method is 0 the entries are stored raw and the compression level passed is 0; otherwise
// they are deflated at the default level. An ASSERT in this void helper returns from the helper
// only.
void MakeZip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries,
             int method = Z_DEFLATED) {
    zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info {};
        ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                        method ? Z_DEFAULT_COMPRESSION : 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// The string is widened byte by byte, which is correct only for ASCII paths.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(ResourceArchive, ReadsFromTheSkinArchive) {
    Folder skin;
    const std::string layout = "<Window size=\"800,600\"><Label text=\"\xe7\x89\x88\"/></Window>";
    // The 200000 bytes cycle through 251 values, so any dropped, repeated or shifted chunk changes
    // the content that is compared below.
    std::string image(200000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i % 251);
    MakeZip(skin.path + "/TVR.ui", {{"MainWnd/main.xml", layout}, {"MainWnd/img/logo.png", image}});

    ResourceArchive::SetResourcePath(W(skin.path));
    // The path is stored with a trailing slash added.
    EXPECT_EQ(ResourceArchive::GetResourcePath(), W(skin.path) + L"/");
    ASSERT_TRUE(ResourceArchive::SetResourceZip(L"TVR.ui"));
    EXPECT_EQ(ResourceArchive::GetResourceZip(), W(skin.path) + L"/TVR.ui");

    std::string data;
    ASSERT_TRUE(ResourceArchive::ReadResource(L"MainWnd/main.xml", data));
    EXPECT_EQ(data, layout);
    // Backslashes are read as separators.
    ASSERT_TRUE(ResourceArchive::ReadResource(L"MainWnd\\img\\logo.png", data));
    EXPECT_EQ(data, image);
    ASSERT_TRUE(ResourceArchive::ReadResource(L"mainwnd/MAIN.xml", data));  // case as Windows paths
    EXPECT_EQ(data, layout);
    // A leading "./" and a doubled slash are normalised away before the lookup.
    ASSERT_TRUE(ResourceArchive::ReadResource(L"./MainWnd//main.xml", data));
    EXPECT_FALSE(ResourceArchive::ReadResource(L"MainWnd/absent.xml", data));
    // Names that climb out or are absolute are refused even for the archive.
    EXPECT_FALSE(ResourceArchive::ReadResource(L"../TVR.ui", data));
    EXPECT_FALSE(ResourceArchive::ReadResource(L"MainWnd/../../x", data));
    EXPECT_FALSE(ResourceArchive::ReadResource(L"/etc/passwd", data));
    EXPECT_FALSE(ResourceArchive::ReadResource(L"", data));
}

TEST(ResourceArchive, WithoutArchiveReadsTheFolder) {
    Folder skin;
    std::filesystem::create_directories(skin.path + "/Html");
    std::ofstream(skin.path + "/Html/page-404.shtml") << "<html>404</html>";
    ResourceArchive::SetResourcePath(W(skin.path));
    // After a failed open the zip name stays empty, and reads go to the folder itself.
    EXPECT_FALSE(ResourceArchive::SetResourceZip(L"TVR.ui"));  // missing: logged, not fatal
    EXPECT_EQ(ResourceArchive::GetResourceZip(), L"");
    std::string data;
    ASSERT_TRUE(ResourceArchive::ReadResource(L"Html/page-404.shtml", data));
    EXPECT_EQ(data, "<html>404</html>");
    EXPECT_FALSE(ResourceArchive::ReadResource(L"../outside", data));
}

TEST(ResourceArchive, DamagedArchiveGivesNoData) {
    Folder skin;
    std::string payload(64 * 1024, 'A');
    for (size_t i = 0; i < payload.size(); i += 7)
        payload[i] = static_cast<char>(i);
    // The entry is stored rather than deflated, so the file's bytes are the payload's own. The
    // local header and the name take only a few dozen bytes, so offset 4000 falls inside the 65536
    // bytes of data.
    MakeZip(skin.path + "/TVR.ui", {{"a.xml", payload}}, 0);
    // Change bytes inside the stored data: the CRC check must fail.
    {
        std::fstream f(skin.path + "/TVR.ui", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4000);
        f.write("\x01\x02\x03\x04", 4);
    }
    ResourceArchive::SetResourcePath(W(skin.path));
    ASSERT_TRUE(ResourceArchive::SetResourceZip(L"TVR.ui"));
    // Presetting the string shows that a failed read leaves the caller's buffer as it was and
    // writes no partial data.
    std::string data = "untouched";
    EXPECT_FALSE(ResourceArchive::ReadResource(L"a.xml", data));
    EXPECT_TRUE(data == "untouched");

    // Not a zip at all.
    std::ofstream(skin.path + "/bad.ui") << "plain text";
    // A file that is not a zip is refused.
    EXPECT_FALSE(ResourceArchive::SetResourceZip(L"bad.ui"));
}

// Entries that announce a size they do not hold (stored raw), as a zip bomb's
// directory does: the archive is judged by what it announces.
void MakeAnnouncingZip(const std::string& file, int entries, uLong announcedEach) {
    // The entry is opened raw (the last argument is 1) with method 0. zipCloseFileInZipRaw then
    // records announcedEach as the uncompressed size and 0 as the CRC, while only one byte is
    // stored.
    zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (int i = 0; i < entries; ++i) {
        zip_fileinfo info {};
        const std::string name = "res/big" + std::to_string(i) + ".png";
        ASSERT_EQ(zipOpenNewFileInZip2(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, "x", 1), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZipRaw(zf, announcedEach, 0), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

TEST(ResourceArchive, ArchiveAsAWholeIsBounded) {
    struct Case {
        const char* what;
        int entries;
        uLong announcedEach;
        bool opens;
    };
    // With 1 MiB = 1048576 bytes, five entries announce 300 MiB and are refused, while four
    // announce 240 MiB and open, so the archive's bound lies from 240 MiB up to but not including
    // 300 MiB.
    const uLong mib = 1024 * 1024;
    const Case cases[] = {
        // Each entry under the per-entry cap, together past the archive's bound.
        {"five entries of 60 MiB", 5, 60 * mib, false},
        {"four entries of 60 MiB", 4, 60 * mib, true},
        {"too many entries", static_cast<int>(ResourceArchive::kMaxArchiveEntries) + 1, 1, false},
    };
    for (const Case& c : cases) {
        Folder skin;
        MakeAnnouncingZip(skin.path + "/TVR.ui", c.entries, c.announcedEach);
        ResourceArchive::SetResourcePath(W(skin.path));
        EXPECT_EQ(ResourceArchive::SetResourceZip(L"TVR.ui"), c.opens) << c.what;
        // The zip name is empty exactly when the open failed.
        EXPECT_EQ(ResourceArchive::GetResourceZip().empty(), !c.opens) << c.what;
        if (c.opens) {
            // An entry that holds less than it announced is damaged, not padded.
            std::string data = "untouched";
            // big0 stores one byte against the 60 MiB it announces.
            EXPECT_FALSE(ResourceArchive::ReadResource(L"res/big0.png", data)) << c.what;
            EXPECT_EQ(data, "untouched");
        }
    }
}

// A FIFO, a socket, a device or a folder in place of the skin archive: the
// archive is refused at once (the start goes on with the skin folder), and so
// is such a file in the skin folder.
TEST(ResourceArchive, SpecialFilesAreRefusedWithoutWaiting) {
    // Each case gets a fresh Folder. MakeSpecial returns a descriptor, closed at the end of the
    // iteration when it is not negative.
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        Folder skin;
        ResourceArchive::SetResourcePath(W(skin.path + "/"));
        const std::filesystem::path archive = skin.path + "/TVR.ui";
        const std::filesystem::path page = skin.path + "/page.xml";
        const int socket = tvrtest::MakeSpecial(archive, c.kind);
        const int pageSocket = tvrtest::MakeSpecial(page, c.kind);
        // Both flags start true, so the two EXPECT_FALSE checks prove that the calls ran and
        // returned false.
        bool opened = true, read = true;
        std::string data;
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { opened = ResourceArchive::SetResourceZip(L"TVR.ui"); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? archive : std::filesystem::path()));
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { read = ResourceArchive::ReadResource(L"page.xml", data); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? page : std::filesystem::path()));
        EXPECT_FALSE(opened);
        EXPECT_FALSE(read);
        for (int fd : {socket, pageSocket})
            if (fd >= 0) ::close(fd);
    }
}

}  // namespace
