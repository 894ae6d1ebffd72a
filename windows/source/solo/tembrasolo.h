// The one application object: start-up (libraries, log, language, profile,
// document template, message table, preferences, command line, main window,
// first document, background threads) and shut-down, under the crash guard's
// application interface.
#pragma once
#include "solo/updatecheck.h"
#include "utils/appinterface.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CDocManagerEx;
class OEMDLL;
struct OLKGlobal;
struct TembraPreferences;

// What choosing the interface language needs from the machine: whether a
// language's string table is installed, loading one (it becomes the current
// table and locale), and the language dialog. Tests replace it.
class GuiLanguageEnvironment
{
public:
    virtual ~GuiLanguageEnvironment() = default;
    // Whether the language of that tag is installed.
    virtual bool tableExists(const std::string& tag) = 0;
    // Loads it and makes it current; false when it cannot be loaded. The
    // built-in language (row 0) has no table to load.
    virtual bool loadTable(int row) = 0;
    // The dialog: true with the chosen tag, false when cancelled.
    virtual bool chooseLanguage(
        const std::vector<std::pair<std::string, std::string>>& languages, std::string* tag)
        = 0;
};
// The program's own: string tables strings-<tag>.txt, QLocale, CGUILangDlg.
std::unique_ptr<GuiLanguageEnvironment> makeGuiLanguageEnvironment();

// Command ids the command line selects.
enum {
    kCommandFindReplace = 3071,
    kCommandFindRedact = 4700,
    kCommandZoomActual = 3394,
    kCommandZoomFit = 3395,
    kCommandZoomWidth = 3396,
    kCommandZoomVisible = 3020,
};
// The command of a /look= name (exact), or -1.
int lookCommandForName(const std::string& name);

// The private stamp key of another product: its name and "Stamp" without
// blanks; "" for a name containing "Quarn" (the key stays "OrlecStamp").
std::string stampKeyNameForProduct(const std::string& product);

class CTembraSoloApp : public ApplicationInterface
{
public:
    CTembraSoloApp();
    ~CTembraSoloApp() override;
    CTembraSoloApp(const CTembraSoloApp&) = delete;
    CTembraSoloApp& operator=(const CTembraSoloApp&) = delete;

    // ApplicationInterface.
    bool InitApplication() override { return true; }
    bool InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    void DestroyMainWindow() override;

    // The arguments InitInstance parses in place of the application's own
    // (without the program's name).
    void setArguments(std::vector<std::string> arguments)
    {
        m_arguments = std::move(arguments);
        m_argumentsGiven = true;
    }
    void setLanguageEnvironment(std::unique_ptr<GuiLanguageEnvironment> environment);

    void initLogging();
    static int isClearTypeEnabled();
    int probeLanguageLibraries();
    int selectGuiLanguage(std::string savedTag, int variant);
    // Passes the path to the document manager.
    bool OpenDocumentFile(const std::string& path);

    TembraPreferences* GetPreferences() const { return preferences; }
    CDocManagerEx* docManager() const { return m_docManager.get(); }

    // A preference's value as its file writes it (the test driver's
    // "prefs"); false for a key the file does not have.
    bool preferenceText(const std::string& key, std::string* value) const;

    // The update check's result, handed over under the lock.
    std::string getUpdateReply() const;
    void setUpdateReply(const std::string& reply);

    // The files opened after start-up or handed to the view (the test
    // driver's count).
    void noteOpenedFile(const std::string& path) { m_openedFiles.push_back(path); }
    const std::vector<std::string>& openedFiles() const { return m_openedFiles; }
    // The four recent files, newest first, as absolute paths (solo/recentfiles:
    // "Recent File List", File1..File4 in the profile, read afresh each time).
    void AddToRecentFileList(const std::string& path);
    std::vector<std::string> recentFiles() const;
    // Set by the frame's set-up: the welcome document is due (first start).
    void setWelcomeDocument(bool due) { m_welcomeDue = due; }

    // The application's state, read and written across the shell.
    OLKGlobal* workerLibraryContext = nullptr;
    int startupComplete = 0;
    std::string pendingOpenPath;
    char commandLineMode[100] = {};
    int productVariant = 0;
    int frameSetupResult = 0;
    int newShell = 1;
    int pendingNewDocument = 0;
    int pendingNewWidth = 0, pendingNewHeight = 0, pendingNewPages = 0;
    int oversetWarningPending = 0;
    // The private clipboard format: a custom MIME type of that name.
    const char* privateClipboardFormat = "OrlecQuarnPrivate";
    int manualAction = 0;
    int rulerUnitsIndex = 1;
    int pendingPage = -1;
    int pendingFindCommand = -1;
    int pendingZoomCommand = -1;
    int lookCommand = -1;
    int projectMode = 0;
    std::string companyName;
    void* newDocumentDialog = nullptr;
    std::string lastOpenFolder;
    std::string lastExportPath;
    int offerUpdateCheck = 0;
    TembraPreferences* preferences = nullptr;
    OEMDLL* oemSupport = nullptr;

private:
    bool initInstanceSteps();
    void installShellHooks();
    void joinThreads();
    // The document's close steps, at exit.
    void closeDocumentForExit();
    // The destructor's work, once: libraries, log and plug-ins released.
    void releaseAll();

    std::vector<std::string> m_arguments;
    std::unique_ptr<GuiLanguageEnvironment> m_language;
    std::unique_ptr<CDocManagerEx> m_docManager;
    // The two start-up workers; the update check's reply lives in their
    // shared cell, so a worker left behind at exit never touches this object.
    UpdateWorkers m_workers;
    std::vector<std::string> m_openedFiles;
    bool m_welcomeDue = false;
    bool m_initFailed = false;
    bool m_libraryStarted = false;
    bool m_ipdStarted = false;
    bool m_exited = false;
    bool m_released = false;
    bool m_workersAbandoned = false;
    bool m_argumentsGiven = false;
    bool m_hooksInstalled = false;
    std::string m_registryBase;
};

// The application object of the process (null when none exists).
CTembraSoloApp* getSoloApp();
// The program's one application object, made on first use.
CTembraSoloApp& theApp();
