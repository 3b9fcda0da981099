/*
 * Writes a crash report from inside a signal handler, then lets the fatal signal kill the process.
 * Install copies everything the handler needs into fixed global buffers: the folder, a
 * file-name-safe application name and the header text. It also warms up backtrace, sets the
 * calling thread's alternate stack and registers OnFatalSignal for each signal in kSignals,
 * keeping the old actions in g_previous. Only the first fault in the process reaches WriteReport,
 * which builds the path and body with the heap-free Text and writes them with raw write calls.
 * Uninstall puts the saved actions back.
 */
#include "crash/CrashHandler.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {
namespace {

// g_previous is indexed in parallel with this array, so Install and Uninstall both walk it by
// position; a signal added here without a case in SignalName is reported as "signal".
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Everything the handler reads is prepared by Install and not changed while the
// handlers are installed.
char g_folder[4096];    // the crash folder with its trailing '/'
char g_app[128];        // a file-name-safe application name
char g_header[2048];    // the report's first lines
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
// Set by the first handler to run; Install clears it again.
std::atomic<bool> g_reporting{false};
// Used only as the installing thread's alternate stack; the handler's two 1 KiB Text buffers and
// its 128-frame array live on it.
alignas(16) char g_altStack[256 * 1024];

// Async-signal-safe formatting into a fixed buffer.
class Text {
public:
    // Copies until one byte is left for the terminator; longer input is cut silently, so the
    // result is always NUL-terminated and at most 1023 characters.
    Text& Str(const char* s) {
        while (*s && m_len + 1 < sizeof m_buf)
            m_buf[m_len++] = *s++;
        m_buf[m_len] = '\0';
        return *this;
    }
    // Collects digits least significant first, pads with zeros up to width, then reverses; Num(7,
    // 10, 2) collects '7','0' and appends "07", Num(255, 16) appends "ff". base must lie between 2
    // and 16.
    Text& Num(unsigned long long v, unsigned base = 10, int width = 0) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < width && n < 32)
            digits[n++] = '0';
        char out[33];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = '\0';
        return Str(out);
    }
    Text& Int(long long v) {
        if (v < 0) {
            Str("-");
            // Negating v + 1 before the cast keeps LLONG_MIN from overflowing; -5 becomes 4, then
            // 5 after the cast.
            return Num(static_cast<unsigned long long>(-(v + 1)) + 1);
        }
        return Num(static_cast<unsigned long long>(v));
    }
    const char* c_str() const { return m_buf; }
    size_t size() const { return m_len; }

private:
    char m_buf[1024] = {};
    size_t m_len = 0;
};

// write may store fewer bytes than asked, hence the loop; an interrupted call is retried, while
// any other error or a zero-byte write ends it quietly, as the handler has nowhere to report
// failure.
void WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// UTC date and time of an epoch second, without the locale or time-zone locks
// that gmtime may take (days-to-civil of H. Hinnant's algorithm).
void AppendUtc(Text& t, long long secs, bool forFileName) {
    // For secs = 0: days becomes 719468 (counted from a March 1st so the leap day falls last), era
    // 4, doe 135080, yoe 369, doy 306, mp 10, d 1, m 1, y 1970, giving 1970-01-01.
    long long days = secs / 86400;
    long long rem = secs % 86400;
    days += 719468;
    const long long era = days / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    // File names get "19700101-000000", report text "1970-01-01 00:00:00 UTC".
    t.Num(static_cast<unsigned long long>(y), 10, 4);
    if (!forFileName)
        t.Str("-");
    t.Num(static_cast<unsigned long long>(m), 10, 2);
    if (!forFileName)
        t.Str("-");
    t.Num(static_cast<unsigned long long>(d), 10, 2);
    t.Str(forFileName ? "-" : " ");
    t.Num(static_cast<unsigned long long>(rem / 3600), 10, 2);
    if (!forFileName)
        t.Str(":");
    t.Num(static_cast<unsigned long long>((rem / 60) % 60), 10, 2);
    if (!forFileName)
        t.Str(":");
    t.Num(static_cast<unsigned long long>(rem % 60), 10, 2);
    if (!forFileName)
        t.Str(" UTC");
}

