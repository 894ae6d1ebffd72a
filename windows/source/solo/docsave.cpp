/*
 * Saves the open PDF so that the old file is replaced by one rename of a finished, checked output.
 * DoSave asks the questions and picks the path; OnSaveDocument makes the backup and fallback
 * copies, serialises beside the target, opens the output to check it, frees the old handle,
 * renames and reloads. View state and passwords are taken beforehand and put back afterwards.
 * AutoSave writes a separate copy when its clock says so and stands back while a busy scope is
 * open. One process-wide record holds the clock, the fault steps, the busy count and the last
 * error.
 */
#include "windows/source/solo/docsave.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "ipdocprivate.h"
#include "ipfdict.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/savedialogs.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/winutils.h"
#include "platform/qt/msgbox.h"

#include <QApplication>
#include <QFileDialog>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts of the save's boxes (English; the string table's ids noted).
constexpr const char* kSaveMsgBackupFailed = // 2453
    "Error saving document: %s - %s\r\n\r\nIs the document open in another program\nor on a write-protected drive?";
constexpr const char* kSaveMsgReloadFailed = // 2454
    "Error during save '%s: %s'. \r\nRestoring previously un-modified file.";
constexpr const char* kSaveMsgNoFallbackName = "Cannot make fallback copy"; // 2349
constexpr const char* kSaveMsgFallbackFailed = "Cannot make backup of document"; // 2350
constexpr const char* kSaveMsgFailed = "Error while saving"; // 2351
constexpr const char* kSaveMsgException = "Error during save"; // 4632
constexpr const char* kSaveMsgShortPassword = // 2460 and 2458
    "Cannot save a document encrypted with a 3-letter, 128-bit password.\r\r"
    "Please choose a User Password longer than 3 characters\nor choose a different Security Level.";
constexpr const char* kSaveMsgAutoSaveProblem = "Problem during auto-save";
// The two answers of redactSavePrompt that OnSaveDocument acts on: one ends the save, the other
// turns backups off. Another answer goes on with the backup and the save.
constexpr int kSaveRedactCancel = 40146;
constexpr int kSaveRedactBackupOff = 10;
// Galley-id growth above which a level-1 save drops the editing information.
constexpr uint64_t kSaveGrowthFloor = 204800;

// State shared by the whole process: replacements for tests (hook, faults, clock, prompt) beside
// live values such as the busy count and the last error. With the defaults no fault fires and the
// real clock and dialogs are used.
struct SaveSeam {
    std::function<SaveFault(const std::string&)> hook;
    std::map<std::string, SaveFault> faults;
    std::function<int64_t()> clock;
    // Seconds added to whichever clock is in use, so time can be moved on without waiting.
    int64_t offset = 0;
    // A count of open DocumentBusyScope objects and not a flag, so that scopes may nest.
    int busy = 0;
    // The first auto-save check after start restarts the clock.
    bool firstAutoSaveCheck = true;
    // The change count whose failed auto-save was reported (-1: none).
    int reportedAutoSaveFailure = -1;
    UserNamePrompt namePrompt;
    // The error code and box text of the last failed save.
    int lastError = 0;
    std::string lastMessage;
    // False from it stops the save; when it is empty DoSave skips the check.
    std::function<bool(const char* title)> flightCheck;
    // The cancel test of the next save at which its Cancel is pressed, and
    // the tests made so far.
    int cancelAt = 0;
    int cancelTests = 0;
};

SaveSeam& saveSeam()
{
    // Built on first use, so it is ready whatever order other static objects are set up in.
    static SaveSeam state;
    return state;
}

// A hook answers for each step by itself and the table is then not read. Without a hook, a step
// that has no entry gives None.
SaveFault saveFaultAt(const std::string& step)
{
    SaveSeam& s = saveSeam();
    if (s.hook)
        return s.hook(step);
    auto found = s.faults.find(step);
    return found == s.faults.end() ? SaveFault::None : found->second;
}

// Prefers the message set with the error, then the text for its code, then "". It reads the
// current error, so it has to be called before olkClearError.
std::string saveErrorText()
{
    const char* message = olkGetErrorMessage();
    if (message && *message)
        return message;
    const char* code = olkErrorCodeText(olkGetError());
    return code ? code : "";
}

