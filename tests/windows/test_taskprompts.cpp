// The program's task-dialog prompts: which dialog each one asks for, what the
// profile remembers of the answers, and the real dialog driven as a person
// would on the offscreen platform.
#include "windows/source/common/taskprompts.h"

#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "platform/qt/strings.h"
#include "platform/qt/taskdialog.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/solo/guiutils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every test gets its own settings folder and a fake dialog that records the
// configuration it was asked to show and answers as told.
class PromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the reset, so that the profile is next opened in the test's own folder and
        // answers remembered by other tests don't suppress a prompt here.
        env_.set("XDG_CONFIG_HOME", dir_.path());
        profileReset();
        // Message boxes are recorded and answered with OK instead of being shown, since a modal
        // box would stop the run.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box);
            return IDOK;
        });
        // Links are recorded and reported as opened, so no test starts a browser or mail program.
        openerSetHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The handlers capture this, so they are removed before the fixture is destroyed.
        setTaskDialogRunner(nullptr);
        msgBoxSetPresenter(nullptr);
        openerSetHandler(nullptr);
        profileReset();
    }

    // The fake dialog: answers `answerButton`, `answerChecked`, or fails with
    // `answerResult` when it is negative.
    void useFakeDialog()
    {
        // Takes the place of the dialog at the point where a prompt would show it. The config is
        // copied because the client belongs to the prompt and may be gone when the test looks at
        // it.
        setTaskDialogRunner([this](CXTaskDialogClient& client, int* button, int* radio, bool* checked) {
            shown.push_back(client.m_config);
            // A failing dialog leaves the three outputs untouched, so a prompt can't take an
            // answer or a checked box from it.
            if (answerResult < 0)
                return answerResult;
            *button = answerButton;
            *radio = 0;
            *checked = answerChecked;
            return 0;
        });
    }

    // The default of -1 tells a key that was never written from one that holds 0, a difference the
    // OCR prompt test relies on.
    int key(const char* name) { return profileGetInt("TaskDialog", name, -1); }

    quarntest::TempDir dir_;
    quarntest::ScopedEnv env_;
    // Has one entry for each time the fake dialog was asked for, so an empty list means that the
    // prompt was suppressed.
    std::vector<TaskDialogConfig> shown;
    std::vector<MsgBoxRecord> boxes;
    std::vector<std::string> opened;
    int answerButton = 1;
    bool answerChecked = false;
    int answerResult = 0;
};

// The flags expected on each prompt in the table; a row adds its own to them, and the sum is
// compared exactly.
constexpr unsigned kEveryPrompt = TDF_USE_COMMAND_LINKS | TDF_POSITION_RELATIVE_TO_WINDOW
    | TDF_NO_DEFAULT_RADIO_BUTTON;
constexpr unsigned E = TDF_EXPAND_FOOTER_AREA;
constexpr unsigned C = TDF_VERIFICATION_FLAG_CHECKED;
constexpr unsigned H = TDF_ENABLE_HYPERLINKS;
constexpr unsigned X = TDF_ALLOW_DIALOG_CANCELLATION;
constexpr int INFO = TD_INFORMATION_ICON;
constexpr int WARN = TD_WARNING_ICON;

// What one prompt is expected to ask for, and what it answers once it is suppressed.
struct PromptRow {
    const char* name;
    // Wrapped in a function so that prompts with different arguments can be called in the same
    // way, and twice in a row.
    std::function<int()> show;
    const char* key; // null: never suppressed
    // The answer given without a dialog once the key is set; it has no meaning in rows whose key
    // is null.
    int skipResult;
    int icon;
    unsigned flags; // besides those of every prompt
    bool okButton;
    // In the order shown. The last id is the one the fake dialog answers with.
    std::vector<int> buttons;
    int defaultButton;
    // This and the three fields after it tell whether the matching text is present; the wording
    // isn't compared.
    bool verification;
    bool details;
    bool footer;
    bool content;
};

