/*
 * Catches crash signals and uncaught C++ exceptions, writes a text report into a folder private to
 * the user and starts a separate reporter program. Work that needs the heap or the system's
 * databases is done by prepare when the guard is installed and kept in g, because the handler may
 * run while the crashed code holds a lock. The signal and terminate handlers both fill a
 * CrashException and call writeCrashReport, which lets one thread through and gathers text in gLog
 * before writing it. When a new version is known, the reporter is told that instead and no report
 * is written.
 */
#include "utils/crashreport.h"

#include "platform/folders.h"
#include "platform/program.h"

#include <QApplication>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---- What the handler needs, prepared when the guard is installed ----

struct Prepared {
    // Set last by prepare. writeCrashReport gives up without it, and formatFileTime uses it to
    // choose between the stored offset and localtime_r.
    bool ready = false;
    // The texts that start as "Unknown" keep that value when the system gives no answer, so the
    // report's lines still read as sentences.
    char programPath[PATH_MAX] = "Unknown";
    char programFile[256] = "Unknown"; // file name part
    char programName[256] = "Unknown"; // the same without its extension
    char userName[200] = "Unknown";
    int version[3] = {0, 0, 0};
    char build[128] = "";
    bool hasBuild = false;
    char osName[256] = "";
    char osVersion[128] = "";
    long processors = 1;
    // Taken once in prepare, because localtime_r may take a lock. A run that crosses a daylight
    // saving change keeps the offset it started with.
    long timezoneOffset = 0; // seconds east of UTC
    pid_t pid = 0;
    char folder[PATH_MAX] = ""; // the report folder, no final '/'
    char logPath[PATH_MAX] = "";
    char reporterPath[PATH_MAX] = "";
    // These point into the strings of this same object, so a copy of g would still refer to the
    // first one.
    char* reporterArgs[4] = {nullptr, nullptr, nullptr, nullptr};
};
Prepared g;

char gProductName[256] = "";
// The reporter's second argument when a new version is known; two buffers so
// a change never leaves the handler reading a half-written one.
char gNewVersionArg[2][64];
// -1 while no new version is known, otherwise the row of gNewVersionArg that the handler may read.
std::atomic<int> gNewVersionIndex {-1};

// The report buffer and the once flag.
char gLog[8192];
// Bytes waiting in gLog. They are tied to no descriptor: the next flush sends them to the one it
// is given, so a writer has to flush before it closes its file.
int gPending = 0;
// 1 until the first report begins, then 0 for the rest of the process.
std::atomic<int> gOnce {1};
// Kernel thread id of the thread that writes the report. It tells a fault inside the report from
// one in another thread.
std::atomic<long> gWriter {0};

std::atomic<bool> gInstalled {false};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

// ---- Async-signal-safe helpers ----

