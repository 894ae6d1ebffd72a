/*
 * Gives the GUI its window placements, font folder, installer values, user name, translation
 * languages, error texts, pauses, spell checkers and dialog buttons. A placement is saved as one
 * line of four numbers beside a maximised flag; readPlacementOn parses it and clamps it to a
 * screen area for the public read and restore functions. Lookups with several sources try them in
 * a fixed order and stop at the first hit. No state is held here between calls: what must last
 * goes to the profile.
 */
#include "windows/source/utils/winutils.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/language/spellcheck.h"
#include "global/text/istr.h"
#include "platform/folders.h"
#include "platform/fontconfig.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/strres.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// These sections hold one entry per window, under the name the caller passes.
constexpr const char* kPositions = "Window Positions";
constexpr const char* kMaximised = "Window Maximised";
constexpr const char* kMinimised = "Window Minimised";
constexpr const char* kGeneralInfo = "GeneralInfo";
// The installer's values are read into a buffer of this size (terminator included).
constexpr size_t kInstallerValueBytes = 1024;
constexpr int kUnknownErrorId = 2000;

// "left top width height": four whole numbers in int range at the start (what
// follows them is ignored); false otherwise, so a damaged entry is ignored.
bool parsePlacement(const std::string& text, int values[4])
{
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
        // number.
        errno = 0;
        long v = std::strtol(p, &end, 10);
        // end stays at p when no digits are left, so "10 20 800" fails on its fourth number.
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return false;
        values[i] = static_cast<int>(v);
        p = end;
    }
    return true;
}

// The stored placement kept on an area of the screen (its own origin).
bool readPlacementOn(const char* name, const QRect& area, int* left, int* top, int* width, int* height,
    int* state)
{
    if (!name)
        return false;
    // The state is set before the position is parsed, so a caller gets it even when the result is
    // false. Maximised wins if both flags are "TRUE".
    if (state) {
        if (profileGetString(kMaximised, name, "") == "TRUE")
            *state = 1;
        else if (profileGetString(kMinimised, name, "") == "TRUE")
            *state = -1;
        else
            *state = 0;
    }
    int v[4];
    if (!parsePlacement(profileGetString(kPositions, name, ""), v))
        return false;
    // Without a valid area, as when there is no screen, the stored numbers are handed back
    // unclamped.
    if (area.isValid()) {
        // Clamped in the area's own coordinates; the subtractions stay in
        // range because both sides are screen-sized or were range-checked.
        long long x = static_cast<long long>(v[0]) - area.x();
        long long y = static_cast<long long>(v[1]) - area.y();
        int lx = x < INT_MIN ? INT_MIN : x > INT_MAX ? INT_MAX : static_cast<int>(x);
        int ly = y < INT_MIN ? INT_MIN : y > INT_MAX ? INT_MAX : static_cast<int>(y);
        clampWindowPlacement(&lx, &ly, &v[2], &v[3], area.width(), area.height());
        // Back to desktop coordinates. On an area starting at x 1920 and 1280 wide, a stored left
        // of 3000 with width 800 becomes 1080, is clamped to 480 and ends as 2400.
        v[0] = lx + area.x();
        v[1] = ly + area.y();
    }
    // Outputs are written only once all four numbers have parsed; on failure the caller's values
    // stay as they were. Null outputs are skipped.
    if (left)
        *left = v[0];
    if (top)
        *top = v[1];
    if (width)
        *width = v[2];
    if (height)
        *height = v[3];
    return true;
}

