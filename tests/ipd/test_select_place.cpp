// Finding what is drawn over an object or lies in a rectangle, the repaint
// rectangle a deletion leaves, selecting and placing a run of objects, and
// the matrix and placing of signature groups; every change undoes to the
// page's content as it was written before.
#include "test_select_support.h"

#include "ipcontentwriter.h"
#include "ipmatrix.h"
#include "ipsettings.h"
#include "tests/common/files.h"

#include <fstream>
#include <sstream>

namespace {

using namespace selecttest;

// A red rectangle (box 10 10 110 60), an image over it (50 30 90 70), a blue
// square over the image (60 40 80 60) and a green square far off (300 300
// 320 320).
const char* imagePage()
{
    return "1 0 0 rg 10 10 100 50 re f\n"
           "q 40 0 0 40 50 30 cm /Im1 Do Q\n"
           "0 0 1 rg 60 40 20 20 re f\n"
           "0 1 0 rg 300 300 20 20 re f\n";
}

const char* signaturePage();

class SelectPlaceTest : public SelectTest
{
public:
    IPPage* page = nullptr;
    std::vector<IPVis*> v;
    void readPage(const std::string& content)
    {
        ipSelectClear(sel());
        page = read(content, "<< /XObject << /Im1 10 0 R >> >>",
            {{10, streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 ",
                      "\x80")}});
        ASSERT_NE(page, nullptr);
        v = top(page);
    }
    void select(std::initializer_list<IPVis*> objects)
    {
        ipSelectClear(sel());
        for (IPVis* o : objects)
            ASSERT_EQ(ipSelectAddDirect(sel(), page, o), 0);
    }
    std::string content()
    {
        std::string path = dir.file("content");
        EXPECT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void undoAll()
    {
        while (sel()->undoTop > 0) {
            IPUndoInfo* info = ipSelectUndo(sel());
            ASSERT_NE(info, nullptr) << olkGetErrorMessage();
            ipSelectUndoInfoFree(info);
        }
    }
    // The index of an object among the top-level ones, or -1.
    int indexOf(const IPVis* o) const
    {
        for (size_t i = 0; i < v.size(); i++) {
            if (v[i] == o)
                return static_cast<int>(i);
        }
        return o ? 99 : -1;
    }
    // The signature group of signaturePage.
    IPVis* readSignaturePage()
    {
        readPage(signaturePage());
        EXPECT_EQ(v.size(), 2u);
        // The clip group's last child, the rectangle, moves into a group of its own.
        IPVis* rect = v.empty() ? nullptr : ipGroupGetLastChild(v[0]);
        if (!rect)
            return nullptr;
        IPVis* before = rect->prev;
        ipPageRemoveVis(page, rect);
        IPVis* group = ipGroupCreate(page, IP_GROUP_SELECT, rect, nullptr);
        ipPageInsertVisAfter(page, before, group);
        EXPECT_EQ(ipGroupMakeSignature(page, group, "Sig1"), 0) << olkGetErrorMessage();
        return ipVisFindSignature(v[0], "Sig1");
    }
    quarntest::TempDir dir;
};

TEST_F(SelectPlaceTest, AnImageCountsAsOverAnObjectWhenDrawnLaterOverItsBox)
{
    struct Case {
        const char* name;
        int object;
        int hide; // an object hidden first (-1: none)
        int found; // index of the image found (-1: none)
    };
    const Case cases[] = {
        {"the image is drawn over the rectangle", 0, -1, 1},
        {"the image lies under the blue square", 2, -1, -1},
        {"nothing drawn over the far square", 3, -1, -1},
        {"a hidden image is not over anything", 0, 1, -1},
        {"an image is not over itself", 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(imagePage());
        ASSERT_EQ(v.size(), 4u);
        if (c.hide >= 0)
            ipVisSetHidden(v[c.hide], 1);
        IPVis* found = ipPageFindImageOver(page, v[c.object]);
        EXPECT_EQ(indexOf(found), c.found);
        EXPECT_EQ(ipPageHasImageOver(page, v[c.object]), c.found >= 0 ? 1 : 0);
    }
}

TEST_F(SelectPlaceTest, ObjectsMeetingARectangleAreFoundInDrawingOrder)
{
    struct Case {
        const char* name;
        OLKRect rect; // top, left, bottom, right
        int skip; // -1: none
        int n;
        bool imagesOnly;
        int found;
    };
    const Case cases[] = {
        {"partly inside: the rectangle's corner", {20, 0, 0, 20}, -1, 0, false, 0},
        {"wholly inside: the far square", {400, 250, 250, 400}, -1, 0, false, 3},
        {"the second of three met", {75, 55, 35, 85}, -1, 1, false, 1},
        {"the third of three met", {75, 55, 35, 85}, -1, 2, false, 2},
        {"past the last one met", {75, 55, 35, 85}, -1, 3, false, -1},
        {"the skipped object is passed over", {20, 0, 0, 20}, 0, 0, false, -1},
        {"the predicate picks the image", {75, 55, 35, 85}, -1, 0, true, 1},
        {"nothing there", {600, 500, 500, 600}, -1, 0, false, -1},
    };
    readPage(imagePage());
    ASSERT_EQ(v.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVisPredicate images = [](const IPVis* o) { return ipVisIsImage(o); };
        IPVis* found = ipPageFindVisInRect(page, c.skip >= 0 ? v[c.skip] : nullptr, &c.rect, c.n,
            c.imagesOnly ? images : nullptr);
        EXPECT_EQ(indexOf(found), c.found);
    }
}

// A gray square, a clip group (a clip path 0 0 100 100, an unpainted path the
// reader leaves after it and a red square 10 10 60 60), a square partly off
// the page and a far square.
const char* deletePage()
{
    return "0.5 g 400 400 10 10 re f\n"
           "q 0 0 100 100 re W n 1 0 0 rg 10 10 50 50 re f Q\n"
           "0 0 1 rg -50 -50 100 100 re f\n"
           "0 1 0 rg 300 300 20 20 re f\n";
}

TEST_F(SelectPlaceTest, DeleteLeavesTheRemovedBoxesToRepaint)
{
    struct Case {
        const char* name;
        std::vector<int> objects; // top-level indexes; 10 + i: child i of the clip group
        const char* repaint;
    };
    const Case cases[] = {
        {"two objects: the union of their boxes", {0, 3}, "300 300 410 410"},
        {"cut to the CropBox", {2}, "0 0 50 50"},
        {"a clipped object: its own box", {12}, "10 10 60 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(deletePage());
        ASSERT_EQ(v.size(), 4u);
        std::string before = content();
        ipSelectClear(sel());
        for (int i : c.objects) {
            IPVis* o = i >= 10 ? ipGroupGetFirstChild(v[1]) : v[i];
            for (int k = 10; k < i; k++)
                o = o->next;
            ASSERT_EQ(ipSelectAddDirect(sel(), page, o), 0);
        }
        // Something left over from an earlier edit is not repainted again.
        OLKRect stale {500, 480, 490, 500};
        ipAddPendingRepaintRect(&stale);
        OLKRect area {};
        ASSERT_EQ(ipSelectDelete(sel(), page, "Delete", &area), 0) << olkGetErrorMessage();
        EXPECT_EQ(box(*ipGetPendingRepaintRect()), c.repaint);
        EXPECT_EQ(box(area), c.repaint);
        EXPECT_EQ(ipSelectGetCount(sel()), 0);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        undoAll();
        EXPECT_EQ(content(), before);
    }
    // The 16-bit name deletes the same way.
    readPage(deletePage());
    select({v[3]});
    ASSERT_EQ(ipSelectDeleteW(sel(), page, u"Cut", nullptr), 0);
    EXPECT_EQ(box(*ipGetPendingRepaintRect()), "300 300 320 320");
    EXPECT_EQ(stack(), "22:Cut 10:Cut 21:Cut");
}

// The rectangle, square and line of threeObjects, then a locked square, an
// unpainted path, a clip group holding a small square, and a hidden square.
std::string runPage()
{
    return std::string(threeObjects())
        + "0 1 0 rg 400 400 10 10 re f\n"
          "500 500 10 10 re n\n"
          "q 200 300 40 40 re W n 1 0 0 rg 210 310 20 20 re f Q\n"
          "0 0 1 rg 450 100 10 10 re f\n";
}

TEST_F(SelectPlaceTest, ARunIsSelectedAndPlaced)
{
    struct Case {
        const char* name;
        int after, end; // -1: none
        int place; // 0 select only, 1 centred, 2 at the point
        OLKRect target; // top, left, bottom, right
        OLKPoint point;
        int rc;
        int count; // objects selected
        const char* placed; // out rectangle
        const char* square; // the blue square's box after (before: 50 30 90 70)
    };
    const Case cases[] = {
        {"select only: the first two", -1, 1, 0, {}, {}, 0, 2, "0 0 0 0", "50 30 90 70"},
        {"centred in the target", 0, 1, 1, {200, 0, 0, 200}, {}, 0, 1, "80 80 120 120", "80 80 120 120"},
        {"a target past the page is cut to the CropBox", 0, 1, 1, {800, 0, 0, 1000}, {}, 0, 1,
            "286 376 326 416", "286 376 326 416"},
        {"at a point from the CropBox's corner", 0, 1, 2, {}, {10, 20}, 0, 1, "10 20 50 60", "10 20 50 60"},
        {"at a point off the page: refused", 0, 1, 2, {}, {5000, 20}, 70, 1, "0 0 0 0", "50 30 90 70"},
        {"no point: selected, not placed", 0, 1, 2, {}, {-1, -1}, 0, 1, "0 0 0 0", "50 30 90 70"},
        // The line's box reaches half its width of 2 to either side.
        {"a stroked line's half width counts", 1, 2, 2, {}, {0, 0}, 0, 1, "0 0 190 2", "50 30 90 70"},
        // Locked, unpainted and hidden objects are left out, a clip group's
        // inside is taken: its path and its square.
        {"to the end of the list", 2, -1, 0, {}, {}, 0, 2, "0 0 0 0", "50 30 90 70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(runPage());
        ASSERT_EQ(v.size(), 7u);
        v[3]->locked = 1;
        v[6]->hidden = 1;
        std::string before = content();
        OLKRect placed {};
        bool noPoint = c.point.x < 0;
        int rc = ipSelectRunAndPlace(sel(), page, c.after >= 0 ? v[c.after] : nullptr,
            c.end >= 0 ? v[c.end] : nullptr, c.place != 0, &c.target, &placed, c.place == 1,
            noPoint ? nullptr : &c.point);
        EXPECT_EQ(rc, c.rc) << olkGetErrorMessage();
        olkClearError();
        EXPECT_EQ(ipSelectGetCount(sel()), c.count);
        EXPECT_EQ(box(placed), c.placed);
        EXPECT_EQ(box(v[1]->bbox), c.square);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        undoAll();
        EXPECT_EQ(content(), before);
    }
}

// A group (a blue rectangle 100 100 150 120) inside a clip group, and a gray
// square; readSignaturePage makes the group the signature "Sig1".
const char* signaturePage()
{
    return "q 0 0 612 792 re W n 0 0 1 rg 100 100 50 20 re f Q\n"
           "0.5 g 400 400 10 10 re f\n";
}

TEST_F(SelectPlaceTest, ASignatureGivesUpItsMatrixOnce)
{
    struct Case {
        const char* name;
        bool selectClip; // else the gray square
        const char* id;
        int taken;
    };
    const Case cases[] = {
        {"the clip group holds the signature", true, "Sig1", 1},
        {"any signature for no name", true, nullptr, 1},
        {"another name", true, "Other", 0},
        {"a selection without one", false, "Sig1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* signature = readSignaturePage();
        ASSERT_NE(signature, nullptr);
        IPMatrix turn;
        OLKPoint centre {125, 110};
        ipMatrixMakeRotation(&turn, 0.5, &centre);
        ASSERT_EQ(ipVisObjTransform(page, signature, 1, &turn), 0);
        select({c.selectClip ? v[0] : v[1]});
        IPMatrix out {};
        EXPECT_EQ(ipSelectTakeSignatureMatrix(page, sel(), &out, c.id), c.taken);
        const IPMatrix& kept = static_cast<IPVisGroup*>(signature)->signatureMatrix;
        if (c.taken) {
            EXPECT_NEAR(out.a, turn.a, 1e-5);
            EXPECT_NEAR(out.b, turn.b, 1e-5);
            EXPECT_EQ(out.e, 0);
            EXPECT_TRUE(ipMatrixIsIdentity(&kept));
            EXPECT_EQ(ipSelectTakeSignatureMatrix(page, sel(), &out, c.id), 1);
            EXPECT_TRUE(ipMatrixIsIdentity(&out));
        } else {
            EXPECT_FALSE(ipMatrixIsIdentity(&kept));
        }
    }
}

TEST_F(SelectPlaceTest, ASignatureIsPlacedWithItsMatrixAndCentred)
{
    struct Case {
        const char* name;
        bool signature; // else the gray square is offered
        IPMatrix matrix;
        const char* placed; // out rectangle, and the signature's box after
    };
    const Case cases[] = {
        {"scaled about its lower-left corner, then centred", true, {2, 0, 0, 2, 0, 0}, "50 80 150 120"},
        {"the identity only centres", true, {1, 0, 0, 1, 0, 0}, "75 90 125 110"},
        {"not a signature: nothing", false, {2, 0, 0, 2, 0, 0}, "0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* signature = readSignaturePage();
        std::string before = content();
        ASSERT_NE(signature, nullptr);
        select({signature});
        OLKRect target {200, 0, 0, 200};
        OLKRect placed {1, 1, 1, 1};
        ASSERT_EQ(ipPagePlaceSignature(page, c.signature ? signature : v[1], &c.matrix, &target, &placed), 0)
            << olkGetErrorMessage();
        EXPECT_EQ(box(placed), c.placed);
        EXPECT_EQ(box(signature->bbox), c.signature ? c.placed : "100 100 150 120");
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        undoAll();
        EXPECT_EQ(content(), before);
    }
}

} // namespace