// One row for each prompt. For example, redactSavePrompt shows buttons 1, 10 and 40146 with a
// check box; the fake answers 40146 with the box checked, "redactTaskDlg" becomes 1, and the next
// call returns the skip result 1 without a dialog. A new prompt needs a row here to be covered by
// the test below.
std::vector<PromptRow> promptRows()
{
    return {
        {"liveCycleFormPrompt", [] { return liveCycleFormPrompt(nullptr); }, nullptr, 0, INFO, E, false,
            {1, 10}, 1, false, false, true, true},
        {"spellLanguageMissingPrompt", [] { return spellLanguageMissingPrompt(nullptr, "Welsh"); }, nullptr, 0,
            INFO, E | H, false, {1, 10, 11}, 1, false, false, false, true},
        {"ocrCorrectionsModePrompt", [] { return ocrCorrectionsModePrompt(nullptr); }, nullptr, 0, INFO, E,
            false, {1, 10}, 1, false, true, false, true},
        {"redactSavePrompt", [] { return redactSavePrompt(nullptr, "report.bak"); }, "redactTaskDlg", 1, WARN,
            E, false, {1, 10, 40146}, 1, true, false, true, true},
        {"exportXMLPrompt", [] { return exportXMLPrompt(nullptr); }, "exportXMLTaskDlg", 1, 2888, E | C, true,
            {}, 0, true, false, false, true},
        {"orderFieldsPrompt", [] { return orderFieldsPrompt(nullptr); }, "orderFieldsTaskDlg", 1, 2888, E, true,
            {}, 0, true, false, false, true},
        {"formFillOnlyPrompt", [] { return formFillOnlyPrompt(nullptr); }, "formFillOnlyTaskDlg", 1, 4626, E,
            true, {}, 0, true, false, false, true},
        {"sendToLayerHint", [] { return sendToLayerHint(nullptr); }, nullptr, 0, 2888, E | C, true, {}, 0,
            false, false, false, true},
        {"cropToolPrompt", [] { return cropToolPrompt(nullptr); }, "cropTaskDlg", 1, 2888, E | C, true, {}, 0,
            true, false, false, true},
        {"updateAvailablePrompt", [] { return updateAvailablePrompt(nullptr, "9.0.0:notes"); }, nullptr, 0, 1,
            E, false, {601, 602, 603}, 601, false, true, false, true},
        {"saveFinalPrompt", [] { return saveFinalPrompt(nullptr); }, "saveFinalTaskDlg", 1, 2888, E | C, true,
            {}, 0, true, false, false, true},
        {"newDocumentPrompt", [] { return newDocumentPrompt(nullptr); }, nullptr, 0, 4725, E | X, false,
            {57600, 4727, 40005}, 57600, false, false, false, true},
        {"openTranslatedPrompt", [] { return openTranslatedPrompt(nullptr); }, nullptr, 0, 1, E | X, false,
            {57601, 4807, 4808}, 57601, false, false, false, true},
        {"lineWidthPrompt", [] { return lineWidthPrompt(nullptr); }, "lineWidthTaskDlg", 1, INFO, E, true, {},
            IDOK, true, false, false, true},
        {"bookmarkDeletePrompt", [] { return bookmarkDeletePrompt(nullptr); }, "bookmarkDeleteTaskDlg", 1, INFO,
            E, true, {1, 40146}, 1, true, false, false, false},
        {"xliffExportPrompt", [] { return xliffExportPrompt(nullptr); }, "molvaneExportTaskDlg", 1, 2888, C,
            true, {551, 552, 554}, 551, true, false, false, true},
        {"oversetSavePrompt", [] { return oversetSavePrompt(nullptr); }, nullptr, 0, WARN, 0, false, {7, 6}, 7,
            false, false, true, true},
        {"ocrPagePrompt", [] { return ocrPagePrompt(nullptr, 3); }, "ocrTaskDlg", 1, INFO, E, false, {7, 6, 2},
            7, true, false, false, true},
        {"translationProblemsPrompt", [] { return translationProblemsPrompt(nullptr); }, nullptr, 0, 4749, 0,
            false, {7, 6}, 7, false, false, false, true},
        {"missCharPrompt", [] { return missCharPrompt(nullptr); }, "missCharTaskDlg", 2, WARN, E, false, {7, 6},
            7, true, false, false, true},
        {"clippedTextPrompt", [] { return clippedTextPrompt(nullptr); }, "delTextClipTaskDlg", 1, WARN, E,
            false, {7, 6}, 7, true, false, false, true},
    };
}

