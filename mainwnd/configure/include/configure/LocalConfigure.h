#pragma once
// CLocalConfigure: the machine-configuration collector of the main window. It
// reads the processor, graphics card, memory, DirectX level and system name once,
// on a thread of its own started by the constructor, and measures the free space
// of the download folder's drive whenever the record is asked for.
//
// Threads: the collector thread only reads the machine and publishes its record
// whole under m_lock (a reader gets the empty or the complete record); every
// other operation runs on the caller's thread. The destructor joins the
// collector thread, so it never writes into a collector that is gone.
#include "mainwnd/ILocalConfigure.h"
#include "sysinfo/SysInfo.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Where the collector reads; the defaults read this machine.
struct LocalConfigureSources {
    std::filesystem::path root = "/";  // the folder /proc, /sys and /etc lie below
    std::filesystem::path pciIds;      // the PCI id list; empty: the system's
    // The OpenGL version and renderer; default: SysInfo::OpenGLVersion. The
    // renderer names the graphics card when the PCI list has none.
    std::function<std::optional<SysInfo::GLVersion>()> glVersion;
    // The signed-in user's download folder, or "" when not signed in.
    std::function<std::wstring()> downloadFolder;
    // The program folder, measured when there is no download folder.
    std::function<std::wstring()> programFolder;
};

class CLocalConfigure : public ILocalConfigure {
public:
    explicit CLocalConfigure(LocalConfigureSources sources = {});
    ~CLocalConfigure() override;
    CLocalConfigure(const CLocalConfigure&) = delete;
    CLocalConfigure& operator=(const CLocalConfigure&) = delete;

    // A copy of the record, its free space measured now.
    LocalPCInfo GetPCInfo() override;
    // Measures the free space again; returns it.
    uint64_t GetDiskDrive() override;
    // The drive the free space was last measured on: the mount point of the
    // measured folder ("/", "/home"); "" before the first measurement.
    std::wstring GetDriveText() const;

    // Waits until the collector thread has published its record; false on time-out.
    bool WaitCollected(int timeoutMs) const;

private:
    void GetLocalPCInfoThread();

    const LocalConfigureSources m_sources;
    // Guards m_info, m_drive and m_collected.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_collectedChanged;
    LocalPCInfo m_info;
    std::wstring m_drive;
    bool m_collected = false;
    std::thread m_thread;  // last member: started when the others exist
};
