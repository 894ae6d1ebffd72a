// The one document of the program: it owns the document layer's handle of
// the open PDF and turns a path (PDF, image, print project) into the open
// document, with the password and auto-save-recovery dialogue of the load,
// closing, the title and the recent files. A failed open leaves the document
// that was open as it was.
#pragma once
#include "windows/source/solo/docnav.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMainFrame;
class CTembraSoloView;
class QWidget;
class CTembraSoloApp;
class TestDriver;
struct IPDoc;
struct OLKDoc;
struct OLKHistoryEntry;
struct OLKLock;
struct OLKProgress;
struct Runway;

// ---------------------------------------------------------------------------
// Rules of the open, as plain functions.

// What a path opens as. An image only by its file name's own extension; a
// project when the extension is exactly ".ini" or the application is in
// project mode; everything else as a PDF.
enum class OpenKind { Pdf, Image, Project };
OpenKind classifyOpenPath(const std::string& path, bool projectMode);
// The path without the blanks and control characters (codes up to 32) at its end.
std::string trimOpenPath(const std::string& path);
// Whether the path ends in ".ini" ignoring case (kept off the recent files).
bool isProjectFileName(const std::string& path);

// The first zoom of a newly opened document, from the default-zoom
// preference and the current page's (rotated) width and height: the view's
// zoom mode to take (-1: leave it) and the command to post (-1: none).
struct InitialZoom {
    int zoomMode;
    int command;
};
InitialZoom initialZoomFor(int defaultZoom, double pageWidth, double pageHeight);

// Whether an opened path joins the recent files: not in project mode, not a
// project file, not the new-document template, and only an existing file.
bool recentFileAllowed(const std::string& path, bool projectMode);

// Why an open failed, as the user is told: a missing file and a password
// the user did not give have words of their own; any other failure is told
// by the text of its error code. The library's own message (the working
// folder, what exactly was wrong inside the file) goes to the log only.
enum class OpenFailure { Library, MissingFile, NoPassword };
// "Cannot open PDF file:\n\"<path>\"\n\n<why>".
std::string openFailureMessage(const std::string& path, int code, OpenFailure why);

// ---------------------------------------------------------------------------
// What the document reaches outside itself. The navigation, the layout
// engine's set-up and the panes are other modules': they fill these in; a
// member left empty does the least (noted for each).
struct DocumentServices {
    // The layout engine for the GUI thread (least: made with runwayCreate and
    // kept in the preferences record). 0 or the library's error.
    std::function<int(class CTembraSoloDoc*)> startRunway;
    std::function<void(class CTembraSoloDoc*)> stopRunway;
    // Navigation history (least: none).
    std::function<void(class CTembraSoloDoc*)> startHistory;
    std::function<void(class CTembraSoloDoc*)> endHistory;
    std::function<void(class CTembraSoloDoc*)> pushHistory;
    // The view's annotation manager and the current annotation list let go.
    std::function<void(class CTembraSoloDoc*)> forgetAnnotations;
    // Performs the document's open action; true when it had one (least: none).
    std::function<bool(class CTembraSoloDoc*)> performOpenAction;
    // Refills (true) or empties (false) the bookmark, layers, annotation and
    // thumbnail panes (least: nothing to refill).
    std::function<void(class CTembraSoloDoc*, bool refill)> refreshPanes;
    // Whether a find dialog is still searching (a close is then refused).
    std::function<bool()> findRunning;
    // An image file made into a new document (least: the application notes the file).
    std::function<bool(class CTembraSoloDoc*, const std::string& path)> openImage;
    // The XFA question when a document holds an XFA form (least: keep the form).
    std::function<void(class CTembraSoloDoc*)> checkXfa;
    // Save (empty path: the document's own, or the Save As dialog) or Save
    // As; true when saved. Without it the save question offers no Yes.
    std::function<bool(class CTembraSoloDoc*, const std::string& path, bool replace)> doSave;
};
void setDocumentServices(const DocumentServices& services);
const DocumentServices& documentServices();

