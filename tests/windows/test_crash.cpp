// The crash guard: faults of a child program (crash_probe) give a report in a
// private folder and start the crash-report program, here a stub script that
// records its arguments; the report's writer and its sections are driven in
// this process.
#include "utils/crashreport.h"

#include "../common/files.h"
#include "../common/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a probe program as a child for the cases that end a process, and calls the report's
// functions directly for the rest. A child case goes through startProbe and waitProbe, then reads
// the wait status, the report folders and the stub's record, in that order, because the status is
// unset before the wait and the stub may finish after the probe. Each run has a home folder of its
// own, so several children can run at once while sharing one program folder. The direct cases
// write to a temporary file and flush before they compare its text.
extern char** environ;

namespace {

// Reads in binary so that line ends and null bytes arrive unchanged. A file that cannot be opened
// gives an empty string, which stubRecord relies on while the stub has not written yet.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program folder of the probe: a copy of it beside a stub reporter that
// appends its argument count, its arguments and "END" to $QUARN_TEST_STUB_RECORD,
// and a build.txt.
class ProbeFolder
{
public:
    ProbeFolder()
    {
        probe_ = folder_.file("crash_probe");
        std::filesystem::copy_file(QUARN_CRASH_PROBE, probe_);
        // With two arguments the record is "2", the two arguments and "END", each on its own line.
        // The count shows an argument that was split or added, and END marks the record as whole.
        std::string stub = folder_.write("quarn-crashreport",
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" END >> \"$QUARN_TEST_STUB_RECORD\"\n");
        chmod(stub.c_str(), 0755);
        // Longer than the report takes of it.
        folder_.write("build.txt", buildText());
    }
    // 11 characters and 189 more make 200, of which the report is expected to keep the first 127.
    static std::string buildText() { return "build 2041 " + std::string(189, 'b'); }
    const std::string& probe() const { return probe_; }

private:
    quarntest::TempDir folder_;
    std::string probe_;
};

const ProbeFolder& probeFolder()
{
    static ProbeFolder folder;
    return folder;
}

// One run of the probe with a home of its own for its report and the stub's record.
struct ProbeRun {
    quarntest::TempDir home;
    std::string mode;
    // Stays -1 when the probe could not be started; waitProbe and signalOf then leave the run
    // alone.
    pid_t pid = -1;
    int status = 0;

