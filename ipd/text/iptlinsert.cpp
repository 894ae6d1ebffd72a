// Character objects of editable lines: marker characters, inserting an
// object into a line and the page, repositioning a line's characters.
#include "iptlinsert.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "ipvisual.h"

#include <cmath>
#include <cstring>

namespace {

bool insIsMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// Lays one character out at the pen and moves the pen past it. Marker
// characters take no room: their quad is a zero-width stroke at the pen.
void insPlace(IPVisText* t, OLKPoint* pen)
{
    // A raised or lowered character sits off the pen's baseline by its rise
    // (a fraction of its size, along the matrix's vertical axis); the pen
    // goes on along the baseline.
    float rise = std::isfinite(t->rise) ? t->rise : 0;
    float upX = t->textMatrix.c * rise, upY = t->textMatrix.d * rise;
    t->textMatrix.e = pen->x + upX;
    t->textMatrix.f = pen->y + upY;
    IPMatrix end;
    if (ipTextLayout(t, nullptr, &end)) {
        olkClearError();
        return;
    }
    if (insIsMarker(t)) {
        t->quad.lr = t->quad.ll;
        t->quad.ur = t->quad.ul;
        t->layoutQuad = t->quad;
        quadGetBounds(&t->bbox, &t->quad);
        return;
    }
    pen->x = end.e - upX;
    pen->y = end.f - upY;
}

} // namespace

IPFont* ipDocGetMarkerFont(IPDoc* doc)
{
    if (!doc || !doc->arena)
        return nullptr;
    if (doc->markerFont)
        return doc->markerFont;
    auto* font = olkChainNew<IPFont>(doc->arena);
    IPDict* dict = font ? ipDictCreate(doc) : nullptr;
    if (!dict)
        return nullptr;
    IPObj v;
    if (ipDictPut(dict, ipNameIntern("Subtype"), ipObjSetName("Type1", &v))
        || ipDictPut(dict, ipNameIntern("BaseFont"), ipObjSetName("OrlecMarkers", &v)))
        return nullptr;
    font->dict = dict;
    // Unusable: codes are what they are and the content writer never shows them.
    font->typeFlags = IP_FONT_TYPE1 | IP_FONT_UNUSABLE;
    ipMatrixSetIdentity(&font->matrix);
    font->matrix.a = font->matrix.d = 0.001f;
    font->bbox = {800.0f, 0.0f, -200.0f, 0.0f};
    font->descent = -200;
    font->firstChar = 0;
    font->lastChar = 0;
    font->defaultWidth = 0;
    font->verticalAdvance = -1000.0f;
    font->verticalOrigin = 880.0f;
    std::memset(font->spaceStates, 0xC7, sizeof font->spaceStates);
    doc->markerFont = font;
    return font;
}

IPVisText* ipTextMakeParaMark(IPPage* page, IPDict* attributes, IPFont* font, float size, float x, float y)
{
    (void)font; // the mark is drawn in the marker font whatever the text's font
    IPFont* marker = page ? ipDocGetMarkerFont(page->doc) : nullptr;
    if (!page || !page->arena || !marker) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Paragraph mark");
        return nullptr;
    }
    if (!(size > 0) || !std::isfinite(size))
        size = 12;
    auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
    CharString* chars = t ? ipCharStringAlloc(page->arena, 1) : nullptr;
    if (!chars) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Paragraph mark");
        return nullptr;
    }
    chars->count = 1;
    std::memset(chars->records(), 0, sizeof(CharRecord));
    chars->records()[0].unicode = 10;
    chars->records()[0].code = 10;
    t->chars = chars;
    t->font = marker;
    t->fontSize = t->tfSize = t->nominalSize = size;
    t->horizScale = 100;
    t->textFlags = IP_TEXT_MARKER;
    t->markerChar = 10;
    // Text space scaled by the size on the page's own matrix, placed at (x, y).
    IPMatrix scale = {size, 0, 0, size, 0, 0};
    IPMatrix m;
    ipMatrixMultiply(&m, &scale, &page->baseMatrix);
    m.e = x;
    m.f = y;
    t->textMatrix = m;
    if (IPColour* invisible = ipGetInvisibleCol()) {
        t->fillColour = *invisible;
        t->strokeColour = *invisible;
    }
    t->renderMode = 3;
    if (attributes) {
        IPDict* copy = ipDictCopy(attributes);
        t->props.type = IPOBJ_DICT;
        t->props.v.dict = copy ? copy : attributes;
        t->propsOwned = copy ? 1 : 0;
    }
    OLKPoint pen = {x, y};
    insPlace(t, &pen);
    return t;
}

