// Opening documents: what a path opens as, the first zoom, the recent files,
// the password prompt and its retry loop over encrypted files, auto-save
// recovery, print projects, and a failed open that leaves the open document
// as it was.
#include "windows/source/solo/passworddlg.h"
#include "windows/source/solo/tembrasolodoc.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkthreads.h"
#include "ipd.h"
#include "platform/qt/msgbox.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/docservices.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/pagetiles.h"
#include "windows/source/solo/tembrasoloview.h"
#include "global/files/olkprogress.h"
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "ipdoc.h"
#include "runway2/runway.h"
#include "pdf_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <utime.h>
#include <vector>

namespace {

TEST(DocumentOpenRules, PathKinds)
{
    struct Row {
        const char* path;
        bool projectMode;
        OpenKind kind;
    } rows[] = {
        {"/d/a.pdf", false, OpenKind::Pdf},
        {"/d/scan.PNG", false, OpenKind::Image},
        {"/d/photo.jpeg", false, OpenKind::Image},
        {"/d/page.TIF", false, OpenKind::Image},
        // The extension compare of a project is exact.
        {"/d/x.INI", false, OpenKind::Pdf},
        {"/d/job.ini", false, OpenKind::Project},
        // A folder's name never makes a file an image.
        {"/d/x.png/a.pdf", false, OpenKind::Pdf},
        {"/d/x.png/noext", false, OpenKind::Pdf},
        {"/d/a.pdf", true, OpenKind::Project},
    };
    for (const Row& row : rows)
        EXPECT_EQ(classifyOpenPath(row.path, row.projectMode), row.kind) << row.path;
    EXPECT_EQ(trimOpenPath("/d/a.pdf \t\r\n\x01"), "/d/a.pdf");
    EXPECT_EQ(trimOpenPath(" /d/a b.pdf"), " /d/a b.pdf");
}

TEST(DocumentOpenRules, InitialZoom)
{
    struct Row {
        int preference;
        double width, height;
        int mode, command;
    } rows[] = {
        {1, 600, 5999, CTembraSoloView::ZoomFitPage, 3395},
        {1, 600, 6000, CTembraSoloView::ZoomFitWidth, 3396},
        {0, 600, 800, -1, 3394},
        {2, 600, 800, CTembraSoloView::ZoomFitWidth, 3396},
        {4, 600, 800, CTembraSoloView::ZoomFitVisible, 3020},
        {3, 600, 800, -1, -1},
    };
    for (const Row& row : rows) {
        InitialZoom zoom = initialZoomFor(row.preference, row.width, row.height);
        EXPECT_EQ(zoom.zoomMode, row.mode) << row.preference << " " << row.height;
        EXPECT_EQ(zoom.command, row.command) << row.preference << " " << row.height;
    }
}

TEST(DocumentOpenRules, RecentFiles)
{
    quarntest::TempDir dir;
    std::string pdf = dir.write("a.pdf", "x");
    std::string upperIni = dir.write("x.INI", "x");
    EXPECT_TRUE(recentFileAllowed(pdf, false));
    EXPECT_FALSE(recentFileAllowed(pdf, true));
    EXPECT_FALSE(recentFileAllowed(upperIni, false));
    EXPECT_FALSE(recentFileAllowed(dir.file("missing.pdf"), false));
    EXPECT_FALSE(recentFileAllowed(newDocumentTemplatePath(), false));
}

TEST(PasswordPrompt, RetryLineFocusAndTexts)
{
    for (int attempts : {0, 1}) {
        PasswordDlg dialog(attempts);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = dialog.findChild<QLineEdit*>("edit1302");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.findChild<QLabel*>("static1366")->isVisible(), attempts > 0) << attempts;
        QApplication::processEvents();
        EXPECT_EQ(dialog.focusWidget(), edit) << attempts;
    }
    PasswordDlg dialog(0);
    QString prompt = dialog.findChild<QLabel*>("static-1")->text();
    dialog.setTexts("Owner password", "");
    EXPECT_EQ(dialog.windowTitle(), "Owner password");
    EXPECT_EQ(dialog.findChild<QLabel*>("static-1")->text(), prompt);
    dialog.setTexts("", "Type the owner password");
    EXPECT_EQ(dialog.windowTitle(), "Owner password");
    EXPECT_EQ(dialog.findChild<QLabel*>("static-1")->text(), "Type the owner password");
}