// The pane workers that read the open document in the background: the
// document sets each one's stop flag and holds its lock while the handle goes.
struct DocumentPaneWorker {
    std::function<void()> stop;
    OLKLock* lock = nullptr;
};
void setDocumentPaneWorkers(const DocumentPaneWorker& thumbnails, const DocumentPaneWorker& collection);

// The password prompt: true with the password, false when cancelled.
// attempts counts the wrong passwords before this prompt. Null: PasswordDlg.
using PasswordPrompt = std::function<bool(int attempts, std::string* password)>;
void setPasswordPrompt(PasswordPrompt prompt);
// The dialog itself (what the prompt is without a replacement).
bool askForPasswordWithDialog(int attempts, std::string* password, QWidget* parent);

// "<fonts folder>/New Document.pdt": the one-page template of a new document.
std::string newDocumentTemplatePath();

// ---------------------------------------------------------------------------

// The progress dialog of a load (or a save, with its caption): caption
// "Loading...", range 0 to 100, over
// the view and centred on it, with a reporter (range 100) whose four
// callbacks drive it, put in place of the engine's own reporter for the
// object's life; the engine's reporter is given back at the end.
class CProgressDialog;
class DocumentLoadProgress
{
public:
    DocumentLoadProgress(QWidget* over, Runway* engine, const char* caption = "Loading...");
    ~DocumentLoadProgress();
    DocumentLoadProgress(const DocumentLoadProgress&) = delete;
    DocumentLoadProgress& operator=(const DocumentLoadProgress&) = delete;
    CProgressDialog* dialog() const { return m_dialog; }
    OLKProgress* reporter() const { return m_reporter; }
    // While the work waits for the user (a question, a password) the box
    // steps aside, and comes back when the work goes on.
    void pause();
    void resume();

private:
    Runway* m_engine;
    OLKProgress* m_previous = nullptr;
    OLKProgress* m_reporter = nullptr;
    CProgressDialog* m_dialog = nullptr;
};

// Runs release (which frees a document of that path) keeping the path's
// auto-saved copy: the library deletes a document's auto-saved copy when it
// frees the document, and a copy the user has not given up must outlive it.
void keepAutoSaveAcross(const std::string& path, const std::function<void()>& release);

// "<folder>/New Document.pdt" made when it is missing (a fresh install):
// one blank A4 page, written to a temporary file and renamed into place.
// 0 or the error.
int ensureNewDocumentTemplate(const std::string& folder);

class CTembraSoloDoc : public NavDocument
{
public:
    CTembraSoloDoc();
    ~CTembraSoloDoc() override;
    CTembraSoloDoc(const CTembraSoloDoc&) = delete;
    CTembraSoloDoc& operator=(const CTembraSoloDoc&) = delete;

    bool OnNewDocument();
    // Opens a file (PDF, image or project); false, with the open document
    // left as it was, when it cannot be opened.
    bool OnOpenDocument(const std::string& path);
    // 0 or the library's error code (also in the thread's error slot).
    int OpenPdfFile(const std::string& path);
    int loadPDFutf8(const std::string& path);
    int _loadPDFutf8(const std::string& path);
    // false when the close was refused (a find still running).
    bool OnCloseDocument();
    bool CloseDocument(bool keepCollection);
    void ReleaseOlkDoc(bool keepIPDoc);
    void DetachOlkDoc(bool always);
    int AttachIPDoc(IPDoc* doc);
    int RewrapIPDoc();
    void UpdateTitle();
    bool OpenCollectionMember(int index);
    void ResetTitleToUntitled();
    void ForgetAnnotations();

