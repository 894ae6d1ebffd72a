// Text lines made straight from a page's text objects, for the text-line and
// paragraph tests.
#pragma once
#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ippage.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "ipvisual.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarntest {

// Content showing one text object per string in /F1 at size 10, from x 100
// y 700 and 20 points apart, after the given operators.
inline std::string tlineChainContent(const std::vector<std::string>& lines, const std::string& before = "")
{
    std::string content = before + "BT /F1 10 Tf 100 700 Td ";
    for (const std::string& l : lines)
        content += "(" + l + ") Tj 0 -20 Td ";
    return content + "ET";
}

// What tlineChainOfTextObjects does beyond making the lines.
struct TLineChainOptions {
    // The font of the marks; NULL: the document's marker font.
    IPFont* marker = nullptr;
    // Each text object's characters take its place in the page's list.
    bool replaceObjects = true;
    // A mark records its character and '#' gets a dictionary of its own.
    bool markAttributes = true;
    // '~' becomes a positioning space (0xFFFE).
    bool positioningSpaces = true;
    // '-' carries SoftHyphen.
    bool softHyphens = false;
    // Lines get baseline and edges (x 100 to 500) and are put in a galley.
    bool inGalley = false;
};

// One line per text object of the page, its characters exploded. In the text
// '#' becomes a paragraph mark, '^' a line break and '1' a mark without
// attributes. Lines sit at x 100 from y 700, 20 points apart, size 10, with
// their boxes computed. The first line or NULL.
inline TLine* tlineChainOfTextObjects(IPPage* page, const TLineChainOptions& options)
{
    std::vector<IPVis*> objects;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            objects.push_back(v);
    IPFont* marker = options.marker ? options.marker : ipDocGetMarkerFont(page->doc);
    TLine* first = nullptr;
    TLine* previous = nullptr;
    float y = 700;
    for (IPVis* v : objects) {
        TLine* line = ipTLCreate(page);
        ipTLLink(previous, line);
        first = first ? first : line;
        previous = line;
        int count = 0;
        IPVisText** runs = ipTextExplode(page->arena, v, &count);
        if (options.replaceObjects) {
            EXPECT_EQ(ipPageReplaceVisObjList(page, v, reinterpret_cast<IPVis* const*>(runs), count), 0);
        }
        for (int i = 0; i < count; i++) {
            IPVisText* t = runs[i];
            CharRecord& r = t->chars->records()[0];
            int u = r.unicode;
            if (u == '~' && options.positioningSpaces)
                r.unicode = r.code = 0xFFFE;
            if (u == '#' || u == '^' || u == '1') {
                t->font = marker;
                t->textFlags |= IP_TEXT_MARKER;
                r.unicode = r.code = static_cast<uint16_t>(u == '#' ? 10 : u == '^' ? 13 : 1);
                if (options.markAttributes) {
                    t->markerChar = r.code;
                    if (u == '#')
                        ipObjSetDict(ipDictCreate(page->doc), &t->props);
                }
            }
            if (u == '-' && options.softHyphens)
                ipVisSetIntProp(page->doc, t, "SoftHyphen", 1);
            ipTLAppendChar(line, t);
        }
        std::free(runs);
        line->origin = {100, y};
        if (options.inGalley) {
            line->baseline = y;
            line->startX = 100;
            line->endX = 500;
        }
        line->fontSize = 10;
        ipTLComputeBBox(line);
        y -= 20;
    }
    if (options.inGalley) {
        // Editable lines live in a galley: its snapshots let undo put the
        // line structure back.
        OLKRect box = {720, 100, y, 500};
        EXPECT_NE(ipTLGalleyCreate(first, &box, 0), nullptr) << olkGetErrorMessage();
    }
    return first;
}

// The lines of the text objects as they are, the marks in the given font and
// without attributes.
inline TLine* linesOfTextObjects(IPPage* page, IPFont* marker)
{
    TLineChainOptions options;
    options.marker = marker;
    options.replaceObjects = false;
    options.markAttributes = false;
    options.positioningSpaces = false;
    return tlineChainOfTextObjects(page, options);
}

// A one-character object with the given code at (x, y): letters are drawn
// characters 6 points wide (their spacing), 10 a paragraph mark.
inline IPVisText* tlineGlyph(IPPage* page, int code, float x, float y)
{
    IPVisText* t = ipTextMakeParaMark(page, nullptr, nullptr, 12, x, y);
    EXPECT_NE(t, nullptr);
    if (t && code != 10) {
        t->chars->records()[0].code = static_cast<uint16_t>(code);
        t->chars->records()[0].unicode = static_cast<uint16_t>(code);
        t->textFlags &= ~IP_TEXT_MARKER;
        t->charSpace = 6;
    }
    return t;
}

} // namespace quarntest
