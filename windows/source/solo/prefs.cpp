// The application's preferences file and the one preferences record.
#include "windows/source/solo/prefs.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/files/prefs.h"
#include "global/maps/olkinputmap.h"
#include "global/text/istr.h"
#include "platform/folders.h"
#include "runway2/runway.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/strres.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// String table ids of the character encodings: the row count, then four
// strings a row from the first id on.
constexpr int kEncodingCountId = 2322;
// The room between the two ids sets the row limit: (2322 - 2166) / 4 is 39 rows, and the last of
// them, row 38, takes ids 2318 to 2321, just below the count's own id.
constexpr int kEncodingFirstId = 2166;
// Rows whose four ids stay below the count's id.
constexpr int kEncodingMaxRows = (kEncodingCountId - kEncodingFirstId) / 4;

constexpr const char* kInstalledPreferences = "Quarn.cfg";

int preferencesLoaded = 0;
// Points at the static record of getTembraPreferences while a load is in force, so it is never
// freed, only set back to null.
TembraPreferences* applicationPreferences = nullptr;

// An empty string means no override: the folder functions below then ask the platform for the
// default.
struct FolderOverrides {
    std::string user;
    std::string program;
    std::string common;
};

FolderOverrides& overrides()
{
    static FolderOverrides folders;
    return folders;
}

// An empty folder must not add the slash, or "Quarn.cfg" would become "/Quarn.cfg" in the root
// folder.
std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

std::string productFileName(const std::string& folder, const std::string& product, const char* extension)
{
    if (product.empty() || product == "Quarn")
        return join(folder, std::string("Quarn") + extension);
    return join(folder, product + extension);
}

