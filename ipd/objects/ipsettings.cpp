// Library settings: the accessors of the per-thread record, its defaults and
// release, and the Linux stand-ins for the folders and fonts of start-up.
#include "ipsettings.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/geometry/quad.h"
#include "global/language/hyphenate.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipfilters.h"
#include "platform/folders.h"
#include "platform/fontconfig.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the library's options, folders, colours and name tables in one record per thread, so
// threads do not see each other's settings. Setters go through ready() and do nothing without a
// record; getters go through G(), which then supplies neutral values. Start-up creates the colours
// and defaults, then points the folder settings at installed data; ipSettingsRelease frees what
// the record owns. Two things are shared by the process, both atomic: the registered font
// enumerator and the generation count of the character map. Many getters return pointers into the
// record, which later setters overwrite or free.
std::atomic<IPSystemFontEnumerator> g_systemFontEnumerator {nullptr};

// The calling thread's record; NULL, with 27 recorded, on a thread that never
// ran ipdInit. Setters change nothing without it.
IPGlobal* ready()
{
    IPGlobal* g = ipGetGlobal();
    if (!g)
        OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
    return g;
}

// What the getters read: the thread's record or, without one (27 recorded), a
// blank record of the thread's own, cleared at each such call, whose fields
// are the neutral values 0, "" and NULL.
IPGlobal* G()
{
    if (IPGlobal* g = ready())
        return g;
    // Per thread, because callers receive pointers into it. Anything written through such a
    // pointer is lost at the next getter call made without a record.
    static thread_local IPGlobal blank;
    std::memset(static_cast<void*>(&blank), 0, sizeof blank);
    return &blank;
}

// Copies text into a field of size bytes, cut at a whole UTF-8 character.
void copyCut(char* field, size_t size, const char* text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    // Backs up from the first byte that does not fit while it is a continuation byte. With size 4
    // and "abé" (61 62 C3 A9), n goes from 3 to 2, where C3 begins the character, and "ab" is
    // kept. The size must be at least 1.
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, n);
    field[n] = 0;
}

// Whether a path fits a path field (PATH_MAX bytes with the zero, as Linux
// takes them); 13 is recorded when it does not: a cut path would name another file.
bool pathFits(const char* path)
{
    // Strictly less, since the terminating zero takes one of the PATH_MAX bytes.
    if (std::strlen(path) < PATH_MAX)
        return true;
    OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "'%.200s...'", path);
    return false;
}

// Copies a path into a path field; a longer one is refused with 13.
int copyPath(char* field, const char* path)
{
    // NULL counts as the empty path, so it clears the field.
    if (!path)
        path = "";
    if (!pathFits(path))
        return olkGetError();
    // Setting a folder to what a getter gave copies the field onto itself.
    if (field != path)
        std::memmove(field, path, std::strlen(path) + 1);
    return 0;
}

// Allocates a colour that the record will own and release with std::free. The callers here pass
// components from 0 to 1. NULL means the allocation failed.
IPColour* newRGB(float r, float g, float b, const char* tag)
{
    auto* c = static_cast<IPColour*>(olkcalloc(sizeof(IPColour), tag));
    if (!c)
        return nullptr;
    c->family = IP_COLOUR_DEVICE_RGB;
    c->count = 3;
    c->components[0] = r;
    c->components[1] = g;
    c->components[2] = b;
    return c;
}

// Relies on the count covering just the entries that were filled, which ipSetSystemFontPath
// maintains while it builds the list. Resetting pointer and count together makes a second call
// harmless.
void freeFontPath(IPGlobal* g)
{
    for (int i = 0; i < g->systemFontPathCount; i++)
        std::free(g->systemFontPath[i]);
    std::free(g->systemFontPath);
    g->systemFontPath = nullptr;
    g->systemFontPathCount = 0;
}

// Each table ends at an entry whose name is NULL, so no length is stored. Tables that were not
// built are NULL and are passed over, which lets a half-finished load be undone here too.
void freeFamilyNames(IPGlobal* g)
{
    for (IPFamilyName*& table : g->fontFamilyNames) {
        if (table)
            for (IPFamilyName* p = table; p->name; ++p)
                std::free(p->name);
        std::free(table);
        table = nullptr;
    }
}

// explicit_bzero is used because a plain memset on memory that is not read again may be optimised
// away.
void wipe(void* data, size_t size)
{
    explicit_bzero(data, size);
}

// Keeps at most 32 bytes and a final zero in a 33-byte field: a length of 40 stores 32, a negative
// one stores 0. The length is recorded separately, so zero bytes inside the password survive. The
// field is wiped first, so bytes must not point into it, and no tail of a longer password remains.
void storeSettingsPassword(char* field, int* storedLength, const char* bytes, int length)
{
    wipe(field, 33);
    if (!bytes) {
        // An empty password that still records the length it was given.
        *storedLength = length;
        return;
    }
    int n = length < 0 ? 0 : (length > 32 ? 32 : length);
    std::memcpy(field, bytes, static_cast<size_t>(n));
    field[n] = 0;
    *storedLength = n;
}

// NULL and the empty string are not folders, so callers can test an unset path without a check of
// their own.
bool isFolder(const char* path)
{
    return path && *path && olkIsDirectory(path);
}

