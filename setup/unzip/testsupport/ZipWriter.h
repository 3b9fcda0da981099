#pragma once
// Test support: zip archives written with minizip's zip.h (target
// TvrZipTestSupport), for the unpacker's and the updater's tests.
//
//   testzip::Write(path, {{"bin/TVR", "new bytes", 0755}, {"skin/", ""}});
//
// A name ending in "/" is a folder entry. mode 0 stores no Unix permissions (an
// archive made on another system); link makes a symbolic-link entry whose
// content is the link's target.
#include <zip.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace testzip {

struct Item {
    std::string name;
    std::string content;
    unsigned mode = 0644;
    bool link = false;
};

inline bool Write(const std::string& path, const std::vector<Item>& items) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Item& item : items) {
        zip_fileinfo info{};
        uLong madeBy = 0;  // MS-DOS: no Unix permissions
        if (item.mode != 0 || item.link) {
            madeBy = (3u << 8) | 20u;
            const unsigned kind = item.link ? S_IFLNK : (item.name.back() == '/' ? S_IFDIR : S_IFREG);
            info.external_fa = static_cast<uLong>(kind | (item.mode ? item.mode : 0777)) << 16;
        }
        if (zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                    nullptr, 0, madeBy, 0, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!item.content.empty() &&
            zipWriteInFileInZip(zip, item.content.data(), static_cast<unsigned>(item.content.size())) != ZIP_OK)
            ok = false;
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace testzip
