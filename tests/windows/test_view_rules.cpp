// The page view's record: its tool cursors, the page-number box's pace, the
// permission rule under each work mode on encrypted documents, and where a
// newly opened document starts.
#include "global/core/global.h"
#include "ipd.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "tests/windows/frame_around.h"
#include "tests/windows/pdf_fixtures.h"
#include "platform/qt/commands.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/viewcursors.h"
#include "windows/source/solo/viewrules.h"

#include <QLineEdit>
#include <QPixmap>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

// Each table row is followed through the image lookup and the cursor built from it, so an id, its
// picture and its hot spot have to agree. The fixed sizes go together: a new tool changes the 31
// both here and in the ViewCursors count, and the 30 as well when it brings a new id.
TEST(ViewCursors, EveryCursorLoadsWithItsHotSpotOnItsImage)
{
    const auto& table = viewCursorTable();
    ASSERT_EQ(table.size(), 31u);
    std::set<int> ids;
    for (const ViewCursorSpec& spec : table) {
        ids.insert(spec.id);
        QImage image = viewCursorImage(spec.id);
        ASSERT_FALSE(image.isNull()) << "resources/cursors/" << spec.id << ".png";
        EXPECT_TRUE(image.rect().contains(spec.hotX, spec.hotY)) << spec.id;
        // The hot spot is on a drawn pixel, not on the transparent margin.
        EXPECT_EQ(qAlpha(image.pixel(spec.hotX, spec.hotY)), 255) << spec.id;
        QCursor cursor = loadViewCursor(spec.id);
        EXPECT_EQ(cursor.hotSpot(), QPoint(spec.hotX, spec.hotY)) << spec.id;
        EXPECT_FALSE(cursor.pixmap().isNull()) << spec.id;
    }
    // The set drops repeated ids, so 31 rows sharing one id leave 30 entries.
    EXPECT_EQ(ids.size(), 30u) << "1052 serves two tools";
    ViewCursors cursors;
    EXPECT_EQ(cursors.count(), 31);
    // Asking for an id that has no cursor is expected to give the arrow, not a failure, so callers
    // always get something to show.
    EXPECT_EQ(cursors.cursor(12345).shape(), Qt::ArrowCursor);
    EXPECT_EQ(cursors.cursor(1006).hotSpot(), QPoint(15, 15));
}

// The rows are one continuous history, not separate cases: the rule remembers earlier calls, so
// moving or removing a row changes what the later ones should give.
TEST(ViewRules, PageNumberBoxIsRewrittenAtMostEveryTenthOfASecond)
{
    using namespace std::chrono;
    // Time is passed in as offsets from a fixed point, so the pace is checked without sleeping or
    // reading the real clock.
    const PageNumberBoxRule::Clock::time_point t0 {seconds(100)};
    struct Step {
        int page, count;
        bool focused, force;
        const char* box;
        milliseconds at;
        const char* expected;
    };
    // Pages count from 0 while the text counts from 1, so page 1 of 10 reads "2 / 10"; an empty
    // result means the box is left alone. A skipped call also restarts the wait: at 120 ms the
    // last write is 120 ms old, yet the skipped call at 50 ms is only 70 ms old, so nothing is
    // written. At 240 ms the gap is 120 ms and the text goes out. Force beats the pace at 410 ms,
    // but not the focus, a negative page or a count of 0.
    const Step steps[] = {
        {0, 10, false, false, "", milliseconds(0), "1 / 10"}, // the first call
        {1, 10, false, false, "1 / 10", milliseconds(50), ""}, // too soon
        {1, 10, false, false, "1 / 10", milliseconds(120), ""}, // 70 ms after the skipped call
        {1, 10, false, false, "1 / 10", milliseconds(240), "2 / 10"},
        {1, 10, false, false, "2 / 10", milliseconds(400), ""}, // the text it has
        {4, 10, false, true, "2 / 10", milliseconds(410), "5 / 10"}, // forced
        {5, 10, true, true, "5 / 10", milliseconds(600), ""}, // the user types in it
        {-1, 10, false, true, "5 / 10", milliseconds(800), ""}, // no page
        {5, 0, false, true, "5 / 10", milliseconds(900), ""}, // no pages
    };
    PageNumberBoxRule rule;
    for (const Step& s : steps)
        EXPECT_EQ(rule.next(s.page, s.count, s.focused, s.force, s.box, t0 + s.at), s.expected)
            << "at " << s.at.count() << " ms";
}

