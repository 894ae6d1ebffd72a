// The application's file commands (New, Open, Open in New Window, Open for
// Comparison, About, the selection commands) and the routines dialogs share:
// the PDF file chooser, the combo-box histories, the private clipboard
// marker and the list of annotations not yet committed.
#pragma once
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QMimeData;
class QWidget;
struct IPDoc;
struct TembraPreferences;

// Command ids handled here.
enum {
    kCmdFileNew = 57600,
    kCmdFileNewAlt = 40023,
    kCmdFileOpen = 57601,
    kCmdOpenInNewWindow = 3182,
    kCmdOpenForComparison = 40356,
    kCmdSaveAsTemplate = 3015,
    kCmdSaveAsFinal = 40048,
    kCmdAttachToEmail = 4716,
    kCmdPreferences = 3185,
    kCmdAppAbout = 57664,
    kCmdSelectAll = 3203,
    kCmdSelectNone = 3059,
    kCmdDeleteSelection = 3123,
};

// One entry of a file dialog's filter: "PDF Document (*.pdf)" and "*.pdf".
struct FileFilterEntry {
    std::string description;
    std::string patterns; // ';'-separated
};
// An MFC filter string: description|patterns pairs, bar-separated; "||" ends
// the list (what follows is not part of it).
std::vector<FileFilterEntry> parseMfcFilter(const std::string& filter);
// The Qt name filters of the entries: "description (p1 p2)", the
// description's own parenthesised pattern list replaced.
QStringList qtNameFilters(const std::vector<FileFilterEntry>& entries);
// 1-based MFC index -> Qt name filter ("" out of range), and back (0 when
// the Qt filter is none of them).
QString qtFilterForIndex(const std::vector<FileFilterEntry>& entries, int index);
int mfcIndexForQtFilter(const std::vector<FileFilterEntry>& entries, const QString& filter);

// The extension of templates (a product setting; "pdf" when none).
std::string templateExtension();

// The filter of File > Open for a template extension ("" gives the PDF and
// all-files entries only).
std::string openFileFilter(const std::string& templateExtension);

// A file dialog request and the chooser that answers it: IDOK (1) with the
// chosen path or IDCANCEL (2). Tests and the test driver install their own
// chooser; null restores QFileDialog.
struct FileDialogRequest {
    QWidget* parent = nullptr;
    std::string title;
    std::string filter; // MFC form
    int filterIndex = 1;
    std::string folder;
    // A save dialog: any name, the default extension added to a name
    // without one, an existing file confirmed before it is taken.
    bool save = false;
    std::string defaultExtension;
    std::string fileName;
    // An open dialog that takes several files: each chosen path goes to
    // *chosenFiles (the first also to chosen).
    bool multiple = false;
    std::vector<std::string>* chosenFiles = nullptr;
    // Where the chooser tells the filter entry (1-based) left chosen; null
    // when the caller does not need it.
    int* chosenFilterIndex = nullptr;
};
using FileChooser = std::function<int(const FileDialogRequest& request, std::string* chosen)>;
void setFileChooser(FileChooser chooser);
int runFileChooser(const FileDialogRequest& request, std::string* chosen);

// The click that closed a dialog must not reach the page: the view asks
// takeIgnoredButtonRelease() on a button release and drops it when true.
// The mark lasts until the events already queued have been handled.
void ignoreNextButtonRelease();
bool takeIgnoredButtonRelease();

// Shows the dialog until the chosen file exists (each miss shows string
// 2422 with the path): IDOK with the path, or the dialog's other answer.
int chooseExistingFile(const FileDialogRequest& request, std::string* path);

// purpose 0 edit, 1 compare. Shows the dialog (again after each missing
// file, with string 2422) unless path names an existing file; IDOK with the
// path, or the dialog's other answer.
int choosePdfFile(std::string& path, int purpose);

// What the commands need from the shell, installed by the frame; a member
// left null makes its command do nothing.
struct FileCommandHooks {
    // File > Open's result: open in this window (OpenDocumentFile).
    std::function<bool(const std::string& path)> openDocumentFile;
    // New document in this window (MFC's OnFileNew).
    std::function<void()> newDocumentHere;
    // The New Document dialog: false when cancelled; fills the choices.
    std::function<bool(int* pages, float* width, float* height, bool* newWindow)> newDocumentDialog;
    // The active document's PDF (null when none).
    std::function<IPDoc*()> activeDocument;
    // The comparison view on a file (until it exists, a hook).
    std::function<void(const std::string& path)> openForComparison;
    // The view's selection commands.
    std::function<void()> selectAll, selectNone, deleteSelection;
    // Whether a document is ready for the selection commands.
    std::function<bool()> documentReady;
    // The built-in fonts folder (New Document.pdt lives there).
    std::function<std::string()> builtInFontsDir;
    // The folder File > Open starts in, kept by the application.
    std::string* lastOpenFolder = nullptr;
};
void setFileCommandHooks(const FileCommandHooks& hooks);

void OnFileOpen();
// Opens the recent file of the command (57616 the first): through
// openDocumentFile; a file that is gone leaves the list.
void OnOpenRecentFile(int id);
void OnFileNew();
void OnOpenInNewWindow();
// Several files handed over at once with no document open (more than one
// file on the command line): the first opens here through openHere, each
// of the others in a window of its own (a second instance, as Open in New
// Window starts one, with the path made absolute).
void openEachInItsOwnWindow(
    const std::vector<std::string>& paths, const std::function<bool(const std::string&)>& openHere);
void OnOpenForComparison();
void OnAppAbout();
void OnSelectAll();
void OnSelectNone();
void OnDeleteSelection();
// The saving commands and the preferences come later: a note says so.
void OnCommandNotAvailableYet();
// Registers every command above in the frame's command table.
void registerFileCommands();

// Combo-box histories: the section follows the dialog (4034 "Find Replace",
// 4108 "Find Replace File", others "Watermark dialog").
const char* comboHistorySection(int dialogId);
void SaveComboHistory(QComboBox* combo, const char* key, int dialogId);
void LoadComboHistory(QComboBox* combo, const char* key, int dialogId);

// The private clipboard marker (MIME type "OrlecQuarnPrivate", 4 bytes: this
// instance's value) and the object copy format "ORLECCOPY" (a file path).
void markClipboardOwner(QMimeData* data);
// 1 when the data is unreadable (null) or carries this instance's marker.
int isClipboardFromThisInstance(const QMimeData* data);
int isClipboardFromThisInstance();
// 1 when the data holds that format ("ORLECCOPY": only when its file
// exists) or, lacking it, an image; 0 for an empty format or null data.
int clipboardHasPastableData(const QMimeData* data, const char* format);
int clipboardHasPastableData(const char* format);
// This instance's value.
uint32_t clipboardInstanceMarker();

// Annotations the view has made but not committed: the preferences' list.
// Clearing empties it without freeing the annotations.
int addPendingAnnotation(TembraPreferences* prefs, void* annotation);
TembraPreferences* clearPendingAnnotations(TembraPreferences* prefs);
void** pendingAnnotationsList(TembraPreferences* prefs, int* count);
// Takes one out of the list (not freed).
void removePendingAnnotation(TembraPreferences* prefs, void* annotation);
