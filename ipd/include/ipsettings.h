// Library settings: every option, folder, colour and password of the PDF
// library is a field of the calling thread's IPGlobal, read and written here.
// Byte flags read back as 0 or 1. A worker thread starts with the defaults and
// copies what it needs. On a thread that never ran ipdInit every accessor
// records 27 "PDF library not initialised on this thread": getters give the
// neutral value (0, "" or NULL), setters change nothing and those that return
// a code return 27.
#pragma once
#include "ipd.h"

#include <cstdint>

struct IPColour;

// Library start-up and shut-down (called by ipdInit and ipdTerm only).
int ipSettingsCreateColours(IPGlobal* g);
void ipSettingsSetDefaults(IPGlobal* g);
// Frees what the settings own and wipes the passwords.
void ipSettingsRelease(IPGlobal* g);

// Folders. ipSetCMapDir: nothing when unchanged; error 15 "'%s'" when the folder
// does not exist; otherwise stored whole and the EC names read again from it.
// ipSetUnicodeMapDir: the UniFont file (a folder is taken too); error 5
// "'%s'" when missing. ipSetBuiltInFontsDir
// ignores NULL. Paths are kept whole up to the longest Linux takes (PATH_MAX
// bytes with the zero); longer ones are refused with 13 (a cut path would name
// another folder).
int ipSetCMapDir(const char* path);
// What ipSetCMapDir runs after the folder changed; the font layer installs
// the reader of its EC name table at start-up.
void ipSettingsSetCMapFolderHandler(int (*reload)());
const char* ipGetCMapDir();
int ipSetUnicodeMapDir(const char* path);
const char* ipGetUnicodeMapDir();
int ipSetBuiltInFontsDir(const char* path);
const char* ipGetBuiltInFontsDir();
int ipSetFontCacheDir(const char* path);
const char* ipGetFontCacheDir();
// The library's resource folder (files the program ships, such as the Type 0
// ToUnicode file): the program data folder.
const char* ipGetResourceDir();
// Replaces the installed-font folders: every folder must exist (error 5
// "'%s'", or "font path undefined" for NULL), else the list is left empty. No
// folders (or count 0) leaves the list empty and returns the thread's current code.
int ipSetSystemFontPath(const char* const* folders, int count);
char** ipGetSystemFontPath(int* count);
// The default font name (at most 99 bytes, cut at a whole character); NULL is ignored.
void ipSetDefaultFontName(const char* name);
const char* ipGetDefaultFontName();

// Hyphenation patterns (a HyphenDict of global/language/hyphenate.h): a TeX
// pattern file given as a path, or as a bare file name such as
// "hyph-en-us.tex" that is looked for in the program's hyphenation folder and
// TeX Live's. 0, or the loader's error (5 for a file that is not there); a
// failed load keeps the patterns the thread had. The thread holds a reference
// to the shared dictionary until the next successful load or ipdTerm.
int ipLoadHyphenation(const char* patternsFile);
void* ipGetHyphenation();

// Colours (device RGB, components 0 to 1).
void ipSetInvisibleCol(const IPColour* colour);
IPColour* ipGetInvisibleCol();
void ipSetFormFieldCol(float r, float g, float b, float opacity);
IPColour* ipGetFormFieldCol(float* opacity);
void ipSetChangeCol(float r, float g, float b);
// Copies the change colour into out when one is set; out is untouched otherwise.
void ipGetChangeCol(IPColour* out);
void ipSetRedactCol(int r, int g, int b); // 0 to 255
IPColour* ipGetRedactCol();
void ipSetRedactText(IChar* text); // the caller's pointer is kept
IChar* ipGetRedactText();
// A distinct highlight colour for n: device RGB, components 0 to 255.
void ipColourFromIndex(IPColour* colour, int n);

void ipSetShowFormFields(int value);
int ipGetShowFormFields();
void ipSetShowFields(int value);
int ipGetShowFields();
void ipSetComplexityLimit(int value);
int ipGetComplexityLimit();
int ipGetParseSwitch();
void ipClearParseSwitch();

// Passwords: at most 32 bytes are kept (a longer one keeps its first 32). A
// NULL password stores an empty one. Never logged; wiped when replaced and at
// ipdTerm. ipGetUserPassword copies the bytes and a terminating zero into a
// buffer of 33 bytes and returns the length (0 for a NULL buffer).
void ipSetUserPassword(const char* bytes, int length);
int ipGetUserPassword(char* buffer);
void ipSetOwnerPassword(const char* bytes, int length);

