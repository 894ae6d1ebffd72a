// The crash-report window: it shows the report, sends it only when Send is
// pressed, only to the profile's https address with certificates checked,
// and leaves the raw stack memory out unless the user asks for it.
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "tests/windows/web_server_support.h"
#include "windows/source/utils/crashreportwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using quarntest::TempDir;

namespace {

namespace fs = std::filesystem;

// A report as the crash guard writes it, with text of a document in the
// stack words' character column.
const char kSampleCrashReport[] =
    "quarn caused an Access Violation (0xc0000005) \r\nin module quarn at 0033:00005555deadbeef.\r\n\r\n"
    "Exception handler called in runApplicationGuarded.\r\n"
    "Version:  1.2.3\r\n"
    "Write to location 0000000000000000 caused an access violation.\r\n"
    "\r\nContext:\r\n"
    "RAX:    0x0000000000000000  RBX: 0x0000000000000001\r\n"
    "\r\nBytes at CS:RIP:\r\n"
    "c7 00 2a 00 00 00 ?? ?? 90 90 90 90 90 90 90 90 \r\n"
    "\r\nStack:\r\n"
    "0x00007ffc00001000: 4d4f4345524353 544f5445584554 0000000000000000 0000000000000000 "
    "SECRDOCTEXTDOCUM................\r\n"
    "\r\n"
    "Backtrace:\r\n"
    "quarn(+0x1234)[0x5555deadbeef]\r\n"
    "\r\nModule 1\r\n/usr/bin/quarn\r\n"
    "\r\n===== [end of ERRORLOG.TXT] =====\r\n";

// Reads the file byte for byte, so the carriage returns of a report survive. A file that cannot be
// opened gives an empty string rather than an error, because the failed stream has nothing to
// iterate over.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The http/https test server with every POST body kept as a file of a
// record folder (post-0, post-1, ...), so a test sees what arrived.
const char kRecordingServer[] = R"(
import itertools, os, sys, threading
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import web_server
record = sys.argv[2]
count = itertools.count()
lock = threading.Lock()
def do_POST(self):
    length = int(self.headers.get("Content-Length", "0"))
    body = self.rfile.read(length) if length else b""
    with lock:
        n = next(count)
    with open(os.path.join(record, "post-%d" % n), "wb") as f:
        f.write(body)
    self.reply(200, b"thank you\n", ctype="text/plain")
web_server.Handler.do_POST = do_POST
sys.argv = sys.argv[2:]
web_server.main()
)";

// The secure test server keeping every POST body as a file of its record
// folder.
class RecordingServer
{
public:
    // Starts the server as an inline script. Under "-c" the script finds the test folder in
    // sys.argv[1], from which it imports web_server, and the record folder in sys.argv[2]. It
    // drops the first two entries before calling main(), so the record folder then stands where a
    // program name would.
    RecordingServer()
        : posts_()
        , server_(true, {"-c", kRecordingServer, QUARN_WINDOWS_TESTS, posts_.path()})
    {
        caFile = server_.caFile;
    }
    bool ready() const { return server_.ready(true); }
    std::string https() const { return server_.https("/report"); }
    std::string recordFolder() const { return posts_.path(); }
    // The bodies received since the last forget(), oldest first.
    std::vector<std::string> posts() const
    {
        // The number is what follows the five characters of "post-", and sorting goes by that
        // number. As text, "post-10" would come before "post-2"; as numbers, 2 comes before 10. A
        // file with another kind of name would make stoi throw, so the folder must hold nothing
        // but recorded bodies.
        std::vector<std::pair<int, std::string>> numbered;
        for (const auto& entry : fs::directory_iterator(recordFolder()))
            numbered.emplace_back(std::stoi(entry.path().filename().string().substr(5)), entry.path().string());
        std::sort(numbered.begin(), numbered.end());
        std::vector<std::string> bodies;
        for (const auto& n : numbered)
            bodies.push_back(slurp(n.second));
        return bodies;
    }
    // Deletes the files but does not reset the script's counter: if post-0 was removed, the next
    // body arrives as post-1. posts() therefore depends on the order of the numbers only, not on
    // where they start.
    void forget()
    {
        for (const auto& entry : fs::directory_iterator(recordFolder()))
            fs::remove(entry.path());
    }
    std::string caFile;

private:
    // Must stay declared before server_. Members are built in this order, so the folder exists
    // when its path goes on the server's command line, and they are destroyed in reverse, so the
    // folder goes last.
    TempDir posts_;
    guitest::TestWebServer server_;
};