size_t textLength(const char* s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Cuts what does not fit and still ends the text: a size of 4 keeps "abc" of "abcdef". A null
// source gives an empty text. The size must be at least 1, since the final zero is written in
// either case.
void copyText(char* to, size_t size, const char* from)
{
    size_t i = 0;
    for (; from && from[i] && i + 1 < size; i++)
        to[i] = from[i];
    to[i] = 0;
}

bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// write may take only part of the data, so the loop goes on from where the last call stopped. An
// interrupted call is repeated; on another error the rest is dropped without a word, as the
// handler has nowhere to report it.
void writeWhole(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The output end of formatV. Characters beyond the room are dropped and not counted, so n is what
// the buffer really holds, unlike the result of snprintf, which counts what would have been
// written.
struct Sink {
    char* p;
    size_t left; // room including the terminator
    size_t n = 0;
    void put(char c)
    {
        if (left > 1) {
            *p++ = c;
            left--;
            n++;
        }
    }
};

// A small printf that uses neither the heap nor the locale, so the handler can call it. It knows
// the flags - and 0, a width, the letters l and z, and the conversions d, u, x, c, s and %. There
// is no precision. An unknown conversion prints nothing and takes no argument, so the values after
// it would land on the wrong conversions.
size_t formatV(char* buffer, size_t size, const char* format, va_list args)
{
    if (!size)
        return 0;
    Sink out {buffer, size};
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        f++;
        bool left = false, zero = false;
        for (; *f == '-' || *f == '0'; f++) {
            if (*f == '-')
                left = true;
            else
                zero = true;
        }
        int width = 0;
        for (; *f >= '0' && *f <= '9'; f++)
            width = width * 10 + (*f - '0');
        int longs = 0;
        for (; *f == 'l' || *f == 'z'; f++)
            longs++;
        char digits[32];
        int count = 0;
        const char* text = nullptr;
        bool negative = false;
        switch (*f) {
        case 'd': {
            long long v = longs ? va_arg(args, long) : va_arg(args, int);
            // Negating in unsigned arithmetic also gives the magnitude of the lowest long, which
            // has no positive counterpart.
            unsigned long long u
                = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            negative = v < 0;
            // Digits come out lowest first: 42 is stored as '2', '4' and printed from the end. The
            // do loop makes sure that 0 yields one digit.
            do {
                digits[count++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u);
            break;
        }
        case 'u':
        case 'x': {
            unsigned long long u = longs ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            unsigned base = *f == 'x' ? 16 : 10;
            do {
                digits[count++] = "0123456789abcdef"[u % base];
                u /= base;
            } while (u);
            break;
        }
        case 'c':
            digits[count++] = static_cast<char>(va_arg(args, int));
            zero = false;
            break;
        case 's':
            text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            zero = false;
            break;
        case '%': out.put('%'); continue;
        // A format that ends in a lone % steps back, so that the loop's increment lands on the
        // terminator and not past it.
        case 0: f--; continue;
        default: continue;
        }
        int length = text ? static_cast<int>(textLength(text)) : count + (negative ? 1 : 0);
        // For -42 and a width of 5 the length is 3 and the pad 2. "%5d" puts two blanks in front,
        // "%-5d" two behind, and "%05d" gives "-0042", because the sign goes out between the
        // blanks and the zeros.
        int pad = width > length ? width - length : 0;
        if (!left && !zero)
            for (int i = 0; i < pad; i++)
                out.put(' ');
        if (negative)
            out.put('-');
        if (!left && zero)
            for (int i = 0; i < pad; i++)
                out.put('0');
        if (text)
            for (const char* s = text; *s; s++)
                out.put(*s);
        else
            while (count > 0)
                out.put(digits[--count]);
        if (left)
            for (int i = 0; i < pad; i++)
                out.put(' ');
    }
    *out.p = 0;
    return out.n;
}

// Reads memory of this process without faulting: false when any of it is
// not mapped readable.
bool readMemory(uintptr_t address, void* to, size_t size)
{
    // The kernel does the copying and returns an error or a short count at an unmapped page, where
    // a plain load would raise another fault. A short count is a failure too, so a caller must not
    // use the bytes after false.
    iovec local {to, size};
    iovec remote {reinterpret_cast<void*>(address), size};
    return process_vm_readv(g.pid ? g.pid : getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// /proc/self/maps, a line at a time, through read() into a fixed buffer.
struct MapLine {
    uintptr_t start = 0, end = 0, offset = 0;
    char perms[5] = "";
    const char* path = "";
};

// The bytes from pos_ to length_ are read but not yet parsed. A returned line's path points into
// buffer_, so it holds only until the next call of next or the end of the reader; whoever needs it
// longer has to copy it.
class MapsReader
{
public:
    MapsReader()
        : fd_(open("/proc/self/maps", O_RDONLY | O_CLOEXEC))
    { }
    ~MapsReader()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool next(MapLine* line)
    {
        for (;;) {
            char* eol = static_cast<char*>(memchr(buffer_ + pos_, '\n', length_ - pos_));
            if (!eol) {
                // The file did not open, or its end was met in an earlier round.
                if (fd_ < 0)
                    return false;
                // Keep the unfinished line and read more after it.
                memmove(buffer_, buffer_ + pos_, length_ - pos_);
                length_ -= pos_;
                pos_ = 0;
                if (length_ == sizeof buffer_ - 1)
                    length_ = 0; // a line longer than the buffer is dropped
                ssize_t n;
                do
                    n = read(fd_, buffer_ + length_, sizeof buffer_ - 1 - length_);
                while (n < 0 && errno == EINTR);
                if (n <= 0) {
                    close(fd_);
                    fd_ = -1;
                    if (length_ == 0)
                        return false;
                    // A last line without a newline gets one. There is room for it, because the
                    // reads leave the buffer's final byte free.
                    buffer_[length_++] = '\n';
                } else {
                    length_ += static_cast<size_t>(n);
                }
                continue;
            }
            *eol = 0;
            char* s = buffer_ + pos_;
            pos_ = static_cast<size_t>(eol - buffer_) + 1;
            if (parse(s, line))
                return true;
        }
    }

private:
    static uintptr_t hex(char*& s)
    {
        uintptr_t v = 0;
        for (;; s++) {
            char c = *s;
            if (c >= '0' && c <= '9')
                v = v * 16 + static_cast<uintptr_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
            else
                return v;
        }
    }
    static void skipField(char*& s)
    {
        while (*s && *s != ' ')
            s++;
        while (*s == ' ')
            s++;
    }
    // Takes a line such as "7f10a000-7f10c000 r-xp 00002000 08:01 1234 /usr/lib/libm.so.6" apart:
    // start 0x7f10a000, end 0x7f10c000 (the first address after the mapping), perms "r-xp", offset
    // 0x2000. The path is whatever remains, so it may contain spaces, and it is empty for an
    // anonymous mapping. s is moved along the text by each step, so the order of the steps is the
    // order of the fields.
    static bool parse(char* s, MapLine* line)
    {
        line->start = hex(s);
        if (*s++ != '-')
            return false;
        line->end = hex(s);
        if (*s++ != ' ')
            return false;
        for (int i = 0; i < 4; i++)
            line->perms[i] = *s ? *s++ : '-';
        line->perms[4] = 0;
        while (*s == ' ')
            s++;
        line->offset = hex(s);
        while (*s == ' ')
            s++;
        skipField(s); // device
        skipField(s); // inode
        line->path = s;
        return true;
    }
    int fd_;
    char buffer_[PATH_MAX + 256];
    size_t length_ = 0, pos_ = 0;
};

const char* fileNamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/')
            name = p + 1;
    return name;
}

// The mapping that holds address; false when none does.
bool findMapping(uintptr_t address, MapLine* found, char* path, size_t pathSize)
{
    MapsReader maps;
    MapLine line;
    while (maps.next(&line)) {
        if (address >= line.start && address < line.end) {
            *found = line;
            copyText(path, pathSize, line.path);
            // The path of line lies in the reader's buffer, which goes when this function returns,
            // so found gets the caller's copy.
            found->path = path;
            return true;
        }
    }
    return false;
}

// Whether a fault address lies in the guard area below the stack that sp
// belongs to (or just below sp itself, where a call or a frame's store lands).
bool inStackGuard(uintptr_t fault, uintptr_t sp)
{
    // A fault up to 64 KiB below sp counts as an overflow at once, without reading the maps.
    if (fault < sp && sp - fault <= 65536)
        return true;
    MapsReader maps;
    MapLine line;
    uintptr_t stackStart = 0;
    while (maps.next(&line)) {
        if (sp >= line.start && sp < line.end) {
            stackStart = line.start;
            break;
        }
        // An sp just below its mapping (the push that overflowed).
        if (sp < line.start && line.start - sp <= 65536) {
            stackStart = line.start;
            break;
        }
    }
    // Otherwise the address has to lie at most 1 MiB below the start of the stack's mapping. With
    // a stack that starts at 0x7f0000100000, a fault at 0x7f0000080000 is 512 KiB below it and
    // counts. No mapping found leaves stackStart at 0 and the answer is false.
    return stackStart && fault < stackStart && stackStart - fault <= (1u << 20);
}

// Civil date from days since 1970-01-01.
void civilFromDays(long days, int* year, int* month, int* day)
{
    // Moves the count so that 0 is 1 March of year 0, which puts the leap day at the end of a
    // year. Eras of 400 years have 146097 days each. For days = 0 the steps give era 4, doe
    // 135080, yoe 369, doy 306 and mp 10, hence day 1 and month 1; January and February belong to
    // the next calendar year, so 1969 becomes 1970.
    days += 719468;
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long doe = days - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(y + (*month <= 2));
}

// Builds its text on the heap, so it belongs to the preparation and not to the handler.
void utf16ToUtf8(const char16_t* from, char* to, size_t size)
{
    std::u16string text(from);
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        // A high and a low surrogate join into one code point, and the extra ++i skips the second
        // unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    copyText(to, size, out.c_str());
}

void toUtf16(const std::string& from, char16_t* to, size_t size)
{
    // Texts from the system are taken as UTF-8; only the BMP is kept whole.
    size_t o = 0;
    for (size_t i = 0; i < from.size() && o + 1 < size;) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        uint32_t cp = c;
        // The lead byte tells how many bytes follow, and the shifted mask keeps its payload bits:
        // 5, 4 or 3 of them for 1, 2 or 3 more bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        // The size check on i + k stops a sequence cut off at the end of the text.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) {
            cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra && i + k < from.size(); k++)
                cp = (cp << 6) | (static_cast<unsigned char>(from[i + k]) & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        to[o++] = cp < 0x10000 ? static_cast<char16_t>(cp) : u'?';
    }
    to[o] = 0;
}

// Makes the folders of path that are missing, private to the user.
void makeFolders(const std::string& path)
{
    // For "/a/b" this makes "/a" and then "/a/b". Starting at 1 skips the leading slash. Results
    // are not looked at, because a folder that is there already fails as well.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at == path.size() || path[at] == '/')
            mkdir(path.substr(0, at).c_str(), 0700);
    }
}

// Fills g once; later calls return at once. It uses the heap, the user database and stdio, so
// installCrashGuard runs it before the handlers are set. crashReportFolder and writeSystemReport
// call it too, which lets them work without the guard.
void prepare()
{
    if (g.ready)
        return;
    g.pid = getpid();
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        copyText(g.programPath, sizeof g.programPath, self);
        copyText(g.programFile, sizeof g.programFile, fileNamePart(self));
        copyText(g.programName, sizeof g.programName, g.programFile);
        char* dot = strrchr(g.programName, '.');
        // Only the last extension goes, and a name that is all extension, such as ".tool", stays
        // whole.
        if (dot && dot != g.programName)
            *dot = 0;
    }
    struct passwd pw;
    struct passwd* found = nullptr;
    char pwBuffer[4096];
    if (getpwuid_r(getuid(), &pw, pwBuffer, sizeof pwBuffer, &found) == 0 && found && found->pw_name)
        copyText(g.userName, sizeof g.userName, found->pw_name);
    getProgramVersion(&g.version[0], &g.version[1], &g.version[2]);
    std::string programFolder = platformProgramFolder();
    // Up to 127 bytes of the file are printed as they stand. Without the file the report leaves
    // out its "Build:" line.
    int buildFd = open((programFolder + "/build.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (buildFd >= 0) {
        ssize_t got = read(buildFd, g.build, sizeof g.build - 1);
        if (got >= 0) {
            g.build[got] = 0;
            g.hasBuild = true;
        }
        close(buildFd);
    }
    char16_t name[256], version[128];
    unsigned code = 0;
    if (getWindowsVersionText(name, 256, &code, version, 128)) {
        utf16ToUtf8(name, g.osName, sizeof g.osName);
        utf16ToUtf8(version, g.osVersion, sizeof g.osVersion);
    }
    g.processors = sysconf(_SC_NPROCESSORS_ONLN);
    time_t now = time(nullptr);
    struct tm local {
    };
    localtime_r(&now, &local);
    g.timezoneOffset = local.tm_gmtoff;

    // The report folder: its parent is made when the guard is installed, the
    // folder itself when a report is written.
    std::string crash = platformUserDataFolder() + "/crash";
    char leaf[64];
    // The process id keeps apart two runs prepared in the same second. The name is fixed here, so
    // its time is that of the preparation and not of the crash.
    snprintf(leaf, sizeof leaf, "/%04d%02d%02d-%02d%02d%02d-%ld", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(g.pid));
    copyText(g.folder, sizeof g.folder, (crash + leaf).c_str());
    copyText(g.logPath, sizeof g.logPath, (crash + leaf + "/ERRORLOG.TXT").c_str());

    copyText(g.reporterPath, sizeof g.reporterPath, (programFolder + "/quarn-crashreport").c_str());
    g.reporterArgs[0] = g.reporterPath;
    g.reporterArgs[1] = g.programFile;
    g.reporterArgs[2] = g.folder;
    g.reporterArgs[3] = nullptr;

    // backtrace() loads the unwinder on its first call: not in the handler.
    void* frames[4];
    backtrace(frames, 4);
    g.ready = true;
}

// Starts the reporter without the C library's fork handlers, which may take
// locks the crashed thread holds: the child only sets its signal mask, closes
// the program's files and replaces itself.
bool startReporter(char* const* args)
{
    // With SIGCHLD as its only flag this clone acts as a plain fork: the child has its own copy of
    // the memory, so args and environ stay readable until execve.
    long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid < 0)
        return false;
    if (pid == 0) {
        sigset_t none;
        // The handler runs with the crash signals blocked, and the signal mask survives execve.
        // Without this the reporter would start with them blocked.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The reporter gets none of the program's open files (documents among them).
        syscall(SYS_close_range, 3u, ~0u, 0u);
        execve(args[0], args, environ);
        syscall(SYS_exit_group, 127);
    }
    // True says that a child was made, not that the reporter runs: when execve fails the child
    // ends with 127, and nobody here waits for it.
    return true;
}

