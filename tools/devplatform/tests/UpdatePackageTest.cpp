// The update the platform offers: built at start-up from the program folder it is
// given, named in the version reply with its HTTPS address, size and MD5, and no
// longer offered once the client has it (windowed types at once, the silent type
// after the start that applies it).
#include "DevPlatformProcess.h"

#include <httplib.h>
#include <unzip.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// Writes the digest as lowercase hex, high nibble first, two characters a byte; a byte 0xa5
// becomes "a5", so a 16-byte MD5 gives 32 characters, the form compared with the reply's filemd5.
std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Collects the archive's entry names; a file that unzip cannot open yields an empty set, so the
// comparison fails instead of the test crashing.
std::set<std::string> Entries(const fs::path& zip) {
    std::set<std::string> names;
    unzFile archive = unzOpen64(zip.c_str());
    if (!archive)
        return names;
    for (int rc = unzGoToFirstFile(archive); rc == UNZ_OK; rc = unzGoToNextFile(archive)) {
        char name[1024] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            names.insert(name);
    }
    unzClose(archive);
    return names;
}

class UpdatePackage : public ::testing::Test {
protected:
    // A program folder: the client, a file of the installation, the skin, the
    // deployment's settings, a stray file and a link.
    void SetUp() override {
        // The process id in the folder name keeps concurrent test processes apart, and remove_all
        // clears what an earlier run may have left.
        m_bin = fs::temp_directory_path() / ("tvr-update-from-" + std::to_string(::getpid()));
        fs::remove_all(m_bin);
        Write(m_bin / "TVR", "#!/bin/sh\n");
        // owner_all gives the owner read, write and execute on the client script.
        fs::permissions(m_bin / "TVR", fs::perms::owner_all);
        Write(m_bin / "eula.rtf", "eula");
        Write(m_bin / "skin/UpdateClient/a.png", "png");
        Write(m_bin / "settings.ini", "StoreHost=x\n");
        Write(m_bin / "notes.txt", "not an installed file");
        // A link to a file outside the folder; the expected entry list leaves it out, as it does
        // settings.ini and notes.txt.
        fs::create_symlink("/etc/passwd", m_bin / "tolvaren.png");
    }
    void TearDown() override { fs::remove_all(m_bin); }

    bool Start(const std::string& type) {
        devplatform::DevPlatformProcess::Options options;
        // The update type and the program folder reach the server only as command-line arguments.
        options.extraArgs = {"--update-type", type, "--update-from", m_bin.string()};
        return m_server.start(options);
    }
    std::unique_ptr<httplib::SSLClient> Https() {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", m_server.httpsPort());
        client->set_ca_cert_path(m_server.caFile().c_str());
        client->enable_server_certificate_verification(true);
        // 30 seconds, as Download fetches the whole package through this client.
        client->set_read_timeout(30);
        return client;
    }
    // With no response or unparsable JSON the result stays null, so a later
    // ["data"]["update_type"] reads "" and the expectation fails rather than throwing.
    Json::Value Check() {
        auto res = Https()->Get("/api/chkversion?version=1.0.0.1&checktype=autocheck");
        Json::Value out;
        std::string errors;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (res)
            reader->parse(res->body.data(), res->body.data() + res->body.size(), &out, &errors);
        return out;
    }
    // Any failure or non-200 status gives an empty string, which the silent test checks.
    std::string Download() {
        auto res = Https()->Get("/download/update/TvrUpdatePackage.zip");
        return res && res->status == 200 ? res->body : std::string();
    }

    fs::path m_bin;
    devplatform::DevPlatformProcess m_server;
};

TEST_F(UpdatePackage, IsBuiltFromTheProgramFolderAndNamedInTheReply) {
    ASSERT_TRUE(Start("Force")) << m_server.lastError();
    const fs::path zip = fs::path(m_server.dataDir()) / "update" / "TvrUpdatePackage.zip";
    ASSERT_TRUE(fs::exists(zip));
    // Entries sit under "bin/", with subfolders kept in their paths; only the client, eula.rtf and
    // the skin file are packed.
    EXPECT_EQ(Entries(zip), (std::set<std::string>{"bin/TVR", "bin/eula.rtf", "bin/skin/UpdateClient/a.png"}));
    const Json::Value data = Check()["data"];
    EXPECT_EQ(data["update_type"].asString(), "Force");
    EXPECT_EQ(data["file"].asString(), m_server.httpsBase() + "/download/update/TvrUpdatePackage.zip");
    const std::string bytes = Download();
    EXPECT_EQ(data["filemd5"].asString(), Md5(bytes));
    // The size arrives as a string, so the downloaded length is converted before comparing.
    EXPECT_EQ(data["filesize"].asString(), std::to_string(bytes.size()));
    EXPECT_EQ(bytes.size(), fs::file_size(zip));
    // The client has it now: a windowed update is not offered again.
    EXPECT_EQ(Check()["data"]["update_type"].asString(), "NoUpdate");
}

// Call order matters: the check right after the download still says Silence, and only the one
// after that says NoUpdate.
TEST_F(UpdatePackage, ASilentUpdateIsOfferedOnceMoreToTheStartThatAppliesIt) {
    ASSERT_TRUE(Start("Silence")) << m_server.lastError();
    EXPECT_EQ(Check()["data"]["update_type"].asString(), "Silence");
    ASSERT_FALSE(Download().empty());
    EXPECT_EQ(Check()["data"]["update_type"].asString(), "Silence");
    EXPECT_EQ(Check()["data"]["update_type"].asString(), "NoUpdate");
}

// Without the client file no zip is built, and the reply then carries an empty filemd5.
TEST_F(UpdatePackage, AFolderWithoutAClientGivesNoPackageAndNoMd5) {
    fs::remove(m_bin / "TVR");
    ASSERT_TRUE(Start("Force")) << m_server.lastError();
    EXPECT_FALSE(fs::exists(fs::path(m_server.dataDir()) / "update" / "TvrUpdatePackage.zip"));
    EXPECT_EQ(Check()["data"]["filemd5"].asString(), "");
}

}  // namespace
