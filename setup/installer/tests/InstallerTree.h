#pragma once
// What the installer's tests install: a small client tree (fake_tvr as the
// client), packed with 7zr into a payload, and the payload packed behind the
// real set-up program into an installer as a browser would have downloaded it.
// Test programs that include this define FAKE_TVR_PATH. One thread.
#include "Payload.h"
#include "SetupSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace setuptest {

inline std::string Archiver() {
    // /usr/bin/7zr is a shell wrapper around this one.
    return fs::exists("/usr/lib/p7zip/7zr") ? "/usr/lib/p7zip/7zr" : "/usr/bin/7zr";
}

// The client tree every installation test starts from: bin/TVR (fake_tvr),
// bin/skin/TVR.ui and the uninstaller; tests add their own files.
inline void WriteClientTree(const fs::path& tree) {
    fs::create_directories(tree / "bin" / "skin");
    fs::copy_file(FAKE_TVR_PATH, tree / "bin" / "TVR");
    WriteFile(tree / "bin" / "skin" / "TVR.ui", "skin v2");
    WriteFile(tree / "Uninstall", "uninstaller v2");
}

// Packs the tree's bin/ and Uninstall into the payload anew; the archiver's
// exit code.
inline int PackPayload(const fs::path& tree, const fs::path& payload) {
    fs::remove(payload);
    return Run(Archiver(), {"a", "-bd", payload.string(), (tree / "bin").string(), (tree / "Uninstall").string()});
}

// Packs the tree into $HOME/tree.7z and that behind the set-up program into
// *installer, named as a second download of the same installer is.
inline void PackDownloadedInstaller(const fs::path& tree, fs::path* installer) {
    const fs::path payload = Home() / "tree.7z";
    ASSERT_EQ(PackPayload(tree, payload), 0);
    *installer = Home() / "Downloads" / "tvr_main_setup_abc(1).run";
    fs::create_directories(installer->parent_path());
    std::string why;
    ASSERT_TRUE(installer::PackInstaller((BuildBin() / "tvr_main_setup").string(), payload.string(), Archiver(),
                                         installer->string(), &why))
        << why;
}

}  // namespace setuptest