RecordingServer& reportServer()
{
    // Built on the first call and kept until the process ends, so the tests that use it share one
    // server and one record folder. Each of them calls forget() before it counts posts.
    static RecordingServer server;
    return server;
}

// Takes the "report" field out of a form-encoded body and undoes its percent encoding, so "%0D%0A"
// becomes a line end again. QUrlQuery leaves a plus sign as it is, so a report whose spaces were
// sent as "+" would not compare equal. A body without the field gives an empty string.
std::string postedReport(const std::string& body)
{
    QUrlQuery query(QString::fromLatin1(body.c_str()));
    return query.queryItemValue(QStringLiteral("report"), QUrl::FullyDecoded).toStdString();
}

// The texts of the window's push buttons, in order.
std::vector<std::string> buttonTexts(const QWidget& window)
{
    // The order is that in which findChildren walks the object tree, not the position on the
    // screen, and hidden buttons are listed too.
    std::vector<std::string> texts;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        texts.push_back(b->text().toStdString());
    return texts;
}

// Joins the text of the labels, one per line, so that a test can look for a phrase without knowing
// which label carries it. Labels that are hidden count as well.
std::string allLabels(const QWidget& window)
{
    std::string text;
    for (QLabel* l : window.findChildren<QLabel*>())
        text += l->text().toStdString() + "\n";
    return text;
}

// Gives each test a configuration folder and a report folder of its own, with the sample report
// already in place, so that neither the user's settings nor an earlier test's upload address can
// decide the outcome.
class Reporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is copied before setenv, because the pointer from getenv may no longer be
        // valid afterwards. The flag tells a variable that was not set from one set to an empty
        // string.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        if (old)
            oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        // Exempts the loopback address from a proxy named in the environment, which could not
        // reach this machine's test server.
        setenv("no_proxy", "127.0.0.1", 1);
        // Comes after the variable has changed, so that settings held from the previous location
        // are not carried into the test. TearDown keeps the same order.
        profileReset();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the test body reads it. Binary mode keeps the line ends as written.
        std::ofstream(reportFolder_.path() + "/ERRORLOG.TXT", std::ios::binary) << kSampleCrashReport;
    }
    void TearDown() override
    {
        if (hadConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        profileReset();
    }
    // Fills the arguments by hand instead of parsing a command line, so the window tests do not
    // depend on parseCrashReportArgs.
    CrashReportArgs folderArgs() const
    {
        CrashReportArgs args;
        args.mode = CrashReportArgs::Mode::Folder;
        args.program = "quarn";
        args.folder = reportFolder_.path();
        return args;
    }
    void setAddress(const std::string& address)
    {
        // A failed assertion here leaves only this helper. The calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(profileWriteString("CrashReport", "Upload Address", address.c_str()));
    }
    // Presses Send and waits for the answer.
    bool sendAndWait(CrashReportWindow& window)
    {
        // The spy has to be connected before the click, or a signal sent early would go
        // unrecorded.
        QSignalSpy finished(&window, &CrashReportWindow::sendFinished);
        auto* send = window.findChild<QPushButton*>(QStringLiteral("sendButton"));
        if (!send)
            return false;
        QTest::mouseClick(send, Qt::LeftButton);
        // Runs the event loop for up to 20 seconds, which the window needs to carry out the
        // request. False can mean a missing button, a timeout or a failed upload, so a test that
        // expects a failure must also look at the labels.
        if (!finished.wait(20000))
            return false;
        return finished.at(0).at(0).toBool();
    }

    TempDir config_;
    TempDir reportFolder_;
    bool hadConfig_ = false;
    std::string oldConfig_;
};

} // namespace

