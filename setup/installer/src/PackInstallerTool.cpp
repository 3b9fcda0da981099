// tvr_pack_installer <program> <payload.7z> <archiver> <out>: makes the
// self-extracting installer from its program, the payload and the archiver.
#include "Payload.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tvr_pack_installer <program> <payload.7z> <archiver> <out>\n");
        return 2;
    }
    std::string why;
    if (!installer::PackInstaller(argv[1], argv[2], argv[3], argv[4], &why)) {
        std::fprintf(stderr, "tvr_pack_installer: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