int ipTLInsertCharObj(TLine* line, int index, IPVisText* object)
{
    if (!line || !object || !line->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line or character");
    if (index < 0)
        index = 0;
    if (index > line->numChars)
        index = line->numChars;
    if (int rc = ipTLReserveChar(line))
        return rc;
    std::memmove(line->chars + index + 1, line->chars + index,
        sizeof(IPVisText*) * static_cast<size_t>(line->numChars - index));
    line->chars[index] = object;
    line->numChars++;
    OLKPoint pen = {object->textMatrix.e, object->textMatrix.f};
    if (index > 0) {
        // Where the character before ends: its last record's end point.
        IPVisText* before = line->chars[index - 1];
        pen = {before->textMatrix.e, before->textMatrix.f};
        if (before->chars && before->chars->count > 0 && !insIsMarker(before))
            ipCharGetPoints(before->chars->records() + before->chars->count - 1, nullptr, &pen);
    }
    IPDoc* doc = line->page->doc;
    if (doc && doc->buildingTextLines)
        insPlace(object, &pen);
    else
        ipTLRepositionFrom(line, index, &pen);
    // The page's object list: beside the neighbouring character.
    IPPage* page = line->page;
    if (ipVisGetParent(object) == nullptr && !object->prev) {
        if (index > 0) {
            ipPageInsertVisAfter(page, line->chars[index - 1], object);
        } else if (line->numChars > 1) {
            ipPageInsertVisBefore(page, object, line->chars[1]);
        } else {
            TLine* next = line->next;
            TLine* prev = line->prev;
            if (next && next->numChars > 0 && next->chars[0]->prev) {
                ipPageInsertVisBefore(page, object, next->chars[0]);
            } else if (prev && prev->page == page && prev->numChars > 0) {
                ipPageInsertVisAfter(page, prev->chars[prev->numChars - 1], object);
            } else if (IPVisGalley* g = ipTLGalleyOf(line->galley)) {
                if (g->firstChild) {
                    ipPageInsertVisBefore(page, object, g->firstChild);
                } else {
                    g->firstChild = object;
                    object->prev = g;
                    object->next = nullptr;
                }
            } else {
                ipPageAppendVisObj(page, object);
            }
        }
    }
    // The parent cache follows the neighbour the object went beside. While a
    // page is being made editable the characters are gathered into their
    // galleys afterwards, which sets it; finding the parent here would walk
    // the page's list once per character.
    if (!(doc && doc->buildingTextLines)) {
        if (IPVis* parent = ipVisGetParent(object))
            object->parent = parent;
        // A form whose text changed is written anew at save.
        ipVisMarkEnclosingFormsModified(object);
    }
    ipTLComputeBBox(line);
    line->needsLayout = 1;
    line->changed = 1;
    return 0;
}

void ipTLRepositionFrom(TLine* line, int index, OLKPoint* pen)
{
    ipTLRepositionRange(line, index, line ? line->numChars - 1 : -1, pen);
}

void ipTLRepositionRange(TLine* line, int from, int to, OLKPoint* pen)
{
    if (!line || !pen)
        return;
    if (from < 0)
        from = 0;
    if (to >= line->numChars)
        to = line->numChars - 1;
    for (int i = from; i <= to; i++)
        insPlace(line->chars[i], pen);
}
