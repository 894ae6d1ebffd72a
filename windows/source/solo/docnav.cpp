/*
 * Turns a destination, from a link, a bookmark or a history step, into movements of the page view,
 * or into opening another document, an address or an outside file. GoToDestination is the centre:
 * it dispatches on the destination's kind, and a link's target passes through classifyLinkTarget
 * before anything is opened. Following a link records the view's position before and after the
 * move, while Back and Forward replay stored positions with recording off. The current history
 * entry lives in the document record and is changed there by reference; without one, Back and
 * Forward do nothing.
 */
#include "windows/source/solo/docnav.h"

#include "global/core/diag.h"
#include "global/geometry/history.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/utils/strres.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// String ids.
enum {
    kStrUnsupportedTarget = 127,
    kStrOpeningLink = 679,
    kStrUnableToOpenLink = 727,
    kStrCannotSetHistory = 2343,
    kStrHelpTopicNotFound = 2494,
    kStrAskOpenFile = 4940,
    kStrRefuseProgram = 4941,
    kStrRefuseAddress = 4942,
};

// Compares the tail in place, ignoring case, so "A.PDF" ends with ".pdf". The length test has to
// come first, since the pointer would otherwise start before the text.
bool endsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = strlen(suffix);
    if (text.size() < n)
        return false;
    return strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A URI scheme before ':' (letters, digits, + - .; two letters at least so
// that "C:" of a DOS path is not one); "" when none.
std::string uriScheme(const std::string& target)
{
    size_t colon = target.find(':');
    if (colon == std::string::npos || colon < 2 || !isalpha(static_cast<unsigned char>(target[0])))
        return "";
    // One character outside the scheme alphabet makes the whole target a path: "my file: a.pdf"
    // has a space at index 2, so it has no scheme.
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(target[i]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.')
            return "";
    }
    std::string scheme = target.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return tolower(c); });
    return scheme;
}

void showBox(NavDocument& doc, const std::string& text, const std::string& caption, unsigned type)
{
    msgBoxShow(doc.navMainWindow(), text, caption, type);
}

// A link's target outside the page: a PDF opens here (or in a new window),
// an address goes to the link opener, another program's file is opened by
// the desktop only when the user agrees on seeing the whole target.
void openLinkTarget(NavDocument& doc, const NavLink& link, bool launch)
{
    std::string resolved;
    LinkTargetKind kind = classifyLinkTarget(link.fileName, doc.navDocumentFolder(), &resolved);
    if (kind == LinkTargetKind::PdfHere && !launch) {
        if (link.newWindow) {
            launchSecondInstance(resolved, 1, 0, 0, 0);
        } else if (doc.navSaveModified()) {
            // The view is asked for after the open and may be null by then; a pointer taken before
            // it could belong to the document just replaced.
            doc.navOpenHere(resolved);
            if (NavView* view = doc.navView())
                view->navHideRubberBands();
        }
        return;
    }
    switch (kind) {
    case LinkTargetKind::Address:
        openLinkOrWarn(doc.navMainWindow(), link.fileName, loadStringResource(kStrOpeningLink));
        return;
    case LinkTargetKind::BadAddress:
        showBox(doc, loadStringResourceWith(kStrRefuseAddress, {link.fileName}),
            loadStringResource(kStrOpeningLink), MB_OK | MB_ICONEXCLAMATION);
        return;
    case LinkTargetKind::Executable:
        showBox(doc, loadStringResourceWith(kStrRefuseProgram, {resolved}),
            loadStringResource(kStrOpeningLink), MB_OK | MB_ICONEXCLAMATION);
        return;
    case LinkTargetKind::Missing:
        showBox(doc, loadStringResourceWith(kStrUnableToOpenLink, {link.fileName}),
            loadStringResource(kStrOpeningLink), MB_OK | MB_ICONEXCLAMATION);
        return;
    case LinkTargetKind::PdfHere: // launched PDFs are asked about like any file
    case LinkTargetKind::File:
        break;
    }
    // No is the default button, so Enter alone opens nothing, and each answer other than Yes ends
    // here. The box shows the same resolved path that is then handed to the desktop.
    int answer = msgBoxShow(doc.navMainWindow(), loadStringResourceWith(kStrAskOpenFile, {resolved}),
        loadStringResource(kStrOpeningLink), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES)
        return;
    if (!openWithDesktop(resolved))
        showBox(doc, loadStringResourceWith(kStrUnableToOpenLink, {resolved}),
            loadStringResource(kStrOpeningLink), MB_OK | MB_ICONEXCLAMATION);
}