uintptr_t contextRegister(const void* context, int reg)
{
#if defined(__x86_64__)
    if (!context)
        return 0;
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[reg]);
#else
    (void)context;
    (void)reg;
    return 0;
#endif
}

#if defined(__x86_64__)
const int kRip = REG_RIP, kRsp = REG_RSP;
#else
const int kRip = 0, kRsp = 0;
#endif

void restoreDefault(int signal)
{
    struct sigaction action {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void crashSignalHandler(int signal, siginfo_t* info, void* context)
{
    int savedErrno = errno;
    CrashException exception;
    exception.signal = signal;
    exception.info = info;
    exception.context = context;
    bool guard = false;
    // Running out of stack arrives as an ordinary SIGSEGV. Only the distance between the fault
    // address and the stack pointer lets the report call it a stack overflow instead of an access
    // violation.
    if (signal == SIGSEGV && info)
        guard = inStackGuard(reinterpret_cast<uintptr_t>(info->si_addr), contextRegister(context, kRsp));
    exception.code
        = signal == SIGABRT ? kCrashCodeAbort : crashExceptionCode(signal, info ? info->si_code : 0, guard);
    writeCrashReport(exception);
    // The signal's own action ends the process with its status: raised now,
    // it arrives once the handler returns and the signal is unblocked; a
    // fault also repeats when its instruction runs again.
    restoreDefault(signal);
    raise(signal);
    errno = savedErrno;
}

[[noreturn]] void crashTerminateHandler()
{
    CrashException exception;
    exception.code = kCrashCodeCppException;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is how the type of a caught exception can be examined: bad_alloc gets a
            // code of its own, others keep the general one. Without a current exception, as after
            // a direct call of std::terminate, the general code stays too.
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            exception.code = kCrashCodeNoMemory;
        } catch (...) { }
    }
    // There is no signal frame here, so the registers in the report are those of this handler and
    // not those at the throw.
    ucontext_t context;
    if (getcontext(&context) == 0)
        exception.context = &context;
    writeCrashReport(exception);
    // Otherwise the SIGABRT from abort would enter crashSignalHandler, only to find the report
    // already taken.
    restoreDefault(SIGABRT);
    abort();
}

} // namespace