// The UniFont path names a file (older layouts a folder).
bool isFileOrFolder(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up and release

int ipSettingsCreateColours(IPGlobal* g)
{
    // Both colours must exist before their setters are of use: ipSetInvisibleCol and
    // ipSetFormFieldCol write into these allocations and ignore the call when they are NULL. If
    // the second allocation fails, the first stays in the record for ipSettingsRelease to free.
    g->invisibleCol = newRGB(1.0f, 0.6392f, 0.8824f, "invis col init");
    if (!g->invisibleCol)
        return olkGetError();
    g->formFieldCol = newRGB(0.8667f, 0.8941f, 1.0f, "formfield col init");
    if (!g->formFieldCol)
        return olkGetError();
    g->formFieldOpacity = 0.75f;
    return 0;
}

// Assigns only the settings listed; the other fields keep whatever the record already held.
void ipSettingsSetDefaults(IPGlobal* g)
{
    g->justifySearch = 1;
    g->complexityLimit = 4000000;
    g->detectUnderlines = 1;
    g->detectTabs = 1;
    g->detectBold = 1;
    g->subsetFonts = 1;
    g->cleanUpOnSave = 1;
    g->saveAsFinal = 0;
    g->makeTextLines = 1;
    g->showInvisibles = 1;
    g->scaleLineWidth = 1;
    g->cropGalleys = 1;
    g->includeCroppedText = 1;
    g->writePDF14 = 0;
    g->snapDistance = 5.0f;
    g->fontWriting = 1;
    g->placementSwitch = 1;
    g->decodeLimit = IP_DEFAULT_DECODE_LIMIT;
    g->pageMemoryLimit = IP_DEFAULT_PAGE_MEMORY_LIMIT;
}

// Frees what the record owns and clears the pointers, so it can be called twice on one record.
// Pointers that were merely lent, such as the redaction text, the character map and the stamping
// document, are left alone.
void ipSettingsRelease(IPGlobal* g)
{
    if (!g)
        return;
    // The thread's reference to the shared patterns.
    olkHyphenationDictRelease(static_cast<HyphenDict*>(g->hyphenation));
    g->hyphenation = nullptr;
    std::free(g->invisibleCol);
    std::free(g->formFieldCol);
    std::free(g->changeCol);
    std::free(g->redactCol);
    g->invisibleCol = g->formFieldCol = g->changeCol = g->redactCol = nullptr;
    freeFontPath(g);
    // The stamp texts go before the array that holds them; the inner test covers a count without
    // an array.
    for (int i = 0; i < g->userStampCount; i++)
        std::free(g->userStamps ? g->userStamps[i] : nullptr);
    std::free(g->userStamps);
    g->userStamps = nullptr;
    g->userStampCount = 0;
    freeFamilyNames(g);
    std::free(g->ecNames);
    std::free(g->ecNamesText);
    g->ecNames = nullptr;
    g->ecNamesText = nullptr;
    // The table is an array of 256 separately allocated strings, so the entries are freed first.
    if (g->pdfDocTable) {
        for (int i = 0; i < 256; i++)
            std::free(g->pdfDocTable[i]);
        std::free(g->pdfDocTable);
        g->pdfDocTable = nullptr;
    }
    // The passwords are overwritten, not just marked empty, so they do not linger in memory after
    // release.
    wipe(g->userPassword, sizeof g->userPassword);
    wipe(g->ownerPassword, sizeof g->ownerPassword);
    g->userPasswordLength = g->ownerPasswordLength = 0;
}

// ---------------------------------------------------------------------------
// Folders and fonts

int ipSetCMapDir(const char* path)
{
    IPGlobal* g = ready();
    if (!g)
        return olkGetError();
    if (!path)
        path = "";
    // Choosing the current folder again succeeds at once, without touching the disk or running the
    // reload handler.
    if (std::strcmp(path, g->cmapDir) == 0)
        return 0;
    if (!pathFits(path))
        return olkGetError();
    if (!isFolder(path))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "'%s'", path);
    copyPath(g->cmapDir, path);
    // Called after the new path is stored, so the handler can read it through ipGetCMapDir. Its
    // result is not passed on: the folder stays set either way.
    if (g->cmapFolderChanged)
        g->cmapFolderChanged();
    return 0;
}

// Asks ipGetGlobal directly instead of ready(), so a thread without a record ignores the call and
// records no error. NULL removes the handler.
void ipSettingsSetCMapFolderHandler(int (*reload)())
{
    if (IPGlobal* g = ipGetGlobal())
        g->cmapFolderChanged = reload;
}

// Points into the record itself, as the other path getters do: the text changes under the caller
// when the folder is set again.
const char* ipGetCMapDir()
{
    return G()->cmapDir;
}

// Unlike the CMap folder, setting the same path again is checked afresh and no handler runs. A
// refused path leaves the earlier one in place.
int ipSetUnicodeMapDir(const char* path)
{
    IPGlobal* g = ready();
    if (!g)
        return olkGetError();
    if (!path)
        path = "";
    if (!pathFits(path))
        return olkGetError();
    if (!isFileOrFolder(path))
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s'", path);
    copyPath(g->unicodeMapDir, path);
    return 0;
}

const char* ipGetUnicodeMapDir()
{
    return G()->unicodeMapDir;
}

int ipSetBuiltInFontsDir(const char* path)
{
    // NULL means no change and succeeds even on a thread without a record, whereas the cache and
    // stamps folders are emptied by NULL.
    if (!path)
        return 0;
    IPGlobal* g = ready();
    return g ? copyPath(g->builtInFontsDir, path) : olkGetError();
}

const char* ipGetBuiltInFontsDir()
{
    return G()->builtInFontsDir;
}

// Does not look whether the folder exists; ipSetDefaultResourceFolders checks that before it
// calls.
int ipSetFontCacheDir(const char* path)
{
    IPGlobal* g = ready();
    return g ? copyPath(g->fontCacheDir, path) : olkGetError();
}

const char* ipGetFontCacheDir()
{
    return G()->fontCacheDir;
}

// The string is static, so the returned pointer stays valid until the program ends, and C++ makes
// its first initialisation safe between threads.
const char* ipGetResourceDir()
{
    // Found once per process: the folder does not move while the program runs.
    static const std::string folder = platformProgramDataFolder();
    return folder.c_str();
}

int ipSetSystemFontPath(const char* const* folders, int count)
{
    IPGlobal* g = ready();
    if (!g)
        return olkGetError();
    // The old list goes before the new one is read, so folders must not be the array
    // ipGetSystemFontPath returned. From here a failure leaves the thread with no font path, not
    // with the former one.
    freeFontPath(g);
    if (!folders || count <= 0)
        return olkGetError();
    auto** list
        = static_cast<char**>(olkcallocArray(static_cast<size_t>(count), sizeof(char*), "ipSetSystemFontPath"));
    if (!list)
        return olkGetError();
    // The record takes the array before it is filled, so the error exits below can release it with
    // freeFontPath.
    g->systemFontPath = list;
    for (int i = 0; i < count; i++) {
        const char* folder = folders[i];
        if (!folder) {
            freeFontPath(g);
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "font path undefined");
        }
        // One unusable folder rejects the whole list, including the folders already copied.
        if (!isFolder(folder)) {
            freeFontPath(g);
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s'", folder);
        }
        size_t n = std::strlen(folder) + 1;
        list[i] = static_cast<char*>(olkmalloc(n, "ipSetSystemFontPath path"));
        if (!list[i]) {
            int rc = olkGetError();
            g->systemFontPathCount = i;
            freeFontPath(g);
            return rc;
        }
        std::memcpy(list[i], folder, n);
        // The count rises only after an entry is complete, so freeFontPath covers just the filled
        // ones.
        g->systemFontPathCount = i + 1;
    }
    return 0;
}

