/*
 * Runs the application-level file, selection and About commands and holds the helpers that dialogs
 * share. registerFileCommands ties command ids to the handlers, which do their work through
 * g_hooks, so the shell has to install its hooks before a command can reach a document. File
 * choices pass through runFileChooser, which uses an installed chooser or the Qt dialog, and
 * chooseExistingFile repeats that until the file exists or the user gives up. The rest stands
 * apart from this path: combo-box histories kept in the profile, a clipboard marker based on the
 * process id, and an unowned list of pending annotations stored in the preferences.
 */
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/tembrasolodoc.h"

#include "global/core/diag.h"
#include "ipd/include/ipdoc.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/recentfiles.h"
#include "windows/source/solo/savecmds.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/utils/strres.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// String resource ids. kStrPdfDocument is more than a label: choosePdfFile uses it as a complete
// filter, and openFileFilter joins it to other entries.
enum {
    kStrSelectToEdit = 252,
    kStrSelectToCompare = 755,
    kStrPagesDiffer = 756,
    kStrPdfDocument = 2323,
    kStrPdfTemplate = 2497,
    kStrAllPdf = 2545,
    kStrImageTypes = 315,
    kStrAllFiles = 61442,
    kStrFileNotFound = 2422,
    kStrNotAvailableYet = 4944,
};

const char* const kObjectCopyFormat = "ORLECCOPY";
const char* const kPrivateMarkerFormat = "OrlecQuarnPrivate";

// An empty g_chooser means the Qt dialog. g_ignoreRelease is a single flag, not a count, so two
// dialogs closed in a row still leave one mark.
FileChooser g_chooser;
FileCommandHooks g_hooks;
bool g_ignoreRelease = false;

// Accepts regular files only, so a directory counts as missing. stat follows symbolic links, so a
// link to a regular file passes.
bool fileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Strips spaces only; tabs and line breaks stay. Text made of spaces alone gives an empty string.
std::string trimmed(const std::string& text)
{
    size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    size_t b = text.find_last_not_of(' ');
    return text.substr(a, b - a + 1);
}

std::string withoutPatternList(const std::string& description)
{
    // "PDF Document (*.pdf)" -> "PDF Document": Qt reads the patterns from
    // the parentheses, so ours replace the description's own.
    std::string text = trimmed(description);
    // Only a group that closes the text is cut, and the search runs from the end: "Form (old)
    // (*.pdf)" becomes "Form (old)", while "Form (old) files" stays whole.
    if (!text.empty() && text.back() == ')') {
        size_t open = text.rfind('(');
        if (open != std::string::npos)
            text = trimmed(text.substr(0, open));
    }
    return text;
}

// Translates a request into a QFileDialog and the answer back into MFC terms. Nothing is written
// to the caller's pointers unless the dialog was accepted with at least one file, so a cancel
// leaves them as they were.
int qtFileChooser(const FileDialogRequest& request, std::string* chosen)
{
    std::vector<FileFilterEntry> entries = parseMfcFilter(request.filter);
    QFileDialog dialog(request.parent, QString::fromStdString(request.title), QString::fromStdString(request.folder));
    dialog.setFileMode(request.save ? QFileDialog::AnyFile
            : request.multiple      ? QFileDialog::ExistingFiles
                                    : QFileDialog::ExistingFile);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.save) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
        dialog.selectFile(QString::fromStdString(request.fileName));
    }
    // The filters must be set before one can be selected. An index out of range gives an empty
    // string and leaves the dialog's own default.
    dialog.setNameFilters(qtNameFilters(entries));
    QString selected = qtFilterForIndex(entries, request.filterIndex);
    if (!selected.isEmpty())
        dialog.selectNameFilter(selected);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    *chosen = dialog.selectedFiles().first().toStdString();
    if (request.chosenFiles) {
        request.chosenFiles->clear();
        for (const QString& file : dialog.selectedFiles())
            request.chosenFiles->push_back(file.toStdString());
    }
    if (request.chosenFilterIndex)
        *request.chosenFilterIndex = mfcIndexForQtFilter(entries, dialog.selectedNameFilter());
    return IDOK;
}

// Gives the part before the last slash: "/home/u/a.pdf" becomes "/home/u". A bare file name gives
// an empty folder.
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

