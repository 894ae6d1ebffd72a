// Task-dialog prompts: the notification client, the dialog runner and one
// function per prompt over a common recipe.
#include "windows/source/common/taskprompts.h"

#include "platform/program.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/strres.h"

#include <locale.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

// A namespace-scope const has internal linkage by default; the extern declaration in the included
// header is what lets other files link to this one.
const char* const kTaskDialogSection = "TaskDialog";

// The configuration carries a pointer to this very object. A copied client would still send its
// notifications to the original, which is why copying is deleted.
CXTaskDialogClient::CXTaskDialogClient()
{
    m_config.callback = taskDialogCallback;
    m_config.callbackData = this;
}

CXTaskDialogClient::~CXTaskDialogClient() = default;

void CXTaskDialogClient::OnDialogConstructed() {}
void CXTaskDialogClient::OnCreated() {}
bool CXTaskDialogClient::OnButtonClicked(int)
{
    return false;
}
void CXTaskDialogClient::OnRadioButtonClicked(int) {}
void CXTaskDialogClient::OnHyperlinkClicked(const char*) {}
void CXTaskDialogClient::OnExpandoButtonClicked(bool) {}
void CXTaskDialogClient::OnVerificationClicked(bool) {}
void CXTaskDialogClient::OnHelp() {}
bool CXTaskDialogClient::OnTimer(unsigned)
{
    return false;
}
void CXTaskDialogClient::OnNavigated() {}
void CXTaskDialogClient::OnDestroyed() {}

// Static entry point that turns the dialog's notification numbers into virtual calls. The result
// matters for button clicks and timer ticks, where a handler's true becomes 1; other
// notifications, unknown ones included, answer 0.
long taskDialogCallback(QWidget* window, int notification, long number, const char* text, void* data)
{
    auto* client = static_cast<CXTaskDialogClient*>(data);
    if (!client)
        return 0;
    switch (notification) {
    case TDN_DIALOG_CONSTRUCTED:
        // Set before the handler runs, so an override can already use the window as a parent.
        client->m_hWnd = window;
        client->OnDialogConstructed();
        break;
    case TDN_CREATED:
        client->OnCreated();
        break;
    case TDN_BUTTON_CLICKED:
        return client->OnButtonClicked(static_cast<int>(number)) ? 1 : 0;
    case TDN_RADIO_BUTTON_CLICKED:
        client->OnRadioButtonClicked(static_cast<int>(number));
        break;
    case TDN_HYPERLINK_CLICKED:
        // Handlers get an empty string in place of null.
        client->OnHyperlinkClicked(text ? text : "");
        break;
    case TDN_EXPANDO_BUTTON_CLICKED:
        client->OnExpandoButtonClicked(number != 0);
        break;
    case TDN_VERIFICATION_CLICKED:
        client->OnVerificationClicked(number != 0);
        break;
    case TDN_HELP:
        client->OnHelp();
        break;
    case TDN_TIMER:
        // A negative count would wrap to a huge unsigned value, so it is passed as 0.
        return client->OnTimer(number < 0 ? 0u : static_cast<unsigned>(number)) ? 1 : 0;
    case TDN_NAVIGATED:
        client->OnNavigated();
        break;
    case TDN_DESTROYED:
        // The handler runs first so that it can still reach the window; afterwards the pointer
        // would dangle, so it is cleared.
        client->OnDestroyed();
        client->m_hWnd = nullptr;
        break;
    default:
        break;
    }
    return 0;
}

void CTestTaskDialogClient2::OnHyperlinkClicked(const char* target)
{
    // Only web and mail links leave the program; a file: or script link in a
    // translated text must not start anything.
    std::string why;
    // On failure openLink may leave its reason in why; the general message below is used when it
    // leaves none.
    if (openLink(target ? target : "", &why))
        return;
    if (why.empty())
        why = std::string("This link cannot be opened: ") + (target ? target : "");
    // The dialog is still open during this notification, so its own window is the parent of the
    // message box.
    msgBoxShow(m_hWnd, why, getProductName(), MB_OK | MB_ICONEXCLAMATION);
}

