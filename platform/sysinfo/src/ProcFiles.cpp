// The readers of /proc and /etc: processor, memory, system name, disk.
#include "sysinfo/SysInfo.h"

#include <sys/statvfs.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace SysInfo {

namespace {

// Strips blanks at both ends, so "  a b \n" gives "a b"; an empty or all-blank text gives "".
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// relative_path drops the leading "/", so "/proc/cpuinfo" below root "/" stays "/proc/cpuinfo" and
// below a fixture folder "t" becomes "t/proc/cpuinfo".
fs::path Below(const fs::path& root, const fs::path& absolute)
{
    return root / absolute.relative_path();
}

// "key : value" lines of a /proc file.
std::optional<std::string> FieldOf(const fs::path& file, const std::string& key)
{
    // The first line whose trimmed key matches wins, so on a file that repeats keys per processor
    // the first block's value is taken. Only the first colon splits, so the value may contain
    // colons. A file that cannot be opened gives nothing.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (Trim(line.substr(0, colon)) == key)
            return Trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// A missing file, or one with no characters at all, gives nothing; otherwise the trimmed first
// line.
std::optional<std::string> ReadLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return Trim(line);
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal
// escapes ("\040").
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash with three octal digits after it becomes the one byte they spell, so
        // "/mnt/a\040b" reads "/mnt/a b". Any other backslash is kept as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "/" holds every absolute path. Any other mount point must match a whole leading component, so
// "/home" holds "/home" and "/home/x" but not "/homework".
bool Contains(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::string ProcessorName(const fs::path& root)
{
    // Field names by architecture, the common one first.
    for (const char* key : {"model name", "Processor", "cpu model", "cpu", "uarch", "Model"}) {
        // The file is read again for each key. A key that is present but empty does not stop the
        // search, so a later key in the list can still name the processor.
        if (auto value = FieldOf(Below(root, "/proc/cpuinfo"), key); value && !value->empty())
            return *value;
    }
    return {};
}

uint64_t MemoryBytes(const fs::path& root)
{
    const fs::path blocks = Below(root, "/sys/devices/system/memory");
    if (auto size = ReadLine(blocks / "block_size_bytes")) {
        uint64_t blockSize = 0;
        try {
            // block_size_bytes is hex: "8000000" is 134217728 bytes, and 128 online blocks of that
            // size give 17179869184. Unreadable text leaves 0, which sends the count to meminfo.
            blockSize = std::stoull(*size, nullptr, 16);
        } catch (const std::exception&) {
            blockSize = 0;
        }
        uint64_t online = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(blocks, ec)) {
            const std::string name = entry.path().filename().string();
            // Only "memory" followed by digits names a block, not the "memory" prefix alone.
            if (name.rfind("memory", 0) != 0 || name.size() == 6 ||
                name.find_first_not_of("0123456789", 6) != std::string::npos)
                continue;
            if (ReadLine(entry.path() / "online") == std::optional<std::string>("1"))
                ++online;
        }
        if (blockSize > 0 && online > 0)
            return blockSize * online;
    }
    if (auto total = FieldOf(Below(root, "/proc/meminfo"), "MemTotal")) {
        try {
            // stoull stops at the blank, so "16318124 kB" gives 16318124 × 1024 = 16709758976
            // bytes.
            return std::stoull(*total) * 1024;  // "16318124 kB"
        } catch (const std::exception&) {
        }
    }
    return 0;
}

std::string OsPrettyName(const fs::path& root)
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(Below(root, file));
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            // 12 is the length of "PRETTY_NAME=".
            std::string value = Trim(line.substr(12));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            // Shell quoting: a backslash keeps the next character.
            std::string out;
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
            return out;
        }
        // The first file that opens decides: without PRETTY_NAME it gives "Linux" and the second
        // file is not tried.
        return "Linux";
    }
    return {};
}

std::optional<DiskSpace> Disk(const fs::path& wanted, const fs::path& root)
{
    if (wanted.empty())
        return std::nullopt;
    // A folder not made yet (a download folder before the first download)
    // fills the file system of its nearest parent that exists.
    std::error_code ec;
    // A relative folder is taken from the working directory, and "." and ".." are folded away
    // before climbing.
    fs::path folder = fs::absolute(wanted, ec).lexically_normal();
    if (ec)
        return std::nullopt;
    struct statvfs vfs {};
    // Climbs one parent at a time: for "/a/b/new" it tries "/a/b", then "/a", then "/". It gives
    // up when even the top cannot be measured.
    while (::statvfs(folder.c_str(), &vfs) != 0) {
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder)
            return std::nullopt;
        folder = std::move(parent);
    }
    DiskSpace disk;
    // f_bavail counts blocks left for unprivileged users, in units of f_frsize.
    disk.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    // Symbolic links are resolved so the path compares with mountinfo's real mount points. When
    // that fails, the normalized path is used instead.
    fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        canonical = folder;
    std::string path = canonical.string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::ifstream in(Below(root, "/proc/self/mountinfo"));
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options ...
        std::istringstream fields(line);
        std::string id, parent, device, fsRoot, mountPoint;
        // Lines with fewer than five fields are skipped.
        if (!(fields >> id >> parent >> device >> fsRoot >> mountPoint))
            continue;
        // Escapes are undone before comparing, so a mount point with a blank in it can match.
        mountPoint = Unescape(mountPoint);
        // A later, longer or equal mount stacks over an earlier one.
        if (Contains(mountPoint, path) && mountPoint.size() >= disk.mountPoint.size())
            disk.mountPoint = mountPoint;
    }
    return disk;
}

}  // namespace SysInfo
