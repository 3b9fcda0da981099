#include "util/Log.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <sys/syscall.h>

namespace Util {
namespace {

// The module's log state. g_lock guards g_file and g_key; g_level is read
// without it on every check.
std::mutex g_lock;
FILE* g_file = nullptr;
std::string g_key;
std::wstring g_path;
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

}  // namespace

int Log::initialize(unsigned /*flags*/, Level level, const char* key, const std::wstring& filePath,
                    void* /*externalLogger*/) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_level = level;
    g_key = key ? key : "";
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_path.clear();
    if (filePath.empty())
        return -1;
    const std::string path = StringEncoding::toUtf8(filePath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    g_file = std::fopen(path.c_str(), "ae");
    if (!g_file)
        return -1;
    g_path = filePath;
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
}

std::wstring Log::filePath() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_path;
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

    std::lock_guard<std::mutex> hold(g_lock);
    FILE* out = g_file;
    if (!out) {
        if (m_level > Log::Warning)
            return;
        out = stderr;
    }
    std::fprintf(out, "%s.%03d %s %ld %s %s [%s:%d] %s\n", stamp, millis, LevelName(m_level), tid,
                 g_key.c_str(), m_category, BaseName(m_file), m_line, m_stream.str().c_str());
    std::fflush(out);
}

}  // namespace Util