// Changes the page first and applies the fit after it, because the scroll and the rectangle name
// places on that page. An unknown fit still changes the page and hides the rubber bands.
void goToPageDestination(NavDocument& doc, const ViewDest& dest, bool recordHistory)
{
    NavView* view = doc.navView();
    if (!view)
        return;
    // dest.page is 0-based and navGoToPage 1-based, so page 4 is passed as 5. A negative page
    // keeps the current one.
    if (dest.page >= 0 && dest.page != view->navCurrentPage())
        view->navGoToPage(dest.page + 1);
    switch (dest.fit) {
    case VIEWDEST_FIT_PAGE:
        view->navApplyZoom(30.0f, 1, recordHistory);
        break;
    case VIEWDEST_FIT_XYZ: {
        float factor = view->navZoomFactor();
        int mode = view->navZoomMode();
        // A zoom of 0 or less keeps the view's own factor and mode, which are applied again. A
        // positive zoom is converted by the view and switches to mode 3.
        if (dest.zoom > 0) {
            factor = view->navFactorForZoom(dest.zoom);
            mode = 3;
        }
        view->navApplyZoom(factor, mode, recordHistory);
        // -1 marks an unset coordinate, and one that is set is enough to scroll. The scroll
        // follows the zoom so that the point is placed at the new scale.
        if (dest.rect.left != -1 || dest.rect.top != -1)
            view->navScrollToPoint(dest.page, dest.rect.left, dest.rect.top);
        break;
    }
    case VIEWDEST_FIT_RECT:
        view->navZoomToRect(dest.page, dest.rect, recordHistory);
        // PushHistory reads the position from the view, so it has to follow the zoom for the entry
        // to hold the place reached.
        if (recordHistory)
            PushHistory(doc);
        break;
    case VIEWDEST_FIT_BH:
        view->navApplyZoom(0, 0, recordHistory);
        view->navPostCommand(kNavCommandFitVisible);
        break;
    case VIEWDEST_FIT_H:
        view->navApplyZoom(0, 2, recordHistory);
        view->navPostCommand(kNavCommandFitWidth);
        break;
    default:
        break;
    }
    view->navHideRubberBands();
}

// The name decides first: a .desktop or .sh file counts without an execute bit, and even when it
// does not exist.
bool isExecutableFile(const std::string& path)
{
    if (endsWithNoCase(path, ".desktop") || endsWithNoCase(path, ".sh"))
        return true;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    // An execute bit for owner, group or others is enough, whether or not this user may run the
    // file. Folders normally carry these bits too, so the test for a regular file keeps them out.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

} // namespace

// Modes outside 0 to 4, negative ones included, give 0. PushHistory stores this value and
// pushIfMoved compares with it, so both have to use the same mapping.
int fitTypeForZoomMode(int zoomMode)
{
    if (zoomMode == 1 || zoomMode == 3)
        return zoomMode;
    if (zoomMode == 0 || zoomMode == 2 || zoomMode == 4)
        return 2;
    return 0;
}