// The array and its strings belong to the record and last until the next ipSetSystemFontPath on
// this thread.
char** ipGetSystemFontPath(int* count)
{
    IPGlobal* g = G();
    if (count)
        *count = g->systemFontPath ? g->systemFontPathCount : 0;
    return g->systemFontPath;
}

void ipSetDefaultFontName(const char* name)
{
    // NULL leaves the current name as it is and records no error, since ready() is not even asked.
    IPGlobal* g = name ? ready() : nullptr;
    if (g)
        copyCut(g->defaultFontName, sizeof g->defaultFontName, name);
}

const char* ipGetDefaultFontName()
{
    return G()->defaultFontName;
}

// Loads the patterns under a reference of the thread's own, which the next successful load or
// ipSettingsRelease gives back. A failure at any step keeps the patterns in use.
int ipLoadHyphenation(const char* patternsFile)
{
    IPGlobal* g = ready();
    if (!g)
        return olkGetError();
    if (!patternsFile || !*patternsFile)
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Hyphenation dictionary '%s'", "");
    // A bare file name ("hyph-en-us.tex", chosen from the language) is looked
    // for where pattern files are installed; a path is taken as it is.
    char found[PATH_MAX];
    const char* path = patternsFile;
    if (!std::strchr(patternsFile, '/')) {
        if (olkHyphenationFindDict(patternsFile, found, sizeof found) != 0)
            return olkErrorOr(OLK_E_OPEN_FAILED);
        path = found;
    }
    // The new reference is taken before the old one is released, so loading the same patterns
    // again does not let them go in between.
    HyphenDict* dict = olkHyphenationDictGet(path);
    if (!dict)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // Only a successful load replaces the patterns the thread has.
    olkHyphenationDictRelease(static_cast<HyphenDict*>(g->hyphenation));
    g->hyphenation = dict;
    return 0;
}

void* ipGetHyphenation()
{
    return G()->hyphenation;
}

// ---------------------------------------------------------------------------
// Colours

void ipSetInvisibleCol(const IPColour* colour)
{
    // The colour is copied over the existing allocation, so a pointer from ipGetInvisibleCol stays
    // valid and sees the change.
    IPGlobal* g = ready();
    if (!g || !colour || !g->invisibleCol)
        return;
    *g->invisibleCol = *colour;
}

IPColour* ipGetInvisibleCol()
{
    return G()->invisibleCol;
}

// Writes the components in place and leaves family and count as start-up set them, so pointers
// from ipGetFormFieldCol stay valid.
void ipSetFormFieldCol(float r, float g, float b, float opacity)
{
    IPGlobal* gl = ready();
    if (!gl || !gl->formFieldCol)
        return;
    gl->formFieldCol->components[0] = r;
    gl->formFieldCol->components[1] = g;
    gl->formFieldCol->components[2] = b;
    gl->formFieldOpacity = opacity;
}

IPColour* ipGetFormFieldCol(float* opacity)
{
    IPGlobal* g = G();
    if (opacity)
        *opacity = g->formFieldOpacity;
    return g->formFieldCol;
}

void ipSetChangeCol(float r, float g, float b)
{
    IPGlobal* gl = ready();
    if (!gl)
        return;
    // Replaces the allocation where the two setters above write in place. If memory runs out the
    // colour becomes NULL, which ipGetChangeCol treats as not set.
    std::free(gl->changeCol);
    gl->changeCol = newRGB(r, g, b, "ipSetChangeCol");
}

// Hands out a copy, so the caller holds no pointer that ipSetChangeCol could free. With no colour
// set, out is left untouched and should hold a fallback beforehand.
void ipGetChangeCol(IPColour* out)
{
    IPGlobal* g = G();
    if (out && g->changeCol)
        *out = *g->changeCol;
}

// Takes components from 0 to 255 and stores them from 0 to 1, so 51 becomes 0.2. Values outside
// that range are not clamped.
void ipSetRedactCol(int r, int g, int b)
{
    IPGlobal* gl = ready();
    if (!gl)
        return;
    std::free(gl->redactCol);
    gl->redactCol = newRGB(r / 255.0f, g / 255.0f, b / 255.0f, "ipSetRedactCol");
}

// NULL until a colour is set, and the pointer dies at the next ipSetRedactCol, which frees the old
// colour.
IPColour* ipGetRedactCol()
{
    return G()->redactCol;
}

// Keeps the pointer, not a copy, and ipSettingsRelease does not free it: the text stays the
// caller's and must outlive its use here.
void ipSetRedactText(IChar* text)
{
    if (IPGlobal* g = ready())
        g->redactText = text;
}

IChar* ipGetRedactText()
{
    return G()->redactText;
}

// Gives 18 colours in a cycle, with components on a 0 to 255 scale. Parity chooses whether one
// component is strong or weak, n / 2 chooses which, and n / 6 the darkness. So 0 gives 255, 204,
// 204; 1 gives 204, 255, 255; 2 moves the strong component to the second place; 18 is the same as
// 0.
void ipColourFromIndex(IPColour* colour, int n)
{
    if (!colour)
        return;
    int b = (n / 2) % 3;
    // The remainder of a negative number is negative in C++, so a negative index is brought back
    // into 0 to 2. For n = -2, b goes from -1 to 2.
    if (b < 0)
        b += 3;
    int step = (n / 6) % 3;
    if (step < 0)
        step += 3;
    // The steps 0, 1 and 2 give x = 1, 0.833 and 0.667, so full is 255, 212.5 and 170.
    double x = (3 - step) / 6.0 + 0.5;
    float full = static_cast<float>(x * 255.0);
    float light = static_cast<float>(0.8 * x * 255.0);
    colour->family = IP_COLOUR_DEVICE_RGB;
    colour->count = 3;
    for (int i = 0; i < 3; i++) {
        bool chosen = i == b;
        if (n % 2 == 0)
            colour->components[i] = chosen ? full : light;
        else
            colour->components[i] = chosen ? light : full;
    }
}

// ---------------------------------------------------------------------------
// Plain settings

