// The update check and first-run report: the requests as plain functions, and
// the workers against servers on 127.0.0.1 (update_server.py).
#include "windows/source/solo/updatecheck.h"

#include "windows/source/cwebaccess/cwebaccess.h"
#include "windows/source/solo/guiutils.h"

#include "global/core/global.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/windows/web_server_support.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

guitest::TestWebServer& updateServer()
{
    static guitest::TestWebServer server(true, {std::string(QUARN_WINDOWS_TESTS) + "/update_server.py"});
    return server;
}

// Each case keeps its profile in a folder of its own.
class UpdateCase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", config_.path());
        profileReset();
        // The workers attach to this thread's library record, as to the
        // application's.
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_TRUE(updateServer().ready(true)) << "update_server.py did not start";
    }
    void TearDown() override
    {
        olkGlobalTerm();
        profileReset();
    }

    quarntest::TempDir config_;
    quarntest::ScopedEnv env_;
};

// Runs the check against an address and returns the reply handed over.
std::string checkReply(const std::string& address, const std::string& caFile = {})
{
    UpdateWorkers workers;
    workers.caFile = caFile;
    EXPECT_TRUE(workers.startCheck(olkGlobalGet(), address)) << address;
    EXPECT_TRUE(workers.finish(10000)) << address;
    return workers.reply()->get();
}

TEST(UpdateRequests, LanguageIdentifiersOfLocales)
{
    struct Case {
        QLocale locale;
        int langId;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), 0x0809},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0x0409},
        {QLocale(QLocale::German, QLocale::Austria), 0x0c07},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), 0x0416},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), 0x0404},
        // A country the language's rows lack: the default sublanguage.
        {QLocale(QLocale::French, QLocale::Senegal), 0x040c},
        // A language the table lacks.
        {QLocale(QLocale::Zulu, QLocale::SouthAfrica), 0},
        {QLocale::c(), 0x0409},
    };
    for (const Case& c : cases)
        EXPECT_EQ(langIdForLocale(c.locale), c.langId) << c.locale.name().toStdString();
    // English (United Kingdom): plang 9, slang 2.
    uint16_t uk = langIdForLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(uk & 0x3FF, 9);
    EXPECT_EQ(uk >> 10, 2);
}

TEST(UpdateRequests, FieldsInOrderAndPercentEncoded)
{
    UpdateFacts facts;
    facts.major = 7;
    facts.minor = 2;
    facts.build = 1;
    facts.product = "Quarn & Co+";
    facts.plang = 9;
    facts.slang = 2;
    facts.type = "Pro=1";
    facts.platform = "Linux x86";
    facts.buildId = "b 17";
    facts.mac = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(updateCheckBody(facts),
        "major=7&minor=2&build=1&product=Quarn%20%26%20Co%2B&plang=9&slang=2&type=Pro%3D1");
    EXPECT_EQ(installedReportUrl("https://example.invalid/php/quarnInstalled.php", facts),
        "https://example.invalid/php/quarnInstalled.php?version=7.2.1&build=b%2017"
        "&product=Quarn%20%26%20Co%2B&plang=9&slang=2&type=Pro%3D1&platform=Linux%20x86"
        "&mac=0123456789abcdef0123456789abcdef");
    // Bytes outside ASCII are encoded one by one; the unreserved stay.
    EXPECT_EQ(percentEncode("\xC3\xA9-._~/?"), "%C3%A9-._~%2F%3F");
    // The report's slang keeps 6 bits.
    facts.slang = 0x7F;
    EXPECT_NE(installedReportUrl("", facts).find("&slang=63&"), std::string::npos);
}

TEST_F(UpdateCase, InstallIdIsMadeOnceAndKept)
{
    std::string id = getInstallId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(profileGetString("FirstBoot", "InstallId", ""), id);
    EXPECT_EQ(getInstallId(), id);
    EXPECT_EQ(gatherUpdateFacts().mac, id);
}

TEST_F(UpdateCase, OnlyTheExactOkMeansNoUpdate)
{
    struct Case {
        const char* path;
        const char* reply;
    } cases[] = {
        {"/text?body=OK", ""},
        {"/text?body=ok", "ok"},
        {"/text?body=9.0.0%3Anotes", "9.0.0:notes"},
        {"/status/500", ""},
        {"/status/404", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkReply(updateServer().http(c.path)), c.reply) << c.path;
}

TEST_F(UpdateCase, CheckPostsTheFormOfThisProgram)
{
    // A name with a blank and an '&', which raw would split the form.
    struct ProductName {
        std::string saved = getProductName();
        ProductName() { setProductName("Quarn & Co"); }
        ~ProductName() { setProductName(saved); }
    } product;
    std::string reply = checkReply(updateServer().http("/echo"));
    EXPECT_EQ(reply, "application/x-www-form-urlencoded\n" + updateCheckBody(gatherUpdateFacts()));
    EXPECT_NE(reply.find("&product=Quarn%20%26%20Co&"), std::string::npos) << reply;
}

TEST_F(UpdateCase, ReportCarriesTheInstallId)
{
    profileWriteString("Update", "ReportAddress", updateServer().http("/report/php/quarnInstalled.php").c_str());
    UpdateWorkers workers;
    ASSERT_TRUE(workers.startReport(olkGlobalGet()));
    ASSERT_TRUE(workers.finish(10000));
    CWebAccess web;
    std::string last;
    ASSERT_EQ(web.Get(updateServer().http("/last"), last), 1);
    EXPECT_EQ(last, installedReportUrl("/report/php/quarnInstalled.php", gatherUpdateFacts()));
    EXPECT_NE(last.find("&mac=" + getInstallId()), std::string::npos) << last;
}

TEST_F(UpdateCase, SelfSignedServerIsRefused)
{
    std::string address = updateServer().https("/text?body=9.0.0");
    EXPECT_EQ(checkReply(address), "");
    // The same server trusted: the refusal was the certificate's.
    EXPECT_EQ(checkReply(address, updateServer().caFile), "9.0.0");
}

TEST_F(UpdateCase, EmptyAddressStartsNothing)
{
    UpdateWorkers workers;
    EXPECT_FALSE(workers.startCheck(olkGlobalGet()));
    EXPECT_FALSE(workers.startReport(olkGlobalGet()));
    EXPECT_EQ(workers.checkWork(), nullptr);
    EXPECT_EQ(workers.reportWork(), nullptr);
    EXPECT_TRUE(workers.finish(0));
}

TEST_F(UpdateCase, SilentServerDoesNotHoldUpExit)
{
    // A server that takes connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upgrade_available/";

    std::shared_ptr<UpdateWork> work;
    std::shared_ptr<UpdateReply> reply;
    auto start = Clock::now();
    {
        UpdateWorkers workers;
        ASSERT_TRUE(workers.startCheck(olkGlobalGet(), url));
        work = workers.checkWork();
        reply = workers.reply();
        // The program waits 2 s at exit; a shorter wait shows the same.
        EXPECT_FALSE(workers.finish(300));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        EXPECT_TRUE(work->abandoned);
    }
    // The library record goes, as at the end of the program, then the server;
    // the worker left behind ends by itself, touching only its cell.
    olkGlobalTerm();
    close(listener);
    std::unique_lock<std::mutex> lock(work->mutex);
    EXPECT_TRUE(work->doneSignal.wait_for(lock, std::chrono::seconds(10), [&] { return work->done; }));
    EXPECT_TRUE(reply->empty());
}

} // namespace