// ---- The report writer ----

size_t crashFormat(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = formatV(buffer, size, format, args);
    va_end(args);
    return n;
}

void crashLogFlush(int fd)
{
    if (gPending > 0)
        writeWhole(fd, gLog, static_cast<size_t>(gPending));
    gPending = 0;
}

void crashLogPrintf(int fd, const char* format, ...)
{
    // A message holds at most 1023 bytes, as longer ones are cut. Starting from 7168 or less it
    // therefore ends at 8191 at most, within the 8192 bytes of gLog. Raising either size means
    // lowering this limit to match.
    if (gPending > 7168)
        crashLogFlush(fd);
    char message[1024];
    va_list args;
    va_start(args, format);
    size_t n = formatV(message, sizeof message, format, args);
    va_end(args);
    // The count advances by the bytes the message really holds.
    memcpy(gLog + gPending, message, n);
    gPending += static_cast<int>(n);
}

// The phrases bring their own article, since they follow "caused" in the report's first line. A
// code without an entry, 0 among them, reads as an unknown type.
const char* exceptionDescription(unsigned code)
{
    switch (code) {
    case 0x40010005: return "a Control-C";
    case 0x40010008: return "a Control-Break";
    case 0x80000002: return "a Datatype Misalignment";
    case 0x80000003: return "a Breakpoint";
    case 0xC0000005: return "an Access Violation";
    case 0xC0000006: return "an In Page Error";
    case 0xC0000017: return "a No Memory";
    case 0xC000001D: return "an Illegal Instruction";
    case 0xC0000025: return "a Noncontinuable Exception";
    case 0xC0000026: return "an Invalid Disposition";
    case 0xC000008C: return "a Array Bounds Exceeded";
    case 0xC000008D: return "a Float Denormal Operand";
    case 0xC000008E: return "a Float Divide by Zero";
    case 0xC000008F: return "a Float Inexact Result";
    case 0xC0000090: return "a Float Invalid Operation";
    case 0xC0000091: return "a Float Overflow";
    case 0xC0000092: return "a Float Stack Check";
    case 0xC0000093: return "a Float Underflow";
    case 0xC0000094: return "an Integer Divide by Zero";
    case 0xC0000095: return "an Integer Overflow";
    case 0xC0000096: return "a Privileged Instruction";
    case 0xC00000FD: return "a Stack Overflow";
    case 0xC0000142: return "a DLL Initialization Failed";
    case 0xE06D7363: return "a Microsoft C++ Exception";
    default: return "an Unknown exception type";
    }
}

// Translates a signal into the Windows code that exceptionDescription can name. An integer
// division by zero arrives as SIGFPE with FPE_INTDIV, becomes 0xC0000094 and reads "an Integer
// Divide by Zero". 0 means that no code matches.
unsigned crashExceptionCode(int signal, int siCode, bool stackGuard)
{
    switch (signal) {
    case SIGSEGV: return stackGuard ? 0xC00000FDu : 0xC0000005u;
    case SIGBUS: return 0x80000002u;
    case SIGILL: return siCode == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
    case SIGTRAP: return 0x80000003u;
    case SIGABRT: return kCrashCodeAbort;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTINV: return 0xC0000090u;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0;
        }
    default: return 0;
    }
}

