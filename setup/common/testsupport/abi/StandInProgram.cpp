// A stand-in for a program of the installation (StandInHost), built twice like
// its library: it links libStandIn.so through RPATH $ORIGIN, binds every
// symbol at start, and first runs the same start-up recovery as the client.
// It prints its version, its library's and the library file the kernel has
// mapped:
//   program <n> library <n> only <n>
//   map <path of libStandIn.so>
// Exit codes: 0 ran; 3 a set-up program holds the installation; 4 could not
// start again.
#include "setup/StartRecovery.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

extern "C" const char* StandInLibraryVersion();
#if STANDIN_VERSION == 1
extern "C" int standin_only_in_1;
#define STANDIN_ONLY standin_only_in_1
#else
extern "C" int standin_only_in_2;
#define STANDIN_ONLY standin_only_in_2
#endif

int main(int, char** argv) {
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 5;
    std::string note;
    switch (setup::RecoverAtStart(self, &note)) {
    case setup::StartVerdict::Go:
        break;
    case setup::StartVerdict::Busy:
        std::printf("busy %s\n", note.c_str());
        return 3;
    case setup::StartVerdict::StartAgain:
        setup::StartAgain(self, argv, &note);
        std::printf("%s\n", note.c_str());
        return 4;
    }
    std::printf("program %d library %s only %d\n", STANDIN_VERSION, StandInLibraryVersion(), STANDIN_ONLY);
    // One line per mapped file (a library has several mappings).
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (line.find("libStandIn.so") != std::string::npos && at != std::string::npos)
            files.insert(line.substr(at));
    }
    for (const std::string& file : files)
        std::printf("map %s\n", file.c_str());
    return 0;
}
