/*
 * Turns a command id into a QIcon. frameCommandIcon looks the id up in a fixed table, has the
 * theme search prepared once, tries the entry's theme name and then falls back to the program's
 * SVG drawing from the data folder. The setup changes Qt's process-wide theme search paths and may
 * change the theme name, so it affects theme lookups elsewhere in the process too. Nothing is
 * cached here except the flag that the setup has run; a command without a usable picture gets a
 * null icon.
 */
#include "windows/source/solo/frameicons.h"

#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace {

// The lookup scans from the top and takes the first match, so a second row for an id would have no
// effect. Several ids may share one picture. Where a row has both names the drawing is the
// fallback: 3396 takes the theme's "zoom-fit-width" if it exists, else the program's own file of
// that name. A row with a theme name alone has no icon when the theme lacks it.
const std::vector<FrameCommandIcon> kFrameIcons = {
    // File.
    {57600, "document-new", nullptr},
    {40110, "document-new", nullptr},
    {57601, "document-open", nullptr},
    {57603, "document-save", nullptr},
    {57604, "document-save-as", nullptr},
    {3212, "document-revert", nullptr},
    {57607, "document-print", nullptr},
    {3128, "window-close", nullptr},
    {57665, "application-exit", nullptr},
    {3149, "document-properties", nullptr},
    // Edit.
    {57635, "edit-cut", nullptr},
    {57634, "edit-copy", nullptr},
    {57637, "edit-paste", nullptr},
    {3057, "edit-undo", nullptr},
    {57643, "edit-undo", nullptr},
    {57636, "edit-find", nullptr},
    {3071, "edit-find-replace", nullptr},
    {3203, "edit-select-all", nullptr},
    {3073, "tools-check-spelling", nullptr},
    // Navigation and zoom: pages go up and down, the history back and forth.
    {3397, "go-top", nullptr},
    {3398, "go-up", nullptr},
    {3399, "go-down", nullptr},
    {3400, "go-bottom", nullptr},
    {3401, "go-previous", nullptr},
    {3402, "go-next", nullptr},
    {3195, "go-jump", nullptr},
    {1677, "zoom-out", nullptr},
    {1679, "zoom-in", nullptr},
    {3394, "zoom-original", nullptr},
    {3395, "zoom-fit-best", nullptr},
    {3396, "zoom-fit-width", "zoom-fit-width"},
    {3020, nullptr, "fit-visible"},
    // Text format.
    {1560, "preferences-desktop-font", "font"},
    {1138, nullptr, "font-size"},
    {1665, "format-text-bold", nullptr},
    {1666, "format-text-italic", nullptr},
    {1334, "format-text-underline", nullptr},
    {4664, "format-text-strikethrough", nullptr},
    {1327, "format-text-superscript", "format-text-superscript"},
    {1328, "format-text-subscript", "format-text-subscript"},
    {1320, "format-justify-left", nullptr},
    {1322, "format-justify-center", nullptr},
    {1323, "format-justify-right", nullptr},
    {1324, "format-justify-fill", nullptr},
    {1669, nullptr, "line-spacing"},
    {40130, nullptr, "line-spacing"},
    {40041, "format-list-unordered", "list-bulleted"},
    {40042, "format-list-ordered", "list-numbered"},
    {40044, "format-indent-more", nullptr},
    {40045, "format-indent-less", nullptr},
    // Tools.
    {3155, nullptr, "tool-hand"},
    {3156, nullptr, "tool-zoom"},
    {3163, nullptr, "tool-object"},
    {3166, nullptr, "tool-text"},
    {3318, nullptr, "tool-text-plus"},
    {4766, nullptr, "tool-typewriter"},
    {3164, "object-rotate-right", nullptr},
    {3157, nullptr, "tool-crop"},
    {3160, nullptr, "tool-hyperlink"},
    {3428, nullptr, "tool-sticky-note"},
    {3432, nullptr, "tool-stamp"},
    {1273, nullptr, "fill-line-colour"},
    {3233, nullptr, "line-width"},
    {3325, nullptr, "customise"},
    // Redaction.
    {4715, nullptr, "redact-find"},
    {4773, nullptr, "redact-find"},
    {4720, nullptr, "redact-image"},
    {4775, nullptr, "redact-image"},
    // Drawing: pencil, rectangle, line, ellipse, pen.
    {3403, nullptr, "draw-pencil"},
    {3404, nullptr, "draw-rectangle"},
    {3405, nullptr, "draw-line"},
    {3406, nullptr, "draw-ellipse"},
    {3407, nullptr, "draw-pen"},
    // Comments: rectangle, circle, polygon, scribble and line notes.
    {3426, nullptr, "note-rectangle"},
    {3427, nullptr, "note-circle"},
    {3429, nullptr, "note-polygon"},
    {3430, nullptr, "note-scribble"},
    {3431, nullptr, "note-line"},
    {4474, nullptr, "highlight"},
    // Form fields: text, button, check box, combo box, radio button, list.
    {40149, nullptr, "form-text-field"},
    {40150, nullptr, "form-button"},
    {40151, nullptr, "form-check-box"},
    {40152, nullptr, "form-combo-box"},
    {40153, nullptr, "form-radio"},
    {40154, nullptr, "form-list-box"},
    {40156, nullptr, "form-export"},
    {40157, nullptr, "form-import"},
    // Pages.
    {3180, nullptr, "page-insert"},
    {3144, nullptr, "page-insert-document"},
    {40049, nullptr, "page-replace"},
    {3145, nullptr, "page-delete"},
    {3146, nullptr, "page-extract"},
    {3147, nullptr, "page-rotate"},
    {3148, nullptr, "page-resize"},
    {3168, nullptr, "page-reorder"},
    // Translation.
    {3245, nullptr, "translate-export"},
    {3305, nullptr, "translate-import"},
    {3423, "view-refresh", nullptr},
    {4803, nullptr, "xliff-export"},
    {4804, nullptr, "xliff-import"},
    {4805, nullptr, "download-pdf"},
    // Alignment.
    {3221, nullptr, "align-top"},
    {3222, nullptr, "align-middle"},
    {3223, nullptr, "align-bottom"},
    {3224, nullptr, "align-left"},
    {3225, nullptr, "align-center"},
    {3226, nullptr, "align-right"},
    // Arrow heads: none, open, closed, filled arrow, circle, filled circle,
    // square, filled square, diamond, filled diamond, bar.
    {4299, nullptr, "arrow-start-none"},
    {4300, nullptr, "arrow-start-open-arrow"},
    {4301, nullptr, "arrow-start-closed-arrow"},
    {4302, nullptr, "arrow-start-filled-arrow"},
    {4303, nullptr, "arrow-start-circle"},
    {4304, nullptr, "arrow-start-filled-circle"},
    {4305, nullptr, "arrow-start-square"},
    {4306, nullptr, "arrow-start-filled-square"},
    {4307, nullptr, "arrow-start-diamond"},
    {4308, nullptr, "arrow-start-filled-diamond"},
    {4309, nullptr, "arrow-start-bar"},
    {4199, nullptr, "arrow-end-none"},
    {4200, nullptr, "arrow-end-open-arrow"},
    {4201, nullptr, "arrow-end-closed-arrow"},
    {4202, nullptr, "arrow-end-filled-arrow"},
    {4203, nullptr, "arrow-end-circle"},
    {4204, nullptr, "arrow-end-filled-circle"},
    {4205, nullptr, "arrow-end-square"},
    {4206, nullptr, "arrow-end-filled-square"},
    {4207, nullptr, "arrow-end-diamond"},
    {4208, nullptr, "arrow-end-filled-diamond"},
    {4209, nullptr, "arrow-end-bar"},
    // Help.
    {3199, "help-contents", nullptr},
    {4682, "help-browser", nullptr},
    {3129, "help-faq", nullptr},
    {3276, "software-update-available", nullptr},
    {57664, "help-about", nullptr},
};