void formatFileTime(time_t time, char* text, size_t size)
{
    if (!text || !size)
        return;
    long offset = g.timezoneOffset;
    if (!g.ready) {
        // Outside the handler the C library may be asked.
        struct tm local {
        };
        localtime_r(&time, &local);
        offset = local.tm_gmtoff;
    }
    long local = static_cast<long>(time) + offset;
    long days = local / 86400;
    long seconds = local % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. A local time
    // of -18000 gives day 0 and -18000 seconds, corrected to day -1 and 68400 seconds, which is
    // 19:00 of the day before.
    if (seconds < 0) {
        seconds += 86400;
        days--;
    }
    int year, month, day;
    civilFromDays(days, &year, &month, &day);
    // The packed date of a FAT directory entry holds the years 1980 to 2107.
    if (year < 1980 || year > 2107) {
        text[0] = 0;
        return;
    }
    // Clearing the lowest bit rounds the seconds down to an even number, the two-second step of a
    // FAT time: 13:05:37 prints as 13:05:36.
    crashFormat(text, size, "%d/%d/%d %02d:%02d:%02d", month, day, year, static_cast<int>(seconds / 3600),
        static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60 & ~1));
}

int getWindowsVersionText(
    char16_t* name, size_t nameSize, unsigned* code, char16_t* version, size_t versionSize)
{
    if (!name || !code || !version || !nameSize || !versionSize)
        return 0;
    // Set first, so that name is a finished text even when uname fails and 0 is returned.
    toUtf16("unknown Windows version", name, nameSize);
    *code = 0;
    struct utsname system {
    };
    if (uname(&system) != 0)
        return 0;
    std::string pretty;
    if (FILE* file = fopen("/etc/os-release", "re")) {
        char line[512];
        while (fgets(line, sizeof line, file)) {
            if (strncmp(line, "PRETTY_NAME=", 12) != 0)
                continue;
            pretty = line + 12;
            while (!pretty.empty() && (pretty.back() == '\n' || pretty.back() == '\r'))
                pretty.pop_back();
            // Quotes go only when the same mark stands at both ends: PRETTY_NAME="Some Linux 9"
            // leaves Some Linux 9.
            if (pretty.size() >= 2 && (pretty[0] == '"' || pretty[0] == '\'') && pretty.back() == pretty[0])
                pretty = pretty.substr(1, pretty.size() - 2);
            break;
        }
        fclose(file);
    }
    // Without a PRETTY_NAME the kernel's own name, such as Linux, takes its place. The version is
    // the kernel's release and not that of the distribution.
    toUtf16(pretty.empty() ? std::string(system.sysname) : pretty, name, nameSize);
    toUtf16(system.release, version, versionSize);
    *code = 108;
    return 1;
}

// Serves the crash report and writeSystemInfoToLog alike, so it prepares for itself and flushes at
// the end. Inside the handler prepare has run long before and returns at once.
void writeSystemReport(int fd)
{
    prepare();
    char when[64];
    formatFileTime(time(nullptr), when, sizeof when);
    crashLogPrintf(fd, "Error occurred at %s.\r\n", when);
    crashLogPrintf(fd, "%s, run by %s.\r\n", g.programPath, g.userName);
    crashLogPrintf(fd, "Version:  %d.%d.%d\r\n", g.version[0], g.version[1], g.version[2]);
    crashLogPrintf(fd, "%s%s\r\n", "Last PDF Opened - ", "");
    if (g.hasBuild)
        crashLogPrintf(fd, "Build:  %s\r\n", g.build);
    crashLogPrintf(fd, "Application title:  %s\r\n", gProductName);
    crashLogPrintf(fd, "Operating system:  %s (%s).\r\n", g.osName, g.osVersion);
    crashLogPrintf(fd, "%d processor(s), type %d.\r\n", static_cast<int>(g.processors), 8664);
    struct sysinfo memory {
    };
    unsigned long long unit = 1, physical = 0, physicalFree = 0, swap = 0, swapFree = 0;
    if (sysinfo(&memory) == 0) {
        // sysinfo counts memory in units of mem_unit bytes. A unit of 0 is taken as 1, so that the
        // sizes do not all turn into 0.
        unit = memory.mem_unit ? memory.mem_unit : 1;
        physical = memory.totalram * unit;
        physicalFree = memory.freeram * unit;
        swap = memory.totalswap * unit;
        swapFree = memory.freeswap * unit;
    }
    unsigned long long space = 1ull << 47;
    struct rlimit limit {
    };
    // A limit set on the process's address space replaces the 2^47 bytes assumed above.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        space = limit.rlim_cur;
    unsigned long long used = 0;
    int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm >= 0) {
        char text[64];
        ssize_t n = read(statm, text, sizeof text - 1);
        close(statm);
        // Stops at the first character that is not a digit, so only the first number counts: the
        // program's total size in pages. With 4096-byte pages, 2500 pages make 10240000 bytes.
        for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; i++)
            used = used * 10 + static_cast<unsigned>(text[i] - '0');
        used *= static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    }
    // The subtraction is unsigned, so a use above the limit has to be caught or it would wrap to a
    // huge number.
    unsigned long long spaceFree = space > used ? space - used : 0;
    // Rounds up to whole megabytes: 1 byte and 1048576 bytes both give 1, 1048577 bytes give 2.
    auto megabytes
        = [](unsigned long long bytes) { return static_cast<unsigned long>((bytes + 0xFFFFF) >> 20); };
    // The test for 0 keeps a failed sysinfo from dividing by zero. With 16 GB in all and 4 GB free
    // this prints 75%.
    crashLogPrintf(fd, "%d%% memory in use.\r\n",
        physical ? static_cast<int>((physical - physicalFree) * 100 / physical) : 0);
    crashLogPrintf(fd, "%lu MBytes physical memory.\r\n", megabytes(physical));
    crashLogPrintf(fd, "%lu MBytes physical memory free.\r\n", megabytes(physicalFree));
    crashLogPrintf(fd, "%lu MBytes paging file.\r\n", megabytes(swap));
    crashLogPrintf(fd, "%lu MBytes paging file free.\r\n", megabytes(swapFree));
    crashLogPrintf(fd, "%lu MBytes user address space.\r\n", megabytes(space));
    crashLogPrintf(fd, "%lu MBytes user address space free.\r\n", megabytes(spaceFree));
    crashLogFlush(fd);
}

