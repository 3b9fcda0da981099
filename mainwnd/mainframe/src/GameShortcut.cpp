/*
 * Builds desktop shortcut entries for games and the PNG icons they point to. FileName picks the
 * entry's file name and falls back to a second name when the first leaves nothing but underscores,
 * spaces or tabs. Write fills a desktop entry that runs this client's executable with the given
 * arguments from the application's bin directory, then writes it into the desktop folder.
 * WriteIcon saves the first picture that decodes (beside the game's executable, then the game's
 * picture, then the client's own icon) as a PNG in a picture folder and returns its file name.
 */
#include "mainframe/GameShortcut.h"

#include "comm/HashHelper.h"
#include "desktop/DesktopEntry.h"
#include "duilib/UIlib.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QImage>
#include <QString>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr const char* kLog = "TVRMainWnd";

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// The client's own icon (resource 107 of the skin archive).
QImage ClientIcon() {
    // On a failed read the image stays null, and callers test for that.
    std::vector<unsigned char> data;
    QImage image;
    if (DuiLib::CPaintManagerUI::ReadResourceFile(L"res/107.png", data))
        image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
    return image;
}
}  // namespace

namespace GameShortcut {

std::wstring FileName(const std::wstring& name, const std::wstring& fallbackName) {
    const std::wstring file = Platform::DesktopEntryFile::FileName(name);
    // Nothing but blanks and replaced characters left: the fallback names it.
    const std::wstring stem = file.substr(0, file.size() - std::wstring(L".desktop").size());
    // An empty name, or a stem such as "__ _", takes the fallback's file name.
    if (name.empty() || stem.find_first_not_of(L"_ \t") == std::wstring::npos) return Platform::DesktopEntryFile::FileName(fallbackName);
    return file;
}

bool Write(const std::wstring& desktopFolder, const std::wstring& name, const std::vector<std::wstring>& args,
           const std::wstring& iconPath, const std::wstring& fallbackName) {
    // This also keeps folder.back() below from being read on an empty string.
    if (desktopFolder.empty() || name.empty()) return false;
    Platform::DesktopEntry entry;
    entry.name = name;
    entry.comment = name;
    // The entry runs this executable first, then the arguments in their given order.
    entry.exec.push_back(Util::FilePathUtil::GetExePath());
    entry.exec.insert(entry.exec.end(), args.begin(), args.end());
    entry.path = Util::FilePathUtil::GetAppBinDirectory();
    entry.icon = iconPath;
    std::wstring folder = desktopFolder;
    if (folder.back() != L'/') folder += L'/';
    std::error_code ec;
    fs::create_directories(Util::StringEncoding::toUtf8(folder), ec);
    std::string error;
    // Mode 0755 marks the entry executable.
    if (!Platform::DesktopEntryFile::Write(folder + FileName(name, fallbackName), entry, 0755, &error)) {
        TVR_LOG_ERR(kLog) << "GameShortcut::Write | " << error;
        return false;
    }
    return true;
}

// Without a picture folder nothing is written, and the empty name says so.
std::wstring WriteIcon(const std::wstring& exePath, const std::wstring& gamePicture, const std::wstring& pictureFolder) {
    if (pictureFolder.empty()) return {};
    std::vector<std::wstring> candidates;
    const fs::path exe(Util::StringEncoding::toUtf8(exePath));
    // For "/games/x/run.sh" the candidates are run.png, run.svg and run.ico in that folder, then
    // the game's picture.
    for (const char* ext : {".png", ".svg", ".ico"}) {
        if (exePath.empty()) break;
        fs::path beside = exe;
        beside.replace_extension(ext);
        candidates.push_back(Util::StringEncoding::fromUtf8(beside.string()));
    }
    if (!gamePicture.empty()) candidates.push_back(gamePicture);
    // Hashing the executable's path gives the same file name on each call for that game, so a
    // later icon replaces the earlier one.
    const std::wstring name = std::to_wstring(HashHelper::UnsignedHashCode(exePath.c_str())) + L".png";
    std::wstring folder = pictureFolder;
    if (folder.back() != L'/') folder += L'/';
    QImage image;
    for (const std::wstring& candidate : candidates) {
        // Missing files and folders are skipped; the error-code form throws nothing.
        if (std::error_code ec; !fs::is_regular_file(Util::StringEncoding::toUtf8(candidate), ec)) continue;
        image = QImage(Q(candidate));
        if (!image.isNull()) break;
    }
    // When no candidate decodes, the client's icon stands in; if that fails too, an empty name is
    // returned.
    if (image.isNull()) image = ClientIcon();
    if (image.isNull()) return {};
    // Only the file name is returned, not the folder.
    if (image.save(Q(folder + name), "PNG")) return name;
    TVR_LOG_ERR(kLog) << "GameShortcut::WriteIcon | cannot write the icon file.";
    return {};
}

}  // namespace GameShortcut
