/*
 * Tests how the upgrade manifest, UpGradeConfig.xml, is saved and loaded. Also covers how a
 * package file name is derived from a URL, which version-check replies CUpdateMgr acts on, which
 * addresses UpdateSource trusts, and how the check address is built from the StoreHost setting.
 * The manifest tests work in a TestFolder. The VersionReply tests use the real per-user upgrade
 * and config folders, so they delete the manifest or settings.ini themselves.
 */
#include "UpdateMgr.h"
#include "host/UpdateSource.h"
#include "host/UpgradeManifest.h"

#include "TestFolder.h"
#include "util/FilePath.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// The manifest and path helpers take wide strings, while TestFolder gives UTF-8 paths.
std::wstring W(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

// The content mixes non-ASCII characters with <, > and &, so a save must escape them and encode
// UTF-8. The MD5 mixes letter cases to show it is stored as written.
UpdateInfo Sample() {
    UpdateInfo info;
    SetUpdateField(info.UpdateContent, L"\u4fee\u590d <bugs> & more");
    SetUpdateField(info.FileSize, L"1048576");
    SetUpdateField(info.UpdateType, L"Silence");
    SetUpdateField(info.Url, L"https://store.example/pkg/tvr-2.0.zip");
    SetUpdateField(info.MD5, L"0123456789ABCDEF0123456789abcdef");
    SetUpdateField(info.Version, L"2.0.0.1");
    return info;
}

TEST(UpgradeManifest, NewFileHoldsTheSixTextsInOrder) {
    TestFolder dir;
    ASSERT_TRUE(UpgradeManifest::Save(W(dir.path()), Sample()));
    // A new file has no XML declaration, keeps the six elements in this order with four-space
    // indentation, and stores the two characters of Sample as their UTF-8 bytes.
    EXPECT_EQ(TestFolder::Read(dir.file("UpGradeConfig.xml")),
              "<Upgrade>\n"
              "    <UpdateContent>\xe4\xbf\xae\xe5\xa4\x8d &lt;bugs&gt; &amp; more</UpdateContent>\n"
              "    <FileSize>1048576</FileSize>\n"
              "    <UpdateType>Silence</UpdateType>\n"
              "    <Url>https://store.example/pkg/tvr-2.0.zip</Url>\n"
              "    <MD5>0123456789ABCDEF0123456789abcdef</MD5>\n"
              "    <Version>2.0.0.1</Version>\n"
              "</Upgrade>\n");
    // Load fills the same fixed wide-character fields, so they are compared as C strings.
    UpdateInfo back;
    ASSERT_TRUE(UpgradeManifest::Load(W(dir.path()), back));
    EXPECT_STREQ(back.UpdateContent, Sample().UpdateContent);
    EXPECT_STREQ(back.Url, Sample().Url);
    EXPECT_STREQ(back.Version, L"2.0.0.1");
}

TEST(UpgradeManifest, RewriteKeepsOtherContent) {
    TestFolder dir;
    // A file that already exists, with a declaration and an element the manifest does not know
    // about.
    TestFolder::Write(dir.file("UpGradeConfig.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Upgrade><Version>1</Version><Extra>keep</Extra>"
                      "</Upgrade>");
    ASSERT_TRUE(UpgradeManifest::Save(W(dir.path()), Sample()));
    const std::string text = TestFolder::Read(dir.file("UpGradeConfig.xml"));
    EXPECT_NE(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("<Extra>keep</Extra>"), std::string::npos);
    EXPECT_NE(text.find("<Version>2.0.0.1</Version>"), std::string::npos);
    // Save replaces the existing Version value rather than adding a second Version element.
    EXPECT_EQ(text.find("<Version>1</Version>"), std::string::npos);
}

TEST(UpgradeManifest, LongTextsAreCutAtTheirField) {
    UpdateInfo info;
    // SetUpdateField cuts a text to its field's capacity. Here 5000 characters become 1024 for
    // UpdateContent, and 300 become 255 for Url.
    SetUpdateField(info.UpdateContent, std::wstring(5000, L'x'));
    SetUpdateField(info.Url, std::wstring(300, L'u'));
    EXPECT_EQ(std::wstring(info.UpdateContent).size(), 1024u);
    EXPECT_EQ(std::wstring(info.Url).size(), 255u);
    TestFolder dir;
    // Load fails when the folder has no manifest, and again when the root element is not Upgrade.
    EXPECT_FALSE(UpgradeManifest::Load(W(dir.path()), info));
    TestFolder::Write(dir.file("UpGradeConfig.xml"), "<Other/>");
    EXPECT_FALSE(UpgradeManifest::Load(W(dir.path()), info));
}

TEST(UpgradeManifest, PackageFileNameIsOneSafeComponent) {
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"https://h/p/tvr-2.0.zip", L"tvr-2.0.zip"},
        {L"https://h/p/tvr.zip?sig=1/2#frag", L"tvr.zip"},
        {L"tvr.zip", L"tvr.zip"},
        {L"https://h/p/..", L"update-package"},
        {L"https://h/p/", L"update-package"},
        {L"", L"update-package"},
        {L"https://h/p/..\\..\\evil.zip", L"evil.zip"},
        {L"https://h/a:b*c|d<e>.zip", L"a_b_c_d_e_.zip"},
        {L"https://h/p/\u5305.zip", L"\u5305.zip"},
        {L"https://h/p/new\nline.zip", L"new_line.zip"},
    };
    // The expected name is the last path component after the query and fragment are cut. For
    // example, tvr.zip?sig=1/2 gives tvr.zip, not 2. Backslashes also separate components. An
    // empty result or .. falls back to update-package. Characters such as : * | < > and newline
    // become underscores, and non-ASCII characters are kept.
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeManifest::PackageFileName(c.url), c.name);
}