void writeRegisters(int fd, const void* context)
{
    crashLogPrintf(fd, "\r\n");
    crashLogPrintf(fd, "Context:\r\n");
#if defined(__x86_64__)
    if (!context)
        return;
    const greg_t* r = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    auto v = [r](int i) { return static_cast<unsigned long>(r[i]); };
    crashLogPrintf(
        fd, "RAX:    0x%016lx  RBX: 0x%016lx  RCX:   0x%016lx\r\n", v(REG_RAX), v(REG_RBX), v(REG_RCX));
    crashLogPrintf(
        fd, "RDX:    0x%016lx  RSI: 0x%016lx  RDI:   0x%016lx\r\n", v(REG_RDX), v(REG_RSI), v(REG_RDI));
    crashLogPrintf(
        fd, "RBP:    0x%016lx  R8:  0x%016lx  R9:    0x%016lx\r\n", v(REG_RBP), v(REG_R8), v(REG_R9));
    crashLogPrintf(
        fd, "R10:    0x%016lx  R11: 0x%016lx  R12:   0x%016lx\r\n", v(REG_R10), v(REG_R11), v(REG_R12));
    crashLogPrintf(
        fd, "R13:    0x%016lx  R14: 0x%016lx  R15:   0x%016lx\r\n", v(REG_R13), v(REG_R14), v(REG_R15));
    // CS is the low 16 bits of the segment word, SS its top 16 bits.
    unsigned long segments = v(REG_CSGSFS);
    crashLogPrintf(fd, "RIP:    0x%016lx  RSP: 0x%016lx  SegCs: 0x%016lx\r\n", v(REG_RIP), v(REG_RSP),
        segments & 0xFFFF);
    crashLogPrintf(fd, "EFlags: 0x%016lx  SegSs: 0x%016lx\r\n", v(REG_EFL), segments >> 48);
#else
    (void)context;
#endif
}

