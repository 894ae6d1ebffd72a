/*
 * Asks an update server whether something newer exists and reports an installation to a second
 * address, each on its own thread so the caller is not held up by the network. Starting a worker
 * gathers the facts (version, product, language, install id) on the calling thread and puts them
 * in a shared work cell, which the worker turns into a form body or a query string. The check's
 * answer lands in a mutex-guarded reply cell. The work cell's done and abandoned flags settle the
 * end: finish joins a worker that is done in time and detaches one that is not.
 */
#include "windows/source/solo/updatecheck.h"

#include "windows/source/cwebaccess/cwebaccess.h"
#include "windows/source/solo/guiutils.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "platform/program.h"
#include "platform/qt/profile.h"

#include <QLocale>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

// Windows language identifiers (primary language | sublanguage << 10). A
// country a listed language lacks takes the row with any country, whose
// sublanguage is the default 1.
struct LanguageRow {
    QLocale::Language language;
    QLocale::Territory territory;
    // The low ten bits are the primary language and the rest the sublanguage: 0x0c07 is language
    // 7, sublanguage 3.
    uint16_t langId;
};

// Each language needs its row with any country: without one, a country not listed for it would
// give 0. Where several such rows matched, langIdForLocale would take the first. A listed country
// wins wherever its row stands.
const LanguageRow kLanguages[] = {
    {QLocale::Arabic, QLocale::AnyTerritory, 0x0401},
    {QLocale::Arabic, QLocale::SaudiArabia, 0x0401},
    {QLocale::Arabic, QLocale::Iraq, 0x0801},
    {QLocale::Arabic, QLocale::Egypt, 0x0c01},
    {QLocale::Arabic, QLocale::Libya, 0x1001},
    {QLocale::Arabic, QLocale::Algeria, 0x1401},
    {QLocale::Arabic, QLocale::Morocco, 0x1801},
    {QLocale::Arabic, QLocale::Tunisia, 0x1c01},
    {QLocale::Arabic, QLocale::Oman, 0x2001},
    {QLocale::Arabic, QLocale::Yemen, 0x2401},
    {QLocale::Arabic, QLocale::Syria, 0x2801},
    {QLocale::Arabic, QLocale::Jordan, 0x2c01},
    {QLocale::Arabic, QLocale::Lebanon, 0x3001},
    {QLocale::Arabic, QLocale::Kuwait, 0x3401},
    {QLocale::Arabic, QLocale::UnitedArabEmirates, 0x3801},
    {QLocale::Arabic, QLocale::Bahrain, 0x3c01},
    {QLocale::Arabic, QLocale::Qatar, 0x4001},
    {QLocale::Bulgarian, QLocale::AnyTerritory, 0x0402},
    {QLocale::Catalan, QLocale::AnyTerritory, 0x0403},
    {QLocale::Chinese, QLocale::AnyTerritory, 0x0404},
    {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::China, 0x0804},
    {QLocale::Chinese, QLocale::HongKong, 0x0c04},
    {QLocale::Chinese, QLocale::Singapore, 0x1004},
    {QLocale::Chinese, QLocale::Macao, 0x1404},
    {QLocale::Czech, QLocale::AnyTerritory, 0x0405},
    {QLocale::Danish, QLocale::AnyTerritory, 0x0406},
    {QLocale::German, QLocale::AnyTerritory, 0x0407},
    {QLocale::German, QLocale::Germany, 0x0407},
    {QLocale::German, QLocale::Switzerland, 0x0807},
    {QLocale::German, QLocale::Austria, 0x0c07},
    {QLocale::German, QLocale::Luxembourg, 0x1007},
    {QLocale::German, QLocale::Liechtenstein, 0x1407},
    {QLocale::Greek, QLocale::AnyTerritory, 0x0408},
    {QLocale::English, QLocale::AnyTerritory, 0x0409},
    {QLocale::English, QLocale::UnitedStates, 0x0409},
    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::Australia, 0x0c09},
    {QLocale::English, QLocale::Canada, 0x1009},
    {QLocale::English, QLocale::NewZealand, 0x1409},
    {QLocale::English, QLocale::Ireland, 0x1809},
    {QLocale::English, QLocale::SouthAfrica, 0x1c09},
    {QLocale::English, QLocale::Jamaica, 0x2009},
    {QLocale::English, QLocale::Belize, 0x2809},
    {QLocale::English, QLocale::TrinidadAndTobago, 0x2c09},
    {QLocale::English, QLocale::Zimbabwe, 0x3009},
    {QLocale::English, QLocale::Philippines, 0x3409},
    {QLocale::English, QLocale::India, 0x4009},
    {QLocale::English, QLocale::Malaysia, 0x4409},
    {QLocale::English, QLocale::Singapore, 0x4809},
    {QLocale::Spanish, QLocale::AnyTerritory, 0x040a},
    {QLocale::Spanish, QLocale::Mexico, 0x080a},
    {QLocale::Spanish, QLocale::Spain, 0x0c0a},
    {QLocale::Spanish, QLocale::Guatemala, 0x100a},
    {QLocale::Spanish, QLocale::CostaRica, 0x140a},
    {QLocale::Spanish, QLocale::Panama, 0x180a},
    {QLocale::Spanish, QLocale::DominicanRepublic, 0x1c0a},
    {QLocale::Spanish, QLocale::Venezuela, 0x200a},
    {QLocale::Spanish, QLocale::Colombia, 0x240a},
    {QLocale::Spanish, QLocale::Peru, 0x280a},
    {QLocale::Spanish, QLocale::Argentina, 0x2c0a},
    {QLocale::Spanish, QLocale::Ecuador, 0x300a},
    {QLocale::Spanish, QLocale::Chile, 0x340a},
    {QLocale::Spanish, QLocale::Uruguay, 0x380a},
    {QLocale::Spanish, QLocale::Paraguay, 0x3c0a},
    {QLocale::Spanish, QLocale::Bolivia, 0x400a},
    {QLocale::Spanish, QLocale::ElSalvador, 0x440a},
    {QLocale::Spanish, QLocale::Honduras, 0x480a},
    {QLocale::Spanish, QLocale::Nicaragua, 0x4c0a},
    {QLocale::Spanish, QLocale::PuertoRico, 0x500a},
    {QLocale::Spanish, QLocale::UnitedStates, 0x540a},
    {QLocale::Finnish, QLocale::AnyTerritory, 0x040b},
    {QLocale::French, QLocale::AnyTerritory, 0x040c},
    {QLocale::French, QLocale::France, 0x040c},
    {QLocale::French, QLocale::Belgium, 0x080c},
    {QLocale::French, QLocale::Canada, 0x0c0c},
    {QLocale::French, QLocale::Switzerland, 0x100c},
    {QLocale::French, QLocale::Luxembourg, 0x140c},
    {QLocale::French, QLocale::Monaco, 0x180c},
    {QLocale::Hebrew, QLocale::AnyTerritory, 0x040d},
    {QLocale::Hungarian, QLocale::AnyTerritory, 0x040e},
    {QLocale::Icelandic, QLocale::AnyTerritory, 0x040f},
    {QLocale::Italian, QLocale::AnyTerritory, 0x0410},
    {QLocale::Italian, QLocale::Italy, 0x0410},
    {QLocale::Italian, QLocale::Switzerland, 0x0810},
    {QLocale::Japanese, QLocale::AnyTerritory, 0x0411},
    {QLocale::Korean, QLocale::AnyTerritory, 0x0412},
    {QLocale::Dutch, QLocale::AnyTerritory, 0x0413},
    {QLocale::Dutch, QLocale::Netherlands, 0x0413},
    {QLocale::Dutch, QLocale::Belgium, 0x0813},
    {QLocale::NorwegianBokmal, QLocale::AnyTerritory, 0x0414},
    {QLocale::NorwegianNynorsk, QLocale::AnyTerritory, 0x0814},
    {QLocale::Polish, QLocale::AnyTerritory, 0x0415},
    {QLocale::Portuguese, QLocale::AnyTerritory, 0x0416},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},
    {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Romanian, QLocale::AnyTerritory, 0x0418},
    {QLocale::Russian, QLocale::AnyTerritory, 0x0419},
    {QLocale::Croatian, QLocale::AnyTerritory, 0x041a},
    {QLocale::Serbian, QLocale::AnyTerritory, 0x0c1a},
    {QLocale::Slovak, QLocale::AnyTerritory, 0x041b},
    {QLocale::Albanian, QLocale::AnyTerritory, 0x041c},
    {QLocale::Swedish, QLocale::AnyTerritory, 0x041d},
    {QLocale::Swedish, QLocale::Sweden, 0x041d},
    {QLocale::Swedish, QLocale::Finland, 0x081d},
    {QLocale::Thai, QLocale::AnyTerritory, 0x041e},
    {QLocale::Turkish, QLocale::AnyTerritory, 0x041f},
    {QLocale::Urdu, QLocale::AnyTerritory, 0x0420},
    {QLocale::Indonesian, QLocale::AnyTerritory, 0x0421},
    {QLocale::Ukrainian, QLocale::AnyTerritory, 0x0422},
    {QLocale::Belarusian, QLocale::AnyTerritory, 0x0423},
    {QLocale::Slovenian, QLocale::AnyTerritory, 0x0424},
    {QLocale::Estonian, QLocale::AnyTerritory, 0x0425},
    {QLocale::Latvian, QLocale::AnyTerritory, 0x0426},
    {QLocale::Lithuanian, QLocale::AnyTerritory, 0x0427},
    {QLocale::Persian, QLocale::AnyTerritory, 0x0429},
    {QLocale::Vietnamese, QLocale::AnyTerritory, 0x042a},
    {QLocale::Armenian, QLocale::AnyTerritory, 0x042b},
    {QLocale::Basque, QLocale::AnyTerritory, 0x042d},
    {QLocale::Macedonian, QLocale::AnyTerritory, 0x042f},
    {QLocale::Afrikaans, QLocale::AnyTerritory, 0x0436},
    {QLocale::Georgian, QLocale::AnyTerritory, 0x0437},
    {QLocale::Hindi, QLocale::AnyTerritory, 0x0439},
    {QLocale::Irish, QLocale::AnyTerritory, 0x043c},
    {QLocale::Malay, QLocale::AnyTerritory, 0x043e},
    {QLocale::Kazakh, QLocale::AnyTerritory, 0x043f},
    {QLocale::Swahili, QLocale::AnyTerritory, 0x0441},
    {QLocale::Bengali, QLocale::AnyTerritory, 0x0445},
    {QLocale::Tamil, QLocale::AnyTerritory, 0x0449},
    {QLocale::Welsh, QLocale::AnyTerritory, 0x0452},
    {QLocale::Galician, QLocale::AnyTerritory, 0x0456},
};