// One of the texts above, whose format holds exactly two %s.
std::string saveFormatTwo(const char* format, const std::string& a, const std::string& b)
{
    // The first call only measures. With "%s - %s", "ab" and "c" it gives 6, so 7 bytes are made
    // to hold the closing zero and the text is cut back to 6.
    int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string saveSystemText(int code)
{
    std::string text;
    // Code 0 gives "", so a failure that left no errno does not add an unrelated system text to
    // the box.
    if (code)
        getSystemErrorText(code, &text);
    return text;
}

void saveStatus(const char* text)
{
    setStatusText(text);
}

// What the save writes over: a symbolic link's target, so the link stays.
std::string saveReplacementTarget(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself and realpath follows it to the end. With a.pdf linking to
    // data/b.pdf, the output is made in data/ and the rename changes b.pdf. When realpath fails,
    // the path is used as it stands.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// The one preferences record (it exists before the file is read; tests set it).
TembraPreferences* savePrefs()
{
    return getTembraPreferences();
}

void saveSetAuthor()
{
    IChar author[100] = {};
    getProfileUserName(author, 100);
    ipSetUserName(author);
}

// The passwords of the open document, kept across the save.
struct KeptPasswords {
    // Room for 32 bytes and a zero. The lengths are kept beside them because the calls that set a
    // password take both.
    char user[33] = {};
    char owner[33] = {};
    int userLength = 0;
    int ownerLength = 0;
    ~KeptPasswords()
    {
        std::memset(user, 0, sizeof user);
        std::memset(owner, 0, sizeof owner);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The clock and the fault saveSeam.

int64_t saveClockNow()
{
    SaveSeam& s = saveSeam();
    if (s.clock)
        return s.clock() + s.offset;
    // A monotonic clock: changing the system's time neither brings an auto-save forward nor holds
    // it back. The values have no meaning as a date; only their differences count.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() + s.offset;
}

void setSaveClock(std::function<int64_t()> clock)
{
    // An empty function returns to the steady clock. The offset is dropped so that advances made
    // for an earlier clock do not carry over.
    saveSeam().clock = std::move(clock);
    saveSeam().offset = 0;
}

void advanceSaveClock(int64_t seconds)
{
    saveSeam().offset += seconds;
}

// The names setSaveFault accepts, in the order a save passes them, with the auto-save's step last.
// A step added to the code has to be added here too, or the table of faults cannot reach it.
const std::vector<std::string>& saveFaultSteps()
{
    static const std::vector<std::string> steps = {"backup", "fallback", "output-written", "output-verified",
        "handle-freed", "replaced", "reloaded", "autosave-written"};
    return steps;
}

void setSaveFaultHook(std::function<SaveFault(const std::string& step)> hook)
{
    saveSeam().hook = std::move(hook);
}

bool setSaveFault(const std::string& step, SaveFault fault)
{
    const std::vector<std::string>& steps = saveFaultSteps();
    // An unknown name is refused, so a misspelt step shows at once instead of never firing.
    if (std::find(steps.begin(), steps.end(), step) == steps.end())
        return false;
    if (fault == SaveFault::None)
        saveSeam().faults.erase(step);
    else
        saveSeam().faults[step] = fault;
    return true;
}

// Sets an error and returns its code as a real failure of the step would, so that the caller's own
// error path runs. It gives 0 for None and for Kill, which saveFaultKill handles.
int saveFaultFail(const char* step)
{
    if (saveFaultAt(step) == SaveFault::Fail)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "test fault at %s", step);
    return 0;
}

void saveFaultKill(const char* step)
{
    if (saveFaultAt(step) == SaveFault::Kill) {
        // SIGKILL cannot be caught, so no destructor or exit handler runs and the files stay
        // exactly as this step left them. Streams are flushed first, because their buffers would
        // be lost.
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
    }
}

void setSaveCancelAt(int call)
{
    // Tests are counted from 1, so 0 never matches and means no cancel. Both numbers restart here,
    // and the end of a save sets cancelAt back to 0, so the request holds for one save.
    saveSeam().cancelAt = call > 0 ? call : 0;
    saveSeam().cancelTests = 0;
}

int saveCancelTestsMade()
{
    // Still readable after a save, because the count is reset when the next one starts and not
    // when this one ends.
    return saveSeam().cancelTests;
}

void setUserNamePrompt(UserNamePrompt prompt)
{
    saveSeam().namePrompt = std::move(prompt);
}

void setSaveFlightCheck(std::function<bool(const char* title)> check)
{
    saveSeam().flightCheck = std::move(check);
}

// ---------------------------------------------------------------------------
// Busy.

bool documentBusy()
{
    return saveSeam().busy > 0;
}

// AutoSave tests the count, so an auto-save that comes up while a scope is open, for example from
// a dialog's event loop during a save, does nothing.
DocumentBusyScope::DocumentBusyScope()
{
    ++saveSeam().busy;
}

DocumentBusyScope::~DocumentBusyScope()
{
    --saveSeam().busy;
}

// ---------------------------------------------------------------------------
// Rules.

int makeBackupName(std::string* result, const std::string& path, bool create)
{
    // "/d.x/a.b.pdf" splits into "/d.x/", "a.b" and ".pdf" and gives "/d.x/a.b backup.pdf". Taking
    // the folder off first keeps a dot in its name from being read as the start of the extension.
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
    std::string candidate = folder + name + " backup" + extension;
    // Without create nothing on disk is tested: the name is the first choice only, and the copy
    // made later may get a numbered one.
    if (!create) {
        *result = candidate;
        return 0;
    }
    // A candidate in the way is replaced only when it is a file this process
    // may replace; a folder or a protected file moves on to the next number.
    auto replaceable = [&folder](const std::string& file) {
        struct stat st;
        // A free name will do when the folder can be written to. Any other failure of lstat, such
        // as no right to search the folder, refuses the name.
        if (lstat(file.c_str(), &st) != 0)
            return errno == ENOENT && access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
        if (S_ISDIR(st.st_mode))
            return false;
        return access(file.c_str(), W_OK) == 0 && access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    };
    // Up to eleven names are tried: the plain one, then " backup01" to " backup10". An old backup
    // that may be replaced is taken at once, so numbers appear only when something blocks the
    // names before them.
    for (int number = 0; number <= 10; ++number) {
        if (number > 0) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, " backup%02d", number);
            candidate = folder + name + suffix + extension;
        }
        if (candidate.size() >= 4096)
            return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "File name too long");
        if (replaceable(candidate)) {
            *result = candidate;
            return 0;
        }
    }
    return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write backup file '%s'", candidate.c_str());
}

