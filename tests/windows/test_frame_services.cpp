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
    FsvcTime now = FsvcTime() + std::chrono::hours(1);
    StatusTextThrottle throttle {[this] { return now; }};
    std::string pane;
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

TEST(FrameStatusText, SameTextIsShownOnce)
{
    FsvcStatusLine line;
    EXPECT_TRUE(line.offer("Saving"));
    line.advance(1000);
    line.pane.clear();
    EXPECT_FALSE(line.offer("Saving"));
    EXPECT_EQ(line.pane, "");
}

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
        EXPECT_EQ(line.throttle.last(), c.accepted ? std::string(c.text ? c.text : " ") : "Working");
    }
}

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
    EXPECT_EQ(toolModeTable().size(), 18u);
    const std::pair<int, int> cases[] = {{11, 3318}, {15, -1}, {0, 3155}, {12, 3163}, {14, 3206}, {7, 40124}};
    for (auto [mode, command] : cases)
        EXPECT_EQ(toolCommandForMode(mode), command) << "mode " << mode;
    const std::pair<int, int> initial[] = {{1, 0}, {2, 12}, {3, 11}, {0, 10}, {7, 10}};
    for (auto [preference, mode] : initial)
        EXPECT_EQ(initialToolMode(preference), mode) << "preference " << preference;
}

TEST(FrameLooks, LookIsStoredAndReadBackWithTheDefaultOnAFirstRun)
{
    quarntest::TempDir dir;
    quarntest::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", dir.path());
    profileReset();
    EXPECT_EQ(readApplicationLook(kLookDefault), 4408);
    writeApplicationLook(4405);
    profileReset(); // as a restart would
    EXPECT_EQ(readApplicationLook(kLookDefault), 4405);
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
    for (int id = kLookFirst; id <= kLookLast; ++id) {
        QRgb window = lookPalette(id).color(QPalette::Window).rgb();
        for (QRgb seen : windows)
            EXPECT_NE(window, seen) << "look " << id;
        windows.push_back(window);
    }
    applyLookPreset(4405);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lookPalette(4405).color(QPalette::Window));
    QApplication::setPalette(before);
}

TEST(FrameHyphenation, PatternFileFollowsTheLanguage)
{
    EXPECT_EQ(hyphenationPatternFile(nullptr), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile(""), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile("xx"), "hyph-bg.tex");
    EXPECT_EQ(hyphenationPatternFile("de_DE"), "hyph-de-1996.tex");
    EXPECT_EQ(hyphenationPatternFile("en_US"), "hyph-en-us.tex");
}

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
    QWidget host;
    QComboBox* zoom = makeZoomCombo(&host);
    ASSERT_TRUE(zoom->isEditable());
    ASSERT_EQ(zoom->count(), 9);
    EXPECT_EQ(zoom->itemText(0), "1600%");
    EXPECT_EQ(zoom->itemText(8), "12%");
    zoom->lineEdit()->clear();
    QTest::keyClicks(zoom->lineEdit(), "133%");
    EXPECT_EQ(zoom->currentText(), "133%");
    EXPECT_EQ(zoom->count(), 9); // typing adds no item

    QLineEdit* page = makePageNumberBox(&host);
    EXPECT_EQ(page->width(), 75);
    EXPECT_EQ(page->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(FrameToolbarControls, MenuButtonsAndTheirPalettes)
{
    const struct {
        int id;
        size_t items;
        bool palette;
    } cases[] = {{3432, 23, false}, {40130, 4, false}, {4424, 11, true}, {4425, 11, true}};
    QWidget host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<int> asked;
        QToolButton* button = makeMenuButton(c.id, &host, [&asked](int id) {
            asked.push_back(id);
            return nullptr; // the button makes its own
        });
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        EXPECT_EQ(asked.size(), c.items);
        EXPECT_EQ(button->menu()->isTearOffEnabled(), c.palette);
        auto* grid = button->menu()->findChild<QWidget*>("Palette");
        EXPECT_EQ(grid != nullptr, c.palette);
        if (grid) {
            auto* layout = qobject_cast<QGridLayout*>(grid->layout());
            ASSERT_NE(layout, nullptr);
            EXPECT_EQ(layout->columnCount(), 2);
            EXPECT_EQ(layout->rowCount(), 6);
        }
    }
    EXPECT_EQ(makeMenuButton(3155, &host), nullptr);
}

TEST(FrameToolbarControls, PaletteCellRunsTheRegistryAction)
{
    QWidget host;
    QAction arrow("Arrow 3");
    int fired = 0;
    QObject::connect(&arrow, &QAction::triggered, [&fired] { ++fired; });
    QToolButton* button
        = makeMenuButton(4424, &host, [&arrow](int id) { return id == 4302 ? &arrow : nullptr; });
    auto* grid = button->menu()->findChild<QWidget*>("Palette");
    ASSERT_NE(grid, nullptr);
    QToolButton* cell = nullptr;
    for (auto* candidate : grid->findChildren<QToolButton*>())
        if (candidate->defaultAction() == &arrow)
            cell = candidate;
    ASSERT_NE(cell, nullptr);
    cell->click();
    EXPECT_EQ(fired, 1);
}