void writeStackDumpRange(int fd, uintptr_t sp, uintptr_t end)
{
    crashLogPrintf(fd, "\r\n\r\nStack:\r\n");
    // A reversed range, or one longer than 12288 bytes, is set to 12288 bytes. That is at most
    // 1536 words in 384 rows of four.
    if (end > sp + 12288 || end < sp)
        end = sp + 12288;
    size_t words = (end - sp) / 8;
    for (size_t first = 0; first < words; first += 4) {
        size_t inGroup = words - first < 4 ? words - first : 4;
        uint64_t group[4] = {0, 0, 0, 0};
        uintptr_t at = sp + first * 8;
        // A row is read as a whole before it is printed, so memory that cannot be read ends the
        // dump with a message and no half-written row.
        if (!readMemory(at, group, inGroup * 8)) {
            crashLogPrintf(fd, "Exception encountered during stack dump.\r\n");
            return;
        }
        crashLogPrintf(fd, "0x%016lx: ", static_cast<unsigned long>(at));
        for (size_t i = 0; i < inGroup; i++)
            crashLogPrintf(fd, "%016lx ", static_cast<unsigned long>(group[i]));
        // A short last row gets 17 blanks for each missing word, 16 digits and a space, so that
        // its characters stay in their column.
        for (size_t i = inGroup; i < 4; i++)
            crashLogPrintf(fd, "%17s", "");
        char chars[33];
        size_t n = 0;
        for (size_t i = 0; i < inGroup; i++) {
            for (int b = 0; b < 8; b++) {
                // Takes the lowest byte first, which on a little-endian machine is the order in
                // memory. The word 0x0000006f6c6c6568 therefore shows as "hello...", and texts on
                // the stack can be read.
                unsigned char c = static_cast<unsigned char>(group[i] >> (8 * b));
                chars[n++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
            }
        }
        chars[n] = 0;
        crashLogPrintf(fd, "%s\r\n", chars);
    }
    crashLogPrintf(fd, "\r\n");
}

void writeStackDump(int fd, uintptr_t sp)
{
    MapLine line;
    // Only the end of the mapping is wanted here, so it does no harm that the path is cut to 7
    // characters.
    char path[8];
    uintptr_t end = sp + 12288;
    // Keeps the dump from running past the top of the stack: with sp 4096 bytes below the end of
    // its mapping, 512 words are printed. Without a mapping the full length stays and the failing
    // read ends the dump.
    if (findMapping(sp, &line, path, sizeof path) && line.end < end)
        end = line.end;
    writeStackDumpRange(fd, sp, end);
}

namespace {

struct ModuleSpan {
    char path[PATH_MAX];
    uintptr_t base;
    uintptr_t end;
};

// False for a mapped file that is not ELF, such as a data file. The caller then keeps the number
// for the next module, so the printed numbers have no gaps.
bool writeModuleInfo(int fd, const ModuleSpan& module, int number)
{
    unsigned char magic[4];
    if (!readMemory(module.base, magic, 4) || magic[0] != 0x7F || magic[1] != 'E' || magic[2] != 'L'
        || magic[3] != 'F')
        return false;
    struct stat info {
    };
    unsigned long fileSize = 0;
    char fileTime[64] = "";
    unsigned stamp = 0;
    if (stat(module.path, &info) == 0) {
        fileSize = static_cast<unsigned long>(info.st_size);
        formatFileTime(info.st_mtime, fileTime, sizeof fileTime);
        stamp = static_cast<unsigned>(info.st_mtime);
    }
    // Only the program's own version is known here. Other modules get empty texts and 0.0.0.0.
    bool self = sameText(module.path, g.programPath);
    crashLogPrintf(fd, "Module %d\r\n", number);
    crashLogPrintf(fd, "%s\r\n", module.path);
    crashLogPrintf(fd, "Image Base: 0x%016lx  Image Size: 0x%016lx\r\n",
        static_cast<unsigned long>(module.base), static_cast<unsigned long>(module.end - module.base));
    crashLogPrintf(fd, "Magic:      ELF         Time Stamp: 0x%08x\r\n", stamp);
    crashLogPrintf(fd, "File Size:  %-10lu  File Time:  %s\r\n", fileSize, fileTime);
    crashLogPrintf(fd, "Version Information:\r\n");
    crashLogPrintf(fd, "   Company:    %s\r\n", "");
    crashLogPrintf(fd, "   Product:    %s\r\n", self ? gProductName : "");
    crashLogPrintf(fd, "   FileDesc:   %s\r\n", self ? g.programName : "");
    int major = self ? g.version[0] : 0, minor = self ? g.version[1] : 0, third = self ? g.version[2] : 0;
    crashLogPrintf(fd, "   FileVer:    %d.%d.%d.%d\r\n", major, minor, third, 0);
    crashLogPrintf(fd, "   ProdVer:    %d.%d.%d.%d\r\n", major, minor, third, 0);
    crashLogPrintf(fd, "\r\n");
    return true;
}

} // namespace

// A loaded file appears in the maps as several neighbouring lines with one path. The line with
// offset 0 opens a module, further lines of the same path move its end, and the first line with
// another path closes and prints it. Image Size is thus the span from the first to the last of
// those lines.
void writeModuleList(int fd)
{
    MapsReader maps;
    MapLine line;
    // Static because its path takes PATH_MAX bytes, and the handler's stack of 256 KiB already
    // carries the buffer of MapsReader.
    static ModuleSpan current;
    bool open = false;
    int number = 1;
    while (maps.next(&line)) {
        if (open && sameText(line.path, current.path)) {
            current.end = line.end;
            continue;
        }
        if (open && writeModuleInfo(fd, current, number))
            number++;
        open = line.path[0] == '/' && line.offset == 0;
        if (open) {
            copyText(current.path, sizeof current.path, line.path);
            current.base = line.start;
            current.end = line.end;
        }
    }
    // The last module has no line after it to close it.
    if (open && writeModuleInfo(fd, current, number))
        number++;
}

// Returns 1 when a reporter process was started and 0 otherwise. One report is written per process
// at most, because gOnce is not set back.
int writeCrashReport(const CrashException& exception)
{
    int expected = 1;
    long self = syscall(SYS_gettid);
    if (!gOnce.compare_exchange_strong(expected, 0)) {
        // A fault inside this thread's own report is passed on at once;
        // another thread's waits here while the first report is written and
        // the first fault ends the process.
        if (gWriter.load() == self)
            return 0;
        for (;;)
            pause();
    }
    gWriter.store(self);
    // A report that cannot finish (a lock the crashed code held, met in the
    // unwinder) must not leave a hung process behind: the alarm's default
    // action ends it.
    restoreDefault(SIGALRM);
    alarm(30);
    if (!g.ready)
        return 0;
    char* args[4] = {g.reporterArgs[0], g.reporterArgs[1], g.reporterArgs[2], nullptr};
    int newVersion = gNewVersionIndex.load();
    if (newVersion >= 0) {
        // The reporter gets "NewVersion" and the number in place of the folder, and the whole
        // report below is skipped.
        args[2] = gNewVersionArg[newVersion];
    } else {
        int fd = -1;
        struct stat folder {
        };
        // A folder that exists already is used only when it belongs to this user and is closed to
        // others. lstat does not follow links, so a link in its place is refused. O_EXCL makes a
        // log that is already there a failure, so it is not overwritten.
        if (mkdir(g.folder, 0700) == 0
            || (errno == EEXIST && lstat(g.folder, &folder) == 0 && S_ISDIR(folder.st_mode)
                && folder.st_uid == geteuid() && (folder.st_mode & 077) == 0))
            fd = open(g.logPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            static const char message[] = "Error creating exception report\r\n";
            writeWhole(2, message, sizeof message - 1);
            return 0;
        }
        const void* context = exception.context;
        uintptr_t ip = contextRegister(context, kRip);
        uintptr_t sp = contextRegister(context, kRsp);
        static char modulePath[PATH_MAX];
        MapLine mapping;
        const char* module = "Unknown";
        // Code outside a mapped file, such as [vdso] or an anonymous mapping, leaves the module
        // "Unknown".
        if (ip && findMapping(ip, &mapping, modulePath, sizeof modulePath) && modulePath[0] == '/')
            module = fileNamePart(modulePath);
        unsigned long segments = 0;
#if defined(__x86_64__)
        if (context)
            segments = static_cast<unsigned long>(
                static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_CSGSFS]);
#endif
        crashLogPrintf(fd, "%s caused %s (0x%08x) \r\nin module %s at %04x:%016lx.\r\n\r\n", g.programName,
            exceptionDescription(exception.code), exception.code, module,
            static_cast<unsigned>(segments & 0xFFFF), static_cast<unsigned long>(ip));
        crashLogPrintf(fd, "Exception handler called in %s.\r\n", "runApplicationGuarded");
        writeSystemReport(fd);
        // A stack overflow has another code, so it gets no line about the address.
        if (exception.code == 0xC0000005u && exception.info) {
            bool write = false;
#if defined(__x86_64__)
            // Bit 1 of the page fault's error code: the access was a write.
            write = context && (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2);
#endif
            crashLogPrintf(fd, "%s location %016lx caused an access violation.\r\n",
                write ? "Write to" : "Read from", reinterpret_cast<unsigned long>(exception.info->si_addr));
        }
        writeRegisters(fd, context);
        crashLogPrintf(fd, "\r\nBytes at CS:RIP:\r\n");
        for (int i = 0; i < 16; i++) {
            unsigned char byte = 0;
            if (ip && readMemory(ip + static_cast<uintptr_t>(i), &byte, 1))
                crashLogPrintf(fd, "%02x ", byte);
            else
                crashLogPrintf(fd, "?? ");
        }
        if (sp)
            writeStackDump(fd, sp);
        crashLogPrintf(fd, "Backtrace:\r\n");
        // backtrace_symbols_fd writes straight to fd and bypasses gLog, so the waiting text has to
        // go out first to keep the order. It also avoids the malloc that backtrace_symbols would
        // need.
        crashLogFlush(fd);
        void* frames[64];
        int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        crashLogPrintf(fd, "\r\n");
        writeModuleList(fd);
        crashLogPrintf(fd, "\r\n===== [end of %s] =====\r\n", "ERRORLOG.TXT");
        crashLogFlush(fd);
        fsync(fd);
        close(fd);
    }
    // Started only now, when the log is finished and closed.
    return startReporter(args) ? 1 : 0;
}

