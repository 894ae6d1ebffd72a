// Web requests and downloads against servers the tests start on 127.0.0.1
// (web_server.py): plain http, and https with a certificate made here.
#include "windows/source/cwebaccess/cwebaccess.h"
#include "windows/source/utils/download.h"
#include "windows/source/utils/webutils.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "tests/windows/web_server_support.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quarntest::TempDir;

namespace {

namespace fs = std::filesystem;

// The server's body of n bytes.
std::string servedBytes(size_t n)
{
    std::string s(n, '\0');
    // Has to agree with the bytes web_server.py sends. Byte 0 is 3, byte 1 is 10, byte 37 is 262 -
    // 256 = 6, and byte 251 is 3 again. The period of 251 divides no power of two, so a lost or
    // repeated block of such a size shifts the pattern and shows.
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((7 * (i % 251) + 3) % 256);
    return s;
}

std::string fileBytes(const std::string& path)
{
    // Opened at the end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // A file that cannot be opened reads the same as an empty one; the tests tell them apart by
    // listing the folder.
    if (!in)
        return "";
    std::string s(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

// Lists everything in the folder, so a partly written file left under another name is found as
// well.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::u16string asIstr(const std::string& text)
{
    // Widens character by character, which is right for ASCII only. The addresses used here are
    // ASCII, with other bytes percent-encoded.
    return std::u16string(text.begin(), text.end());
}

using WebServer = guitest::TestWebServer;

// One server for the cases that do not stop it.
WebServer& sharedServer()
{
    // Made on the first call and kept until the process ends. A test that has to stop its server
    // makes one of its own.
    static WebServer server(true);
    return server;
}

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort
{
public:
    RefusingPort()
    {
        // Close-on-exec keeps the descriptor out of programs started meanwhile, which would
        // otherwise hold the port too.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so the system picks a free one and getsockname reads it back. If
        // any step fails, port stays 0.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    // The port is reserved only while the socket is open, so the object has to live as long as the
    // addresses made from it are used.
    ~RefusingPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int port = 0;

private:
    int fd_ = -1;
};

// What a reporter was told, and a cancel or other action at a percentage.
struct DownloadReports {
    std::vector<int> percents;
    std::vector<std::string> messages;
    // Percentages end at 100, so by default nothing is ever triggered.
    int actAt = 101;
    // Takes effect only once actAt has been reached, not from the start.
    bool cancel = false;
    // Runs inside the percentage callback, that is, in the middle of the download.
    std::function<void()> action;
    bool acted = false;
};

// Connects a progress object to a DownloadReports. It keeps only the address, so the reports are
// declared before the reporter and outlive it.
struct DownloadReporter {
    explicit DownloadReporter(DownloadReports& reports)
        : progress(olkProgressCreate(100))
    {
        // The callbacks capture nothing; the reports come back to them as the user pointer, given
        // as the last argument.
        olkProgressSetCallbacks(
            progress,
            [](void* user, int, const char* text) {
                static_cast<DownloadReports*>(user)->messages.push_back(text);
            },
            [](void* user, int percent) {
                auto* r = static_cast<DownloadReports*>(user);
                r->percents.push_back(percent);
                // Percentages may skip values, so the action is triggered by the first one at or
                // above the mark.
                if (percent >= r->actAt && !r->acted) {
                    // Marked before the action runs, so a report made during the action cannot
                    // start it again.
                    r->acted = true;
                    if (r->action)
                        r->action();
                }
            },
            [](void* user) -> int {
                auto* r = static_cast<DownloadReports*>(user);
                return r->cancel && r->acted;
            },
            nullptr, &reports);
    }
    ~DownloadReporter() { olkProgressFree(progress); }
    OLKProgress* progress;
};

class Download : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the requests to the local server from being sent to a proxy named in the
        // environment.
        setenv("no_proxy", "127.0.0.1", 1);
        // A fatal failure here makes the framework skip the test body.
        ASSERT_TRUE(sharedServer().ready(true)) << "web_server.py did not start";
    }
    // Downloads to target and returns the result code. The test authority is used only on request;
    // without it the server's certificate is checked against the system's authorities and refused.
    int download(const std::string& url, OLKProgress* progress = nullptr, bool withCa = false)
    {
        WebAccessOptions options;
        if (withCa)
            options.caFile = sharedServer().caFile;
        std::u16string address = asIstr(url);
        return downloadUrlToFile(address.c_str(), target.c_str(), progress, options);
    }
    TempDir dir_;
    // Built from dir_, which therefore has to be declared first.
    std::string target = dir_.path() + "/file.bin";
};

// The same setup, under a suite name of its own.
class XmlHttp : public Download
{
};

} // namespace

TEST_F(Download, WritesTheBodyWithOrWithoutALength)
{
    // Without a reporter the size is not needed; a percentage cannot be
    // shown without it.
    struct Case {
        size_t size;
        const char* query;
        bool reporter;
        int rc;
    } cases[] = {
        {40000, "", false, 0}, {40000, "?nolength=1", false, 0}, {40000, "", true, 0},
        {40000, "?nolength=1", true, 11}, {0, "", true, 0}, // an empty file is a file too
    };
    for (const Case& c : cases) {
        std::string url = sharedServer().http("/data/" + std::to_string(c.size)) + c.query;
        SCOPED_TRACE(url + (c.reporter ? " with a reporter" : " without a reporter"));
        // The temporary stream closes at the end of the statement, so the old content is on the
        // disk before the download starts.
        std::ofstream(target) << "old";
        DownloadReports reports;
        DownloadReporter reporter(reports);
        EXPECT_EQ(download(url, c.reporter ? reporter.progress : nullptr), c.rc);
        EXPECT_EQ(olkGetError(), c.rc);
        // A success replaces the old content completely, even by nothing; a failure leaves it. For
        // the empty body the folder listing below is what shows that the file exists.
        EXPECT_EQ(fileBytes(target), c.rc == 0 ? servedBytes(c.size) : "old");
        EXPECT_EQ(folderNames(dir_.path()).size(), 1u);
    }
}

TEST_F(Download, FailuresLeaveTheTargetAsItWas)
{
    const WebServer& server = sharedServer();
    // Declared outside the loop, since one of the addresses needs its port to stay reserved.
    RefusingPort refusing;
    struct Case {
        std::string url;
        int rc;
    } cases[] = {
        {server.http("/status/404"), 5},
        {server.http("/data/40000?cut=20000"), 11},
        {server.http("/redirect?to=") + server.http("/data/10"), 5}, // a redirect away from https
        {server.https("/data/10"), 5}, // a certificate no authority of the system signed
        {"http://127.0.0.1:" + std::to_string(refusing.port) + "/data/10", 5},
        {"ftp://127.0.0.1/data/10", 5},
        {"file:///etc/hostname", 5},
    };
    // Each address is tried twice: over an existing target, which has to keep its content, and
    // with no target, where no file at all may appear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::ofstream(target) << "old";
        EXPECT_EQ(download(c.url), c.rc) << olkGetErrorMessage();
        EXPECT_EQ(fileBytes(target), "old");
        EXPECT_EQ(folderNames(dir_.path()).size(), 1u);
        fs::remove(target);
        EXPECT_EQ(download(c.url), c.rc);
        EXPECT_TRUE(folderNames(dir_.path()).empty());
    }
}