// The document alone, with the library of this thread, a recording password
// prompt and recorded boxes answered from queues.
class DocumentOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", dir_.file("config"));
        olkGlobalInit();
        ipdInit();
        setPasswordPrompt([this](int attempts, std::string* password) {
            attempts_.push_back(attempts);
            if (duringPrompt_)
                duringPrompt_();
            if (passwords_.empty())
                return false;
            std::string next = passwords_.front();
            passwords_.pop_front();
            if (next == "<cancel>")
                return false;
            *password = next;
            return true;
        });
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            if (answers_.empty())
                return static_cast<int>(IDNO);
            int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        document_ = std::make_unique<CTembraSoloDoc>();
    }
    void TearDown() override
    {
        document_.reset();
        msgBoxSetPresenter(nullptr);
        setPasswordPrompt(nullptr);
        ipdTerm();
        olkGlobalTerm();
    }
    bool asked(const std::string& part) const
    {
        for (const std::string& text : boxes_)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string encrypted(const std::string& name, bool aes)
    {
        std::string plain = guitest::writeTinyPdf(dir_.file("plain-" + name), 3);
        std::string out = dir_.file(name);
        quarntest::run({"/usr/bin/qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128",
            aes ? "--use-aes=y" : "--use-aes=n", "--", plain, out});
        return out;
    }

    quarntest::TempDir dir_;
    quarntest::ScopedEnv env_;
    std::unique_ptr<CTembraSoloDoc> document_;
    std::deque<std::string> passwords_;
    std::vector<int> attempts_;
    // Runs while a prompt is up, as other work of the program may.
    std::function<void()> duringPrompt_;
    std::deque<int> answers_;
    std::vector<std::string> boxes_;
};

TEST_F(DocumentOpen, PasswordLoopAndCancelKeepThePreviousDocument)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    for (bool aes : {false, true}) {
        SCOPED_TRACE(aes ? "AES-128" : "RC4-128");
        std::string first = guitest::writeTinyPdf(dir_.file("first.pdf"), 2);
        std::string locked = encrypted(aes ? "aes.pdf" : "rc4.pdf", aes);
        ASSERT_TRUE(document_->OnOpenDocument(first));
        EXPECT_EQ(document_->GetTitle(), "first.pdf");
        EXPECT_FALSE(document_->passwordGiven());
        // A wrong password, then the right one: the second prompt is a retry.
        attempts_.clear();
        passwords_ = {"wrong", "user"};
        ASSERT_TRUE(document_->OnOpenDocument(locked)) << document_->lastOpenMessage();
        EXPECT_EQ(attempts_, (std::vector<int> {0, 1}));
        EXPECT_EQ(document_->GetPageCount(), 3);
        EXPECT_TRUE(document_->passwordGiven());
        EXPECT_FALSE(document_->IsModified());
        // Cancelling on the first or a later prompt changes nothing.
        ASSERT_TRUE(document_->OnOpenDocument(first));
        for (auto cancel : {std::deque<std::string> {"<cancel>"}, std::deque<std::string> {"bad", "<cancel>"}}) {
            passwords_ = cancel;
            boxes_.clear();
            EXPECT_FALSE(document_->OnOpenDocument(locked));
            EXPECT_EQ(document_->lastOpenError(), 29);
            EXPECT_TRUE(asked("Cannot open PDF file:\n\"" + locked + "\""));
            EXPECT_EQ(document_->GetPathName(), first);
            EXPECT_EQ(document_->GetPageCount(), 2);
            EXPECT_FALSE(document_->passwordGiven());
            ASSERT_NE(document_->GetPdDoc(), nullptr);
        }
        // The password never reaches a message.
        for (const std::string& text : boxes_)
            EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    }
    // An auto-saved file opened directly says what to do instead.
    std::string autoSave = dir_.file("b(autosave).pdf");
    std::filesystem::copy_file(encrypted("enc.pdf", true), autoSave);
    boxes_.clear();
    EXPECT_FALSE(document_->OnOpenDocument(autoSave));
    EXPECT_TRUE(asked("Auto-save files cannot be opened directly"));
}