// Call this after the last text is set and before the dialog is run: a member changed later does
// not reach the configuration.
void CTestTaskDialogClient2::applyTexts()
{
    m_config.mainInstruction = m_mainInstruction;
    m_config.content = m_content;
    m_config.verificationText = m_verificationText;
    m_config.expandedInformation = m_expandedInformation;
    m_config.collapsedControlText = m_collapsedControlText;
    m_config.expandedControlText = m_expandedControlText;
    m_config.footer = m_footer;
}

namespace {

TaskDialogRunner& runnerSlot()
{
    // A function-local static is built on first use, so a runner can be installed even during
    // another file's static initialisation. It starts empty, which selects the real dialog.
    static TaskDialogRunner runner;
    return runner;
}

// Common end of both public run functions. The title is overwritten on each run, whereas a parent
// already set in the configuration wins over the argument.
int runDialog(CXTaskDialogClient& client, QWidget* parent, int* button, int* radioButton, bool* checked)
{
    client.m_config.windowTitle = getProductName();
    if (!client.m_config.parent)
        client.m_config.parent = parent;
    // The installed runner gets no parent argument; it can read the one just stored in the
    // client's configuration.
    if (runnerSlot())
        return runnerSlot()(client, button, radioButton, checked);
    return taskDialogIndirect(client.m_config, button, radioButton, checked);
}

std::string loadText(int id)
{
    char buffer[4096];
    // The result is a string of its own, so nothing refers to the stack buffer after the return.
    return loadStringResourceUTF8(buffer, id, sizeof buffer);
}

// Puts the values in place of the text's %s, %d, %i and %u in turn ("%%" is a
// percent sign). Texts come from translated tables, so a stray or surplus
// specifier never reaches a printf: it stays as written, or reads empty.
std::string fillIn(const std::string& text, const std::vector<std::string>& values)
{
    // One pass over the text: inserted values are not scanned again, so a file name containing
    // "%s" comes through unchanged. For example "%d.%d: %s" with 9, 5 and "x%s" gives "9.5: x%s".
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign at the very end has no specifier after it and is copied as it is.
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char kind = text[i + 1];
        if (kind == '%') {
            out += '%';
            ++i;
        } else if (kind == 's' || kind == 'd' || kind == 'i' || kind == 'u') {
            if (next < values.size())
                out += values[next];
            // Advances even when the values have run out, so each surplus specifier simply
            // disappears from the text.
            ++next;
            ++i;
        } else {
            // Copies just the percent sign; the next round copies what follows. "%x" or "%.2f"
            // therefore stays as written and uses up no value.
            out += text[i];
        }
    }
    return out;
}

// The version text a reply announces: up to its first colon; with a number,
// that text read as a number less the number.
std::string versionText(const std::string& reply, double number)
{
    // Without a colon, find gives npos and substr takes the whole reply. "10.5:notes" gives
    // "10.5".
    std::string version = reply.substr(0, reply.find(':'));
    if (number == 0)
        return version;
    // Read in the C convention whatever the user's locale ("9.5", never "9,5").
    const char* begin = version.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    char* end = nullptr;
    // uselocale switches the calling thread alone, where setlocale would change the whole process.
    // If the locale cannot be created, the conversion runs in the current one.
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    locale_t old = c ? uselocale(c) : nullptr;
    double value = std::strtod(begin, &end);
    if (c) {
        // The old locale goes back before the temporary one is freed, because a locale still in
        // use must not be freed.
        uselocale(old);
        freelocale(c);
    }
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // The text is shown unchanged when no number was read, when something other than blanks
    // follows it ("9.5 beta"), or when the value or the difference is infinite or not a number.
    if (end == begin || !end || *end || !std::isfinite(value) || !std::isfinite(value - number))
        return version;
    char buffer[64];
    // Printing needs the C convention as well, or the decimal point would follow the user's
    // locale. "10.5" less 1 gives "9.50".
    c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    old = c ? uselocale(c) : nullptr;
    std::snprintf(buffer, sizeof buffer, "%.02f", value - number);
    if (c) {
        uselocale(old);
        freelocale(c);
    }
    return buffer;
}

