#pragma once
// Per-module logging. Each module (program or shared object) links its own copy
// of this library, so each has its own log file in the log folder
// ($XDG_STATE_HOME/tolvaren/Log/, 0700; files 0600).
//
// When the log opens: Log::initialize chooses the module's file, which is made
// with its first line written (a module with nothing to say at its level leaves
// no file). A shared
// object that has not called it opens its default file,
// "<log file stem>(<module>).log", with its first line. A program keeps its
// lines until it calls initialize (or, failing that, writes them to its default
// file when it ends), so the lines of its start-up before the log
// configuration is known are not lost. Kept lines are bounded (the oldest are
// dropped, and counted in the file). A line is cut at kMaxLine bytes.
//
// Thread safety: every function may be called from any thread; one line is
// written whole under the module's log lock.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace Util {

class Log {
public:
    enum Level : int {
        None = 0,
        Crit = 2,
        Err = 3,
        Warning = 4,
        Info = 6,
        Debug = 7,
        Stack = 8,
    };

    // Opens the module's log. flags are accepted for compatibility (callers pass
    // 0x88); key names the module in every line; filePath is the log file
    // (its folder created now, the file with the first line written, appended
    // to); externalLogger must be null. Returns 0, or -1 when the folder cannot
    // be made or kept lines cannot be written (logging then goes to standard
    // error). Only a regular file of this program's alone is ever written or
    // given its mode (WholeFile::OpenOwnForAppending): a FIFO, a socket, a
    // device, a folder, a link or a file with another name or owner at the path
    // is refused, now or at the first line, without waiting; the module then
    // goes on without a file (its lines kept as before an open, none written to
    // its default file at its end), told once in one line on standard error.
    static int initialize(unsigned flags, Level level, const char* key, const std::wstring& filePath,
                          void* externalLogger);
    static void setLevel(Level level);
    static Level level();
    // Closes the file; later lines are kept again until the next initialize.
    static void shutdown();
    // The file the module logs to, empty before initialize.
    static std::wstring filePath();

    // A reply or other outside text as it may be logged: at most max bytes of it,
    // then "...(<size> bytes)" when it was longer. Cut on a whole UTF-8 character.
    static std::string capped(std::string_view text, size_t max = kMaxLoggedReply);

    static constexpr size_t kMaxLoggedReply = 2048;
    static constexpr size_t kMaxLine = 64 * 1024;
    // Lines kept before the log opens.
    static constexpr size_t kMaxEarlyLines = 1000;
    static constexpr size_t kMaxEarlyBytes = 256 * 1024;

    // One log line: filled by operator<< and written when the guard ends.
    class Guard {
    public:
        Guard(Level level, const char* category, const char* file, int line);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        template <class T>
        Guard& operator<<(const T& value) {
            m_stream << value;
            return *this;
        }
        Guard& operator<<(const wchar_t* text);
        Guard& operator<<(const std::wstring& text);
        Guard& operator<<(std::wstring_view text);
        Guard& operator<<(wchar_t c);
        Guard& operator<<(const char* text);

    private:
        Level m_level;
        const char* m_category;
        const char* m_file;
        int m_line;
        std::ostringstream m_stream;
    };
};

// True when a line at this level would be written.
bool genericLogCheckLevel(Log::Level level);

}  // namespace Util

// Logs one line: TVR_LOG(Util::Log::Err, "Http") << "CFoo::Bar | failed " << code;
// The loop runs its body once when the level is written, and is safe after an
// unbraced if.
#define TVR_LOG(level, category)                                                           \
    for (bool tvr_log_once_ = ::Util::genericLogCheckLevel(level); tvr_log_once_; tvr_log_once_ = false) \
    ::Util::Log::Guard((level), (category), __FILE__, __LINE__)
#define TVR_LOG_ERR(category) TVR_LOG(::Util::Log::Err, category)
#define TVR_LOG_WARN(category) TVR_LOG(::Util::Log::Warning, category)
#define TVR_LOG_INFO(category) TVR_LOG(::Util::Log::Info, category)
#define TVR_LOG_DEBUG(category) TVR_LOG(::Util::Log::Debug, category)
#define TVR_LOG_TRACE(category) TVR_LOG(::Util::Log::Stack, category)
