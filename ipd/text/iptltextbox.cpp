// Text boxes made with their text in one call, and the page-build pass that
// lets a break inside a line end that line.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipfontlist.h"
#include "ippage.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlreflow.h"
#include "iptlreplace.h"
#include "iptlundo.h"
#include "ipselect.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A font of the document of that name, else the installed face of it (or
// one the machine's aliases give for it; never the last-resort Times of a
// lookup that found nothing). NULL when there is none.
IPFont* textBoxNamedFont(IPDoc* doc, const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (IPFont* f = ipDocFindFontByExactName(doc, name))
        return f;
    olkClearError();
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    int via = IP_FONT_VIA_NONE;
    int i = list && count > 0 ? ipFontFindInstalled(list, count, name, -1, &via, nullptr, 0) : -1;
    if (i >= 0 && via != IP_FONT_VIA_NONE && via != IP_FONT_VIA_TIMES)
        if (IPFont* f = ipFontListLoadEntryFont(list, i, doc, 0, 0))
            return f;
    olkClearError();
    return nullptr;
}

// The description's font: the font given, else the file's, else the named one.
IPFont* textBoxFont(IPDoc* doc, const IPTextBoxDesc* desc)
{
    if (desc->font)
        return desc->font;
    if (desc->fontFile && *desc->fontFile) {
        IPFontLoadRequest request {};
        request.document = doc;
        request.filePath = desc->fontFile;
        if (IPFont* f = ipLoadFontFileFont(&request))
            return f;
        olkClearError();
    }
    return textBoxNamedFont(doc, desc->fontName);
}

bool textBoxCodeIn(int code, const char* allowed)
{
    for (const char* p = allowed; *p; p++)
        if (code == *p)
            return true;
    return false;
}

// 1 when a paragraph mark or line break comes before the line's last character.
bool textBoxHasInnerBreak(TLine* line)
{
    for (int i = 0; i + 1 < line->numChars; i++) {
        if (!ipTLCharIsMarker(line, i))
            continue;
        int u = ipTLGetUnichar(line, i);
        if (u == 10 || u == 13)
            return true;
    }
    return false;
}

} // namespace

// Undoing a new box takes it away again: the galley leaves its chain and is
// marked deleted, and its group leaves the page with its characters. Only
// unlinked: other undo records may still hold the objects.
int ipTLUndoNewGalley(IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info)
{
    (void)sel;
    (void)record;
    auto* s = static_cast<const TLStepEdit*>(step);
    TLine* first = s ? s->line : nullptr;
    IPVis* galley = first ? first->galley : nullptr;
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPPage* page = first ? first->page : nullptr;
    if (!g || !page || g->deleted)
        return 0;
    OLKRect box {};
    ipTLGalleyGetRect(galley, &box);
    rectNormalise(&box);
    if (info) {
        const OLKRect& a = info->area;
        if (a.left == 0 && a.right == 0 && a.top == 0 && a.bottom == 0)
            info->area = box;
        else
            rectUnion(&info->area, &info->area, &box);
        // Nothing of the box is left to select or lay out.
        std::free(info->selection);
        info->selection = nullptr;
        info->hasSelection = 0;
        info->galleyRemoved = 1;
    }
    if (page->doc && page->doc->trackedChar && ipTLChainHasChar(first, static_cast<IPVis*>(page->doc->trackedChar)))
        page->doc->trackedChar = nullptr;
    if (int rc = ipTLGalleyRelease(page, galley))
        return rc;
    // Released above: the page's own release would record a deletion.
    uint8_t release = page->galleyRelease;
    page->galleyRelease = 0;
    ipPageRemoveVis(page, galley);
    page->galleyRelease = release;
    ipPageSetEdited(page);
    return 0;
}

IPVis* ipDocCreateTextBox(IPDoc* doc, const IPTextBoxDesc* desc)
{
    if (!doc || !desc) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No text box description");
        return nullptr;
    }
    int align = desc->align ? desc->align : 'L';
    int vAlign = desc->vAlign ? desc->vAlign : 'T';
    if (!textBoxCodeIn(align, "LCRF") || !textBoxCodeIn(vAlign, "TMBF")) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Text box alignment %d/%d", align, vAlign);
        return nullptr;
    }
    OLKRect box = desc->box;
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top)
        || !std::isfinite(box.bottom)) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Text box without a box");
        return nullptr;
    }
    rectNormalise(&box);
    // A box drawn as a line (a click) still takes a few lines of text.
    if (std::fabs(box.top - box.bottom) < 0.0005f)
        box.top += 200;
    // Only a page on hand: this layer does not load pages.
    IPPage* page = desc->pageNumber >= 0 && desc->pageNumber < doc->pageCount && doc->pages
        ? doc->pages[desc->pageNumber]
        : nullptr;
    if (!page) {
        OLK_SET_ERROR(OLK_E_RANGE, "Page %d is not loaded", desc->pageNumber + 1);
        return nullptr;
    }
    IPFont* font = textBoxFont(doc, desc);
    if (!font) {
        const char* name = desc->fontName && *desc->fontName ? desc->fontName
            : desc->fontFile                                 ? desc->fontFile
                                                             : "";
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font %s not available", name);
        return nullptr;
    }
    float size = desc->fontSize > 0 && std::isfinite(desc->fontSize) ? desc->fontSize : 12;
    olkClearError();
    TLine* first = ipTLCreateTextBox(page, &box, size, font, nullptr);
    if (!first)
        return nullptr;
    IPVis* galley = first->galley;
    if (align != 'L' && ipTLSetAlign(first, align))
        return nullptr;
    if (desc->text && *desc->text) {
        // In front of the box's paragraph mark: the text's last paragraph
        // keeps the mark the box was made with.
        if (ipTLInsertStr(first, 0, desc->text, font, size, desc->fill, desc->stroke) < 0) {
            if (!olkGetError())
                OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Text box text");
            return nullptr;
        }
    }
    if (vAlign != 'T')
        ipTLGalleySetVAlign(galley, vAlign);
    if (ipTLReflowChain(first, nullptr))
        return nullptr;
    return galley;
}

int ipTLChainReflowInnerBreaks(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (textBoxHasInnerBreak(l))
            return ipTLReflowChain(l, nullptr);
    return 0;
}

int ipPageReflowInnerBreaks(IPPage* page)
{
    if (!page)
        return 0;
    // The list is read first: a reflow may add lines but should not be
    // walking the list it changes.
    std::vector<IPVis*> galleys;
    for (Galley* e = page->galleys; e; e = e->next)
        if (IPVis* g = ipTLGalleyOfEntry(e))
            if (!ipTLGalleyIsDeleted(g))
                galleys.push_back(g);
    int result = 0;
    for (IPVis* g : galleys) {
        if (ipTLGalleyIsDeleted(g))
            continue;
        TLine* first = ipTLGalleyGetFirstLine(g);
        for (TLine* line = first; line && line->galley == g; line = line->next) {
            if (!textBoxHasInnerBreak(line))
                continue;
            if (int rc = ipTLReflowChain(line, nullptr)) {
                if (!result)
                    result = rc;
                olkClearError();
            }
            break;
        }
    }
    return result;
}
