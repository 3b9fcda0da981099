/*
 * Gathers the machine record once on a thread of its own and publishes it whole under m_lock.
 * Every caller remeasures the free space on its own thread. The constructor starts the thread and
 * the destructor joins it. WaitCollected lets a caller block until the publication has happened.
 */
#include "configure/LocalConfigure.h"

#include "configure/ConfigureRules.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <chrono>

namespace {

constexpr const char* kLog = "TVRMainWnd";

std::wstring Wide(const std::string& utf8) { return Util::StringEncoding::fromUtf8(utf8); }

}  // namespace

CLocalConfigure::CLocalConfigure(LocalConfigureSources sources) : m_sources(std::move(sources))
{
    // If the thread cannot be created, the failure is only logged: m_thread stays unjoinable, the
    // record stays empty, and WaitCollected times out.
    try {
        m_thread = std::thread(&CLocalConfigure::GetLocalPCInfoThread, this);
    } catch (const std::system_error&) {
        TVR_LOG_ERR(kLog) << "CLocalConfigure::CLocalConfigure | Create GetLocalPCInfoThread thread error.";
    }
}

CLocalConfigure::~CLocalConfigure()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CLocalConfigure::GetLocalPCInfoThread()
{
    using namespace ConfigureRules;
    // The record is built in a local copy and never touched under the lock, so a reader only ever
    // sees the empty record or the complete one.
    LocalPCInfo info;
    info.cpu = CleanProcessorName(Wide(SysInfo::ProcessorName(m_sources.root)));
    const std::optional<SysInfo::GLVersion> gl = m_sources.glVersion ? m_sources.glVersion() : SysInfo::OpenGLVersion();
    info.directx = DirectXText(gl);
    info.graphicsApi = GraphicsApiText(gl);
    info.gc = CleanGraphicsCardName(Wide(SysInfo::GraphicsCardName(m_sources.root, m_sources.pciIds)));
    // No graphics device in the PCI list (a virtual machine, a container, a
    // card on another bus): the OpenGL renderer still names what draws.
    if (info.gc.empty() && gl)
        info.gc = CleanGraphicsCardName(Wide(gl->renderer));
    info.memory = SysInfo::MemoryBytes(m_sources.root);
    info.os = CleanOsName(Wide(SysInfo::OsPrettyName(m_sources.root)));
    if (info.cpu.empty())
        TVR_LOG_WARN(kLog) << "CLocalConfigure::GetLocalPCInfoThread | no processor name.";
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // GetDiskDrive may already have stored a measurement; keeping it here stops the move from
        // resetting it to the empty record's value.
        info.diskFree = m_info.diskFree;  // measured meanwhile by a reader
        m_info = std::move(info);
        m_collected = true;
    }
    // Notified after the lock is released; the waiter's predicate also covers a publication that
    // happened before it began waiting.
    m_collectedChanged.notify_all();
}

uint64_t CLocalConfigure::GetDiskDrive()
{
    std::wstring folder = m_sources.downloadFolder ? m_sources.downloadFolder() : std::wstring();
    // Any text shorter than two characters counts as no download folder. In that case the program
    // folder is measured, or the application's bin directory when no source is set.
    if (folder.size() < 2)
        folder = m_sources.programFolder ? m_sources.programFolder() : Util::FilePathUtil::GetAppBinDirectory();
    const auto disk = SysInfo::Disk(Util::StringEncoding::toUtf8(folder), m_sources.root);
    std::lock_guard<std::mutex> hold(m_lock);
    // A folder that cannot be measured records 0 bytes and an empty drive text.
    m_info.diskFree = disk ? disk->freeBytes : 0;
    m_drive = disk ? Wide(disk->mountPoint) : std::wstring();
    return m_info.diskFree;
}

LocalPCInfo CLocalConfigure::GetPCInfo()
{
    GetDiskDrive();
    std::lock_guard<std::mutex> hold(m_lock);
    return m_info;
}

std::wstring CLocalConfigure::GetDriveText() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_drive;
}

bool CLocalConfigure::WaitCollected(int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate guards against spurious wake-ups and returns at once if the record was already
    // published.
    return m_collectedChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_collected; });
}