    // Has to agree with the XDG_DATA_HOME that startProbe sets, which is the data folder under
    // home.
    std::string crashFolder() const { return home.file("data/quarn/crash"); }
    std::string record() const { return home.file("record"); }
    // The report folders made under the crash folder.
    std::vector<std::string> reportFolders() const
    {
        std::vector<std::string> found;
        std::error_code error;
        // The error code keeps a missing crash folder from throwing: the loop then has no entries
        // and the list is empty, as the cases without a report expect.
        for (const auto& entry : std::filesystem::directory_iterator(crashFolder(), error))
            found.push_back(entry.path().string());
        return found;
    }
    // The stub's record, once it is whole (the stub may still run when the probe has ended).
    std::string stubRecord() const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string text;
        do {
            text = readWhole(record());
            if (text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        // After 5 seconds whatever was read is returned, so a stub that did not start shows as a
        // failed comparison and not as a hang.
        return text;
    }
};

// Starts the probe with the sanitizer's own signal handlers off, so the
// guard sees the signals. The common runner folds a signal into -1; these
// cases need the signal itself, so the status comes from waitpid here.
void startProbe(ProbeRun& run, const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++) {
        // These three are set anew below; leaving the old entries in would give the child two
        // values for one name.
        if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0
            && strncmp(*e, "TSAN_OPTIONS=", 13) != 0)
            environment.push_back(*e);
    }
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = getenv(name);
        // The caller's options are kept and the handler switches follow after a colon, so "a=1"
        // becomes "a=1:handle_segv=0" and so on. Without a caller's value there is no leading
        // colon.
        environment.push_back(std::string(name) + "=" + (options ? options : "")
            + (options && *options ? ":" : "")
            + "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0");
    }
    environment.push_back("XDG_DATA_HOME=" + run.home.file("data"));
    environment.push_back("QUARN_TEST_STUB_RECORD=" + run.record());
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY"))
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    for (const std::string& e : extraEnvironment)
        environment.push_back(e);
    std::vector<char*> envp;
    // envp points into the strings of environment, so nothing may be added to environment from
    // here on.
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = probeFolder().probe();
    char* argv[] = {program.data(), run.mode.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number and may leave the pid undefined on failure, so it is set
    // back to -1.
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

void waitProbe(ProbeRun& run)
{
    // The check on pid matters because waitpid with -1 would take the status of some other child.
    // A wait broken off by a signal is tried again.
    if (run.pid > 0)
        while (waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) { }
}

// Gives 0 for a probe that was not started or that exited by itself, so a missing fault fails the
// comparison with the expected signal. Call it after waitProbe.
int signalOf(const ProbeRun& run)
{
    return run.pid > 0 && WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0;
}

struct FaultCase {
    const char* mode;
    const char* description; // "an Access Violation (0xc0000005)"
    const char* access; // "Write to", "Read from" or null
    int signal;
};

// The signal alone does not settle the description: abort, throw and badalloc all end in SIGABRT,
// and segv and recurse both in SIGSEGV, yet their texts differ.
const FaultCase kFaults[] = {
    {"segv", "an Access Violation (0xc0000005)", "Write to", SIGSEGV},
    {"read", "an Access Violation (0xc0000005)", "Read from", SIGSEGV},
    {"fpe", "an Integer Divide by Zero (0xc0000094)", nullptr, SIGFPE},
    {"abort", "an Unknown exception type (0x40000015)", nullptr, SIGABRT},
    {"throw", "a Microsoft C++ Exception (0xe06d7363)", nullptr, SIGABRT},
    {"badalloc", "a No Memory (0xc0000017)", nullptr, SIGABRT},
    {"recurse", "a Stack Overflow (0xc00000fd)", nullptr, SIGSEGV},
    {"thread", "an Access Violation (0xc0000005)", "Write to", SIGSEGV},
    // Two threads fault at once: one report, the other thread writes nothing.
    {"twice", "an Access Violation (0xc0000005)", "Write to", SIGSEGV},
};

// Goes on after the end of each match, so matches do not overlap. The text looked for must not be
// empty, or the search would not move on.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

} // namespace

