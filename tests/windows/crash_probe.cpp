// The crash tests' child: the guarded program entry with an application that
// fails as its one argument says. Faults: segv (write through a null
// pointer), read (read of an unmapped page), fpe (integer division by zero),
// abort, throw (throw 1), badalloc, recurse (a runaway recursion), thread (a
// null write on a worker thread), twice (two threads fault at once), symlink
// (a null write after a link named ERRORLOG.TXT was put into the report
// folder, pointing at $QUARN_TEST_LINK_TARGET). Without a fault: exit (Run
// gives 5), noinit (InitApplication fails), noinstance (InitInstance fails;
// ExitInstance gives 6 when the main window was destroyed first).
// QUARN_TEST_NEW_VERSION, when set, is handed to setCrashNewVersion.
#include "utils/crashreport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

__attribute__((noinline, no_sanitize("address", "undefined"))) void writeNull()
{
    int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int readUnmapped()
{
    long page = sysconf(_SC_PAGESIZE);
    void* memory = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    munmap(memory, static_cast<size_t>(page));
    int* volatile source = static_cast<int*>(memory);
    return *source;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int divideByZero()
{
    volatile int zero = 0;
    volatile int one = 1;
    return one / zero;
}

// Each frame hands its own array to the next call, so no optimiser can turn
// the recursion into a loop.
__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse(volatile char* previous)
{
    if (!previous)
        return 0;
    volatile char frame[512];
    frame[0] = static_cast<char>(previous[0] + 1);
    return recurse(frame) + frame[0];
}

class ProbeApplication : public ApplicationInterface
{
public:
    explicit ProbeApplication(std::string mode)
        : mode_(std::move(mode))
    { }

    bool InitApplication() override { return mode_ != "noinit"; }

    bool InitInstance() override
    {
        if (const char* version = getenv("QUARN_TEST_NEW_VERSION"))
            setCrashNewVersion(version);
        if (mode_ == "symlink") {
            std::string folder = crashReportFolder();
            mkdir(folder.c_str(), 0700);
            const char* target = getenv("QUARN_TEST_LINK_TARGET");
            if (!target || symlink(target, (folder + "/ERRORLOG.TXT").c_str()) != 0)
                return false;
        }
        return mode_ != "noinstance";
    }

    int Run() override
    {
        if (mode_ == "segv" || mode_ == "symlink")
            writeNull();
        else if (mode_ == "read")
            return readUnmapped();
        else if (mode_ == "fpe")
            return divideByZero();
        else if (mode_ == "abort")
            abort();
        else if (mode_ == "throw")
            throw 1;
        else if (mode_ == "badalloc")
            throw std::bad_alloc();
        else if (mode_ == "recurse") {
            volatile char start[1] = {0};
            return recurse(start);
        } else if (mode_ == "thread")
            std::thread(writeNull).join();
        else if (mode_ == "twice")
            faultTwice();
        else if (mode_ == "exit")
            return 5;
        return 1;
    }

    int ExitInstance() override { return destroyed_ ? 6 : 7; }
    void DestroyMainWindow() override { destroyed_ = true; }

private:
    static void faultTwice()
    {
        std::atomic<int> ready {0};
        auto fault = [&ready] {
            ready++;
            while (ready.load() < 2) { }
            writeNull();
        };
        std::thread other(fault);
        fault();
        other.join();
    }

    std::string mode_;
    bool destroyed_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ProbeApplication application(argv[1]);
    return runApplicationGuarded(application, argc, argv);
}