TEST_F(Download, HttpsWithTheTestAuthority)
{
    // The same certificate is refused in the failure table above; here the authority is given. A
    // redirect from http to https is followed.
    const WebServer& server = sharedServer();
    for (const std::string& url :
        {server.https("/data/3000"), server.http("/redirect?to=") + server.https("/data/3000")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(download(url, nullptr, true), 0) << olkGetErrorMessage();
        EXPECT_EQ(fileBytes(target), servedBytes(3000));
    }
}

TEST_F(Download, CancelHalfWayLeavesNoFile)
{
    DownloadReports reports;
    // The cancel is answered from the first report of 50 percent or more.
    reports.actAt = 50;
    reports.cancel = true;
    DownloadReporter reporter(reports);
    EXPECT_EQ(download(sharedServer().http("/data/400000?delay=1"), reporter.progress), 31);
    EXPECT_EQ(olkGetError(), 31);
    EXPECT_TRUE(folderNames(dir_.path()).empty());
    ASSERT_FALSE(reports.percents.empty());
    // The transfer really ended early: no report of 100 came last.
    EXPECT_LT(reports.percents.back(), 100);
}

// A large file arrives whole, and the percentage only rises, to 100.
TEST_F(Download, LargeFileWithRisingPercentages)
{
    const size_t size = 5u << 20;
    DownloadReports reports;
    DownloadReporter reporter(reports);
    ASSERT_EQ(download(sharedServer().http("/data/" + std::to_string(size)), reporter.progress), 0)
        << olkGetErrorMessage();
    // Compared as a plain condition, so that a failure does not print two bodies of 5242880 bytes
    // each.
    EXPECT_TRUE(fileBytes(target) == servedBytes(size));
    // With only a few reports the check of their order would prove little.
    ASSERT_GT(reports.percents.size(), 5u);
    for (size_t i = 1; i < reports.percents.size(); i++)
        EXPECT_GE(reports.percents[i], reports.percents[i - 1]) << "report " << i;
    EXPECT_EQ(reports.percents.back(), 100);
    ASSERT_FALSE(reports.messages.empty());
    EXPECT_EQ(reports.messages.front(), "Downloading file file.bin...0%");
    EXPECT_EQ(reports.messages.back(), "Downloading file file.bin...100%");
}

TEST_F(Download, ServerKilledMidTransferLeavesNoFile)
{
    // A server of its own, because stopping the shared one would break the tests that follow.
    WebServer server(false);
    ASSERT_TRUE(server.ready(false));
    DownloadReports reports;
    reports.actAt = 10;
    // Called from within the download, once 10 percent of the 2000000 bytes have been reported.
    reports.action = [&server] { server.stop(); };
    DownloadReporter reporter(reports);
    EXPECT_EQ(download(server.http("/data/2000000?delay=5"), reporter.progress), 11) << olkGetErrorMessage();
    // Shows that the transfer was under way and the server was stopped during it, not that the
    // request failed at the start.
    EXPECT_TRUE(reports.acted);
    EXPECT_TRUE(folderNames(dir_.path()).empty());
}

TEST_F(XmlHttp, ReadsTheServiceReply)
{
    const WebServer& server = sharedServer();
    RefusingPort refusing;
    // The body is percent-encoded, so that its angle brackets and slashes pass through the query
    // intact.
    auto text = [&server](const char* body) {
        return server.http("/text?body=") + QUrl::toPercentEncoding(body).toStdString();
    };
    // Only a root ResponseKey holding plain text gives 1. An ErrorMessage inside it is handed out
    // with 0. A well-formed reply with neither leaves the output alone, while a broken or empty
    // reply or a refused connection empties it.
    struct Case {
        std::string url;
        int rc;
        const char* text; // the output, which starts as "before"
    } cases[] = {
        {text("<ResponseKey>K-123</ResponseKey>"), 1, "K-123"},
        {text("<ResponseKey><ErrorMessage>Bad key</ErrorMessage></ResponseKey>"), 0, "Bad key"},
        {text("<ResponseKey/>"), 0, "before"},
        {text("<Reply><ResponseKey>K-1</ResponseKey></Reply>"), 0, "before"},
        {text("<ResponseKey>K-123"), 0, ""},
        {text(""), 0, ""},
        {"http://127.0.0.1:" + std::to_string(refusing.port) + "/", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string out = "before";
        EXPECT_EQ(xmlHttpGet(c.url, out), c.rc);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(XmlHttp, PostResults)
{
    const WebServer& server = sharedServer();
    RefusingPort refusing;
    WebAccessOptions withCa;
    withCa.caFile = server.caFile;
    // An HTTP error comes back as its own status, here 404. The localhost address is made by
    // cutting the 18 characters up to the port from the server's address, which leaves the port
    // and the path.
    struct Case {
        std::string url;
        bool ca;
        int rc;
    } cases[] = {
        {server.http("/status/200"), false, 1},
        {server.http("/status/404"), false, 404},
        {server.https("/status/200"), true, 1},
        {server.https("/status/200"), false, kWebRequestFailed},
        // The certificate names 127.0.0.1, not this host name.
        {"https://localhost:" + server.https("/status/200").substr(std::string("https://127.0.0.1:").size()),
            true, kWebRequestFailed},
        {server.https("/redirect?to=") + server.http("/status/200"), true, kWebRequestFailed},
        {"http://127.0.0.1:" + std::to_string(refusing.port) + "/", false, kWebNoConnection},
        {"ftp://127.0.0.1/", false, kWebNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new session for each case, so nothing carries over from the one before.
        CWebAccess session(c.ca ? withCa : WebAccessOptions {});
        std::string reply = "x";
        EXPECT_EQ(session.Post(c.url, reply), c.rc) << session.lastError();
        // A negative result means that no reply was obtained, and the "x" has to be gone. The 404
        // still brings its page.
        EXPECT_EQ(reply, c.rc < 0 ? "" : "status page\n");
        std::string ignored;
        // Only a result of 1 counts as responding, so the 404 gives false although the server
        // answered.
        EXPECT_EQ(urlRespondsOk(c.url, ignored, c.ca ? withCa : WebAccessOptions {}), c.rc == 1);
    }
    std::string reply;
    // The form is sent as given: the reply repeats %C3%A9 unchanged, so it was not encoded a
    // second time. The echo puts the content type on the line before the body.
    EXPECT_EQ(CWebAccess().PostForm(server.http("/echo"), "a=1&b=%C3%A9", reply), 1);
    EXPECT_EQ(reply, "application/x-www-form-urlencoded\na=1&b=%C3%A9");
}