TEST_F(PromptTest, EveryPromptAsksForItsDialogAndRemembersACheckedBox)
{
    useFakeDialog();
    for (const PromptRow& row : promptRows()) {
        SCOPED_TRACE(row.name);
        shown.clear();
        // Taking the last button instead of the default shows that the prompt passes on the id it
        // was given; prompts without buttons of their own answer with OK.
        answerButton = row.buttons.empty() ? IDOK : row.buttons.back();
        answerChecked = true;
        EXPECT_EQ(row.show(), answerButton);
        ASSERT_EQ(shown.size(), 1u);
        const TaskDialogConfig& c = shown[0];
        EXPECT_EQ(c.windowTitle, getProductName());
        EXPECT_EQ(c.flags, kEveryPrompt | row.flags);
        EXPECT_EQ(c.mainIcon, row.icon);
        EXPECT_EQ(c.commonButtons, row.okButton ? unsigned(TDCBF_OK_BUTTON) : 0u);
        // Collects the ids in order, so the comparison catches a missing, extra or moved button.
        std::vector<int> ids;
        for (const TaskDialogButton& b : c.buttons) {
            ids.push_back(b.id);
            EXPECT_FALSE(b.text.empty()) << "button " << b.id;
        }
        EXPECT_EQ(ids, row.buttons);
        EXPECT_EQ(c.defaultButton, row.defaultButton);
        EXPECT_FALSE(c.mainInstruction.empty());
        EXPECT_EQ(!c.content.empty(), row.content);
        EXPECT_EQ(!c.verificationText.empty(), row.verification);
        EXPECT_EQ(!c.expandedInformation.empty(), row.details);
        if (row.details) {
            EXPECT_EQ(c.collapsedControlText, "See details");
            EXPECT_EQ(c.expandedControlText, "Hide details");
        }
        EXPECT_EQ(!c.footer.empty(), row.footer);
        if (row.footer) {
            EXPECT_EQ(c.footerIcon, TD_INFORMATION_ICON);
        }
        // Notifications have to go through the shared callback, which passes them on to the
        // client's methods.
        EXPECT_EQ(c.callback, &taskDialogCallback);

        // Rows without a key have nothing to remember and end here, even though the fake reported
        // a checked box.
        if (!row.key)
            continue;
        // The checked box suppresses the prompt from now on.
        EXPECT_EQ(key(row.key), 1);
        shown.clear();
        // The second call must give the skip result without asking for a dialog. In
        // missCharPrompt, for example, the first answer is 6 and the suppressed one is 2.
        EXPECT_EQ(row.show(), row.skipResult);
        EXPECT_TRUE(shown.empty());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PromptTest, UncheckedBoxLeavesKeyUnsetExceptTheOcrPromptWhichStoresZero)
{
    useFakeDialog();
    answerChecked = false;
    answerButton = IDOK;
    EXPECT_EQ(cropToolPrompt(nullptr), IDOK);
    // An unchecked box writes nothing, so the key is still missing and not 0.
    EXPECT_EQ(key("cropTaskDlg"), -1);
    shown.clear();

    // A forced OCR prompt shows although the key is set, and an unchecked box
    // undoes the earlier 1.
    profileWriteInt("TaskDialog", "ocrTaskDlg", 1);
    // With the key at 1 the prompt is skipped and answers 1, and the list of shown dialogs stays
    // empty.
    EXPECT_EQ(ocrPagePrompt(nullptr, 4), 1);
    EXPECT_TRUE(shown.empty());
    answerButton = IDYES;
    // The last argument forces the dialog in spite of the key. As the box comes back unchecked,
    // the key goes from 1 to 0.
    EXPECT_EQ(ocrPagePrompt(nullptr, 4, true), IDYES);
    ASSERT_EQ(shown.size(), 1u);
    // The space after the number keeps "Page 4" from matching a longer number such as "Page 40".
    EXPECT_NE(shown[0].mainInstruction.find("Page 4 "), std::string::npos) << shown[0].mainInstruction;
    EXPECT_EQ(key("ocrTaskDlg"), 0);
    // With the key at 0 the prompt appears again without being forced, which makes two dialogs
    // since the list was cleared.
    EXPECT_EQ(ocrPagePrompt(nullptr, 4), IDYES);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PromptTest, ScopedKeysAreResetByTheirOwners)
{
    useFakeDialog();
    // Sets both keys as checked boxes would have done, so the first calls return their skip
    // results, 2 and 1, without a dialog.
    profileWriteInt("TaskDialog", "missCharTaskDlg", 1);
    profileWriteInt("TaskDialog", "delTextClipTaskDlg", 1);
    EXPECT_EQ(missCharPrompt(nullptr), 2);
    EXPECT_EQ(clippedTextPrompt(nullptr), 1);
    EXPECT_TRUE(shown.empty());

    // Once reset, the two prompts show again and pass on the dialog's own answer, 6.
    resetMissCharPrompt();
    resetClippedTextPrompt();
    answerButton = 6;
    EXPECT_EQ(missCharPrompt(nullptr), 6);
    EXPECT_EQ(clippedTextPrompt(nullptr), 6);
    EXPECT_EQ(shown.size(), 2u);
    // This prompt answers 557 here without asking for a dialog, as the unchanged count on the next
    // line confirms.
    EXPECT_EQ(textBoxFitPrompt(), 557);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PromptTest, FailingDialogShowsTheErrorBoxAndAnswersZero)
{
    useFakeDialog();
    // The code is negative as an int, which is what makes the fake dialog fail.
    answerResult = int(0x80070057u);
    // Set on purpose: even with a checked box waiting, a failed dialog must not write the key.
    answerChecked = true;
    EXPECT_EQ(redactSavePrompt(nullptr, "a.bak"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    // The code is shown as eight hexadecimal digits, not as the negative number it is as an int.
    EXPECT_EQ(boxes[0].text, "The TaskDialog returned an error, Error Code:80070057");
    // The type also holds other bits, such as those for the buttons, so just the icon part is
    // compared.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    // A dialog never shown remembers nothing.
    EXPECT_EQ(key("redactTaskDlg"), -1);
}

TEST_F(PromptTest, KeysLandInTheSettingsFileUnderTheirNames)
{
    useFakeDialog();
    answerChecked = true;
    cropToolPrompt(nullptr);
    clippedTextPrompt(nullptr);
    // Reads the file by its path instead of through the profile functions, so the section and key
    // names are checked as they are stored.
    QSettings fresh(QString::fromStdString(profilePath()), QSettings::IniFormat);
    EXPECT_EQ(fresh.value("TaskDialog/cropTaskDlg").toInt(), 1);
    EXPECT_EQ(fresh.value("TaskDialog/delTextClipTaskDlg").toInt(), 1);
    EXPECT_EQ(QString::fromStdString(profilePath()).section('/', -1), "Quarn.ini");
}

TEST_F(PromptTest, TextsCarryTheirValues)
{
    useFakeDialog();
    redactSavePrompt(nullptr, "report (1).pdf.bak");
    spellLanguageMissingPrompt(nullptr, "Welsh");
    ASSERT_EQ(shown.size(), 2u);
    // Parentheses, spaces and dots in the file name have to come through unchanged, inside the
    // quotation marks of the text.
    EXPECT_NE(shown[0].content.find("'report (1).pdf.bak'"), std::string::npos) << shown[0].content;
    EXPECT_NE(shown[1].buttons[0].text.find("Welsh"), std::string::npos) << shown[1].buttons[0].text;

    // Another edition does not offer this product's language library.
    std::string product = getProductName();
    // The product name is shared by the whole program. It is put back before the checks, so a
    // failing ASSERT can't leave the changed name to later tests.
    setProductName("Other");
    shown.clear();
    spellLanguageMissingPrompt(nullptr, "Welsh");
    setProductName(product);
    ASSERT_EQ(shown.size(), 1u);
    // One of the three buttons listed in the table is gone, and 11 has moved up to second place.
    ASSERT_EQ(shown[0].buttons.size(), 2u);
    EXPECT_EQ(shown[0].buttons[1].id, 11);
}

TEST_F(PromptTest, UpdatePromptShowsTheNewVersion)
{
    useFakeDialog();
    struct Case {
        const char* reply;
        double number;
        const char* shownVersion;
    };
    // The version is the part before the first colon. With a number of 1 and a reply that is
    // wholly numeric, the text shows one less with two decimals: 10.5 becomes 9.50. A reply that
    // is just partly a number, or too large for a double like 1e999, is shown as it came.
    const Case cases[] = {
        {"9.0.0:notes", 0, "version 9.0.0?"},
        {"9.0.0", 0, "version 9.0.0?"},
        {"10.5:x:y", 1, "version 9.50?"},
        {"beta:x", 1, "version beta?"}, // not a number: shown as it is
        {"9.0.0:notes", 1, "version 9.0.0?"}, // only partly a number
        {"", 1, "version ?"},
        {"1e999", 1, "version 1e999?"},
    };
    for (const Case& c : cases) {
        shown.clear();
        updateAvailablePrompt(nullptr, c.reply, c.number);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].content.find(c.shownVersion), std::string::npos)
            << c.reply << " / " << c.number << ": " << shown[0].content;
        // A percent sign left in the text would mean that a placeholder was not filled.
        EXPECT_EQ(shown[0].content.find('%'), std::string::npos) << shown[0].content;
    }
}

TEST_F(PromptTest, TranslatedTextsWithStraySpecifiersAreFilledSafely)
{
    // A translator's table whose texts ask for more values, or other kinds,
    // than the prompt has: nothing is read that was not given.
    quarntest::TempDir tables;
    // Each line holds a text number, a tab and the text. The first entry is the content of the
    // redaction prompt, the second the heading of the OCR prompt.
    tables.write("strings-en.txt", "654\t%s %n %x %s 100%% %\n769\tPage %s %d %n\n");
    stringsSetFolder(tables.path());
    useFakeDialog();
    redactSavePrompt(nullptr, "a.bak");
    ocrPagePrompt(nullptr, 5);
    stringsSetFolder("");
    ASSERT_EQ(shown.size(), 2u);
    // The first %s takes the one value given, and the second becomes empty, which leaves two
    // spaces in a row. %n and %x stay as written, %% turns into a single percent sign, and the
    // lone one at the end is kept.
    EXPECT_EQ(shown[0].content, "a.bak %n %x  100% %");
    // The page number fills %s although it is a number, and %d finds no value left and becomes
    // empty.
    EXPECT_EQ(shown[1].mainInstruction, "Page 5  %n");
}

// A client that records what the callback hands it.
struct RecordingClient : CTestTaskDialogClient2 {
    std::vector<std::string> calls;
    // Returned by the button and timer methods, the two whose answer reaches the dialog.
    bool keepOpen = false;
    // The two window fields keep what m_hWnd held during the first and last notifications, because
    // it is cleared afterwards.
    QWidget* windowAtConstructed = nullptr;
    QWidget* windowAtDestroyed = nullptr;

    void OnDialogConstructed() override
    {
        windowAtConstructed = m_hWnd;
        calls.push_back("constructed");
    }
    void OnCreated() override { calls.push_back("created"); }
    bool OnButtonClicked(int id) override
    {
        calls.push_back("button " + std::to_string(id));
        return keepOpen;
    }
    void OnRadioButtonClicked(int id) override { calls.push_back("radio " + std::to_string(id)); }
    void OnExpandoButtonClicked(bool expanded) override { calls.push_back(expanded ? "expanded" : "collapsed"); }
    void OnVerificationClicked(bool checked) override { calls.push_back(checked ? "checked" : "unchecked"); }
    void OnHelp() override { calls.push_back("help"); }
    bool OnTimer(unsigned ms) override
    {
        calls.push_back("timer " + std::to_string(ms));
        return keepOpen;
    }
    void OnNavigated() override { calls.push_back("navigated"); }
    void OnDestroyed() override
    {
        windowAtDestroyed = m_hWnd;
        calls.push_back("destroyed");
    }
};

TEST_F(PromptTest, CallbackDispatchesEachNotification)
{
    RecordingClient client;
    // Never shown; its address merely has to arrive in the client.
    QWidget window;
    struct Case {
        int notification;
        long number;
        const char* call;
        long answer; // with keepOpen
    };
    // The answer column is 1 for the button and the timer and 0 for the others, since their
    // methods return nothing to pass on.
    const Case cases[] = {
        {TDN_DIALOG_CONSTRUCTED, 0, "constructed", 0},
        {TDN_CREATED, 0, "created", 0},
        {TDN_BUTTON_CLICKED, 601, "button 601", 1},
        {TDN_RADIO_BUTTON_CLICKED, 3, "radio 3", 0},
        {TDN_EXPANDO_BUTTON_CLICKED, 1, "expanded", 0},
        {TDN_VERIFICATION_CLICKED, 0, "unchecked", 0},
        {TDN_HELP, 0, "help", 0},
        {TDN_TIMER, 250, "timer 250", 1},
        {TDN_NAVIGATED, 0, "navigated", 0},
        {TDN_DESTROYED, 0, "destroyed", 0},
    };
    // Both rounds are needed: with keepOpen false the button and timer must answer 0 too, so the 1
    // can't be a fixed value.
    for (bool keepOpen : {false, true}) {
        client.keepOpen = keepOpen;
        for (const Case& c : cases) {
            client.calls.clear();
            long answer = taskDialogCallback(&window, c.notification, c.number, nullptr, &client);
            // Exactly one method may run for a notification, so a case falling through to the next
            // would show here.
            ASSERT_EQ(client.calls.size(), 1u) << c.call;
            EXPECT_EQ(client.calls[0], c.call);
            EXPECT_EQ(answer, keepOpen ? c.answer : 0) << c.call;
        }
    }
    EXPECT_EQ(client.windowAtConstructed, &window);
    // The window is still set while OnDestroyed runs and is null after the callback returns, as
    // the next check shows.
    EXPECT_EQ(client.windowAtDestroyed, &window);
    EXPECT_EQ(client.m_hWnd, nullptr);
    // A code the callback doesn't know, and a missing client, both give 0 instead of failing.
    EXPECT_EQ(taskDialogCallback(&window, 99, 0, nullptr, &client), 0);
    EXPECT_EQ(taskDialogCallback(&window, TDN_BUTTON_CLICKED, 1, nullptr, nullptr), 0);
}

TEST_F(PromptTest, LinksOpenOnlyWebAndMail)
{
    CTestTaskDialogClient2 client;
    // Covers a local file, a script, a bare path, an empty target and a network share. Each gives
    // one message box and opens nothing.
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "", "smb://host/x"};
    for (const char* target : refused) {
        boxes.clear();
        taskDialogCallback(nullptr, TDN_HYPERLINK_CLICKED, 0, target, &client);
        EXPECT_EQ(boxes.size(), 1u) << target;
    }
    EXPECT_TRUE(opened.empty());
    const char* allowed[] = {"https://example.org/lang", "http://example.org/", "mailto:help@example.org"};
    boxes.clear();
    for (const char* target : allowed)
        taskDialogCallback(nullptr, TDN_HYPERLINK_CLICKED, 0, target, &client);
    // The targets must arrive unchanged and in order, and without a message box.
    EXPECT_EQ(opened, std::vector<std::string>(std::begin(allowed), std::end(allowed)));
    EXPECT_TRUE(boxes.empty());
}

