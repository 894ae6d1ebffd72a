// The main frame's services: the status line's throttle on an injected
// clock, tools chosen by mouse mode, the application looks kept in the
// profile, the hyphenation file of a language, the service address, and the
// replacement controls of the tool bars.
#include "windows/source/solo/frameservices.h"

#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using FsvcTime = std::chrono::steady_clock::time_point;

// A status line on a clock the test moves by hand.
struct FsvcStatusLine {
    // Declared before the throttle, so it is set by the time the throttle's constructor could ask
    // the clock. An hour past the epoch keeps it clear of a default-constructed time point.
    FsvcTime now = FsvcTime() + std::chrono::hours(1);
    // The clock captures this and reads the now member at each call. A copy of the struct would
    // carry a throttle that still reads the original's time, so the tests keep each line where it
    // was made.
    StatusTextThrottle throttle {[this] { return now; }};
    std::string pane;
    // Accepted and displayed are separate answers. The pane takes the display text whenever the
    // throttle asks for it, and the return tells whether the offer was accepted: an early null
    // offer changes the pane and still returns false.
    bool offer(const char* text, bool diagnostic = false)
    {
        StatusTextThrottle::Outcome outcome = throttle.offer(text, diagnostic, "Diagnostic Mode");
        if (outcome.display)
            pane = outcome.displayText;
        return outcome.accepted;
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

} // namespace

// The third text comes 200 ms after the refused one and 300 ms after the accepted one. With a
// limit of 250 ms it passes because a refused offer does not restart the interval.
TEST(FrameStatusText, ThrottleDropsTextsCloserThanAQuarterSecond)
{
    FsvcStatusLine line;
    EXPECT_TRUE(line.offer("Loading page 1"));
    line.advance(100);
    EXPECT_FALSE(line.offer("Loading page 2"));
    EXPECT_EQ(line.pane, "Loading page 1");
    line.advance(200); // 300 ms after the first
    EXPECT_TRUE(line.offer("Loading page 3"));
    EXPECT_EQ(line.pane, "Loading page 3");
    EXPECT_EQ(line.throttle.last(), "Loading page 3");
}

// The full second rules out the throttle as the reason for the refusal, which leaves the repeated
// text. The pane is emptied by hand first, so a second display would show up in it.
TEST(FrameStatusText, SameTextIsShownOnce)
{
    FsvcStatusLine line;
    EXPECT_TRUE(line.offer("Saving"));
    line.advance(1000);
    line.pane.clear();
    EXPECT_FALSE(line.offer("Saving"));
    EXPECT_EQ(line.pane, "");
}

// Each case starts from an accepted "Working" and offers a null or empty text 300 or 50 ms later.
// What the pane shows and what last() keeps are checked apart, because at 50 ms they differ: for
// "null early" the pane turns to a blank while last() is still "Working".
TEST(FrameStatusText, IdleTextShowsAtOnceButIsRememberedOnlyOutsideTheThrottle)
{
    struct Case {
        const char* name;
        const char* text;
        bool diagnostic;
        int after;
        const char* shown;
        bool accepted;
    };
    const Case cases[] = {
        {"null late", nullptr, false, 300, " ", true},
        {"null diagnostic", nullptr, true, 300, "Diagnostic Mode", true},
        {"empty diagnostic", "", true, 300, "Diagnostic Mode", true},
        {"null early", nullptr, false, 50, " ", false},
        {"empty early diagnostic", "", true, 50, "Diagnostic Mode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FsvcStatusLine line;
        ASSERT_TRUE(line.offer("Working"));
        line.advance(c.after);
        EXPECT_EQ(line.offer(c.text, c.diagnostic), c.accepted);
        EXPECT_EQ(line.pane, c.shown);
        // What is remembered is the text offered, not the one displayed. An accepted null counts
        // as a single blank even when the pane reads "Diagnostic Mode", an accepted empty text
        // stays empty, and a refused offer leaves "Working".
        EXPECT_EQ(line.throttle.last(), c.accepted ? std::string(c.text ? c.text : " ") : "Working");
    }
}

// A second has passed, so the freeze alone refuses both offers, and even the null text, which
// otherwise displays at once, leaves the pane as it was. "Other" is accepted after thawing without
// more time passing: the refused offer was neither remembered as the last text nor counted for the
// interval.
TEST(FrameStatusText, FrozenLineShowsNothing)
{
    FsvcStatusLine line;
    ASSERT_TRUE(line.offer("Creating page"));
    line.throttle.setFrozen(true);
    line.advance(1000);
    EXPECT_FALSE(line.offer("Other"));
    EXPECT_FALSE(line.offer(nullptr));
    EXPECT_EQ(line.pane, "Creating page");
    line.throttle.setFrozen(false);
    EXPECT_TRUE(line.offer("Other"));
}

TEST(FrameTools, ModeRunsTheFirstCommandOfTheTable)
{
    // A mode without a command answers -1, as 15 does here. The size check makes an added or
    // dropped table row fail the test even when the sampled modes still match.
    EXPECT_EQ(toolModeTable().size(), 18u);
    const std::pair<int, int> cases[] = {{11, 3318}, {15, -1}, {0, 3155}, {12, 3163}, {14, 3206}, {7, 40124}};
    for (auto [mode, command] : cases)
        EXPECT_EQ(toolCommandForMode(mode), command) << "mode " << mode;
    // Pairs of stored preference and the mode it starts with. Preference 7 gives mode 10 just as 0
    // does.
    const std::pair<int, int> initial[] = {{1, 0}, {2, 12}, {3, 11}, {0, 10}, {7, 10}};
    for (auto [preference, mode] : initial)
        EXPECT_EQ(initialToolMode(preference), mode) << "preference " << preference;
}

TEST(FrameLooks, LookIsStoredAndReadBackWithTheDefaultOnAFirstRun)
{
    quarntest::TempDir dir;
    quarntest::ScopedEnv env;
    // The variable has to point to the empty temporary folder before the reset, so that the next
    // profile access finds no stored look and the default is what comes back.
    env.set("XDG_CONFIG_HOME", dir.path());
    profileReset();
    EXPECT_EQ(readApplicationLook(kLookDefault), 4408);
    writeApplicationLook(4405);
    profileReset(); // as a restart would
    EXPECT_EQ(readApplicationLook(kLookDefault), 4405);
    // The fallback passed here is 0, so 4405 can have come from nowhere but the stored entry. The
    // key name is part of the check, since settings already written depend on it.
    EXPECT_EQ(profileGetInt(frameSettingsSection().c_str(), "ApplicationLook", 0), 4405);
    // A value no look has falls back to the default.
    profileWriteInt(frameSettingsSection().c_str(), "ApplicationLook", 57600);
    EXPECT_EQ(readApplicationLook(kLookDefault), 4408);
    profileReset();
}

TEST(FrameLooks, EachLookHasItsOwnPaletteOnFusion)
{
    QPalette before = QApplication::palette();
    std::vector<QRgb> windows;
    // The look ids are consecutive, and each window colour is compared with those of all looks
    // before it. Two looks that share a window colour fail here even if the rest of their palettes
    // differ.
    for (int id = kLookFirst; id <= kLookLast; ++id) {
        QRgb window = lookPalette(id).color(QPalette::Window).rgb();
        for (QRgb seen : windows)
            EXPECT_NE(window, seen) << "look " << id;
        windows.push_back(window);
    }
    // A preset changes the palette of the whole application, not of one widget, which is why the
    // test keeps the earlier palette and puts it back at the end.
    applyLookPreset(4405);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lookPalette(4405).color(QPalette::Window));
    QApplication::setPalette(before);
}

// Null, empty and unknown languages share one default file. For known ones the file name cannot be
// built from the language code alone: de_DE leads to a name with 1996 in it, while en_US keeps its
// region in lower case.
TEST(FrameHyphenation, PatternFileFollowsTheLanguage)
{
    EXPECT_EQ(hyphenationPatternFile(nullptr), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile(""), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile("xx"), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile("de_DE"), "hyph-de-1996.tex");
    EXPECT_EQ(hyphenationPatternFile("en_US"), "hyph-en-us.tex");
}

// Blanks have to go before slashes: in the first case the two slashes are followed by blanks and
// would otherwise not be at the end. The fallback is chosen while the stored text is merely
// trimmed, so "   " takes the fallback, but "///" counts as stored and ends up empty. The fallback
// gets the same trimming.
TEST(FrameServiceUrl, BlanksAndTrailingSlashesAreRemoved)
{
    const struct {
        const char* stored;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"  https://a.example/api//  ", "https://b.example", "https://a.example/api"},
        {"", " https://b.example/ ", "https://b.example"},
        {"   ", "https://b.example", "https://b.example"},
        {"///", "https://b.example", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serviceBaseUrlFrom(c.stored, c.fallback), c.expected) << "stored '" << c.stored << "'";
}

TEST(FrameToolbarControls, ZoomComboTakesTypingAndPageBoxIsCentred)
{
    // The host is the parent of both controls and deletes them when the test ends, so neither is
    // deleted here.
    QWidget host;
    QComboBox* zoom = makeZoomCombo(&host);
    ASSERT_TRUE(zoom->isEditable());
    ASSERT_EQ(zoom->count(), 9);
    EXPECT_EQ(zoom->itemText(0), "1600%");
    EXPECT_EQ(zoom->itemText(8), "12%");
    zoom->lineEdit()->clear();
    // The keys go to the combo's line edit, the part that takes typing. It is cleared first, so
    // that the text is the typed "133%" and not an addition to the current item.
    QTest::keyClicks(zoom->lineEdit(), "133%");
    EXPECT_EQ(zoom->currentText(), "133%");
    EXPECT_EQ(zoom->count(), 9); // typing adds no item

    QLineEdit* page = makePageNumberBox(&host);
    EXPECT_EQ(page->width(), 75);
    // The alignment also holds vertical bits, which a line edit sets by default, so they are
    // masked out before the comparison.
    EXPECT_EQ(page->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(FrameToolbarControls, MenuButtonsAndTheirPalettes)
{
    const struct {
        int id;
        size_t items;
        bool palette;
    } cases[] = {{3432, 24, false}, {40130, 4, false}, {4424, 11, true}, {4425, 11, true}};
    QWidget host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<int> asked;
        // The factory asks this callback for the action of each menu item. A null answer is
        // allowed and makes the button supply its own, so the number of ids asked equals the
        // number of items.
        QToolButton* button = makeMenuButton(c.id, &host, [&asked](int id) {
            asked.push_back(id);
            return nullptr; // the button makes its own
        });
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        EXPECT_EQ(asked.size(), c.items);
        EXPECT_EQ(button->menu()->isTearOffEnabled(), c.palette);
        // The palette widget is found by its object name, so renaming it breaks this lookup. A
        // plain menu must not contain one.
        auto* grid = button->menu()->findChild<QWidget*>("Palette");
        EXPECT_EQ(grid != nullptr, c.palette);
        if (grid) {
            auto* layout = qobject_cast<QGridLayout*>(grid->layout());
            ASSERT_NE(layout, nullptr);
            EXPECT_EQ(layout->columnCount(), 2);
            // Eleven cells in two columns take six rows, the last one half filled.
            EXPECT_EQ(layout->rowCount(), 6);
        }
    }
    // An id that has no menu gives null, which callers have to test before they use the button.
    EXPECT_EQ(makeMenuButton(3155, &host), nullptr);
}

TEST(FrameToolbarControls, PaletteCellRunsTheRegistryAction)
{
    QWidget host;
    QAction arrow("Arrow 3");
    int fired = 0;
    QObject::connect(&arrow, &QAction::triggered, [&fired] { ++fired; });
    // The lookup offers one action, for id 4302, and null for the rest, so exactly one cell of the
    // palette can carry the arrow.
    QToolButton* button
        = makeMenuButton(4424, &host, [&arrow](int id) { return id == 4302 ? &arrow : nullptr; });
    auto* grid = button->menu()->findChild<QWidget*>("Palette");
    ASSERT_NE(grid, nullptr);
    QToolButton* cell = nullptr;
    // The cell is picked by its default action rather than by its position, so the test holds if
    // the palette's order changes.
    for (auto* candidate : grid->findChildren<QToolButton*>())
        if (candidate->defaultAction() == &arrow)
            cell = candidate;
    ASSERT_NE(cell, nullptr);
    // Clicking a tool button triggers its default action. One firing shows that the cell runs the
    // shared action itself and is not connected to it a second time.
    cell->click();
    EXPECT_EQ(fired, 1);
}

// ---------------------------------------------------------------------------
// The services on a built frame.

#include "platform/qt/commands.h"
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasoloview.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdecrypt.h"
#include "ipdocprivate.h"
#include "ipsettings.h"

#include <cstdio>
#include <fstream>

#include <QDockWidget>
#include <QLabel>
#include <QToolBar>
#include <memory>

namespace {

class FrameServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders are redirected before the resets and before the frame exists. In another
        // order the frame could read, or a test could write, the settings of whoever runs the
        // tests.
        env_.set("XDG_CONFIG_HOME", home_.file("config"));
        env_.set("XDG_DATA_HOME", home_.file("data"));
        profileReset();
        commandsReset();
        frame_ = std::make_unique<CMainFrame>();
        // Creation registers the frame's commands, the services' among them.
        ASSERT_EQ(frame_->OnCreate(), 0);
    }
    void TearDown() override
    {
        // The frame goes first, while the command table and the profile it works with are still in
        // place.
        frame_.reset();
        // Tests register handlers that hold references to their own locals, as the tool mode test
        // does with its list. Those locals are gone by now, so the handlers must not be left for a
        // later test.
        commandsReset();
        // Diagnostic mode is set through a free function and does not end with the frame, so it
        // has to be switched off by hand.
        setDiagnosticMode(false);
        profileReset();
    }
    quarntest::ScopedEnv env_;
    quarntest::TempDir home_;
    // Declared last, so it is destroyed before the folder and the environment should it still hold
    // a frame then.
    std::unique_ptr<CMainFrame> frame_;
};

} // namespace