TEST_F(DocumentOpen, BrokenOrMissingFileLeavesTheOpenDocument)
{
    std::string good = guitest::writeTinyPdf(dir_.file("good.pdf"), 4);
    ASSERT_TRUE(document_->OnOpenDocument(good));
    for (const std::string& path : {dir_.file("missing.pdf"), dir_.write("junk.pdf", "not a pdf")}) {
        EXPECT_FALSE(document_->OnOpenDocument(path)) << path;
        EXPECT_NE(document_->lastOpenError(), 0) << path;
        EXPECT_EQ(document_->lastOpenMessage().rfind("Cannot open PDF file:\n\"" + path + "\"\n\n", 0), 0u)
            << document_->lastOpenMessage();
        EXPECT_EQ(document_->GetPathName(), good);
        EXPECT_EQ(document_->GetPageCount(), 4);
    }
    // Trailing blanks and control characters are not part of the name.
    ASSERT_TRUE(document_->OnOpenDocument(good + "  \t\n"));
    EXPECT_EQ(document_->GetPathName(), good);
}

// A root that claims ten billion pages, or three, over one: the file opens
// (building its font list walks the one page) and the view's page column
// holds one page.
TEST_F(DocumentOpen, PageTreeClaimingMorePagesThanItHoldsOpensWithThePagesThatExist)
{
    for (const char* count : {"10000000000", "3"}) {
        SCOPED_TRACE(count);
        std::string path = guitest::writeTinyPdf(dir_.file("claims.pdf"), 1, 200, 200, count);
        ASSERT_TRUE(document_->OnOpenDocument(path)) << document_->lastOpenMessage();
        EXPECT_EQ(document_->GetPageCount(), 1);
        DocPageSource column;
        column.load(document_->GetPdDoc());
        EXPECT_EQ(column.pageCount(), 1);
    }
}

// The password box gives UTF-8; a file encrypted with a non-ASCII password
// at revision 4 (PDFDocEncoding) and 6 (SASLprep) opens with it.
TEST_F(DocumentOpen, NonAsciiPasswordFromTheBoxOpensTheFile)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    const std::string password = "p\xc3\xa4ssw\xc3\xb6rd";
    std::string plain = guitest::writeTinyPdf(dir_.file("plain.pdf"), 2);
    for (const char* bits : {"128", "256"}) {
        SCOPED_TRACE(bits);
        std::string locked = dir_.file(std::string("locked-") + bits + ".pdf");
        std::vector<std::string> args {"/usr/bin/qpdf", "--encrypt", password, "owner", bits, "--", plain, locked};
        if (std::string(bits) == "128")
            args.insert(args.begin() + 5, "--use-aes=y");
        ASSERT_EQ(quarntest::run(args), 0);
        passwords_ = {password};
        ASSERT_TRUE(document_->OnOpenDocument(locked)) << document_->lastOpenMessage();
        EXPECT_EQ(document_->GetPageCount(), 2);
        EXPECT_TRUE(document_->passwordGiven());
    }
}

TEST_F(DocumentOpen, AutoSaveRecovery)
{
    std::string path = guitest::writeTinyPdf(dir_.file("a.pdf"), 1);
    std::string autoSave = dir_.file("a(autosave).pdf");
    std::string recovered = dir_.file("a(recovered).pdf");
    const std::string original = quarntest::readFile(path);
    auto makeCopy = [&](bool newer, bool valid) {
        // Each case starts without a document: freeing a document of the
        // same path takes its auto-saved copy along.
        document_ = std::make_unique<CTembraSoloDoc>();
        if (valid)
            guitest::writeTinyPdf(autoSave, 2);
        else
            quarntest::writeFile(autoSave, "%PDF-1.4 broken");
        struct utimbuf old {1000000, 1000000};
        utime(newer ? path.c_str() : autoSave.c_str(), &old);
        std::filesystem::remove(recovered);
        boxes_.clear();
    };
    // No keeps the copy and opens the file itself.
    makeCopy(true, true);
    answers_ = {IDNO};
    ASSERT_TRUE(document_->OnOpenDocument(path));
    EXPECT_TRUE(asked("An 'autosave' backup of this file exists"));
    EXPECT_EQ(document_->GetPageCount(), 1);
    EXPECT_TRUE(quarntest::pathExists(autoSave));
    EXPECT_FALSE(document_->recovered());
    // An older copy asks nothing.
    makeCopy(false, true);
    ASSERT_TRUE(document_->OnOpenDocument(path));
    EXPECT_TRUE(boxes_.empty());
    // A copy that cannot be recovered says so, opens the file and stays.
    makeCopy(true, false);
    answers_ = {IDYES};
    ASSERT_TRUE(document_->OnOpenDocument(path));
    EXPECT_TRUE(asked("Failed to open backup. Opening original instead"));
    EXPECT_EQ(document_->GetPathName(), path);
    EXPECT_TRUE(quarntest::pathExists(autoSave));
    EXPECT_FALSE(quarntest::pathExists(recovered));
    // Yes opens the recovered copy, modified; the file itself is untouched.
    makeCopy(true, true);
    answers_ = {IDYES};
    ASSERT_TRUE(document_->OnOpenDocument(path));
    EXPECT_EQ(document_->GetPathName(), recovered);
    EXPECT_EQ(document_->GetPageCount(), 2);
    EXPECT_TRUE(document_->IsModified());
    EXPECT_TRUE(document_->recovered());
    EXPECT_FALSE(quarntest::pathExists(autoSave));
    EXPECT_EQ(quarntest::readFile(path), original);
}