// Replies that must never start an updater: only the manifest may be written.
TEST(VersionReply, RepliesWithoutHandOver) {
    // The file name is appended directly, so the folder path ends with a separator.
    const std::wstring folder = Util::FilePathUtil::GetAppDataUpgradePath();
    const std::string manifest = Util::StringEncoding::toUtf8(folder) + "UpGradeConfig.xml";
    // filesize is a number and update_content a boolean here. After the loop they read back as the
    // texts 4096 and true.
    const std::string manual = R"({"code":1,"data":{"update_type":"ManualUpdate","version":"9.0.0.1","filesize":4096,
                       "file":"https://h/p/pkg.zip","filemd5":"ab","update_content":true,"extra":[1]}})";
    // overHttps says whether the reply arrived over HTTPS. writes says whether the manifest must
    // exist afterwards.
    struct Case {
        const char* what;
        std::string reply;
        bool overHttps;
        bool writes;
    } cases[] = {
        {"empty", "", true, false},
        {"not JSON", "<html>502</html>", true, false},
        {"an array", "[1,2]", true, false},
        {"code 0", R"({"code":0,"msg":"busy"})", true, false},
        {"code as text", R"({"code":"1","data":{"update_type":"Force"}})", true, false},
        {"no data", R"({"code":1})", true, false},
        {"null data", R"({"code":1,"data":null})", true, false},
        {"data not an object", R"({"code":1,"data":"Force"})", true, false},
        {"no update", R"({"code":1,"data":{"update_type":"NoUpdate"}})", true, false},
        {"nested 1,001 deep", R"({"code":1,"data":)" + std::string(1001, '[') + std::string(1001, ']') + "}", true,
         false},
        {"unknown type", R"({"code":1,"data":{"update_type":"SomethingNew","file":"https://h/p.zip"}})", true,
         false},
        {"type in another case", R"({"code":1,"data":{"update_type":"force","file":"https://h/p.zip"}})", true,
         false},
        {"forced, over HTTP", R"({"code":1,"data":{"update_type":"Force","file":"http://h/p.zip"}})", false, false},
        {"manual, over HTTP", manual, false, false},
        {"manual", manual, true, true},
    };
    for (const Case& c : cases) {
        // Removing the manifest before each case ties its existence to that reply alone. The last
        // case leaves the manifest that is read after the loop.
        std::filesystem::remove(manifest);
        // No reply returns true, not even the manual one, which only writes the manifest.
        EXPECT_FALSE(CUpdateMgr::Instance().OnCheckVersion(c.reply, c.overHttps)) << c.what;
        EXPECT_EQ(std::filesystem::exists(manifest), c.writes) << c.what;
    }
    UpdateInfo info;
    ASSERT_TRUE(UpgradeManifest::Load(folder, info));
    EXPECT_STREQ(info.UpdateType, L"ManualUpdate");
    EXPECT_STREQ(info.FileSize, L"4096");
    EXPECT_STREQ(info.UpdateContent, L"true");
    EXPECT_STREQ(info.Version, L"9.0.0.1");
}

TEST(VersionReply, OnlyHttpsIsTrusted) {
    const struct {
        const char* address;
        bool trusted;
    } cases[] = {
        {"https://127.0.0.1:18443/api/chkversion?version=1", true},
        {"HTTPS://store.example/api/chkversion", true},
        {"http://127.0.0.1:18080/api/chkversion?version=1", false},
        {"https:/store.example", false},
        {"ftp://store.example", false},
        {"", false},
    };
    // Only the https scheme, in any letter case and followed by ://, is trusted.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateSource::IsTrusted(c.address), c.trusted) << c.address;
}

TEST(VersionReply, CheckAddressComesFromTheStoreHost) {
    const std::string config = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath());
    Util::FilePathUtil::CreatePath(W(config));
    TestFolder::Write(config + "settings.ini", "StoreHost=http://127.0.0.1:8080/\n");
    // Reload makes the settings see the file just written.
    Util::Settings::Reload();
    // The version is percent-encoded, so space becomes %20 and & becomes %26. A host that ends in
    // a slash gets no doubled slash.
    EXPECT_EQ(CUpdateMgr::VersionCheckUrl(L"1.0 &x"),
              "http://127.0.0.1:8080/api/chkversion?version=1.0%20%26x&checktype=autocheck");
    TestFolder::Write(config + "settings.ini", "StoreHost=store.example\n");
    Util::Settings::Reload();
    EXPECT_EQ(CUpdateMgr::VersionCheckUrl(L"1.0.0.1"),
              "https://store.example/api/chkversion?version=1.0.0.1&checktype=autocheck");
    std::remove((config + "settings.ini").c_str());
    Util::Settings::Reload();
    // With settings.ini removed there is no StoreHost, and the address is empty.
    EXPECT_EQ(CUpdateMgr::VersionCheckUrl(L"1.0.0.1"), "");
}

}  // namespace
