// The PDF library's per-thread state: every thread that calls the library runs
// ipdInit first (counted: nested calls only raise a level) and ipdTerm after.
// The record holds the thread's keyword table, name atoms, FreeType library,
// colours, folders, passwords and the settings of ipsettings.h; nothing in it
// is shared with another thread.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

#include <climits>
#include <cstdarg>

struct OLKTree;
struct OLKLock;
struct OLKProgress;
struct IPColour;
struct FT_LibraryRec_;

#define IP_KEYWORD_MAX 185
#define IP_KEYWORD_INDEX_SIZE 512 // a power of two, well above IP_KEYWORD_MAX

// What a parse context is reading. Each kind sees only its own operators, so a
// PDF object or a page's content can never run the PostScript operators that
// font programs need (loops, procedures, definitions).
enum IPParseKind : uint8_t {
    IP_PARSE_OBJECTS = 0, // objects of a file: bodies, trailers, object streams
    IP_PARSE_CONTENT = 1, // page and form content, glyph procedures, appearance strings
    IP_PARSE_FONT = 2, // Type 1 font programs
    IP_PARSE_CMAP = 3, // CMap programs
    IP_PARSE_FUNCTION = 4, // calculator (Type 4) functions
    IP_PARSE_KIND_COUNT = 5,
};
#define IP_KIND_BIT(kind) (1u << (kind))
#define IP_KINDS_OBJECTS IP_KIND_BIT(IP_PARSE_OBJECTS)
#define IP_KINDS_CONTENT IP_KIND_BIT(IP_PARSE_CONTENT)
#define IP_KINDS_FUNCTION IP_KIND_BIT(IP_PARSE_FUNCTION)
// The PostScript subset of font programs and CMaps.
#define IP_KINDS_POSTSCRIPT (IP_KIND_BIT(IP_PARSE_FONT) | IP_KIND_BIT(IP_PARSE_CMAP))
#define IP_KINDS_ALL 0x1fu

// Short names for the kind masks in the layers' keyword tables.
namespace ipkinds {
constexpr uint32_t OBJ = IP_KINDS_OBJECTS;
constexpr uint32_t CON = IP_KINDS_CONTENT;
constexpr uint32_t PS = IP_KINDS_POSTSCRIPT;
constexpr uint32_t FN = IP_KINDS_FUNCTION;
} // namespace ipkinds

// One entry of the keyword table: an operator's spelling, its handler and the
// parse kinds (IP_KIND_BIT mask) that may run it.
struct IPKeyword {
    const char* name;
    IPOperator handler;
    uint32_t kinds;
};

// The per-thread progress record kept as the thread's data block of the
// "ipglobal" lock.
struct IPTLocal {
    float reserved;
    OLKProgress* progress;
};

// One line of the EC name table: a key and its value (texts in the table's text block).
struct IPECName {
    const char* key;
    const char* value;
};

// A pair of the font-family name tables: a name and its length in code units.
struct IPFamilyName {
    IChar* name;
    int length;
};

struct OLKBuffer;
// An installed face an enumerator reports (mode 0).
struct IPSystemFontRecord {
    char filePath[512];
    char faceName[512];
    int32_t collectionIndex;
};
// Lists the installed fonts from the system's own list: mode 1 appends each
// font file's path (zero-terminated), mode 0 one IPSystemFontRecord
// per face; *count is the number appended. 0 for success.
typedef int (*IPSystemFontEnumerator)(OLKBuffer* buffer, int* count, int mode);

// The calling thread's library record, never shared between threads. Fields
// are read and written through the accessors of ipsettings.h.
#define IP_MISSING_CHAR_LIST 64

struct IPGlobal {
    IPKeyword keywords[IP_KEYWORD_MAX];
    int keywordCount;
    // Exact lookups of the keywords by a hash of their text (index + 1, 0 for
    // none); rebuilt after registrations, which clear keywordIndexReady.
    uint16_t keywordIndex[IP_KEYWORD_INDEX_SIZE];
    uint8_t keywordIndexReady;
    OLKTree* nameTree; // the thread's name atoms
    IPName** nameCache; // recently interned atoms by a hash of their text (in the arena)

