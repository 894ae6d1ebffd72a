/*
 * Takes a document from a given path to a loaded engine handle and back out again. An open runs
 * from OnOpenDocument through OpenPdfFile and loadPDFutf8 to _loadPDFutf8, which opens the new
 * file first and closes the old document after that succeeds. A close runs through CloseDocument
 * to ReleaseOlkDoc, which halts the pane workers, settles what becomes of the auto-saved copy and
 * lets go of the handle before the engine may be freed. Services, pane workers and the password
 * prompt sit in process-wide slots that other modules fill, and an empty slot means a built-in
 * form or no action. Failures travel as return codes plus the library's current error, so steps
 * whose failure does not matter clear that error behind them.
 */
#include "windows/source/solo/tembrasolodoc.h"

#include "global/core/diag.h"
#include "global/core/olkthreads.h"
#include "global/files/olkprogress.h"
#include "global/files/file.h"
#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "ipbookmarks.h"
#include "ipdest.h"
#include "ipdocprivate.h"
#include "ipfield.h"
#include "ipfontlist.h"
#include "ippage.h"
#include "ipsettings.h"
#include "platform/qt/msgbox.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"
#include "tembra3/tembraprefs.h"
#include "platform/qt/commands.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/passworddlg.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/strres.h"
#include "windows/source/utils/winutils.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Texts of the open's boxes (English; the string table's own ids).
constexpr const char* kCannotOpen = "Cannot open PDF file:\n\"%s\"\n\n%s";
constexpr const char* kFileMissing = "File does not exist";
// The password prompt's own words: the user was asked and gave none that opened the file.
constexpr const char* kPasswordRequired = "A password is required to view this document";
constexpr const char* kLoading = "Loading...";
constexpr const char* kReady = "Ready";
constexpr const char* kRecoverQuestion = "An 'autosave' backup of this file exists from a\nprevious editing "
                                         "session.\n\nWould to like to open the backup instead?";
constexpr const char* kRecoverFailed = "Failed to open backup. Opening original instead";
constexpr const char* kAutoSaveDirect = "Auto-save files cannot be opened directly. Open the original file; "
                                        "the program offers to recover its auto-saved copy.";
constexpr const char* kStopFindFirst = "Please stop the 'Find' operation first.";
constexpr const char* kProtectedCaption = "Protected Document";
constexpr const char* kProtectedText = "You will be unable to edit this document unless\ryou know the password.";
constexpr int kExitCommand = 57665;
// A mask for the permission word, not an index: permissions of 12 contain it (12 & 8 is 8),
// permissions of 4 do not.
constexpr int kPermissionModify = 8;

// A local static is built on the first call, so services can be installed during static
// initialisation whatever the order of the source files. The members start out empty and are
// tested before they are called.
DocumentServices& docServicesSlot()
{
    static DocumentServices services;
    return services;
}

// When both locks are needed, ReleaseOlkDoc takes the thumbnails lock first and the collection
// lock second, and gives them back in reverse. Other code that holds both must keep that order or
// risk a deadlock.
struct DocPaneWorkers {
    DocumentPaneWorker thumbnails;
    DocumentPaneWorker collection;
};
DocPaneWorkers& docWorkersSlot()
{
    static DocPaneWorkers workers;
    return workers;
}

// While this is empty, askForPassword falls back to the real dialog; a prompt set here answers in
// its place.
PasswordPrompt& docPromptSlot()
{
    static PasswordPrompt prompt;
    return prompt;
}

// Changes the ASCII letters alone and ignores the locale. Bytes of 0x80 and above pass through, so
// a UTF-8 name stays valid: "É.PDF" becomes "É.pdf".
std::string docLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The extension of the file name (after its folder), with its dot; "" for none.
std::string docFileExtension(const std::string& path)
{
    // A dot before the last slash belongs to a folder: in "/a.b/file" the slash is at 4 and the
    // dot at 2, so the file has no extension.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return path.substr(dot);
}

std::string docFileName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder stays in the result: "/tmp/job7.ini" gives "/tmp/job7", to which CloseDocument
// appends the endings of the files it deletes.
std::string docPathStem(const std::string& path)
{
    std::string extension = docFileExtension(path);
    return path.substr(0, path.size() - extension.size());
}