// Two arguments must follow the program name: the crashed program, then either a folder or a word
// beginning with "NewVersion". A malformed version does not make the call invalid; the mode stays
// NewVersion and the version is left empty.
TEST(ReporterLogic, ArgumentsAreExactlyTwo)
{
    using Mode = CrashReportArgs::Mode;
    struct Case {
        std::vector<const char*> argv;
        Mode mode;
        const char* folder;
        const char* version;
    } cases[] = {
        {{"r", "quarn", "/home/u/.local/share/quarn/crash/20260101-101010-42"}, Mode::Folder,
            "/home/u/.local/share/quarn/crash/20260101-101010-42", ""},
        {{"r", "quarn", "NewVersion9.0.1"}, Mode::NewVersion, "", "9.0.1"},
        {{"r", "quarn", "NewVersion"}, Mode::NewVersion, "", ""},
        // Not a version: the window names none.
        {{"r", "quarn", "NewVersion9.0.1\" --evil"}, Mode::NewVersion, "", ""},
        {{"r", "quarn", "NewVersion9..1"}, Mode::NewVersion, "", ""},
        {{"r", "quarn", "NewVersion<b>9</b>"}, Mode::NewVersion, "", ""},
        {{"r"}, Mode::Invalid, "", ""},
        {{"r", "quarn"}, Mode::Invalid, "", ""},
        {{"r", "quarn", "/tmp/x", "extra"}, Mode::Invalid, "", ""},
        {{"r", "", "/tmp/x"}, Mode::Invalid, "", ""},
        {{"r", "quarn", ""}, Mode::Invalid, "", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.argv)
            shown += std::string("[") + a + "] ";
        SCOPED_TRACE(shown);
        // The copy gets the closing null pointer that a real argv has, while the count is taken
        // from the original. For {"r", "quarn"} the parser sees a count of 2 and a null at index
        // 2.
        std::vector<const char*> argv = c.argv;
        argv.push_back(nullptr);
        CrashReportArgs args = parseCrashReportArgs(static_cast<int>(c.argv.size()), argv.data());
        EXPECT_EQ(args.mode, c.mode);
        EXPECT_EQ(args.folder, c.folder);
        EXPECT_EQ(args.newVersion, c.version);
        // An error text goes with the Invalid mode and with no other, so a rejected version number
        // must not produce one.
        EXPECT_EQ(args.error.empty(), c.mode != Mode::Invalid);
        EXPECT_EQ(args.program, c.mode == Mode::Invalid ? "" : "quarn");
    }
}