void ipSetShowFormFields(int value)
{
    // Stored as given. Other setters below reduce the value to 0 or 1, and where they do not, a
    // getter returns the very number that was set.
    if (IPGlobal* g = ready())
        g->showFormFields = value;
}
int ipGetShowFormFields()
{
    return G()->showFormFields;
}
void ipSetShowFields(int value)
{
    if (IPGlobal* g = ready())
        g->showFields = value;
}
int ipGetShowFields()
{
    return G()->showFields;
}
void ipSetComplexityLimit(int value)
{
    if (IPGlobal* g = ready())
        g->complexityLimit = value;
}
int ipGetComplexityLimit()
{
    return G()->complexityLimit;
}
// Reduced to 0 or 1 on reading, whatever the field holds.
int ipGetParseSwitch()
{
    return G()->parseSwitch ? 1 : 0;
}
void ipClearParseSwitch()
{
    if (IPGlobal* g = ready())
        g->parseSwitch = 0;
}

// NULL bytes still record the given length over a wiped field, as storeSettingsPassword does for
// the owner password too.
void ipSetUserPassword(const char* bytes, int length)
{
    IPGlobal* g = ready();
    if (g)
        storeSettingsPassword(g->userPassword, &g->userPasswordLength, bytes, length);
}

// The buffer needs room for 33 bytes. The length is clamped again here because a password set with
// NULL bytes records its length unchecked: a recorded 40 copies 32 zero bytes and returns 32.
int ipGetUserPassword(char* buffer)
{
    IPGlobal* g = G();
    if (!buffer)
        return 0;
    int n = g->userPasswordLength < 0 ? 0 : (g->userPasswordLength > 32 ? 32 : g->userPasswordLength);
    std::memcpy(buffer, g->userPassword, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

void ipSetOwnerPassword(const char* bytes, int length)
{
    IPGlobal* g = ready();
    if (g)
        storeSettingsPassword(g->ownerPassword, &g->ownerPasswordLength, bytes, length);
}

void ipSetJustifySearch(int value)
{
    if (IPGlobal* g = ready())
        g->justifySearch = value;
}
int ipGetJustifySearch()
{
    return G()->justifySearch;
}
void ipSetGalleyMerge(int value)
{
    if (IPGlobal* g = ready())
        g->galleyMerge = value;
}
int ipGetGalleyMerge()
{
    return G()->galleyMerge;
}
void ipSetAddQuarnInfo(int value)
{
    if (IPGlobal* g = ready())
        g->addQuarnInfo = value;
}
int ipGetAddQuarnInfo()
{
    return G()->addQuarnInfo;
}
void ipSetNoSystemFonts(int value)
{
    if (IPGlobal* g = ready())
        g->noSystemFonts = value;
}
int ipGetNoSystemFonts()
{
    return G()->noSystemFonts;
}

void ipSetUserName(const IChar* name)
{
    IPGlobal* g = ready();
    if (!g)
        return;
    // NULL clears the name. A failed conversion below also leaves it empty, so the former user's
    // name does not stay in force.
    if (!name) {
        g->userName[0] = 0;
        return;
    }
    char* utf8 = istrtoUTF8Alloc(name);
    copyCut(g->userName, sizeof g->userName, utf8 ? utf8 : "");
    std::free(utf8);
}

const char* ipGetUserName()
{
    return G()->userName;
}

// Remembers where the record file will be and deletes any file already there, so
// ipReadLastFileRecord cannot pick up a leftover from before this call.
void ipSetLastFileRecord(const char* path)
{
    IPGlobal* g = ready();
    if (!g)
        return;
    // Emptied before the checks, so a NULL or over-long path leaves no record file set instead of
    // the former one.
    g->lastFileRecord[0] = 0;
    if (!path || !pathFits(path))
        return;
    std::strcpy(g->lastFileRecord, path);
    if (g->lastFileRecord[0])
        olkUnlink(g->lastFileRecord);
}

const char* ipGetLastFileRecord()
{
    return G()->lastFileRecord;
}

// Reads the first line of the record file and converts it from UTF-8. Since out is emptied first,
// it is an empty string when no file is set, it cannot be opened or it has no line.
void ipReadLastFileRecord(IChar* out, size_t capacity)
{
    if (!out || capacity == 0)
        return;
    out[0] = 0;
    IPGlobal* g = G();
    if (!g->lastFileRecord[0])
        return;
    FILE* f = std::fopen(g->lastFileRecord, "rb");
    if (!f)
        return;
    char line[PATH_MAX]; // the path of a file
    if (std::fgets(line, sizeof line, f)) {
        // Cuts at the first CR or LF, so either line ending works and a last line without one is
        // kept whole.
        line[std::strcspn(line, "\r\n")] = 0;
        utf8toistr(out, capacity, line);
    }
    std::fclose(f);
}

FT_LibraryRec_* ipGetFreeType()
{
    return G()->freeType;
}

// Any non-zero value is stored as 1, so the getter's result can be compared with 1.
void ipSetDetectUnderlines(int value)
{
    if (IPGlobal* g = ready())
        g->detectUnderlines = value != 0;
}
int ipGetDetectUnderlines()
{
    return G()->detectUnderlines;
}
void ipSetDetectTabs(int value)
{
    if (IPGlobal* g = ready())
        g->detectTabs = value != 0;
}
int ipGetDetectTabs()
{
    return G()->detectTabs;
}
void ipSetDoBullets(int value)
{
    if (IPGlobal* g = ready())
        g->doBullets = value != 0;
}
int ipGetDoBullets()
{
    return G()->doBullets;
}
void ipSetGalleyColumns(int value)
{
    if (IPGlobal* g = ready())
        g->galleyColumns = value != 0;
}
int ipGetGalleyColumns()
{
    return G()->galleyColumns;
}
void ipSetAnalysisParse(int value)
{
    if (IPGlobal* g = ready())
        g->analysisParse = value != 0;
}
int ipGetAnalysisParse()
{
    return G()->analysisParse;
}
// A constant, not a setting: it needs no record and gives the same answer on every thread. The
// other getters without a setter that return a literal work the same way.
int ipGetTextLineSwitch()
{
    return 0;
}
int ipGetGridLines()
{
    return 1;
}
int ipGetRenderSwitch()
{
    return 1;
}
int ipGetAnalysisSwitch()
{
    return 1;
}
void ipSetIncludeCroppedText(int value)
{
    if (IPGlobal* g = ready())
        g->includeCroppedText = value != 0;
}
int ipGetIncludeCroppedText()
{
    return G()->includeCroppedText;
}
int ipGetJustifySwitch()
{
    return 1;
}
void ipSetSubsetFonts(int value)
{
    if (IPGlobal* g = ready())
        g->subsetFonts = value != 0;
}
int ipGetSubsetFonts()
{
    return G()->subsetFonts;
}
int ipGetSaveSwitchA()
{
    return 0;
}
int ipGetSaveSwitchB()
{
    return 1;
}
void ipSetBatchMode(int value)
{
    if (IPGlobal* g = ready())
        g->batchMode = value != 0;
}
int ipGetBatchMode()
{
    return G()->batchMode;
}
void ipSetCleanUpOnSave(int value)
{
    if (IPGlobal* g = ready())
        g->cleanUpOnSave = value != 0;
}
int ipGetCleanUpOnSave()
{
    return G()->cleanUpOnSave;
}
void ipSetSaveAsFinal(int value)
{
    if (IPGlobal* g = ready())
        g->saveAsFinal = value != 0;
}
int ipGetSaveAsFinal()
{
    return G()->saveAsFinal;
}
void ipSetMakeTextLines(int value)
{
    if (IPGlobal* g = ready())
        g->makeTextLines = value != 0;
}
int ipGetMakeTextLines()
{
    return G()->makeTextLines;
}
// Returns the number before raising it, so ids are unique within a thread but not between threads.
// Without a record the result is 0 each time, as the blank record is cleared at every call.
int ipNextVisId()
{
    return G()->visIdCounter++;
}
namespace {
// Raised whenever any thread sets or replaces its user character map, so
// fonts drop Unicode values they cached under the previous map.
std::atomic<int> fontEncodingMapGeneration {0};
} // namespace

// The map belongs to the calling thread and stays the caller's to free, but the generation rises
// for the whole process. Setting the same map again raises it too, which is the way to announce
// that its contents changed.
void ipSetFontEncodingMap(void* map)
{
    if (IPGlobal* g = ready()) {
        g->fontEncodingMap = map;
        fontEncodingMapGeneration.fetch_add(1, std::memory_order_relaxed);
    }
}
// Callers compare this with the number they kept. Relaxed order is enough for a bare count; it
// does not make one thread's map contents visible to another.
int ipGetFontEncodingMapGeneration()
{
    return fontEncodingMapGeneration.load(std::memory_order_relaxed);
}
void* ipGetFontEncodingMap()
{
    return G()->fontEncodingMap;
}
void ipSetInsertMissing(int count)
{
    if (IPGlobal* g = ready())
        g->insertMissing = count;
}
// Reads the same field that ipSetInsertMissing writes, despite the different name.
int ipGetNoMissingChars()
{
    return G()->insertMissing;
}
// Only the pointer is kept, and release does not free it, so the list must outlive its use.
void ipSetInsertMissingList(void* list)
{
    if (IPGlobal* g = ready())
        g->insertMissingList = list;
}
void* ipGetInsertMissingList()
{
    return G()->insertMissingList;
}
void ipSetInsertFontMode(int value)
{
    if (IPGlobal* g = ready())
        g->insertFontMode = value;
}
int ipGetInsertFontMode()
{
    return G()->insertFontMode;
}
void ipSetOversetRemedy(int value)
{
    if (IPGlobal* g = ready())
        g->oversetRemedy = value;
}
int ipGetOversetRemedy()
{
    return G()->oversetRemedy;
}
// Here NULL empties the text, through copyCut, where ipSetDefaultFontName would leave it
// unchanged.
void ipSetAppName(const char* name)
{
    if (IPGlobal* g = ready())
        copyCut(g->appName, sizeof g->appName, name);
}
const char* ipGetAppName()
{
    return G()->appName;
}
void ipSetAppVersion(const char* version)
{
    if (IPGlobal* g = ready())
        copyCut(g->appVersion, sizeof g->appVersion, version);
}
const char* ipGetAppVersion()
{
    return G()->appVersion;
}
void ipSetAppPlatform(const char* platform)
{
    if (IPGlobal* g = ready())
        copyCut(g->appPlatform, sizeof g->appPlatform, platform);
}
const char* ipGetAppPlatform()
{
    return G()->appPlatform;
}
void ipSetShowOutlines(int value)
{
    if (IPGlobal* g = ready())
        g->showOutlines = value;
}
int ipGetShowOutlines()
{
    return G()->showOutlines;
}
void ipSetShowInvisibles(int value)
{
    if (IPGlobal* g = ready())
        g->showInvisibles = value;
}
int ipGetShowInvisibles()
{
    return G()->showInvisibles;
}
void ipSetPrepareReplace(int value)
{
    if (IPGlobal* g = ready())
        g->prepareReplace = value;
}
int ipGetPrepareReplace()
{
    return G()->prepareReplace;
}
void ipSetFontSampleMode(int value)
{
    if (IPGlobal* g = ready())
        g->fontSampleMode = value;
}
int ipGetFontSampleMode()
{
    return G()->fontSampleMode;
}
void ipSetSmartQuotes(int value)
{
    if (IPGlobal* g = ready())
        g->smartQuotes = value;
}
int ipGetSmartQuotes()
{
    return G()->smartQuotes;
}
void ipSetRawCharCodes(int value)
{
    if (IPGlobal* g = ready())
        g->rawCharCodes = value ? 1 : 0;
}
int ipGetRawCharCodes()
{
    return G()->rawCharCodes;
}
// Zero starts afresh, clearing both the flag and the list. Any other value raises the flag and
// keeps the characters listed so far.
void ipResetMissingChars(int value)
{
    if (IPGlobal* g = ready()) {
        g->missingChars = value ? 1 : 0;
        if (!value)
            g->missingCharCount = 0;
    }
}
void ipNoteMissingChar(int unicode)
{
    IPGlobal* g = ready();
    if (!g)
        return;
    // The flag is raised before the list is searched, so a missing character is reported even when
    // the list is full and cannot take it.
    g->missingChars = 1;
    for (int i = 0; i < g->missingCharCount; i++)
        if (g->missingCharList[i] == unicode)
            return;
    if (g->missingCharCount < IP_MISSING_CHAR_LIST)
        g->missingCharList[g->missingCharCount++] = static_cast<uint16_t>(unicode);
}
// The pointer is to the live array, whose first count entries are valid. The array is not
// zero-terminated, so the count is needed.
const uint16_t* ipGetMissingCharList(int* count)
{
    IPGlobal* g = G();
    if (count)
        *count = g->missingCharCount;
    return g->missingCharList;
}
// Drops the entries added since a caller noted the count, to undo a trial. A negative count, or
// one not below the present count, changes nothing, so the list cannot grow here. The missingChars
// flag stays as it was.
void ipTrimMissingCharList(int count)
{
    if (IPGlobal* g = ready())
        if (count >= 0 && count < g->missingCharCount)
            g->missingCharCount = count;
}
int ipGetMissingChars()
{
    return G()->missingChars;
}
void ipSetCharsAdded(int count)
{
    if (IPGlobal* g = ready())
        g->charsAdded = count;
}
int ipGetCharsAdded()
{
    return G()->charsAdded;
}
// Sets the choice for the process and needs no record. A thread uses it only after calling
// ipSetSystemFontEnumerator.
void ipRegisterSystemFontEnumerator(IPSystemFontEnumerator enumerator)
{
    g_systemFontEnumerator = enumerator;
}
// Copies the registered function into the thread's record, so registration must come first, and a
// later registration does not reach threads that already copied.
void ipSetSystemFontEnumerator()
{
    if (IPGlobal* g = ready())
        g->systemFontEnumerator = g_systemFontEnumerator.load();
}
IPSystemFontEnumerator ipGetSystemFontEnumerator()
{
    return G()->systemFontEnumerator;
}
void ipSetSnapDistance(float value)
{
    if (IPGlobal* g = ready())
        g->snapDistance = value;
}
float ipGetSnapDistance()
{
    return G()->snapDistance;
}
IChar** ipGetPdfDocTables()
{
    return G()->pdfDocTable;
}
void ipSetSuppressTextAnalysis(int value)
{
    if (IPGlobal* g = ready())
        g->suppressTextAnalysis = value ? 1 : 0;
}
int ipGetSuppressTextAnalysis()
{
    return G()->suppressTextAnalysis;
}
void ipSetListRescan(int value)
{
    if (IPGlobal* g = ready())
        g->listRescan = value ? 1 : 0;
}
int ipGetListRescan()
{
    return G()->listRescan;
}

// Gives back the old value so that a caller can change the setting for one operation and restore
// it after. Without a record nothing is stored and 0 is returned.
int ipSwapFontWriting(int value)
{
    IPGlobal* g = ready();
    if (!g)
        return 0;
    int old = g->fontWriting;
    g->fontWriting = value;
    return old;
}

int ipGetFontWriting()
{
    return G()->fontWriting;
}
void ipSetDocCounter(int value)
{
    if (IPGlobal* g = ready())
        g->docCounter = value;
}
int ipGetDocCounter()
{
    return G()->docCounter;
}
// One rectangle per thread, shared by all who ask for it, so its contents last only until the next
// user writes to it.
OLKRect* ipGetScratchRect()
{
    return &G()->scratchRect;
}
OLKRect* ipGetPendingRepaintRect()
{
    return &G()->pendingRepaintRect;
}
void ipResetPendingRepaintRect()
{
    if (IPGlobal* g = ready())
        rectClear(&g->pendingRepaintRect);
}
// Grows the thread's rectangle to cover the new one as well; ipResetPendingRepaintRect starts it
// again. NULL is ignored without recording an error.
void ipAddPendingRepaintRect(const OLKRect* rect)
{
    IPGlobal* g = rect ? ready() : nullptr;
    if (!g)
        return;
    // The union works on ordered corners, so a rectangle given with swapped edges is put right in
    // a copy and the caller's is not altered.
    OLKRect r = rectNormalised(rect);
    rectUnion(&g->pendingRepaintRect, &g->pendingRepaintRect, &r);
}
void ipSetDetectBold(int value)
{
    if (IPGlobal* g = ready())
        g->detectBold = value != 0;
}
int ipGetDetectBold()
{
    return G()->detectBold;
}
void ipSetScaleLineWidth(int value)
{
    if (IPGlobal* g = ready())
        g->scaleLineWidth = value != 0;
}
int ipGetScaleLineWidth()
{
    return G()->scaleLineWidth;
}
void ipSetJustifySqueeze(int value)
{
    if (IPGlobal* g = ready())
        g->justifySqueeze = value != 0;
}
int ipGetJustifySqueeze()
{
    return G()->justifySqueeze;
}
void ipSetWordWrapSingleLineParas(int value)
{
    if (IPGlobal* g = ready())
        g->wordWrapSingleLineParas = value != 0;
}
int ipGetWordWrapSingleLineParas()
{
    return G()->wordWrapSingleLineParas;
}
void ipSetCropGalleys(int value)
{
    if (IPGlobal* g = ready())
        g->cropGalleys = value != 0;
}
int ipGetCropGalleys()
{
    return G()->cropGalleys;
}
void ipSetJustifyStepBudget(int64_t steps)
{
    // Negative budgets are stored as 0, so readers meet no value below zero.
    if (IPGlobal* g = ready())
        g->justifyStepBudget = steps > 0 ? steps : 0;
}
int64_t ipGetJustifyStepBudget()
{
    return G()->justifyStepBudget;
}
void ipSetJustifyClock(IPJustifyClock clock)
{
    if (IPGlobal* g = ready())
        g->justifyClock = clock;
}
IPJustifyClock ipGetJustifyClock()
{
    return G()->justifyClock;
}
void ipSetStampMark(int value)
{
    if (IPGlobal* g = ready())
        g->stampMark = value;
}
int ipGetStampMark()
{
    return G()->stampMark;
}
// The document is only borrowed: release does not close it, so the caller must set NULL before it
// goes away.
void ipSetStampingCollection(IPDoc* doc)
{
    if (IPGlobal* g = ready())
        g->stampingCollection = doc;
}
IPDoc* ipGetStampingCollection()
{
    return G()->stampingCollection;
}

// Loads three name tables from a text file in the built-in fonts folder at the first call and
// keeps them in the record. ipSetBuiltInFontsDir must come first: a failure is remembered, so
// later calls give NULL without trying again. Changing the folder after a load does not reload
// them. Callers must not free the tables.
void ipGetFontFamilyNames(IPFamilyName** a, IPFamilyName** b, IPFamilyName** c)
{
    IPGlobal* g = G();
    IPFamilyName** outs[3] = {a, b, c};
    // Each out pointer may be NULL when the caller does not want that table.
    auto give = [&](bool ok) {
        for (int i = 0; i < 3; i++)
            if (outs[i])
                *outs[i] = ok ? g->fontFamilyNames[i] : nullptr;
    };
    if (g->fontFamilyNamesFailed) {
        give(false);
        return;
    }
    // The first table stands for all three, because a load that fails part-way frees every table
    // it made.
    if (g->fontFamilyNames[0]) {
        give(true);
        return;
    }
    auto fail = [&]() {
        freeFamilyNames(g);
        g->fontFamilyNamesFailed = 1;
        give(false);
    };
    if (!g->builtInFontsDir[0])
        return fail();
    std::string path = std::string(g->builtInFontsDir) + "/fontFamilyNames.txt";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return fail();
    // Skip the byte-order mark when there is one.
    unsigned char bom[3];
    size_t got = std::fread(bom, 1, 3, f);
    // Without the mark, the bytes just read are the start of the first name, so reading begins
    // again at the top. A file shorter than three bytes takes this path too.
    if (!(got == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF))
        std::fseek(f, 0, SEEK_SET);
    // Owns the converted names of the section being read until closeSection moves them into a
    // table.
    std::vector<IChar*> lines;
    int section = 0;
    bool ok = true;
    auto closeSection = [&]() -> bool {
        // One entry more than there are names, left zero, ends the table for readers and for
        // freeFamilyNames. An empty section thus still gives a table, holding just that end entry.
        auto* table = static_cast<IPFamilyName*>(
            olkcallocArray(lines.size() + 1, sizeof(IPFamilyName), "OtherTargets Array"));
        if (!table)
            return false;
        for (size_t i = 0; i < lines.size(); i++) {
            table[i].name = lines[i];
            table[i].length = static_cast<int>(istrlen(lines[i]));
        }
        // The names now belong to the table; without this they would be freed a second time after
        // the loop.
        lines.clear();
        g->fontFamilyNames[section++] = table;
        return true;
    };
    char line[100];
    while (ok && section < 3 && std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        bool complete = n > 0 && line[n - 1] == '\n';
        line[std::strcspn(line, "\r\n")] = 0;
        // An empty line ends a section. The lines "A", "B", "" give a table with two names and the
        // end entry, and reading stops once three tables exist.
        if (!line[0]) {
            if (complete)
                ok = closeSection();
            continue;
        }
        IChar* text = utf8toistrAlloc(line);
        if (!text) {
            ok = false;
            break;
        }
        lines.push_back(text);
    }
    // A last section that the file ends without an empty line.
    if (ok && section < 3 && !lines.empty())
        ok = closeSection();
    std::fclose(f);
    // Names remain here only after a failure, when no table took them.
    for (IChar* s : lines)
        std::free(s);
    // Fewer than three sections counts as failure, and fail() also frees the tables already made.
    if (!ok || section < 3)
        return fail();
    give(true);
}

IChar** ipAllocUserStamps(int count)
{
    IPGlobal* g = ready();
    if (!g)
        return nullptr;
    // The old stamps are freed before count is looked at, so a count of 0 simply clears them.
    ipFreeUserStamps();
    if (count <= 0)
        return nullptr;
    g->userStamps
        = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(count), sizeof(IChar*), "User Stamps array"));
    // Set only when the array exists, so the loops over the count do not index a NULL array. The
    // caller fills the slots with strings that std::free can release, as ipFreeUserStamps does.
    if (g->userStamps)
        g->userStampCount = count;
    return g->userStamps;
}