// resolved receives what is shown or opened: the address as written, or the path with folder and
// separators applied. It must not be null or point at target or folder, because it is cleared
// before they are read.
LinkTargetKind classifyLinkTarget(const std::string& target, const std::string& folder, std::string* resolved)
{
    resolved->clear();
    std::string scheme = uriScheme(target);
    if (!scheme.empty()) {
        if (scheme != "file") {
            *resolved = target;
            return linkIsOpenable(target) ? LinkTargetKind::Address : LinkTargetKind::BadAddress;
        }
        // file: URLs name a local path.
        std::string path = target.substr(5);
        if (path.compare(0, 2, "//") == 0)
            path = path.substr(2);
        return classifyLinkTarget(path.empty() ? "?" : path, folder, resolved);
    }
    std::string path = target;
    // PDF file specifications may use DOS separators.
    std::replace(path.begin(), path.end(), '\\', '/');
    // The separators are already turned round here, so "\docs\a.pdf" counts as absolute and
    // "sub\a.pdf" becomes folder plus "/sub/a.pdf".
    if (!path.empty() && path[0] != '/' && !folder.empty())
        path = folder + "/" + path;
    *resolved = path;
    struct stat st;
    bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
    // This comes before the test for programs, so a PDF with an execute bit still opens as a PDF.
    // st is read only once exists has shown that it was filled.
    if (endsWithNoCase(path, ".pdf") && exists && S_ISREG(st.st_mode))
        return LinkTargetKind::PdfHere;
    // Tested before existence, so a missing .sh file is refused as a program and not reported as
    // missing.
    if (isExecutableFile(path))
        return LinkTargetKind::Executable;
    return exists ? LinkTargetKind::File : LinkTargetKind::Missing;
}

// True says only that xdg-open was started; whether it could open the file is not known here.
bool openWithDesktop(const std::string& path)
{
    // An argument vector: the target is never read by a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(path)});
}

int GoToDestination(NavDocument& doc, const ViewDest* destIn, const NavLink* linkIn, bool recordHistory)
{
    if (!destIn)
        return 0;
    // Copies: performing a destination may replace the document that holds
    // the caller's records.
    ViewDest dest = *destIn;
    NavLink link;
    if (linkIn)
        link = *linkIn;
    switch (dest.kind) {
    case VIEWDEST_KIND_RESOLVED:
        goToPageDestination(doc, dest, recordHistory);
        break;
    case NAV_KIND_OPEN_FILE:
    case NAV_KIND_OPEN_URI:
        // The target comes from the link alone, so Back, Forward and bookmarks, which pass a null
        // link, do not open files or addresses here.
        if (linkIn && !link.fileName.empty())
            openLinkTarget(doc, link, false);
        break;
    case NAV_KIND_LAUNCH:
        if (linkIn && !link.fileName.empty() && doc.navMainWindow())
            openLinkTarget(doc, link, true);
        break;
    default:
        break;
    }
    return 0;
}