// One prompt: its key and skip result, look, buttons and texts.
struct Prompt {
    // Null means that the prompt neither reads nor writes the profile, so it appears on each call.
    const char* key = nullptr;
    int icon = TD_INFORMATION_ICON;
    // Added to kEveryPrompt, so a prompt lists just what it needs beyond the common set.
    unsigned flags = 0;
    unsigned commonButtons = 0;
    std::vector<TaskDialogButton> buttons;
    int defaultButton = 0;
    std::string mainInstruction;
    std::string content;
    std::string verificationText;
    // When not empty, showPrompt also loads the labels of the control that expands it.
    std::string details;
    std::string footer;
    bool writeUnchecked = false; // the key gets 0 when the box is left unchecked
};

constexpr unsigned kEveryPrompt = TDF_USE_COMMAND_LINKS | TDF_POSITION_RELATIVE_TO_WINDOW
    | TDF_NO_DEFAULT_RADIO_BUTTON;
// Short names for the flags that vary between prompts. C starts the verification box checked: in a
// prompt with a key, a user who leaves the box alone will not see that prompt again.
constexpr unsigned E = TDF_EXPAND_FOOTER_AREA;
constexpr unsigned C = TDF_VERIFICATION_FLAG_CHECKED;
constexpr unsigned H = TDF_ENABLE_HYPERLINKS;
constexpr unsigned X = TDF_ALLOW_DIALOG_CANCELLATION;

bool suppressed(const char* key)
{
    // A key missing from the profile reads as 0, so a prompt is shown until something nonzero is
    // stored.
    return key && profileGetInt(kTaskDialogSection, key, 0) != 0;
}

