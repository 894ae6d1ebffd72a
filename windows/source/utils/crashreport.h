// The crash guard and the crash report. The guard is a signal handler on an
// alternate stack (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT) and a
// terminate handler for an uncaught C++ exception. On the first crash it
// writes ERRORLOG.TXT into a private folder of the user,
// <user data>/crash/<yyyymmdd-HHMMSS>-<pid>/, starts quarn-crashreport from
// the program's folder with two arguments (the program's file name and that
// folder), then lets the signal end the process with its own status.
//
// The handler runs with the process in an unknown state: it allocates
// nothing and calls only async-signal-safe functions (open, write, read,
// stat, process_vm_readv, fork and execve through raw system calls). All it
// needs is prepared when the guard is installed. No memory dump is written.
#pragma once
#include "utils/appinterface.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

// Installs the guard, makes the QApplication, then InitApplication,
// InitInstance and Run, or (when InitInstance fails) DestroyMainWindow and
// ExitInstance. -1 when InitApplication fails.
int runApplicationGuarded(ApplicationInterface& app, int& argc, char** argv);

// Prepares the report's data and installs the signal handlers and the
// terminate handler. Safe to call more than once.
void installCrashGuard();

// The newest program version the update check found. While it is set a
// crash writes no report and the reporter is told "NewVersion<version>"
// instead; only the text before the first ':' is taken and only when it is
// a dotted number, else the reporter gets "NewVersion" alone. NULL or ""
// clears it.
void setCrashNewVersion(const char* version);
// The product's display name for the report ("Application title:").
void setCrashProductDisplayName(const char* name);
// The folder the next report goes to (prepared by installCrashGuard).
const char* crashReportFolder();

// What went wrong: a signal with its details and the thread's context, or
// an uncaught C++ exception (signal 0) with the context of the terminate
// handler.
struct CrashException {
    unsigned code = 0; // the exception code of exceptionDescription
    int signal = 0;
    const siginfo_t* info = nullptr;
    const void* context = nullptr; // ucontext_t
};

// Writes the report and starts the reporter, once per process: 1 when the
// reporter was started, 0 otherwise (also for every later call).
int writeCrashReport(const CrashException& exception);

// The exception code of a signal: si_code tells the kinds of SIGFPE and
// SIGILL apart; a SIGSEGV in the stack's guard area is a stack overflow.
unsigned crashExceptionCode(int signal, int siCode, bool inStackGuard);
// The phrase for an exception code ("an Access Violation").
const char* exceptionDescription(unsigned code);
// Code of an uncaught C++ exception, of std::bad_alloc, and of abort().
constexpr unsigned kCrashCodeCppException = 0xE06D7363u;
constexpr unsigned kCrashCodeNoMemory = 0xC0000017u;
constexpr unsigned kCrashCodeAbort = 0x40000015u;

// The report's buffered writer: an 8192-byte buffer, written out before a
// message that finds more than 7168 bytes pending and by crashLogFlush. One
// message is at most 1023 bytes. The formats are printf's subset the report
// uses: %d %u %x %c %s %% with '-', '0', a width and 'l'.
void crashLogPrintf(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void crashLogFlush(int fd);
// The formatter itself: the bytes written into buffer (always terminated).
size_t crashFormat(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The report's sections, each written through crashLogPrintf.
void writeSystemReport(int fd);
void writeRegisters(int fd, const void* context);
// The stack from sp to the end of its mapping, at most 12288 bytes.
void writeStackDump(int fd, uintptr_t sp);
// The same from sp up to end (at most 12288 bytes): 64-bit words in groups
// of four with their characters.
void writeStackDumpRange(int fd, uintptr_t sp, uintptr_t end);
// One section per ELF file mapped into the process.
void writeModuleList(int fd);

// "month/day/year hh:mm:ss" in local time, seconds rounded down to even;
// "" when the time cannot be converted.
void formatFileTime(time_t time, char* text, size_t size);

// The system's name (PRETTY_NAME of /etc/os-release, else uname's system
// name) and the kernel release as UTF-16 texts; code 108, the newest system
// family, so callers take their newest-system branch. 0 when a buffer is
// null (nothing touched) or the system cannot be read.
int getWindowsVersionText(
    char16_t* name, size_t nameSize, unsigned* code, char16_t* version, size_t versionSize);

// The system section of the report as a malloc'd text (free it), or NULL.
char* writeSystemInfoToLog();
// A whole text file as a malloc'd zero-terminated string, NULL when it
// cannot be read.
char* loadFileStr(const char* path);