// Text of blanks alone, or none, gives an empty string. Otherwise both ends are found by index: "
// 12ab\n" has first 1 and last 4, so four characters are kept.
std::string trimBlanks(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Accepts exactly 32 lower-case hex digits, the form getInstallId writes. Upper-case digits fail
// too, so a stored id edited that way is replaced by a new one.
bool isInstallId(const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The client belongs to holder; the returned pointer is only a view of it and is valid as long as
// holder keeps that client. Both workers declare holder as a local, so the client lives until the
// worker function returns.
CWebAccess* makeClient(const UpdateWork& work, std::unique_ptr<CWebAccess>& holder)
{
    WebAccessOptions options;
    options.caFile = work.caFile;
    options.connectTimeoutSeconds = work.connectTimeoutSeconds;
    options.totalTimeoutSeconds = work.totalTimeoutSeconds;
    holder = std::make_unique<CWebAccess>(options);
    return holder.get();
}

// Ends a worker: marks its cell done and, unless the starter has stopped
// waiting (the application and the libraries may then be gone), clears the
// thread's library error. Returns whether the libraries may still be used.
void endWork(UpdateWork& work)
{
    // The check of abandoned and the clearing happen under one lock, the one waitFor sets
    // abandoned under. The starter therefore cannot give up between the two and tear the library
    // down during the call.
    std::lock_guard<std::mutex> lock(work.mutex);
    if (!work.abandoned && work.library)
        olkClearError();
    // Set last, since a starter in waitFor goes on to join as soon as it sees this. Whatever the
    // worker leaves for others, such as the reply, must be stored before endWork.
    work.done = true;
    work.doneSignal.notify_all();
}

// For a worker about to use the library outside endWork. It takes the lock because waitFor sets
// abandoned from another thread.
bool stillWanted(UpdateWork& work)
{
    std::lock_guard<std::mutex> lock(work.mutex);
    return !work.abandoned;
}

// Waits until the work is done or the deadline passes; on time-out the work
// is abandoned. True when it was done.
bool waitFor(UpdateWork& work, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(work.mutex);
    // The predicate is tested before waiting, after each wake-up and once more at the deadline. A
    // worker that has already finished therefore counts as done even when the deadline has passed,
    // and a spurious wake-up does not end the wait.
    if (!work.doneSignal.wait_until(lock, deadline, [&] { return work.done; })) {
        // Set while the lock of the failed test is still held, so endWork sees either a starter
        // still waiting or an abandoned cell, with nothing in between.
        work.abandoned = true;
        return false;
    }
    return true;
}

} // namespace

// Finds the Windows language identifier for a locale, or 0 when the language is not in the table.
// German in Austria matches its own row and gives 0x0c07; German in Belgium has no row and falls
// back to 0x0407.
uint16_t langIdForLocale(const QLocale& locale)
{
    // The C locale names no real language and has no row, so it is reported as United States
    // English.
    if (locale.language() == QLocale::C)
        return 0x0409;
    uint16_t found = 0;
    for (const LanguageRow& row : kLanguages) {
        if (row.language != locale.language())
            continue;
        if (row.territory == locale.territory())
            return row.langId;
        // Only remembered, not returned, because a row for the exact country may still follow.
        if (row.territory == QLocale::AnyTerritory && !found)
            found = row.langId;
    }
    return found;
}

// Keeps the characters a URL may carry unreserved and writes every other byte as % and two
// upper-case hex digits. It works on bytes, so a UTF-8 letter of two bytes becomes two groups; a
// blank becomes %20, not a plus sign.
std::string percentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned: where char is signed, a value above 0x7F would turn negative and
    // index hex out of range. For 0xC3 the indexes are 12 and 3, giving %C3.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The form body of the update check. Numbers go in as they are, since decimal digits need no
// encoding; the texts could hold & or = and so break the pairs apart, hence percentEncode.
std::string updateCheckBody(const UpdateFacts& facts)
{
    return "major=" + std::to_string(facts.major) + "&minor=" + std::to_string(facts.minor)
        + "&build=" + std::to_string(facts.build) + "&product=" + percentEncode(facts.product)
        + "&plang=" + std::to_string(facts.plang) + "&slang=" + std::to_string(facts.slang)
        + "&type=" + percentEncode(facts.type);
}

// Here build carries the build id text, while the build number is the last part of version, as in
// 2.1.5. The question mark is added unconditionally, so address must not already hold a query.
std::string installedReportUrl(const std::string& address, const UpdateFacts& facts)
{
    std::string version = std::to_string(facts.major) + "." + std::to_string(facts.minor) + "."
        + std::to_string(facts.build);
    // A sublanguage from gatherUpdateFacts is a 16-bit value shifted right by ten and so at most
    // 63; the mask leaves it unchanged and only limits facts filled in some other way.
    return address + "?version=" + percentEncode(version) + "&build=" + percentEncode(facts.buildId)
        + "&product=" + percentEncode(facts.product) + "&plang=" + std::to_string(facts.plang)
        + "&slang=" + std::to_string(facts.slang & 0x3F) + "&type=" + percentEncode(facts.type)
        + "&platform=" + percentEncode(facts.platform) + "&mac=" + percentEncode(facts.mac);
}

// Returns the stored id when it is well formed; otherwise makes a random one and stores it, so
// later calls and later runs send the same id. It is not derived from the machine's hardware.
std::string getInstallId()
{
    std::string id = profileGetString("FirstBoot", "InstallId", "");
    if (isInstallId(id))
        return id;
    std::random_device random;
    static const char hex[] = "0123456789abcdef";
    id.clear();
    // Eight draws of 32 bits give four digits each here, the lowest four bits first: bits ending
    // in 0xabcd add "dcba". That makes 8 x 4 = 32 digits, the length isInstallId demands.
    for (int i = 0; i < 8; ++i) {
        uint32_t bits = random();
        for (int j = 0; j < 4; ++j, bits >>= 4)
            id.push_back(hex[bits & 15]);
    }
    profileWriteString("FirstBoot", "InstallId", id.c_str());
    return id;
}

// Reads the profile and may write a new install id to it. The start methods call this before their
// thread exists, so the workers themselves need no profile access.
UpdateFacts gatherUpdateFacts()
{
    UpdateFacts facts;
    getProgramVersion(&facts.major, &facts.minor, &facts.build);
    facts.product = getProductName();
    uint16_t langId = langIdForLocale(QLocale());
    // Splits the identifier into its two parts: 0x0c07 gives plang 7 and slang 3. An unlisted
    // language gives 0 for both.
    facts.plang = langId & 0x3FF;
    facts.slang = langId >> 10;
    facts.type = profileGetString("Update", "Type", "");
    facts.platform = profileGetString("Update", "Platform", "");
    facts.buildId = trimBlanks(getBuildId());
    facts.mac = getInstallId();
    return facts;
}

// Called on the check's thread while others may be reading, so each access to the text takes the
// mutex.
void UpdateReply::set(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}

// Returns a copy made under the lock, so the caller's text does not change if a later set replaces
// the stored one.
std::string UpdateReply::get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

bool UpdateReply::empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.empty();
}