// 0 means either that the copy was made or that none is wanted (preference off, or batch mode), so
// it does not prove that a backup exists. systemError may be null and gets an errno only when the
// copying itself fails.
int makeBackupCopy(const std::string& path, int* systemError)
{
    if (systemError)
        *systemError = 0;
    TembraPreferences* prefs = savePrefs();
    if ((prefs && !prefs->backupOnSave) || ipGetBatchMode())
        return 0;
    if (path.empty())
        return OLK_SET_ERROR(OLK_E_BAD_FILENAME, "Invalid filename for backup");
    std::string backup;
    if (int rc = makeBackupName(&backup, path, true))
        return rc;
    saveStatus("Creating Backup...");
    // Cleared so that a copy that fails without setting errno does not report an older error.
    errno = 0;
    // The copy replaces an old backup only once it is whole.
    if (olkCopyFile(path.c_str(), backup.c_str(), nullptr) != 0) {
        // errno is kept before the calls below can change it. The copy's own error then gives way
        // to one that names the backup file.
        int saved = errno;
        if (systemError)
            *systemError = saved;
        olkClearError();
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write backup file '%s'", backup.c_str());
    }
    saveStatus("Ready");
    return 0;
}

int editingLevelForSave(int preferenceLevel, int maxGidLoaded, int maxGidNow, uint64_t fileSize)
{
    // Only level 1 is ever lowered; other levels are the caller's choice and pass through.
    if (preferenceLevel != 1)
        return preferenceLevel;
    // 30 is counted for each id added since loading. 10,000 new ids give 300,000, above the floor
    // of 204,800: in a file of 900,000 that is a share of 0.33 and the level drops to 0, in one of
    // 2,000,000 it is 0.15 and level 1 stays.
    uint64_t estimate = static_cast<uint32_t>(30u * static_cast<uint32_t>(maxGidNow - maxGidLoaded));
    if (estimate > kSaveGrowthFloor && fileSize > 0 && static_cast<double>(estimate) / fileSize > 0.3)
        return 0;
    // Without a file size there is no share to work out, so the growth alone decides.
    if (estimate > kSaveGrowthFloor && fileSize == 0)
        return 0;
    return preferenceLevel;
}

int serialiseForSave(const std::string& output, CTembraSoloDoc* doc, bool templateFlag)
{
    IPDoc* pdf = doc ? doc->GetPdDoc() : nullptr;
    if (!pdf)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document to save");
    // An empty table takes the place of the document's page callbacks before writing, and this
    // function does not put the old ones back.
    OLKPageCallbacks table {};
    olkDocSetPageCallbacks(doc->GetOlkDoc(), &table);
    // The level is a process-wide setting, changed for this one call and put back whether it
    // succeeds or fails. A return added in between would leave it changed for later saves.
    int saved = ipGetAddQuarnInfo();
    int loaded = 0, next = 0;
    ipDocGetMaxGID(pdf, &loaded, &next);
    uint64_t size = 0;
    struct stat st;
    // The size of the file the document was read from, not of the output; it stays 0 when there is
    // no such file.
    if (const char* path = ipDocGetPath(pdf); path && stat(path, &st) == 0)
        size = static_cast<uint64_t>(st.st_size);
    ipSetAddQuarnInfo(editingLevelForSave(saved, loaded, next, size));
    int rc = ipDocSerialise(output.c_str(), pdf, 0, 0, 0, templateFlag ? 1 : 0, nullptr, 0);
    ipSetAddQuarnInfo(saved);
    return rc;
}

// Works only on its arguments, so it can be tried with made-up times. With an interval of 10
// minutes and the clock at 1000, a new change is not due at 1599; at 1600 it is, and the clock
// moves to 1600.
bool autoSaveDue(AutoSaveClockState* state, bool modified, int changeCount, int intervalMinutes, int64_t now)
{
    if (modified && changeCount != state->savedChangeCount) {
        // The first check that finds a change starts the clock, so that the whole interval passes
        // before the first auto-save, whatever value the clock held.
        if (!state->firstCheckDone) {
            state->firstCheckDone = true;
            state->clock = now;
        }
        if (now - state->clock < static_cast<int64_t>(intervalMinutes) * 60)
            return false;
        state->clock = now;
        // savedChangeCount is left alone here. AutoSave stores the new count only after a
        // successful write, so a failed one falls due again after another interval.
        return true;
    }
    // While there is nothing new to save, each check moves the clock on, so the interval runs from
    // the last idle check and not from the last auto-save.
    state->clock = now;
    return false;
}