TEST_F(DocumentOpen, ProjectsOpenUntitledAndCloseOnlyTheirOwnFiles)
{
    std::filesystem::create_directories(dir_.file("P"));
    std::filesystem::create_directories(dir_.file("elsewhere"));
    std::string shown = guitest::writeTinyPdf(dir_.file("elsewhere/shown.pdf"), 2);
    std::string ini = dir_.write("P/job.ini", "[PDF]\nFile0=" + shown + "\n");
    std::string sibling = guitest::writeTinyPdf(dir_.file("P/job.pdf"), 1);
    ASSERT_TRUE(document_->OnOpenDocument(ini));
    EXPECT_EQ(document_->GetTitle(), "Untitled");
    EXPECT_EQ(document_->GetPathName(), "");
    EXPECT_TRUE(document_->IsModified());
    EXPECT_EQ(document_->GetPageCount(), 2);
    ASSERT_TRUE(document_->CloseDocument(false));
    EXPECT_FALSE(quarntest::pathExists(ini));
    EXPECT_TRUE(quarntest::pathExists(sibling)) << "a file the project did not name";
    EXPECT_TRUE(quarntest::pathExists(shown));
    // The printer's pair: the project names its own PDF, and both go.
    ini = dir_.write("P/job.ini", "[PDF]\nFile0=" + sibling + "\n");
    ASSERT_TRUE(document_->OnOpenDocument(ini));
    ASSERT_TRUE(document_->CloseDocument(false));
    EXPECT_FALSE(quarntest::pathExists(ini));
    EXPECT_FALSE(quarntest::pathExists(sibling));
    // Without File0 the open fails quietly.
    boxes_.clear();
    EXPECT_FALSE(document_->OnOpenDocument(dir_.write("P/empty.ini", "[PDF]\n")));
    EXPECT_TRUE(boxes_.empty());
    // x.INI is no project: it opens as the PDF it is.
    std::string upper = guitest::writeTinyPdf(dir_.file("x.INI"), 3);
    ASSERT_TRUE(document_->OnOpenDocument(upper));
    EXPECT_EQ(document_->GetTitle(), "x.INI");
    EXPECT_EQ(document_->GetPageCount(), 3);
}