QRect availableArea(QWidget* window)
{
    // The window's own screen comes first, so a window on a second monitor is not pulled to the
    // primary one. With no screen at all the empty rectangle turns clamping off.
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A left or top edge just off the screen (as a maximised frame's is) counts as 0.
int snapEdge(int edge)
{
    // For example -8 and -19 become 0, while -20 is kept as a position chosen off the screen.
    return edge >= -19 && edge <= -1 ? 0 : edge;
}

bool isDirectory(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char* copyOut(const std::string& text)
{
    // The copy comes from malloc, so whoever receives it must release it with free. It is null
    // when memory runs out.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The first word of a small text file; empty when it has none.
std::string firstWordOf(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    if (in)
        in >> word;
    return word;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // Only ASCII letters are folded, whatever the locale; bytes of 128 and above must match
    // exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Cut to the installer buffer at a whole UTF-8 character.
std::string cutToBuffer(std::string value)
{
    if (value.size() < kInstallerValueBytes)
        return value;
    size_t n = kInstallerValueBytes - 1;
    // value[n] is the first byte to be dropped. If it continues a character, that character began
    // earlier and has to go whole: with a three-byte character at 1022 to 1024, n steps from 1023
    // to 1022 and 1022 bytes remain.
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
        --n;
    value.resize(n);
    return value;
}

// One value of an INI file: "[section]" lines, "name=value" lines, ';' and
// '#' comments; a value in double quotes loses them. false when the file or
// the value is missing.
bool readIniValue(const std::string& path, const std::string& section, const std::string& key, std::string* value)
{
    std::ifstream in(path);
    if (!in)
        return false;
    // Entries ahead of the first section line belong to no section and are never matched.
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t[0] == '[') {
            // A section line without a closing bracket ends the current section and opens none, so
            // the entries below it are skipped.
            size_t close = t.rfind(']');
            inSection = close != std::string::npos && equalsIgnoringCase(trim(t.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        // The first '=' splits the line, so a value may itself contain '='.
        size_t eq = t.find('=');
        if (eq == std::string::npos || !equalsIgnoringCase(trim(t.substr(0, eq)), key))
            continue;
        std::string v = trim(t.substr(eq + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        *value = cutToBuffer(v);
        // The first match wins, and an empty value still counts as found.
        return true;
    }
    return false;
}

// The system folders of the XDG rules, most important first; relative entries
// are not allowed there and are skipped.
std::vector<std::string> systemConfigFolders()
{
    const char* env = std::getenv("XDG_CONFIG_DIRS");
    // An empty variable is treated like an unset one.
    std::string list = env && *env ? env : "/etc/xdg";
    std::vector<std::string> folders;
    std::stringstream in(list);
    std::string folder;
    while (std::getline(in, folder, ':')) {
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
    }
    return folders;
}

} // namespace

// Shrinks the window to the screen first and moves it afterwards, as the furthest allowed position
// depends on the final size. All four pointers are read and written, so none may be null.
void clampWindowPlacement(int* left, int* top, int* width, int* height, int screenWidth, int screenHeight)
{
    if (screenWidth < 0)
        screenWidth = 0;
    if (screenHeight < 0)
        screenHeight = 0;
    if (*width > screenWidth)
        *width = screenWidth;
    if (*height > screenHeight)
        *height = screenHeight;
    if (*width < 0)
        *width = 0;
    if (*height < 0)
        *height = 0;
    // On a screen 1000 wide, a window at 900 with width 300 moves to 700. The width is already
    // between 0 and the screen's, so this limit is never negative.
    if (*left > screenWidth - *width)
        *left = screenWidth - *width;
    if (*top > screenHeight - *height)
        *top = screenHeight - *height;
    if (*left < 0)
        *left = 0;
    if (*top < 0)
        *top = 0;
}

void saveWindowPlacement(const char* name, QWidget* window)
{
    if (!name || !window)
        return;
    // The state and both rectangles are read before showNormal below, which changes them.
    bool maximised = window->isMaximized();
    bool minimised = window->isMinimized();
    QRect frame = window->frameGeometry();
    QRect inner = window->geometry();
    QRect normal = inner;
    if (maximised || minimised) {
        // Qt keeps the size the window had before; a window never shown
        // normally has none, and its present size stands in.
        if (window->normalGeometry().isValid())
            normal = window->normalGeometry();
        window->showNormal();
    }
    // The difference between inner and frame is the border's thickness, so this is the outer
    // corner, which is what QWidget::move expects on restoring. With inner at 108 and frame at
    // 100, a normal x of 208 gives 200. The width and height remain those of the content.
    int left = normal.x() - (inner.x() - frame.x());
    int top = normal.y() - (inner.y() - frame.y());
    int right = left + normal.width();
    int bottom = top + normal.height();
    // The right and bottom edges stay put when an edge snaps: left -8 with width 800 has its right
    // edge at 792 and is saved as left 0, width 792.
    int snappedLeft = snapEdge(left);
    int snappedTop = snapEdge(top);
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", snappedLeft, snappedTop, right - snappedLeft,
        bottom - snappedTop);
    profileWriteString(kPositions, name, text);
    profileWriteString(kMaximised, name, maximised ? "TRUE" : "FALSE");
}

bool readWindowPlacement(const char* name, int* left, int* top, int* width, int* height, int* state)
{
    // No window is at hand here, so the primary screen's area is used.
    return readPlacementOn(name, availableArea(nullptr), left, top, width, height, state);
}

bool readWindowPlacementOn(const char* name, int screenWidth, int screenHeight, int* left, int* top,
    int* width, int* height, int* state)
{
    return readPlacementOn(name, QRect(0, 0, screenWidth, screenHeight), left, top, width, height, state);
}

void restoreWindowPlacement(const char* name, QWidget* window)
{
    if (!window)
        return;
    int left = 0;
    int top = 0;
    // Only the position is restored; the stored size and state are not asked for.
    if (readPlacementOn(name, availableArea(window), &left, &top, nullptr, nullptr, nullptr))
        window->move(left, top);
}

void restoreDialogPlacement(const char* name, QWidget* dialog)
{
    restoreWindowPlacement(name, dialog);
}

char* getSystemFontPath()
{
    std::vector<std::string> candidates = platformFontFolders();
    std::string configured;
    for (const std::string& folder : candidates)
        configured += (configured.empty() ? "" : ";") + folder;
    OLK_LOG("Font folders of the configuration: %s\n", configured.c_str());
    // The usual folders go last, so they serve only when no configured folder exists.
    candidates.push_back("/usr/share/fonts");
    candidates.push_back("/usr/local/share/fonts");
    // The order matters: the first file with a word in it wins, and the last folder is the one
    // named in the message to the user.
    std::vector<std::string> textFolders = {platformProgramFolder(), platformProgramDataFolder()};
    return getSystemFontPathFrom(candidates, textFolders);
}

char* getSystemFontPathFrom(const std::vector<std::string>& candidates, const std::vector<std::string>& textFolders)
{
    if (!candidates.empty())
        OLK_LOG("getSystemFontPath() = '%s'\n", candidates.front().c_str());
    for (const std::string& folder : candidates) {
        if (isDirectory(folder)) {
            OLK_LOG("Font Path Exists: %s\n", folder.c_str());
            return copyOut(folder);
        }
    }
    // Reached only when no candidate is an existing folder.
    for (const std::string& folder : textFolders) {
        if (folder.empty())
            continue;
        std::string word = firstWordOf(folder + "/fontpath.txt");
        if (!word.empty())
            return copyOut(word);
    }
    std::string place = textFolders.empty() ? std::string() : textFolders.back();
    std::string text = "Cannot determine system font path. \n\nPlease write your system font path (typically "
                       "/usr/share/fonts)\ninto a file called 'fontpath.txt' in the folder "
        + place + "\nand restart Quarn.";
    msgBoxShow(getMainWindowHandle(), text, "Quarn", MB_OK);
    // Callers must be ready for null, which follows once the user has closed the message.
    return nullptr;
}

std::string readInstallerSetting(
    const char* company, const char* product, const char* valueName, const char* defaultValue)
{
    // The default is cut like the values read from files, so every result fits the installer
    // buffer.
    std::string result = cutToBuffer(defaultValue ? defaultValue : "");
    if (!valueName)
        return result;
    // The section is spelled like a registry path: company "A" and product "B" give
    // "SOFTWARE\A\B". A null part counts as empty but its backslash stays.
    std::string section = std::string("SOFTWARE\\") + (company ? company : "") + "\\" + (product ? product : "");
    std::string value;
    // The user's own file overrides the system folders, which are tried in their order of
    // importance.
    if (readIniValue(platformConfigFolder() + "/installer.ini", section, valueName, &value))
        return value;
    for (const std::string& folder : systemConfigFolders()) {
        if (readIniValue(folder + "/quarn/installer.ini", section, valueName, &value))
            return value;
    }
    return result;
}

bool hasProfileUserName()
{
    return !profileGetString(kGeneralInfo, "UserName", "").empty();
}

void getProfileUserName(IChar* buffer, size_t capacity)
{
    utf8toistr(buffer, capacity, profileGetString(kGeneralInfo, "UserName", "").c_str());
}

void setProfileUserName(const IChar* name)
{
    // A null name is stored as an empty one, after which hasProfileUserName reports false.
    char* text = name ? istrtoUTF8Alloc(name) : nullptr;
    profileWriteString(kGeneralInfo, "UserName", text ? text : "");
    std::free(text);
}

void getTranslationLanguages(int* source, int* target)
{
    // -1 is the default handed to the profile for a language that is not stored.
    if (source)
        *source = profileGetInt(kGeneralInfo, "SourceLang", -1);
    if (target)
        *target = profileGetInt(kGeneralInfo, "TargetLang", -1);
}

void setTranslationLanguages(int source, int target)
{
    profileWriteInt(kGeneralInfo, "SourceLang", source);
    profileWriteInt(kGeneralInfo, "TargetLang", target);
}

void getSystemErrorText(int code, std::string* text)
{
    if (!text)
        return;
    // The C library has a text for every number ("Unknown error n" at
    // worst); a number it does not describe counts as having none.
    if (strerrordesc_np(code)) {
        char buffer[256];
        // The GNU strerror_r may return a pointer to its own text and leave buffer untouched, so
        // only message may be read.
        const char* message = strerror_r(code, buffer, sizeof buffer);
        std::string s = message ? message : "";
        size_t cut = s.find_first_of("\r\n");
        if (cut != std::string::npos)
            s.resize(cut);
        if (!s.empty()) {
            *text = s;
            return;
        }
    }
    std::string format = loadStringResource(kUnknownErrorId);
    // The number is put in by hand, so the table's text never acts as a printf format. Without a
    // "%d" the text is used as it is.
    size_t at = format.find("%d");
    if (at != std::string::npos)
        format.replace(at, 2, std::to_string(code));
    *text = format;
}

void sleepSeconds(int seconds)
{
    // Zero and negative times return at once.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void sleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SpellChecker* openSpellChecker(const char* language)
{
    std::string program = platformProgramDataFolder() + "/Aspell";
    std::string personal = platformUserDataFolder() + "/Aspell";
    SpellChecker* checker = olkSpellCheckerCreate(program.c_str(), personal.c_str(), language, -1);
    // The folder for personal word lists is made only once a checker exists, so a failed attempt
    // creates nothing. The caller owns the checker and gives it back with olkSpellCheckerRelease.
    if (checker)
        olkMakeDirs((personal + "/personal").c_str());
    return checker;
}

bool canOpenSpellChecker(const char* language)
{
    // The test opens a real checker, so success also creates the personal folder. After the
    // release only the pointer's value is compared.
    SpellChecker* checker = openSpellChecker(language);
    olkSpellCheckerRelease(checker);
    return checker != nullptr;
}

// The buttons are children of the dialog, which deletes them, so callers must not. The object
// names are numbers written as text, by which a button can be found again. Placing the buttons and
// connecting their signals is left to the caller, and none of the three output pointers may be
// null.
void makeDialogButtons(QWidget* dialog, QPushButton** ok, QPushButton** cancel, QPushButton** help)
{
    *ok = new QPushButton("OK", dialog);
    (*ok)->setObjectName("1");
    (*ok)->setDefault(true);
    *cancel = new QPushButton("Cancel", dialog);
    (*cancel)->setObjectName("2");
    *help = new QPushButton("Help", dialog);
    (*help)->setObjectName("3153");
}