// Thread function of the check. Its return value is 0 in every case; the outcome shows only in the
// reply cell, which stays as it was when the request fails or the server answers "OK". Holding the
// work by shared pointer keeps the cell alive after the starter has let go of it.
int TCheckForUpdate(std::shared_ptr<UpdateWork> work)
{
    if (!work)
        return 0;
    // The library must be attached to this thread before the first log call. Without a library the
    // check still runs, only unlogged.
    if (work->library) {
        olkGlobalAttach(work->library);
        OLK_LOG("IN\n");
    }
    std::string body = updateCheckBody(work->facts);
    std::unique_ptr<CWebAccess> holder;
    CWebAccess* web = makeClient(*work, holder);
    std::string reply;
    // An empty address counts as a failed request and nothing is sent. Only a result of 1 lets the
    // reply through below.
    int result = work->address.empty() ? 0 : web->PostForm(work->address, body, reply, true, 1);
    // Only the exact "OK" says that there is nothing new.
    if (result == 1 && reply != "OK" && work->reply)
        work->reply->set(reply);
    // The starter may have given up during the request, so the library is asked for again before
    // it is used.
    if (work->library && stillWanted(*work))
        OLK_LOG("\n");
    endWork(*work);
    return 0;
}

// Thread function of the installation report. The server's answer and any failure are dropped, as
// nothing waits for them; endWork still has to run, or finish would wait out its whole deadline.
int sendInstalledReport(std::shared_ptr<UpdateWork> work)
{
    if (!work)
        return 0;
    if (work->library)
        olkGlobalAttach(work->library);
    std::unique_ptr<CWebAccess> holder;
    CWebAccess* web = makeClient(*work, holder);
    std::string reply;
    if (!work->address.empty())
        web->Get(installedReportUrl(work->address, work->facts), reply);
    endWork(*work);
    return 0;
}

