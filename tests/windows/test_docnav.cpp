// Navigation: destinations performed on a fake view that records its calls,
// the Back/Forward history, and where link targets go.
#include "global/core/diag.h"
#include "global/geometry/history.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "windows/source/solo/docnav.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes each call down as a short text, so a test can compare a whole sequence, order included.
// Applying a zoom is only recorded: mode and factor keep their values, and history entries made
// from this view carry 3 and 1.5.
class FakeView : public NavView
{
public:
    int navCurrentPage() const override { return page; }
    void navGoToPage(int page1) override
    {
        // The argument counts pages from one, the stored page from zero: navGoToPage(3) records
        // "page 3" and leaves page at 2.
        page = page1 - 1;
        calls.push_back("page " + std::to_string(page1));
    }
    int navZoomMode() const override { return mode; }
    float navZoomFactor() const override { return factor; }
    // Doubling makes a converted zoom distinguishable from a raw one that was passed through by
    // mistake.
    float navFactorForZoom(float zoom) const override { return zoom * 2; }
    void navApplyZoom(float f, int m, bool record) override
    {
        // The factor is written in tenths and cut to a whole number, so 1.5 appears as 15.
        calls.push_back("zoom " + std::to_string(int(f * 10)) + " " + std::to_string(m) + (record ? " rec" : ""));
    }
    void navScrollToPoint(int p, float x, float y) override
    {
        calls.push_back("scroll " + std::to_string(p) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    // Only the page is recorded, so a wrong rectangle would not show in the call list.
    void navZoomToRect(int p, const OLKRect&, bool) override { calls.push_back("rect " + std::to_string(p)); }
    void navPostCommand(int id) override { calls.push_back("post " + std::to_string(id)); }
    void navHideRubberBands() override { calls.push_back("hide"); }
    bool navVisibleRect(OLKRect* r) const override
    {
        *r = OLKRect{700, 300, 100, 10}; // inverted edges are normalised
        return true;
    }

    int page = 0;
    int mode = 3;
    float factor = 1.5f;
    std::vector<std::string> calls;
};

class FakeDoc : public NavDocument
{
public:
    bool navIsLoaded() const override { return true; }
    NavView* navView() override { return &view; }
    // Returned by reference, because the history functions move the document's position by writing
    // to this pointer.
    OLKHistoryEntry*& navHistoryPos() override { return pos; }
    std::string navDocumentFolder() const override { return folder; }
    bool navSaveModified() override { return true; }
    bool navOpenHere(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    // Knows the single title "Intro", on page 4 counted from zero. For other titles the
    // destination is left untouched.
    bool navFindBookmark(const std::string& title, ViewDest* dest) override
    {
        if (title != "Intro")
            return false;
        dest->kind = VIEWDEST_KIND_RESOLVED;
        dest->fit = VIEWDEST_FIT_NONE;
        dest->page = 4;
        return true;
    }
    QWidget* navMainWindow() override { return &window; }

    FakeView view;
    QWidget window;
    OLKHistoryEntry* pos = nullptr;
    std::string folder;
    std::vector<std::string> opened;
};

// The rectangle is given as top, left, bottom, right, and -1 stands for a coordinate that is not
// given. {500, 72, -1, -1} thus names the point x 72, y 500, which the view records as "scroll 2
// 72 500" for page 2.
ViewDest pageDest(int page, uint8_t fit, OLKRect rect = {-1, -1, -1, -1}, float zoom = 0)
{
    ViewDest d;
    viewDestClear(&d);
    d.kind = VIEWDEST_KIND_RESOLVED;
    d.fit = fit;
    d.page = page;
    d.rect = rect;
    d.zoom = zoom;
    return d;
}

class DocNavTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The history is shared by the whole process rather than held by a document, so entries
        // from an earlier test have to be cleared.
        olkHistoryFree();
        // Takes the place of real message boxes, which would wait for a user. The answer is read
        // when a box comes up, so a test can change it between calls.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box.text);
            return answer;
        });
        openerSetHandler([this](const std::string& url) {
            links.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The document's history ends while the document still exists, and the handlers are
        // removed because they point into this fixture, which is about to be destroyed.
        EndHistory(doc);
        msgBoxSetPresenter(nullptr);
        openerSetHandler(nullptr);
    }

    FakeDoc doc;
    // No by default, so a question that a test did not expect starts nothing.
    int answer = IDNO;
    std::vector<std::string> boxes;
    std::vector<std::string> links;
};

TEST_F(DocNavTest, FitTypeFollowsZoomMode)
{
    // Each pair is a zoom mode and the fit type expected for it. Mode 9 lies outside the listed
    // modes and falls back to 0, as 5 does.
    const int expected[][2] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 0}, {9, 0}};
    for (const auto& row : expected)
        EXPECT_EQ(fitTypeForZoomMode(row[0]), row[1]) << "mode " << row[0];
}