namespace {

// The PDF files are written once for the suite, while each test gets its own document, view and
// password prompt. Tests steer the fixture through password and workMode, which the installed
// callbacks read when they are called.
class ViewPermissions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        plain = guitest::writeTinyPdf(folder->file("plain.pdf"), 3);
        // The plain file exists by this point, so tests that open nothing else still run without
        // qpdf; those that need the encrypted files skip themselves.
        if (!quarntest::haveOracle("qpdf"))
            return;
        // Neither changes nor comments; comments but no changes.
        quarntest::run({"/usr/bin/qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--modify=none",
            "--annotate=n", "--", plain, folder->file("closed.pdf")});
        quarntest::run({"/usr/bin/qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y",
            "--modify=annotate", "--", plain, folder->file("comments.pdf")});
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        // The variable is set ahead of the init calls, so whatever they look up under it comes
        // from the temporary folder and not from the user's own settings.
        env.set("XDG_CONFIG_HOME", folder->file("config"));
        olkGlobalInit();
        ipdInit();
        msgBoxSetPresenter([](const MsgBoxRecord&) { return static_cast<int>(IDNO); });
        // The prompt copies the password member at the moment of asking, so a test has to set it
        // before OnOpenDocument. The lambda holds this, which is why TearDown removes it before
        // the fixture goes away.
        setPasswordPrompt([this](int, std::string* given) {
            *given = password;
            return true;
        });
        document = std::make_unique<CTembraSoloDoc>();
        view = std::make_unique<CTembraSoloView>();
        // View and document are given plain pointers to each other, and neither owns the other;
        // the fixture's two unique_ptrs do.
        view->setDocument(document.get());
        document->setView(view.get());
        view->setWorkModeSource([this] { return workMode; });
        view->resize(400, 300);
    }
    void TearDown() override
    {
        // The order undoes SetUp: the document lets go of the view before the view is destroyed,
        // the view goes before the document it points to, and the global state is closed last.
        document->setView(nullptr);
        view.reset();
        document.reset();
        setPasswordPrompt(nullptr);
        msgBoxSetPresenter(nullptr);
        ipdTerm();
        olkGlobalTerm();
    }

    static inline quarntest::TempDir* folder = nullptr;
    static inline std::string plain;
    quarntest::ScopedEnv env;
    std::unique_ptr<CTembraSoloDoc> document;
    std::unique_ptr<CTembraSoloView> view;
    std::string password;
    int workMode = kWorkModeEditing;
};

struct PermissionCase {
    const char* file;
    const char* password;
    int mode;
    int modify, annotate, forms, comments;
};

// Rows with the same file and password stand together, because the tests reopen the document only
// when that pair changes: eleven rows need four opens. Keep new rows next to their group.
const PermissionCase kPermissionCases[] = {
    {"plain.pdf", "", kWorkModeEditing, 1, 1, 1, 1},
    {"plain.pdf", "", kWorkModeCommenting, 0, 1, 1, 1},
    {"plain.pdf", "", kWorkModeViewing, 0, 0, 0, 0},
    {"closed.pdf", "user", kWorkModeEditing, 0, 0, 0, 0},
    {"closed.pdf", "user", kWorkModeCommenting, 0, 0, 0, 0},
    // The owner may change what the bits forbid, in editing only.
    {"closed.pdf", "owner", kWorkModeEditing, 1, 1, 1, 1},
    {"closed.pdf", "owner", kWorkModeCommenting, 0, 0, 0, 1},
    {"closed.pdf", "owner", kWorkModeViewing, 0, 0, 0, 0},
    {"comments.pdf", "user", kWorkModeEditing, 0, 1, 1, 1},
    {"comments.pdf", "user", kWorkModeCommenting, 0, 1, 1, 1},
    {"comments.pdf", "user", kWorkModeViewing, 0, 0, 0, 0},
};

} // namespace

