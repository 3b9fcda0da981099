/*
 * Builds the update zip and decides whether it is still offered. Build checks for the TVR program
 * and walks setup::kInstalledFiles, packing each "bin/" file or folder with AddFile into a ".part"
 * archive. It renames the archive into place and only then records the MD5 and size and sets
 * m_built. StillOffered combines m_built with the flag the update route sets, so the offer ends
 * once the package has gone out whole.
 */
#include "UpdatePackage.h"

#include "host/FileMd5.h"
#include "setup/InstalledFiles.h"
#include "util/StringEncoding.h"

#include <zip.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace devplatform {

namespace {

// One file into the archive with its Unix mode (the unpacker keeps the
// executable bits).
bool AddFile(zipFile zip, const fs::path& file, const std::string& name, std::string& why) {
    struct stat st {};
    // lstat does not follow links, so a symlink is skipped rather than packed; returning true
    // skips the file without failing the build.
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;  // links and the rest are no part of an installation
    zip_fileinfo info{};
    // The Unix mode goes in the upper 16 bits: a 0755 file gives (0100000 | 0755) << 16; bits
    // outside 0755 are dropped.
    info.external_fa = static_cast<uLong>(S_IFREG | (st.st_mode & 0755)) << 16;
    // Version made by: host 3 (Unix) in the high byte and 20 (spec 2.0) in the low one; unpackers
    // read external_fa as a Unix mode only with this host.
    const uLong madeByUnix = (3u << 8) | 20u;
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix, 0,
                                1) != ZIP_OK) {
        why = "cannot add " + name;
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(256 * 1024);
    bool ok = static_cast<bool>(in);
    // The last read is usually short and sets failbit, yet gcount still gives its bytes; the loop
    // then ends on the false stream.
    while (ok && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 && zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(n)) != ZIP_OK)
            ok = false;
    }
    zipCloseFileInZip(zip);
    if (!ok)
        why = "cannot read or pack " + file.string();
    return ok;
}

}  // namespace

UpdatePackage& UpdatePackage::Offered() {
    static UpdatePackage package;
    return package;
}

bool UpdatePackage::Build(const std::string& programFolder, const std::string& dataDir, std::string& why) {
    const fs::path bin(programFolder);
    if (!fs::exists(bin / "TVR")) {
        why = programFolder + " holds no client program (TVR)";
        return false;
    }
    const fs::path folder = fs::path(dataDir) / "update";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path temp = folder / (std::string(kFileName) + ".part");
    const fs::path out = folder / kFileName;
    zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        why = "cannot write " + temp.string();
        return false;
    }
    bool ok = true;
    for (const setup::InstalledFile* f = setup::kInstalledFiles; ok && f->path[0]; ++f) {
        const std::string relative = f->path;
        // The deployment's settings are its own; the program folder is "bin/".
        if (relative.rfind("bin/", 0) != 0 || relative == "bin/settings.ini")
            continue;
        // substr(4) drops "bin/": "bin/TVR" is read from programFolder/TVR and stored in the zip
        // under its listed name.
        const fs::path source = bin / relative.substr(4);
        if (!f->isFolder) {
            ok = AddFile(zip, source, relative, why);
            continue;
        }
        if (!fs::is_directory(fs::symlink_status(source)))
            continue;
        for (auto it = fs::recursive_directory_iterator(source, ec); ok && !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec))
                ok = AddFile(zip, it->path(), relative + "/" + fs::relative(it->path(), source).generic_string(), why);
    }
    // The archive is closed in every case; a close failure sets why only if nothing failed before,
    // so the first reason is kept.
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        ok = false;
        why = "cannot finish " + temp.string();
    }
    if (!ok || (fs::rename(temp, out, ec), ec)) {
        if (ok)
            why = "cannot rename " + temp.string();
        fs::remove(temp, ec);
        return false;
    }
    m_md5 = GetFileMd5(out.wstring());
    m_size = fs::file_size(out, ec);
    m_built.store(!m_md5.empty());
    if (m_md5.empty())
        why = "cannot read back " + out.string();
    return m_built.load();
}

bool UpdatePackage::StillOffered(const std::string& updateType) {
    if (!m_built.load() || !m_servedWhole.load())
        return true;
    if (updateType != "Silence")
        return false;
    // fetch_add returns the earlier count: the first Silence check after the package went out sees
    // 0 and gets the offer, the second sees 1 and does not, nor does any later one.
    return m_checksAfterServed.fetch_add(1) < 1;
}

}  // namespace devplatform