void PushHistory(NavDocument& doc)
{
    NavView* view = doc.navView();
    if (!view || view->navCurrentPage() < 0)
        return;
    ViewDest position;
    viewDestClear(&position);
    position.kind = VIEWDEST_KIND_RESOLVED;
    position.fit = static_cast<uint8_t>(fitTypeForZoomMode(view->navZoomMode()));
    position.page = view->navCurrentPage();
    position.zoom = view->navZoomFactor();
    // The -1 values stay when the view cannot tell its visible part; the scroll in
    // goToPageDestination reads -1 in both left and top as no point.
    OLKRect rect{-1, -1, -1, -1};
    if (view->navVisibleRect(&rect)) {
        // PDF space has y growing upward, so mapping can turn the order round. After the swaps
        // left is at most right and top at most bottom.
        if (rect.left > rect.right)
            std::swap(rect.left, rect.right);
        if (rect.top > rect.bottom)
            std::swap(rect.top, rect.bottom);
    }
    position.rect = rect;
    // A reference into the record: the assignment at the end moves the document's current entry,
    // and a failed add leaves the old one current.
    OLKHistoryEntry*& current = doc.navHistoryPos();
    OLKHistoryEntry* added = olkHistoryAdd(current, &position);
    if (!added) {
        int code = olkGetError();
        std::string text = loadStringResourceWith(kStrCannotSetHistory,
            {olkErrorCodeText(code) ? olkErrorCodeText(code) : "", olkGetErrorMessage() ? olkGetErrorMessage() : ""});
        showBox(doc, text, "", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    current = added;
}

namespace {

// PushHistory unless the current position is where the view is.
void pushIfMoved(NavDocument& doc)
{
    NavView* view = doc.navView();
    if (!view)
        return;
    const ViewDest* at = doc.navHistoryPos() ? olkHistoryGetPosition(doc.navHistoryPos()) : nullptr;
    // The rectangle is not compared, so scrolling within a page at the same zoom is not a move.
    // Having no current entry counts as moved.
    if (!at || at->page != view->navCurrentPage() || at->zoom != view->navZoomFactor()
        || at->fit != fitTypeForZoomMode(view->navZoomMode()))
        PushHistory(doc);
}

} // namespace

void FollowLink(NavDocument& doc, const ViewDest& dest, const NavLink* link)
{
    pushIfMoved(doc);
    GoToDestination(doc, &dest, link, true);
    // This compares with the entry current by now, so a rectangle destination that has already
    // pushed a matching entry is not recorded twice.
    pushIfMoved(doc);
}

void HistoryBack(NavDocument& doc)
{
    OLKHistoryEntry*& current = doc.navHistoryPos();
    if (!doc.navIsLoaded() || !current)
        return;
    OLKHistoryEntry* previous = olkHistoryBack(current);
    if (!previous)
        return;
    // The entry becomes current before the move, and the move does not record, so replaying a
    // position adds nothing to the history.
    current = previous;
    GoToDestination(doc, olkHistoryGetPosition(previous), nullptr, false);
}

void HistoryForward(NavDocument& doc)
{
    OLKHistoryEntry*& current = doc.navHistoryPos();
    if (!doc.navIsLoaded() || !current)
        return;
    OLKHistoryEntry* next = olkHistoryForward(current);
    if (!next)
        return;
    current = next;
    GoToDestination(doc, olkHistoryGetPosition(next), nullptr, false);
}

bool CanGoBack(NavDocument& doc)
{
    OLKHistoryEntry* current = doc.navHistoryPos();
    return current && olkHistoryCanGoBack(current);
}

bool CanGoForward(NavDocument& doc)
{
    OLKHistoryEntry* current = doc.navHistoryPos();
    return current && olkHistoryCanGoForward(current);
}

void StartHistory(NavDocument& doc)
{
    OLKHistoryEntry*& current = doc.navHistoryPos();
    // An existing entry is kept, so a second call changes nothing.
    if (!current)
        current = olkHistoryCreate();
}

void EndHistory(NavDocument& doc)
{
    // The call frees the process's history, not one document's, hence no argument. The record's
    // pointer has to be cleared with it, or it would point at a freed entry.
    olkHistoryFree();
    doc.navHistoryPos() = nullptr;
}

int OpenNamedTarget(NavDocument& doc, const std::string& name, const std::string& type)
{
    if (!type.empty() && type != "bookmark") {
        showBox(doc, loadStringResource(kStrUnsupportedTarget) + "'" + type + "'", "", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (!doc.navIsLoaded())
        return 0;
    ViewDest dest;
    viewDestClear(&dest);
    if (doc.navFindBookmark(name, &dest)) {
        GoToDestination(doc, &dest, nullptr, true);
    } else {
        if (!loadStringResource(kStrHelpTopicNotFound).empty())
            showBox(doc, loadStringResourceWith(kStrHelpTopicNotFound, {name}), "", MB_OK | MB_ICONINFORMATION);
    }
    // This runs whether or not the bookmark was found: the current factor is applied again in mode
    // 4, and recorded.
    NavView* view = doc.navView();
    if (doc.navMainWindow() && view)
        view->navApplyZoom(view->navZoomFactor(), 4, true);
    return 0;
}

bool navigationVerbs(const std::vector<std::string>& words, std::string* reply)
{
    if (words.size() != 1 || words[0] != "history")
        return false;
    // Asks for the process's own current entry, so the verb works without a document. reply is
    // left untouched when false is returned.
    OLKHistoryEntry* current = olkHistoryGetCurrent();
    bool back = current && olkHistoryCanGoBack(current);
    bool forward = current && olkHistoryCanGoForward(current);
    *reply = std::string("history back=") + (back ? "1" : "0") + " forward=" + (forward ? "1" : "0");
    return true;
}