// The children run side by side: each starts a sanitizer program.
TEST(Crash, EachFaultGivesItsReportAndStartsTheReporter)
{
    const size_t count = sizeof kFaults / sizeof kFaults[0];
    std::vector<ProbeRun> runs(count);
    for (size_t i = 0; i < count; i++) {
        runs[i].mode = kFaults[i].mode;
        startProbe(runs[i]);
    }
    // All children are waited for before the first check, since a failed ASSERT leaves the test
    // and would leave the remaining ones unwaited.
    for (ProbeRun& run : runs)
        waitProbe(run);
    for (size_t i = 0; i < count; i++) {
        const FaultCase& fault = kFaults[i];
        const ProbeRun& run = runs[i];
        SCOPED_TRACE(fault.mode);
        EXPECT_EQ(signalOf(run), fault.signal);
        std::vector<std::string> folders = run.reportFolders();
        // Has to stop the test on failure because folders[0] is used below. For "twice" it also
        // shows that two faulting threads made one folder.
        ASSERT_EQ(folders.size(), 1u);
        struct stat folder {
        }, file {};
        // lstat looks at the entry itself, so a link in place of the folder or the file would not
        // pass for its target.
        ASSERT_EQ(lstat(folders[0].c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        std::string path = folders[0] + "/ERRORLOG.TXT";
        ASSERT_EQ(lstat(path.c_str(), &file), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        std::string report = readWhole(path);
        EXPECT_EQ(
            report.rfind(std::string("crash_probe caused ") + fault.description + " \r\nin module ", 0), 0u)
            << report.substr(0, 200);
        EXPECT_EQ(countOf(report, "crash_probe caused "), 1u);
        EXPECT_NE(report.find("Exception handler called in runApplicationGuarded.\r\n"), std::string::npos);
        EXPECT_NE(report.find("\r\nVersion:  "), std::string::npos);
        // The line end right after the 127th character shows that the build text was cut there.
        EXPECT_NE(report.find("\r\nBuild:  " + ProbeFolder::buildText().substr(0, 127) + "\r\n"),
            std::string::npos);
        EXPECT_NE(report.find("\r\nBacktrace:\r\n"), std::string::npos);
        EXPECT_NE(report.find("Module 1\r\n" + probeFolder().probe() + "\r\n"), std::string::npos);
        const std::string end = "\r\n===== [end of ERRORLOG.TXT] =====\r\n";
        EXPECT_EQ(countOf(report, end), 1u);
        // The size is compared first because the subtraction would wrap around for a report
        // shorter than the end mark.
        EXPECT_TRUE(
            report.size() > end.size() && report.compare(report.size() - end.size(), end.size(), end) == 0);
        EXPECT_EQ(report.find('\0'), std::string::npos);
        for (const char* access : {"Write to", "Read from"}) {
            // A null access means that neither location line may appear, and the first test keeps
            // strcmp from getting the null.
            bool expected = fault.access && strcmp(fault.access, access) == 0;
            EXPECT_EQ(report.find(std::string("\r\n") + access + " location ") != std::string::npos, expected)
                << access;
        }
        // Many modules make the report far longer than the buffer: every
        // section arrives, numbered without a gap.
        EXPECT_GT(report.size(), 8192u);
        size_t modules = countOf(report, "\r\nModule ");
        EXPECT_GT(modules, 3u);
        EXPECT_EQ(countOf(report, "   ProdVer:    "), modules);
        // The count has to be the last number too. Modules numbered 1, 2 and 4 would give a count
        // of 3 with no "Module 3", and fail.
        EXPECT_NE(report.find("\r\nModule " + std::to_string(modules) + "\r\n"), std::string::npos);
        EXPECT_EQ(report.find("\r\nModule " + std::to_string(modules + 1) + "\r\n"), std::string::npos);
        EXPECT_EQ(run.stubRecord(), "2\ncrash_probe\n" + folders[0] + "\nEND\n");
    }
}

// A new version known: no report, the reporter hears of the version alone;
// text of the update server beyond a dotted number never reaches it.
TEST(Crash, KnownNewVersionWritesNoReport)
{
    // The first value is cut at its colon and leaves 9.0.1. The second has no colon and is not a
    // plain dotted number, so the word arrives without a version. The third passes whole.
    struct Case {
        const char* version;
        const char* argument;
    } cases[] = {
        {"9.0.1:\"x\" --evil", "NewVersion9.0.1"},
        {"9.0 --evil", "NewVersion"},
        {"12", "NewVersion12"},
    };
    std::vector<ProbeRun> runs(3);
    for (size_t i = 0; i < runs.size(); i++) {
        runs[i].mode = "segv";
        startProbe(runs[i], {std::string("QUARN_TEST_NEW_VERSION=") + cases[i].version});
    }
    for (size_t i = 0; i < runs.size(); i++) {
        waitProbe(runs[i]);
        SCOPED_TRACE(cases[i].version);
        // The fault still ends the probe with its own signal, though no report is written.
        EXPECT_EQ(signalOf(runs[i]), SIGSEGV);
        EXPECT_TRUE(runs[i].reportFolders().empty());
        EXPECT_EQ(runs[i].stubRecord(), std::string("2\ncrash_probe\n") + cases[i].argument + "\nEND\n");
    }
}

// A link named ERRORLOG.TXT in the report folder is not followed: no report
// is written through it and no reporter is started for a report that is not there.
TEST(Crash, ReportFileIsNeverALinkTarget)
{
    ProbeRun run;
    run.mode = "symlink";
    // The test does not create the target, so finding it afterwards would mean that something was
    // written through the link.
    std::string target = run.home.file("target");
    startProbe(run, {"QUARN_TEST_LINK_TARGET=" + target});
    waitProbe(run);
    EXPECT_EQ(signalOf(run), SIGSEGV);
    EXPECT_FALSE(quarntest::pathExists(target));
    // An absent record cannot be waited for, so a reporter started by mistake gets a moment to
    // leave one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(quarntest::pathExists(run.record()));
}

// Without a fault the entry gives the application's results.
TEST(Crash, EntryReturnsTheApplicationsResult)
{
    // An exit status holds 8 bits, so 255 is also how a result of -1 would look.
    struct Case {
        const char* mode;
        int status;
    } cases[] = {{"exit", 5}, {"noinit", 255}, {"noinstance", 6}};
    std::vector<ProbeRun> runs(3);
    for (size_t i = 0; i < runs.size(); i++) {
        runs[i].mode = cases[i].mode;
        startProbe(runs[i]);
    }
    for (size_t i = 0; i < runs.size(); i++) {
        waitProbe(runs[i]);
        SCOPED_TRACE(cases[i].mode);
        // WEXITSTATUS has a meaning only after a normal exit, so a signal stops the test here.
        ASSERT_TRUE(WIFEXITED(runs[i].status));
        EXPECT_EQ(WEXITSTATUS(runs[i].status), cases[i].status);
        EXPECT_TRUE(runs[i].reportFolders().empty());
    }
}

TEST(Crash, ExceptionCodesOfSignals)
{
    // The guard flag alone turns the same SIGSEGV and SEGV_MAPERR from 0xC0000005 into 0xC00000FD,
    // a stack overflow.
    struct Case {
        int signal, code;
        bool guard;
        unsigned expected;
        const char* text;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "an Access Violation"},
        {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD, "a Stack Overflow"},
        {SIGBUS, BUS_ADRALN, false, 0x80000002, "a Datatype Misalignment"},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D, "an Illegal Instruction"},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096, "a Privileged Instruction"},
        {SIGTRAP, TRAP_BRKPT, false, 0x80000003, "a Breakpoint"},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094, "an Integer Divide by Zero"},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095, "an Integer Overflow"},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E, "a Float Divide by Zero"},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090, "a Float Invalid Operation"},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093, "a Float Underflow"},
        {SIGABRT, 0, false, kCrashCodeAbort, "an Unknown exception type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crashExceptionCode(c.signal, c.code, c.guard), c.expected);
        EXPECT_STREQ(exceptionDescription(crashExceptionCode(c.signal, c.code, c.guard)), c.text);
    }
    // These two codes are not in the table of signals, so their texts are checked directly.
    EXPECT_STREQ(exceptionDescription(kCrashCodeCppException), "a Microsoft C++ Exception");
    EXPECT_STREQ(exceptionDescription(kCrashCodeNoMemory), "a No Memory");
}

