#include "SettingSystem.h"

#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QFileDialog>
#include <QString>

#include <cstdlib>

namespace TvrSettingWnd {

namespace {

constexpr const char* kLog = "TvrSettingWnd";

std::function<std::wstring(DuiLib::HWND, const std::wstring&)>& FolderDialogSeam() {
    static std::function<std::wstring(DuiLib::HWND, const std::wstring&)> seam;
    return seam;
}

std::wstring WithSlash(std::wstring path) {
    if (!path.empty() && path.back() != L'/') path += L'/';
    return path;
}

}  // namespace

std::wstring DefaultDownloadFolder() {
    // TODO(registry): read "GameInstallPath" once the shared registry store lands.
    const char* home = std::getenv("HOME");
    return WithSlash(Util::StringEncoding::fromUtf8(home ? home : "") + L"/Games/Tolvaren");
}

bool SetAutoStart(bool enable, bool query) {
    // TODO(desktop): the shared Desktop Entry writer.
    (void)enable;
    (void)query;
    return false;
}

std::wstring ChooseFolder(DuiLib::HWND owner, const std::wstring& title) {
    if (FolderDialogSeam()) return FolderDialogSeam()(owner, title);
    const QString dir = QFileDialog::getExistingDirectory(reinterpret_cast<QWidget*>(owner),
                                                          QString::fromStdWString(title));
    return dir.toStdWString();
}

void SetFolderDialogForTest(std::function<std::wstring(DuiLib::HWND, const std::wstring&)> dialog) {
    FolderDialogSeam() = std::move(dialog);
}

}  // namespace TvrSettingWnd
