// updater_make_package <out.zip> <files> <total bytes> [<seed>]: an update
// package for the updater's benchmark, written with minizip: <files> files of
// equal size under "bin/data/<nn>/", text-like content (it compresses as
// program files do). Packages of different seeds differ in content, and so in
// MD5: the updater applies a package once per installation.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: updater_make_package <out.zip> <files> <total bytes> [<seed>]\n");
        return 2;
    }
    const long files = std::atol(argv[2]);
    const long long total = std::atoll(argv[3]);
    if (files <= 0 || total < 0)
        return 2;
    zipFile zip = zipOpen64(argv[1], APPEND_STATUS_CREATE);
    if (!zip)
        return 1;
    const long long each = total / files;
    unsigned seed = argc == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 12345u;
    std::string block;
    for (long i = 0; i < files; ++i) {
        const std::string name = "bin/data/" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".bin";
        zip_fileinfo info{};
        info.external_fa = static_cast<unsigned long>(0100644) << 16;
        if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 20u, 0,
                                    each >= 0xffffffffLL) != ZIP_OK)
            return 1;
        long long left = each;
        while (left > 0) {
            block.clear();
            while (block.size() < 65536) {
                seed = seed * 1103515245u + 12345u;
                block += "symbol_" + std::to_string((seed >> 8) % 5000) + " = 0x" + std::to_string(seed % 99991) + ";\n";
            }
            const size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
            if (zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(n)) != ZIP_OK)
                return 1;
            left -= static_cast<long long>(n);
        }
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK ? 0 : 1;
}
