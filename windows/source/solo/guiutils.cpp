/*
 * Keeps the shell's process-wide state (product name, language, main window, hooks, current
 * progress dialog) in function-local statics and builds message boxes, data folders, progress
 * reports and the box page-range choice on it. Questions about the active document run through the
 * installed hooks, from document to view or PDF, and a missing hook or null link ends in a neutral
 * answer. A progress run makes its dialog current, and progressBegin hands that dialog to the
 * work, which passes it back as an untyped handle for texts, steps and the cancel test.
 */
#include "windows/source/solo/guiutils.h"

#include "windows/source/common/statictables.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/utils/strres.h"

#include "global/core/diag.h"
#include "ipd/include/ipdecrypt.h"
#include "ipd/include/ipdoc.h"
#include "platform/folders.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"
#include "runway2/olkdoc.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

// Set once at start-up, before any thread that reads it runs.
std::string& productName()
{
    static std::string name = "Quarn";
    return name;
}

std::string& guiLanguage()
{
    static std::string tag = "en";
    return tag;
}

// A QPointer turns null by itself when the window is destroyed, so message boxes shown later get
// no parent instead of a dangling one.
QPointer<QWidget>& mainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

std::string orEmpty(const char* text)
{
    return text ? text : "";
}

// OK and Yes both count as agreement, so one test serves the OK, Yes/No and OK/Cancel boxes.
bool positive(int answer)
{
    return answer == IDOK || answer == IDYES;
}

int showBox(const std::string& text, unsigned type)
{
    return msgBoxShow(getMainWindowHandle(), text, getProductName(), type);
}

} // namespace

const std::string& getProductName()
{
    return productName();
}

void ensureProductName()
{
    // The name is built in (or set by the edition at start-up): nothing to read.
}

void setProductName(const std::string& name)
{
    productName() = name;
}

const std::string& getPlatformName()
{
    static const std::string platform = "Win";
    return platform;
}

const std::string& getGuiLanguage()
{
    return guiLanguage();
}

bool setGuiLanguage(const std::string& tag)
{
    // The tag changes only after the strings have loaded, so a failed load leaves the old language
    // tag in force. The ruler abbreviations are reloaded last, once the new strings are in place.
    if (!stringsLoad(tag))
        return false;
    guiLanguage() = tag;
    rulerUnitsLoadAbbreviations();
    return true;
}

void setMainWindow(QWidget* window)
{
    mainWindow() = window;
}

QWidget* getMainWindowHandle()
{
    return mainWindow().data();
}

// With withError the library's current error code text and message are added, and the question
// offers OK/Cancel instead of the Yes/No that messageBoxText keeps in both cases.
bool messageBoxWithError(const char* text, bool ask, bool withError)
{
    if (!withError)
        return positive(showBox(orEmpty(text), MB_ICONEXCLAMATION | (ask ? MB_YESNO : MB_OK)));
    std::string full = orEmpty(text) + "\n\n'" + orEmpty(olkErrorCodeText(olkGetError())) + "'\n"
        + orEmpty(olkGetErrorMessage());
    return positive(showBox(full, MB_ICONSTOP | (ask ? MB_OKCANCEL : MB_OK)));
}

bool messageBoxFromResource(int stringId, bool ask, bool withError)
{
    // An id whose string is missing or empty still brings up a box, with a fixed English sentence.
    std::string text = loadStringResource(stringId);
    if (text.empty())
        text = "There has been an error";
    return messageBoxText(text, ask, withError);
}

// ---------------------------------------------------------------------------
// The rest of the shell's utility functions.

namespace {

GuiShellHooks& shellHooks()
{
    static GuiShellHooks hooks;
    return hooks;
}

std::string& lastOpenedFileName()
{
    static std::string name;
    return name;
}

// A null pointer means no export path has been set, which an empty string could not tell apart
// from an empty path.
std::unique_ptr<std::u32string>& lastExportPath()
{
    static std::unique_ptr<std::u32string> path;
    return path;
}

CProgressDialog*& currentProgressDialog()
{
    static CProgressDialog* dialog = nullptr;
    return dialog;
}

BoxPageRangeRunner& boxPageRangeRunner()
{
    static BoxPageRangeRunner runner;
    return runner;
}

// Qt stacks its override cursors, so this flag pairs each cursor set by toggleWaitCursor with
// exactly one restore.
bool waitCursorOn = false;

// While the main window's queue is emptied: the first key press is kept and
// every input event dropped; painting and the rest go on.
class MainWindowKeyFilter : public QObject
{
public:
    int key = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Zero stands for no key yet, so the first press wins and later ones in the same pass
            // are swallowed.
            if (!key)
                key = static_cast<QKeyEvent*>(event)->key();
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
        }
    }
};