TEST_F(DocumentOpen, ClosingRefusedWhileAFindRunsAndWorkersStopFirst)
{
    std::string path = guitest::writeTinyPdf(dir_.file("a.pdf"), 1);
    ASSERT_TRUE(document_->OnOpenDocument(path));
    bool searching = true;
    std::vector<std::string> events;
    DocumentServices services;
    services.findRunning = [&]() { return searching; };
    setDocumentServices(services);
    OLKLock* thumbnails = olkLockCreate("ThumbnailPane");
    OLKLock* collection = olkLockCreate("CollectionPane");
    setDocumentPaneWorkers({[&]() { events.push_back("thumbnails"); }, thumbnails},
        {[&]() { events.push_back("collection"); }, collection});
    EXPECT_FALSE(document_->OnCloseDocument());
    EXPECT_TRUE(asked("Please stop the 'Find' operation first."));
    EXPECT_TRUE(document_->isLoaded());
    EXPECT_TRUE(events.empty());
    searching = false;
    EXPECT_TRUE(document_->OnCloseDocument());
    EXPECT_FALSE(document_->isLoaded());
    EXPECT_EQ(events, (std::vector<std::string> {"thumbnails", "collection"}));
    // Both locks were given back: another thread takes them at once.
    for (OLKLock* lock : {thumbnails, collection}) {
        int taken = -1;
        std::thread([&]() {
            taken = OLK_LOCK_TRY(lock);
            if (taken == 0)
                olkLockRelease(lock);
            olkLockThreadExit(lock);
        }).join();
        EXPECT_EQ(taken, 0) << lock->name;
    }
    setDocumentPaneWorkers({}, {});
    setDocumentServices({});
    olkLockFree(thumbnails);
    olkLockFree(collection);
}

TEST_F(DocumentOpen, PortfolioOpensItsInitialMember)
{
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf";
    std::string cover = guitest::writeTinyPdf(dir_.file("cover.pdf"), 1);
    std::string member = guitest::writeTinyPdf(dir_.file("member.pdf"), 3);
    std::string portfolio = dir_.file("portfolio.pdf");
    ASSERT_EQ(quarntest::python("import sys, pikepdf\n"
                                "from pikepdf import Name, Dictionary, String\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "pdf.attachments['report.pdf'] = pikepdf.AttachedFileSpec.from_filepath(pdf, sys.argv[2])\n"
                                "pdf.Root.Collection = Dictionary(Type=Name.Collection, D=String('report.pdf'))\n"
                                "pdf.save(sys.argv[3])\n",
                  {cover, member, portfolio}),
        0);
    ASSERT_TRUE(document_->OnOpenDocument(portfolio)) << document_->lastOpenMessage();
    EXPECT_EQ(document_->GetPageCount(), 3);
    EXPECT_EQ(document_->GetTitle(), "report.pdf");
}

// The auto-saved copy outlives a document whose changes the user neither
// saved nor discarded: declining recovery and closing keeps it for the next
// open; discarding the changes lets it go with the document.
TEST_F(DocumentOpen, AutoSavedCopyStaysUntilTheUserGivesTheChangesUp)
{
    std::string path = guitest::writeTinyPdf(dir_.file("a.pdf"), 1);
    std::string autoSave = dir_.file("a(autosave).pdf");
    guitest::writeTinyPdf(autoSave, 2);
    const std::string copy = quarntest::readFile(autoSave);
    struct utimbuf old {1000000, 1000000};
    utime(path.c_str(), &old);
    // No, then each way the document goes: closed, replaced, freed.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        boxes_.clear();
        answers_ = {IDNO};
        ASSERT_TRUE(document_->OnOpenDocument(path));
        EXPECT_TRUE(asked("An 'autosave' backup of this file exists"));
        if (way == 0)
            ASSERT_TRUE(document_->OnCloseDocument());
        else if (way == 1)
            ASSERT_TRUE(document_->OnOpenDocument(guitest::writeTinyPdf(dir_.file("other.pdf"), 3)));
        else
            document_ = std::make_unique<CTembraSoloDoc>();
        ASSERT_TRUE(quarntest::pathExists(autoSave));
        EXPECT_EQ(quarntest::readFile(autoSave), copy);
    }
    // Changes the user discards take the copy along.
    answers_ = {IDNO, IDOK};
    ASSERT_TRUE(document_->OnOpenDocument(path));
    document_->SetModifiedFlag(true);
    ASSERT_TRUE(document_->SaveModified());
    ASSERT_TRUE(document_->OnCloseDocument());
    EXPECT_FALSE(quarntest::pathExists(autoSave));
    // Nothing is left beside it either way.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        entries += entry.path().filename().string().rfind("a(autosave)", 0) == 0;
    EXPECT_EQ(entries, 0);
}

