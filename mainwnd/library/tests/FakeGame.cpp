// A stand-in game for the launch tests. It reads "fakegame.conf" in its working
// folder (lines "key=value": sleep_ms, exit, child_ms), writes its working folder
// and its arguments, one a line, to "marker-<pid>" there, leaves a child in its
// process group for child_ms when asked, sleeps sleep_ms and exits with exit.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::map<std::string, long> conf;
    std::ifstream in("fakegame.conf");
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            conf[line.substr(0, eq)] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
    }
    char folder[4096] = {};
    if (!::getcwd(folder, sizeof folder))
        return 100;
    {
        std::ofstream marker(std::string(folder) + "/marker-" + std::to_string(::getpid()) + ".tmp");
        marker << folder << "\n";
        for (int i = 1; i < argc; ++i)
            marker << argv[i] << "\n";
    }
    // Complete markers only: the test waits for the final name.
    std::rename((std::string(folder) + "/marker-" + std::to_string(::getpid()) + ".tmp").c_str(),
                (std::string(folder) + "/marker-" + std::to_string(::getpid())).c_str());
    if (conf["child_ms"] > 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(conf["child_ms"]));
            ::_exit(0);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(conf["sleep_ms"]));
    return static_cast<int>(conf["exit"]);
}
