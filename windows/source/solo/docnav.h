// Navigation of the open document: destinations (the open action, bookmarks,
// links, named targets) turned into movements of the page view, and the
// Back/Forward history over the process-wide history of
// global/geometry/history.h (GUI thread only).
//
// The functions reach the view and the document record through two narrow
// interfaces, so the rules run without a window and the record keeps its own
// state (the current history position).
#pragma once
#include "global/geometry/viewdest.h"

#include <string>
#include <vector>

class QWidget;
struct OLKHistoryEntry;

// Destination kinds beyond the resolved page of this document.
enum : uint8_t {
    NAV_KIND_OPEN_FILE = 3, // a file of another document (or another program's file)
    NAV_KIND_LAUNCH = 4,    // launch a file
    NAV_KIND_OPEN_URI = 5,  // an address
};

// Commands the view's fits post to the main window.
enum { kNavCommandFitVisible = 3020, kNavCommandFitWidth = 3396 };

// What navigation asks of the page view.
class NavView
{
public:
    virtual ~NavView() = default;
    // 0-based; -1 when the view shows no page.
    virtual int navCurrentPage() const = 0;
    // Goes to a page, 1-based, without repainting.
    virtual void navGoToPage(int page1) = 0;
    virtual int navZoomMode() const = 0;
    virtual float navZoomFactor() const = 0;
    // The view's factor for a destination's zoom (1 = 100%).
    virtual float navFactorForZoom(float zoom) const = 0;
    virtual void navApplyZoom(float factor, int mode, bool recordHistory) = 0;
    // Scrolls so that the PDF point (x, y) of the page is at the top left.
    virtual void navScrollToPoint(int page, float x, float y) = 0;
    virtual void navZoomToRect(int page, const OLKRect& rect, bool recordHistory) = 0;
    virtual void navPostCommand(int id) = 0;
    virtual void navHideRubberBands() = 0;
    // The visible part of the current page in PDF space (top, left, bottom,
    // right as the view's client rectangle maps); false when unknown.
    virtual bool navVisibleRect(OLKRect* rect) const = 0;
};

// What navigation asks of the document record.
class NavDocument
{
public:
    virtual ~NavDocument() = default;
    virtual bool navIsLoaded() const = 0;
    // The page view, null when none.
    virtual NavView* navView() = 0;
    // The record's current history position (m_historyPos).
    virtual OLKHistoryEntry*& navHistoryPos() = 0;
    // The folder of the open file ("" when untitled): relative link targets
    // are taken from there.
    virtual std::string navDocumentFolder() const = 0;
    // SaveModified: true when the open document may be replaced.
    virtual bool navSaveModified() = 0;
    // Opens a PDF in this window (OnOpenDocument).
    virtual bool navOpenHere(const std::string& path) = 0;
    // The destination of the first bookmark titled exactly so.
    virtual bool navFindBookmark(const std::string& title, ViewDest* dest) = 0;
    // The main window boxes belong to; null when there is no frame.
    virtual QWidget* navMainWindow() = 0;
};

// The link a destination came from: its target and its annotation's
// "NewWindow" wish.
struct NavLink {
    std::string fileName;
    bool newWindow = false;
};

// View zoom mode -> destination fit: 1 -> 1, 3 -> 3, 0/2/4 -> 2, above 4 -> 0.
int fitTypeForZoomMode(int zoomMode);

// Performs a destination; 0. Null does nothing. With recordHistory the zoom
// change records and a rectangle destination pushes a position.
int GoToDestination(NavDocument& doc, const ViewDest* dest, const NavLink* link, bool recordHistory);

// Records the view's current position after the current one.
void PushHistory(NavDocument& doc);
// A link the user followed: the place left and the place reached are
// recorded (each only when it is not the current position already), so
// that Back returns to where the link was and Forward to where it led.
void FollowLink(NavDocument& doc, const ViewDest& dest, const NavLink* link);
void HistoryBack(NavDocument& doc);
void HistoryForward(NavDocument& doc);
bool CanGoBack(NavDocument& doc);
bool CanGoForward(NavDocument& doc);
void StartHistory(NavDocument& doc);
void EndHistory(NavDocument& doc);

// A help topic or bookmark named at start-up; 0.
int OpenNamedTarget(NavDocument& doc, const std::string& name, const std::string& type);

// How a link target outside this document is handled.
enum class LinkTargetKind {
    PdfHere,     // a PDF file that exists: opened by the program
    Address,     // http, https or mailto: the link opener
    BadAddress,  // another scheme: refused
    Executable,  // a program or script: refused
    File,        // another program's file: asked, then the desktop opens it
    Missing,     // no such file
};
// Classifies a target (resolved against folder when relative).
LinkTargetKind classifyLinkTarget(const std::string& target, const std::string& folder, std::string* resolved);

// Starts the desktop's opener for a file with an argument vector; false when
// it cannot be started.
bool openWithDesktop(const std::string& path);

// The test driver's navigation verbs: "history" answers
// "history back=<0|1> forward=<0|1>" for the process's current position.
// false for other verbs.
bool navigationVerbs(const std::vector<std::string>& words, std::string* reply);
