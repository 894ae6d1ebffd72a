// Shared helpers of the graphics-state, path, colour and page-object tests: a
// page record of an empty document, objects made the way the interpreter
// makes them, and a checker of the tree's invariants.
#pragma once
#include "ipd_support.h"

#include "ipcolour.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ippage.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <set>
#include <string>
#include <vector>

// N parsed letter-size page records standing in for a document's pages: put
// in the document's place by install (call it under ASSERT_NO_FATAL_FAILURE),
// the document's own pages put back and the records freed by restore. A test
// may free a record itself and set its slot to NULL.
template <int N>
struct FakePages {
    void install(IPDoc* d)
    {
        doc = d;
        savedPages = doc->pages;
        savedCount = doc->pageCount;
        for (int i = 0; i < N; i++) {
            pages[i] = ipPageRecordCreate(doc, nullptr);
            ASSERT_NE(pages[i], nullptr);
            pages[i]->pageIndex = i;
            pages[i]->parsed = 1;
            pages[i]->mediaBox = pages[i]->cropBox = OLKRect {792, 0, 0, 612};
            // The test holds its pages as a loader would: a walk of the
            // document's pages (the font list's) loads and releases each, and
            // must not free them under the test.
            ipPageAddUse(pages[i]);
        }
        doc->pages = pages;
        doc->pageCount = N;
    }
    void restore()
    {
        if (!doc)
            return;
        doc->pages = savedPages;
        doc->pageCount = savedCount;
        for (IPPage*& p : pages) {
            if (p)
                ipPageRecordFree(p);
            p = nullptr;
        }
    }
    IPPage*& operator[](int i) { return pages[i]; }
    IPPage** begin() { return pages; }
    IPPage** end() { return pages + N; }

    IPPage* pages[N] = {};
    IPDoc* doc = nullptr;
    IPPage** savedPages = nullptr;
    int savedCount = 0;
};

class PageTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        page = ipPageRecordCreate(doc, nullptr);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        ipPageRecordFree(page);
        IpdTest::TearDown();
    }

    // Path construction in page space, as the operators add it.
    void m(float x, float y)
    {
        float d[2] = {x, y};
        ASSERT_EQ(ipPathAddSegment(page, IP_SEG_MOVETO, d, 2), 0);
    }
    void l(float x, float y)
    {
        float d[2] = {x, y};
        ASSERT_EQ(ipPathAddSegment(page, IP_SEG_LINETO, d, 2), 0);
    }
    void c(float x1, float y1, float x2, float y2, float x3, float y3)
    {
        float d[6] = {x1, y1, x2, y2, x3, y3};
        ASSERT_EQ(ipPathAddSegment(page, IP_SEG_CURVETO, d, 6), 0);
    }
    void h() { ASSERT_EQ(ipPathClosePending(page), 0); }
    // re: a moveto, three linetos and a closepath.
    void re(float x, float y, float w, float hgt)
    {
        m(x, y);
        l(x + w, y);
        l(x + w, y + hgt);
        l(x, y + hgt);
        h();
    }
    IPVisPath* paint(int code)
    {
        IPVisPath* p = nullptr;
        EXPECT_EQ(ipPathPaint(page, 0, code, &p), 0) << olkGetErrorMessage();
        return p;
    }
    // A filled rectangle appended to the page.
    IPVisPath* box(float left, float bottom, float right, float top, int code = IP_PAINT_FILL)
    {
        re(left, bottom, right - left, top - bottom);
        return paint(code);
    }
    // q ... W n as the interpreter reads it: the clip group opens, then the clip path is made.
    IPVisPath* clipRect(float x, float y, float w, float hgt)
    {
        re(x, y, w, hgt);
        EXPECT_EQ(ipPageOpenGroup(page, IP_GROUP_CLIP, nullptr), 0);
        return paint(IP_PAINT_CLIP);
    }
    // An image object placed on [left bottom right top], appended.
    IPVisImage* image(float left, float bottom, float right, float top, bool append = true)
    {
        auto* img = static_cast<IPVisImage*>(ipVisCreate(page->arena, IP_VIS_IMAGE, nullptr));
        EXPECT_NE(img, nullptr);
        img->info.matrix = IPMatrix {right - left, 0, 0, top - bottom, left, bottom};
        img->bbox = OLKRect {top, left, bottom, right};
        quadFromRect(&img->quad, &img->bbox);
        if (append)
            ipPageAppendVisObj(page, img);
        return img;
    }
    // A text object (one glyph box) with the given render mode, not linked.
    IPVisText* text(float left, float bottom, float right, float top, int mode = 0)
    {
        auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
        EXPECT_NE(t, nullptr);
        t->textMatrix = IPMatrix {right - left, 0, 0, top - bottom, left, bottom};
        t->bbox = OLKRect {top, left, bottom, right};
        quadFromRect(&t->quad, &t->bbox);
        t->renderMode = static_cast<uint8_t>(mode);
        t->fillColour.family = t->strokeColour.family = IP_COLOUR_DEVICE_GRAY;
        t->fillColour.count = t->strokeColour.count = 1;
        return t;
    }

    // Checks the links of the whole tree: every next/prev pair agrees, a
    // first child's prev is its group, the first top-level object's prev is
    // the head, lastVis is the last top-level object, and nothing repeats.
    // Returns the objects in tree order.
    std::vector<IPVis*> checkTree()
    {
        std::vector<IPVis*> order;
        std::set<IPVis*> seen;
        checkList(page->head.next, &page->head, order, seen);
        IPVis* last = &page->head;
        while (last->next)
            last = last->next;
        EXPECT_EQ(page->lastVis, last) << "lastVis is not the last top-level object";
        return order;
    }
    void checkList(IPVis* first, IPVis* owner, std::vector<IPVis*>& order, std::set<IPVis*>& seen)
    {
        IPVis* previous = owner;
        for (IPVis* v = first; v; v = v->next) {
            if (!seen.insert(v).second) {
                ADD_FAILURE() << "object linked twice";
                return;
            }
            EXPECT_EQ(v->prev, previous) << "prev link broken";
            order.push_back(v);
            if (v->kind == IP_VIS_GROUP)
                checkList(static_cast<IPVisGroup*>(v)->firstChild, v, order, seen);
            previous = v;
        }
    }
    // The tree's objects in order, walked with ipVisGetNextInTree.
    std::vector<IPVis*> walkForward()
    {
        std::vector<IPVis*> order;
        for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v))
            order.push_back(v);
        return order;
    }

    IPPage* page = nullptr;
};

inline IPColour rgb(float r, float g, float b)
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_RGB;
    c.count = 3;
    c.components[0] = r;
    c.components[1] = g;
    c.components[2] = b;
    return c;
}

inline IPColour gray(float g)
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_GRAY;
    c.count = 1;
    c.components[0] = g;
    return c;
}

inline IPColour cmyk(float c0, float m0, float y0, float k0)
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_CMYK;
    c.count = 4;
    c.components[0] = c0;
    c.components[1] = m0;
    c.components[2] = y0;
    c.components[3] = k0;
    return c;
}