int documentChangeCount(CTembraSoloDoc* doc)
{
    IPDoc* pdf = doc ? doc->GetPdDoc() : nullptr;
    return pdf && pdf->selection ? static_cast<int>(pdf->selection->changeCount) : 0;
}

// ---------------------------------------------------------------------------
// The view after the save.

void restoreViewAfterSave(CTembraSoloDoc* doc, int zoomMode, int page, double zoomFactor, double scrollX,
    double scrollY, int mouseMode)
{
    // The caller has to put the new handle in the document first; without one nothing is restored.
    OLKDoc* handle = doc->GetOlkDoc();
    if (!handle)
        return;
    doc->SetPageCount(olkDocGetNumPages(handle));
    // A cancel while links are gathered does not count as a failure: its error is cleared and the
    // view is still restored. With another error the view is left alone.
    int links = olkDocGatherLinks(handle);
    if (links == OLK_E_CANCEL)
        olkClearError();
    CTembraSoloView* view = doc->GetSoloView();
    if ((links == 0 || links == OLK_E_CANCEL) && view && page >= 0) {
        view->resetForDocument();
        // The page from before the save is held within the new count: 0-based page 9 of a document
        // that now has 8 pages becomes 7.
        view->setCurrentPage(page < doc->GetPageCount() ? page : doc->GetPageCount() - 1);
        view->setMouseMode(mouseMode);
        // The scroll position was measured at the old zoom, so the zoom is put back before it.
        view->setZoom(static_cast<float>(zoomFactor));
        view->setZoomMode(zoomMode);
        view->setScrollPosition(QPoint(static_cast<int>(scrollX), static_cast<int>(scrollY)));
    }
    olkClearError();
    const DocumentServices& services = documentServices();
    if (services.startHistory)
        services.startHistory(doc);
    if (services.refreshPanes)
        services.refreshPanes(doc, true);
    IPDoc* pdf = doc->GetPdDoc();
    // For a collection, or a member of one, the collection's initial entry is opened, whichever
    // member was shown before.
    if (pdf && (ipDocIsCollection(pdf) || ipDocGetParentCollection(pdf))) {
        IPDoc* collection = ipDocGetParentCollection(pdf) ? ipDocGetParentCollection(pdf) : pdf;
        doc->OpenCollectionMember(ipDocGetInitialEntry(collection));
    }
}

// ---------------------------------------------------------------------------
// The save.

namespace {

// The cancel test of the save's reporter: the dialog's own, after its Cancel
// was pressed when the seam asks for it at this test.
int saveCancelTest(void* dialog)
{
    SaveSeam& s = saveSeam();
    // The counter goes up before it is compared, so a request for 1 cancels at the first test. The
    // answer still comes from the dialog, so this cancel takes the same way as a user's.
    if (++s.cancelTests == s.cancelAt && dialog)
        static_cast<CProgressDialog*>(dialog)->reject();
    return progressCancelled(dialog);
}

// The progress dialog over the view (or the main window) while the save
// runs. Its reporter is the serialiser's, whose progress calls test for a
// cancel; once the output is checked the cancel ends, so that nothing can
// stop the replacement and the reload half way.
class SaveProgress
{
public:
    // The reporter is a process-wide setting, so the one in use is remembered here and put back by
    // the destructor.
    explicit SaveProgress(CTembraSoloDoc* doc)
        : m_previous(ipGetProgress())
    {
        saveSeam().cancelTests = 0;
        QWidget* over = doc->GetSoloView() ? static_cast<QWidget*>(doc->GetSoloView()) : getMainWindowHandle();
        m_progress = std::make_unique<DocumentLoadProgress>(over, documentEngineSlot(), "Saving document");
        if (OLKProgress* reporter = m_progress->reporter())
            reporter->cancelTest = saveCancelTest;
        ipSetProgress(m_progress->reporter());
    }
    ~SaveProgress()
    {
        // The old reporter is put back before the dialog is destroyed, or the setting would point
        // at a reporter that no longer exists.
        ipSetProgress(m_previous);
        m_progress.reset();
        saveSeam().cancelAt = 0;
    }
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;
    bool cancelled() const { return m_progress->dialog()->IsCancelled(); }
    void endCancel()
    {
        // A flag already raised is cleared along with the test, so that an earlier cancel does not
        // reach the reload.
        if (OLKProgress* reporter = m_progress->reporter()) {
            reporter->cancelTest = nullptr;
            reporter->cancelled = 0;
        }
        m_progress->dialog()->setCancelEnabled(false);
    }

private:
    OLKProgress* m_previous;
    std::unique_ptr<DocumentLoadProgress> m_progress;
};

// Removes the output of an earlier failed replacement once nothing reads it.
void saveDropLeftover(CTembraSoloDoc* doc)
{
    if (doc->m_saveLeftover.empty())
        return;
    IPDoc* pdf = doc->GetPdDoc();
    const char* reading = pdf ? ipDocGetPath(pdf) : nullptr;
    // The leftover can be the very file the document reads after a failed replacement.
    // OnSaveDocument therefore calls this only after a reload from the new file, and a file still
    // being read is not deleted.
    if (!reading || doc->m_saveLeftover != reading)
        unlink(doc->m_saveLeftover.c_str());
    doc->m_saveLeftover.clear();
}

// Keeps the code and the text for lastSaveError and lastSaveMessage, shows the box and returns
// false, so a caller can end with it. An empty message is filled from the current error, which is
// why that error is cleared only afterwards.
bool saveFailed(const std::string& message, int code)
{
    std::string text = message;
    if (text.empty())
        text = std::string(kSaveMsgFailed) + "\n" + saveErrorText();
    saveSeam().lastError = code ? code : olkErrorOr(OLK_E_WRITE_FAILED);
    saveSeam().lastMessage = code == OLK_E_CANCEL ? std::string("Cancel") : text;
    olkClearError();
    // A cancel is the user's own choice and not shown.
    if (code != OLK_E_CANCEL)
        messageBoxWithError(text.c_str(), false, false);
    saveStatus("Ready");
    return false;
}

} // namespace

