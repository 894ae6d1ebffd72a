// The update page against a local HTTPS server (upgrade_server.py): what is
// posted, that the answer stays inert (no image fetched, no script run), and
// what its links do.
#include "windows/source/quarn/upgradedialog.h"

#include "platform/program.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "tests/windows/web_server_support.h"

#include <QSignalSpy>
#include <QtTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The server is created by the first call and then shared by later cases. A case that only feeds
// links to a dialog never calls this, so it starts no server.
guitest::TestWebServer& upgradeServer()
{
    static guitest::TestWebServer server(true, {std::string(QUARN_WINDOWS_TESTS) + "/upgrade_server.py"});
    return server;
}

// The handlers installed in SetUp() capture this fixture, so TearDown() must remove them before
// the object goes. Each case gets a new fixture, so both lists start empty.
class UpgradeDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openerSetHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // The answer is read when a box comes up, not here, so a case can change it between
        // dialogs.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box.text);
            return answer;
        });
    }
    void TearDown() override
    {
        openerSetHandler(nullptr);
        msgBoxSetPresenter(nullptr);
    }
    // A dialog aimed at the address, started, with its answer on show.
    void load(CCheckForUpgradeDHtmlDialog& dialog, const std::string& address)
    {
        WebAccessOptions options;
        options.caFile = upgradeServer().caFile;
        options.connectTimeoutSeconds = 5;
        options.totalTimeoutSeconds = 10;
        dialog.SetWebOptions(options);
        dialog.SetUpdateAddress(address);
        // The spy must exist before Start(), which may emit the signal before it returns. In that
        // case wait() would sit through its whole time limit for a second signal, hence the
        // isEmpty() test.
        QSignalSpy loaded(&dialog, &CCheckForUpgradeDHtmlDialog::finishedLoading);
        dialog.Start();
        if (loaded.isEmpty()) {
            ASSERT_TRUE(loaded.wait(10000));
        }
    }
    std::vector<std::string> opened;
    std::vector<std::string> boxes;
    int answer = IDYES;
};

TEST_F(UpgradeDialog, PostsTheFormAndShowsTheAnswerInert)
{
    ASSERT_TRUE(upgradeServer().ready(true));
    CCheckForUpgradeDHtmlDialog dialog;
    load(dialog, upgradeServer().https("/check"));
    EXPECT_FALSE(dialog.IsBusy());
    const QString text = dialog.browser()->toPlainText();
    int major = 0, minor = 0, build = 0;
    getProgramVersion(&major, &minor, &build);
    EXPECT_TRUE(text.contains(QStringLiteral("/check?major=%1&minor=%2&build=%3").arg(major).arg(minor).arg(build)))
        << text.toStdString();
    // Names, values and their order are matched as one literal string, so reordering the posted
    // fields fails here.
    EXPECT_TRUE(
        text.contains(QStringLiteral("product=Quarn&build=Buildbum&version=Versionbum&plang=plang&slang=slang&type=type")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SCRIPT RAN")));
    // Shows that the answer was rendered at all; an empty page would also lack the script's text.
    EXPECT_TRUE(text.contains(QStringLiteral("Download")));

    // Nothing the answer names was fetched.
    WebAccessOptions webOptions;
    webOptions.caFile = upgradeServer().caFile;
    CWebAccess web(webOptions);
    std::string count;
    // The count comes from the server itself, through a separate client, once the page has
    // finished loading.
    ASSERT_EQ(web.Get(upgradeServer().https("/images"), count), 1);
    EXPECT_EQ(count, "0");
}

TEST_F(UpgradeDialog, LinksCloseOrOpenAfterConfirmation)
{
    struct Case {
        const char* href;
        const char* name;
        int result; // -1: stays open
        bool asks;
        int answer;
        bool opens;
    };
    // The name can decide as well as the address: "#x" closes because of ButtonCancel, and the
    // same https link stays open without a name but closes as Rejected with download_url. The last
    // three rows must neither ask nor open.
    const Case cases[] = {
        {"#ButtonOK", "", QDialog::Accepted, false, IDYES, false},
        {"#x", "ButtonCancel", QDialog::Rejected, false, IDYES, false},
        {"https://127.0.0.1/dl", "", -1, true, IDYES, true},
        {"https://127.0.0.1/dl", "", -1, true, IDNO, false},
        {"https://127.0.0.1/dl", "download_url", QDialog::Rejected, true, IDYES, true},
        {"http://127.0.0.1/dl", "", -1, false, IDYES, false},
        {"file:///etc/passwd", "", -1, false, IDYES, false},
        {"javascript:alert(1)", "", -1, false, IDYES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.href) + " " + c.name);
        opened.clear();
        boxes.clear();
        answer = c.answer;
        CCheckForUpgradeDHtmlDialog dialog;
        // A new QDialog already has result 0, which is Rejected. Starting from -1 tells a dialog
        // that was closed with Rejected from one that was left alone.
        dialog.setResult(-1);
        dialog.show();
        QStringList names;
        // An unnamed link passes an empty list, not a list holding one empty string.
        if (*c.name)
            names << QString::fromUtf8(c.name);
        dialog.OnLinkClicked(QUrl(QString::fromUtf8(c.href)), names);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(dialog.isVisible(), c.result == -1);
        // Stops the case on a wrong count, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_NE(boxes[0].find("https://127.0.0.1/dl"), std::string::npos);
        }
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened[0], "https://127.0.0.1/dl");
        }
    }
}

TEST_F(UpgradeDialog, SendsNothingWithoutASecureAddress)
{
    ASSERT_TRUE(upgradeServer().ready(true));
    // The second address belongs to the running server, so only its plain http scheme sets it
    // apart from the one that loads above.
    for (const std::string& address : {std::string(), upgradeServer().http("/check")}) {
        SCOPED_TRACE(address);
        CCheckForUpgradeDHtmlDialog dialog;
        load(dialog, address);
        EXPECT_FALSE(dialog.IsBusy());
        EXPECT_TRUE(dialog.browser()->toPlainText().contains(QStringLiteral("nothing was sent")));
    }
    CCheckForUpgradeDHtmlDialog dialog;
    dialog.SetUpdateAddress("");
    // Without an address the result is wholly empty, with no query string on its own.
    EXPECT_EQ(dialog.PageUrl(), "");
}

TEST_F(UpgradeDialog, CancelWhileBusyClosesAtOnce)
{
    // A server that never answers in time: the dialog closes on Cancel
    // without waiting for the worker.
    ASSERT_TRUE(upgradeServer().ready(true));
    {
        CCheckForUpgradeDHtmlDialog dialog;
        WebAccessOptions options;
        options.caFile = upgradeServer().caFile;
        // Bounds the worker's life to 1 s, well inside the 3 s allowed for it below.
        options.totalTimeoutSeconds = 1;
        dialog.SetWebOptions(options);
        dialog.SetUpdateAddress(upgradeServer().https("/slow"));
        dialog.show();
        // Start() is not called here: the dialog must already be busy once show() returns.
        EXPECT_TRUE(dialog.IsBusy());
        dialog.reject();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.IsBusy());
    }
    // The closed dialog's worker ends by itself at its time limit.
    QDeadlineTimer limit(3000);
    // The count is static, so it can be read after the dialog is destroyed. qWait() keeps events
    // running between looks.
    while (CCheckForUpgradeDHtmlDialog::RunningWorkers() > 0 && !limit.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(CCheckForUpgradeDHtmlDialog::RunningWorkers(), 0);
}

} // namespace
