// The test driver's verbs of the page view: wait-rendered, view-state (and
// view, the same), page-rects, grab, zoom, goto and scroll; boxes, what the
// navigation bar's page and zoom boxes read.
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/testdriver.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// "%g" keeps six significant digits and drops trailing zeros, so 1.0 prints as "1" and 1.25 as
// "1.25".
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// Serves the state verbs and also zoom, goto and scroll, which answer with the state after their
// change. The page is printed as getCurrentPage returns it, with nothing added, while goto takes 1
// off its argument.
std::string testDriverViewState(CTembraSoloView* view)
{
    ViewGeometry& g = view->geometry();
    QPoint scroll = view->getScrollPosition();
    return "zoom=" + number(view->getZoom()) + " mode=" + std::to_string(view->getZoomMode())
        + " page=" + std::to_string(view->getCurrentPage()) + "/" + std::to_string(g.pageCount())
        + " scroll=" + std::to_string(scroll.x()) + "," + std::to_string(scroll.y())
        + " client=" + std::to_string(view->viewport()->width()) + "x" + std::to_string(view->viewport()->height())
        + " dpi=" + number(view->logicalDpiX()) + " dpr=" + number(view->devicePixelRatioF());
}

namespace {

// Runs the events until the visible pages are drawn or the limit passes. The
// gate goes back to the worker after every round: the verb makes no library
// call while it waits.
std::string waitRendered(CTembraSoloView* view, int limit)
{
    QElapsedTimer clock;
    clock.start();
    // Each round asks for a repaint, handles the events and then sleeps 5 ms. The drawn check
    // comes before the limit check, so a limit of 0 still gets one full round before the answer
    // "not-rendered".
    for (;;) {
        view->viewport()->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        GuiGate::instance().releaseNow();
        if (view->rendered())
            return "rendered " + std::to_string(clock.elapsed());
        if (clock.elapsed() >= limit)
            return "not-rendered " + std::to_string(clock.elapsed());
        QThread::msleep(5);
    }
}

} // namespace

// False means the verb belongs to someone else and leaves line untouched. True means the verb was
// answered here, failures included: those put a text starting with "error" into line.
bool viewDriverVerbs(TestDriver*, CTembraSoloApp*, const std::vector<std::string>& words, std::string* line)
{
    if (words.empty())
        return false;
    const std::string& verb = words[0];
    static const char* const kVerbs[]
        = {"wait-rendered", "view-state", "view", "page-rects", "grab", "zoom", "goto", "scroll", "boxes"};
    bool mine = false;
    for (const char* v : kVerbs)
        mine = mine || verb == v;
    if (!mine)
        return false;
    if (verb == "boxes") {
        // The boxes have something to say without a document too: nothing.
        CMainFrame* frame = getMainFrame();
        // The boxes are looked up by object name, so renaming them in the main window turns this
        // answer into an error.
        auto* page = frame ? frame->findChild<QLineEdit*>("PageNumberBox") : nullptr;
        auto* zoom = frame ? frame->findChild<QComboBox*>("ZoomCombo") : nullptr;
        if (words.size() != 1)
            *line = "error bad arguments for \"boxes\"";
        else if (!page || !zoom)
            *line = "error no navigation boxes";
        else
            *line = "boxes page=\"" + page->text().toStdString() + "\" zoom=\""
                + zoom->currentText().toStdString() + "\"";
        return true;
    }
    CTembraSoloDoc* document = getActiveDocument();
    CTembraSoloView* view = document ? getDocumentView(document) : nullptr;
    if (!view) {
        *line = "error no view";
        return true;
    }
    view->checkDocument();
    // The word count is part of each branch's test, so a known verb with too few or too many words
    // falls through to the last branch and is answered as bad arguments.
    if (verb == "wait-rendered" && words.size() <= 2) {
        // The limit is in milliseconds. A word that is not a number reads as 0 and a negative one
        // is raised to 0, so both give a single round.
        int limit = words.size() == 2 ? std::atoi(words[1].c_str()) : 60000;
        *line = waitRendered(view, limit < 0 ? 0 : limit);
    } else if ((verb == "view-state" || verb == "view") && words.size() == 1) {
        *line = testDriverViewState(view);
    } else if (verb == "page-rects" && words.size() == 1) {
        std::string out;
        // QRect's right and bottom are the last pixels inside, so 1 is added to print exclusive
        // edges: a page at left 10 that is 100 wide has right() 109 and prints 110.
        for (const auto& [page, r] : view->visiblePageRects())
            out += (out.empty() ? "" : "\n") + std::string("page ") + std::to_string(page) + " "
                + std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right() + 1) + " "
                + std::to_string(r.bottom() + 1);
        *line = out.empty() ? std::string("no pages") : out;
    } else if (verb == "grab" && words.size() == 2) {
        // The answer counts the pixmap's own pixels, so it exceeds the client size of view-state
        // when the device pixel ratio is above 1.
        QPixmap shot = view->viewport()->grab();
        *line = shot.save(QString::fromStdString(words[1]), "PNG")
            ? "grabbed " + std::to_string(shot.width()) + "x" + std::to_string(shot.height())
            : "error cannot write \"" + words[1] + "\"";
    } else if (verb == "zoom" && words.size() == 3) {
        view->zoomTo(float(std::atof(words[1].c_str())), std::atoi(words[2].c_str()));
        *line = testDriverViewState(view);
    } else if (verb == "goto" && words.size() == 2) {
        // Pages are counted from 1 on the command line and from 0 in the view: "goto 3" calls
        // goToPage(2).
        view->goToPage(std::atoi(words[1].c_str()) - 1);
        *line = testDriverViewState(view);
    } else if (verb == "scroll" && words.size() == 3) {
        view->setScrollPosition(QPoint(std::atoi(words[1].c_str()), std::atoi(words[2].c_str())));
        *line = testDriverViewState(view);
    } else {
        *line = "error bad arguments for \"" + verb + "\"";
    }
    return true;
}