    // Folders and files: whole paths, as long as Linux takes (PATH_MAX with the zero).
    char cmapDir[PATH_MAX];
    char unicodeMapDir[PATH_MAX];
    char builtInFontsDir[PATH_MAX];
    char fontCacheDir[PATH_MAX];
    char** systemFontPath;
    int systemFontPathCount;
    char defaultFontName[100];
    void* hyphenation;
    IPColour* invisibleCol;
    IPColour* formFieldCol;
    float formFieldOpacity;
    int showFormFields;
    IPColour* changeCol;
    IPColour* redactCol;
    IChar* redactText;
    int showFields;
    int complexityLimit;
    uint8_t parseSwitch;
    // Passwords are wiped whenever they are replaced or the record is freed.
    char userPassword[33];
    int userPasswordLength;
    char ownerPassword[33];
    int ownerPasswordLength;

    OLKChain* arena; // scratch memory outside any document; holds the name atoms

    int justifySearch;
    int galleyMerge;
    int addQuarnInfo;
    int noSystemFonts;
    char userName[100];
    char lastFileRecord[PATH_MAX];

    FT_LibraryRec_* freeType;

    uint8_t detectUnderlines;
    uint8_t detectTabs;
    uint8_t doBullets;
    uint8_t galleyColumns; // lines flow around pictures and other boxes
    uint8_t analysisParse;
    uint8_t includeCroppedText;
    uint8_t subsetFonts;
    uint8_t batchMode;
    uint8_t cleanUpOnSave;
    uint8_t saveAsFinal;
    uint8_t makeTextLines;
    int visIdCounter;
    void* fontEncodingMap;
    int insertMissing;
    void* insertMissingList;
    int insertFontMode;
    int oversetRemedy;
    char appName[50];
    char appVersion[20];
    char appPlatform[50];
    int showOutlines;
    int showInvisibles;
    int prepareReplace; // prepare a chain for editing before replacing its text (off)
    int fontSampleMode;
    int smartQuotes;
    // Character insertion: codes kept as Unicode values, a character shown
    // raw for want of a font, and the characters the last insertion added.
    int rawCharCodes;
    int missingChars;
    // The characters inserted raw since the flag was last cleared, each once
    // in the order met (the first IP_MISSING_CHAR_LIST), and how many.
    uint16_t missingCharList[IP_MISSING_CHAR_LIST];
    int missingCharCount;
    int charsAdded;
    IPSystemFontEnumerator systemFontEnumerator;
    float snapDistance;
    // Broken-list repair in page analysis (a rescan once thin rules that split
    // a list are released); off unless a caller sets it.
    int listRescan;
    // Page analysis leaves paragraph marks and breaks as the page has them.
    int suppressTextAnalysis;

    IChar** pdfDocTable; // 256 entries, built by the CID-font layer; NULL until then

    int fontWriting;
    int docCounter;
    OLKRect scratchRect;
    // What an edit of the page asks the view to repaint besides its own area
    // (a deletion joins the boxes of what it took out).
    OLKRect pendingRepaintRect;
    uint8_t detectBold;
    uint8_t scaleLineWidth;
    int stampMark;
    IPDoc* stampingCollection;
    IPFamilyName* fontFamilyNames[3];
    int fontFamilyNamesFailed;
    IChar** userStamps;
    int userStampCount;
    char stampsDir[PATH_MAX];
    IPECName* ecNames;
    char* ecNamesText;
    int (*cmapFolderChanged)(); // reads the CMap folder's tables (the font layer's)

    OLKLock* lock; // "ipglobal": holds the per-thread progress record
    OLKLock* lock2; // stays empty

    uint8_t writePDF14;
    int placementSwitch;
    int64_t decodeLimit; // bytes one stream may decode to
    int64_t pageMemoryLimit; // bytes a page's display list may take while its content is read
    // Paragraph layout: squeezing allowed below natural spacing (in-place
    // reflow), single-line paragraphs wrapped, galleys cropped to the page,
    // and the search guard's step budget (0: the clock) and clock.
    uint8_t justifySqueeze;
    uint8_t wordWrapSingleLineParas;
    uint8_t cropGalleys;
    int64_t justifyStepBudget;
    int64_t (*justifyClock)();
    // Non-zero while a worker thread has the record on loan (ipdLendRecord);
    // read and written atomically.
    int lentOut;
    // The cancel of the page render running on the record's thread, tested by
    // whole-image work between chunks (ipImageSetWorkProgress, ipimage.h);
    // NULL when nothing may stop it.
    OLKProgress* imageWorkProgress;
    // The colour family of the output the render running on the record's
    // thread draws into (ipColourSetOutputFamily, ipcolour.h); 0 outside renders.
    uint8_t outputFamily;
};