// The order of the steps is the rule to keep. Until the old handle is freed, a failure or a cancel
// leaves the target file and the open document in place. From then until the reload the document
// has no handle, so each way on has to lead through the reload.
bool OnSaveDocument(CTembraSoloDoc* doc, const std::string& path)
{
    if (!doc || !doc->GetOlkDoc() || path.empty())
        return false;
    DocumentBusyScope busy;
    // Paths compare exactly: on this system two names differing in case are
    // two files.
    bool differs = path != doc->GetPathName() || doc->m_savingTemplate;
    // Taken before anything changes, since the reset and the reload lose these values. Page -1
    // tells restoreViewAfterSave that there was no view.
    CTembraSoloView* view = doc->GetSoloView();
    int zoomMode = view ? view->getZoomMode() : 0;
    double zoomFactor = view ? view->getZoom() : 1.0;
    int page = view ? view->getCurrentPage() : -1;
    QPoint scroll = view ? view->getScrollPosition() : QPoint();
    int mouseMode = view ? view->getMouseMode() : 0;
    TembraPreferences* prefs = savePrefs();
    IPDoc* pdf = doc->GetPdDoc();
    olkClearError();

    // Only a save over the document's own file makes a backup; Save As and a template save do not
    // write over that file.
    if (!differs) {
        if (ipDocHasRedactions(pdf) && prefs && prefs->backupOnSave) {
            std::string backupName;
            makeBackupName(&backupName, path, false);
            int answer = redactSavePrompt(getMainWindowHandle(), backupName);
            if (answer == kSaveRedactCancel)
                return false;
            // This changes the preference record itself, so it holds beyond this save.
            if (answer == kSaveRedactBackupOff)
                prefs->backupOnSave = 0;
        }
        int systemError = 0;
        // The same condition as in makeBackupCopy, repeated so that the fault step fires only when
        // a copy would be made. The two have to change together.
        bool backups = !(prefs && !prefs->backupOnSave) && !ipGetBatchMode();
        int rc = backups ? saveFaultFail("backup") : 0;
        if (rc == 0)
            rc = makeBackupCopy(path, &systemError);
        if (rc == 0 && backups)
            saveFaultKill("backup");
        // A failed backup is reported but does not stop the save. The error is cleared so that a
        // later step is not blamed for it.
        if (rc != 0) {
            std::string text = saveFormatTwo(kSaveMsgBackupFailed, saveErrorText(), saveSystemText(systemError));
            messageBoxWithError(text.c_str(), false, false);
            olkClearError();
        }
    }
    saveStatus("Saving...");

    // The fallback copy of the document's current file, private to this process.
    char fallback[4096];
    if (olkTempFileName(fallback, sizeof fallback) != 0)
        return saveFailed(std::string(kSaveMsgNoFallbackName) + "\n" + saveErrorText(), olkGetError());
    bool fallbackComplete = false;
    const char* current = ipDocGetPath(pdf);
    // The copy is taken from the file the document reads, which need not be path: after a failed
    // replacement it is the leftover output. When copying fails the user is told and the save goes
    // on without a way back.
    if (current && *current && !doc->m_savingTemplate && !ipGetBatchMode()) {
        int rc = saveFaultFail("fallback");
        if (rc == 0)
            rc = olkCopyFile(current, fallback, nullptr);
        if (rc == 0) {
            fallbackComplete = true;
            saveFaultKill("fallback");
        } else {
            std::string text = std::string(kSaveMsgFallbackFailed) + "\n" + saveErrorText();
            messageBoxWithError(text.c_str(), false, false);
            olkClearError();
        }
    }
    // Each return from here on has to call this, or the copy stays on disk.
    auto dropFallback = [&fallback]() { unlink(fallback); };

    // The output: a fresh name beside the file it replaces, so that the
    // replacement is one rename in one folder.
    std::string target = saveReplacementTarget(path);
    // "/d/a.pdf" gives "/d/a.pdf.save-" and six characters chosen by mkstemp. The same folder also
    // means the same file system, and rename does not work across two.
    std::string output = target + ".save-XXXXXX";
    int fd = mkstemp(output.data());
    if (fd < 0) {
        int saved = errno;
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", output.c_str(), saveSystemText(saved).c_str());
        dropFallback();
        return saveFailed("", OLK_E_CREATE_FAILED);
    }
    close(fd);
    // The name is ours; the serialiser writes its own temporary beside it and
    // renames it to this name only when complete, so nothing half written
    // ever carries the name.
    unlink(output.c_str());

    std::string message;
    int saveError = 0;
    bool reloaded = false;
    // Declared outside the block below because the passwords are needed again after the reload.
    KeptPasswords passwords;
    {
        // The block ends the progress dialog before saveFailed shows its box.
        SaveProgress progress(doc);
        saveSetAuthor();
        // Read while the old document still exists. They go into the process-wide settings before
        // the write and onto the reloaded document at the end.
        passwords.userLength = ipDocGetUserPassword(pdf, passwords.user);
        passwords.ownerLength = ipDocGetOwnerPassword(pdf, passwords.owner);
        ipSetUserPassword(passwords.user, passwords.userLength);
        ipSetOwnerPassword(passwords.owner, passwords.ownerLength);
        OLK_LOG("Saving PDF to '%s'\n", output.c_str());
        int rc = saveFaultFail("output-written");
        if (rc == 0)
            rc = serialiseForSave(output, doc, doc->m_savingTemplate != 0);
        if (rc == 0) {
            saveFaultKill("output-written");
            // The new file keeps the permissions of the one it replaces.
            struct stat st;
            // Done before the rename, so that the file does not appear under its final name with
            // other permissions. 07777 covers the set-id and sticky bits too. When there is no
            // file to replace, the output keeps its own mode.
            if (stat(target.c_str(), &st) == 0)
                chmod(output.c_str(), st.st_mode & 07777);
            rc = saveFaultFail("output-verified");
        }
        if (rc == 0) {
            // Nothing is replaced by a file that does not open as the document.
            IPDoc* check = ipDocCreate(output.c_str());
            // The output has to open and to have as many pages as the document in memory; -1
            // stands for a file that did not open.
            int expected = ipDocGetPageCount(pdf);
            int found = check ? ipDocGetPageCount(check) : -1;
            if (check)
                ipDocFree(check);
            if (!check)
                rc = olkErrorOr(OLK_E_WRITE_FAILED);
            else if (found != expected)
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "The saved file has %d pages where the document has %d",
                    found, expected);
            else
                saveFaultKill("output-verified");
        }
        // A Cancel pressed up to here still leaves the file as it was.
        if (rc == 0 && progress.cancelled())
            rc = OLK_SET_ERROR(OLK_E_CANCEL, "User cancelled operation");
        if (rc == 0) {
            progress.endCancel();
            rc = saveFaultFail("handle-freed");
        }
        // Nothing has been replaced yet: the output is removed, and the old document is still open
        // with its changes.
        if (rc != 0) {
            saveError = rc;
            message = std::string(kSaveMsgFailed) + "\n" + saveErrorText();
            unlink(output.c_str());
        } else {
            // The view lets go of the document before the handle it draws from is freed.
            if (view)
                view->resetForDocument();
            doc->m_openingProject = 0;
            // The changes are in the output now: the auto-saved copy goes with
            // the old handle, which is freed before the file it reads changes.
            doc->m_autoSaveSettled = 1;
            // Loaded flag and pointer are cleared before the release, so that code running during
            // it finds no document instead of one being freed. The local pdf must not be used from
            // here on; the end of the function asks for the document again.
            doc->m_loaded = 0;
            doc->pdDoc = nullptr;
            doc->ReleaseOlkDoc(false);
            saveFaultKill("handle-freed");
            std::string reloadPath = path;
            bool replaced = false;
            errno = 0;
            // A fault set here skips the rename. The second branch below builds the same message
            // without a system text, since there is no errno to explain.
            rc = saveFaultFail("replaced");
            if (rc == 0 && std::rename(output.c_str(), target.c_str()) != 0) {
                int saved = errno;
                OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Can not copy %s to %s", output.c_str(), path.c_str());
                rc = OLK_E_WRITE_FAILED;
                message = saveFormatTwo(kSaveMsgBackupFailed, saveErrorText(), saveSystemText(saved));
            } else if (rc != 0) {
                message = saveFormatTwo(kSaveMsgBackupFailed, saveErrorText(), "");
            }
            if (rc == 0) {
                replaced = true;
                saveFaultKill("replaced");
            } else {
                // The target still holds the old contents and the changes exist only in the
                // output, so the document goes on from there. The file is noted for removal after
                // a later successful save, and this save still counts as failed.
                saveError = rc;
                reloadPath = output;
                doc->m_saveLeftover = output;
            }
            OLK_LOG("Reloading doc after save from '%s'\n", reloadPath.c_str());
            // The message is already built, so the error can go; what olkErrorOr finds below then
            // belongs to the reload.
            olkClearError();
            OLKDoc* handle = nullptr;
            if (saveFaultFail("reloaded") == 0)
                handle = olkDocCreate(documentEngineSlot(), reloadPath.c_str(), olkDocDefaultFeatures() & ~0x400u);
            if (handle) {
                // The handle has to be in the document before restoreViewAfterSave, which reads
                // the page count and the links from it.
                doc->m_olkDoc = handle;
                doc->m_loaded = 1;
                reloaded = true;
                saveFaultKill("reloaded");
                restoreViewAfterSave(doc, zoomMode, page, zoomFactor, scroll.x(), scroll.y(), mouseMode);
            } else {
                int code = olkErrorOr(OLK_E_OPEN_FAILED);
                const char* codeText = olkErrorCodeText(code);
                message = saveFormatTwo(kSaveMsgReloadFailed, codeText ? codeText : "", saveErrorText());
                saveError = code;
                // The document's own path, not the one being saved to. After a failed Save As that
                // file has not been written to and is simply opened again.
                std::string own = doc->GetPathName();
                olkClearError();
                // The file as it was before the save, when a complete copy of it exists.
                if (!differs && replaced && fallbackComplete && olkCopyFile(fallback, own.c_str(), nullptr) != 0)
                    olkClearError();
                if (!own.empty())
                    doc->OnOpenDocument(own);
                if (differs)
                    doc->SetModifiedFlag(false);
            }
        }
    }
    dropFallback();
    if (saveError != 0) {
        return saveFailed(message, saveError);
    }
    doc->SetModifiedFlag(false);
    doc->m_autoSaveChangeCount = 0;
    // The reload made a new document object, so the kept passwords are set on it; the next save
    // reads them from there.
    if (IPDoc* now = doc->GetPdDoc()) {
        ipDocSetUserPassword(now, passwords.user, passwords.userLength, 0);
        ipDocSetOwnerPassword(now, passwords.owner, passwords.ownerLength, 0);
    }
    saveDropLeftover(doc);
    saveStatus("Ready");
    OLK_LOG("OUT: Save Complete\n");
    (void)reloaded;
    return true;
}

