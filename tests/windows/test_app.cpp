// The application object's logic without the program: the choice of the
// interface language (with a fake machine) and the test driver's rules.
#include "common/statictables.h"
#include "quarn/guilangdlg.h"
#include "solo/tembrasolo.h"
#include "solo/testdriver.h"

#include "platform/qt/msgbox.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A machine with a fixed set of installed tables and a decided user. It records each load and
// dialog, so a case can check how the choice was reached as well as its result.
class FakeLanguages : public GuiLanguageEnvironment
{
public:
    FakeLanguages(std::set<std::string> installed, std::string pick, bool cancel = false)
        : installed_(std::move(installed))
        , pick_(std::move(pick))
        , cancel_(cancel)
    { }
    // The set compares exactly, so a case must spell its tags as the application asks for them,
    // hence "deu" beside "FRA".
    bool tableExists(const std::string& tag) override { return installed_.count(tag) > 0; }
    bool loadTable(int row) override
    {
        // Noted before the outcome is known, so a failed load counts too; a row without a tag is
        // noted as an empty string.
        const char* tag = guiLanguageTag(row);
        loads.push_back(tag ? tag : "");
        return row > 0 && tag && installed_.count(tag);
    }
    bool chooseLanguage(
        const std::vector<std::pair<std::string, std::string>>& languages, std::string* tag) override
    {
        dialogs++;
        for (const auto& language : languages)
            offered.push_back(language.first);
        // On cancel the tag is left as the caller set it.
        if (cancel_)
            return false;
        *tag = pick_;
        return true;
    }
    int dialogs = 0;
    std::vector<std::string> offered;
    std::vector<std::string> loads;

private:
    std::set<std::string> installed_;
    std::string pick_;
    bool cancel_;
};

struct LanguageCase {
    const char* name;
    std::set<std::string> installed;
    const char* stored;
    int variant;
    const char* pick; // "" with cancel set: the dialog is cancelled
    bool cancel;
    int row; // expected result
    int dialogs;
    // Checked only when true; false says nothing about the loads.
    bool loadsNothingOnEnglish;
};

class LanguageChoice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The availability flags sit in a global table, so they are saved here and put back in
        // TearDown, lest one test's languages show up in the next. They are not reset between the
        // rows of one test's table.
        for (int i = 0; i < kGuiLanguageCount; i++)
            saved_[i] = guiLanguages[i].available;
    }
    void TearDown() override
    {
        for (int i = 0; i < kGuiLanguageCount; i++)
            guiLanguages[i].available = saved_[i];
    }

private:
    int saved_[kGuiLanguageCount] = {};
};

TEST_F(LanguageChoice, Table)
{
    // Looked up by tag so that the expected rows follow the language table's order.
    const int deu = guiLanguageIndexByTag("deu");
    const int fra = guiLanguageIndexByTag("FRA");
    const int chs = guiLanguageIndexByTag("CHS");
    // A result of 0 is the built-in English, and -1 means no language was settled: the dialog was
    // cancelled, or variant 2 found no Chinese table.
    const LanguageCase cases[] = {
        {"none installed", {}, "", 5, "", false, 0, 0, false},
        {"one installed loads without asking", {"deu"}, "", 5, "", false, deu, 0, false},
        {"two installed: English picked", {"deu", "FRA"}, "", 5, "en", false, 0, 1, true},
        {"two installed: French picked", {"deu", "FRA"}, "", 5, "FRA", false, fra, 1, false},
        {"two installed: cancelled", {"deu", "FRA"}, "", 5, "", true, -1, 1, false},
        {"stored tag whose table is gone", {}, "deu", 5, "", false, 0, 0, false},
        {"stored tag compared without case", {"deu", "FRA"}, "DEU", 5, "", false, deu, 0, false},
        {"variant 2 takes the Chinese one", {"CHS"}, "", 2, "", false, chs, 0, false},
        {"variant 2 without Chinese", {"deu"}, "", 2, "", false, -1, 0, false},
        {"variant 2 stored tag not Chinese asks again", {"deu", "CHS", "FRA"}, "deu", 2, "CHS", false, chs, 1,
            false},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTembraSoloApp app;
        auto fake = std::make_unique<FakeLanguages>(c.installed, c.pick, c.cancel);
        // The application takes ownership of the fake, so this pointer is good only while app
        // keeps it.
        FakeLanguages* languages = fake.get();
        app.setLanguageEnvironment(std::move(fake));
        EXPECT_EQ(app.selectGuiLanguage(c.stored, c.variant), c.row);
        EXPECT_EQ(languages->dialogs, c.dialogs);
        // With "deu" and "FRA" installed the dialog must offer three entries, English included.
        // Variant 2 is left out because its choice is limited to Chinese.
        if (c.dialogs > 0 && c.variant != 2) {
            // Every installed language is offered, the built-in one first.
            ASSERT_FALSE(languages->offered.empty());
            EXPECT_EQ(languages->offered.front(), "en");
            EXPECT_EQ(languages->offered.size(), c.installed.size() + 1);
        }
        // English is built in, so picking it must not try to load a table.
        if (c.loadsNothingOnEnglish) {
            EXPECT_TRUE(languages->loads.empty());
        }
    }
}

TEST(TestDriverRules, SplitsWordsAndQuotes)
{
    // Runs of blanks make no empty words, but a quoted empty string counts as one, so the last
    // word of a line can be passed as empty.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"title", {"title"}},
        {"  settings  GUILang   Name ", {"settings", "GUILang", "Name"}},
        {"settings \"Window Positions\" FindReplaceDialog",
            {"settings", "Window Positions", "FindReplaceDialog"}},
        {"prefs \"\"", {"prefs", ""}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testDriverSplit(c.first), c.second) << c.first;
}