void ipSetJustifySearch(int value);
int ipGetJustifySearch();
void ipSetGalleyMerge(int value);
int ipGetGalleyMerge();
void ipSetAddQuarnInfo(int value);
int ipGetAddQuarnInfo();
void ipSetNoSystemFonts(int value);
int ipGetNoSystemFonts();
// The user name as UTF-8, at most 99 bytes (cut at a whole character).
void ipSetUserName(const IChar* name);
const char* ipGetUserName();
// Stores the whole path and deletes the file there: each run starts without a
// record. A path of PATH_MAX bytes or more is refused with 13 and leaves no
// record (nothing is deleted).
void ipSetLastFileRecord(const char* path);
const char* ipGetLastFileRecord();
// The first line of the record file (a path: up to PATH_MAX - 1 bytes) as an
// istr into out (capacity units); empty when the file cannot be read.
void ipReadLastFileRecord(IChar* out, size_t capacity);
FT_LibraryRec_* ipGetFreeType();

void ipSetDetectUnderlines(int value);
int ipGetDetectUnderlines();
void ipSetDetectTabs(int value);
int ipGetDetectTabs();
void ipSetDoBullets(int value);
int ipGetDoBullets();
void ipSetGalleyColumns(int value);
int ipGetGalleyColumns();
void ipSetAnalysisParse(int value);
int ipGetAnalysisParse();
int ipGetTextLineSwitch();
int ipGetGridLines();
int ipGetRenderSwitch();
int ipGetAnalysisSwitch();
void ipSetIncludeCroppedText(int value);
int ipGetIncludeCroppedText();
int ipGetJustifySwitch();
void ipSetSubsetFonts(int value);
int ipGetSubsetFonts();
int ipGetSaveSwitchA();
int ipGetSaveSwitchB();
void ipSetBatchMode(int value);
int ipGetBatchMode();
void ipSetCleanUpOnSave(int value);
int ipGetCleanUpOnSave();
void ipSetSaveAsFinal(int value);
int ipGetSaveAsFinal();
void ipSetMakeTextLines(int value);
int ipGetMakeTextLines();
// Returns the counter and raises it by 1.
int ipNextVisId();
void ipSetFontEncodingMap(void* map);
void* ipGetFontEncodingMap();
// Changes each time a user character map is set, in any thread.
int ipGetFontEncodingMapGeneration();
void ipSetInsertMissing(int count);
int ipGetNoMissingChars();
void ipSetInsertMissingList(void* list);
void* ipGetInsertMissingList();
void ipSetInsertFontMode(int value);
int ipGetInsertFontMode();
void ipSetOversetRemedy(int value);
int ipGetOversetRemedy();
// At most 49, 19 and 49 bytes, cut at a whole character.
void ipSetAppName(const char* name);
const char* ipGetAppName();
void ipSetAppVersion(const char* version);
const char* ipGetAppVersion();
void ipSetAppPlatform(const char* platform);
const char* ipGetAppPlatform();
void ipSetShowOutlines(int value);
int ipGetShowOutlines();
void ipSetShowInvisibles(int value);
int ipGetShowInvisibles();
// Replacement prepares the selection's chain for editing first (off by default).
void ipSetPrepareReplace(int value);
int ipGetPrepareReplace();
void ipSetFontSampleMode(int value);
int ipGetFontSampleMode();
void ipSetSmartQuotes(int value);
int ipGetSmartQuotes();
// Inserted characters keep their Unicode value as the stored code.
void ipSetRawCharCodes(int value);
int ipGetRawCharCodes();
// The flag that a character of the current insertion had no font to show it:
// ipResetMissingChars(0) clears it, (1) sets it.
void ipResetMissingChars(int value);
int ipGetMissingChars();
// Sets the flag for a character that went in raw and keeps it in the
// thread's list of such characters (each once); clearing the flag empties it.
void ipNoteMissingChar(int unicode);
// The list: its characters, at most IP_MISSING_CHAR_LIST; *count how many.
const uint16_t* ipGetMissingCharList(int* count);
// Cuts the list back to its first count characters (an insertion that failed
// takes back what it noted).
void ipTrimMissingCharList(int count);
// The count of character objects the last single-character insertion added.
void ipSetCharsAdded(int count);
int ipGetCharsAdded();
// The application registers its installed-font enumerator once per process;
// ipSetSystemFontEnumerator copies it into the calling thread's setting.
void ipRegisterSystemFontEnumerator(IPSystemFontEnumerator enumerator);
void ipSetSystemFontEnumerator();
IPSystemFontEnumerator ipGetSystemFontEnumerator();
void ipSetSnapDistance(float value);
float ipGetSnapDistance();
IChar** ipGetPdfDocTables();
// The calling thread's switch that keeps page analysis from adding paragraph
// marks and breaks of its own (0 at start).
void ipSetSuppressTextAnalysis(int value);
int ipGetSuppressTextAnalysis();
// The calling thread's broken-list repair switch of page analysis (0 at start).
void ipSetListRescan(int value);
int ipGetListRescan();
// Stores the value and returns the previous one.
int ipSwapFontWriting(int value);
int ipGetFontWriting();
void ipSetDocCounter(int value);
int ipGetDocCounter();
OLKRect* ipGetScratchRect();
// The calling thread's pending repaint rectangle: cleared by reset, grown by
// add (empty rectangles are skipped).
OLKRect* ipGetPendingRepaintRect();
void ipResetPendingRepaintRect();
void ipAddPendingRepaintRect(const OLKRect* rect);
void ipSetDetectBold(int value);
int ipGetDetectBold();
void ipSetScaleLineWidth(int value);
int ipGetScaleLineWidth();
// Paragraph layout. Squeeze: lines may be set tighter than natural spacing
// (the in-place reflow switches it on). Word-wrap single-line paragraphs: a
// one-line box's paragraph wraps rather than running past the box. Crop
// galleys: a box is cut back to the page before a single line is laid out
// again (on by default).
void ipSetJustifySqueeze(int value);
int ipGetJustifySqueeze();
void ipSetWordWrapSingleLineParas(int value);
int ipGetWordWrapSingleLineParas();
void ipSetCropGalleys(int value);
int ipGetCropGalleys();
// The justification search gives up a path when its best has not improved
// for more than a second of its clock: by default a steady clock in whole
// seconds; with a step budget (> 0) one "second" is that many search steps,
// so layouts do not depend on the machine's speed. A clock of NULL restores
// the steady clock.
typedef int64_t (*IPJustifyClock)();
void ipSetJustifyStepBudget(int64_t steps);
int64_t ipGetJustifyStepBudget();
void ipSetJustifyClock(IPJustifyClock clock);
IPJustifyClock ipGetJustifyClock();
void ipSetStampMark(int value);
int ipGetStampMark();
void ipSetStampingCollection(IPDoc* doc);
IPDoc* ipGetStampingCollection();
// The three tables of "fontFamilyNames.txt" in the built-in fonts folder, read
// once per thread; all NULL when the file cannot be read.
void ipGetFontFamilyNames(IPFamilyName** a, IPFamilyName** b, IPFamilyName** c);
// Frees the current list and returns a new one of count NULL entries for the
// caller to fill with istr copies (heap).
IChar** ipAllocUserStamps(int count);
void ipFreeUserStamps();
IChar** ipGetUserStamps(int* count);
// A new UTF-8 copy of entry index (freed by the caller); NULL out of range.
char* ipGetUserStamp(int index);
int ipSetStampsDir(const char* path);
const char* ipGetStampsDir();
int ipGetFontSubstSwitch1();
int ipGetUidSwitch();
int ipGetFontSubstSwitch2();
int ipGetReplaceSwitch();
// Keeps a heap table (ended by a NULL key) and the heap text it points into,
// freeing the previous ones.
void ipSetECNames(IPECName* table, char* text);
IPECName* ipGetECNames();
void ipSetWritePDF14(int value);
int ipGetWritePDF14();
int ipGetTextSwitch1();
int ipGetTextSwitch2();
int ipGetTextSwitch3();
void ipSetPlacementSwitch(int value);
int ipGetPlacementSwitch();
int ipGetJustifyLineSwitch();