// For the second row, zoom 2.0 is doubled by the fake view to 4.0 and recorded as 40. In the
// third, zoom 0 means that the current 1.5 stays, hence 15. Hiding the rubber bands comes last in
// each row.
TEST_F(DocNavTest, EachFitMovesTheView)
{
    struct Case {
        const char* name;
        ViewDest dest;
        std::vector<std::string> calls;
    } cases[] = {
        {"fit page", pageDest(2, VIEWDEST_FIT_PAGE), {"page 3", "zoom 300 1 rec", "hide"}},
        {"xyz with zoom and point", pageDest(2, VIEWDEST_FIT_XYZ, {500, 72, -1, -1}, 2.0f),
            {"page 3", "zoom 40 3 rec", "scroll 2 72 500", "hide"}},
        {"xyz zoom 0 keeps zoom, scrolls", pageDest(0, VIEWDEST_FIT_XYZ, {400, -1, -1, -1}, 0),
            {"zoom 15 3 rec", "scroll 0 -1 400", "hide"}},
        {"xyz without point only changes page", pageDest(1, VIEWDEST_FIT_XYZ), {"page 2", "zoom 15 3 rec", "hide"}},
        {"rectangle", pageDest(3, VIEWDEST_FIT_RECT, {500, 10, 100, 300}), {"page 4", "rect 3", "hide"}},
        {"fit visible", pageDest(0, VIEWDEST_FIT_BH), {"zoom 0 0 rec", "post 3020", "hide"}},
        {"fit width", pageDest(0, VIEWDEST_FIT_H), {"zoom 0 2 rec", "post 3396", "hide"}},
        {"no fit", pageDest(5, VIEWDEST_FIT_NONE), {"page 6", "hide"}},
    };
    for (Case& c : cases) {
        // Every row starts from a fresh view on page 0, which is why the rows aimed at page 0
        // expect no page call.
        doc.view = FakeView();
        GoToDestination(doc, &c.dest, nullptr, true);
        EXPECT_EQ(doc.view.calls, c.calls) << c.name;
    }
    // A rectangle recorded with history pushes the place it shows.
    StartHistory(doc);
    ViewDest rect = pageDest(1, VIEWDEST_FIT_RECT, {500, 10, 100, 300});
    GoToDestination(doc, &rect, nullptr, true);
    EXPECT_EQ(olkHistoryGetCount(), 1);
    GoToDestination(doc, &rect, nullptr, false);
    // With the last argument false the jump is made but not recorded, so the count stays at one.
    EXPECT_EQ(olkHistoryGetCount(), 1);
    // A null destination has to be tolerated; the test only requires that the call returns.
    GoToDestination(doc, nullptr, nullptr, true);
}