void ipFreeUserStamps()
{
    IPGlobal* g = ready();
    if (!g)
        return;
    for (int i = 0; i < g->userStampCount; i++)
        std::free(g->userStamps[i]);
    std::free(g->userStamps);
    g->userStamps = nullptr;
    g->userStampCount = 0;
}

IChar** ipGetUserStamps(int* count)
{
    IPGlobal* g = G();
    if (count)
        *count = g->userStampCount;
    return g->userStamps;
}

// Returns a fresh UTF-8 copy for the caller to free. An index out of range or a slot not yet
// filled gives NULL; the range test comes first, as the array may be NULL when the count is 0.
char* ipGetUserStamp(int index)
{
    IPGlobal* g = G();
    if (index < 0 || index >= g->userStampCount || !g->userStamps[index])
        return nullptr;
    return istrtoUTF8Alloc(g->userStamps[index]);
}

int ipSetStampsDir(const char* path)
{
    IPGlobal* g = ready();
    return g ? copyPath(g->stampsDir, path) : olkGetError();
}
const char* ipGetStampsDir()
{
    return G()->stampsDir;
}
int ipGetFontSubstSwitch1()
{
    return 0;
}
int ipGetUidSwitch()
{
    return 0;
}
int ipGetFontSubstSwitch2()
{
    return 1;
}
int ipGetReplaceSwitch()
{
    return 0;
}