// A theme that holds the standard names, tried in this order where the
// desktop names none.
const char* const kFrameIconThemes[] = {"Adwaita", "breeze", "oxygen", "Tango", "gnome"};
// The icon that tells whether a theme is usable.
const char kFrameIconProbe[] = "document-open";

// Appending keeps Qt's own folders ahead of the added ones. Duplicates are found by comparing
// text, so the order of the calls decides the order of the search.
void frameIconAddSearchPath(QStringList& paths, const QString& folder)
{
    if (!folder.isEmpty() && !paths.contains(folder) && QFileInfo(folder).isDir())
        paths.append(folder);
}

} // namespace

const std::vector<FrameCommandIcon>& frameCommandIcons() { return kFrameIcons; }

const FrameCommandIcon* frameCommandIconEntry(int id)
{
    // Returns a pointer into the constant table, which stays valid for the life of the process;
    // the caller must not free it.
    for (const FrameCommandIcon& entry : kFrameIcons)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

void frameIconThemeSetup()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so the setup is tried once even when no usable theme is found. Themes
    // installed or environment variables changed later are not noticed until the program restarts.
    done = true;
    // Qt's list lacks the XDG folders on some platforms (offscreen).
    QStringList paths = QIcon::themeSearchPaths();
    const QString home = QDir::homePath();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A value that does not start with '/' is ignored like an unset one, as the XDG rules demand
    // absolute paths. With "/data/u" the folder is "/data/u/icons"; otherwise it is
    // ".local/share/icons" under the home folder.
    frameIconAddSearchPath(paths,
        (dataHome && dataHome[0] == '/' ? QString::fromLocal8Bit(dataHome) : home + QStringLiteral("/.local/share"))
            + QStringLiteral("/icons"));
    frameIconAddSearchPath(paths, home + QStringLiteral("/.icons"));
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // Unset and empty both mean the two standard folders. A value "/opt/share::/usr/share" adds
    // "/opt/share/icons" and then "/usr/share/icons"; the empty part between the colons is
    // skipped, as it would otherwise become "/icons".
    const QString dirs
        = dataDirs && *dataDirs ? QString::fromLocal8Bit(dataDirs) : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        frameIconAddSearchPath(paths, dir + QStringLiteral("/icons"));
    // Must come before the probe below: hasThemeIcon searches these paths, and a theme in an added
    // folder would seem to be missing.
    QIcon::setThemeSearchPaths(paths);
    // A desktop theme that already has the probe icon is kept, so the fallback list does not
    // override the user's choice.
    if (QIcon::hasThemeIcon(QLatin1String(kFrameIconProbe)))
        return;
    // Each try in the loop overwrites the process-wide theme name, so the desktop's name is saved
    // for the case that no candidate fits.
    const QString desktopTheme = QIcon::themeName();
    for (const char* theme : kFrameIconThemes) {
        QIcon::setThemeName(QLatin1String(theme));
        if (QIcon::hasThemeIcon(QLatin1String(kFrameIconProbe)))
            return;
    }
    // Without this the last theme tried would stay set although it lacks the probe icon.
    QIcon::setThemeName(desktopTheme);
}