TEST_F(DocNavTest, HistoryKeepsAHundredAndDropsForwardOnNewPosition)
{
    EXPECT_FALSE(CanGoBack(doc));
    StartHistory(doc);
    ASSERT_NE(doc.pos, nullptr);
    // Pushes pages 0 to 100, one more than the history holds. Page 0 drops out and pages 1 to 100
    // remain, so walking back from page 100 to page 1 takes 99 steps.
    for (int i = 0; i < 101; ++i) {
        doc.view.page = i;
        PushHistory(doc);
    }
    EXPECT_EQ(olkHistoryGetCount(), OLK_HISTORY_MAX);
    EXPECT_FALSE(CanGoForward(doc));
    // The oldest (page 0) went: walking back ends on page 1.
    int steps = 0;
    while (CanGoBack(doc)) {
        HistoryBack(doc);
        ++steps;
    }
    EXPECT_EQ(steps, 99);
    EXPECT_EQ(doc.view.page, 1);
    HistoryBack(doc); // on the first position: nothing
    EXPECT_EQ(doc.view.page, 1);
    EXPECT_TRUE(CanGoForward(doc));
    HistoryForward(doc);
    EXPECT_EQ(doc.view.page, 2);

    // A new position after going back drops every forward one.
    doc.view.page = 50;
    PushHistory(doc);
    EXPECT_FALSE(CanGoForward(doc));
    // After one step forward the position is on page 2. The push discards pages 3 to 100, leaving
    // 1, 2 and 50.
    EXPECT_EQ(olkHistoryGetCount(), 3);
    HistoryForward(doc);
    EXPECT_EQ(doc.view.page, 50);

    // The recorded position: the view's fit, factor and normalised rectangle.
    const ViewDest* last = olkHistoryGetPosition(doc.pos);
    ASSERT_NE(last, nullptr);
    // Zoom mode 3 maps to fit type 3, as in FitTypeFollowsZoomMode.
    EXPECT_EQ(last->fit, 3);
    EXPECT_FLOAT_EQ(last->zoom, 1.5f);
    // The view reports top 700 and bottom 100, left 300 and right 10; each pair is swapped so that
    // the smaller value comes first.
    EXPECT_FLOAT_EQ(last->rect.top, 100);
    EXPECT_FLOAT_EQ(last->rect.left, 10);
    EXPECT_FLOAT_EQ(last->rect.bottom, 700);
    EXPECT_FLOAT_EQ(last->rect.right, 300);

    // No current page records nothing.
    doc.view.page = -1;
    PushHistory(doc);
    EXPECT_EQ(olkHistoryGetCount(), 3);
    // Clears the document's position as well. TearDown calls it a second time, so it must also
    // cope with a history that has already ended.
    EndHistory(doc);
    EXPECT_EQ(doc.pos, nullptr);
    EXPECT_FALSE(CanGoBack(doc));
}

