#include "util/Log.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Util {
namespace {

// The module's log state, guarded by g_lock; g_level is read without it on
// every check. Before the file is open, finished lines wait in g_early.
struct EarlyLine {
    Log::Level level;
    std::string text;
};

std::mutex g_lock;
FILE* g_file = nullptr;
std::string g_key;
std::wstring g_path;
bool g_chosen = false;  // initialize or shutdown was called: no default file is opened on a line
std::deque<EarlyLine> g_early;
// The default file (UTF-8), named when the first line is kept: the folder
// helpers may be gone when a program writes its kept lines at its end.
char g_defaultPath[4096] = {};
size_t g_earlyBytes = 0;
size_t g_earlyDropped = 0;
// The module's file could not be opened (what took its name is no file of its
// own, or it cannot be made): the module goes on without a file, its lines kept
// as before it opened, and writes none elsewhere at its end. The last path told
// on standard error, so that each refusal is told once.
bool g_refused = false;
char g_toldPath[4096] = {};
std::atomic<int> g_level{Log::Warning};

const char* LevelName(Log::Level level) {
    switch (level) {
    case Log::Crit: return "CRIT";
    case Log::Err: return "ERR ";
    case Log::Warning: return "WARN";
    case Log::Info: return "INFO";
    case Log::Debug: return "DBG ";
    case Log::Stack: return "TRC ";
    default: return "    ";
    }
}

const char* BaseName(const char* file) {
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    return slash ? slash + 1 : (file ? file : "");
}

// The file this copy of the library is linked into: "libTvrIM.so" gives
// ("TvrIM", true), the program "TVR" gives ("TVR", false). Plain characters, so
// that nothing needs destroying: lines may still be written while the program's
// statics are destroyed.
struct ModuleName {
    char name[128] = {};
    bool shared = false;
};

ModuleName FindThisModule() {
    ModuleName out;
    std::snprintf(out.name, sizeof out.name, "module");
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LevelName), &info) == 0 || !info.dli_fname)
        return out;
    std::string name = BaseName(info.dli_fname);
    const size_t so = name.find(".so");
    out.shared = so != std::string::npos;
    if (out.shared)
        name.resize(so);
    if (out.shared && name.rfind("lib", 0) == 0)
        name.erase(0, 3);
    if (!name.empty())
        std::snprintf(out.name, sizeof out.name, "%s", name.c_str());
    return out;
}

const ModuleName& ThisModule() {
    static const ModuleName module = FindThisModule();
    return module;
}

std::wstring DefaultPath() {
    return FilePathUtil::GetAppDataLogPath() + FilePathUtil::GetAppLogFileName() + L"(" +
           StringEncoding::fromUtf8(ThisModule().name) + L").log";
}

// Makes the folder of path and keeps it private (0700); false when it cannot
// be made. Only a folder of the user's own is narrowed: a shared one the file
// merely sits in (a sticky or world-writable folder such as /tmp) keeps its
// mode, as other users and programs rely on it.
bool PrepareFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = path.substr(0, slash);
    if (!FilePathUtil::CreatePath(StringEncoding::fromUtf8(folder)))
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_ISVTX | S_IWOTH)) == 0)
        ::chmod(folder.c_str(), 0700);
    return true;
}

// Why the log at path was not opened, for the line on standard error.
std::string Refusal(const std::string& path, WholeFile::OpenResult result, int error) {
    struct stat st {};
    const bool seen = ::lstat(path.c_str(), &st) == 0;
    switch (result) {
    case WholeFile::OpenResult::NotAFile:
        return std::string(seen ? WholeFile::KindOf(st.st_mode) : "something") + ", not a regular file";
    case WholeFile::OpenResult::NotOurs:
        if (seen && st.st_nlink > 1)
            return "a file with " + std::to_string(st.st_nlink) + " links, which is also another name's";
        return "a file of another user";
    default:
        return error ? std::strerror(error) : "it cannot be opened";
    }
}