// Both do nothing: the thread's level and record are thread_local variables.
int ipdCreateThreadKeys();
void ipdDeleteThreadKeys();

int ipdInit();
void ipdTerm();
// The calling thread's record; NULL when the thread has not run ipdInit.
IPGlobal* ipGetGlobal();
// The calling thread's initialisation level (0: not started).
int ipdGetLevel();
// Installs the calling thread's record at a level (NULL: none); for ipdInit and ipdTerm.
void ipLibrarySetRecord(IPGlobal* record, int level);
// The record loan: a worker thread draws a document with the record of the
// thread that opened it (a worker's own record reads other settings, fonts
// and passwords, and draws some pages wrongly without a word).
// ipdLendRecord, called on the worker with the owner's record (ipGetGlobal on
// the owner), installs it there until ipdReturnRecord on the same worker
// restores what the worker had. Meanwhile the owner makes no library call: the
// owner and the worker agree on it through a lock of their own, and in builds
// with assertions (no NDEBUG) an owner's call while the record is out aborts.
// The worker must not ipdInit or ipdTerm under the loan (ipdTerm does nothing).
// 27 when the record is NULL, already lent, or the worker already borrows one.
int ipdLendRecord(IPGlobal* record);
// Ends the calling worker's loan; nothing when it borrows none.
void ipdReturnRecord();
// 1 while the calling thread holds a lent record.
int ipdBorrowingRecord();

// Appends a keyword to the thread's table; beyond its 184 entries nothing is added.
// The table is sorted again only by ipKeywordRegisterTable.
void ipKeywordRegister(const char* name, IPOperator handler, uint32_t kinds = IP_KINDS_ALL);
// Adds a layer's keywords and sorts the table (lookups bisect it). 27 when the
// thread has not started the library, 28 when the table would pass 184 entries.
int ipKeywordRegisterTable(const IPKeyword* table, int count);
template <int N> int ipKeywordRegisterTable(const IPKeyword (&table)[N])
{
    return ipKeywordRegisterTable(table, N);
}
// Byte-wise unsigned comparison of two entries' names.
int ipKeywordCompare(const void* a, const void* b);
// The handler of a word, whatever parse kind may run it; a keyword directly
// followed by digits matches too ("Tf12" finds Tf). NULL when none.
IPOperator ipKeywordLookup(const char* token);
// The table entry of a word by the same rule; NULL when none.
const IPKeyword* ipKeywordFind(const char* token);
// The handler of a word when the parse kind may run it, else NULL.
IPOperator ipKeywordLookupKind(const char* token, int kind);
// Whether a handler is one of the thread's keyword handlers.
int ipKeywordIsHandler(IPOperator handler);
// The thread's keyword table and its count.
IPKeyword* ipGetKeywordTable(int* count);

// One-line text of a value for diagnostics, written into the buffer (cut to
// size - 1 characters); NULL gives "[NULL]". Returns the buffer.
char* ipObjToStr(const IPObj* value, char* buffer, size_t size);

// The calling thread's progress record, made on first use; NULL when it cannot be.
IPTLocal* ipGetTLocal();
void ipSetProgress(OLKProgress* progress);
void ipSetProgressEx(OLKProgress* progress, float reserved);
OLKProgress* ipGetProgress();

// Wide (UTF-16) formatting for status texts: the format's directives are
// printf's, numbers in the current locale; %s takes an istr (the format's own
// width), %hs and %S UTF-8 text, %c one UTF-16 unit; %n is refused. The
// buffer holds IP_FORMAT_WIDE_MAX units: the text is cut to one less and
// terminated. The number of units written, or -1 when the text was cut or
// the format holds a directive it cannot take.
#define IP_FORMAT_WIDE_MAX 400
int ipFormatWide(IChar* buffer, const IChar* format, va_list args);
int ipFormatWideF(IChar* buffer, const IChar* format, ...);

// A handler that does nothing (restore, save, bind, noaccess, executeonly, readonly, EI).
int ipOpNoop(IPParseContext* ctx);