// The load's progress dialog as a plain object: its caption, range and
// place over the window, the reporter's callbacks reaching it, and the
// engine's own reporter given back.
TEST_F(DocumentOpen, LoadProgressDialogFollowsTheReporter)
{
    Runway* engine = runwayCreate(nullptr);
    ASSERT_NE(engine, nullptr);
    OLKProgress* own = olkProgressCreate(10);
    runwaySetProgress(engine, own);
    QWidget window;
    window.resize(400, 300);
    window.show();
    {
        DocumentLoadProgress progress(&window, engine);
        CProgressDialog* dialog = progress.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Loading...");
        EXPECT_EQ(dialog->rangeLow(), 0);
        EXPECT_EQ(dialog->rangeHigh(), 100);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), &window);
        ASSERT_EQ(runwayGetProgress(engine), progress.reporter());
        olkProgressMessage(progress.reporter(), 1, "Page %d", 4);
        EXPECT_EQ(dialog->itemText(1), "Page 4");
        olkProgressSetPercent(progress.reporter(), 3, 4);
        EXPECT_EQ(dialog->position(), 75);
        dialog->setCancelled(true);
        EXPECT_EQ(olkProgressCheckCancel(progress.reporter()), 1);
        olkClearError();
    }
    EXPECT_EQ(runwayGetProgress(engine), own);
    runwaySetProgress(engine, nullptr);
    olkProgressFree(own);
    runwayFree(engine);
}