    OLKDoc* GetOlkDoc() const { return m_loaded ? m_olkDoc : nullptr; }
    IPDoc* GetPdDoc();
    int GetPageCount() const { return static_cast<int>(m_pageCount); }
    void SetPageCount(int count);
    CTembraSoloView* GetSoloView() const { return m_view; }
    void setView(CTembraSoloView* view) { m_view = view; }
    void setFrame(CMainFrame* frame) { m_frame = frame; }
    CMainFrame* frame() const { return m_frame; }

    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_pathName; }
    // Sets the path and the title (its file name); adds it to the recent
    // files when asked, unless it is a project, the new-document template,
    // a missing file or the application is in project mode.
    void SetPathName(const std::string& path, bool addToRecent);
    void SetModifiedFlag(bool modified) { m_modified = modified; }
    bool IsModified() const { return m_modified; }
    // The save question (Yes, No, Cancel); false when the user cancelled or
    // the save failed. Without a save service only OK (go on without
    // saving) and Cancel are offered.
    bool SaveModified();

    // Navigation reaches the record and its view through these.
    bool navIsLoaded() const override { return m_loaded != 0; }
    NavView* navView() override;
    OLKHistoryEntry*& navHistoryPos() override { return m_historyPos; }
    std::string navDocumentFolder() const override;
    bool navSaveModified() override { return SaveModified(); }
    bool navOpenHere(const std::string& path) override { return OnOpenDocument(path); }
    bool navFindBookmark(const std::string& title, ViewDest* dest) override;
    QWidget* navMainWindow() override;

    // The error code and the message box text of the last failed open.
    int lastOpenError() const { return m_lastOpenError; }
    const std::string& lastOpenMessage() const { return m_lastOpenMessage; }
    bool isLoaded() const { return m_loaded != 0; }
    bool recovered() const { return m_recovered != 0; }
    bool passwordGiven() const { return m_passwordGiven != 0; }

    // The record.
    int m_autoSaveChangeCount = 0;
    int64_t m_autoSaveClock = 0;
    int m_loaded = 0;
    int m_recovered = 0;
    int m_openingProject = 0;
    int m_printerOutput = 0;
    std::string m_projectBase;
    // The PDF a project's "File0" named: deleted with the project only when
    // it is the project's own "<base>.pdf".
    std::string m_projectPdf;
    int m_savingTemplate = 0;
    int m_wasTemplate = 0;
    int m_invisibleTextWarnings = 0;
    int m_openingMember = 0;
    IPDoc* m_memberPdDoc = nullptr;
    OLKDoc* m_olkDoc = nullptr;
    IPDoc* pdDoc = nullptr;
    unsigned m_pageCount = 0;
    uint8_t m_passwordGiven = 0;
    OLKHistoryEntry* m_historyPos = nullptr;
    // 1 once the user saved the changes or chose to discard them: the
    // auto-saved copy of the file then goes with the document. Otherwise
    // (no changes, recovery declined, the program ended) it stays.
    int m_autoSaveSettled = 0;
    // The output of a save whose replacement failed (the document then reads
    // it): deleted by the next successful save or the close.
    std::string m_saveLeftover;

private:
    int askForPassword(int attempts, std::string* password);
    // The load waits for the user (true) or goes on (false): its progress
    // box and its status text step aside meanwhile.
    void loadWaitsForUser(bool waiting);
    void stampPrinterOutput();
    void initialZoom();

    std::string m_title = "Untitled";
    std::string m_pathName;
    CTembraSoloView* m_view = nullptr;
    CMainFrame* m_frame = nullptr;
    bool m_modified = false;
    int m_lastOpenError = 0;
    std::string m_lastOpenMessage;
    OpenFailure m_openFailure = OpenFailure::Library;
    // The progress box of the load under way (null between loads).
    DocumentLoadProgress* m_loadProgress = nullptr;
};

// The layout engine of the GUI thread (kept in the preferences record when
// there is one).
Runway*& documentEngineSlot();
// The file path of the active document's PDF, null without one.
const char* getActivePdfFileNameGui();

// The test driver's document verbs: open <pdf> [password] (opened <pages>
// | failed <code> <message>), doc, recent (the line "recent <n>" followed by
// the n recent files, newest first, one absolute path a line) and link <n>.
// true with the answer line for a verb of these.
bool documentDriverVerbs(
    TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line);