TEST_F(FrameServices, StatusTextReachesPaneOneThroughTheFrame)
{
    FsvcTime now = FsvcTime() + std::chrono::hours(1);
    // The clock refers to the local time, so adding to now moves the frame's throttle without any
    // waiting.
    frame_->statusThrottle().setClock([&now] { return now; });
    // setStatusText and its companions take no frame argument and depend on the one registered
    // here. If another frame were the main one, the checks below would look at the wrong panes.
    ASSERT_EQ(getMainFrame(), frame_.get());
    EXPECT_TRUE(setStatusText("Printing page 1"));
    EXPECT_EQ(statusPaneText(1), "Printing page 1");
    EXPECT_STREQ(getLastStatusText(), "Printing page 1");
    now += std::chrono::milliseconds(100);
    EXPECT_FALSE(setStatusText("Printing page 2"));
    EXPECT_EQ(statusPaneText(1), "Printing page 1");

    setDiagnosticMode(true);
    now += std::chrono::milliseconds(300);
    // By now 400 ms have passed since the accepted text, the refused one at 100 ms not counting,
    // so the idle text is both shown and accepted.
    EXPECT_TRUE(setStatusText(nullptr));
    EXPECT_EQ(statusPaneText(1), "Diagnostic Mode");

    frame_->m_statusFrozen = 1;
    now += std::chrono::milliseconds(300);
    EXPECT_FALSE(setStatusText("Page created"));
    EXPECT_EQ(statusPaneText(1), "Diagnostic Mode");
    // Without a document the security pane shows nothing.
    EXPECT_TRUE(frame_->statusPane(0)->pixmap().isNull());
    // A command not built yet says so at once, throttle or not.
    commandNotAvailable(3025);
    // The line is still frozen here and no time has passed since the last offer, so this message
    // gets past the freeze as well as the interval.
    EXPECT_EQ(statusPaneText(1), commandNotAvailableText(3025));
}