// A fresh install has no new-document template: it is made once, whole,
// and one that exists is never replaced.
TEST_F(DocumentOpen, NewDocumentTemplateIsMadeWhenMissing)
{
    std::string folder = dir_.file("fonts");
    std::filesystem::create_directories(folder);
    std::string target = folder + "/New Document.pdt";
    ASSERT_EQ(ensureNewDocumentTemplate(folder), 0) << olkGetErrorMessage();
    IPDoc* made = ipDocCreate(target.c_str());
    ASSERT_NE(made, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(ipDocGetPageCount(made), 1);
    ipDocFree(made);
    if (quarntest::haveOracle("qpdf")) {
        std::string out;
        quarntest::run({"/usr/bin/qpdf", "--show-npages", target}, &out);
        EXPECT_EQ(out, "1\n");
    }
    quarntest::writeFile(target, "kept");
    ASSERT_EQ(ensureNewDocumentTemplate(folder), 0);
    EXPECT_EQ(quarntest::readFile(target), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // A folder that cannot be written to says so.
    EXPECT_NE(ensureNewDocumentTemplate(dir_.file("missing/folder")), 0);
    olkClearError();
}

// A document with an XFA form asks about it; loading the form components
// marks the document to leave the XFA out of its next save.
TEST_F(DocumentOpen, XfaFormAskedAboutAndDroppedOnLoad)
{
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf";
    std::string plain = guitest::writeTinyPdf(dir_.file("plain.pdf"), 1);
    std::string xfa = dir_.file("xfa.pdf");
    ASSERT_EQ(guitest::writeXfaPdf(plain, xfa), 0);
    DocumentServices services;
    services.checkXfa = askAboutXfaForm;
    setDocumentServices(services);
    struct Case {
        const char* path;
        int answer;
        int asked;
        int dropped;
    } cases[] = {{"xfa", 10, 1, 1}, {"xfa", 1, 1, 0}, {"plain", 10, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.answer));
        int asked = 0;
        setTaskDialogRunner([&](CXTaskDialogClient&, int* button, int*, bool*) {
            ++asked;
            *button = c.answer;
            return 0;
        });
        ASSERT_TRUE(document_->OnOpenDocument(std::string(c.path) == "xfa" ? xfa : plain));
        EXPECT_EQ(asked, c.asked);
        ASSERT_NE(document_->GetPdDoc(), nullptr);
        EXPECT_EQ(document_->GetPdDoc()->dropXFA, c.dropped);
    }
    setTaskDialogRunner(nullptr);
    setDocumentServices({});
}

// The words an open failure is told in: the file's own reasons first, then
// the text of the error code, and a failed open for a code without one.
TEST(DocumentOpenRules, FailureMessages)
{
    struct Row {
        OpenFailure why;
        int code;
        const char* words;
    } rows[] = {
        {OpenFailure::MissingFile, 5, "File does not exist"},
        {OpenFailure::NoPassword, 29, "A password is required to view this document"},
        {OpenFailure::Library, 12, "Syntax error"},
        {OpenFailure::Library, 11, "Read failed"},
        {OpenFailure::Library, 29, "Mismatch"},
        {OpenFailure::Library, 3, "Open failed"},
        {OpenFailure::Library, 0, "Open failed"},
        {OpenFailure::Library, 9999, "Open failed"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(openFailureMessage("/d/a b.pdf", row.code, row.why),
            std::string("Cannot open PDF file:\n\"/d/a b.pdf\"\n\n") + row.words)
            << row.code;
}

// Each way an open fails tells the file and why in the program's words; the
// library's own message (with the working folder) reaches the log only.
TEST_F(DocumentOpen, FailuresAreToldInWordsAndTheLibraryMessageIsLogged)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    olkLogSetPath(dir_.path().c_str(), 11);
    std::string tiny = quarntest::readFile(guitest::writeTinyPdf(dir_.file("tiny.pdf"), 1));
    std::string rootless = tiny;
    rootless.replace(rootless.find(" /Root 1 0 R"), 12, "");
    struct Case {
        std::string path;
        std::deque<std::string> passwords;
        OpenFailure why;
    } cases[] = {
        {dir_.file("missing.pdf"), {}, OpenFailure::MissingFile},
        {dir_.write("rootless.pdf", rootless), {}, OpenFailure::Library},
        {dir_.write("junk.pdf", "not a pdf"), {}, OpenFailure::Library},
        {encrypted("locked.pdf", true), {"wrong", "<cancel>"}, OpenFailure::NoPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        passwords_ = c.passwords;
        boxes_.clear();
        EXPECT_FALSE(document_->OnOpenDocument(c.path));
        int code = document_->lastOpenError();
        EXPECT_NE(code, 0);
        std::string told = openFailureMessage(c.path, code, c.why);
        EXPECT_EQ(document_->lastOpenMessage(), told);
        EXPECT_EQ(boxes_, std::vector<std::string> {told});
        std::string log = quarntest::readFile(olkLogGetPath());
        size_t logged = log.find("Cannot open '" + c.path + "': error " + std::to_string(code) + ", ");
        ASSERT_NE(logged, std::string::npos) << log;
        // What the log says beyond the code is not what the user read.
        std::string reason = log.substr(logged, log.find('\n', logged) - logged);
        reason = reason.substr(reason.find(", ") + 2);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(told.find(reason), std::string::npos) << reason;
        EXPECT_EQ(told.find("[CWD:"), std::string::npos);
        if (c.why == OpenFailure::MissingFile) {
            EXPECT_NE(reason.find("[CWD:"), std::string::npos) << reason;
        }
    }
    olkLogClose();
}

// A cancelled prompt fails the open with the password's own code, however
// the thread's error was left by what ran while the prompt was up.
TEST_F(DocumentOpen, CancelledPasswordFailsWithItsOwnCodeWhateverRanMeanwhile)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string first = guitest::writeTinyPdf(dir_.file("first.pdf"), 2);
    std::string locked = encrypted("locked.pdf", true);
    ASSERT_TRUE(document_->OnOpenDocument(first));
    std::function<void()> meanwhile[] = {
        [] { olkClearError(); },
        [] { OLK_SET_ERROR(OLK_E_SYNTAX, "%s", "something else"); },
        [] {},
    };
    for (const auto& work : meanwhile) {
        for (auto answers : {std::deque<std::string> {"<cancel>"}, std::deque<std::string> {"bad", "<cancel>"}}) {
            duringPrompt_ = work;
            passwords_ = answers;
            EXPECT_FALSE(document_->OnOpenDocument(locked));
            EXPECT_EQ(document_->lastOpenError(), 29);
            EXPECT_EQ(document_->lastOpenMessage(), openFailureMessage(locked, 29, OpenFailure::NoPassword));
            EXPECT_EQ(document_->GetPathName(), first);
            EXPECT_EQ(document_->GetPageCount(), 2);
        }
    }
    duringPrompt_ = nullptr;
}

// With a window: neither the load's progress box nor "Loading..." stays
// beside a question of the load or after the load has ended, whether the
// open failed or succeeded.
TEST_F(DocumentOpen, ProgressBoxAndLoadingTextGoWhenTheLoadEndsOrWaits)
{
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    env_.set("XDG_DATA_HOME", dir_.file("data"));
    profileReset();
    commandsReset();
    auto frame = std::make_unique<CMainFrame>();
    frame->OnCreate();
    ASSERT_EQ(getMainFrame(), frame.get());
    CTembraSoloView view;
    view.setDocument(document_.get());
    document_->setView(&view);
    document_->setFrame(frame.get());
    // The document lets go of its window before the window goes.
    struct Detach {
        CTembraSoloDoc* document;
        ~Detach()
        {
            document->setView(nullptr);
            document->setFrame(nullptr);
        }
    } detach {document_.get()};
    view.resize(400, 300);
    view.show();
    auto progressShown = [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "ProgressDialog4022" && widget->isVisible())
                return true;
        return false;
    };
    // Runs the events until the status line reads the text (false after 30
    // s); the page view's worker draws meanwhile, and says so there.
    auto statusBecomes = [&](const std::string& text) {
        QDeadlineTimer deadline(30000);
        while (frame->statusPaneText(1) != text && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            GuiGate::instance().releaseNow();
        }
        return frame->statusPaneText(1) == text;
    };
    std::string good = guitest::writeTinyPdf(dir_.file("good.pdf"), 2);
    std::string locked = encrypted("locked.pdf", false);
    std::vector<std::string> duringTheQuestion;
    duringPrompt_ = [&]() {
        duringTheQuestion.push_back(std::string(progressShown() ? "box " : "") + (statusBecomes("Ready") ? "ready" : frame->statusPaneText(1)));
    };
    struct Step {
        std::string path;
        std::deque<std::string> passwords;
        bool opens;
    } steps[] = {
        {good, {}, true},
        {locked, {"<cancel>"}, false},
        {dir_.file("missing.pdf"), {}, false},
        {locked, {"wrong", "user"}, true},
        {dir_.write("junk.pdf", "not a pdf"), {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        passwords_ = step.passwords;
        duringTheQuestion.clear();
        EXPECT_EQ(document_->OnOpenDocument(step.path), step.opens);
        EXPECT_FALSE(progressShown());
        EXPECT_TRUE(statusBecomes("Ready")) << frame->statusPaneText(1);
        EXPECT_EQ(duringTheQuestion, std::vector<std::string>(step.passwords.size(), "ready"));
    }
    duringPrompt_ = nullptr;
}

// Several files at once without a document (the command line): the first
// opens here, every other one in a window of its own, started by its
// absolute path; with a document open nothing opens or starts.
TEST_F(DocumentOpen, SeveralFilesWithoutADocumentOpenEachInItsOwnWindow)
{
    std::string a = guitest::writeTinyPdf(dir_.file("a.pdf"), 2);
    std::string b = guitest::writeTinyPdf(dir_.file("b.pdf"), 3);
    std::string c = guitest::writeTinyPdf(dir_.file("c.pdf"), 1);
    std::string bRelative = std::filesystem::relative(b).string();
    ASSERT_NE(bRelative, b);
    CTembraSoloView view;
    view.setDocument(document_.get());
    document_->setView(&view);
    struct Detach {
        CTembraSoloDoc* document;
        ~Detach() { document->setView(nullptr); }
    } detach {document_.get()};
    std::vector<std::vector<std::string>> launches;
    setSecondInstanceRecorder([&](const std::vector<std::string>& arguments) { launches.push_back(arguments); });
    struct Unrecord {
        ~Unrecord() { setSecondInstanceRecorder(nullptr); }
    } unrecord;
    view.handleDroppedFiles(3, {a, bRelative, c});
    EXPECT_EQ(document_->GetPathName(), a);
    EXPECT_EQ(document_->GetPageCount(), 2);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(launches.size(), 2u);
    // Open in New Window's form: the path first, one page, no new document.
    const std::vector<std::string>& arguments = launches[0];
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments[0], b);
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 3, arguments.begin() + 5),
        (std::vector<std::string> {"/numNewPages=1", "/newDoc=0"}));
    EXPECT_EQ(arguments.back(), "/FApp");
    EXPECT_EQ(launches[1].front(), c);
    EXPECT_TRUE(view.droppedFiles().empty());
    // A document is open: the files wait for what the view makes of them.
    view.handleDroppedFiles(2, {b, c});
    EXPECT_EQ(document_->GetPathName(), a);
    EXPECT_EQ(launches.size(), 2u);
    EXPECT_EQ(view.droppedFiles(), (std::vector<std::string> {b, c}));
}

} // namespace