// The least form of the box page-range dialogs: the three choices, the
// to-page number, and the visible and ignore-borders options.
bool runBoxPageRangeDialog(BoxPageRangeState& state)
{
    QDialog dialog(getMainWindowHandle());
    // The templates' own texts, as their dialogs carry them.
    dialog.setWindowTitle(state.dialogId == 4014 ? QStringLiteral("Image box")
            : state.dialogId == 4019             ? QStringLiteral("Crop box")
                                                 : QStringLiteral("Table box"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* current = new QRadioButton(QStringLiteral("&Current page"), &dialog);
    auto* toPageRow = new QHBoxLayout;
    auto* toPage = new QRadioButton(QStringLiteral("&To page"), &dialog);
    auto* toNumber = new QSpinBox(&dialog);
    // The upper bound never falls below the current page, so the range stays valid without a
    // usable page count: current page 1 with 0 pages gives 1 to 1.
    toNumber->setRange(state.currentPage, std::max(state.currentPage, state.pageCount));
    // A to-page of 0, which boxPageRangeOpen sets for a single page, is raised to the current page
    // here.
    toNumber->setValue(std::clamp(state.toPage, state.currentPage, std::max(state.currentPage, state.pageCount)));
    toPageRow->addWidget(toPage);
    toPageRow->addWidget(toNumber);
    auto* toEnd = new QRadioButton(QStringLiteral("To the &end"), &dialog);
    auto* visible = new QCheckBox(QStringLiteral("Box is &visible"), &dialog);
    auto* borders = new QCheckBox(QStringLiteral("Ignore &borders when calculating table"), &dialog);
    visible->setChecked(state.visible);
    borders->setChecked(state.ignoreBorders);
    borders->setVisible(state.offerIgnoreBorders);
    (state.choice == kBoxCurrentPage ? current : state.choice == kBoxToPage ? toPage : toEnd)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(current);
    layout->addLayout(toPageRow);
    layout->addWidget(toEnd);
    layout->addWidget(visible);
    layout->addWidget(borders);
    layout->addWidget(buttons);
    // On Cancel the state has not been touched; it is written only from here on.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    state.choice = current->isChecked() ? kBoxCurrentPage : toPage->isChecked() ? kBoxToPage : kBoxToEnd;
    state.toPage = toNumber->value();
    state.visible = visible->isChecked();
    // When the option is not offered its check box is hidden, and the answer is false whatever
    // value came in.
    state.ignoreBorders = state.offerIgnoreBorders && borders->isChecked();
    return true;
}

// Only "/" separates folders here; a path that ends in one gives an empty name.
std::string fileNamePart(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void copyCut(const std::string& text, char* buffer, size_t size)
{
    // Size 0 must leave early because size - 1 would wrap round to a huge count. Otherwise at most
    // size - 1 bytes are copied and a terminating zero follows.
    if (!buffer || size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The cast checks nothing: the handle must have started as a CProgressDialog pointer, since a
// pointer to a derived class turned straight into void* would not be adjusted.
CProgressDialog* asDialog(void* dialog)
{
    return static_cast<CProgressDialog*>(dialog);
}

// Reads the pieces of a version text as decimal integers (atoi's reading:
// leading digits, 0 for none).
int versionPiece(const std::string& piece)
{
    return std::atoi(piece.c_str());
}

} // namespace

void setGuiShellHooks(const GuiShellHooks& hooks)
{
    shellHooks() = hooks;
}

const GuiShellHooks& getGuiShellHooks()
{
    return shellHooks();
}

CTembraSoloDoc* getActiveDocument()
{
    // Each hook is tested before it is called, so these accessors can be used before the shell has
    // installed its hooks.
    return shellHooks().activeDocument ? shellHooks().activeDocument() : nullptr;
}

CTembraSoloView* getDocumentView(CTembraSoloDoc* document)
{
    return document && shellHooks().documentView ? shellHooks().documentView(document) : nullptr;
}

IPDoc* getDocumentPdf(CTembraSoloDoc* document)
{
    return document && shellHooks().documentPdf ? shellHooks().documentPdf(document) : nullptr;
}

// The page is an index from 0, so -1 can stand for no view or no hook.
int getViewCurrentPage(CTembraSoloView* view)
{
    return view && shellHooks().viewCurrentPage ? shellHooks().viewCurrentPage(view) : -1;
}

int getActiveCurrentPageNum()
{
    return getViewCurrentPage(getDocumentView(getActiveDocument()));
}

// Gives 0 without a PDF and also when the library reports a negative count, so callers need no
// error test.
int getActivePageCount()
{
    IPDoc* pdf = getDocumentPdf(getActiveDocument());
    if (!pdf)
        return 0;
    int count = ipDocGetPageCount(pdf);
    return count > 0 ? count : 0;
}

OEMDLL* getOemSupport()
{
    return shellHooks().oemSupport ? shellHooks().oemSupport() : nullptr;
}

// Without an active PDF the buffer receives an empty string rather than keeping its old content.
void copyActivePdfFileNameGui(char* buffer, size_t size)
{
    IPDoc* pdf = getDocumentPdf(getActiveDocument());
    copyCut(pdf ? fileNamePart(orEmpty(ipDocGetPath(pdf))) : std::string(), buffer, size);
}

void installActiveFileNameHook()
{
    olkDocSetActiveFileNameHook(copyActivePdfFileNameGui);
}

// The caller's buffer must hold 512 bytes; a longer path is cut to 511 and the terminating zero.
void copyActivePdfPath(char* buffer)
{
    IPDoc* pdf = getDocumentPdf(getActiveDocument());
    copyCut(pdf ? orEmpty(ipDocGetPath(pdf)) : std::string(), buffer, 512);
}

void setLastOpenedDocumentName(const char* pathUtf8)
{
    lastOpenedFileName() = fileNamePart(orEmpty(pathUtf8));
}

const std::string& getLastOpenedFileName()
{
    return lastOpenedFileName();
}

// The pointer belongs to this module and is valid only until the next setLastExportPath, which
// replaces the string.
const std::u32string* getLastExportPath()
{
    return lastExportPath().get();
}

void setLastExportPath(const std::u32string& path)
{
    // The copy is made before the old string is released, so the current path itself may be passed
    // in.
    lastExportPath() = std::make_unique<std::u32string>(path);
}

bool isDocumentReady()
{
    bool loaded = shellHooks().preferencesLoaded && shellHooks().preferencesLoaded();
    return loaded && getDocumentPdf(getActiveDocument()) != nullptr;
}

// A null document means the active one. No PDF at all counts as forbidden, and an unencrypted PDF
// is allowed without reading its permissions.
int isExtractionForbidden(CTembraSoloDoc* document)
{
    IPDoc* pdf = getDocumentPdf(document ? document : getActiveDocument());
    if (!pdf)
        return 1;
    if (orEmpty(ipDocGetEncryptionKind(pdf)) == "none")
        return 0;
    int permissions = ipDocReadPermissions(pdf);
    // The value 16 is the copy and extract bit of the PDF standard's permissions: 20 contains it
    // and gives 0, while 4 lacks it and gives 1. A reading of -1 counts as allowed.
    return permissions != -1 && !(permissions & 16) ? 1 : 0;
}

bool doesFileExist(const std::string& path)
{
    struct stat st;
    // The test is only that the path can be queried, so a folder counts as existing too.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void openLinkDialog(void* link, int x, int y, int page)
{
    if (getActiveDocument() && shellHooks().editLink)
        shellHooks().editLink(link, x, y, page);
}

bool toggleWaitCursor()
{
    waitCursorOn = !waitCursorOn;
    if (waitCursorOn)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    return waitCursorOn;
}

std::string getProgramFolder()
{
    return platformProgramFolder();
}

std::string userDataFolderFor(const std::string& productName, const std::string& baseFolder)
{
    // The built-in product name keeps the platform's folder as it is; another name gets a sibling
    // folder. With the base "/data/Quarn", the name "My/App" leads to "/data/My_App".
    if (productName.empty() || productName == "Quarn" || baseFolder.empty())
        return baseFolder;
    size_t slash = baseFolder.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string() : baseFolder.substr(0, slash);
    // A name must stay one folder level: separators and dot names would leave it.
    std::string name = productName;
    std::replace(name.begin(), name.end(), '/', '_');
    // The underscore turns ".." into "_..", an ordinary folder name that does not climb to the
    // parent.
    if (name == "." || name == "..")
        name = "_" + name;
    return parent + "/" + name;
}

std::string getUserDataFolder()
{
    std::string folder = userDataFolderFor(getProductName(), platformUserDataFolder());
    if (folder.empty())
        return {};
    std::error_code error;
    // The error code of the creation is ignored; the directory test below decides. A folder that
    // already exists passes, and a plain file in its place gives an empty result.
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
        return {};
    return folder;
}

std::string getCommonDataFolder()
{
    return platformProgramDataFolder();
}

std::string getShellFolderWithSeparator(int csidl)
{
    std::string folder;
    // These are Windows CSIDL numbers: the roaming and local application data (26 and 28) share
    // one folder here, and 35 is the common one. Any other number gives an empty string.
    if (csidl == 26 || csidl == 28)
        folder = getUserDataFolder();
    else if (csidl == 35)
        folder = getCommonDataFolder();
    // An empty folder stays empty, since a lone "/" would point at the root.
    return folder.empty() ? folder : folder + "/";
}

std::vector<std::string> getSpellingFolders()
{
    return {getShellFolderWithSeparator(35) + "Aspell", getShellFolderWithSeparator(26) + "Aspell"};
}

void parseProgramVersion(const std::string& text, int* major, int* minor, int* build)
{
    // The major number is the text up to the first separator; the minor and
    // the build each count only when a separator ends them, so "7.2.1" has
    // build 0.
    char separator = text.find(',') != std::string::npos ? ',' : '.';
    int values[3] = {0, 0, 0};
    size_t start = 0;
    // "7,2,1,0" gives 7, 2 and 1; "7.2.1" gives 7, 2 and 0, as nothing ends its last piece. A
    // comma anywhere in the text makes the comma the separator.
    for (int i = 0; i < 3; ++i) {
        size_t end = text.find(separator, start);
        // Without a single separator the whole text is the major number, so "7" gives 7, 0 and 0.
        if (end == std::string::npos) {
            if (i == 0)
                values[0] = versionPiece(text);
            break;
        }
        values[i] = versionPiece(text.substr(start, end - start));
        start = end + 1;
    }
    if (major)
        *major = values[0];
    if (minor)
        *minor = values[1];
    if (build)
        *build = values[2];
}

// Only the first line counts, at most 63 characters and with its line break if that fits. A file
// that cannot be opened gives "Unknown", an empty one gives an empty string.
std::string readBuildId(const std::string& folder)
{
    std::FILE* file = std::fopen((folder + "/build.txt").c_str(), "r");
    if (!file)
        return "Unknown";
    char line[64] = {};
    if (!std::fgets(line, sizeof line, file))
        line[0] = 0;
    std::fclose(file);
    return line;
}

std::string getBuildId()
{
    return readBuildId(getProgramFolder());
}

void readProductVariant(int* variant)
{
    if (!variant)
        return;
    // A missing string selects variant 5, whereas a text without leading digits gives 0.
    std::string text = loadStringResource(645);
    *variant = text.empty() ? 5 : std::atoi(text.c_str());
}

std::string getQuickStartGuidePath()
{
    // Shipped documents live in the program's data folder.
    std::string folder = platformProgramDataFolder();
    // Without a data folder the bare name is returned, with neither language nor extension.
    if (folder.empty())
        return "quickstart";
    return folder + "/quickstart-" + getGuiLanguage() + ".pdf";
}

bool messageBoxText(const std::string& text, bool ask, bool withError)
{
    unsigned buttons = ask ? MB_YESNO : MB_OK;
    if (!withError)
        return positive(showBox(text, MB_ICONEXCLAMATION | buttons));
    std::string full
        = text + "\n" + loadErrorMessageUTF8(olkGetError()) + ", " + orEmpty(olkGetErrorMessage());
    return positive(showBox(full, MB_ICONSTOP | buttons));
}

void showLastErrorBox()
{
    std::string text = orEmpty(olkErrorCodeText(olkGetError())) + ":\n" + orEmpty(olkGetErrorMessage());
    showBox(text, MB_ICONSTOP | MB_OK);
}

void showWarningBox(const char* text)
{
    std::string caption = loadStringResource(2002);
    if (caption.empty())
        caption = getProductName();
    msgBoxShow(getMainWindowHandle(), orEmpty(text), caption, MB_ICONWARNING | MB_OK);
}

CProgressDialog* getCurrentProgressDialog()
{
    return currentProgressDialog();
}

// The dialog is only borrowed: whoever sets it must set another or null before destroying it.
void setCurrentProgressDialog(CProgressDialog* dialog)
{
    currentProgressDialog() = dialog;
}

CProgressDialog* progressBegin()
{
    CProgressDialog* dialog = currentProgressDialog();
    // Null tells the work that there is no dialog or that it refused the range; the other progress
    // functions ignore a null handle, so the result can be passed on unchecked.
    if (!dialog || !dialog->setRange(0, 1000))
        return nullptr;
    dialog->setPosition(0);
    // Clearing the flag keeps a cancel from an earlier stage from ending the new one at once.
    dialog->setCancelled(false);
    return dialog;
}

void progressSetTextUtf8(void* dialog, int item, const char* text)
{
    if (dialog)
        asDialog(dialog)->setItemText(item, orEmpty(text));
}

void progressSetText(void* dialog, int item, const IChar* text)
{
    if (!dialog)
        return;
    std::u16string units;
    // Each unit is narrowed to 16 bits and the result read as UTF-16. A null text skips the loop
    // and clears the item.
    for (const IChar* p = text; p && *p; ++p)
        units.push_back(static_cast<char16_t>(*p));
    asDialog(dialog)->setItemText(item, QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString());
}

void progressStep(void* dialog, int percentage)
{
    if (!dialog || percentage < 0 || percentage > 100)
        return;
    CProgressDialog* d = asDialog(dialog);
    long span = static_cast<long>(d->rangeHigh()) - d->rangeLow();
    // Adding 50 rounds to the nearest step: a span of 30 at 55 percent is (1650 + 50) / 100 = 17,
    // where plain division would give 16.
    long step = (span * percentage + 50) / 100;
    d->setPosition(d->rangeLow() + static_cast<int>(step));
}

int progressCancelled(void* dialog)
{
    if (!dialog)
        return 0;
    CProgressDialog* d = asDialog(dialog);
    if (d->IsCancelled())
        return 1;
    // Let the queued events run (the key filter records a key press), for a
    // bounded time so that a busy queue cannot hold the work up.
    d->takeKey();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The first takeKey's result was thrown away, so only the key reported after this pass counts.
    // The cancelled state is asked again because the events just run may have changed it.
    int key = d->takeKey();
    return d->IsCancelled() || key == Qt::Key_Escape ? 1 : 0;
}

void statusProgressMessage(void* /*ignored*/, int append, const char* text)
{
    // The cast also gives null when there is no main window or it is not a QMainWindow, and the
    // message is then dropped.
    auto* frame = qobject_cast<QMainWindow*>(getMainWindowHandle());
    if (!frame)
        return;
    QString message = QString::fromUtf8(orEmpty(text));
    if (append) {
        QString current = frame->statusBar()->currentMessage();
        // Cutting at the first mark makes an appended text replace the one appended before it:
        // "Saving :- page 1" followed by "page 2" becomes "Saving :- page 2" and does not keep
        // growing.
        int cut = current.indexOf(QStringLiteral(" :-"));
        if (cut >= 0)
            current.truncate(cut);
        message = current + QStringLiteral(" :- ") + message;
    }
    frame->statusBar()->showMessage(message);
}

int statusProgressEnd(void* /*ignored*/)
{
    auto* frame = qobject_cast<QMainWindow*>(getMainWindowHandle());
    if (frame)
        frame->statusBar()->showMessage(QString::fromStdString(loadStringResource(57345)));
    return 0;
}

int mainWindowCancelled(void* /*ignored*/)
{
    QWidget* window = getMainWindowHandle();
    if (!window)
        return 0;
    MainWindowKeyFilter filter;
    // Installed on the application, the filter sees the events of all windows in the main thread,
    // so clicks and keys cannot start another command in the middle of the work. The pass is
    // limited to 20 milliseconds, as in progressCancelled.
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::instance()->removeEventFilter(&filter);
    return filter.key == Qt::Key_Escape ? 1 : 0;
}

namespace {

int runProgress(const ConversionProgressSettings& settings, intptr_t value, bool refocus)
{
    CTembraProgress dialog(getMainWindowHandle());
    dialog.setCaption(settings.caption);
    dialog.setWorkFunction(settings.work, settings.argument, value);
    // The earlier dialog is remembered so that a nested run gives the outer one back. The restore
    // after exec is essential, since this dialog lives on the stack and its address dies with the
    // function.
    CProgressDialog* previous = currentProgressDialog();
    currentProgressDialog() = &dialog;
    int result = dialog.exec();
    currentProgressDialog() = previous;
    // The window is asked for again after the modal loop, because it may have been destroyed
    // meanwhile.
    if (refocus && getMainWindowHandle())
        getMainWindowHandle()->activateWindow();
    return result;
}

} // namespace

int runConversionProgress(const ConversionProgressSettings& settings)
{
    return runProgress(settings, 0, false);
}

// Differs from runConversionProgress in passing a value to the work function and in activating the
// main window afterwards.
int runConversionProgressFor(const ConversionProgressSettings& settings, intptr_t value)
{
    return runProgress(settings, value, true);
}

// Turns a page count into the dialog's 1-based pages. With index 4, count 3 and 10 pages, the
// current page is 5 and the to-page 4 + 3 = 7, and boxPageRangeCount leads back to 7 - 5 + 1 = 3.
BoxPageRangeState boxPageRangeOpen(
    int count, int currentIndex, int documentPages, bool visible, bool ignoreBorders, int kind)
{
    BoxPageRangeState state;
    state.dialogId = kind == 2 ? 4014 : kind == 3 ? 4019 : 4024;
    state.offerIgnoreBorders = kind == 1;
    state.currentPage = currentIndex + 1;
    state.pageCount = documentPages;
    state.visible = visible;
    state.ignoreBorders = ignoreBorders;
    if (count == 1)
        state.toPage = 0;
    else if (count == kBoxPagesToEnd)
        state.toPage = documentPages;
    else
        state.toPage = static_cast<int>(std::min<long>(static_cast<long>(currentIndex) + count, kBoxPagesToEnd));
    // A range that reaches the last page opens as "to the end": index 4 and count 6 of 10 pages
    // give to-page 10, which is not below 10. Confirming it returns kBoxPagesToEnd instead of 6.
    if (count == 1)
        state.choice = kBoxCurrentPage;
    else if (state.toPage < documentPages)
        state.choice = kBoxToPage;
    else
        state.choice = kBoxToEnd;
    return state;
}

int boxPageRangeCount(const BoxPageRangeState& state)
{
    switch (state.choice) {
    case kBoxCurrentPage:
        return 1;
    case kBoxToEnd:
        return kBoxPagesToEnd;
    case kBoxToPage:
    default:
        // An unknown choice is treated as a to-page range, and a to-page before the current one
        // still counts as one page.
        return std::max(1, state.toPage - state.currentPage + 1);
    }
}

void setBoxPageRangeRunner(BoxPageRangeRunner runner)
{
    // An empty runner brings the built-in dialog back, since chooseBoxPageRange tests it before
    // each use.
    boxPageRangeRunner() = std::move(runner);
}

// The three values are both input and output and are written only after the user confirms, so a
// result of 0 leaves them as they were.
int chooseBoxPageRange(int* count, bool* visible, bool* ignoreBorders, int kind)
{
    if (!count || !visible || !ignoreBorders)
        return 0;
    int current = getActiveCurrentPageNum();
    // Without an active view the page is -1, which is replaced by the first page.
    BoxPageRangeState state = boxPageRangeOpen(
        *count, current < 0 ? 0 : current, getActivePageCount(), *visible, *ignoreBorders, kind);
    bool ok = boxPageRangeRunner() ? boxPageRangeRunner()(state) : runBoxPageRangeDialog(state);
    if (!ok)
        return 0;
    *count = boxPageRangeCount(state);
    *visible = state.visible;
    *ignoreBorders = state.ignoreBorders;
    return 1;
}

int chooseBoxPageRangeFlags(int* count, int* flags, bool* ignoreBorders, int kind)
{
    // The flags are read before chooseBoxPageRange checks the other pointers, so they need their
    // own null test.
    if (!flags)
        return 0;
    bool visible = (*flags & 1) != 0;
    int result = chooseBoxPageRange(count, &visible, ignoreBorders, kind);
    // Only the lowest bit carries the visibility and the others are kept: 6 becomes 7 when
    // visible, and 7 becomes 6 when hidden.
    if (result)
        *flags = visible ? (*flags | 1) : (*flags & ~1);
    return result;
}