TEST_F(DocNavTest, LinkTargetsGoWhereTheyShould)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string folder = dir.path().toStdString();
    doc.folder = folder;
    for (const char* name : {"report.PDF", "report.pdfx", "page.html", "run.sh", "tool"})
        std::ofstream(folder + "/" + name) << "x";
    // Only "tool" gets the executable bit. "run.sh" is refused without it, so that refusal cannot
    // rest on the file's permissions.
    chmod((folder + "/tool").c_str(), 0755);

    // A stub xdg-open first on PATH records what it was asked to open; the
    // record appears whole (renamed into place), so the case can read it as
    // soon as it is there.
    std::string log = folder + "/xdg-calls";
    std::string stub = folder + "/bin/xdg-open";
    // The folder has to exist before the stub is written, because opening a stream for writing
    // does not create folders.
    QDir().mkpath(QString::fromStdString(folder + "/bin"));
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << log << ".part'\nmv '" << log << ".part' '"
                        << log << "'\n";
    chmod(stub.c_str(), 0755);
    QByteArray oldPath = qgetenv("PATH");
    // The stub's folder goes in front and the old value stays behind it, so that the stub is found
    // first and can itself still find mv. The change affects the whole process and is undone at
    // the end.
    qputenv("PATH", QByteArray::fromStdString(folder + "/bin:") + oldPath);

    struct Case {
        uint8_t kind;
        const char* target;
        // Yes is given for targets that must be refused: if nothing opens even then, the box was a
        // refusal and not a question. The rows with No cover targets that are asked about.
        int answer;
        const char* opened; // opened here
        const char* link;   // handed to the link opener
        int boxes;          // questions or refusals shown
    } cases[] = {
        {NAV_KIND_OPEN_FILE, "report.PDF", IDYES, "report.PDF", nullptr, 0},
        {NAV_KIND_OPEN_URI, "https://example.org/a?b=1", IDYES, nullptr, "https://example.org/a?b=1", 0},
        {NAV_KIND_OPEN_URI, "javascript:alert(1)", IDYES, nullptr, nullptr, 1},
        {NAV_KIND_OPEN_FILE, "page.html", IDNO, nullptr, nullptr, 1},
        {NAV_KIND_OPEN_FILE, "report.pdfx", IDNO, nullptr, nullptr, 1},
        {NAV_KIND_LAUNCH, "report.PDF", IDNO, nullptr, nullptr, 1}, // a launch always asks
        {NAV_KIND_LAUNCH, "page.html", IDNO, nullptr, nullptr, 1},
        {NAV_KIND_OPEN_FILE, "run.sh", IDYES, nullptr, nullptr, 1},
        {NAV_KIND_OPEN_FILE, "tool", IDYES, nullptr, nullptr, 1},
        {NAV_KIND_OPEN_FILE, "missing.doc", IDYES, nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        doc.opened.clear();
        boxes.clear();
        links.clear();
        answer = c.answer;
        ViewDest dest;
        viewDestClear(&dest);
        dest.kind = c.kind;
        NavLink link{c.target, false};
        GoToDestination(doc, &dest, &link, true);
        EXPECT_EQ(doc.opened.size(), c.opened ? 1u : 0u) << c.target;
        if (c.opened && !doc.opened.empty()) {
            // The link names the file relative to the document's folder, and the full path must be
            // what is opened.
            EXPECT_EQ(doc.opened[0], folder + "/" + c.opened) << c.target;
        }
        EXPECT_EQ(links.size(), c.link ? 1u : 0u) << c.target;
        EXPECT_EQ(int(boxes.size()), c.boxes) << c.target;
    }
    // The question shows the whole target.
    boxes.clear();
    answer = IDNO;
    ViewDest dest;
    viewDestClear(&dest);
    dest.kind = NAV_KIND_OPEN_FILE;
    NavLink html{"page.html", false};
    GoToDestination(doc, &dest, &html, true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(folder + "/page.html"), std::string::npos);
    // Nothing was started after No, or for refused targets.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(log)));

    // Yes starts the desktop opener with the target as one argument.
    answer = IDYES;
    GoToDestination(doc, &dest, &html, true);
    // The opener runs as a separate process, so its record is awaited for at most 200 times 25 ms,
    // five seconds. If it never appears, the line read below stays empty and the comparison fails.
    for (int i = 0; i < 200 && !QFile::exists(QString::fromStdString(log)); ++i)
        QThread::msleep(25);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, folder + "/page.html");
    qputenv("PATH", oldPath);
}

TEST_F(DocNavTest, NamedTargets)
{
    StartHistory(doc);
    // The bookmark is looked up in the document and the view moves to its page; 0 is the return
    // value for success.
    EXPECT_EQ(OpenNamedTarget(doc, "Intro", "bookmark"), 0);
    EXPECT_EQ(doc.view.page, 4);
    EXPECT_TRUE(boxes.empty());
    OpenNamedTarget(doc, "Nowhere", "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Help topic 'Nowhere' not found");
    // The title exists, so the message can only come from the type. The boxes are not cleared in
    // between, which is why the count goes from one to two.
    OpenNamedTarget(doc, "Intro", "chapter");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Unsupported target type 'chapter'");
}

} // namespace
