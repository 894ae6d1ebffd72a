// Pages of a few path objects read from content, and small readers of what
// the object edits change, for the selection, transform, undo and drawing tests.
#pragma once
#include "test_content_support.h"

#include "ipcontentwriter.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipselect.h"
#include "tests/common/files.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace selecttest {

using namespace contenttest;

// A red filled rectangle (10 10 100 50), a blue filled square (50 30 40 40)
// over it and a black stroked line (10 200 to 200 200, width 2).
inline const char* threeObjects()
{
    return "1 0 0 rg 10 10 100 50 re f\n"
           "0 0 1 rg 50 30 40 40 re f\n"
           "2 w 0 0 0 RG 10 200 m 200 200 l S\n";
}

class SelectTest : public ContentTest
{
public:
    IPSelect* sel() { return ipDocGetSelection(document); }
    // The top-level objects in order, the page's guides left out.
    std::vector<IPVis*> top(IPPage* page)
    {
        std::vector<IPVis*> out;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
            if (!ipVisIsGuide(v))
                out.push_back(v);
        return out;
    }
    static IPVisPath* path(IPVis* v) { return static_cast<IPVisPath*>(v); }
    // The points of a path's segments, "x,y x,y ...".
    static std::string points(IPVis* v)
    {
        std::string out;
        for (IPPathSegment* s = path(v)->segments; s; s = s->next) {
            int n = IP_SEG_KIND(s->header) == IP_SEG_CURVETO ? 3
                : IP_SEG_KIND(s->header) == IP_SEG_CLOSEPATH ? 0
                : IP_SEG_KIND(s->header) == IP_SEG_RECT      ? 2
                                                             : 1;
            for (int i = 0; i < n; i++) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%s%g,%g", out.empty() ? "" : " ", s->data[2 * i],
                    s->data[2 * i + 1]);
                out += buffer;
            }
        }
        return out;
    }
    static std::string box(const OLKRect& raw)
    {
        OLKRect r = raw;
        rectNormalise(&r);
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%g %g %g %g", r.left, r.bottom, r.right, r.top);
        return buffer;
    }
    // The kinds of the stack from the top, with names: "22:move 1:move 21:move".
    std::string stack()
    {
        std::string out;
        for (int i = 0; i < sel()->undoTop; i++) {
            IPUndoRecord* r = ipSelectUndoPeekAt(sel(), i);
            char name[IP_UNDO_NAME_SIZE];
            if (ipSelectUndoGetMark(r, name, nullptr) != 0) {
                olkClearError();
                std::snprintf(name, sizeof name, "%s", r->name);
            }
            out += (out.empty() ? "" : " ") + std::to_string(r->kind) + ":" + name;
        }
        return out;
    }
    // Runs one undo; the info's area, or "none".
    std::string undo()
    {
        IPUndoInfo* info = ipSelectUndo(sel());
        if (!info)
            return "none";
        std::string out = box(info->area);
        ipSelectUndoInfoFree(info);
        return out;
    }
};

// One page read from content, its top-level objects, and what the edit
// tests do with it: select objects, regenerate the content, undo everything.
class SelectPageTest : public SelectTest
{
public:
    IPPage* page = nullptr;
    std::vector<IPVis*> v;
    void readPage(const PdfFile& pdf)
    {
        ipSelectClear(sel());
        page = read(pdf);
        ASSERT_NE(page, nullptr);
        v = top(page);
    }
    void readPage(const std::string& content, const std::string& resources = "<< >>",
        const std::map<int, std::string>& objects = {})
    {
        readPage(contentPdf(content, resources, objects));
    }
    void select(std::initializer_list<IPVis*> objects)
    {
        ipSelectClear(sel());
        for (IPVis* o : objects)
            ASSERT_EQ(ipSelectAddDirect(sel(), page, o), 0);
    }
    // The page's content as the writer regenerates it.
    std::string content()
    {
        std::string path = dir.file("content");
        EXPECT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Undoes everything on the stack.
    void undoAll()
    {
        while (sel()->undoTop > 0) {
            IPUndoInfo* info = ipSelectUndo(sel());
            ASSERT_NE(info, nullptr) << olkGetErrorMessage();
            ipSelectUndoInfoFree(info);
        }
    }
    quarntest::TempDir dir;
};

} // namespace selecttest
