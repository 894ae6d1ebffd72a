// The program's questions and first-use hints that offer more than OK: each
// is a task dialog with texts of the string table, command-link buttons and
// often a "Don't tell me again" box whose answer is kept in the profile
// (section "TaskDialog", one integer key per prompt; nonzero suppresses it).
// Every prompt takes the parent window first and returns the chosen button's
// id, or 0 when the dialog could not be shown.
#pragma once
#include "platform/qt/taskdialog.h"

#include <functional>
#include <string>

class QWidget;

// Receives the notifications of one task dialog. The configuration's callback
// is taskDialogCallback with this client as its data; the window is set while
// the dialog exists. Each operation does nothing here.
class CXTaskDialogClient
{
public:
    CXTaskDialogClient();
    CXTaskDialogClient(const CXTaskDialogClient&) = delete;
    CXTaskDialogClient& operator=(const CXTaskDialogClient&) = delete;

    virtual void OnDialogConstructed();
    virtual void OnCreated();
    // true keeps the dialog open.
    virtual bool OnButtonClicked(int buttonId);
    virtual void OnRadioButtonClicked(int radioButtonId);
    virtual void OnHyperlinkClicked(const char* target);
    virtual void OnExpandoButtonClicked(bool expanded);
    virtual void OnVerificationClicked(bool checked);
    virtual void OnHelp();
    // true resets the timer.
    virtual bool OnTimer(unsigned milliseconds);
    virtual void OnNavigated();
    virtual void OnDestroyed();
    virtual ~CXTaskDialogClient();

    TaskDialogConfig m_config;
    QWidget* m_hWnd = nullptr;
};

// Hands a notification to the client given as data; 1 only when
// OnButtonClicked or OnTimer answer true.
long taskDialogCallback(QWidget* window, int notification, long number, const char* text, void* client);

// The client the prompts use: keeps its texts and opens the content's links
// through the program's link opener (http, https and mailto only; anything
// else is refused with a message box).
class CTestTaskDialogClient2 : public CXTaskDialogClient
{
public:
    void OnHyperlinkClicked(const char* target) override;

    // Copies the texts into the configuration.
    void applyTexts();

    std::string m_mainInstruction;
    std::string m_content;
    std::string m_verificationText;
    std::string m_expandedInformation;
    std::string m_collapsedControlText;
    std::string m_expandedControlText;
    std::string m_footer;
};

// Shows the client's dialog titled with the product name: 0 and the outs, or
// a negative code when it cannot be shown.
int runTaskDialog(CXTaskDialogClient& client, QWidget* parent, int* button, int* radioButton, bool* checked);
// The same dialog (there is only one implementation here).
int runSubstituteTaskDialog(CXTaskDialogClient& client, QWidget* parent, int* button, int* radioButton,
    bool* checked);

// What shows a client's dialog: taskDialogIndirect unless a test installs its
// own (which answers without a window); null restores the real one.
using TaskDialogRunner = std::function<int(CXTaskDialogClient& client, int* button, int* radioButton,
    bool* checked)>;
void setTaskDialogRunner(TaskDialogRunner runner);

// The profile section and keys of the prompts.
extern const char* const kTaskDialogSection; // "TaskDialog"

int liveCycleFormPrompt(QWidget* parent);
// language: the name put into the download button's text.
int spellLanguageMissingPrompt(QWidget* parent, const std::string& language);
int ocrCorrectionsModePrompt(QWidget* parent);
int redactSavePrompt(QWidget* parent, const std::string& backupName);
int exportXMLPrompt(QWidget* parent);
int orderFieldsPrompt(QWidget* parent);
int formFillOnlyPrompt(QWidget* parent);
int sendToLayerHint(QWidget* parent);
int cropToolPrompt(QWidget* parent);
// newVersion: the update check's reply; the text up to its first colon is
// shown. A nonzero number shows that text read as a number minus the number
// ("%.02f"); a text that is not a number is shown as it is.
int updateAvailablePrompt(QWidget* parent, const std::string& newVersion, double number = 0);
int saveFinalPrompt(QWidget* parent);
int newDocumentPrompt(QWidget* parent);
int openTranslatedPrompt(QWidget* parent);
int lineWidthPrompt(QWidget* parent);
int bookmarkDeletePrompt(QWidget* parent);
int xliffExportPrompt(QWidget* parent);
int oversetSavePrompt(QWidget* parent);
// pageNumber is 1-based. force shows the prompt even when its key is set. The
// key is written afterwards: 1 when the box was checked, 0 otherwise.
int ocrPagePrompt(QWidget* parent, int pageNumber, bool force = false);
int translationProblemsPrompt(QWidget* parent);
// Returns 2 (none of its buttons) while suppressed.
int missCharPrompt(QWidget* parent);
int clippedTextPrompt(QWidget* parent);
// Shows nothing: the text editor always follows the 557 choice.
int textBoxFitPrompt();
// "Skip all problems" lasts one replace run: called at the start of each.
void resetMissCharPrompt();
// The clip choice lasts one document: the page view calls this when it takes
// a new document.
void resetClippedTextPrompt();