// The scheme may be in capitals, and a port and a query are allowed. Refused are other schemes, a
// missing host, spaces at the start or inside, and a user name with password.
TEST(ReporterLogic, UploadAddressIsHttpsOnly)
{
    struct Case {
        const char* address;
        bool usable;
    } cases[] = {
        {"https://crash.example.com/report", true},
        {"HTTPS://crash.example.com:8443/r?x=1", true},
        {"", false},
        {"http://crash.example.com/report", false},
        {"ftp://crash.example.com/", false},
        {"https://", false},
        {"https:///path", false},
        {" https://crash.example.com/", false},
        {"https://crash.example.com/a b", false},
        {"https://user:pw@crash.example.com/", false},
        {"crash.example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crashReportAddressUsable(c.address), c.usable) << "[" << c.address << "]";
}

// With memory included the report must come back unchanged, byte for byte. Without it, both the
// code bytes and the stack words go, headings and contents alike, while the sections before,
// between and after them stay.
TEST(ReporterLogic, RawMemoryLeavesOnlyWhenAsked)
{
    std::string report = kSampleCrashReport;
    EXPECT_EQ(crashReportForUpload(report, true), report);
    std::string sent = crashReportForUpload(report, false);
    for (const char* gone : {"Bytes at", "c7 00 2a", "Stack:", "SECRDOC", "0x00007ffc00001000"})
        EXPECT_EQ(sent.find(gone), std::string::npos) << gone << " in\n" << sent;
    for (const char* kept : {"an Access Violation", "Version:  1.2.3", "Context:", "RAX:", "Backtrace:\r\n",
             "quarn(+0x1234)", "Module 1\r\n", "===== [end of ERRORLOG.TXT] =====\r\n"})
        EXPECT_NE(sent.find(kept), std::string::npos) << kept << " missing from\n" << sent;

    // A walk that faulted writes no blank line before the next section; line
    // ends of a bare newline count as well.
    struct Case {
        // In the first row the cut ends at "Backtrace:" although no blank line precedes it, and
        // the exception line goes with the stack. In the second, two memory sections follow each
        // other and each takes its blank line along, leaving "A\nModule 1\n". In the third, the
        // section runs to the end of the text without a final newline.
        const char* report;
        const char* sent;
    } cases[] = {
        {"A\r\nStack:\r\n0x1: 41414141 AAAA\r\nException encountered during stack dump.\r\nBacktrace:\r\nx\r\n",
            "A\r\nBacktrace:\r\nx\r\n"},
        {"A\nBytes at CS:RIP:\n90 90 \n\nStack:\n0x1: 41 A\n\nModule 1\n", "A\nModule 1\n"},
        {"A\nStack:\n0x1: 41 A", "A\n"},
        {"No memory here.\r\n", "No memory here.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crashReportForUpload(c.report, false), c.sent) << c.report;
}

TEST_F(Reporter, ReportIsReadOnlyFromAPlainFile)
{
    std::string text, why;
    ASSERT_TRUE(readCrashReport(reportFolder_.path(), text, &why)) << why;
    EXPECT_EQ(text, kSampleCrashReport);

    // A link planted in the folder is not followed, and a window over it
    // offers nothing to send.
    TempDir other;
    std::ofstream(other.path() + "/secret.txt") << "private";
    // The real report has to go first, since create_symlink fails when the name is already taken.
    fs::remove(reportFolder_.path() + "/ERRORLOG.TXT");
    fs::create_symlink(other.path() + "/secret.txt", reportFolder_.path() + "/ERRORLOG.TXT");
    EXPECT_FALSE(readCrashReport(reportFolder_.path(), text, &why));
    // The string still held the sample from the successful read above, so this shows that a failed
    // read clears it and leaves no stale text to be displayed.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(readCrashReport(other.path() + "/none", text, &why));

    // A usable address is set on purpose: the missing Send button can then only come from the
    // unreadable report. Nothing is sent here, so no server has to listen at that port.
    setAddress("https://127.0.0.1:9/report");
    CrashReportWindow window(folderArgs());
    EXPECT_FALSE(window.sendOffered());
    EXPECT_NE(allLabels(window).find("cannot be read"), std::string::npos) << allLabels(window);
}

TEST_F(Reporter, WithoutAnHttpsAddressOnlyOpenFolderAndClose)
{
    // No address and a plain http address must lead to the same window.
    for (const char* address : {"", "http://127.0.0.1:9/report"}) {
        SCOPED_TRACE(address);
        setAddress(address);
        CrashReportWindow window(folderArgs());
        EXPECT_FALSE(window.sendOffered());
        EXPECT_EQ(buttonTexts(window), (std::vector<std::string> {"Open folder", "Close"}));
        // The memory box only matters for an upload, so it is absent together with the Send
        // button.
        EXPECT_EQ(window.findChild<QCheckBox*>(), nullptr);
        auto* text = window.findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        std::string shown = kSampleCrashReport;
        // The text widget hands its lines back separated by bare newlines, so the carriage returns
        // are taken out of the expected text before comparing.
        shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
        EXPECT_EQ(text->toPlainText().toStdString(), shown);

        std::vector<std::string> opened;
        // Stands in for the desktop's file manager, so the click starts no program and the
        // requested folder can be checked.
        window.setFolderOpenerForTests([&opened](const std::string& folder) {
            opened.push_back(folder);
            return true;
        });
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("openFolderButton")), Qt::LeftButton);
        EXPECT_EQ(opened, std::vector<std::string> {reportFolder_.path()});
    }
}

TEST_F(Reporter, NewVersionNamesTheVersionAndSendsNothing)
{
    // With a usable address in place, the absence of a Send button is due to the NewVersion mode
    // alone.
    setAddress("https://127.0.0.1:9/report");
    const char* argv[] = {"r", "quarn", "NewVersion9.0.1", nullptr};
    CrashReportWindow window(parseCrashReportArgs(3, argv));
    EXPECT_FALSE(window.sendOffered());
    EXPECT_EQ(buttonTexts(window), std::vector<std::string> {"Close"});
    EXPECT_NE(allLabels(window).find("Version 9.0.1 is available and may already fix the problem"),
        std::string::npos)
        << allLabels(window);
}

// Waiting, Escape, Return (the default button is "Don't send") and closing
// the window send nothing; Send sends the report, without the stack unless
// the box is ticked.
TEST_F(Reporter, NothingIsPostedUntilSendIsClicked)
{
    RecordingServer& server = reportServer();
    ASSERT_TRUE(server.ready()) << "the test server did not start";
    // The server is shared, so bodies left by another test would otherwise be counted here.
    server.forget();
    setAddress(server.https());
    WebAccessOptions options;
    // Lets the window accept the server's self-signed certificate. UntrustedCertificateIsRefused
    // leaves this out and expects the upload to fail.
    options.caFile = server.caFile;

    enum Leave { Escape, Return, CloseWindow };
    for (Leave leave : {Escape, Return, CloseWindow}) {
        SCOPED_TRACE(leave);
        CrashReportWindow window(folderArgs());
        window.setWebOptionsForTests(options);
        ASSERT_TRUE(window.sendOffered());
        EXPECT_EQ(buttonTexts(window), (std::vector<std::string> {"Send report", "Don't send"}));
        auto* box = window.findChild<QCheckBox*>(QStringLiteral("memoryBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->text().toStdString(),
            "Include raw stack memory (it may contain text of your open documents)");
        window.show();
        // Key events are sent only once the window is really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (leave == Escape) {
            // A while with the window open and no click.
            QTest::qWait(1000);
            QTest::keyClick(&window, Qt::Key_Escape);
        } else if (leave == Return) {
            QTest::keyClick(&window, Qt::Key_Return);
        } else {
            window.close();
        }
        // This is the check that the window closed. Rejected is also the result a dialog starts
        // with, so the next line alone would pass for a window still open.
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Rejected);
        EXPECT_TRUE(server.posts().empty());
    }

    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "box ticked" : "box not ticked");
        // Empties the folder for each round, so that the count of one below belongs to this click.
        server.forget();
        CrashReportWindow window(folderArgs());
        window.setWebOptionsForTests(options);
        window.show();
        if (ticked) {
            auto* box = window.findChild<QCheckBox*>();
            // Clicks four pixels from the left edge at half height, on the box itself. The
            // default, the centre of the widget, may lie beyond the label's text when the layout
            // stretches the widget, and would then tick nothing. The window is shown first so that
            // the height is the laid-out one.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            ASSERT_TRUE(box->isChecked());
        }
        ASSERT_TRUE(sendAndWait(window)) << allLabels(window);
        std::vector<std::string> posts = server.posts();
        ASSERT_EQ(posts.size(), 1u);
        // The expected text comes from the same function that prepares uploads, so a fault in it
        // would go unnoticed here. The two searches below therefore check for the stack on their
        // own.
        EXPECT_EQ(postedReport(posts[0]), crashReportForUpload(kSampleCrashReport, ticked));
        std::string report = postedReport(posts[0]);
        EXPECT_EQ(report.find("Stack:") != std::string::npos, ticked);
        EXPECT_EQ(report.find("SECRDOC") != std::string::npos, ticked);
        EXPECT_NE(allLabels(window).find("The report was sent"), std::string::npos);
        // After a successful upload the button is disabled, so one window cannot send the same
        // report twice.
        EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("sendButton"))->isEnabled());
    }
}

TEST_F(Reporter, UntrustedCertificateIsRefused)
{
    RecordingServer& server = reportServer();
    ASSERT_TRUE(server.ready()) << "the test server did not start";
    server.forget();
    setAddress(server.https());
    // The system's authorities only: the test certificate signs itself.
    CrashReportWindow window(folderArgs());
    window.show();
    EXPECT_FALSE(sendAndWait(window));
    // The certificate is refused during the handshake, before any request is written, so the
    // server must not have seen a body.
    EXPECT_TRUE(server.posts().empty());
    // sendAndWait also returns false on a timeout, so the labels have to confirm that the
    // certificate was the reason.
    std::string labels = allLabels(window);
    EXPECT_NE(labels.find("The report could not be sent"), std::string::npos) << labels;
    EXPECT_NE(labels.find("certificate"), std::string::npos) << labels;
    // It may be tried again.
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("sendButton"))->isEnabled());
}