// Tells on standard error, once for each path, that the module goes on
// without the log at path. Standard error only: the log is what failed.
void TellRefusedLocked(const std::string& path, const std::string& why) {
    g_refused = true;
    if (path == g_toldPath)
        return;
    std::snprintf(g_toldPath, sizeof g_toldPath, "%s", path.c_str());
    std::fprintf(stderr, "%s: the log %s is not written (%s); going on without it\n", ThisModule().name,
                 path.c_str(), why.c_str());
}

// Opens (appends to) path with its folder 0700 and the file 0600: only a
// regular file of this program's alone, never what a link names, without
// waiting on a FIFO or a device (WholeFile::OpenOwnForAppending). Null on
// failure, told on standard error.
FILE* OpenPrivate(const std::wstring& filePath) {
    const std::string path = StringEncoding::toUtf8(filePath);
    if (!PrepareFolder(path)) {
        TellRefusedLocked(path, "its folder cannot be made");
        return nullptr;
    }
    WholeFile::OpenResult result = WholeFile::OpenResult::CannotOpen;
    int error = 0;
    UniqueFd fd = WholeFile::OpenOwnForAppending(path, true, 0600, &result, &error);
    if (fd.get() < 0) {
        TellRefusedLocked(path, Refusal(path, result, error));
        return nullptr;
    }
    FILE* file = ::fdopen(fd.get(), "a");
    if (file)
        fd.release();
    else
        TellRefusedLocked(path, std::strerror(errno));
    return file;
}

// Writes the kept lines at or below the level into the open file and forgets them all.
void FlushEarlyLocked() {
    if (g_file && g_earlyDropped > 0)
        std::fprintf(g_file, "(%zu earlier lines were dropped before the log opened)\n", g_earlyDropped);
    const int level = g_level.load();
    for (const EarlyLine& line : g_early)
        if (g_file && line.level <= level)
            std::fwrite(line.text.data(), 1, line.text.size(), g_file);
    if (g_file)
        std::fflush(g_file);
    g_early.clear();
    g_earlyBytes = 0;
    g_earlyDropped = 0;
}

void KeepEarlyLocked(Log::Level level, std::string text) {
    if (!g_defaultPath[0])
        std::snprintf(g_defaultPath, sizeof g_defaultPath, "%s", StringEncoding::toUtf8(DefaultPath()).c_str());
    g_earlyBytes += text.size();
    g_early.push_back({level, std::move(text)});
    while (g_early.size() > Log::kMaxEarlyLines || g_earlyBytes > Log::kMaxEarlyBytes) {
        g_earlyBytes -= g_early.front().text.size();
        g_early.pop_front();
        ++g_earlyDropped;
    }
}

// A kept line would be written at the current level (or some were dropped).
bool EarlyLinesWantedLocked() {
    if (g_earlyDropped > 0)
        return true;
    const int level = g_level.load();
    for (const EarlyLine& line : g_early)
        if (line.level <= level)
            return true;
    return false;
}

bool OpenDefaultLocked() {
    const ModuleName& module = ThisModule();
    const std::wstring path = g_defaultPath[0] ? StringEncoding::fromUtf8(g_defaultPath) : DefaultPath();
    g_file = OpenPrivate(path);
    if (!g_file) {
        g_chosen = true;  // no further try on each line
        return false;
    }
    g_path = path;
    if (g_key.empty())
        g_key = module.name;
    return true;
}

// A program that never opened its log writes its kept lines to its default
// file when it ends.
struct EarlyLinesAtExit {
    ~EarlyLinesAtExit() {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_file || g_early.empty() || g_refused)
            return;
        if (OpenDefaultLocked()) {
            FlushEarlyLocked();
            std::fclose(g_file);
            g_file = nullptr;
        }
    }
} g_earlyLinesAtExit;

}  // namespace

