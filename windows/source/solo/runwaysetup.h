// The process's set-up before documents open: the layout engine and the PDF
// library's per-thread settings filled from the preferences, the resource
// paths every thread sets after it starts the library, the installed-font
// enumerator, and the expansion of zip archives.
#pragma once
#include <functional>
#include <string>
#include <vector>

class QWidget;
struct OLKProgress;
struct TembraPreferences;

// Creates the layout engine once (its handle lives in the preferences),
// copies the preferences into the library's settings and sets the thread's
// resource paths (InitThreadLibrary with the view's progress reporter, which
// may be null). 0, or the error of the colour management or the paths.
int StartRunway(TembraPreferences* prefs, OLKProgress* viewProgress);
// Frees the engine and ends the colour management. 0.
int StopRunway(TembraPreferences* prefs);
// The calling thread's resource folders, default font, last-file record and
// system font folders. 0; a missing folder leaves its error recorded and the
// next setting is made.
int setLibraryResourcePaths();
// setLibraryResourcePaths, then the view's progress reporter becomes the
// thread's when the thread has none.
int InitThreadLibrary(OLKProgress* viewProgress);
// Registers the installed-font enumerator (fontconfig) for the process; the
// main frame switches it off again unless the platform is "Mac".
void registerInstalledFontEnumerator();

// The font-sample worker is the frame's: it installs what starts it.
void setFontSamplesStarter(std::function<void()> starter);
void startFontSamples();

// The colour of changed text for a preferences index (the table wraps).
void changeColourForIndex(int index, int rgb[3]);

// Limits of an archive's expansion.
struct ArchiveLimits {
    int maxEntries = 10000;
    long long maxTotalBytes = 2LL * 1024 * 1024 * 1024;
};
// What an expansion did: files written (relative names) and entries refused
// (absolute names, ".." parts, beyond the limits, unwritable).
struct ArchiveReport {
    std::vector<std::string> written;
    std::vector<std::string> refused;
};
// Expands a zip archive into a folder: with ask, one the user chooses
// (string 2488; cancelling gives "") and then the PDF to open among the
// files (string 257); otherwise the archive's own folder, returning "".
// *wasArchive is 1 once the archive was expanded (0 when the file is not a
// zip or cannot be read: string 2489). The current folder is never changed;
// refused entries are listed in a message and in the report when given.
std::string extractArchive(QWidget* window, const std::string& archive, bool ask, int* wasArchive,
    ArchiveReport* report = nullptr, const ArchiveLimits& limits = ArchiveLimits());