// Mode 11 runs 3318, mode 15 has no command and runs nothing, and preference 1 leads to mode 0 and
// so to 3155. Command 4766 is registered too, so a run that went on past the first match could
// show up in the list.
TEST_F(FrameServices, ToolForModeRunsTheFirstMatchOnly)
{
    std::vector<int> ran;
    for (int id : {3318, 4766, 3155})
        commandsRegister(CmdLevel::Frame, id, [&ran](int id) { ran.push_back(id); });
    frame_->SelectToolForMode(11);
    frame_->SelectToolForMode(15);
    selectInitialTool(1);
    EXPECT_EQ(ran, (std::vector<int> {3318, 3155}));
}

// Each call answers the table that was in force before it, so a caller can put it back: 1001 at
// the start, then 1002. The last call returns to 1001.
TEST_F(FrameServices, AcceleratorTableSwapsAndAnswersThePreviousOne)
{
    EXPECT_EQ(setAcceleratorTable(1002), 1001);
    EXPECT_EQ(setAcceleratorTable(1003), 1002);
    EXPECT_NE(frame_->frameDriverReport().find("table=1003"), std::string::npos);
    setAcceleratorTable(1001);
}

TEST_F(FrameServices, LookCommandStoresTheLookAndChecksItsRadio)
{
    QPalette before = QApplication::palette();
    EXPECT_EQ(commandsExecute(4405), CommandResult::Done);
    EXPECT_EQ(profileGetInt(CMainFrame::settingsSection().c_str(), "ApplicationLook", 0), 4405);
    EXPECT_NE(frame_->frameDriverReport().find("look=4405"), std::string::npos);
    // Both items must set a radio state. The optional comparison tells an explicit false from a
    // handler that left the item untouched.
    CCmdUI on(4405), off(4408);
    commandsQuery(4405, &on);
    commandsQuery(4408, &off);
    EXPECT_EQ(on.m_radio, std::optional<bool>(true));
    EXPECT_EQ(off.m_radio, std::optional<bool>(false));
    // A new frame reads the stored look back.
    CMainFrame next;
    // This frame has not been through OnCreate, so the stored look is available before creation.
    EXPECT_EQ(next.applicationLook(), 4405);
    QApplication::setPalette(before);
}