// --- The real dialog, offscreen. ---

std::string plain(const QString& text)
{
    QString t = text;
    // Doubled ampersands are parked as a control character while the single ones, which mark
    // shortcuts, are removed, and then come back as one. So "&Save" gives "Save" and "Drag &&
    // Drop" gives "Drag & Drop"; removing them directly would lose both.
    t.replace("&&", "\x01");
    t.remove('&');
    t.replace("\x01", "&");
    return t.toStdString();
}

// Returns the first visible button whose text, without shortcut marks, starts with the given
// words, or null. A prefix is enough because a button's text may go on after the part a test
// names.
QAbstractButton* findButton(QWidget* dialog, const std::string& startsWith)
{
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && plain(b->text()).rfind(startsWith, 0) == 0)
            return b;
    }
    return nullptr;
}

// Hidden labels don't count, so collapsed details read as absent. The label's text is searched as
// stored, including any markup in it.
bool showsText(QWidget* dialog, const std::string& part)
{
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().toStdString().find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Runs `act` on the dialog once it is shown, while the test waits in the
// dialog's own loop; a dialog still open after two seconds is closed so that
// a failing test cannot hang the run.
class WhenShown
{
public:
    // Has to be created before the prompt is called, because the prompt blocks until its dialog
    // closes. The timer then fires inside the dialog's event loop, which leaves the prompt's own
    // callback untouched.
    explicit WhenShown(std::function<void(QWidget*)> act) : act_(std::move(act))
    {
        started_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
        poll_.start(10);
    }

private:
    void check()
    {
        QWidget* dialog = taskDialogActive();
        if (dialog && dialog->isVisible() && !acted_) {
            // Set before act_ runs: if the action processes events, the timer may fire again and
            // would otherwise repeat it. It also means that one driver handles a single dialog.
            acted_ = true;
            act_(dialog);
            return;
        }
        // Counted from construction, not from the moment the dialog appeared. If no dialog is open
        // by then, the polling simply stops.
        if (started_.elapsed() > 2000) {
            poll_.stop();
            if (auto* open = qobject_cast<QDialog*>(taskDialogActive())) {
                ADD_FAILURE() << "dialog left open";
                open->done(0);
            }
        }
    }

    std::function<void(QWidget*)> act_;
    QTimer poll_;
    QElapsedTimer started_;
    // Stays true once set, so a second dialog during the same test isn't answered but closed by
    // the time limit, with a failure.
    bool acted_ = false;
};

TEST_F(PromptTest, CropHintStartsCheckedAndOkRemembersIt)
{
    bool wasChecked = false;
    // The driver refers to wasChecked, which is declared first and so outlives it. A failed ASSERT
    // in the lambda leaves the dialog open, and the time limit then closes it.
    WhenShown driver([&](QWidget* dialog) {
        auto boxes = dialog->findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), 1);
        wasChecked = boxes[0]->isChecked();
        EXPECT_EQ(boxes[0]->text().toStdString(), "Don't tell me again");
        QAbstractButton* ok = findButton(dialog, "OK");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(cropToolPrompt(nullptr), IDOK);
    EXPECT_TRUE(wasChecked);
    // The box was never touched: it starts checked, so pressing OK is enough to store the 1.
    EXPECT_EQ(key("cropTaskDlg"), 1);
    EXPECT_EQ(cropToolPrompt(nullptr), 1); // suppressed: nothing shown
    EXPECT_EQ(taskDialogActive(), nullptr);
}

TEST_F(PromptTest, OversetSaveAnywayAnswersYes)
{
    WhenShown driver([](QWidget* dialog) {
        // The button is found by its wording, and the check below confirms that it carries the id
        // of Yes.
        QAbstractButton* save = findButton(dialog, "Save Anyway");
        ASSERT_NE(save, nullptr);
        QTest::mouseClick(save, Qt::LeftButton);
    });
    EXPECT_EQ(oversetSavePrompt(nullptr), IDYES);
}

TEST_F(PromptTest, UpdatePromptShowsVersionAndDetailsAndSkips)
{
    // The observations are kept in variables because the dialog and its labels are gone once the
    // prompt returns.
    bool versionShown = false, detailsHidden = false, detailsShown = false, toggleRenamed = false;
    WhenShown driver([&](QWidget* dialog) {
        versionShown = showsText(dialog, "version 9.0.0?");
        // Looked up before the toggle is clicked, and again after it, so the change is due to the
        // click.
        detailsHidden = !showsText(dialog, "It is recommended");
        QAbstractButton* toggle = findButton(dialog, "See details");
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(toggle, Qt::LeftButton);
        detailsShown = showsText(dialog, "It is recommended");
        // The same button changes its wording, so finding it under the new text shows that the
        // toggle has switched.
        toggleRenamed = findButton(dialog, "Hide details") != nullptr;
        QAbstractButton* skip = findButton(dialog, "Skip this update");
        ASSERT_NE(skip, nullptr);
        QTest::mouseClick(skip, Qt::LeftButton);
    });
    EXPECT_EQ(updateAvailablePrompt(nullptr, "9.0.0:notes"), 603);
    EXPECT_TRUE(versionShown);
    EXPECT_TRUE(detailsHidden);
    EXPECT_TRUE(detailsShown);
    EXPECT_TRUE(toggleRenamed);
}

TEST_F(PromptTest, RealDialogNotifiesInOrderAndRefusesFileLinks)
{
    RecordingClient client;
    // The texts are set on the client and handed on by applyTexts, so they have to be in place
    // before that call. The flags and the OK button go straight into m_config.
    client.m_content = "See <a href=\"file:///etc/passwd\">the file</a>.";
    client.m_mainInstruction = "Links";
    client.applyTexts();
    client.m_config.flags = TDF_ENABLE_HYPERLINKS;
    client.m_config.commonButtons = TDCBF_OK_BUTTON;
    WhenShown driver([](QWidget* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // Sends the signal that a click on the link would cause, so the test doesn't depend on
            // where the link is drawn.
            if (label->text().contains("file:///"))
                emit label->linkActivated("file:///etc/passwd");
        }
        QAbstractButton* ok = findButton(dialog, "OK");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    int button = 0, radio = 0;
    bool checked = false;
    EXPECT_EQ(runTaskDialog(client, nullptr, &button, &radio, &checked), 0);
    EXPECT_EQ(button, IDOK);
    // The title was not set above, so it was filled in on the way to the dialog.
    EXPECT_EQ(client.m_config.windowTitle, getProductName());
    // At least constructed, created and destroyed; other calls, such as the one for the OK button,
    // may come between the second and the last.
    ASSERT_GE(client.calls.size(), 3u);
    EXPECT_EQ(client.calls.front(), "constructed");
    EXPECT_EQ(client.calls[1], "created");
    EXPECT_EQ(client.calls.back(), "destroyed");
    EXPECT_NE(client.windowAtConstructed, nullptr);
    EXPECT_EQ(client.m_hWnd, nullptr);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(boxes.size(), 1u); // the refusal
}

} // namespace