// The recipe every prompt follows once it is not suppressed.
int showPrompt(QWidget* parent, const Prompt& prompt)
{
    // The client lives on this stack frame, which is enough because the dialog has finished by the
    // time runTaskDialog returns.
    CTestTaskDialogClient2 client;
    client.m_mainInstruction = prompt.mainInstruction;
    client.m_content = prompt.content;
    client.m_verificationText = prompt.verificationText;
    client.m_footer = prompt.footer;
    if (!prompt.details.empty()) {
        client.m_expandedInformation = prompt.details;
        client.m_collapsedControlText = loadText(226);
        client.m_expandedControlText = loadText(227);
    }
    client.applyTexts();
    TaskDialogConfig& config = client.m_config;
    // Icons are given here as numbers, not handles, so the two flags that announce handles are
    // masked out whatever the prompt asks for.
    config.flags = (kEveryPrompt | prompt.flags) & ~(TDF_USE_HICON_MAIN | TDF_USE_HICON_FOOTER);
    config.mainIcon = prompt.icon;
    // An icon without footer text would stand alone, so it is set together with the text.
    config.footerIcon = prompt.footer.empty() ? TD_NO_ICON : TD_INFORMATION_ICON;
    config.commonButtons = prompt.commonButtons;
    config.buttons = prompt.buttons;
    config.defaultButton = prompt.defaultButton;

    // Defined starting values, in case a runner returns success without writing all the outs.
    int button = 0;
    int radioButton = 0;
    bool checked = false;
    int result = runTaskDialog(client, parent, &button, &radioButton, &checked);
    // Nothing is stored on failure, so the prompt comes up again next time. The code is printed as
    // unsigned hexadecimal: -1 reads FFFFFFFF.
    if (result < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "The TaskDialog returned an error, Error Code:%X",
            static_cast<unsigned>(result));
        msgBoxShow(parent, text, getProductName(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // The box's state is stored whichever button closed the dialog. An unchecked box normally
    // leaves the key untouched; with writeUnchecked it becomes 0.
    if (prompt.key) {
        if (checked)
            profileWriteInt(kTaskDialogSection, prompt.key, 1);
        else if (prompt.writeUnchecked)
            profileWriteInt(kTaskDialogSection, prompt.key, 0);
    }
    return button;
}

// A hint with the common OK button and "Don't tell me again".
int okHint(QWidget* parent, const char* key, int icon, unsigned flags, int instructionId, int contentId)
{
    // 1 is IDOK, so a suppressed hint answers as if OK had been pressed, and no texts are loaded.
    if (suppressed(key))
        return 1;
    Prompt p;
    p.key = key;
    p.icon = icon;
    p.flags = flags;
    p.commonButtons = TDCBF_OK_BUTTON;
    p.mainInstruction = loadText(instructionId);
    p.content = loadText(contentId);
    p.verificationText = loadText(180);
    return showPrompt(parent, p);
}

TaskDialogButton button(int id, int textId)
{
    return {id, loadText(textId)};
}

} // namespace

int runTaskDialog(CXTaskDialogClient& client, QWidget* parent, int* button, int* radioButton, bool* checked)
{
    // The one dialog serves every platform here, so a failure is final: the
    // substitute would fail the same way.
    if (getPlatformName() == "Mac")
        return runSubstituteTaskDialog(client, parent, button, radioButton, checked);
    // Both branches end in runDialog, so an installed runner takes effect on either path.
    return runDialog(client, parent, button, radioButton, checked);
}

int runSubstituteTaskDialog(CXTaskDialogClient& client, QWidget* parent, int* button, int* radioButton,
    bool* checked)
{
    return runDialog(client, parent, button, radioButton, checked);
}

void setTaskDialogRunner(TaskDialogRunner runner)
{
    // Stays in force for all later dialogs until replaced; an empty function brings back
    // taskDialogIndirect.
    runnerSlot() = std::move(runner);
}

// Has no key and no box, so the question is put each time.
int liveCycleFormPrompt(QWidget* parent)
{
    Prompt p;
    p.flags = E;
    p.mainInstruction = loadText(641);
    p.content = loadText(642);
    p.buttons = {button(1, 4695), button(10, 4696)};
    p.defaultButton = 1;
    p.footer = loadText(164);
    return showPrompt(parent, p);
}

int spellLanguageMissingPrompt(QWidget* parent, const std::string& language)
{
    Prompt p;
    // H makes links in the texts clickable; a click arrives through taskDialogCallback at
    // OnHyperlinkClicked, which decides what may open.
    p.flags = E | H;
    p.mainInstruction = loadText(165);
    p.content = loadText(166);
    p.buttons = {{1, fillIn(loadText(167), {language})}};
    // The language library is this product's own: an edition under another
    // name does not offer it.
    const std::string& product = getProductName();
    // An empty product name keeps the button too. Where the button is left out, the prompt cannot
    // return 10 from it.
    if (product.empty() || product == "Quarn")
        p.buttons.push_back(button(10, 222));
    p.buttons.push_back(button(11, 223));
    p.defaultButton = 1;
    return showPrompt(parent, p);
}

int ocrCorrectionsModePrompt(QWidget* parent)
{
    Prompt p;
    p.flags = E;
    p.mainInstruction = loadText(175);
    p.content = loadText(177);
    p.buttons = {button(1, 178), button(10, 179)};
    p.defaultButton = 1;
    // Setting details is what makes showPrompt add the expandable part.
    p.details = loadText(176);
    return showPrompt(parent, p);
}

int redactSavePrompt(QWidget* parent, const std::string& backupName)
{
    Prompt p;
    p.key = "redactTaskDlg";
    // Tested before any text is loaded. Once the box has been checked, later calls return 1, the
    // default button's id, whichever button was pressed at the time.
    if (suppressed(p.key))
        return 1;
    p.icon = TD_WARNING_ICON;
    p.flags = E;
    p.mainInstruction = loadText(653);
    p.content = fillIn(loadText(654), {backupName});
    p.buttons = {button(1, 655), button(10, 656), button(40146, 657)};
    p.defaultButton = 1;
    p.verificationText = loadText(659);
    p.footer = loadText(660);
    return showPrompt(parent, p);
}

int exportXMLPrompt(QWidget* parent)
{
    // With C the box starts checked, so by default this hint is seen once; a hint without C
    // returns until the user checks the box.
    return okHint(parent, "exportXMLTaskDlg", 2888, E | C, 181, 182);
}

int orderFieldsPrompt(QWidget* parent)
{
    return okHint(parent, "orderFieldsTaskDlg", 2888, E, 183, 184);
}

int formFillOnlyPrompt(QWidget* parent)
{
    return okHint(parent, "formFillOnlyTaskDlg", 4626, E, 185, 186);
}

// Built without okHint because it has no key: nothing is remembered and each call shows it.
int sendToLayerHint(QWidget* parent)
{
    Prompt p;
    p.icon = 2888;
    p.flags = E | C;
    p.commonButtons = TDCBF_OK_BUTTON;
    p.mainInstruction = loadText(187);
    p.content = loadText(188);
    return showPrompt(parent, p);
}

int cropToolPrompt(QWidget* parent)
{
    return okHint(parent, "cropTaskDlg", 2888, E | C, 189, 190);
}

int updateAvailablePrompt(QWidget* parent, const std::string& newVersion, double number)
{
    int major = 0, minor = 0, third = 0;
    getProgramVersion(&major, &minor, &third);
    Prompt p;
    p.icon = 1;
    p.flags = E;
    p.mainInstruction = loadText(191);
    // fillIn works by position, so each translation must name major, minor, third and new version
    // in this order. Versions 9, 5, 2 and a reply "10.1:notes" fill in as 9, 5, 2 and 10.1.
    p.content = fillIn(loadText(224),
        {std::to_string(major), std::to_string(minor), std::to_string(third), versionText(newVersion, number)});
    p.buttons = {button(601, 193), button(602, 194), button(603, 195)};
    p.defaultButton = 601;
    p.details = loadText(192);
    return showPrompt(parent, p);
}

int saveFinalPrompt(QWidget* parent)
{
    return okHint(parent, "saveFinalTaskDlg", 2888, E | C, 647, 648);
}

int newDocumentPrompt(QWidget* parent)
{
    Prompt p;
    p.icon = 4725;
    // X lets the user dismiss the dialog without choosing, so callers must expect an id other than
    // the three below.
    p.flags = E | X;
    p.mainInstruction = loadText(688);
    p.content = loadText(687);
    p.buttons = {button(57600, 689), button(4727, 684), button(40005, 686)};
    p.defaultButton = 57600;
    return showPrompt(parent, p);
}

int openTranslatedPrompt(QWidget* parent)
{
    Prompt p;
    p.icon = 1;
    p.flags = E | X;
    p.mainInstruction = loadText(694);
    p.content = loadText(693);
    p.buttons = {button(57601, 697), button(4807, 695), button(4808, 696)};
    p.defaultButton = 57601;
    return showPrompt(parent, p);
}

// Follows okHint's steps, but keeps the default information icon and names OK as the default
// button.
int lineWidthPrompt(QWidget* parent)
{
    Prompt p;
    p.key = "lineWidthTaskDlg";
    if (suppressed(p.key))
        return 1;
    p.flags = E;
    p.commonButtons = TDCBF_OK_BUTTON;
    p.defaultButton = IDOK;
    p.mainInstruction = loadText(698);
    p.content = loadText(699);
    p.verificationText = loadText(180);
    return showPrompt(parent, p);
}

int bookmarkDeletePrompt(QWidget* parent)
{
    Prompt p;
    p.key = "bookmarkDeleteTaskDlg";
    if (suppressed(p.key))
        return 1;
    p.flags = E;
    p.commonButtons = TDCBF_OK_BUTTON;
    // There is no content text here; the main instruction alone carries the message.
    p.mainInstruction = loadText(2354);
    p.buttons = {button(1, 361), button(40146, 544)};
    p.defaultButton = 1;
    p.verificationText = loadText(180);
    return showPrompt(parent, p);
}

int xliffExportPrompt(QWidget* parent)
{
    Prompt p;
    p.key = "molvaneExportTaskDlg";
    // While suppressed the answer is 1, the OK button's id and none of the three export choices,
    // so callers have to handle it as a separate case.
    if (suppressed(p.key))
        return 1;
    p.icon = 2888;
    p.flags = C;
    p.commonButtons = TDCBF_OK_BUTTON;
    p.mainInstruction = loadText(704);
    p.content = loadText(709);
    p.buttons = {button(551, 706), button(552, 707), button(554, 708)};
    p.defaultButton = 551;
    p.verificationText = loadText(180);
    return showPrompt(parent, p);
}

int oversetSavePrompt(QWidget* parent)
{
    Prompt p;
    p.icon = TD_WARNING_ICON;
    p.mainInstruction = loadText(731);
    p.content = loadText(732);
    p.buttons = {button(7, 2569), button(6, 730)};
    // 7 and 6 are the standard IDNO and IDYES, so the default answer is the "no" one. With no key,
    // the question cannot be silenced.
    p.defaultButton = 7;
    p.footer = loadText(733);
    return showPrompt(parent, p);
}

int ocrPagePrompt(QWidget* parent, int pageNumber, bool force)
{
    Prompt p;
    p.key = "ocrTaskDlg";
    // force skips the test but not the write at the end. A suppressed call returns 1, which is
    // none of the buttons below.
    if (!force && suppressed(p.key))
        return 1;
    p.flags = E;
    p.mainInstruction = fillIn(loadText(769), {std::to_string(pageNumber)});
    p.content = loadText(766);
    p.buttons = {button(7, 296), button(6, 295), button(2, 544)};
    p.defaultButton = 7;
    p.verificationText = loadText(180);
    // Lets a forced showing undo the suppression: with the key at 1, leaving the box unchecked
    // stores 0, and the next unforced call asks again.
    p.writeUnchecked = true;
    return showPrompt(parent, p);
}

int translationProblemsPrompt(QWidget* parent)
{
    Prompt p;
    p.icon = 4749;
    p.mainInstruction = loadText(803);
    p.content = loadText(768);
    p.buttons = {button(7, 762), button(6, 839)};
    p.defaultButton = 7;
    return showPrompt(parent, p);
}

int missCharPrompt(QWidget* parent)
{
    Prompt p;
    p.key = "missCharTaskDlg";
    // The key stays in the profile, so the suppression holds until resetMissCharPrompt writes 0.
    if (suppressed(p.key))
        return 2;
    p.icon = TD_WARNING_ICON;
    p.flags = E;
    p.mainInstruction = loadText(746);
    p.content = loadText(749);
    p.buttons = {button(7, 748), button(6, 765)};
    p.defaultButton = 7;
    p.verificationText = loadText(750);
    return showPrompt(parent, p);
}

int clippedTextPrompt(QWidget* parent)
{
    Prompt p;
    p.key = "delTextClipTaskDlg";
    // 1 is neither of the ids 7 and 6 used below, so a caller can tell a suppressed prompt from a
    // fresh answer.
    if (suppressed(p.key))
        return 1;
    p.icon = TD_WARNING_ICON;
    p.flags = E;
    p.mainInstruction = loadText(775);
    p.content = loadText(2455);
    p.buttons = {button(7, 777), button(6, 776)};
    p.defaultButton = 7;
    p.verificationText = loadText(774);
    return showPrompt(parent, p);
}

int textBoxFitPrompt()
{
    // A fixed answer in place of a question, hence no parent window and no profile key.
    return 557;
}

void resetMissCharPrompt()
{
    // 0 is what suppressed reads as "show it". The key must match the one in missCharPrompt letter
    // for letter, or the reset has no effect.
    profileWriteInt(kTaskDialogSection, "missCharTaskDlg", 0);
}

void resetClippedTextPrompt()
{
    // Must name the same key as clippedTextPrompt, for the same reason.
    profileWriteInt(kTaskDialogSection, "delTextClipTaskDlg", 0);
}
