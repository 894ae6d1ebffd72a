// Text lines made straight from a page's text objects, for the text-line and
// paragraph tests.
#pragma once
#include "ipfont.h"
#include "iptext.h"
#include "iptline.h"
#include "ipvisual.h"

#include <cstdlib>

namespace quarntest {

// One line per text object of the page, its characters exploded. In the text
// '#' becomes a paragraph mark, '^' a line break and '1' a mark without
// attributes, in the given marker font. Lines sit at x 100 from y 700, 20
// points apart, size 10, with their boxes computed. The first line or NULL.
inline TLine* linesOfTextObjects(IPPage* page, IPFont* marker)
{
    TLine* first = nullptr;
    TLine* previous = nullptr;
    float y = 700;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        TLine* line = ipTLCreate(page);
        ipTLLink(previous, line);
        if (!first)
            first = line;
        previous = line;
        int count = 0;
        IPVisText** runs = ipTextExplode(page->arena, v, &count);
        for (int i = 0; i < count; i++) {
            auto& record = runs[i]->chars->records()[0];
            int u = record.unicode;
            if (u == '#' || u == '^' || u == '1') {
                runs[i]->font = marker;
                runs[i]->textFlags |= IP_TEXT_MARKER;
                record.unicode = record.code = static_cast<uint16_t>(u == '#' ? 10 : u == '^' ? 13 : 1);
            }
            ipTLAppendChar(line, runs[i]);
        }
        std::free(runs);
        line->origin = {100, y};
        line->fontSize = 10;
        ipTLComputeBBox(line);
        y -= 20;
    }
    return first;
}

} // namespace quarntest