// The name looks like "<folder>/Tolvaren-19700101-000000-1234.crash"; the pid keeps two processes
// that crash in the same second from sharing one file.
void WriteReport(int sig, const siginfo_t* info) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);

    Text path;
    path.Str(g_folder).Str(g_app).Str("-");
    AppendUtc(path, now.tv_sec, true);
    path.Str("-").Num(static_cast<unsigned long long>(::getpid())).Str(".crash");
    // If the file cannot be opened no report is written, and the signal still takes its course.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    WriteAll(fd, g_header, std::strlen(g_header));
    Text body;
    body.Str("Time: ");
    AppendUtc(body, now.tv_sec, false);
    body.Str("\nSignal: ").Int(sig).Str(" (").Str(SignalName(sig)).Str(")");
    if (info) {
        body.Str("\nCode: ").Int(info->si_code);
        body.Str("\nAddress: 0x").Num(reinterpret_cast<uintptr_t>(info->si_addr), 16);
    }
    body.Str("\nProcess: ").Num(static_cast<unsigned long long>(::getpid()));
    body.Str("\nThread: ").Num(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    body.Str("\nBacktrace:\n");
    WriteAll(fd, body.c_str(), body.size());

    // backtrace_symbols_fd writes straight to the descriptor rather than allocating strings as
    // backtrace_symbols does.
    void* frames[128];
    const int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, fd);
    WriteAll(fd, "End of report\n", 14);
    ::fsync(fd);
    ::close(fd);
}

// Runs with its own signal blocked (no SA_NODEFER), so the raise below only leaves it pending
// until return.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // One report per process: a second fault (another thread, or the report
    // itself) goes straight to the default action.
    if (!g_reporting.exchange(true))
        WriteReport(sig, info);
    // Resetting to the default before returning is what lets the signal kill the process instead
    // of re-entering this handler.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    // A fault re-executes and dies; a raised signal (abort) is raised again and
    // delivered when this handler returns.
    if (info == nullptr || info->si_code <= 0)
        ::raise(sig);
}

// Needs room for the terminator: a 4095-byte folder fits g_folder's 4096 bytes, a 4096-byte one is
// refused with nothing copied.
bool CopyText(char* dst, size_t cap, const std::string& src) {
    if (src.size() + 1 > cap)
        return false;
    std::memcpy(dst, src.c_str(), src.size() + 1);
    return true;
}

}  // namespace

// While installed, a further call returns true at once and ignores the new settings and errorText.
bool CrashHandler::Install(const CrashSettings& settings, std::string& errorText) {
    if (g_installed)
        return true;
    std::string folder = settings.reportFolder;
    if (folder.empty()) {
        errorText = "no crash folder";
        return false;
    }
    // The trailing slash lets WriteReport join folder and file name by plain concatenation.
    if (folder.back() != '/')
        folder += '/';
    if (!Util::FilePathUtil::CreatePath(Util::StringEncoding::fromUtf8(folder))) {
        errorText = "cannot create the crash folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Any character other than a letter, digit, '-' or '_' becomes '_', so "My App!" becomes
    // "My_App_".
    std::string app;
    for (const char c : settings.applicationName)
        app += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (app.empty())
        app = "crash";
    const std::string header = "Application: " + settings.applicationName + "\nVersion: " + settings.version +
                               "\nContact: " + settings.contact + "\n";
    if (!CopyText(g_folder, sizeof g_folder, folder) || !CopyText(g_app, sizeof g_app, app) ||
        !CopyText(g_header, sizeof g_header, header)) {
        errorText = "crash settings too long";
        return false;
    }

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[2];
    (void)::backtrace(warm, 2);

    // Registers g_altStack for the calling thread only.
    stack_t ss {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    if (::sigaltstack(&ss, nullptr) != 0) {
        errorText = std::string("no alternate signal stack: ") + std::strerror(errno);
        return false;
    }

    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    // Without SA_ONSTACK a stack overflow would fault again while entering the handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &sa, &g_previous[i]) != 0) {
            errorText = std::string("cannot handle ") + SignalName(kSignals[i]) + ": " + std::strerror(errno);
            // Undoes only the signals already replaced, so earlier dispositions come back as they
            // were.
            for (size_t k = 0; k < i; ++k)
                ::sigaction(kSignals[k], &g_previous[k], nullptr);
            return false;
        }
    }
    g_reporting = false;
    g_installed = true;
    return true;
}

void CrashHandler::Uninstall() {
    if (!g_installed)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

bool CrashHandler::IsInstalled() { return g_installed; }

}  // namespace Platform