// The most bytes one stream may decode to (default 512 MiB); a stream that
// would decode to more fails with 28 rather than exhausting memory. Per
// thread; each decoding feed takes the value when it is made. 0 or less gives
// the default.
#define IP_DEFAULT_DECODE_LIMIT (512LL * 1024 * 1024)
void ipSetDecodeLimit(int64_t bytes);
int64_t ipGetDecodeLimit();

// The most memory a page's display list may take while its content is read
// (default 1 GiB): beyond it the read ends with 28, keeping what was read. A
// value of 0 or less restores the default.
#define IP_DEFAULT_PAGE_MEMORY_LIMIT (1024LL * 1024 * 1024)
void ipSetPageMemoryLimit(int64_t bytes);
int64_t ipGetPageMemoryLimit();

// Linux stand-ins for the folders and fonts the application sets at start-up.
// The folders of installed fonts that fontconfig scans (existing ones only),
// stored with ipSetSystemFontPath; returns its result.
int ipSetSystemFontPathFromFontconfig();
// Resolves a font name ("Arial", "Times New Roman", "Courier New" …) through
// fontconfig's aliases: the family and the file of the best installed match
// when that is the name itself or a family bound strongly to it. 0, or 15
// "No installed font for '%s'" (an unknown name gets no default font).
// Either output may be NULL.
int ipResolveFontName(const char* name, char* family, size_t familySize, char* file, size_t fileSize);
// The installed-font enumerator over fontconfig's font list (ipd.h's
// IPSystemFontEnumerator); the application registers it at start-up.
int ipFontconfigEnumerator(OLKBuffer* buffer, int* count, int mode);
// The resource folders of the program data folder: "<data>/cmaps",
// "<data>/unimaps/unifont" and the built-in fonts "<data>/fonts", each set
// when it exists; the font cache folder $XDG_CACHE_HOME/quarn, made (mode
// 0700) when missing. Returns 0.
int ipSetDefaultResourceFolders();