void ipSetECNames(IPECName* table, char* text)
{
    IPGlobal* g = ready();
    if (!g) {
        // The table was handed over: without a record to keep it, it goes.
        std::free(table);
        std::free(text);
        return;
    }
    // The record owns the table and its text as a pair and frees both when they are replaced, so
    // the arguments must not be the ones it already holds. NULL for both clears them.
    std::free(g->ecNames);
    std::free(g->ecNamesText);
    g->ecNames = table;
    g->ecNamesText = text;
}

IPECName* ipGetECNames()
{
    return G()->ecNames;
}
void ipSetWritePDF14(int value)
{
    if (IPGlobal* g = ready())
        g->writePDF14 = value != 0;
}
int ipGetWritePDF14()
{
    return G()->writePDF14;
}
int ipGetTextSwitch1()
{
    return 0;
}
int ipGetTextSwitch2()
{
    return 1;
}
int ipGetTextSwitch3()
{
    return 1;
}
void ipSetPlacementSwitch(int value)
{
    if (IPGlobal* g = ready())
        g->placementSwitch = value;
}
int ipGetPlacementSwitch()
{
    return G()->placementSwitch;
}
int ipGetJustifyLineSwitch()
{
    return 0;
}

// New decoding feeds take the limit from here.
void ipSetDecodeLimit(int64_t bytes)
{
    IPGlobal* g = ready();
    if (!g)
        return;
    // Zero or less restores the default, so no caller can switch the limit off with 0.
    g->decodeLimit = bytes > 0 ? bytes : IP_DEFAULT_DECODE_LIMIT;
}

