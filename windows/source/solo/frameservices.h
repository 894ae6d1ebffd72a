// The main frame's services that the rest of the program reaches without
// holding the frame: the status line and its throttle, the key map in use,
// tool selection by mouse mode, the fade-locked switch, the hyphenation
// patterns, the product's display name, the application looks and the
// replacement controls of the tool bars. The logic is plain (a test drives
// it without a window); the free functions act on the process's main frame
// and do nothing (or answer their neutral value) without one.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class CMainFrame;
class CTembraSoloView;
class QAction;
class QComboBox;
class QLineEdit;
class QPalette;
class QToolButton;
class QWidget;
struct IPDoc;
struct TembraPreferences;

// ---------------------------------------------------------------------------
// Status line.

// The clock the status throttle reads: the monotonic clock unless a test
// installs its own. Never CPU time: an idle window would never let a text
// through.
using StatusClock = std::function<std::chrono::steady_clock::time_point()>;

// Texts closer together than this are dropped (an idle text still shows).
constexpr int kStatusThrottleMs = 250;

// The status text rule of pane 1, without a window.
class StatusTextThrottle
{
public:
    explicit StatusTextThrottle(StatusClock clock = {});
    void setClock(StatusClock clock);

    struct Outcome {
        bool accepted = false; // the text became the last text (the call's result)
        bool display = false; // pane 1 shows displayText
        std::string displayText;
    };
    // Offers a text (UTF-8, null for a blank). diagnostic replaces an idle
    // text (empty or one blank) by diagnosticText.
    Outcome offer(const char* text, bool diagnostic, const std::string& diagnosticText);
    const std::string& last() const { return m_last; }
    bool hasLast() const { return m_hasLast; }
    void setFrozen(bool frozen) { m_frozen = frozen; }
    bool frozen() const { return m_frozen; }

private:
    StatusClock m_clock;
    std::string m_last;
    bool m_hasLast = false;
    bool m_frozen = false;
    bool m_everShown = false;
    std::chrono::steady_clock::time_point m_shownAt {};
};

// The diagnostic-mode preference: its idle status text is string 214.
void setDiagnosticMode(bool on);
bool getDiagnosticMode();

// The process's main frame: the application's main window when it is one,
// else the first top-level window that is one; null when there is none.
CMainFrame* getMainFrame();

// Through the main frame; false without one.
bool setStatusText(const char* text);
bool setStatusTextResource(int stringId);
// The last text shown; null without a main frame.
const char* getLastStatusText();
// What status pane shows (the test driver's "status"); "" without a frame
// or for a pane that does not exist.
std::string statusPaneText(int pane);

// ---------------------------------------------------------------------------
// Key maps and tools.

// Makes the key map of that id current; returns the previous id (1001 at
// start), 0 without a main frame.
int setAcceleratorTable(int id);

// The 18 tool commands by mouse mode, searched in order.
struct ToolModePair {
    int command;
    int mode;
};
const std::vector<ToolModePair>& toolModeTable();
// The first command whose mode matches, or -1.
int toolCommandForMode(int mode);
// The mouse mode an initial-tool preference selects: 1 hand (0), 2 object
// (12), 3 form text (11), anything else text (10).
int initialToolMode(int preference);

// Through the main frame (nothing, or -1 / null, without one).
void selectToolForMode(int mode);
void selectInitialTool(int preference);
int getFrameMouseMode();
CTembraSoloView* getActiveView();

// The fade-locked-objects switch: off in each new process, never saved.
void setFadeLockedObjects(int flag);
int getFadeLockedObjects();

// Empties the results of the find, folder find, redaction find, comment and
// bookmark find and hyperlink find windows.
void clearFindResults();

// The hyphenation pattern file of a language code (the language table's);
// "hyph-bg.tex" for a null, empty or unknown code.
std::string hyphenationPatternFile(const char* languageCode);
// Loads the patterns of the preferences' language, replacing the library's:
// its error code. The bare file name is looked for in the program's
// hyphenation folder, then in TeX Live's.
int loadHyphenationDictionary();

// The first-run language choice: shown modally only when the preferences'
// language code is null or "ORLEC".
bool languageDialogDue(const TembraPreferences* preferences);
void showLanguageDialog(CMainFrame* frame, TembraPreferences* preferences);

// The product's display name of the application settings; null when unset.
const char* getProductDisplayName();
void setProductDisplayName(const char* name);

// The translation service's base address: the stored address when there is
// one, else the default; surrounding blanks trimmed, trailing slashes removed.
std::string serviceBaseUrlFrom(const std::string& stored, const std::string& defaultAddress);
// The default address of the application settings (empty until an
// installation sets one).
const std::string& getDefaultServiceUrl();
void setDefaultServiceUrl(const std::string& address);
// The address stored with the service credentials (empty until set).
void setStoredServiceUrl(const std::string& address);

// Refresh hooks: the transform and text spacing dialogs follow the new
// selection while they are visible.
void refreshTransformDialog();
void refreshTextSpacingDialog(CTembraSoloView* view);

// ---------------------------------------------------------------------------
// Application looks (commands 4402 to 4408).

constexpr int kLookFirst = 4402;
constexpr int kLookLast = 4408;
constexpr int kLookDefault = 4408;
bool isLookCommand(int id);
// The Qt style and palette of a look: Fusion with the look's palette. An id
// outside the range gives the default look's.
QPalette lookPalette(int id);
// Makes the look the application's style and palette.
void applyLookPreset(int id);
// The profile's "ApplicationLook" (in the frame's settings section
// "Settings<major>"); defaultLook when unset or out of range.
int readApplicationLook(int defaultLook);
void writeApplicationLook(int id);
// "Settings<major version>".
std::string frameSettingsSection();

// ---------------------------------------------------------------------------
// Replacement controls of the tool bars.

// The page box of the navigation bar (id 1680): width 75, text centred.
QLineEdit* makePageNumberBox(QWidget* parent);
// The zoom combo (id 1678): editable, items "1600%" down to "12%", its text
// empty (the view writes the zoom in force).
const std::vector<const char*>& zoomComboItems();
QComboBox* makeZoomCombo(QWidget* parent);
// The four menu buttons, by the command id whose button they replace:
// 3432 stamps (sub-menus "User Defined", holding 20000 until the stamps
// are filled in, and "Built In"), 40130 line spacing, 4424 start arrows,
// 4425 end arrows.
// Arrows lay out in two columns and tear off; null for any other id. The
// items are the actions actionForId gives (the command registry's); without
// it, or where it gives null, the button makes its own.
QToolButton* makeMenuButton(int buttonId, QWidget* parent, const std::function<QAction*(int)>& actionForId = {});
// The command ids of a menu button's items, in order (empty for another id).
std::vector<int> menuButtonItems(int buttonId);