TEST_F(ViewPermissions, WorkModeAndDocumentSecurityDecide)
{
    // These two checks stand before the qpdf test, so they run on machines without it.
    EXPECT_EQ(view->isPermitted(0), 0) << "no document";
    EXPECT_EQ(view->mayAddComments(), 0) << "no document";
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string opened;
    for (const PermissionCase& c : kPermissionCases) {
        // The password is part of the key because closed.pdf opened as user and as owner gives
        // different rights and must be opened again.
        std::string key = std::string(c.file) + "/" + c.password;
        SCOPED_TRACE(key + " mode " + std::to_string(c.mode));
        // These calls come from no event of the program's: they take the
        // document from the render worker as an event would.
        GuiGate::Hold gate;
        if (key != opened) {
            password = c.password;
            ASSERT_TRUE(document->OnOpenDocument(folder->file(c.file))) << document->lastOpenMessage();
            opened = key;
        }
        workMode = c.mode;
        EXPECT_EQ(view->isPermitted(kPermitModify), c.modify);
        EXPECT_EQ(view->isPermitted(0x20), c.annotate);
        EXPECT_EQ(view->isPermitted(kPermitFillForms), c.forms);
        // A mask of two bits asks for both at once: comments.pdf in editing mode has modify 0 and
        // annotate 1, so the combined answer is 0.
        EXPECT_EQ(view->isPermitted(kPermitModify | 0x20), c.modify && c.annotate);
        EXPECT_EQ(view->mayAddComments(), c.comments);
    }
}

TEST_F(ViewPermissions, TheFrameEnablesCommandsByTheViewsRule)
{
    env.set("XDG_DATA_HOME", folder->file("data"));
    FrameAround around(view.get(), document.get());
    CMainFrame& frame = *around.frame;
    CmdRulesState none = frame.commandState();
    EXPECT_EQ(none.permitted, 0u) << "no document";
    EXPECT_FALSE(none.mayAddComments) << "no document";
    if (!quarntest::haveOracle("qpdf"))
        GTEST_SKIP() << "qpdf";
    std::string opened;
    for (const PermissionCase& c : kPermissionCases) {
        std::string key = std::string(c.file) + "/" + c.password;
        SCOPED_TRACE(key + " mode " + std::to_string(c.mode));
        if (key != opened) {
            password = c.password;
            ASSERT_TRUE(document->OnOpenDocument(folder->file(c.file))) << document->lastOpenMessage();
            view->resetToolsForDocument(-1, 0);
            opened = key;
        }
        // The frame's work mode reaches the view's rule. (The first open
        // started the worker: the hold above had none to take from.)
        frame.m_workMode = c.mode;
        // The hold lasts for one pass of the loop, so it is released before the next row opens a
        // document.
        GuiGate::Hold afterOpen;
        CmdRulesState s = frame.commandState();
        ASSERT_TRUE(s.hasPage);
        EXPECT_EQ((s.permitted & kPermitModify) != 0, c.modify != 0);
        EXPECT_EQ((s.permitted & kPermitAnnotate) != 0, c.annotate != 0);
        EXPECT_EQ((s.permitted & kPermitFillForms) != 0, c.forms != 0);
        EXPECT_EQ(s.mayAddComments, c.comments != 0);
        // What the edit rules read follows: the text-box commands.
        s.textEditing = s.textBoxHeld = true;
        // With both text flags set on this local copy, the modify right is left to decide:
        // plain.pdf in commenting mode may annotate, yet the command stays disabled.
        EXPECT_EQ(EnableTextBoxCommand(s), c.modify != 0);
    }
}

TEST_F(ViewPermissions, TheThumbnailPaneFollowsTheCurrentPage)
{
    env.set("XDG_DATA_HOME", folder->file("data"));
    FrameAround around(view.get(), document.get());
    ThumbnailPane* pane = around.frame->thumbnailPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(document->OnOpenDocument(plain)) << document->lastOpenMessage();
    view->resetToolsForDocument(-1, 0);
    EXPECT_EQ(pane->currentPage(), 0);
    // Opening may already have sent notices, so the checks count from here: one page change must
    // add exactly one.
    int notices = pane->pageNotices();
    view->goToPage(2);
    EXPECT_EQ(pane->currentPage(), 2);
    EXPECT_EQ(pane->pageNotices(), notices + 1);
    // The box names that page already: the pane hears nothing new.
    view->updatePageNumberBox(2, nullptr, true);
    EXPECT_EQ(pane->pageNotices(), notices + 1);
    // The box shows the page the pane was told.
    auto* box = around.frame->findChild<QLineEdit*>("PageNumberBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "3 / 3");
}

TEST_F(ViewPermissions, ANewDocumentStartsAtTheGivenPageOrTheTop)
{
    ASSERT_TRUE(document->OnOpenDocument(plain)) << document->lastOpenMessage();
    view->resetToolsForDocument(2, 0);
    EXPECT_EQ(view->getCurrentPage(), 2);
    // Page 2 is shown first, so that landing on page 0 proves the -1 moved the view and the
    // earlier page was not kept.
    view->resetToolsForDocument(-1, 0);
    EXPECT_EQ(view->getCurrentPage(), 0);
    EXPECT_EQ(view->getScrollPosition(), QPoint(0, 0));
}