UpdateWorkers::UpdateWorkers()
    : reply_(std::make_shared<UpdateReply>())
{ }

// A std::thread destroyed while joinable terminates the program, so both must be joined or
// detached first. The wait is at most about two seconds in all, not for each thread.
UpdateWorkers::~UpdateWorkers()
{
    finish(2000);
}

// Returns true once a thread has been started. A given address takes precedence over the
// profile's; with neither, nothing starts.
bool UpdateWorkers::startCheck(OLKGlobal* library, const std::string& address)
{
    // A thread stays joinable after its work has ended, until finish joins it. A second check is
    // therefore refused until finish has run, which also keeps check_ from being replaced while
    // its thread is still to be waited for.
    if (checkThread_.joinable())
        return false;
    std::string where = address.empty() ? profileGetString("Update", "Address", "") : address;
    if (where.empty())
        return false;
    check_ = std::make_shared<UpdateWork>();
    check_->address = where;
    check_->facts = gatherUpdateFacts();
    check_->library = library;
    // All checks of this object share one reply cell, so an answer remains readable after its work
    // cell has been replaced.
    check_->reply = reply_;
    check_->caFile = caFile;
    // The thread gets its own copy of the shared pointer. The cell must be filled in completely
    // before this, since the worker reads it without a lock.
    checkThread_ = std::thread(TCheckForUpdate, check_);
    return true;
}

