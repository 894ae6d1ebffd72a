// The free functions the whole user interface calls instead of reaching into
// the application: the product's name, platform, version and build; the
// language of the user interface; null-safe accessors of the active document
// and view; the program's, user's and shared folders; the message boxes that
// carry the libraries' last error; the progress and cancel callbacks of long
// library operations; and the page-range choice of the on-page boxes.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CProgressDialog;
class CTembraSoloDoc;
class CTembraSoloView;
class OEMDLL;
class QWidget;
struct IPDoc;

// The product name ("Quarn" unless an edition sets another; empty allowed).
const std::string& getProductName();
void ensureProductName();
void setProductName(const std::string& name);
// "Win" unless a product sets another platform text.
const std::string& getPlatformName();
// The user interface's language tag ("en" until start-up chooses one); setting
// it loads that language's string table.
const std::string& getGuiLanguage();
bool setGuiLanguage(const std::string& tag);

// The main window the boxes belong to (null: none yet).
void setMainWindow(QWidget* window);
QWidget* getMainWindowHandle();

// true for IDOK or IDYES.
bool messageBoxWithError(const char* text, bool ask, bool withError);
bool messageBoxFromResource(int stringId, bool ask, bool withError);

// ---------------------------------------------------------------------------
// The rest of the shell's utility functions.


// How the shell answers the accessors below. The application installs what
// it has; a member left null makes its accessor answer "nothing" (null, -1
// or 0), so every accessor tolerates a missing application, frame, document
// or view.
struct GuiShellHooks {
    std::function<CTembraSoloDoc*()> activeDocument;
    std::function<CTembraSoloView*(CTembraSoloDoc*)> documentView;
    std::function<IPDoc*(CTembraSoloDoc*)> documentPdf;
    std::function<int(CTembraSoloView*)> viewCurrentPage;
    std::function<OEMDLL*()> oemSupport;
    // The main frame's link dialog (annotation or null, point, page).
    std::function<void(void* link, int x, int y, int page)> editLink;
    // Whether the preferences have been read.
    std::function<bool()> preferencesLoaded;
};
void setGuiShellHooks(const GuiShellHooks& hooks);
const GuiShellHooks& getGuiShellHooks();

CTembraSoloDoc* getActiveDocument();
CTembraSoloView* getDocumentView(CTembraSoloDoc* document);
IPDoc* getDocumentPdf(CTembraSoloDoc* document);
int getViewCurrentPage(CTembraSoloView* view);
int getActiveCurrentPageNum();
int getActivePageCount();
OEMDLL* getOemSupport();
// The file-name part of the active document's path, at most size bytes with
// the terminating zero; empty without a document. The libraries ask through
// their hook (olkDocSetActiveFileNameHook), which installActiveFileNameHook
// fills with this.
void copyActivePdfFileNameGui(char* buffer, size_t size);
void installActiveFileNameHook();
// The whole path into 512 bytes.
void copyActivePdfPath(char* buffer);
void setLastOpenedDocumentName(const char* pathUtf8);
const std::string& getLastOpenedFileName();
// Null while no export path has been kept.
const std::u32string* getLastExportPath();
void setLastExportPath(const std::u32string& path);
bool isDocumentReady();
// 1 without a PDF, or for an encrypted one whose permissions lack copying
// and extraction (16); null asks about the active document.
int isExtractionForbidden(CTembraSoloDoc* document);
bool doesFileExist(const std::string& path);
void openLinkDialog(void* link, int x, int y, int page);
// Switches the wait cursor on or off; true when it is now on.
bool toggleWaitCursor();

// Folders, as UTF-8 paths joined with '/'.
std::string getProgramFolder();
// Per-user data: the platform's user data folder for this product, made when
// missing; empty when it cannot be made.
std::string getUserDataFolder();
// Files shared by all users: the program's data folder.
std::string getCommonDataFolder();
// A shell folder by its Windows number followed by '/': 26 and 28 the user
// data folder, 35 the program data folder; empty for any other.
std::string getShellFolderWithSeparator(int csidl);
// The spelling dictionaries: the program data folder's and the user's "Aspell".
std::vector<std::string> getSpellingFolders();
// The per-user folder for a product name and user data base folder (the
// base's "quarn" becomes the product's name for another product).
std::string userDataFolderFor(const std::string& productName, const std::string& baseFolder);

// Product facts.
// Splits a version text at commas when it holds one, else at full stops:
// major, minor, build, each read as a decimal integer. The minor and the
// build count only when a separator follows them ("7.2.1" has build 0);
// a missing one is 0.
void parseProgramVersion(const std::string& text, int* major, int* minor, int* build);
// The first line of "build.txt" in the folder as read with a 64-byte line
// buffer (a line break read stays part of it); "Unknown" when it cannot be read.
std::string readBuildId(const std::string& folder);
std::string getBuildId();
// The edition variant: the integer of string 645, 5 when it is missing.
void readProductVariant(int* variant);
// "<program data folder>/quickstart-<language>.pdf"; "quickstart" without a folder.
std::string getQuickStartGuidePath();

// Message boxes.
bool messageBoxText(const std::string& text, bool ask, bool withError);
void showLastErrorBox();
void showWarningBox(const char* text);

// Progress and cancel callbacks for long library operations; the argument
// is the dialog given to the reporter.
CProgressDialog* getCurrentProgressDialog();
void setCurrentProgressDialog(CProgressDialog* dialog);
CProgressDialog* progressBegin();
void progressSetTextUtf8(void* dialog, int item, const char* text);
void progressSetText(void* dialog, int item, const IChar* text);
void progressStep(void* dialog, int percentage);
int progressCancelled(void* dialog);
void statusProgressMessage(void* ignored, int append, const char* text);
int statusProgressEnd(void* ignored = nullptr);
int mainWindowCancelled(void* ignored = nullptr);

// Conversion progress: the dialog's caption and the work it runs.
using TembraWorkFunction = int (*)(void* argument, intptr_t value); // as TembraProgressWork
struct ConversionProgressSettings {
    std::string caption;
    TembraWorkFunction work = nullptr;
    void* argument = nullptr;
};
int runConversionProgress(const ConversionProgressSettings& settings);
int runConversionProgressFor(const ConversionProgressSettings& settings, intptr_t value);

// The page-range choice of the on-page box dialogs.
constexpr int kBoxPagesToEnd = 2147483647;
enum BoxPageChoice { kBoxCurrentPage = 0, kBoxToPage = 1, kBoxToEnd = 2 };
struct BoxPageRangeState {
    int dialogId = 4024;      // 4024 table, 4014 image, 4019 crop
    bool offerIgnoreBorders = false;
    int currentPage = 1;      // 1-based
    int pageCount = 0;
    int toPage = 0;
    BoxPageChoice choice = kBoxCurrentPage;
    bool visible = false;
    bool ignoreBorders = false;
};
// What the dialog opens with, for a page count (1, kBoxPagesToEnd or n), a
// 0-based current page, the document's page count and the box kind.
BoxPageRangeState boxPageRangeOpen(
    int count, int currentIndex, int documentPages, bool visible, bool ignoreBorders, int kind);
// The page count a closed dialog's choice stands for.
int boxPageRangeCount(const BoxPageRangeState& state);
// The dialog itself; replaceable so tests answer it (true: OK).
using BoxPageRangeRunner = std::function<bool(BoxPageRangeState& state)>;
void setBoxPageRangeRunner(BoxPageRangeRunner runner);
int chooseBoxPageRange(int* count, bool* visible, bool* ignoreBorders, int kind);
int chooseBoxPageRangeFlags(int* count, int* flags, bool* ignoreBorders, int kind);