// ---------------------------------------------------------------------------
// Save As checks.

namespace {

bool saveAskUserName()
{
    // The question comes only when the profile holds no name. Declining it stops the save, and
    // DoSave then reports a cancel.
    if (hasProfileUserName())
        return true;
    std::string name;
    bool given = saveSeam().namePrompt ? saveSeam().namePrompt(&name) : askUserNameWithDialog(&name, getMainWindowHandle());
    if (!given)
        return false;
    // The name goes from UTF-8 to UTF-16 here, and the cast below relies on IChar being 16 bits
    // wide.
    std::u16string text = QString::fromStdString(name).toStdU16String();
    setProfileUserName(reinterpret_cast<const IChar*>(text.c_str()));
    return true;
}

bool savePasswordAcceptable(CTembraSoloDoc* doc)
{
    // Checked again after each visit to the security dialog, since the new choice may have the
    // same fault. The loop ends with acceptable settings or with a cancel in either dialog.
    for (;;) {
        IPDoc* pdf = doc->GetPdDoc();
        int revision = 0;
        // The refusal is about 128-bit keys: a file of revision 3 may still
        // carry a 40-bit key (version 1), which saves as it came.
        int version = ipDocGetEncryptMethod(pdf, &revision);
        char user[33] = {};
        int length = ipDocGetUserPassword(pdf, user);
        std::memset(user, 0, sizeof user);
        // Refusal needs all three: revision 3 or higher, version 2 or higher, and exactly three
        // bytes. A password of two or four bytes passes.
        if (revision < 3 || version < 2 || length != 3)
            return true;
        if (msgBoxShow(getMainWindowHandle(), kSaveMsgShortPassword, getProductName(), MB_OKCANCEL | MB_ICONEXCLAMATION)
            != IDOK)
            return false;
        if (!runSecurityDialog(doc, getMainWindowHandle()))
            return false;
    }
}

bool saveCollectionAcceptable(CTembraSoloDoc* doc)
{
    IPDoc* pdf = doc->GetPdDoc();
    // From a member the parent collection is checked, so changes in the other members count as
    // well.
    IPDoc* collection = ipDocGetParentCollection(pdf) ? ipDocGetParentCollection(pdf) : pdf;
    if (!ipDocIsCollection(collection))
        return true;
    int count = 0;
    IPCollectionEntry* entries = ipDocGetCollectionEntries(collection, &count);
    bool modified = false;
    // An entry without a child has no document that could have been modified and is passed over.
    for (int i = 0; entries && i < count; ++i)
        if (entries[i].child && ipDocIsModified(entries[i].child))
            modified = true;
    return !modified || runCollectionDialog(doc, getMainWindowHandle());
}

std::string saveAskPath(CTembraSoloDoc* doc)
{
    QString chosen = QFileDialog::getSaveFileName(getMainWindowHandle(), QString(),
        QString::fromStdString(doc->GetPathName()), QStringLiteral("PDF Files (*.pdf)"));
    // Empty when the dialog is cancelled; DoSave then writes nothing and its result stays a
    // cancel.
    return chosen.toStdString();
}

} // namespace