TEST_F(FrameServices, PaneCommandsToggleAndShowRoutinesOnlyShow)
{
    struct Case {
        int id;
        QDockWidget* pane;
    };
    const Case cases[] = {{3201, frame_->bookmarkPane()}, {40334, frame_->thumbnailPane()},
        {4479, frame_->commentsPane()}, {3257, frame_->layersPane()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The frame is not shown in this test, so isVisible would be false for any docked pane.
        // isVisibleTo asks whether the pane would appear if the frame did.
        ASSERT_FALSE(c.pane->isVisibleTo(frame_.get()));
        EXPECT_EQ(commandsExecute(c.id), CommandResult::Done);
        EXPECT_TRUE(c.pane->isVisibleTo(frame_.get()));
        CCmdUI ui(c.id);
        commandsQuery(c.id, &ui);
        EXPECT_EQ(ui.m_check, std::optional<int>(1));
        commandsExecute(c.id);
        EXPECT_FALSE(c.pane->isVisibleTo(frame_.get()));
    }
    // The thumbnail pane reloads on each toggle; showing it twice toggles once.
    int refreshes = frame_->thumbnailPane()->refreshCount();
    frame_->ShowThumbnailPane();
    frame_->ShowThumbnailPane();
    EXPECT_EQ(frame_->thumbnailPane()->refreshCount(), refreshes + 1);
    EXPECT_TRUE(frame_->thumbnailPane()->isVisibleTo(frame_.get()));
    // The portfolio pane needs a portfolio.
    EXPECT_EQ(commandsExecute(40002), CommandResult::Disabled);
    EXPECT_EQ(commandsExecute(3261), CommandResult::Done);
    // The plain isVisible holds here although the frame is not shown, so the find results must be
    // a window of their own and not a docked pane.
    EXPECT_TRUE(frame_->m_findResults->isVisible());
    commandsExecute(3261);
    EXPECT_FALSE(frame_->m_findResults->isVisible());
    int first = 0, last = 0;
    // The outputs start at 0 and come back as -1, so they are written even when nothing is
    // selected. Callers can tell "none" from the first page.
    EXPECT_EQ(frame_->GetThumbnailSelection(&first, &last), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

namespace {

// The libraries' state of this thread, as start-up makes it, and one open
// document of one page that the shell reports as the active one.
class FsvcLibrary
{
public:
    FsvcLibrary()
    {
        olkGlobalInit();
        ipdInit();
    }
    ~FsvcLibrary()
    {
        // The hooks point into this object, so they are withdrawn before anything else. The
        // document is freed while the library that made it is still running, and the two libraries
        // end in the reverse order of their start.
        setGuiShellHooks({});
        if (pdf_)
            ipDocFree(pdf_);
        ipdTerm();
        olkGlobalTerm();
    }
    // Writes the smallest useful PDF by hand: catalog, page tree and one page. The cross-reference
    // table needs the exact byte offset of each object, so body and table grow side by side and
    // are joined at the end. May be called once per object, since the document held is replaced
    // without being freed.
    IPDoc* open(const std::string& folder)
    {
        const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
        std::string pdf = "%PDF-1.4\n";
        std::string xref = "xref\n0 4\n0000000000 65535 f \n";
        for (int i = 0; i < 3; ++i) {
            char line[24];
            // A cross-reference entry is exactly 20 bytes, with its line end, which fits the 24
            // with the terminator. The offset is taken before the object is appended: the header
            // is 9 bytes long, so the first entry begins 0000000009.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
            xref += line;
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        // The table will start where the body ends, so its offset is taken before the table is
        // added.
        size_t start = pdf.size();
        pdf += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
        const std::string path = folder + "/plain.pdf";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the library opens it.
        std::ofstream(path, std::ios::binary) << pdf;
        pdf_ = ipDocCreate(path.c_str());
        GuiShellHooks hooks;
        // This pointer is just a token for "some document". It does not point to a real one, so
        // code under test may compare it or hand it back to the hooks but must not reach into it.
        auto* document = reinterpret_cast<CTembraSoloDoc*>(this);
        hooks.activeDocument = [document] { return document; };
        hooks.documentPdf = [this](CTembraSoloDoc*) { return pdf_; };
        setGuiShellHooks(hooks);
        return pdf_;
    }

private:
    IPDoc* pdf_ = nullptr;
};

} // namespace

TEST_F(FrameServices, RestrictionKeysAndSecurityPaneFollowTheDocument)
{
    FsvcLibrary library;
    IPDoc* pdf = library.open(home_.path());
    ASSERT_NE(pdf, nullptr);
    ipDocSetRestriction(pdf, "LockLeft", 1);
    ipDocSetRestriction(pdf, "NoSystemFonts", 1);
    EXPECT_TRUE(frame_->IsLockLeftSet());
    EXPECT_TRUE(frame_->IsNoSystemFontsSet());
    EXPECT_FALSE(frame_->IsLockTopLeftSet());
    EXPECT_FALSE(frame_->IsRestrictColoursSet());
    // A key the document does not have reads as 0, the same as one that is not set.
    EXPECT_EQ(frame_->GetDocumentKey("NotAKey"), 0);
    // The library's setting is cleared first, so the 1 read afterwards must come from the
    // document's restriction through ApplyUserConfig.
    ipSetNoSystemFonts(0);
    frame_->ApplyUserConfig();
    EXPECT_EQ(ipGetNoSystemFonts(), 1);

    frame_->UpdateSecurityPane();
    QLabel* pane = frame_->statusPane(0);
    EXPECT_FALSE(pane->pixmap().isNull());
    EXPECT_EQ(pane->toolTip().toStdString(), "Unsecured document. Double-click to modify security settings");
    // Kept to compare with the secured state, since the pane has to change its picture and not
    // just its tool tip.
    QImage open = pane->pixmap().toImage();
    ipDocSetEncryptMethod(pdf, 4); // as a Save with encryption leaves it
    frame_->UpdateSecurityPane();
    EXPECT_EQ(pane->toolTip().toStdString(), "Secured document. Double-click to view security settings");
    EXPECT_NE(pane->pixmap().toImage(), open);
    // An ordinary PDF is no portfolio.
    EXPECT_EQ(commandsExecute(40002), CommandResult::Disabled);
}

TEST_F(FrameServices, DisplayTogglesFlipTheirPreference)
{
    FsvcLibrary library;
    TembraPreferences* preferences = getTembraPreferences();
    const struct {
        int id;
        int TembraPreferences::*field;
    } cases[] = {{3308, &TembraPreferences::showOutlines}, {3393, &TembraPreferences::showInvisibles},
        {3309, &TembraPreferences::showTextBoxes}, {3279, &TembraPreferences::showFields}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int before = preferences->*c.field;
        EXPECT_EQ(commandsExecute(c.id), CommandResult::Done);
        // The toggle stores the logical opposite, 0 or 1. The second run restores the old value
        // exactly, which the later tests rely on because the preferences are shared.
        EXPECT_EQ(preferences->*c.field, !before);
        CCmdUI ui(c.id);
        commandsQuery(c.id, &ui);
        EXPECT_EQ(ui.m_check, std::optional<int>(!before));
        commandsExecute(c.id);
        EXPECT_EQ(preferences->*c.field, before);
    }
    // Rulers: the rulers shown decide, and the preference follows them, so
    // the item's check never claims rulers the window does not show.
    for (int round = 0; round < 2; ++round) {
        const bool shown = frame_->ruler()->isVisibleTo(frame_.get());
        EXPECT_EQ(commandsExecute(3019), CommandResult::Done);
        EXPECT_EQ(frame_->ruler()->isVisibleTo(frame_.get()), !shown);
        EXPECT_EQ(preferences->rulerVisible != 0, !shown);
        CCmdUI rulers(3019);
        commandsQuery(3019, &rulers);
        EXPECT_EQ(rulers.m_check, std::optional<int>(!shown));
    }
    // The library follows the outline and invisibles settings.
    commandsExecute(3308);
    EXPECT_EQ(ipGetShowOutlines(), preferences->showOutlines);
    commandsExecute(3393);
    EXPECT_EQ(ipGetShowInvisibles(), preferences->showInvisibles);
    commandsExecute(3393);
    // The outline toggle has been run once since the loop and is undone after this check, so the
    // button's text is read with the setting flipped.
    CCmdUI button(3433);
    commandsQuery(3433, &button);
    EXPECT_EQ(button.m_text, std::optional<std::string>(preferences->showOutlines ? "Outline" : "Preview"));
    commandsExecute(3308);
    // Marking for export keeps the boundaries on and the item fixed.
    frame_->m_markingForExport = true;
    int boxes = preferences->showTextBoxes;
    // The refused command must leave the preference alone, while the check below reads 1 whatever
    // that preference is.
    EXPECT_EQ(commandsExecute(3309), CommandResult::Disabled);
    EXPECT_EQ(preferences->showTextBoxes, boxes);
    CCmdUI marked(3309);
    commandsQuery(3309, &marked);
    EXPECT_EQ(marked.m_check, std::optional<int>(1));
    // Without a page the fade-locked switch is off limits.
    EXPECT_EQ(commandsExecute(3005), CommandResult::Disabled);
}

TEST_F(FrameServices, ToolbarResetPutsControlsInPlaceOfButtonsOnce)
{
    // Each bar is reset twice. The counts of one further down would become two if a reset added
    // its control without noticing the one already there.
    for (int pass = 0; pass < 2; ++pass) {
        frame_->OnToolbarReset(2874);
        frame_->OnToolbarReset(131);
    }
    QToolBar* nav = frame_->findBar("NavBar");
    EXPECT_EQ(nav->findChildren<QLineEdit*>("PageNumberBox").size(), 1);
    EXPECT_EQ(nav->findChildren<QComboBox*>("ZoomCombo").size(), 1);
    // An action carries its command id as data. The button of command 1678 must be gone, not just
    // hidden, once its control is in place.
    for (QAction* action : nav->actions())
        EXPECT_NE(action->data().toInt(), 1678);
    // The stamp button's own menu lists the user's stamps when it opens.
    frame_->setUserStamps({"Checked", "Late"});
    frame_->OnToolbarReset(40333);
    auto* stamps = frame_->findBar("AnnotBar")->findChild<QToolButton*>("MenuButton3432");
    ASSERT_NE(stamps, nullptr);
    auto* own = stamps->menu()->findChild<QMenu*>("UserStamps");
    ASSERT_NE(own, nullptr);
    // The menu is filled when it is about to open, so the signal is sent by hand and no popup has
    // to appear.
    emit own->aboutToShow();
    QStringList names;
    for (QAction* item : own->actions())
        names << item->text();
    // Just the first two names are compared, because the menu may hold further items after the
    // user's stamps.
    EXPECT_EQ(names.mid(0, 2), QStringList({"Checked", "Late"})) << names.join(",").toStdString();
    // The drawing bar's reset reaches the comments and text bars as well.
    for (auto [bar, id] : {std::pair<const char*, int> {"DrawBar", 4424}, {"DrawBar", 4425}, {"AnnotBar", 3432},
             {"TextFormatBar", 40130}}) {
        QString name = QStringLiteral("MenuButton%1").arg(id);
        EXPECT_EQ(frame_->findBar(bar)->findChildren<QToolButton*>(name).size(), 1) << bar << " " << id;
    }
}

TEST_F(FrameServices, HyphenationLoadsThePreferencesLanguage)
{
    FsvcLibrary library;
    TembraPreferences* preferences = getTembraPreferences();
    // The preference is a bare pointer and the test aims it at local arrays, so the old pointer
    // must be back before they go out of scope.
    char* saved = preferences->language;
    char english[] = "en_GB";
    char missing[] = "cy"; // a language whose patterns are not installed here
    preferences->language = english;
    EXPECT_EQ(loadHyphenationDictionary(), 0);
    void* loaded = ipGetHyphenation();
    EXPECT_NE(loaded, nullptr);
    preferences->language = missing;
    EXPECT_NE(loadHyphenationDictionary(), 0);
    EXPECT_EQ(ipGetHyphenation(), loaded); // a failed load keeps the patterns
    preferences->language = saved;
}

TEST_F(FrameServices, ServiceAddressComesFromTheStoredLogin)
{
    std::string url = "unset";
    // The output string is overwritten even when there is no address, so "unset" does not survive
    // the call.
    frame_->GetServiceBaseUrl(&url);
    EXPECT_EQ(url, ""); // nothing stored, no default
    profileWriteString("GeneralInfo", "QuarnUserName3", " https://service.example/v2// ");
    frame_->GetServiceBaseUrl(&url);
    EXPECT_EQ(url, "https://service.example/v2");
    setStoredServiceUrl("");
}

TEST_F(FrameServices, HidingBookmarksGivesTheViewTheFocusAndModesComeFromTheView)
{
    auto* view = new CTembraSoloView;
    frame_->attach(view, nullptr);
    EXPECT_EQ(getFrameMouseMode(), view->getMouseMode());
    view->setMouseMode(12);
    EXPECT_EQ(frame_->GetMouseMode(), 12);
    frame_->show();
    frame_->activateWindow();
    // A widget has the focus only within the active window, so the test waits, for up to ten
    // seconds, until the window system has activated the frame.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get(), 10000));
    commandsExecute(3201);
    // The focus is put inside the pane on purpose. Without this the view might have had it all
    // along, and the last check would prove nothing.
    frame_->GetBookmarkTree()->setFocus();
    ASSERT_FALSE(view->hasFocus());
    commandsExecute(3201);
    EXPECT_FALSE(frame_->bookmarkPane()->isVisibleTo(frame_.get()));
    EXPECT_TRUE(view->hasFocus());
}