// While a version is set, a crash starts the reporter with it and writes no report. Null or an
// empty text takes it back.
void setCrashNewVersion(const char* version)
{
    if (!version || !*version) {
        gNewVersionIndex.store(-1);
        return;
    }
    // Only a dotted number before the first ':' reaches the reporter.
    std::string text(version);
    text = text.substr(0, text.find(':'));
    // Fewer than 48 characters plus the 10 of "NewVersion" and the terminator fit the 64 bytes of
    // a buffer.
    bool valid = !text.empty() && text.size() < 48;
    bool digitBefore = false;
    // Each dot needs a digit before it, and the check after the loop needs one at the end.
    // "1.2.3:more" is cut to "1.2.3" and passes, while "1..2", ".5" and "1." fail and leave a bare
    // "NewVersion".
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            digitBefore = false;
        } else {
            valid = false;
            break;
        }
    }
    valid = valid && digitBefore;
    // Fills the buffer that is not in use and publishes its index last: index 0 leads to 1, and -1
    // or 1 leads to 0.
    int next = gNewVersionIndex.load() == 0 ? 1 : 0;
    copyText(gNewVersionArg[next], sizeof gNewVersionArg[next],
        ("NewVersion" + (valid ? text : std::string())).c_str());
    gNewVersionIndex.store(next);
}

void setCrashProductDisplayName(const char* name)
{
    copyText(gProductName, sizeof gProductName, name ? name : "");
}

// Names the folder without making it; it appears when a report is written. The pointer leads into
// g, so the caller must not free it.
const char* crashReportFolder()
{
    prepare();
    return g.folder;
}

void installCrashGuard()
{
    if (gInstalled.exchange(true))
        return;
    // Comes before the handlers are set, since a report without prepared data is given up. The
    // parent folder is made here as well, because the handler makes only the last level.
    prepare();
    makeFolders(platformUserDataFolder() + "/crash");
    // The handler's own stack: a stack overflow leaves none on the thread's.
    size_t size = 256 * 1024;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without this memory the handlers are still installed and run on the stack of the thread that
    // crashed.
    if (memory != MAP_FAILED) {
        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = size;
        // An alternate stack belongs to the thread that sets it, here the one that installs the
        // guard. The memory is not given back, as the handler may need it until the process ends.
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {
    };
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // Blocks the other crash signals too while the handler runs, so one arriving in its thread
    // does not start a second handler on top of the first.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(crashTerminateHandler);
}

int runApplicationGuarded(ApplicationInterface& app, int& argc, char** argv)
{
    // Installed before QApplication is built, so that a crash in Qt's own start-up is reported
    // too.
    installCrashGuard();
    QApplication application(argc, argv);
    if (!app.InitApplication())
        return -1;
    // ExitInstance belongs to the failure path alone: after a successful InitInstance the result
    // of Run is returned directly.
    if (app.InitInstance())
        return app.Run();
    app.DestroyMainWindow();
    return app.ExitInstance();
}

// The result comes from malloc, so the caller releases it with free. It is null when the file
// cannot be opened or memory runs out, and "" for an empty file. The length is not returned, so a
// zero byte in the file ends the text for a caller that treats it as a string.
char* loadFileStr(const char* path)
{
    FILE* file = fopen(path, "rbe");
    if (!file)
        return nullptr;
    std::string text;
    char piece[1024];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, n);
    fclose(file);
    char* result = static_cast<char*>(malloc(text.size() + 1));
    if (result) {
        memcpy(result, text.data(), text.size());
        result[text.size()] = 0;
    }
    return result;
}

char* writeSystemInfoToLog()
{
    // The section goes through a file of a private folder of its own, which
    // goes again with it.
    const char* tmp = getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path.
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quarn-system-XXXXXX";
    // mkdtemp writes the chosen name over the X characters of folder itself, so the path below can
    // be built only after this call.
    if (!mkdtemp(folder.data()))
        return nullptr;
    std::string path = folder + "/system.txt";
    char* text = nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Flushes gLog before it returns, so the file is complete when it is closed and read back.
        writeSystemReport(fd);
        close(fd);
        text = loadFileStr(path.c_str());
        unlink(path.c_str());
    }
    // rmdir removes only an empty folder, so the file has to be unlinked first. The caller frees
    // the returned text.
    rmdir(folder.c_str());
    return text;
}