// Follows startCheck with its own thread and cell, so both can run at once. No reply cell is set,
// because the report's answer is not kept.
bool UpdateWorkers::startReport(OLKGlobal* library, const std::string& address)
{
    if (reportThread_.joinable())
        return false;
    std::string where = address.empty() ? profileGetString("Update", "ReportAddress", "") : address;
    if (where.empty())
        return false;
    report_ = std::make_shared<UpdateWork>();
    report_->address = where;
    report_->facts = gatherUpdateFacts();
    report_->library = library;
    report_->caFile = caFile;
    reportThread_ = std::thread(sendInstalledReport, report_);
    return true;
}

// Waits for the started workers and returns false if one had to be left behind. Detached threads
// are no longer joinable, so a later call skips them and a new check or report may start.
bool UpdateWorkers::finish(int milliseconds)
{
    // One deadline for both workers: with 2000 ms, a check that takes 1500 leaves the report 500.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool allDone = true;
    // A worker never started has a null cell here, but its thread is not joinable either, so the
    // loop skips it before the cell is used.
    std::pair<std::thread*, UpdateWork*> workers[] = {{&checkThread_, check_.get()}, {&reportThread_, report_.get()}};
    for (auto& [thread, work] : workers) {
        if (!thread->joinable())
            continue;
        if (waitFor(*work, deadline)) {
            // The worker has passed endWork and has only to return, so this join is short.
            thread->join();
        } else {
            // Still on the network: it keeps its cell alive and leaves the
            // rest of the process alone from now on.
            thread->detach();
            allDone = false;
        }
    }
    return allDone;
}