namespace {

// A private file the report's writers write into; its text on request.
class ReportFile
{
public:
    // dir_ is declared before fd_ and so exists when the path is asked for; swapping the two
    // members would break this.
    ReportFile()
        : fd_(open(dir_.file("out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600))
    { }
    ~ReportFile() { close(fd_); }
    int fd() const { return fd_; }
    // Opens the file anew by its path, which leaves the writer's position alone. Text still in the
    // log buffer is missing until crashLogFlush has run.
    std::string text() const { return readWhole(dir_.file("out")); }

private:
    quarntest::TempDir dir_;
    int fd_;
};

} // namespace

TEST(Crash, FormatterAndBufferKeepEveryByte)
{
    char text[64];
    size_t written = crashFormat(text, sizeof text, "%d|%-5d|%05d|%x|%08x|%016lx|%c|%s|%%", -42, 7, 42, 255u,
        0xc0000005u, 0x41433cul, 'Z', "s");
    EXPECT_EQ(written, std::strlen(text));
    EXPECT_STREQ(text, "-42|7    |00042|ff|c0000005|000000000041433c|Z|s|%");
    // A size of 8 leaves room for 7 characters and the null. The result is the 7 written, not the
    // 10 wanted that snprintf would return.
    EXPECT_EQ(crashFormat(text, 8, "%s", "0123456789"), 7u);
    EXPECT_STREQ(text, "0123456");

    // Messages of several bytes a character, far beyond the buffer.
    ReportFile file;
    std::string expected;
    // The messages are 14 to 17 bytes long, 32890 in all, so the buffer has to be emptied many
    // times over and a lost or doubled byte shows in the comparison.
    for (int i = 0; i < 2000; i++) {
        crashLogPrintf(file.fd(), "%d: \xc3\xa9t\xc3\xa9 \xe2\x82\xac\r\n", i);
        expected += std::to_string(i) + ": \xc3\xa9t\xc3\xa9 \xe2\x82\xac\r\n";
    }
    crashLogFlush(file.fd());
    EXPECT_EQ(file.text(), expected);
}

TEST(Crash, StackDumpPadsCutsAndSurvivesUnreadableMemory)
{
    // Memory holds the low byte first, so the first word reads as 41 to 48, "ABCDEFGH". The second
    // gives 21 and 31, "!1", and its six null bytes are shown as dots.
    alignas(8) static const uint64_t two[2] = {0x4847464544434241ull, 0x0000000000003121ull};
    {
        ReportFile file;
        writeStackDumpRange(
            file.fd(), reinterpret_cast<uintptr_t>(two), reinterpret_cast<uintptr_t>(two + 2));
        crashLogFlush(file.fd());
        char address[32];
        snprintf(address, sizeof address,
            "0x%016lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(two)));
        // A row has room for four words of 16 digits and a space. Two are missing here, and 2 × 17
        // = 34 spaces keep the text column in place.
        EXPECT_EQ(file.text(),
            std::string("\r\n\r\nStack:\r\n") + address + "4847464544434241 0000000000003121 "
                + std::string(34, ' ') + "ABCDEFGH!1......\r\n\r\n");
    }
    {
        std::vector<uint64_t> many(4000, 0x2020202020202020ull);
        ReportFile file;
        writeStackDumpRange(file.fd(), reinterpret_cast<uintptr_t>(many.data()),
            reinterpret_cast<uintptr_t>(many.data() + many.size()));
        crashLogFlush(file.fd());
        // 4000 words are 32000 bytes, but the dump stops after 12288, which makes 384 rows of 32
        // bytes.
        EXPECT_EQ(countOf(file.text(), "\r\n0x"), 12288u / 32);
    }
    {
        long page = sysconf(_SC_PAGESIZE);
        // The page is mapped without any access, so reading it faults. The dump has to get over
        // that and write its message in place of the rows.
        void* memory
            = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        ReportFile file;
        writeStackDumpRange(
            file.fd(), reinterpret_cast<uintptr_t>(memory), reinterpret_cast<uintptr_t>(memory) + 64);
        crashLogFlush(file.fd());
        munmap(memory, static_cast<size_t>(page));
        EXPECT_EQ(file.text(), "\r\n\r\nStack:\r\nException encountered during stack dump.\r\n");
    }
}

TEST(Crash, SystemSectionAndVersionText)
{
    char16_t name[128], version[64];
    unsigned code = 1;
    EXPECT_EQ(getWindowsVersionText(nullptr, 128, &code, version, 64), 0);
    EXPECT_EQ(getWindowsVersionText(name, 128, nullptr, version, 64), 0);
    // The refused calls must leave code as it was, which is why it starts at 1.
    EXPECT_EQ(code, 1u);
    ASSERT_EQ(getWindowsVersionText(name, 128, &code, version, 64), 1);
    EXPECT_EQ(code, 108u);
    struct utsname system {
    };
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(
        std::u16string(version), std::u16string(system.release, system.release + strlen(system.release)));

    char* text = writeSystemInfoToLog();
    ASSERT_NE(text, nullptr);
    // The text is copied and freed at once, because the caller owns it and the checks below need
    // it no longer.
    std::string section(text);
    free(text);
    EXPECT_EQ(section.rfind("Error occurred at ", 0), 0u);
    for (const char* line : {"\r\nVersion:  ", "\r\nLast PDF Opened - \r\n",
             "\r\nApplication title:  ", "\r\nOperating system:  ", " processor(s), type 8664.\r\n",
             "% memory in use.\r\n", " MBytes paging file free.\r\n", " MBytes user address space free.\r\n"})
        EXPECT_NE(section.find(line), std::string::npos) << line;

    // A local time as the FAT file system keeps it: seconds even.
    time_t when = 1700000001;
    struct tm local {
    };
    localtime_r(&when, &local);
    char expected[64], formatted[64];
    // Clearing the lowest bit rounds an odd second down, so 21 becomes 20.
    snprintf(expected, sizeof expected, "%d/%d/%d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
        local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec & ~1);
    formatFileTime(when, formatted, sizeof formatted);
    EXPECT_STREQ(formatted, expected);
    // Time 0 stands for no time and gives an empty text, not a date in 1970.
    formatFileTime(0, formatted, sizeof formatted);
    EXPECT_STREQ(formatted, "");
}
