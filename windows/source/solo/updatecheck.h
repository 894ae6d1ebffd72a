// The two short-lived start-up workers that talk to the maker's web site: the
// update check, whose announcement the idle handler shows, and the one-time
// report of a new installation.
//
// Each worker runs on a std::thread of its own with a shared hand-over cell
// that holds everything it needs (its address, the facts it sends, the reply).
// The application waits at exit for a bounded time only; a worker still on
// the network then keeps nothing but its cell alive and touches neither the
// application nor the libraries again.
//
// The addresses are product settings in the profile, "Update"/"Address" for
// the check and "Update"/"ReportAddress" for the report, empty by default;
// an empty address sends nothing. Values are percent-encoded and
// certificates are always verified.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QLocale;
struct OLKGlobal;

// What both requests send.
struct UpdateFacts {
    int major = 0;
    int minor = 0;
    int build = 0;
    std::string product;
    int plang = 0; // primary language of the LANGID
    int slang = 0; // sublanguage (LANGID >> 10)
    std::string type;     // the edition type text ("Update"/"Type")
    std::string platform; // the platform text ("Update"/"Platform"), empty when none is set
    std::string buildId;  // first line of build.txt, trimmed; "Unknown" when missing
    std::string mac;      // the random install id ("FirstBoot"/"InstallId")
};

// The Windows language identifier of a locale (primary | sublanguage << 10):
// 0x0409 for English (United States), 0x0809 for English (United Kingdom);
// sublanguage 1 for a listed language in a country the table lacks; 0 for a
// language it lacks.
uint16_t langIdForLocale(const QLocale& locale);
// RFC 3986: letters, digits and "-._~" stay, every other byte becomes %XX.
std::string percentEncode(const std::string& text);
// "major=..&minor=..&build=..&product=..&plang=..&slang=..&type=..".
std::string updateCheckBody(const UpdateFacts& facts);
// The address followed by
// "?version=M.m.b&build=..&product=..&plang=..&slang=..&type=..&platform=..&mac=..".
std::string installedReportUrl(const std::string& address, const UpdateFacts& facts);
// The install id, made (32 random hex digits) and stored on first use.
std::string getInstallId();
// The facts of this program and the default locale (main thread: reads the
// profile and the product facts).
UpdateFacts gatherUpdateFacts();

// The check's announcement, handed from the worker to the main thread.
class UpdateReply
{
public:
    void set(const std::string& text);
    std::string get() const;
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// One worker's cell, shared by the worker and its starter.
struct UpdateWork {
    std::string address;
    UpdateFacts facts;
    OLKGlobal* library = nullptr; // the main thread's library record
    std::shared_ptr<UpdateReply> reply;
    // Tests trust their own certificate through this PEM file; the program never sets it.
    std::string caFile;
    long connectTimeoutSeconds = 10;
    long totalTimeoutSeconds = 30;

    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    // Set by the starter when it stops waiting: from then on the worker
    // touches nothing but this cell.
    bool abandoned = false;
};

// The worker functions; each returns 0.
int TCheckForUpdate(std::shared_ptr<UpdateWork> work);
int sendInstalledReport(std::shared_ptr<UpdateWork> work);

// The application's two workers.
class UpdateWorkers
{
public:
    UpdateWorkers();
    ~UpdateWorkers(); // finish(2000) when not yet done
    UpdateWorkers(const UpdateWorkers&) = delete;
    UpdateWorkers& operator=(const UpdateWorkers&) = delete;

    // Start a worker when its address is set (false: nothing started).
    // The address empty means the profile's.
    bool startCheck(OLKGlobal* library, const std::string& address = {});
    bool startReport(OLKGlobal* library, const std::string& address = {});
    // The announcement, shared with the check.
    const std::shared_ptr<UpdateReply>& reply() const { return reply_; }
    // Waits for both at most the time given; a worker still running then is
    // left behind with its cell. True when both had ended.
    bool finish(int milliseconds);
    // The cells of the last started workers (tests).
    std::shared_ptr<UpdateWork> checkWork() const { return check_; }
    std::shared_ptr<UpdateWork> reportWork() const { return report_; }
    std::string caFile; // copied into each started worker's cell (tests)

private:
    std::shared_ptr<UpdateReply> reply_;
    std::shared_ptr<UpdateWork> check_;
    std::shared_ptr<UpdateWork> report_;
    std::thread checkThread_;
    std::thread reportThread_;
};