QString frameOwnIconPath(const char* name)
{
    // Builds the path without looking at the disk; the callers here test that the file exists.
    return QString::fromStdString(platformProgramDataFolder()) + QStringLiteral("/icons/") + QLatin1String(name)
        + QStringLiteral(".svg");
}

QIcon frameCommandIcon(int id)
{
    const FrameCommandIcon* entry = frameCommandIconEntry(id);
    // An unknown id leaves before the setup, so asking for it does not touch Qt's theme settings.
    if (!entry)
        return {};
    frameIconThemeSetup();
    if (entry->themeName) {
        // Adwaita keeps its full-colour icons as a pale legacy set that looks
        // disabled on a tool bar; its line icons are the "-symbolic" ones,
        // drawn in the same ink as the program's own.
        const QString name = QLatin1String(entry->themeName);
        const QString symbolic = name + QStringLiteral("-symbolic");
        // The symbolic variant is tested separately because not every name needs to have one.
        // Under Adwaita, 57601 gives "document-open-symbolic" if present, else plain
        // "document-open"; under any other theme the plain name is used directly.
        if (QIcon::themeName() == QLatin1String("Adwaita") && QIcon::hasThemeIcon(symbolic))
            return QIcon::fromTheme(symbolic);
        // Testing first lets a name missing from the theme fall through to the program's drawing
        // instead of returning an empty icon.
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    if (entry->own) {
        const QString path = frameOwnIconPath(entry->own);
        // A missing file leads to the null icon below, which a caller can detect with isNull,
        // rather than to an icon tied to a path that does not exist.
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return {};
}

QIcon frameProgramIcon()
{
    // Goes straight to the data folder: neither the command table nor the theme setup is involved,
    // so the desktop theme cannot replace this icon.
    const QString path = frameOwnIconPath("quarn");
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}