// Reads two bars for each entry. In "PDF (*.pdf)|*.pdf|All|*.*||" the first description ends at 11
// and its patterns at 17, so the next entry starts at 18; the second ends at 25, and at 26 the
// next character is a bar, which stops the loop. The bar that closes the last patterns may be
// missing, as the end of the string serves instead.
std::vector<FileFilterEntry> parseMfcFilter(const std::string& filter)
{
    std::vector<FileFilterEntry> entries;
    size_t at = 0;
    while (at < filter.size()) {
        size_t bar = filter.find('|', at);
        if (bar == std::string::npos || bar == at)
            break; // a missing description or "||": the list ends
        size_t end = filter.find('|', bar + 1);
        if (end == std::string::npos)
            end = filter.size();
        entries.push_back({filter.substr(at, bar - at), filter.substr(bar + 1, end - bar - 1)});
        at = end + 1;
    }
    return entries;
}

// Gives one filter for each entry in the same order. The index conversions below rely on that.
QStringList qtNameFilters(const std::vector<FileFilterEntry>& entries)
{
    QStringList filters;
    for (const FileFilterEntry& entry : entries) {
        QStringList patterns;
        // Patterns may carry a space after the semicolon, as openFileFilter writes them: "*.pdf;
        // *.abc" splits into "*.pdf" and " *.abc", and the trim removes the extra space before
        // they are joined again.
        for (const QString& p : QString::fromStdString(entry.patterns).split(';', Qt::SkipEmptyParts))
            patterns << p.trimmed();
        filters << QString::fromStdString(withoutPatternList(entry.description)) + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

QString qtFilterForIndex(const std::vector<FileFilterEntry>& entries, int index)
{
    QStringList filters = qtNameFilters(entries);
    if (index < 1 || index > filters.size())
        return QString();
    return filters[index - 1];
}

// Compares whole filter texts, so the string must be one that qtNameFilters built from the same
// entries. If two entries give the same text, the first one's index is returned.
int mfcIndexForQtFilter(const std::vector<FileFilterEntry>& entries, const QString& filter)
{
    QStringList filters = qtNameFilters(entries);
    int i = int(filters.indexOf(filter));
    return i < 0 ? 0 : i + 1;
}

// Joins description|patterns pairs without adding bars between the resources, so each resource
// placed before another piece has to end in its own bar. The order matters too: FileDialogRequest
// starts at filter index 1, which makes the combined PDF entry the one first shown when there is
// an extension.
std::string openFileFilter(const std::string& ext)
{
    std::string pdf = loadStringResource(kStrPdfDocument);
    std::string allFiles = loadStringResource(kStrAllFiles) + "|*.*|";
    if (ext.empty())
        return pdf + allFiles;
    return loadStringResource(kStrAllPdf) + "(*.pdf, *." + ext + ")|*.pdf; *." + ext + "|" + pdf
        + loadStringResource(kStrPdfTemplate) + " (*." + ext + ")|*." + ext + "|" + loadStringResource(kStrImageTypes)
        + allFiles;
}

std::string templateExtension()
{
    // A product setting; the products so far set none.
    return "pdf";
}

void setFileChooser(FileChooser chooser)
{
    g_chooser = std::move(chooser);
}

// Dialogs should be run through here rather than by calling a chooser directly, because this sets
// the release mark. It is set after a cancel as well, since that click also closes a dialog.
int runFileChooser(const FileDialogRequest& request, std::string* chosen)
{
    int result = g_chooser ? g_chooser(request, chosen) : qtFileChooser(request, chosen);
    ignoreNextButtonRelease();
    return result;
}

// Without a QCoreApplication there is no timer to clear the mark, so it stays until
// takeIgnoredButtonRelease takes it.
void ignoreNextButtonRelease()
{
    g_ignoreRelease = true;
    // Only a release already queued is the dialog's: the mark goes once
    // the queue has been handled.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, [] { g_ignoreRelease = false; });
}

// Reading clears the mark, so one dialog swallows at most one release. Ask once per release and
// keep the answer.
bool takeIgnoredButtonRelease()
{
    bool was = g_ignoreRelease;
    g_ignoreRelease = false;
    return was;
}

// *path is written before the file is checked. If the user picks a missing file and then cancels,
// *path still holds the missing name, so callers may use it only after IDOK.
int chooseExistingFile(const FileDialogRequest& request, std::string* path)
{
    for (;;) {
        std::string chosen;
        int result = runFileChooser(request, &chosen);
        if (result != IDOK)
            return result;
        *path = chosen;
        if (fileExists(chosen))
            return IDOK;
        msgBoxShow(request.parent, loadStringResourceWith(kStrFileNotFound, {chosen}), request.title,
            MB_OK | MB_ICONWARNING);
    }
}

// An existing path returns at once without a dialog. Any purpose other than 1 gets the edit title.
// The last folder is only read here; OnFileOpen is what updates it.
int choosePdfFile(std::string& path, int purpose)
{
    if (fileExists(path))
        return IDOK;
    FileDialogRequest request;
    request.parent = getMainWindowHandle();
    request.title = loadStringResource(purpose == 1 ? kStrSelectToCompare : kStrSelectToEdit);
    request.filter = loadStringResource(kStrPdfDocument);
    if (g_hooks.lastOpenFolder)
        request.folder = *g_hooks.lastOpenFolder;
    return chooseExistingFile(request, &path);
}

// Replaces the whole set, so a member left out of the new hooks is lost. lastOpenFolder is copied
// as a pointer, and the string behind it must outlive its use here.
void setFileCommandHooks(const FileCommandHooks& hooks)
{
    g_hooks = hooks;
}

void OnFileOpen()
{
    FileDialogRequest request;
    request.parent = getMainWindowHandle();
    request.title = loadStringResource(kStrSelectToEdit);
    request.filter = openFileFilter(templateExtension());
    if (g_hooks.lastOpenFolder)
        request.folder = *g_hooks.lastOpenFolder;
    std::string path;
    if (chooseExistingFile(request, &path) != IDOK)
        return;
    // The folder is remembered before the open is tried, so a file that then fails to open still
    // moves the starting folder.
    if (g_hooks.lastOpenFolder)
        *g_hooks.lastOpenFolder = folderOf(path);
    if (g_hooks.openDocumentFile)
        g_hooks.openDocumentFile(path);
}

void OnOpenRecentFile(int id)
{
    const std::vector<std::string> list = recentFilesRead();
    // An id below the first wraps to a huge index, which is why the id itself is tested before the
    // list is used.
    const size_t index = static_cast<size_t>(id - kCmdRecentFileFirst);
    if (id < kCmdRecentFileFirst || index >= list.size())
        return;
    const std::string path = list[index];
    if (!g_hooks.openDocumentFile || g_hooks.openDocumentFile(path))
        return;
    // A failed open alone does not drop the entry: a file that still exists, perhaps damaged or
    // locked by a password, stays in the list. The error_code form keeps exists from throwing.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(path), error))
        recentFilesRemove(path);
}

// Without a dialog hook the document is made in this window straight away. With one, a cancel does
// nothing, and the page count and size travel only to a second instance.
void OnFileNew()
{
    if (!g_hooks.newDocumentDialog) {
        if (g_hooks.newDocumentHere)
            g_hooks.newDocumentHere();
        return;
    }
    int pages = 1;
    float width = 0, height = 0;
    bool newWindow = false;
    if (!g_hooks.newDocumentDialog(&pages, &width, &height, &newWindow))
        return;
    if (!newWindow) {
        if (g_hooks.newDocumentHere)
            g_hooks.newDocumentHere();
        return;
    }
    std::string fonts = g_hooks.builtInFontsDir ? g_hooks.builtInFontsDir() : std::string();
    launchSecondInstance(fonts + "/New Document.pdt", pages, 1, width, height);
}

void OnOpenInNewWindow()
{
    // The path starts empty, so choosePdfFile cannot return early and the dialog is shown.
    std::string path;
    if (choosePdfFile(path, 0) == IDOK)
        launchSecondInstance(path, 1, 0, 0, 0);
}

void openEachInItsOwnWindow(
    const std::vector<std::string>& paths, const std::function<bool(const std::string&)>& openHere)
{
    if (paths.empty())
        return;
    // The other windows start first, so that they come up while this one
    // may still ask for a password or report a failure.
    for (size_t i = 1; i < paths.size(); i++) {
        std::error_code error;
        // An absolute path no longer depends on the working directory: with /home/u current,
        // "../x.pdf" becomes "/home/x.pdf". If that fails, the path is passed on as given.
        std::filesystem::path absolute = std::filesystem::absolute(paths[i], error);
        launchSecondInstance(error ? paths[i] : absolute.lexically_normal().string(), 1, 0, 0, 0);
    }
    if (openHere)
        openHere(paths[0]);
}

void OnOpenForComparison()
{
    std::string path;
    if (choosePdfFile(path, 1) != IDOK)
        return;
    IPDoc* active = g_hooks.activeDocument ? g_hooks.activeDocument() : nullptr;
    IPDoc* other = path.size() <= 511 ? ipDocCreate(path.c_str()) : nullptr;
    // The page counts are compared only when both documents are there. A file that cannot be
    // opened, a path over 511 bytes and a missing active document therefore end in the same
    // message as differing counts.
    bool same = other && active && ipDocGetPageCount(other) == ipDocGetPageCount(active);
    // A look at the other file must not take its auto-saved copy along.
    if (other)
        keepAutoSaveAcross(path, [other]() { ipDocFree(other); });
    if (!same) {
        msgBoxShow(getMainWindowHandle(), loadStringResource(kStrPagesDiffer), "", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (g_hooks.openForComparison)
        g_hooks.openForComparison(path);
}

void OnAppAbout()
{
    int major = 0, minor = 0, build = 0;
    parseProgramVersion(QCoreApplication::applicationVersion().toStdString(), &major, &minor, &build);
    // Three ints of up to 11 characters, two dots and the terminator need at most 36 bytes, so 48
    // is enough.
    char version[48];
    snprintf(version, sizeof version, "%d.%d.%d", major, minor, build);
    msgBoxShow(getMainWindowHandle(), getProductName() + "\n" + version, getProductName(), MB_OK | MB_ICONINFORMATION);
}

// A missing hook counts as not ready, which keeps the selection commands idle until the shell is
// connected.
static bool documentReady()
{
    return g_hooks.documentReady && g_hooks.documentReady();
}

// The selection commands are registered below without an update handler, so readiness is checked
// when they run.
void OnSelectAll()
{
    if (documentReady() && g_hooks.selectAll)
        g_hooks.selectAll();
}

void OnSelectNone()
{
    if (documentReady() && g_hooks.selectNone)
        g_hooks.selectNone();
}

void OnDeleteSelection()
{
    if (documentReady() && g_hooks.deleteSelection)
        g_hooks.deleteSelection();
}

void OnCommandNotAvailableYet()
{
    msgBoxShow(getMainWindowHandle(), loadStringResource(kStrNotAvailableYet), getProductName(),
        MB_OK | MB_ICONINFORMATION);
}

void registerFileCommands()
{
    // Adapts handlers that take no argument to the table's signature, which passes the command id.
    auto reg = [](int id, void (*handler)()) { commandsRegister(CmdLevel::Application, id, [handler](int) { handler(); }); };
    reg(kCmdFileNew, OnFileNew);
    reg(kCmdFileNewAlt, OnFileNew);
    reg(kCmdFileOpen, OnFileOpen);
    commandsRegisterRange(
        CmdLevel::Application, kCmdRecentFileFirst, kCmdRecentFileLast, [](int id) { OnOpenRecentFile(id); },
        [](CCmdUI& ui) {
            // The list is read afresh at each update. With three recent files, the first three ids
            // of the range are enabled and the others are greyed.
            ui.Enable(static_cast<size_t>(ui.m_nID - kCmdRecentFileFirst) < recentFilesRead().size());
        });
    reg(kCmdOpenInNewWindow, OnOpenInNewWindow);
    reg(kCmdOpenForComparison, OnOpenForComparison);
    reg(kCmdAppAbout, OnAppAbout);
    reg(kCmdSelectAll, OnSelectAll);
    reg(kCmdSelectNone, OnSelectNone);
    reg(kCmdDeleteSelection, OnDeleteSelection);
    reg(kCmdSaveAsTemplate, OnSaveAsTemplate);
    reg(kCmdSaveAsFinal, OnSaveAsFinal);
    reg(kCmdAttachToEmail, OnAttachToEmail);
    reg(kCmdPreferences, OnPreferences);
}

const char* comboHistorySection(int dialogId)
{
    if (dialogId == 4034)
        return "Find Replace";
    if (dialogId == 4108)
        return "Find Replace File";
    return "Watermark dialog";
}

// Ends each item with a newline, so "a" and "b" are stored as "a\nb\n". An item that itself holds
// a newline would come back as two.
void SaveComboHistory(QComboBox* combo, const char* key, int dialogId)
{
    std::string text;
    for (int i = 0; i < combo->count(); ++i)
        text += combo->itemText(i).toStdString() + "\n";
    profileWriteString(comboHistorySection(dialogId), key, text.c_str());
}

// Adds to whatever the combo already holds, so call it on an empty one. For "a\nb\n" the items end
// at 1 and 3, and the scan stops at 4, so the last newline adds no blank item; blank lines in
// between do come back as empty items.
void LoadComboHistory(QComboBox* combo, const char* key, int dialogId)
{
    std::string text = profileGetString(comboHistorySection(dialogId), key, "");
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        combo->addItem(QString::fromStdString(text.substr(at, nl - at)));
        at = nl + 1;
    }
}

// The process id tells instances running at the same time apart. It means nothing once the process
// has ended.
uint32_t clipboardInstanceMarker()
{
    return static_cast<uint32_t>(getpid());
}

void markClipboardOwner(QMimeData* data)
{
    if (!data)
        return;
    uint32_t value = clipboardInstanceMarker();
    // Stores the value's four bytes in the machine's own order; isClipboardFromThisInstance copies
    // them back the same way, so the two must change together.
    data->setData(kPrivateMarkerFormat, QByteArray(reinterpret_cast<const char*>(&value), sizeof value));
}

int isClipboardFromThisInstance(const QMimeData* data)
{
    if (!data)
        return 1;
    QByteArray bytes = data->data(kPrivateMarkerFormat);
    // A missing marker comes back as an empty array and fails here too, so the memcpy below has
    // exactly four bytes to read.
    if (bytes.size() != sizeof(uint32_t))
        return 0;
    uint32_t value;
    memcpy(&value, bytes.constData(), sizeof value);
    return value == clipboardInstanceMarker() ? 1 : 0;
}

int isClipboardFromThisInstance()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return isClipboardFromThisInstance(clipboard ? clipboard->mimeData() : nullptr);
}

int clipboardHasPastableData(const QMimeData* data, const char* format)
{
    if (!data || !format || !*format)
        return 0;
    // Once the format is present it decides alone: an object copy whose file is gone gives 0 even
    // if the data also holds an image.
    if (data->hasFormat(format)) {
        if (strcmp(format, kObjectCopyFormat) != 0)
            return 1;
        QByteArray path = data->data(format);
        // The path may be followed by a terminator and further bytes; only what comes before the
        // first NUL is the file name.
        int nul = int(path.indexOf('\0'));
        if (nul >= 0)
            path.truncate(nul);
        return fileExists(path.toStdString()) ? 1 : 0;
    }
    return data->hasImage() ? 1 : 0;
}

int clipboardHasPastableData(const char* format)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboardHasPastableData(clipboard ? clipboard->mimeData() : nullptr, format);
}

int addPendingAnnotation(TembraPreferences* prefs, void* annotation)
{
    if (!prefs)
        return 0;
    // The result goes into a separate pointer because a failed realloc leaves the old block valid,
    // and the list must then stay as it was. With two entries, room for three is requested, the
    // new one goes into slot 2 and the count becomes 3.
    void** grown = static_cast<void**>(
        std::realloc(prefs->pendingAnnotations, sizeof(void*) * size_t(prefs->pendingAnnotationCount + 1)));
    if (!grown)
        return OLK_SET_ERROR(4, "out of memory");
    grown[prefs->pendingAnnotationCount++] = annotation;
    prefs->pendingAnnotations = grown;
    return 0;
}

// Only the count is reset. The block stays allocated, and the next addPendingAnnotation resizes
// it.
TembraPreferences* clearPendingAnnotations(TembraPreferences* prefs)
{
    if (prefs)
        prefs->pendingAnnotationCount = 0;
    return prefs;
}

// Hands out the list itself, not a copy. A later add may move the block, so fetch the pointer
// again after adding.
void** pendingAnnotationsList(TembraPreferences* prefs, int* count)
{
    *count = prefs ? prefs->pendingAnnotationCount : 0;
    return prefs ? prefs->pendingAnnotations : nullptr;
}

void removePendingAnnotation(TembraPreferences* prefs, void* annotation)
{
    if (!prefs)
        return;
    // Packs the survivors forward in place and keeps their order. From A, B, A, removing A leaves
    // B with a count of 1, so duplicates go as well; a pointer not in the list changes nothing.
    int kept = 0;
    for (int i = 0; i < prefs->pendingAnnotationCount; ++i)
        if (prefs->pendingAnnotations[i] != annotation)
            prefs->pendingAnnotations[kept++] = prefs->pendingAnnotations[i];
    prefs->pendingAnnotationCount = kept;
}