bool DoSave(CTembraSoloDoc* doc, const std::string& path, bool replace)
{
    // Cancel is the result until something else is known. A refused question or check leaves it
    // so, saveFailed overwrites it with the real error, and success clears it.
    saveSeam().lastError = OLK_E_CANCEL;
    saveSeam().lastMessage = "Cancel";
    if (!doc || !doc->GetOlkDoc())
        return false;
    bool result = false;
    // Evaluated left to right, so a refusal at one question keeps the later ones from being asked.
    if (saveAskUserName() && savePasswordAcceptable(doc) && saveCollectionAcceptable(doc)) {
        IPDoc* pdf = doc->GetPdDoc();
        bool checked = true;
        TembraPreferences* prefs = savePrefs();
        if (saveSeam().flightCheck) {
            // The document's own FlightCheckDocs entry asks for the check even in batch mode.
            // Otherwise the preference decides, and batch mode skips it.
            if (ipDictGetQuietStr(ipDocLookupPrivateDict(pdf), "FlightCheckDocs", -1))
                checked = saveSeam().flightCheck("Preparing Problem Report");
            else if (!ipGetBatchMode() && prefs && prefs->checkForOverset)
                checked = saveSeam().flightCheck("Preparing to Save");
        }
        if (checked) {
            if (!doc->m_savingTemplate) {
                ipDocClearTemplate(pdf);
                doc->m_wasTemplate = 0;
            }
            try {
                // A given path is used as it is. With an empty one, Save As and a document without
                // a name ask for a path, and a plain Save falls back to the current one. An empty
                // answer saves nothing.
                std::string target = path;
                // Save without a path of its own asks for one, as Save As does.
                if (target.empty() && (!replace || doc->GetPathName().empty() || doc->m_wasTemplate))
                    target = saveAskPath(doc);
                else if (target.empty())
                    target = doc->GetPathName();
                if (!target.empty() && OnSaveDocument(doc, target)) {
                    doc->UpdateTitle();
                    saveSeam().lastError = 0;
                    saveSeam().lastMessage.clear();
                    result = true;
                }
            } catch (const std::exception&) {
                saveSeam().lastError = OLK_E_INTERNAL;
                saveSeam().lastMessage = kSaveMsgException;
                messageBoxWithError(kSaveMsgException, false, false);
            }
        }
    }
    // Reached after a refusal or a failure too, so the template setting holds for one attempt and
    // has to be made again for the next.
    doc->m_recovered = 0;
    doc->m_savingTemplate = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Auto-save.

int lastSaveError()
{
    return saveSeam().lastError;
}

const std::string& lastSaveMessage()
{
    return saveSeam().lastMessage;
}

void ResetAutoSaveClock(CTembraSoloDoc* doc)
{
    if (doc)
        doc->m_autoSaveClock = saveClockNow();
}

void AutoSave(CTembraSoloDoc* doc)
{
    TembraPreferences* prefs = savePrefs();
    if (documentBusy() || !prefs || !prefs->doAutoSave || !doc || !doc->GetOlkDoc())
        return;
    // A document without a file of its own (untitled, the new-document
    // template, a print project) has nowhere beside it to auto-save to.
    if (doc->GetPathName().empty() || doc->m_wasTemplate || !doc->m_projectBase.empty())
        return;
    SaveSeam& s = saveSeam();
    // The rule works on a copy put together from the document's fields and one process-wide flag.
    // Clock and flag are written back even when nothing is due, or the interval would never start.
    AutoSaveClockState state;
    state.clock = doc->m_autoSaveClock;
    state.savedChangeCount = doc->m_autoSaveChangeCount;
    state.firstCheckDone = !s.firstAutoSaveCheck;
    // Taken before the write, so the count stored on success is that of the state that was
    // written.
    int changeCount = documentChangeCount(doc);
    bool due = autoSaveDue(&state, doc->IsModified(), changeCount, prefs->autoSaveInterval, saveClockNow());
    s.firstAutoSaveCheck = !state.firstCheckDone;
    doc->m_autoSaveClock = state.clock;
    if (!due)
        return;
    // Opened only once an auto-save is due, so that the checks above do not mark the document
    // busy.
    DocumentBusyScope busy;
    saveStatus("Auto-saving backup...");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OLKPageCallbacks table {};
    olkDocSetPageCallbacks(doc->GetOlkDoc(), &table);
    saveSetAuthor();
    olkClearError();
    // Named after the document's own file, also while it reads the output
    // of a failed replacement: that is where the next open looks for it.
    int rc = saveFaultFail("autosave-written");
    if (rc == 0)
        rc = ipDocWriteAutoSave(doc->GetPdDoc(), doc->GetPathName().c_str(), 0, nullptr);
    if (rc == 0)
        saveFaultKill("autosave-written");
    if (doc->GetSoloView())
        doc->GetSoloView()->viewport()->update();
    // Override cursors stack in Qt, so this has to be reached once for each one set, also after a
    // failed write.
    QApplication::restoreOverrideCursor();
    saveStatus("Ready");
    if (rc == 0) {
        doc->m_autoSaveChangeCount = changeCount;
        return;
    }
    // Reported once for this state of the document: the next change tries again.
    std::string text = std::string(kSaveMsgAutoSaveProblem) + "\n" + saveErrorText();
    olkClearError();
    // Further tries at the same change count go on each interval but show no second box. The
    // remembered count belongs to the process, not to one document.
    if (s.reportedAutoSaveFailure != changeCount) {
        s.reportedAutoSaveFailure = changeCount;
        messageBoxWithError(text.c_str(), false, false);
    }
}