TEST(TestDriverRules, EscapeAnswersAndNotes)
{
    // The icon bits must not disturb the answer. A box with a single OK button gives IDOK, and the
    // others give their cancelling button, which is No or Abort where there is no Cancel.
    EXPECT_EQ(testDriverEscapeAnswer(MB_OK | MB_ICONSTOP), IDOK);
    EXPECT_EQ(testDriverEscapeAnswer(MB_YESNO), IDNO);
    EXPECT_EQ(testDriverEscapeAnswer(MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(testDriverEscapeAnswer(MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(testDriverEscapeAnswer(MB_ABORTRETRYIGNORE), IDABORT);
    // With true only the first line is kept; with false the line break becomes a backslash and an
    // n. Quotes are escaped because the note is itself printed between quotes.
    EXPECT_EQ(testDriverBoxNote("Quarn", "Cannot \"x\"\nsecond", true), "Quarn: Cannot \\\"x\\\"");
    EXPECT_EQ(testDriverBoxNote("Quarn", "a\nb", false), "Quarn: a\\nb");
}

// Boxes never block a script: at start-up, through the box presenter and as
// a modal dialog shown while a verb runs; a queued answer is taken first.
TEST(TestDriverRules, BoxesAreAnsweredAndReported)
{
    // Outlives the driver, whose callback holds a reference to it.
    std::vector<std::string> lines;
    {
        TestDriver driver(
            nullptr, {"sleep 200", "sleep 1", "title"}, [&](const std::string& l) { lines.push_back(l); });
        // Shown before start(), so it gets a "startup" line of its own at once, with both lines of
        // its text.
        EXPECT_EQ(msgBoxShow(nullptr, "Cannot start\nreason", "Quarn", MB_OK), IDOK);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "startup cancelled \"Quarn: Cannot start\\nreason\"");
        driver.start();
        int boxAnswer = 0, dialogResult = -1, queued = 0;
        // Fires 20 ms into the 200 ms sleep, so the boxes appear while that verb runs and are
        // noted on its line.
        QTimer::singleShot(20, [&]() {
            boxAnswer = msgBoxShow(nullptr, "Save changes?\nmore", "Quarn", MB_YESNOCANCEL);
            QDialog dialog;
            dialog.setWindowTitle("Options");
            auto* layout = new QVBoxLayout(&dialog);
            layout->addWidget(new QLabel("Pick one", &dialog));
            dialog.setModal(true);
            dialogResult = dialog.exec();
            // The queued Yes replaces the No that Escape would give, and a box answered this way
            // leaves no "cancelled" note, as the line checked below shows.
            driver.queueAnswer(IDYES);
            queued = msgBoxShow(nullptr, "Really?", "Quarn", MB_YESNO);
        });
        QElapsedTimer timer;
        timer.start();
        // The time limit ends the loop if the script never finishes.
        while (!driver.finished() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(boxAnswer, IDCANCEL);
        EXPECT_EQ(dialogResult, QDialog::Rejected);
        EXPECT_EQ(queued, IDYES);
    }
    // One line for the start-up box and one for each of the three commands.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "slept cancelled \"Quarn: Save changes?\" cancelled \"Options: Pick one\"");
    EXPECT_EQ(lines[2], "slept");
    // The driver was given a null window, so the title after the blank is empty.
    EXPECT_EQ(lines[3], "title ");
}

TEST(GuiLanguageDialog, HoldsTheChosenTag)
{
    CGUILangDlg dialog({{"en", "English"}, {"deu", "Deutsch"}, {"FRA", "Fran\u00e7ais"}});
    ASSERT_EQ(dialog.list()->count(), 3);
    EXPECT_EQ(dialog.list()->item(2)->text(), QString::fromUtf8("Fran\u00e7ais"));
    EXPECT_EQ(dialog.chosenTag(), "");
    // Selecting a row is not enough: the tag is read after accept(), which sets the result without
    // the dialog being shown.
    dialog.list()->setCurrentRow(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenTag(), "deu");
}

TEST(StampKey, ProductNames)
{
    EXPECT_EQ(stampKeyNameForProduct("Quarn"), "");
    EXPECT_EQ(stampKeyNameForProduct("Quarn Pro"), "");
    EXPECT_EQ(stampKeyNameForProduct("Acme Editor"), "AcmeEditorStamp");
    EXPECT_EQ(stampKeyNameForProduct(" A  B "), "ABStamp");
    // The last character takes two bytes in UTF-8, making 100 in all. The key keeps the 98 whole
    // characters before it, with neither half of that character nor the "Stamp" ending.
    std::string key = stampKeyNameForProduct(std::string(98, 'x') + "\u00e9");
    EXPECT_EQ(key, std::string(98, 'x'));
}

TEST(LookNames, ExactNamesOnly)
{
    EXPECT_EQ(lookCommandForName("Office2000"), 4402);
    EXPECT_EQ(lookCommandForName("VS2005"), 4405);
    EXPECT_EQ(lookCommandForName("Windows7"), 4408);
    // Case matters here, unlike for the stored language tag; an unknown or empty name gives -1.
    EXPECT_EQ(lookCommandForName("vs2005"), -1);
    EXPECT_EQ(lookCommandForName(""), -1);
}

} // namespace
