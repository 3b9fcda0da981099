// tvr_main_setup.run: the self-extracting installer. With its silent switch
// ("-Kelvane-mode") it installs without any window or input and exits 0 when
// the client is installed, 1 otherwise. One installer runs at a time per user.
#include "InstallRules.h"
#include "SilentInstall.h"
#include "process/NamedLock.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef TVR_PUBLISHER
#define TVR_PUBLISHER "Tolvaren"
#endif

int main(int argc, char** argv) {
    std::unique_ptr<Platform::NamedLock> lock;
    if (Platform::NamedLock::TryAcquire("托瓦伦安装程序", lock) == Platform::NamedLock::Result::HeldElsewhere)
        return 1;
    if (!installer::HasSilentSwitch(argc, argv)) {
        std::fprintf(stderr, "tvr_main_setup: the installer's window is not built yet; run it with %s\n",
                     installer::kSilentSwitch);
        return 1;
    }
    installer::SilentOptions options;
    options.self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    const char* tmp = std::getenv("TMPDIR");
    options.tempRoot = tmp && tmp[0] == '/' ? tmp : "/tmp";
    options.version = TVR_VERSION_STRING;
    options.publisher = TVR_PUBLISHER;
    std::string why;
    const int code = installer::SilentInstall(options, &why);
    if (code != 0)
        std::fprintf(stderr, "tvr_main_setup: %s\n", why.c_str());
    return code;
}