int64_t ipGetDecodeLimit()
{
    return G()->decodeLimit;
}

void ipSetPageMemoryLimit(int64_t bytes)
{
    if (IPGlobal* g = ready())
        g->pageMemoryLimit = bytes > 0 ? bytes : IP_DEFAULT_PAGE_MEMORY_LIMIT;
}

// Falls back to the default when the field is 0, which is what the blank record gives on a thread
// without its own. ipGetDecodeLimit has no such fallback and returns 0 there.
int64_t ipGetPageMemoryLimit()
{
    int64_t limit = G()->pageMemoryLimit;
    return limit > 0 ? limit : IP_DEFAULT_PAGE_MEMORY_LIMIT;
}

// ---------------------------------------------------------------------------
// Linux stand-ins

int ipSetSystemFontPathFromFontconfig()
{
    std::vector<std::string> folders;
    // Folders that do not exist are dropped here, because ipSetSystemFontPath would refuse the
    // whole list for one of them.
    for (const std::string& path : platformFontFolders())
        if (isFolder(path.c_str()))
            folders.push_back(path);
    // The pointers are taken only once folders is complete: adding a string could move the others
    // and leave the pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& f : folders)
        pointers.push_back(f.c_str());
    // The former list is cleared as well, so the thread does not go on with folders that no longer
    // apply.
    if (pointers.empty()) {
        ipSetSystemFontPath(nullptr, 0);
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No installed font folders");
    }
    return ipSetSystemFontPath(pointers.data(), static_cast<int>(pointers.size()));
}

