#pragma once
// The installer's work once the folders are chosen and checked: check the
// software folder (empty or missing: a fresh installation; an installation of
// ours: an upgrade in place; anything else is refused), extract the payload with
// the archiver (an argument vector, its exit code checked) into a staging folder
// and put it in place (a fresh installation renamed whole, an upgrade swapped
// entry by entry and rolled back on failure), mark the software folder as ours,
// write the desktop entries, the uninstall key and the autostart entry, and
// start the client. A failed or stopped run leaves no file and no folder of its
// own and the earlier installation as it was. An upgrade holds the
// installation's SwapLock from before its unpacking until its marker is written.
//
// Thread contract: runs on the installer's worker thread; progress is reported
// through the callback on that thread (the window posts it on).
#include "Payload.h"

#include <atomic>
#include <functional>
#include <string>
#include <sys/types.h>

namespace installer {

struct InstallRequest {
    std::string payload;         // the 7z archive of the install tree
    std::string archiver;        // the 7z program
    std::string softwareFolder;  // S: gets bin/ and Uninstall
    std::string gameFolder;      // G
    bool upgrade = false;        // an earlier installation was found (its folder decides what is done)
    std::string packageName;     // FID
    std::string version;         // VersionNum
    std::string publisher;       // Publisher
    int pauseMs = 100;           // between entries when an earlier installation is removed
    int archiverTimeoutSeconds = 900;  // an archiver still running then is killed (the step fails)
    const std::atomic<bool>* stop = nullptr;  // set by the window when it closes: the archiver is killed
    int lockWaitMs = 5000;       // per round, for the installation's lock once its updater is closed
};

struct InstallOutcome {
    bool ok = false;
    std::string failureText;  // the step's text for the user when not ok
    pid_t client = -1;        // the started client
};

class InstallWork {
public:
    // Failure texts of the steps.
    static constexpr const char* kNoPayload = "数据文件不存在,请稍后再试！";
    // The installer file itself is damaged (a part fails its checksum): a new
    // download, not a later try, helps.
    static constexpr const char* kDamagedInstaller = "安装程序已损坏,请重新下载安装程序。";
    static constexpr const char* kNoArchiver = "数据exe文件不存在, 请稍后再试！";
    static constexpr const char* kGameFolderFailed = "你选择的游戏目录无法正常安装，建议您更改安装目录.";
    static constexpr const char* kSoftwareFolderFailed = "你选择的软件目录无法正常安装，建议您更改安装目录.";
    static constexpr const char* kExtractFailed = "你选择的目录无法正常安装，建议您更改安装目录..";
    // The archiver ran out of disk space: another folder helps only on another disk.
    static constexpr const char* kDiskFull =
        "你选择的目录所在磁盘空间不足，安装未能完成。请清理磁盘空间，或选择其他磁盘上的目录后重试。";
    // No folder where the archiver may run (every candidate is mounted noexec).
    static constexpr const char* kNoRunnableFolder =
        "找不到可以运行解压程序的目录（XDG_RUNTIME_DIR、安装目录旁和临时目录都不允许运行程序），请更改安装目录或检查这些目录的挂载选项。";
    // Another set-up program kept the installation's lock (an updater that
    // could not be closed, an uninstaller at work).
    static constexpr const char* kInstallationBusy = "托瓦伦正在被另一个安装、更新或卸载程序修改，请等它结束后再试。";
    // The installation keeps an interrupted update that cannot be undone (its
    // journal cannot be read): its old program folder may be among the update's
    // private folders, so nothing there is changed.
    static constexpr const char* kInterruptedUpdateKept =
        "你选择的目录中保留着一次被中断的更新：它的记录无法读取，无法撤销。为不丢失其中的文件，安装程序没有改动这个目录，请选择其他目录安装。";
    static constexpr const char* kClientMissing =
        "托瓦伦安装失败，安装文件夹不存在，或者系统权限不够 无法创建同名文件夹~！";

    // What the install work does with a software folder: a fresh installation
    // when it does not exist yet or is empty, an upgrade in place when it is an
    // installation of ours; any other folder is refused: one where the updater
    // and the uninstaller would not accept an installation
    // (setup::IsPlaceForInstallation: the home, a system folder or a folder
    // below one such as /usr/local/<name>, a link), a folder of someone else's
    // files, a path spelt with "//", "." or "..". The window and the silent run
    // offer only what it will do.
    enum class Target { Fresh, Ours, Refused };
    static Target TargetOf(const std::string& folder);

    // The text for the user when the installer's parts could not be taken out.
    static const char* PartsFailureText(PartsFailure failure);

    static InstallOutcome Run(const InstallRequest& request, const std::function<void(int percent)>& progress,
                              bool launch = true);
};

}  // namespace installer