// The copy includes the terminating zero. The caller owns it and gives it back with std::free, as
// freeRecordContents does; null means the allocation failed.
char* copyText(const std::string& text, const char* tag)
{
    auto* copy = static_cast<char*>(olkmalloc(text.size() + 1, tag));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Text too long for the buffer is cut to bytes - 1 characters and still ends in a zero.
void copyInto(char* out, size_t bytes, const std::string& text)
{
    std::snprintf(out, bytes, "%s", text.c_str());
}

// A relative configuration name is found in the program folder; a path the
// user chose whole stays as it is.
void makeAbsolute(char* path, const std::string& programFolder)
{
    // An empty name is not absolute either: it becomes the program folder plus "/", which
    // storedForm later cuts back to an empty string. The path must be a buffer of
    // kTembraPathBytes, since the longer result is written over it.
    if (path[0] == '/')
        return;
    copyInto(path, kTembraPathBytes, join(programFolder, path));
}

// The form a configuration path is stored in: relative again when it lies in
// the program folder.
std::string storedForm(const char* path, const std::string& programFolder)
{
    // The slash belongs to the prefix so that only whole folder names match: with "/opt/app", the
    // path "/opt/app/x.xml" is stored as "x.xml" while "/opt/app2/x.xml" stays whole.
    std::string prefix = programFolder.empty() ? std::string() : programFolder + "/";
    if (!prefix.empty() && std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
        return path + prefix.size();
    return path;
}

// Defaults go in before any file is loaded, so a setting the file does not mention keeps its
// declared value. The caller frees the result.
Prefs* freshPreferences()
{
    Prefs* prefs = olkPrefsCreate(kPreferencesOwner, kPreferencesVersion);
    if (prefs)
        tembraPrefsSetDefaults(prefs);
    return prefs;
}

// Frees what the record owns and clears those fields.
void freeRecordContents(TembraPreferences* r)
{
    // Each pointer is cleared once freed, so this can run again on the same record, as it does
    // when a release is followed by a new load. The encodings' count is cleared only after the
    // table has been freed with it.
    tembraPrefsFreeStrings(r);
    freeCharacterEncodings(r->characterEncodings, r->characterEncodingCount);
    r->characterEncodings = nullptr;
    r->characterEncodingCount = 0;
    std::free(r->builtInFontsDir);
    r->builtInFontsDir = nullptr;
    std::free(r->builtInFontsIndex);
    r->builtInFontsIndex = nullptr;
    runwayFree(r->layoutEngine);
    r->layoutEngine = nullptr;
    olkBufferFree(r->threadOutputBuffer);
    r->threadOutputBuffer = nullptr;
    // The annotations themselves belong to their pages.
    std::free(r->pendingAnnotations);
    r->pendingAnnotations = nullptr;
    r->pendingAnnotationCount = 0;
}

} // namespace

TembraPreferences* getTembraPreferences()
{
    // Static storage starts out zeroed, and initTembraPreferences relies on that when it frees the
    // record's contents before the first load.
    static TembraPreferences record;
    return &record;
}

TembraPreferences* GetPreferences()
{
    return applicationPreferences;
}

const char* GetBuiltInFontsDir()
{
    // The text belongs to the record: a reload or releasePreferences frees it, so callers should
    // not hold on to the pointer.
    return applicationPreferences ? applicationPreferences->builtInFontsDir : nullptr;
}

int arePreferencesLoaded()
{
    return preferencesLoaded;
}

std::string preferencesFileName(const std::string& folder, const std::string& product)
{
    return productFileName(folder, product, ".cfg");
}

std::string dataFileName(const std::string& folder, const std::string& product)
{
    return productFileName(folder, product, ".dat");
}

std::string preferencesUserFolder()
{
    return overrides().user.empty() ? getUserDataFolder() : overrides().user;
}

std::string preferencesProgramFolder()
{
    return overrides().program.empty() ? platformProgramDataFolder() : overrides().program;
}

std::string preferencesCommonFolder()
{
    return overrides().common.empty() ? getCommonDataFolder() : overrides().common;
}

void setPreferencesFolders(const std::string& user, const std::string& program, const std::string& common)
{
    // Replaces all three overrides at once. Paths already computed into a loaded record do not
    // change until the next initTembraPreferences.
    overrides() = {user, program, common};
}

Prefs* readTembraPreferencesFile(char* path, size_t pathBytes, const char* programFolder)
{
    const std::string userFolder = preferencesUserFolder();
    const std::string file = preferencesFileName(userFolder, getProductName());
    // Filled in before any loading, so the caller learns the path even when null is returned.
    if (path && pathBytes)
        copyInto(path, pathBytes, file);

    Prefs* prefs = freshPreferences();
    if (!prefs)
        return nullptr;
    char owner[50] = "";
    int version = 0;
    // The load works through a second pointer, so prefs still names the object to free when it
    // fails.
    Prefs* loading = prefs;
    if (olkPrefsLoad(&loading, file.c_str(), owner, &version) != 0) {
        // Unreadable or missing: repair it from the copy installed with the
        // program, copied here in the process.
        olkPrefsFree(prefs);
        // Starts again from defaults, so nothing a failed load may have left in the first object
        // survives.
        prefs = freshPreferences();
        if (!prefs)
            return nullptr;
        const std::string installed = join(programFolder ? programFolder : "", kInstalledPreferences);
        // A folder that cannot be made is not reported here; the copy below then fails and the
        // defaults are used.
        std::error_code ignored;
        if (!userFolder.empty())
            std::filesystem::create_directories(userFolder, ignored);
        if (olkCopyFile(installed.c_str(), file.c_str(), nullptr) != 0) {
            // No installed copy either: the defaults, and the next save writes a whole file.
            olkClearError();
            return prefs;
        }
        loading = prefs;
        // Once a copy has been made it has to load: a failure here returns null, unlike a missing
        // installed copy, which yields the defaults.
        if (olkPrefsLoad(&loading, file.c_str(), owner, &version) != 0) {
            olkPrefsFree(prefs);
            return nullptr;
        }
    }
    // The owner must match exactly, while older versions pass: with the limit at 100, a file of
    // version 90 is accepted and one of 101 is refused.
    if (std::strcmp(owner, kPreferencesOwner) != 0 || version > kPreferencesVersion) {
        olkPrefsFree(prefs);
        OLK_SET_ERROR(6, "Tembra Prefs File Invalid");
        return nullptr;
    }
    return prefs;
}

TembraPreferences* initTembraPreferences()
{
    const std::string programFolder = preferencesProgramFolder();
    // A refused file returns before the record is touched, so a record loaded earlier stays in use
    // with all its contents.
    Prefs* prefs = readTembraPreferencesFile(nullptr, 0, programFolder.c_str());
    if (!prefs)
        return nullptr;

    TembraPreferences* r = getTembraPreferences();
    // A record loaded before (tests load several times) gives back what it holds.
    freeRecordContents(r);
    // Must follow the freeing above, since it wipes the pointers that were still owned.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    tembraPrefsRead(r, prefs);
    // The stored names may be relative to the program folder; in memory they are whole paths until
    // writeTembraPreferencesFile shortens them again.
    makeAbsolute(r->translationXmlConfig, programFolder);
    makeAbsolute(r->translationTextConfig, programFolder);
    olkPrefsFree(prefs);
    r->icuEnabled = 0;
    // The count must be in place before the check below. With 39 rows the choices 0 to 38 stay and
    // 39 becomes -1; a count of 0, or of -1 after a failed allocation, leaves no choice but -1.
    r->characterEncodings = loadCharacterEncodings(&r->characterEncodingCount);
    // The chosen encoding indexes the table: one the table does not hold means none.
    if (r->characterEncoding < -1 || r->characterEncoding >= r->characterEncodingCount)
        r->characterEncoding = -1;

    // A failed allocation leaves this null without failing the load, so readers of the field test
    // it, as StartRunway does.
    r->builtInFontsDir = copyText(join(programFolder, "fonts"), "initTembraPreferences builtInFontsDir");
    r->builtInFontsIndex
        = copyText(join(programFolder, "fonts/fonts.dir"), "initTembraPreferences builtInFontsIndex");
    copyInto(r->dataFilePath, sizeof r->dataFilePath, dataFileName(preferencesCommonFolder(), getProductName()));
    preferencesLoaded = 1;
    copyInto(r->wordMapPath, sizeof r->wordMapPath, join(programFolder, "wordmap.txt"));
    // Set after tembraPrefsRead, so these constants replace whatever it left here. The components
    // run from 0 to 1 and come to about 255, 163 and 225 on a 0 to 255 scale.
    r->highlightColour.model = 2;
    r->highlightColour.count = 3;
    r->highlightColour.components[0] = 1.0f;
    r->highlightColour.components[1] = 0.6392f;
    r->highlightColour.components[2] = 0.8824f;
    // Opens the way for writeTembraPreferencesFile, which does nothing while this is 0.
    r->loaded = 1;
    applicationPreferences = r;
    return r;
}

int writeTembraPreferencesFile()
{
    const TembraPreferences* r = getTembraPreferences();
    // A record that never loaded (a refused file) must not overwrite the file.
    if (!r->loaded)
        return 0;
    Prefs* prefs = olkPrefsCreate(kPreferencesOwner, kPreferencesVersion);
    if (!prefs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    tembraPrefsWrite(r, prefs);
    const std::string programFolder = preferencesProgramFolder();
    // Paths inside the program folder go out relative, so the next load joins them to wherever
    // that folder is then.
    olkPrefsSetC(prefs, kTembraPrefsSection, "Trans XML Config",
                 storedForm(r->translationXmlConfig, programFolder).c_str());
    olkPrefsSetC(prefs, kTembraPrefsSection, "Trans Text Config",
                 storedForm(r->translationTextConfig, programFolder).c_str());
    const std::string userFolder = preferencesUserFolder();
    std::error_code ignored;
    if (!userFolder.empty())
        std::filesystem::create_directories(userFolder, ignored);
    // The result is kept so that the object is freed whether or not the write worked.
    int rc = olkPrefsWrite(prefs, preferencesFileName(userFolder, getProductName()).c_str());
    olkPrefsFree(prefs);
    return rc;
}

int savePreferences()
{
    return writeTembraPreferencesFile();
}

// The save comes first because it reads the record and needs its loaded flag. With the flag
// cleared afterwards, a second call writes nothing and finds only null pointers to free. The
// record itself is static and stays.
void releasePreferences()
{
    TembraPreferences* r = getTembraPreferences();
    // A failing save at exit is not reported.
    writeTembraPreferencesFile();
    freeRecordContents(r);
    r->loaded = 0;
    preferencesLoaded = 0;
    applicationPreferences = nullptr;
}

// Replaces only the input map; the record's other fields keep their values even if the file has
// changed. When the file cannot be read, the old map stays.
int reloadInputMap()
{
    const std::string programFolder = preferencesProgramFolder();
    Prefs* prefs = readTembraPreferencesFile(nullptr, 0, programFolder.c_str());
    if (prefs) {
        TembraPreferences* r = getTembraPreferences();
        olkInputMapFree(r->inputMap);
        r->inputMap = olkInputMapCreate();
        int failed = !r->inputMap || olkInputMapRead(r->inputMap, prefs) != 0;
        olkPrefsFree(prefs);
        if (failed)
            return 0;
    }
    return olkGetError();
}

TembraCharacterEncoding* loadCharacterEncodings(int* count)
{
    // Text that is no number counts as 0 and so gives an empty table.
    int rows = std::atoi(loadStringResource(kEncodingCountId).c_str());
    // A table that claims more rows than its ids can hold reads only those.
    if (rows > kEncodingMaxRows)
        rows = kEncodingMaxRows;
    // An empty table is no error: its count is 0, against -1 for a failed allocation, and null is
    // returned in both cases.
    if (rows <= 0) {
        *count = 0;
        return nullptr;
    }
    auto* table = static_cast<TembraCharacterEncoding*>(
        olkcallocArray(static_cast<size_t>(rows), sizeof(TembraCharacterEncoding), "Character encodings array"));
    if (!table) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "Character Encodings array");
        *count = -1;
        return nullptr;
    }
    for (int i = 0; i < rows; ++i) {
        // Row 2, for example, starts at 2166 + 8 = 2174 and uses the ids up to 2177.
        const int id = kEncodingFirstId + 4 * i;
        TembraCharacterEncoding& row = table[i];
        row.displayName = utf8toistrAlloc(loadStringResource(id).c_str());
        // A failed copy leaves null in its field and the row still counts, so users of the table
        // must allow for null names.
        row.encodingName = copyText(loadStringResource(id + 1), "Character encodings array");
        row.charsetName = copyText(loadStringResource(id + 2), "Character encodings array");
        row.number = std::atoi(loadStringResource(id + 3).c_str());
    }
    *count = rows;
    return table;
}

// The count has to be the one loadCharacterEncodings gave for this table. A null table returns at
// once, so its count of -1 does no harm.
void freeCharacterEncodings(TembraCharacterEncoding* table, int count)
{
    if (!table)
        return;
    for (int i = 0; i < count; ++i) {
        std::free(table[i].displayName);
        std::free(table[i].encodingName);
        std::free(table[i].charsetName);
    }
    std::free(table);
}
