/*
 * Prepares the layout engine and the library settings from the preferences, and unpacks zip
 * archives so that a file in them can be opened. StartRunway creates the engine once, keeps it in
 * the preferences record, then applies the settings that are renewed on each call and sets the
 * resource paths through InitThreadLibrary; StopRunway frees the engine again. Independently,
 * extractArchive walks the entries of an archive, passing each through safeEntryName,
 * makeFoldersUnder and writeEntry, and gathers the names written and refused in a report.
 */
#include "windows/source/solo/runwaysetup.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipsettings.h"
#include "platform/folders.h"
#include "platform/qt/msgbox.h"
#include "windows/source/quarn/folderdialog.h"
#include "runway2/runway.h"
#include "windows/source/solo/filecmds.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/utils/strres.h"

#include <QApplication>
#include <QCursor>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

namespace {

enum {
    kStrSelectFromArchive = 257,
    kStrChooseArchiveFolder = 2488,
    kStrArchiveError = 2489,
    kStrArchiveRefused = 4943,
};

// Empty until setFontSamplesStarter is called; startFontSamples then does nothing.
std::function<void()> g_fontSamplesStarter;

// The colours of changed text, by the preferences' index: red, blue, green,
// magenta, orange, teal.
const int kChangeColours[][3] = {
    {255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {200, 0, 200}, {255, 128, 0}, {0, 128, 128}};

// A zip entry's name as a relative path under the target folder, or false
// when it would leave it: absolute names, drive letters, ".." parts.
bool safeEntryName(const std::string& raw, std::string* relative)
{
    // Backslashes become slashes first, so that the checks below see the parts of "a\..\b" too.
    std::string name = raw;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name[0] == '/' || (name.size() > 1 && name[1] == ':'))
        return false;
    std::string out;
    size_t at = 0;
    // The position may equal the length, as after a closing slash; that round yields an empty
    // part, which is skipped.
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos)
            slash = name.size();
        std::string part = name.substr(at, slash - at);
        // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
        if (part == "..")
            return false;
        // Empty and "." parts are dropped, so "./docs//a.txt" becomes "docs/a.txt". A name made of
        // nothing else ends up empty and is refused.
        if (!part.empty() && part != ".") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        at = slash + 1;
    }
    *relative = out;
    return !out.empty();
}

// Folders from base down to relative's parent (or relative itself when
// it names a folder), refusing any that is a symbolic link.
bool makeFoldersUnder(const std::string& base, const std::string& relative, bool whole)
{
    // For the file "docs/a.txt" only "docs" is made; a file name without a slash needs no folder.
    size_t end = whole ? relative.size() : relative.rfind('/');
    if (end == std::string::npos || end == 0)
        return true;
    std::string path = base;
    size_t at = 0;
    while (at < end) {
        size_t slash = relative.find('/', at);
        if (slash == std::string::npos || slash > end)
            slash = end;
        path += "/" + relative.substr(at, slash - at);
        struct stat st;
        // lstat describes a link itself and not what it points to, so a link to a folder fails the
        // folder test. Folders that already exist are used as they are.
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
        } else if (mkdir(path.c_str(), 0755) != 0) {
            return false;
        }
        at = slash + 1;
    }
    return true;
}

// The difference matters to extractArchive: after Refused it goes on with the next entry, after
// Failed it stops.
enum class EntryResult { Written, Refused, Failed };

// Copies the current entry to the file, counting toward the total.
EntryResult writeEntry(unzFile zip, const std::string& path, long long* total, long long maxTotal)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return EntryResult::Failed;
    // O_NOFOLLOW makes the open fail when the last step of the path is a symbolic link, and the
    // entry then counts as refused. An ordinary file of that name is overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(zip);
        return EntryResult::Refused;
    }
    EntryResult result = EntryResult::Written;
    char block[8192];
    for (;;) {
        int n = unzReadCurrentFile(zip, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0) {
            result = EntryResult::Failed;
            break;
        }
        *total += n;
        // Counts the bytes actually unpacked, not the size the archive states, and does so before
        // writing them. The total keeps the bytes of a file given up here, so the caller refuses
        // all later entries as well.
        if (*total > maxTotal) {
            result = EntryResult::Refused;
            break;
        }
        // A short write, as on a full disk, counts as a failure.
        if (write(fd, block, size_t(n)) != n) {
            result = EntryResult::Failed;
            break;
        }
    }
    close(fd);
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == EntryResult::Written)
        result = EntryResult::Failed; // a bad checksum
    // A partly written file is removed, so only complete entries remain.
    if (result != EntryResult::Written)
        unlink(path.c_str());
    return result;
}