// The first %s takes a and later ones take b. Inserted text is not scanned again, so a file name
// that itself contains "%s" appears unchanged, which a second printf pass would not guarantee.
// Other percent signs are copied as they are.
std::string docFormatTwo(const char* format, const std::string& a, const std::string& b)
{
    std::string text;
    const char* p = format;
    int argument = 0;
    for (; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += argument++ == 0 ? a : b;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

int showDocumentBox(const std::string& text, unsigned type)
{
    return msgBoxShow(getMainWindowHandle(), text, getProductName(), type);
}

// The view or frame is optional everywhere: tests drive the document alone.
CTembraSoloApp* docApplication()
{
    return getSoloApp();
}

// Stops a pane worker and takes its lock; the caller releases what it took.
OLKLock* docStopAndHold(const DocumentPaneWorker& worker)
{
    // The stop request comes before the wait, so that the wait lasts no longer than the worker
    // needs to notice it. A null result means no lock is held, either because there is none or
    // because waiting failed, and the caller then has nothing to release.
    if (worker.stop)
        worker.stop();
    if (worker.lock && OLK_LOCK_WAIT(worker.lock) == 0)
        return worker.lock;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Rules

std::string trimOpenPath(const std::string& path)
{
    // Cuts blanks, tabs, line ends and other control bytes from the end; leading ones stay. The
    // cast matters where char is signed: the last byte of "é" in UTF-8 would be negative there,
    // compare below 32 and be cut off.
    size_t end = path.size();
    while (end > 0 && static_cast<unsigned char>(path[end - 1]) <= 32)
        --end;
    return path.substr(0, end);
}

bool isProjectFileName(const std::string& path)
{
    return docLowerAscii(docFileExtension(path)) == ".ini";
}

OpenKind classifyOpenPath(const std::string& path, bool projectMode)
{
    // An image only by the file's own extension: a folder named x.png may
    // hold PDF files.
    std::string extension = docLowerAscii(docFileExtension(path));
    // Images are tested before the project mode, so "scan.PNG" is an image even when every other
    // path would be taken as a project.
    for (const char* image : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp"})
        if (extension == image)
            return OpenKind::Image;
    if (projectMode || docFileExtension(path) == ".ini")
        return OpenKind::Project;
    return OpenKind::Pdf;
}

// Gives a view mode to set at once and a command to post, with -1 for "none". For setting 1, an A4
// page of 595 by 842 has a ratio of about 1.4 and fits the whole page; a strip of 100 by 1200 has
// 12 and fits the width. A width of 0, as from a page that did not load, also ends at the width
// without dividing by it. Setting 3 and unknown values leave the zoom alone.
InitialZoom initialZoomFor(int defaultZoom, double pageWidth, double pageHeight)
{
    switch (defaultZoom) {
    case 0: return {-1, 3394};
    case 1:
        // A very tall page (a long strip) reads better at the width.
        if (pageWidth > 0 && pageHeight / pageWidth < 10.0)
            return {CTembraSoloView::ZoomFitPage, 3395};
        return {CTembraSoloView::ZoomFitWidth, 3396};
    case 2: return {CTembraSoloView::ZoomFitWidth, 3396};
    case 4: return {CTembraSoloView::ZoomFitVisible, 3020};
    default: return {-1, -1};
    }
}

// Besides projects, the blank template is kept out, as the user never chose it, and so is a path
// whose file is not there.
bool recentFileAllowed(const std::string& path, bool projectMode)
{
    return !projectMode && !isProjectFileName(path) && path != newDocumentTemplatePath()
        && olkFileExists(path.c_str());
}

// The reason outranks the code: for a missing file or a password not given, the code is not looked
// at. A code that leads to no text is replaced by the general one, so the box does not end in an
// empty line.
std::string openFailureMessage(const std::string& path, int code, OpenFailure why)
{
    std::string words;
    if (why == OpenFailure::MissingFile)
        words = kFileMissing;
    else if (why == OpenFailure::NoPassword)
        words = kPasswordRequired;
    else
        words = loadErrorMessageUTF8(code);
    // A code without a text of its own (0, 3, or one the table does not
    // hold) is told as a failed open.
    if (words.empty())
        words = loadErrorMessageUTF8(OLK_E_OPEN_FAILED);
    return docFormatTwo(kCannotOpen, path, words);
}

// Replaces the whole set. A service left empty in the argument is unset afterwards, even if an
// earlier call had provided it.
void setDocumentServices(const DocumentServices& services)
{
    docServicesSlot() = services;
}

const DocumentServices& documentServices()
{
    return docServicesSlot();
}

void setDocumentPaneWorkers(const DocumentPaneWorker& thumbnails, const DocumentPaneWorker& collection)
{
    docWorkersSlot() = {thumbnails, collection};
}

void setPasswordPrompt(PasswordPrompt prompt)
{
    docPromptSlot() = std::move(prompt);
}

// On cancel the password is left untouched, so the caller must go by the return value and not by
// whether the string is empty.
bool askForPasswordWithDialog(int attempts, std::string* password, QWidget* parent)
{
    PasswordDlg dialog(attempts, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *password = dialog.password().toStdString();
    return true;
}

// UpdateTitle and recentFileAllowed recognise the template by comparing with this exact string,
// and ensureNewDocumentTemplate builds the same file name itself. A change of the name has to be
// made in both places.
std::string newDocumentTemplatePath()
{
    const char* fonts = GetBuiltInFontsDir();
    return std::string(fonts ? fonts : "") + "/New Document.pdt";
}

// Returns 0 when the file is already there, without looking at its contents, so a template that
// was replaced by hand is kept. Otherwise the PDF is put together in memory and its
// cross-reference offsets are counted from the growing text.
int ensureNewDocumentTemplate(const std::string& folder)
{
    std::string target = folder + "/New Document.pdt";
    if (olkFileExists(target.c_str()))
        return 0;
    // One blank A4 page. The numbers are fixed text: no locale reaches them.
    std::string pdf = "%PDF-1.4\n";
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>"};
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char line[24];
        // The offset is read before the object is appended, since the table needs where the object
        // starts. The header is 9 bytes long, so object 1 is at 9; it takes 49 bytes, which puts
        // object 2 at 58. Each entry must be exactly 20 bytes, blank and line end included,
        // because readers find entries by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Taken before the table is appended: startxref has to name the byte at which the word xref
    // begins.
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    // A temporary file beside the target, renamed into place once whole, so
    // a template is never seen half written.
    std::string temporary = target + ".XXXXXX";
    // mkstemp writes the chosen name over the X's in the string itself and creates the file, so
    // two processes making the template together get different temporary files.
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot create '%s'", target.c_str());
    // A short write counts as a failure, since a cut-off PDF has no usable table.
    bool written = write(fd, pdf.data(), pdf.size()) == static_cast<ssize_t>(pdf.size());
    // mkstemp makes the file readable by its owner alone; the template is shared, so others get
    // read access. The call stands before "&& written", here and for close, so that it runs even
    // after an earlier step failed and the descriptor is not leaked.
    written = fchmod(fd, 0644) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot write '%s'", target.c_str());
    }
    return 0;
}

// Calls release while the auto-saved copy is under another name, so that freeing the document
// cannot delete it. Without a copy, or when the name is not a regular file (lstat does not follow
// links), release runs directly. When the copy cannot be moved aside, release is not called, so a
// caller must not count on the document being freed.
void keepAutoSaveAcross(const std::string& path, const std::function<void()>& release)
{
    char autoSave[4096];
    struct stat st;
    if (path.empty() || ipDocAutoSavePath(autoSave, sizeof autoSave, path.c_str()) != 0
        || lstat(autoSave, &st) != 0 || !S_ISREG(st.st_mode)) {
        olkClearError();
        release();
        return;
    }
    // The copy waits under a private name of the same folder while the
    // document goes, and then comes back.
    std::string aside = std::string(autoSave) + ".XXXXXX";
    // This reserves an unused name by creating an empty file; the rename below then replaces that
    // file with the copy. The descriptor itself is not needed and is closed.
    int fd = mkstemp(aside.data());
    if (fd >= 0)
        close(fd);
    if (fd < 0 || std::rename(autoSave, aside.c_str()) != 0) {
        if (fd >= 0)
            unlink(aside.c_str());
        // Nothing to move it aside with: the document stays in memory
        // rather than take the copy with it.
        OLK_LOG("Auto-saved copy '%s' kept: the document is not freed\n", autoSave);
        return;
    }
    // From here the copy exists under the private name alone. If it cannot be moved back, it stays
    // there and the log names it, so the work can still be found.
    release();
    if (std::rename(aside.c_str(), autoSave) != 0)
        OLK_LOG("Auto-saved copy kept as '%s'\n", aside.c_str());
}

DocumentLoadProgress::DocumentLoadProgress(QWidget* over, Runway* engine, const char* caption)
    : m_engine(engine)
{
    m_dialog = new CProgressDialog(over);
    m_dialog->setObjectName("ProgressDialog4022");
    // Shown beside the work, not waited on: the load goes on under it.
    m_dialog->setModal(false);
    m_dialog->setCaption(caption);
    m_dialog->setRange(0, 100);
    if (over)
        m_dialog->move(over->mapToGlobal(over->rect().center()) - m_dialog->rect().center());
    m_dialog->show();
    // Without a reporter the dialog still shows, merely without steps. The engine is then left as
    // it was, and the destructor makes the same test before it restores anything.
    m_reporter = olkProgressCreate(100);
    if (!m_reporter)
        return;
    olkProgressSetCallbacks(m_reporter, progressSetTextUtf8, progressStep, progressCancelled, nullptr, m_dialog);
    m_reporter->istrMessage = progressSetText;
    // The engine's earlier reporter is remembered and given back at the end, so one load's
    // progress can run inside another operation that reports its own.
    m_previous = runwayGetProgress(engine);
    runwaySetProgress(engine, m_reporter);
}

// Hides the window alone. The reporter stays installed, so steps reported meanwhile still reach
// the dialog and show after resume.
void DocumentLoadProgress::pause()
{
    m_dialog->hide();
}

void DocumentLoadProgress::resume()
{
    m_dialog->show();
}

DocumentLoadProgress::~DocumentLoadProgress()
{
    // The order matters: the engine gets its former reporter back before this one is freed, and
    // the dialog goes last because the reporter's callbacks were given a pointer to it.
    m_dialog->hide();
    if (m_reporter) {
        runwaySetProgress(m_engine, m_previous);
        olkProgressFree(m_reporter);
    }
    delete m_dialog;
}

// Returns a reference so that creating the engine and setting it to null both act on the one
// shared pointer. With preferences present that pointer lives in them; the static serves while
// there are none.
Runway*& documentEngineSlot()
{
    static Runway* engine = nullptr;
    if (TembraPreferences* prefs = getTembraPreferences())
        return prefs->layoutEngine;
    return engine;
}

const char* getActivePdfFileNameGui()
{
    CTembraSoloDoc* document = getActiveDocument();
    IPDoc* pdf = document ? document->GetPdDoc() : nullptr;
    return pdf ? ipDocGetPath(pdf) : nullptr;
}

// ---------------------------------------------------------------------------
// The least forms of the services other modules provide.

namespace {

// Reuses an engine that is already there, which lets loadPDFutf8 and _loadPDFutf8 both ask for one
// during the same first load. An installed service has to accept the repeated call too.
int docStartRunway(CTembraSoloDoc* document)
{
    if (docServicesSlot().startRunway)
        return docServicesSlot().startRunway(document);
    Runway*& engine = documentEngineSlot();
    if (!engine)
        engine = runwayCreate(nullptr);
    return engine ? 0 : olkErrorOr(OLK_E_NOT_READY);
}

void docStopRunway(CTembraSoloDoc* document)
{
    if (docServicesSlot().stopRunway) {
        docServicesSlot().stopRunway(document);
        return;
    }
    // Being a reference, this also clears the shared pointer after the free, so the next load sees
    // no engine and creates a new one.
    Runway*& engine = documentEngineSlot();
    runwayFree(engine);
    engine = nullptr;
}

void docCallService(const std::function<void(CTembraSoloDoc*)>& service, CTembraSoloDoc* document)
{
    if (service)
        service(document);
}

void docRefreshPanes(CTembraSoloDoc* document, bool refill)
{
    if (docServicesSlot().refreshPanes)
        docServicesSlot().refreshPanes(document, refill);
}

// The status line takes one text in each interval and drops the others. A
// text of the document dropped so is offered again once the interval has
// passed, unless the document asked for another text meanwhile or another
// text has taken the line: a load that ends quickly must not leave
// "Loading..." behind.
unsigned& docStatusRequest()
{
    static unsigned request = 0;
    return request;
}

// Example: "Loading..." is request 7 and is shown; "Ready" comes at once as request 8 and is
// dropped. When the interval has passed, the line still reads "Loading..." and 8 is still the
// latest request, so "Ready" is offered again.
void docSetStatus(CMainFrame* frame, const std::string& text)
{
    if (!frame)
        return;
    // Counted even for a text that is shown at once, because that too must cancel an older text
    // still waiting for its retry.
    unsigned request = ++docStatusRequest();
    const char* before = getLastStatusText();
    std::string replaced = before ? before : "";
    if (setStatusText(text.c_str()) || replaced == text)
        return;
    // The timer belongs to the frame and dies with it; the guard covers the frame's pointer inside
    // the callback as well.
    QPointer<CMainFrame> guard(frame);
    QTimer::singleShot(kStatusThrottleMs, frame, [guard, text, replaced, request]() {
        const char* now = getLastStatusText();
        if (guard && request == docStatusRequest() && now && replaced == now)
            docSetStatus(guard, text);
    });
}

// A timer of 0 runs the command once control is back in the event loop, after the open has
// finished its own steps, instead of in the middle of them. Without a frame, or if it is destroyed
// first, the command is dropped.
void docPostCommand(CMainFrame* frame, int command)
{
    if (frame)
        QTimer::singleShot(0, frame, [command]() { commandsExecute(command); });
}

} // namespace

// ---------------------------------------------------------------------------
// The document

CTembraSoloDoc::CTembraSoloDoc()
{
    // Nothing has been started yet at this point, and the destructor ends the history again before
    // ReleaseOlkDoc does the same, so the service must put up with calls that have nothing to end.
    docCallService(docServicesSlot().endHistory, this);
}

NavView* CTembraSoloDoc::navView()
{
    return m_view;
}

// "/docs/a.pdf" gives "/docs", without the closing slash; an untitled document gives an empty
// string.
std::string CTembraSoloDoc::navDocumentFolder() const
{
    size_t slash = m_pathName.find_last_of('/');
    return slash == std::string::npos ? std::string() : m_pathName.substr(0, slash);
}

bool CTembraSoloDoc::navFindBookmark(const std::string& title, ViewDest* dest)
{
    IPDoc* doc = GetPdDoc();
    if (!doc)
        return false;
    int count = 0;
    // Several bookmarks may match. The first with exactly this title and a usable destination
    // wins; one whose destination cannot be read does not end the search.
    IPObj* items = ipBookmarkFindByTitle(doc, title.c_str(), &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        char text[IP_BOOKMARK_TITLE_SIZE];
        // The title as given, not merely alike in case.
        if (title == ipBookmarkGetTitleUTF8(&items[i], text) && items[i].type == IPOBJ_DICT)
            found = viewDestFromItem(doc, items[i].v.dict, dest) == 0;
    }
    // The array belongs to the caller and comes from malloc. The error is cleared afterwards so
    // that a bookmark that was not found does not look like the failure of a later call.
    std::free(items);
    olkClearError();
    return found;
}

QWidget* CTembraSoloDoc::navMainWindow()
{
    return m_frame ? getMainWindowHandle() : nullptr;
}

// The handle goes before the engine it was created from. Nothing is asked here: questions about
// unsaved changes belong to SaveModified, which has to run earlier.
CTembraSoloDoc::~CTembraSoloDoc()
{
    if (m_olkDoc) {
        docCallService(docServicesSlot().endHistory, this);
        ReleaseOlkDoc(false);
    }
    if (documentEngineSlot())
        docStopRunway(this);
}

void CTembraSoloDoc::SetTitle(const std::string& title)
{
    m_title = title;
    if (m_frame)
        m_frame->updateTitle();
}

// addToRecent is a wish that recentFileAllowed can still refuse, and without an application object
// there is no list to add to.
void CTembraSoloDoc::SetPathName(const std::string& path, bool addToRecent)
{
    CTembraSoloApp* application = docApplication();
    bool add = addToRecent && recentFileAllowed(path, application && application->projectMode);
    m_pathName = path;
    SetTitle(docFileName(path));
    if (add && application)
        application->AddToRecentFileList(path);
}

void CTembraSoloDoc::ResetTitleToUntitled()
{
    m_pathName.clear();
    SetTitle("Untitled");
}

// True means the caller may go on and drop the document. Without a save service the box cannot
// offer saving, so OK there means giving the changes up.
bool CTembraSoloDoc::SaveModified()
{
    if (!m_modified)
        return true;
    std::string text = "Save changes to " + (m_title.empty() ? std::string("Untitled") : m_title) + "?";
    const auto& save = docServicesSlot().doSave;
    if (save) {
        int answer = showDocumentBox(text, MB_YESNOCANCEL | MB_ICONQUESTION);
        // The save's own result is passed on, so a save that failed or was cancelled also stops
        // whatever wanted to close the document.
        if (answer == IDYES)
            return save(this, m_pathName, true);
        if (answer != IDNO)
            return false;
    } else if (showDocumentBox(text, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        return false;
    }
    // The user gave the changes up: their auto-saved copy may go with them.
    m_autoSaveSettled = 1;
    return true;
}

// Asks the handle afresh on each call, because RewrapIPDoc can put another handle in place. While
// m_loaded is 0 the answer is null even if a handle exists, which keeps callers away from a
// document that is being released.
IPDoc* CTembraSoloDoc::GetPdDoc()
{
    if (!m_loaded || !m_olkDoc)
        return nullptr;
    pdDoc = olkDocGetIPDoc(m_olkDoc);
    return pdDoc;
}

// A failed count must not reach the unsigned field: -1 would turn into 4294967295 pages.
void CTembraSoloDoc::SetPageCount(int count)
{
    if (count < 0)
        count = 0;
    m_pageCount = static_cast<unsigned>(count);
}

void CTembraSoloDoc::ForgetAnnotations()
{
    docCallService(docServicesSlot().forgetAnnotations, this);
}

bool CTembraSoloDoc::OnNewDocument()
{
    CTembraSoloApp* application = docApplication();
    if (m_olkDoc && !CloseDocument(false))
        return false;
    ResetTitleToUntitled();
    m_modified = false;
    m_invisibleTextWarnings = 0;
    if (application && application->pendingNewDocument) {
        // A blank document of the size asked for: the template opened as
        // an untitled document.
        m_openingProject = 1;
        const char* fonts = GetBuiltInFontsDir();
        int rc = ensureNewDocumentTemplate(fonts ? fonts : "");
        if (rc == 0)
            rc = OpenPdfFile(newDocumentTemplatePath());
        m_openingProject = 0;
        if (rc == 0) {
            ResetTitleToUntitled();
            stampPrinterOutput();
            m_autoSaveChangeCount = 0;
            m_modified = false;
            docRefreshPanes(this, true);
        }
    }
    if (m_view)
        m_view->setMouseMode(0);
    return true;
}

// The one entry for images, projects, PDF files and collection members. True does not always mean
// that a document is loaded: a path put off until start-up ends and an image also give true.
bool CTembraSoloDoc::OnOpenDocument(const std::string& given)
{
    m_openingProject = 0;
    m_lastOpenError = 0;
    m_lastOpenMessage.clear();
    // The default reason; OpenPdfFile and _loadPDFutf8 replace it when the file is missing or no
    // password was given, and the message box follows it.
    m_openFailure = OpenFailure::Library;
    std::string path = trimOpenPath(given);
    if (path.empty())
        return false;
    CTembraSoloApp* application = docApplication();
    // Nothing opens before start-up has finished: the path waits for its end.
    if (application && !application->startupComplete) {
        // There is room for one path, so a second request during start-up replaces the first.
        application->pendingOpenPath = path;
        return true;
    }
    bool projectMode = application && application->projectMode;
    OpenKind kind = classifyOpenPath(path, projectMode);
    if (kind == OpenKind::Image) {
        if (docServicesSlot().openImage)
            return docServicesSlot().openImage(this, path);
        if (application)
            application->noteOpenedFile(path);
        return true;
    }
    int rc = 0;
    if (kind == OpenKind::Project) {
        std::string pdf = path;
        if (!projectMode) {
            // The project file names its PDF as File0 in the section [PDF]; without that key the
            // open ends here with no message box. In project mode the given path is the PDF itself
            // and nothing is read.
            QSettings project(QString::fromStdString(path), QSettings::IniFormat);
            QVariant file = project.value("PDF/File0");
            if (!file.isValid())
                return false;
            pdf = file.toString().toStdString();
        }
        if (pdf.size() > 254)
            pdf.resize(254);
        m_openingProject = 1;
        rc = OpenPdfFile(pdf);
        m_openingProject = 0;
        // A project is a new, untitled document that is to be saved, every
        // page rewritten. A project whose PDF did not open leaves the
        // document that was open as it was.
        if (rc == 0) {
            ResetTitleToUntitled();
            // Set after the load, which clears the flag on its way out; set earlier, it would be
            // lost and closing would not ask.
            m_modified = true;
            if (IPDoc* doc = GetPdDoc())
                ipDocParseAllPages(doc);
            olkClearError();
            // Must follow the load as well: the load closes the previous document, and
            // CloseDocument deletes the files named by these two fields and empties them. Set
            // before, the new project's own files would be deleted.
            m_projectBase = docPathStem(path);
            m_projectPdf = pdf;
            std::string company = application ? application->companyName : std::string();
            if (readInstallerSetting(company.c_str(), "Quarn", "QuickSave", "false") == "true")
                docPostCommand(m_frame, kExitCommand);
        }
    } else {
        rc = OpenPdfFile(path);
    }
    if (rc != 0) {
        m_lastOpenError = rc;
        // The library's own words (with the working folder, or what is
        // wrong inside the file) are for the log; the user reads the file
        // name and why in words of the program.
        const char* reason = olkGetErrorMessage();
        // The library's message may be null, which must not be handed to a %s.
        OLK_LOG("Cannot open '%s': error %d, %s\n", path.c_str(), rc, reason ? reason : "");
        m_lastOpenMessage = openFailureMessage(path, rc, m_openFailure);
        showDocumentBox(m_lastOpenMessage, MB_OK | MB_ICONEXCLAMATION);
        if (m_view)
            m_view->viewport()->update();
        return false;
    }
    if (application)
        application->noteOpenedFile(path);
    if (m_view) {
        m_view->resetForDocument();
        // The first page is the one shown until a destination or a pending
        // page moves the view.
        if (m_pageCount > 0)
            m_view->setCurrentPage(0);
    }
    // The recovered work is not yet in the original file, so the document counts as changed
    // although the load has just cleared the flag.
    if (m_recovered)
        m_modified = true;
    docRefreshPanes(this, true);
    IPDoc* doc = GetPdDoc();
    // A collection is not shown itself; its initial member is opened instead. That goes through
    // this method again, and m_openingMember keeps the inner call from starting over.
    if (!m_openingMember && doc && (ipDocIsCollection(doc) || ipDocGetParentCollection(doc))) {
        IPDoc* collection = ipDocGetParentCollection(doc) ? ipDocGetParentCollection(doc) : doc;
        OpenCollectionMember(ipDocGetInitialEntry(collection));
        return true;
    }
    TembraPreferences* prefs = getTembraPreferences();
    bool performed = false;
    if (!(prefs && prefs->overrideOpenAction) && docServicesSlot().performOpenAction)
        performed = docServicesSlot().performOpenAction(this);
    m_autoSaveChangeCount = 0;
    // A zoom asked for on the command line wins over the preferred one.
    bool zoomGiven = false;
    if (application && m_view) {
        // The command line counts pages from 1 and the view from 0, so page 5 becomes index 4.
        // Zero and negative values ask for nothing.
        if (application->pendingPage > 0) {
            m_view->setCurrentPage(application->pendingPage - 1);
            application->pendingPage = -1;
        }
        // Read before the loop below, which resets the command to -1.
        zoomGiven = application->pendingZoomCommand > 0;
        // Find is posted before zoom, so they run in that order. Both are reset even if there was
        // no frame to post to, so a later open does not repeat them.
        for (int* pending : {&application->pendingFindCommand, &application->pendingZoomCommand}) {
            if (*pending > 0)
                docPostCommand(m_frame, *pending);
            *pending = -1;
        }
    }
    if (!performed && !zoomGiven)
        initialZoom();
    return true;
}

// Measures the current page and lets initialZoomFor choose. A page that does not load leaves both
// sizes at 0, which that function allows for.
void CTembraSoloDoc::initialZoom()
{
    TembraPreferences* prefs = getTembraPreferences();
    IPDoc* doc = GetPdDoc();
    if (!prefs || !doc || !m_view)
        return;
    int page = m_view->getCurrentPage() < 0 ? 0 : m_view->getCurrentPage();
    double width = 0, height = 0;
    if (IPPage* loaded = ipDocLoadPage(doc, page)) {
        OLKRect box;
        ipPageGetCropBox(loaded, &box);
        // The corners of a box may come in either order, so each side is taken as the larger value
        // minus the smaller.
        width = box.right > box.left ? box.right - box.left : box.left - box.right;
        height = box.top > box.bottom ? box.top - box.bottom : box.bottom - box.top;
        // The rotation is counted in quarter turns: for 1 and 3 the page lies on its side, and 595
        // by 842 is seen as 842 by 595.
        if (ipPageGetRotation(loaded) % 2)
            std::swap(width, height);
        ipPageRelease(loaded);
    }
    olkClearError();
    InitialZoom zoom = initialZoomFor(prefs->defaultZoom, width, height);
    if (zoom.zoomMode >= 0)
        m_view->setZoomMode(zoom.zoomMode);
    if (zoom.command > 0)
        docPostCommand(m_frame, zoom.command);
}

int CTembraSoloDoc::OpenPdfFile(const std::string& path)
{
    if (!olkFileExists(path.c_str())) {
        m_openFailure = OpenFailure::MissingFile;
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "File does not exist");
    }
    // Qt stacks override cursors, so this call and the restore must stay paired, with no return
    // between them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int rc = loadPDFutf8(path);
    QApplication::restoreOverrideCursor();
    if (rc != 0)
        return rc;
    if (!m_openingProject && !m_openingMember) {
        // UpdateTitle only ever raises this flag, so the value of the previous document has to be
        // cleared first.
        m_wasTemplate = 0;
        UpdateTitle();
    }
    IPDoc* doc = GetPdDoc();
    std::string name = docLowerAscii(docFileName(path));
    // A notice and not a refusal: the document stays open. The two names are looked for anywhere
    // in the lowered file name, so "UserManual.pdf" is left out too.
    if (doc && m_frame && m_frame->m_workMode == 2 && !(ipDocGetPermissions(doc) & kPermissionModify)
        && name.find("quickstart.pdf") == std::string::npos && name.find("manual.pdf") == std::string::npos)
        msgBoxShow(getMainWindowHandle(), kProtectedText, kProtectedCaption, MB_OK | MB_ICONINFORMATION);
    return 0;
}

// Surrounds the real load with the engine, the busy state and the progress dialog. The inner block
// ends before the last log line, so dialog and busy state are gone by the time the caller shows a
// message.
int CTembraSoloDoc::loadPDFutf8(const std::string& path)
{
    setLastOpenedDocumentName(path.c_str());
    OLK_LOG("IN: Loading PDF: utf8Name='%s'\n", path.c_str());
    if (!documentEngineSlot()) {
        if (int rc = docStartRunway(this))
            return rc;
    }
    int rc = 0;
    {
        DocumentBusyScope busy;
        // The dialog needs the window it stands over; the document alone
        // (tests) loads without one.
        std::unique_ptr<DocumentLoadProgress> progress;
        if (m_view)
            progress = std::make_unique<DocumentLoadProgress>(m_view, documentEngineSlot());
        // A borrowed pointer that lets loadWaitsForUser hide the dialog while a question is up. It
        // is set back to null before the dialog is destroyed.
        m_loadProgress = progress.get();
        rc = _loadPDFutf8(path);
        m_loadProgress = nullptr;
    }
    OLK_LOG("OUT: PDF Load complete\n");
    return rc;
}

int CTembraSoloDoc::askForPassword(int attempts, std::string* password)
{
    loadWaitsForUser(true);
    bool given = docPromptSlot() ? docPromptSlot()(attempts, password)
                                 : askForPasswordWithDialog(attempts, password, getMainWindowHandle());
    loadWaitsForUser(false);
    return given ? 1 : 0;
}

// Calls come in pairs around one question. There is no counter: a nested pair would bring the
// dialog back at the inner end.
void CTembraSoloDoc::loadWaitsForUser(bool waiting)
{
    if (m_loadProgress) {
        if (waiting)
            m_loadProgress->pause();
        else
            m_loadProgress->resume();
    }
    docSetStatus(m_frame, waiting ? kReady : kLoading);
}

// Opens in stages: a newer auto-saved copy if the user wants it, then the member or the file, then
// password attempts. Up to the closing of the old document its handle is untouched, so a failed
// open leaves it in use.
int CTembraSoloDoc::_loadPDFutf8(const std::string& path)
{
    docSetStatus(m_frame, kLoading);
    // The password in use before: given back when this load fails.
    char savedPassword[33] = {};
    int savedLength = ipGetUserPassword(savedPassword);
    // The library keeps one current password for all files. It is emptied so that the new file is
    // first tried without one and not with that of the document already open.
    ipSetUserPassword("", 0);
    ipSetOwnerPassword("", 0);
    auto forgetSaved = [&]() { std::memset(savedPassword, 0, sizeof savedPassword); };
    if (!m_loaded) {
        if (int rc = docStartRunway(this)) {
            docSetStatus(m_frame, kReady);
            ipSetUserPassword(savedPassword, savedLength);
            forgetSaved();
            return rc;
        }
    }
    Runway* engine = documentEngineSlot();
    uint32_t features = olkDocDefaultFeatures() & ~0x400u;
    OLKDoc* handle = nullptr;
    bool recovered = false;
    bool typed = false;
    int rc = 0;
    // A collection member is already in memory and has no auto-saved file of its own to offer.
    if (!m_memberPdDoc && ipDocAutoSaveIsNewer(path.c_str())) {
        loadWaitsForUser(true);
        int answer = showDocumentBox(kRecoverQuestion, MB_YESNO | MB_ICONQUESTION);
        loadWaitsForUser(false);
        if (answer == IDYES) {
            IPDoc* copy = ipDocRecoverAutoSave(path.c_str());
            if (copy) {
                OLK_LOG("Trying to recover auto-save\n");
                handle = olkDocCreateFromIPDoc(engine, copy, features);
                if (handle) {
                    // A handle made around an existing document does not own it by itself. From
                    // here freeing the handle frees the recovered copy too, which is why the
                    // failure branch has to free the copy on its own.
                    olkDocSetOwnsIPDoc(handle);
                    recovered = true;
                } else {
                    // The copy opened but cannot be shown: it becomes the
                    // auto-saved copy again, so the work is not lost.
                    ipDocFree(copy);
                    char autoSave[4096], recoveredPath[4096];
                    if (ipDocAutoSavePath(autoSave, sizeof autoSave, path.c_str()) == 0
                        && ipDocRecoveredPath(recoveredPath, sizeof recoveredPath, path.c_str()) == 0)
                        std::rename(recoveredPath, autoSave);
                }
            }
            // Also reached when no copy could be read at all. The handle stays null, and the
            // original is opened below.
            if (!handle) {
                loadWaitsForUser(true);
                showDocumentBox(kRecoverFailed, MB_OK | MB_ICONEXCLAMATION);
                loadWaitsForUser(false);
            }
        }
    }
    // The failure as the library reported it, kept at once: what runs while
    // a prompt is up (drawing, idle work) may clear or replace the thread's
    // error before the load ends.
    OLKErrorState failure {};
    bool passwordRefused = false;
    if (!handle) {
        olkClearError();
        // The member was read by its collection and is merely wrapped, so the file is not opened
        // again. The path is set by hand because the handle was not made from one.
        if (m_memberPdDoc) {
            handle = olkDocCreateFromIPDoc(engine, m_memberPdDoc, features);
            if (!handle) {
                forgetSaved();
                return olkErrorOr(OLK_E_OPEN_FAILED);
            }
            olkDocSetOwnsIPDoc(handle);
            olkDocSetPath(handle, path.c_str());
        } else {
            handle = olkDocCreate(engine, path.c_str(), features);
        }
        rc = handle ? 0 : olkErrorOr(OLK_E_OPEN_FAILED);
        if (!handle)
            olkErrorSave(&failure);
        if (rc == OLK_E_MISMATCH && path.find("(autosave)") != std::string::npos) {
            loadWaitsForUser(true);
            showDocumentBox(kAutoSaveDirect, MB_OK | MB_ICONINFORMATION);
            loadWaitsForUser(false);
        }
        // The prompt gets 0 the first time and 1 after one wrong password. The loop ends when the
        // file opens, when the user cancels, or when the error is no longer the mismatch that
        // stands for a wrong password.
        for (int attempt = 0; rc == OLK_E_MISMATCH; ++attempt) {
            std::string password;
            if (!askForPassword(attempt, &password)) {
                passwordRefused = true;
                break;
            }
            ipSetUserPassword(password.data(), static_cast<int>(password.size()));
            std::fill(password.begin(), password.end(), '\0');
            typed = true;
            olkClearError();
            handle = olkDocCreate(engine, path.c_str(), features);
            rc = handle ? 0 : olkErrorOr(OLK_E_OPEN_FAILED);
            if (!handle)
                olkErrorSave(&failure);
        }
    }
    if (!handle) {
        // A prompt the user cancelled, at once or after wrong passwords:
        // the open fails as a password not given.
        if (passwordRefused)
            m_openFailure = OpenFailure::NoPassword;
        // With no document open nothing needs the engine. Otherwise the open document still lives
        // in it and it must stay.
        if (!m_loaded)
            docStopRunway(this);
        docSetStatus(m_frame, kReady);
        // The open document keeps the password it was opened with.
        ipSetUserPassword(savedPassword, savedLength);
        m_passwordGiven = savedLength > 0 ? 1 : 0;
        forgetSaved();
        // Puts the saved error back as the current one, so that OnOpenDocument logs why the file
        // failed and not what happened while a prompt was up.
        return olkErrorRestore(&failure);
    }
    forgetSaved();
    m_passwordGiven = typed ? 1 : 0;
    // The new document replaces the old one only now that it is open.
    if (m_loaded && !CloseDocument(false)) {
        // CloseDocument refuses while a Find is running. The new handle is not stored anywhere yet
        // and has to be freed here; the old document stays as it was.
        olkDocFree(handle);
        return OLK_SET_ERROR(OLK_E_CANCEL, "Cancel");
    }
    // Stored after the close, since ReleaseOlkDoc frees and clears whatever handle this field
    // holds.
    m_olkDoc = handle;
    m_loaded = 1;
    m_recovered = recovered ? 1 : 0;
    m_autoSaveSettled = 0;
    OLK_LOG("Loading Doc fonts...\n");
    int fontCount = 0;
    if (IPDoc* doc = olkDocGetIPDoc(handle))
        ipDocGetFontList(doc, &fontCount);
    OLK_LOG("Loaded %d fonts from doc\n", fontCount);
    olkClearError();
    m_pageCount = static_cast<unsigned>(olkDocGetNumPages(handle));
    docCallService(docServicesSlot().startHistory, this);
    // Links are an extra: neither a cancel nor another failure undoes the open. The error is
    // cleared at the end and the result is still 0.
    int result = olkDocGatherLinks(handle);
    if (result == OLK_E_CANCEL)
        result = 0;
    if (docServicesSlot().checkXfa) {
        // Only a form of that kind is asked about.
        IPDoc* doc = GetPdDoc();
        bool asks = doc && ipDocHasXFA(doc);
        if (asks)
            loadWaitsForUser(true);
        docServicesSlot().checkXfa(this);
        if (asks)
            loadWaitsForUser(false);
    }
    // Hyphenation, the editing-information level and the fields as the
    // preferences have them.
    if (TembraPreferences* prefs = getTembraPreferences()) {
        if (loadHyphenationDictionary() != 0)
            olkClearError();
        if (IPDoc* doc = GetPdDoc())
            ipDocSetHyphenation(doc, prefs->hyphenation);
        ipSetAddQuarnInfo(prefs->addQuarnInfo);
        ipSetShowFields(prefs->showFields);
    }
    // Stands after the services and settings above, so anything they set is dropped.
    // OnOpenDocument raises the flag again for projects and recovered copies.
    m_modified = false;
    docSetStatus(m_frame, kReady);
    // Applies to one load: the mark is cleared so that the next document keeps its own
    // information.
    if (m_printerOutput) {
        stampPrinterOutput();
        m_printerOutput = 0;
    }
    if (result)
        olkClearError();
    return 0;
}

void CTembraSoloDoc::stampPrinterOutput()
{
    IPDoc* doc = GetPdDoc();
    if (!doc)
        return;
    IChar author[100] = {};
    getProfileUserName(author, 100);
    // An empty user name is passed as null, so that no empty author is handed over.
    ipDocResetInfo(doc, "Quarn PDF Printer", author[0] ? author : nullptr);
}

void CTembraSoloDoc::UpdateTitle()
{
    IPDoc* doc = GetPdDoc();
    if (!doc)
        return;
    const char* member = ipDocGetCollectionName(doc);
    std::string path = ipDocGetPath(doc) ? ipDocGetPath(doc) : "";
    // The next call removes the template mark from the document, so this field is the one
    // remaining record. Once raised it is not looked up again, or a second UpdateTitle would give
    // the template's name to an untitled document.
    if (!m_wasTemplate)
        m_wasTemplate = ipDocIsTemplate(doc);
    ipDocClearTemplate(doc);
    if (m_wasTemplate || path == newDocumentTemplatePath()) {
        ResetTitleToUntitled();
        return;
    }
    if (member) {
        // A member gets the title from its collection entry and does not go through SetPathName,
        // which keeps it out of the recent files.
        m_pathName = path;
        SetTitle(member);
    } else {
        SetPathName(path, true);
    }
}

bool CTembraSoloDoc::OpenCollectionMember(int index)
{
    IPDoc* doc = GetPdDoc();
    if (!doc)
        return false;
    // Works from the collection itself and from one of its members, so the user can move from
    // member to member.
    IPDoc* collection = ipDocGetParentCollection(doc) ? ipDocGetParentCollection(doc) : doc;
    int count = 0;
    IPCollectionEntry* entries = ipDocGetCollectionEntries(collection, &count);
    if (!entries || index < 0 || index >= count)
        return false;
    // Fetched while the present document is still open: if the member cannot be had, nothing has
    // been closed.
    IPDoc* member = ipDocGetMember(collection, index);
    if (!member)
        return false;
    // Raised before the close, because ReleaseOlkDoc then leaves the collection pane's worker
    // running, and OpenPdfFile leaves the title to this method.
    m_openingMember = 1;
    // With true the document itself outlives its handle. The collection, its entries and the
    // member are all used below and would otherwise be gone.
    CloseDocument(true);
    m_memberPdDoc = member;
    std::string name = entries[index].name;
    const char* memberPath = ipDocGetPath(member);
    bool opened = OnOpenDocument(memberPath && *memberPath ? memberPath : name);
    m_memberPdDoc = nullptr;
    m_openingMember = 0;
    if (IPDoc* now = GetPdDoc()) {
        // The link has to be there before later calls, which reach the collection through it from
        // the member now open.
        ipDocSetParentCollection(now, collection);
        UpdateTitle();
    }
    return opened;
}

bool CTembraSoloDoc::OnCloseDocument()
{
    // A refused close is a refusal: the engine and the window stay.
    if (!CloseDocument(false))
        return false;
    docStopRunway(this);
    return true;
}

// False means that nothing was changed: the one refusal comes before the first step. With
// keepCollection the handle goes but the document in memory stays for OpenCollectionMember.
bool CTembraSoloDoc::CloseDocument(bool keepCollection)
{
    DocumentBusyScope busy;
    if (m_loaded) {
        if (docServicesSlot().findRunning && docServicesSlot().findRunning()) {
            showDocumentBox(kStopFindFirst, MB_OK | MB_ICONERROR);
            return false;
        }
        docRefreshPanes(this, false);
        if (m_view)
            m_view->resetForDocument();
        m_pathName.clear();
    }
    pdDoc = nullptr;
    // Cleared before the release, so GetPdDoc answers null to services that are called while the
    // document is going.
    m_loaded = 0;
    ReleaseOlkDoc(keepCollection);
    // The view lets go of the document now, not at its next event: nothing
    // of it stays in the window or in the navigation boxes.
    if (m_view)
        m_view->checkDocument();
    // Deleted after the document has been let go, when it no longer needs the file.
    if (!m_saveLeftover.empty()) {
        olkUnlink(m_saveLeftover.c_str());
        m_saveLeftover.clear();
    }
    if (!m_projectBase.empty()) {
        // For the base "/tmp/job7" the file "/tmp/job7.ini" goes in any case; "/tmp/job7.pdf" goes
        // only if the project named exactly that path.
        std::string ini = m_projectBase + ".ini";
        std::string pdf = m_projectBase + ".pdf";
        olkUnlink(ini.c_str());
        // The printer's pair only: an unrelated file of the same name stays.
        if (m_projectPdf == pdf)
            olkUnlink(pdf.c_str());
        m_projectBase.clear();
        m_projectPdf.clear();
    }
    return true;
}

void CTembraSoloDoc::ReleaseOlkDoc(bool keepIPDoc)
{
    if (m_olkDoc) {
        // Both workers stop and are waited for, each under its own lock,
        // before the document they read goes.
        OLKLock* thumbnails = docStopAndHold(docWorkersSlot().thumbnails);
        // While moving to another member the collection stays in memory, so the worker that reads
        // it may go on.
        OLKLock* collection = m_openingMember ? nullptr : docStopAndHold(docWorkersSlot().collection);
        if (keepIPDoc) {
            DetachOlkDoc(true);
        } else if (m_autoSaveSettled) {
            // The changes were saved or given up, so the library may delete the auto-saved copy
            // along with the document.
            olkDocFree(m_olkDoc);
        } else {
            // The library deletes the file's auto-saved copy with the
            // document; unless the user saved or discarded the changes, the
            // copy stays for the next open to offer.
            IPDoc* top = olkDocGetIPDoc(m_olkDoc);
            // The auto-saved copy belongs to the file on disk, which for a member is that of the
            // outermost collection.
            while (top && ipDocGetParentCollection(top))
                top = ipDocGetParentCollection(top);
            const char* path = top ? ipDocGetPath(top) : nullptr;
            OLKDoc* handle = m_olkDoc;
            // The path points into the document about to be freed; the call makes a string of it
            // first, so it can still be used when the copy is moved back.
            keepAutoSaveAcross(path ? path : "", [handle]() { olkDocFree(handle); });
        }
        m_autoSaveSettled = 0;
        ForgetAnnotations();
        docCallService(docServicesSlot().endHistory, this);
        m_historyPos = nullptr;
        m_olkDoc = nullptr;
        m_pageCount = 0;
        // The locks are given back after the handle is cleared, so a worker that gets its turn
        // does not find the freed one in the field.
        if (collection)
            olkLockRelease(collection);
        if (thumbnails)
            olkLockRelease(thumbnails);
    }
    m_invisibleTextWarnings = 0;
}

// Drops the handle and leaves the document in memory. "always" is needed by the close, which has
// already set m_loaded to 0 and would otherwise be turned away here.
void CTembraSoloDoc::DetachOlkDoc(bool always)
{
    if (!m_olkDoc || !(always || m_loaded))
        return;
    pdDoc = olkDocGetIPDoc(m_olkDoc);
    ForgetAnnotations();
    olkDocRelease(m_olkDoc);
    m_olkDoc = nullptr;
}

// The new handle does not own the document; a caller who wants both freed together has to say so,
// as RewrapIPDoc does. On failure the field is null.
int CTembraSoloDoc::AttachIPDoc(IPDoc* doc)
{
    m_olkDoc = olkDocCreateFromIPDoc(documentEngineSlot(), doc, 0);
    pdDoc = nullptr;
    return m_olkDoc ? 0 : olkErrorOr(OLK_E_OPEN_FAILED);
}

int CTembraSoloDoc::RewrapIPDoc()
{
    if (!m_olkDoc)
        return 0;
    // Fetched first, because after the detach there is no handle left to ask for it.
    IPDoc* doc = olkDocGetIPDoc(m_olkDoc);
    DetachOlkDoc(false);
    int rc = AttachIPDoc(doc);
    // Ownership does not pass from the old handle to the new one. Without this the document would
    // stay in memory after the new handle is freed.
    if (rc == 0)
        olkDocSetOwnsIPDoc(m_olkDoc);
    return rc;
}