int Log::initialize(unsigned /*flags*/, Level level, const char* key, const std::wstring& filePath,
                    void* /*externalLogger*/) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_level = level;
    g_key = key ? key : "";
    g_chosen = true;
    g_refused = false;
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_path.clear();
    if (filePath.empty())
        return -1;
    // The file itself is made with its first line: a module that has nothing
    // to say at its level leaves no empty file behind. The folder is made now,
    // so that a path that can never be written is refused here.
    const std::string path = StringEncoding::toUtf8(filePath);
    if (!PrepareFolder(path)) {
        TellRefusedLocked(path, "its folder cannot be made");
        return -1;
    }
    // A file left by an earlier run is made private now, as an open would;
    // what is no file of this program's own is refused now, before any line.
    {
        WholeFile::OpenResult result = WholeFile::OpenResult::CannotOpen;
        int error = 0;
        const UniqueFd existing = WholeFile::OpenOwnForAppending(path, false, 0600, &result, &error);
        if (existing.get() < 0 && !(result == WholeFile::OpenResult::CannotOpen && error == ENOENT)) {
            TellRefusedLocked(path, Refusal(path, result, error));
            return -1;
        }
    }
    g_path = filePath;
    if (!EarlyLinesWantedLocked()) {
        g_early.clear();
        g_earlyBytes = 0;
        return 0;
    }
    g_file = OpenPrivate(filePath);
    if (!g_file) {
        g_path.clear();
        return -1;
    }
    FlushEarlyLocked();
    return 0;
}

void Log::setLevel(Level level) { g_level = level; }
Log::Level Log::level() { return static_cast<Level>(g_level.load()); }

void Log::shutdown() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
    g_path.clear();
    g_chosen = true;
}

std::wstring Log::filePath() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_path;
}

std::string Log::capped(std::string_view text, size_t max) {
    if (text.size() <= max)
        return std::string(text);
    size_t cut = max;
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(text.substr(0, cut));
    out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool genericLogCheckLevel(Log::Level level) { return level != Log::None && level <= g_level.load(); }

Log::Guard::Guard(Level level, const char* category, const char* file, int line)
    : m_level(level), m_category(category ? category : ""), m_file(file), m_line(line) {}

Log::Guard& Log::Guard::operator<<(const wchar_t* text) {
    m_stream << (text ? StringEncoding::unicodeToUtf8(text) : std::string("(null)"));
    return *this;
}
Log::Guard& Log::Guard::operator<<(const std::wstring& text) {
    m_stream << StringEncoding::toUtf8(text);
    return *this;
}
Log::Guard& Log::Guard::operator<<(std::wstring_view text) {
    m_stream << StringEncoding::toUtf8(text);
    return *this;
}
Log::Guard& Log::Guard::operator<<(wchar_t c) {
    m_stream << StringEncoding::toUtf8(std::wstring_view(&c, 1));
    return *this;
}
Log::Guard& Log::Guard::operator<<(const char* text) {
    m_stream << (text ? text : "(null)");
    return *this;
}

Log::Guard::~Guard() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    const long tid = static_cast<long>(::syscall(SYS_gettid));
    std::string message = m_stream.str();
    if (message.size() > kMaxLine)
        message = capped(message, kMaxLine);

    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_file && !g_path.empty()) {
        // The module's chosen file, made with this first line.
        g_file = OpenPrivate(g_path);
        if (g_file)
            FlushEarlyLocked();
        else
            g_path.clear();  // told once; the module goes on without its file
    } else if (!g_file && !g_chosen && ThisModule().shared && OpenDefaultLocked()) {
        FlushEarlyLocked();
    }
    char head[160];
    std::snprintf(head, sizeof head, "%s.%03d %s %ld ", stamp, millis, LevelName(m_level), tid);
    std::string line = head;
    line += g_key;
    line += ' ';
    line += m_category;
    line += " [";
    line += BaseName(m_file);
    line += ':';
    line += std::to_string(m_line);
    line += "] ";
    line += message;
    line += '\n';
    if (g_file) {
        std::fwrite(line.data(), 1, line.size(), g_file);
        std::fflush(g_file);
        return;
    }
    // No file yet: keep the line for it; errors also reach standard error at once.
    if (m_level <= Log::Err)
        std::fwrite(line.data(), 1, line.size(), stderr);
    KeepEarlyLocked(m_level, std::move(line));
}

}  // namespace Util
