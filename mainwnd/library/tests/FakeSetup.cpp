// A stand-in set-up program for the launch tests. It reads "fakesetup.conf" in
// its working folder (lines "key=value": install_dir, reg_root, reg_key,
// reg_value, exe_name, write_reg, write_exe) and installs the game: the
// executable in install_dir and the registry value naming install_dir, each only
// when asked.
#include "registry/RegistryStore.h"
#include "util/StringEncoding.h"

#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

int main()
{
    std::map<std::string, std::string> conf;
    std::ifstream in("fakesetup.conf");
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::string dir = conf["install_dir"];
    ::mkdir(dir.c_str(), 0700);
    if (conf["write_exe"] == "1")
        std::ofstream(dir + "/" + conf["exe_name"]) << "game\n";
    if (conf["write_reg"] == "1") {
        Platform::RegistryStore registry;
        const auto root = conf["reg_root"] == "HKEY_CURRENT_USER" ? Platform::RegistryRoot::CurrentUser
                                                                  : Platform::RegistryRoot::LocalMachine;
        if (!registry.WriteString(root, Util::StringEncoding::fromUtf8(conf["reg_key"]),
                                  Util::StringEncoding::fromUtf8(conf["reg_value"]), Util::StringEncoding::fromUtf8(dir)))
            return 2;
    }
    return 0;
}