std::string folderOfPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A file directly in the root needs its own case, since the part before its slash is empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void changeColourForIndex(int index, int rgb[3])
{
    const int count = int(sizeof kChangeColours / sizeof kChangeColours[0]);
    // The second step brings negative indexes into range: -1 gives 5 (teal), and 7 wraps to 1
    // (blue).
    int i = ((index % count) + count) % count;
    for (int k = 0; k < 3; ++k)
        rgb[k] = kChangeColours[i][k];
}

void registerInstalledFontEnumerator()
{
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
}

void setFontSamplesStarter(std::function<void()> starter)
{
    g_fontSamplesStarter = std::move(starter);
}

void startFontSamples()
{
    if (g_fontSamplesStarter)
        g_fontSamplesStarter();
}

int setLibraryResourcePaths()
{
    // The cmaps, the UniFont map, the built-in fonts and the font cache of
    // the program data folder (each only when it exists).
    ipSetDefaultResourceFolders();
    ipSetDefaultFontName("Arial");
    std::string userData = platformUserDataFolder();
    // Without a user folder the record is left unset; joining the name to an empty folder would
    // place it in the root.
    if (!userData.empty())
        ipSetLastFileRecord((userData + "/lastFileOpenned.txt").c_str());
    // The installed fonts' folders as fontconfig scans them.
    ipSetSystemFontPathFromFontconfig();
    return 0;
}

int InitThreadLibrary(OLKProgress* viewProgress)
{
    int rc = setLibraryResourcePaths();
    // A progress object already set is kept; the one passed in only fills an empty place.
    if (viewProgress && !ipGetProgress())
        ipSetProgress(viewProgress);
    return rc;
}

int StopRunway(TembraPreferences* prefs)
{
    // Clearing the pointer makes the next StartRunway build a new engine, and keeps the freeing of
    // the record from releasing this one twice.
    if (prefs && prefs->layoutEngine) {
        runwayFree(prefs->layoutEngine);
        prefs->layoutEngine = nullptr;
    }
    olkColourFree();
    return 0;
}