// Either output may be NULL or have size 0. Both are emptied first, so after a failure the caller
// finds empty strings and not old contents.
int ipResolveFontName(const char* name, char* family, size_t familySize, char* file, size_t fileSize)
{
    if (family && familySize)
        family[0] = 0;
    if (file && fileSize)
        file[0] = 0;
    if (!name || !*name)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No installed font for '%s'", name ? name : "");
    std::string matched, path;
    if (!platformFontMatch(name, &matched, &path))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No installed font for '%s'", name);
    // The match counts only when it is the name or a family bound to it: for
    // an unknown name fontconfig offers its default font, which is no alias.
    bool bound = false;
    // Compared without regard to case, as font family names may differ in case between the pattern
    // and the installed font.
    for (const std::string& alias : platformFontAliases(name))
        bound = bound || strcasecmp(alias.c_str(), matched.c_str()) == 0;
    if (!bound)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No installed font for '%s'", name);
    if (family && familySize)
        copyCut(family, familySize, matched.c_str());
    if (file && fileSize)
        copyCut(file, fileSize, path.c_str());
    return 0;
}

// Appends the installed fonts to the buffer in one of two forms: mode 1 gives file paths, each
// with its final zero, and other modes give fixed-size records. The count is of entries appended
// by this call, and stays right when an append fails part-way.
int ipFontconfigEnumerator(OLKBuffer* buffer, int* count, int mode)
{
    if (count)
        *count = 0;
    if (!buffer || !count)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontconfigEnumerator");
    std::vector<PlatformFontFace> faces;
    if (!platformFontFaces(&faces))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No installed font list");
    if (mode == 1) {
        std::vector<std::string> files;
        for (const PlatformFontFace& f : faces)
            files.push_back(f.file);
        // Sorting brings equal paths together for unique to remove. A collection file holds
        // several faces and would otherwise be listed once for each.
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const std::string& f : files) {
            if (int rc = olkBufferAppend(buffer, f.c_str(), f.size() + 1))
                return rc;
            ++*count;
        }
        return 0;
    }
    for (const PlatformFontFace& f : faces) {
        IPSystemFontRecord record;
        // The whole struct is appended as bytes, so unused text space is cleared first and carries
        // no stray memory.
        std::memset(&record, 0, sizeof record);
        // A path cut short would name another file: such a face is left out.
        if (f.file.size() >= sizeof record.filePath)
            continue;
        std::memcpy(record.filePath, f.file.c_str(), f.file.size() + 1);
        copyCut(record.faceName, sizeof record.faceName, f.fullName.c_str());
        // Tells the faces of one collection file apart, since they share a path.
        record.collectionIndex = f.index;
        if (int rc = olkBufferAppend(buffer, &record, sizeof record))
            return rc;
        ++*count;
    }
    return 0;
}

// Sets each default folder that exists and leaves the setting alone for one that does not, so the
// result is 0 even when nothing was found. The thread's record must exist already, or the setters
// change nothing.
int ipSetDefaultResourceFolders()
{
    std::string data = platformProgramDataFolder();
    std::string cmaps = data + "/cmaps";
    std::string unimaps = data + "/unimaps/unifont";
    // Tested first, although ipSetCMapDir tests too, so that an absent folder is passed over
    // without recording an error.
    if (isFolder(cmaps.c_str()))
        ipSetCMapDir(cmaps.c_str());
    // A build tree makes the UniFont in its own resources folder.
    if (!isFileOrFolder(unimaps.c_str()))
        unimaps = platformBuildDataFolder() + "/unimaps/unifont";
    if (isFileOrFolder(unimaps.c_str()))
        ipSetUnicodeMapDir(unimaps.c_str());
    std::string fonts = data + "/fonts";
    if (isFolder(fonts.c_str()))
        ipSetBuiltInFontsDir(fonts.c_str());
    // The font cache folder is private to the user.
    std::string cache = platformCacheFolder();
    if (!cache.empty()) {
        // For /home/u/.cache/x the parent is /home/u/.cache. A folder directly under the root
        // gives an empty parent, and nothing needs creating above it.
        std::string parent = cache.substr(0, cache.find_last_of('/'));
        if (!parent.empty() && !isFolder(parent.c_str()))
            olkMakeDirs((parent + "/").c_str());
        // Mode 0700 applies only to a folder made here; an existing one keeps its permissions. The
        // result of mkdir is ignored because the next test settles it, also when another process
        // made the folder first.
        if (!isFolder(cache.c_str()))
            mkdir(cache.c_str(), 0700);
        if (isFolder(cache.c_str()))
            ipSetFontCacheDir(cache.c_str());
    }
    // Missing folders are no failure of start-up, so errors recorded on the way are dropped, along
    // with any recorded before the call.
    olkClearError();
    return 0;
}