int StartRunway(TembraPreferences* prefs, OLKProgress* viewProgress)
{
    if (!prefs)
        return OLK_SET_ERROR(16, "No preferences");
    // This block runs only when there is no engine yet. A change to one of the preferences used in
    // it therefore takes effect only after StopRunway, while the word map, the change colour,
    // invisibles and smart quotes below are applied at each call.
    if (!prefs->layoutEngine) {
        prefs->layoutEngine = runwayCreate(nullptr);
        if (!prefs->layoutEngine)
            return olkGetError();
        if (prefs->builtInFontsDir)
            ipSetBuiltInFontsDir(prefs->builtInFontsDir);
        // The preferences the library's settings take, in the engine's
        // order: fields and outlines shown, the enumerator, cropped text,
        // bold, tabs and leaders, word-wrap of single-line paragraphs,
        // underlines, page analysis on, text analysis not suppressed, and
        // font subsetting.
        ipSetShowFields(prefs->showFields);
        ipSetShowOutlines(prefs->showOutlines);
        ipSetSystemFontEnumerator();
        ipSetIncludeCroppedText(prefs->includeCroppedText);
        ipSetDetectBold(prefs->detectBold);
        ipSetDetectTabs(prefs->detectTabs);
        ipSetWordWrapSingleLineParas(prefs->wordWrapSingleLineParas);
        ipSetDetectUnderlines(prefs->detectUnderlines);
        ipSetAnalysisParse(1);
        ipSetSuppressTextAnalysis(0);
        ipSetSubsetFonts(prefs->subsetFonts);
        // The default CMYK profile (none, without an error, when it is not
        // installed).
        if (int rc = olkColourInit(nullptr))
            return rc;
    }
    runwaySetLimit(prefs->layoutEngine, 9, 2);
    runwaySetLimit(prefs->layoutEngine, 10, 20);
    ipSetCharsAdded(0);
    // The word map is optional: an empty path or an unreadable file is passed over, and the error
    // of a failed load is cleared so that it is not taken for a later one.
    if (prefs->wordMapPath[0] && access(prefs->wordMapPath, R_OK) == 0 &&
        runwayLoadWordMap(prefs->layoutEngine, prefs->wordMapPath) != 0)
        olkClearError(); // the engine keeps the maps it had
    int rgb[3];
    // The table's 0 to 255 values are passed on as 0 to 1: orange (255, 128, 0) becomes 1, about
    // 0.5 and 0.
    changeColourForIndex(prefs->changeColour, rgb);
    ipSetChangeCol(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    int rc = InitThreadLibrary(viewProgress);
    ipSetShowInvisibles(prefs->showInvisibles);
    ipSetSmartQuotes(prefs->smartQuotes);
    // Comes last, when the fonts' folders and the settings are in place.
    startFontSamples();
    return rc;
}

std::string extractArchive(QWidget* window, const std::string& archive, bool ask, int* wasArchive,
    ArchiveReport* report, const ArchiveLimits& limits)
{
    *wasArchive = 0;
    // A file that does not open as a zip returns "" with wasArchive still 0. A cancelled folder
    // choice and a failed walk leave it 0 too; it turns 1 only once the walk has ended without
    // such an error.
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return "";
    std::string target = folderOfPath(archive);
    if (ask && !browseForFolder(window, kStrChooseArchiveFolder, target, target)) {
        unzClose(zip);
        return "";
    }
    ArchiveReport local;
    // Without a report from the caller the names go to a local one, because the message about
    // refused entries needs them either way. A report passed in is added to, not emptied first.
    ArchiveReport& out = report ? *report : local;
    unz_global_info64 info;
    bool failed = unzGetGlobalInfo64(zip, &info) != UNZ_OK;
    if (!failed) {
        // The wait cursor needs a QApplication, so a run without one leaves it out.
        bool cursor = QApplication::instance() != nullptr;
        if (cursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        long long total = 0;
        int status = unzGoToFirstFile(zip);
        for (ZPOS64_T i = 0; i < info.number_entry && status == UNZ_OK; ++i) {
            char name[1024];
            unz_file_info64 entry;
            if (unzGetCurrentFileInfo64(zip, &entry, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
                failed = true;
                break;
            }
            std::string relative;
            // Judged by the raw name, since safeEntryName drops the closing slash that marks a
            // folder. The test of name[0] comes first so that an empty name is not indexed at -1.
            bool folder = name[0] && (name[strlen(name) - 1] == '/' || name[strlen(name) - 1] == '\\');
            // Entries past a limit are still walked, so that each appears in the report: with
            // maxEntries at 100, entries 0 to 99 are handled and the rest only listed as refused.
            if (int(i) >= limits.maxEntries || total > limits.maxTotalBytes || !safeEntryName(name, &relative)) {
                out.refused.push_back(name);
            } else if (folder) {
                if (!makeFoldersUnder(target, relative, true))
                    out.refused.push_back(name);
            } else if (!makeFoldersUnder(target, relative, false)) {
                out.refused.push_back(name);
            } else {
                EntryResult r = writeEntry(zip, target + "/" + relative, &total, limits.maxTotalBytes);
                if (r == EntryResult::Written)
                    out.written.push_back(relative);
                else
                    out.refused.push_back(name);
                // This does not set failed, so the user still hears which entry was refused and
                // can choose among the files already written.
                if (r == EntryResult::Failed)
                    break; // a damaged archive: what was written stays
            }
            // No step is taken past the last entry, where the end-of-list status would be mistaken
            // for an error.
            if (i + 1 < info.number_entry) {
                status = unzGoToNextFile(zip);
                if (status != UNZ_OK)
                    failed = true;
            }
        }
        if (cursor)
            QApplication::restoreOverrideCursor();
    }
    unzClose(zip);
    if (failed) {
        msgBoxShow(window, loadStringResource(kStrArchiveError), "", MB_OK | MB_ICONEXCLAMATION);
        return "";
    }
    *wasArchive = 1;
    if (!out.refused.empty()) {
        std::string names;
        for (const std::string& name : out.refused)
            names += name + "\n";
        msgBoxShow(window, loadStringResourceWith(kStrArchiveRefused, {names}), "", MB_OK | MB_ICONWARNING);
    }
    // An empty result is normal here; such a caller learns the outcome from wasArchive and the
    // report.
    if (!ask)
        return "";
    FileDialogRequest request;
    request.parent = window;
    request.title = loadStringResource(kStrSelectFromArchive);
    request.filter = openFileFilter(templateExtension());
    request.folder = target;
    std::string chosen;
    return chooseExistingFile(request, &chosen) == IDOK ? chosen : std::string();
}
