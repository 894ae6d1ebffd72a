// Annotation items: a page's markup annotations as records with drawings.
#include "ipfannot.h"
#include "ipinteractiveform.h"
#include "ipselect.h"
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/olkprogress.h"
#include "global/files/range.h"
#include "global/text/utils.h"
#include "ipannot.h"
#include "ipannotappearance.h"
#include "ipfarray.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipstring.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipnametree.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ippage.h"
#include "ipvisual.h"
#include "ipcolour.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipmatrix.h"

#include <cstdlib>
#include <new>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row pairs a kind constant with the Subtype text that stands for it in the file.
struct FannotKindName {
    int kind;
    const char* name;
};

// Searched in both directions: ipAnnotKindFromName goes from text to number, ipAnnotKindName from
// number to text. A new kind needs a row here, or its annotations come out as IP_ANNOT_KIND_OTHER
// and ipPageReadAnnotItems passes over them.
const FannotKindName kFannotKinds[] = {
    {IP_ANNOT_KIND_TEXT, "Text"},
    {IP_ANNOT_KIND_LINK, "Link"},
    {IP_ANNOT_KIND_FREETEXT, "FreeText"},
    {IP_ANNOT_KIND_SQUARE, "Square"},
    {IP_ANNOT_KIND_INK, "Ink"},
    {IP_ANNOT_KIND_CIRCLE, "Circle"},
    {IP_ANNOT_KIND_LINE, "Line"},
    {IP_ANNOT_KIND_POLYGON, "Polygon"},
    {IP_ANNOT_KIND_POPUP, "Popup"},
    {IP_ANNOT_KIND_WIDGET, "Widget"},
    {IP_ANNOT_KIND_HIGHLIGHT, "Highlight"},
    {IP_ANNOT_KIND_STAMP, "Stamp"},
    {IP_ANNOT_KIND_STRIKEOUT, "StrikeOut"},
    {IP_ANNOT_KIND_UNDERLINE, "Underline"},
    {IP_ANNOT_KIND_CARET, "Caret"},
    {IP_ANNOT_KIND_SQUIGGLY, "Squiggly"},
};

// Takes a null dictionary, so callers such as ipLinkGetFlags can pass on a lookup that found
// nothing. The value may be of any type; check the type before reading its union.
IPObj* fannotValue(IPDict* dict, const char* key)
{
    return dict ? ipDictGetQuietStr(dict, key, -1) : nullptr;
}

// An array item with references followed.
IPObj* fannotItem(IPDoc* doc, IPArray* array, int index)
{
    return ipDocResolveValueQuiet(doc, ipArrayGet(array, index));
}

// A string entry as a new heap UTF-16 text with its own terminator, or NULL.
char16_t* fannotText(IPDict* dict, const char* key)
{
    IPObj* v = fannotValue(dict, key);
    if (!v || v->type != IPOBJ_STRING || !v->v.string)
        return nullptr;
    // The caller owns the text and releases it with std::free, as ipAnnotItemFree does for the
    // texts parseTextAnnot stores.
    return ipStringDecodeText(v->v.string);
}

// CR LF and lone LF become CR, in place.
void fannotNormaliseLineEnds(char16_t* text)
{
    if (!text)
        return;
    // The write position is never ahead of the read position, so one buffer is enough. The six
    // units a CR LF b LF c become the five units a CR b CR c; a lone CR stays as it is.
    char16_t* out = text;
    for (const char16_t* in = text; *in; in++) {
        if (*in == u'\r' && in[1] == u'\n')
            in++;
        *out++ = *in == u'\n' ? u'\r' : *in;
    }
    *out = 0;
}

int fannotGetBool(IPDict* dict, const char* key)
{
    IPObj* v = fannotValue(dict, key);
    return v && v->type == IPOBJ_BOOL && v->v.i ? 1 : 0;
}

// Resizes a note's rectangle to its icon box from the top-left corner.
void fannotIconRectFromTop(int code, OLKRect* rect)
{
    // Top and left stay fixed, because a note hangs from its upper left corner. With code 1 (18 by
    // 20), left 100 and top 700 give right 118 and bottom 680. A code without a size leaves the
    // rectangle alone.
    float w, h;
    if (ipAnnotIconBoxSize(code, &w, &h)) {
        rect->right = rect->left + w;
        rect->bottom = rect->top - h;
    }
}

// Allocated with malloc because the item's texts are released with std::free. NULL means either no
// input or no memory, so a caller that accepts NULL input has to tell the two apart, as
// ipAnnotItemSetContents does.
char16_t* fannotDup(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t n = 0;
    while (text[n])
        n++;
    char16_t* out = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (out)
        std::memcpy(out, text, (n + 1) * sizeof(char16_t));
    return out;
}

// These kinds store coordinates in page space beside Rect (L, Vertices, QuadPoints or InkList).
// ipAnnotItemUpdate asks this to know whether moving the rectangle must move those numbers too.
bool fannotHasPoints(int kind)
{
    switch (kind) {
    case IP_ANNOT_KIND_INK:
    case IP_ANNOT_KIND_LINE:
    case IP_ANNOT_KIND_POLYGON:
    case IP_ANNOT_KIND_HIGHLIGHT:
    case IP_ANNOT_KIND_STRIKEOUT:
    case IP_ANNOT_KIND_UNDERLINE:
    case IP_ANNOT_KIND_SQUIGGLY:
        return true;
    default:
        return false;
    }
}

// Maps the x,y pairs of a number array in place, x * sx + dx and y * sy + dy
// (written as reals).
int fannotMapArray(IPDoc* doc, IPArray* array, float sx, float sy, float dx, float dy)
{
    // The loop needs a full pair, so an odd last number is left as it is.
    int n = ipArrayGetCount(array);
    for (int i = 0; i + 1 < n; i += 2) {
        float x = 0, y = 0;
        IPObj* vx = fannotItem(doc, array, i);
        IPObj* vy = fannotItem(doc, array, i + 1);
        // A pair with a missing or non-number half is skipped whole and its error cleared, so one
        // bad entry does not stop the rest from being mapped. Both halves are read before either
        // is written.
        if (!vx || !vy || ipObjToReal(&x, vx) || ipObjToReal(&y, vy)) {
            olkClearError();
            continue;
        }
        IPObj o;
        if (int rc = ipArrayPut(array, i, ipObjSetReal(x * sx + dx, &o)))
            return rc;
        if (int rc = ipArrayPut(array, i + 1, ipObjSetReal(y * sy + dy, &o)))
            return rc;
    }
    return 0;
}

// Maps every x,y pair of the point array under key (InkList: of each inner array).
int fannotMapPoints(IPDict* annot, const char* key, float sx, float sy, float dx, float dy)
{
    // An annotation without this key is no error: ipAnnotMovePoints tries four keys on one
    // annotation and relies on the absent ones giving 0.
    IPArray* a = ipDictGetQuietArray(annot, key);
    if (!a)
        return 0;
    // InkList is an array of arrays, one per stroke, so it needs one more level of walking; the
    // other keys hold a flat list of numbers.
    if (std::strcmp(key, "InkList") != 0)
        return fannotMapArray(annot->owner, a, sx, sy, dx, dy);
    for (int i = 0; i < ipArrayGetCount(a); i++) {
        IPObj* inner = fannotItem(annot->owner, a, i);
        if (inner && inner->type == IPOBJ_ARRAY)
            if (int rc = fannotMapArray(annot->owner, inner->v.array, sx, sy, dx, dy))
                return rc;
    }
    return 0;
}

// The author is kept to this many UTF-16 units in the file.
constexpr size_t kFannotAuthorUnits = 511;

// A text written as a PDF text string under key (NULL or empty removes it),
// cut to at most maxUnits UTF-16 units (0: whole) without splitting a
// surrogate pair.
int fannotPutText(IPDict* annot, const char* key, const char16_t* text, size_t maxUnits = 0)
{
    IPObj o;
    if (!text || !*text) {
        // Deleting goes through the entry's own name, and a key that is absent counts as success,
        // so clearing a text twice does no harm.
        IPDictEntry* e = ipDictFindEntryStr(annot, key);
        return e ? ipDictDelete(annot, ipDictEntryGetName(e)) : 0;
    }
    size_t n = 0;
    while (text[n])
        n++;
    if (maxUnits && n > maxUnits) {
        n = maxUnits;
        // A high surrogate in the last kept place would lose its partner, so it is dropped as
        // well. With a limit of 511, a pair sitting at indexes 510 and 511 shortens the text to
        // 510 units.
        if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            n--;
    }
    IPString* s = ipStringCreatePDFText(annot->arena, text, static_cast<int>(n));
    if (!s)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
    return ipDictPut(annot, ipNameIntern(key), ipObjSetString(s, &o));
}

// An operator that both fills and strokes passes this test and fannotFills alike, so the two are
// not opposites. Paths used only for clipping, or not painted, pass neither.
bool fannotStrokes(int op)
{
    return op == IP_PAINT_FILL_STROKE || op == IP_PAINT_EOFILL_STROKE || op == IP_PAINT_STROKE
        || op == IP_PAINT_FILL_STROKE_X || op == IP_PAINT_EOFILL_STROKE_X;
}

bool fannotFills(int op)
{
    return op == IP_PAINT_FILL_STROKE || op == IP_PAINT_EOFILL_STROKE || op == IP_PAINT_FILL || op == IP_PAINT_EOFILL
        || op == IP_PAINT_FILL_STROKE_X || op == IP_PAINT_EOFILL_STROKE_X || op == IP_PAINT_FILL_X
        || op == IP_PAINT_EOFILL_X;
}

void fannotRGB(const IPColour* c, float rgb[3])
{
    IPColour t = *c;
    ipColourToRGB(&t, c);
    // Components the converted colour does not have read as 0, so rgb is completely set for every
    // input.
    for (int i = 0; i < 3; i++)
        rgb[i] = t.count > i ? t.components[i] : 0.0f;
}

// The end points of a path's segments, through the path's own matrix.
std::vector<OLKPoint> fannotPathPoints(const IPVisPath* path)
{
    std::vector<OLKPoint> points;
    int n = 0;
    // The count bounds the walk, so a damaged segment list that loops back on itself still ends.
    // Skipped segments count towards the limit as well.
    for (const IPPathSegment* s = path->segments; s && n < IP_PATH_WALK_LIMIT; s = s->next, n++) {
        if (!ipPathSegmentUsable(s))
            continue;
        // The index picks the segment's last point, where the pen ends up: the third of a full
        // curve, the second of the two-point curves. Control points are dropped, so a move, a
        // curve and a line give three points. Other segment kinds add none.
        int index = -1;
        switch (IP_SEG_KIND(s->header)) {
        case IP_SEG_MOVETO:
        case IP_SEG_LINETO:
            index = 0;
            break;
        case IP_SEG_CURVETO:
            index = 2;
            break;
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_QUAD:
            index = 1;
            break;
        default:
            break;
        }
        if (index < 0)
            continue;
        OLKPoint p = ipPathSegmentPoint(s, index);
        OLKPoint out;
        ipPointTransform(&out, &path->matrix, &p);
        points.push_back(out);
    }
    return points;
}

// The first painted path that is not a clip path, or NULL.
const IPVisPath* fannotFirstPaintedPath(const IPVis* first)
{
    for (const IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_PATH) {
            const IPVisPath* p = static_cast<const IPVisPath*>(v);
            // Clip paths come before the visible shape in many drawings and are not part of it;
            // taking one would put the clip's outline into L, Vertices or InkList.
            if (p->paintOp != IP_PAINT_NONE && p->paintOp != IP_PAINT_CLIP && p->paintOp != IP_PAINT_EOCLIP)
                return p;
        }
    return nullptr;
}

// Replaces whatever the key held with a new array of reals. The dictionary need not be an
// annotation: fannotPlaceForm uses this for a form's BBox and Matrix. No numbers give an empty
// array, not a missing key.
int fannotPutNumbers(IPDict* annot, const char* key, const std::vector<float>& numbers)
{
    IPArray* a = ipArrayCreate(annot->owner, 0);
    if (!a)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj o;
    for (float v : numbers)
        if (int rc = ipArrayAppend(a, ipObjSetReal(v, &o)))
            return rc;
    return ipDictPut(annot, ipNameIntern(key), ipObjSetArray(a, &o));
}

// The next object in tree order whose paint an item's colour and line
// operations change: groups are entered, except shadings, interactive forms
// and arrow heads, whose insides keep their own paint.
IPVis* fannotNextPaintable(IPVis* v)
{
    if (v->kind == IP_VIS_GROUP) {
        int kind = ipGroupGetType(v);
        if (kind == IP_GROUP_SHADE || kind == IP_GROUP_INTERACTIVE || kind == IP_GROUP_ARROWS) {
            // To step over a group, the walk goes down through last children to the final object
            // inside it; the next object in tree order after that one lies outside the group. An
            // empty group is its own last object. The depth limit ends the descent on a damaged
            // tree.
            IPVis* last = v;
            for (int depth = 0; depth < 10000 && last->kind == IP_VIS_GROUP && ipGroupGetLastChild(last); depth++)
                last = ipGroupGetLastChild(last);
            return ipVisGetNextInTree(last);
        }
    }
    return ipVisGetNextInTree(v);
}

// A changed object: the forms it sits in are written anew.
void fannotTouched(IPVis* v)
{
    ipVisMarkEnclosingFormsModified(v);
}

// The font name of a text object (its own, else its font's BaseFont), the
// subset tag stripped; NULL when it has none.
const char* fannotTextFontName(const IPVisText* text, char* buffer, int size)
{
    const char* name = text->fontName;
    // The result may point into buffer or into the text object's own name, so buffer has to live
    // as long as the result is used.
    if ((!name || !*name) && text->font && ipFontGetName(static_cast<const IPFont*>(text->font), buffer, size) > 0)
        name = buffer;
    name = name && *name ? olkStripSubsetTag(name) : nullptr;
    return name && *name ? name : nullptr;
}

// A drawing read from an appearance stream is in the form's space after
// its Matrix; the item keeps it relative to the lower-left corner of the
// form's box (BBox through Matrix), which viewers put on the rectangle's
// corner. Forms whose box starts elsewhere (a BBox in page coordinates is
// common) are moved there, so hit tests and rewritten appearances line up.
void fannotPlaceAtBoxCorner(IPPage* page, IPDict* annot, const char* key, IPAnnotDrawing* drawing)
{
    if (!drawing->list)
        return;
    IPDoc* doc = annot->owner;
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(annot, "AP", -1));
    IPObj* s = ap && ap->type == IPOBJ_DICT ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, key, -1))
                                            : nullptr;
    // Only a plain stream is handled. An appearance entry that is a dictionary of states, or has
    // no usable BBox, leaves the drawing and its box as the loader gave them.
    IPDict* form = s && s->type == IPOBJ_STREAM ? ipStreamGetDict(s->v.stream) : nullptr;
    IPObj* bboxValue = form ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(form, "BBox", -1)) : nullptr;
    if (!bboxValue || bboxValue->type != IPOBJ_ARRAY || ipArrayGetCount(bboxValue->v.array) < 4)
        return;
    float box[4];
    for (int i = 0; i < 4; i++) {
        IPObj* v = fannotItem(doc, bboxValue->v.array, i);
        if (!v || ipObjToReal(&box[i], v) || !std::isfinite(box[i])) {
            olkClearError();
            return;
        }
    }
    IPMatrix matrix = {1, 0, 0, 1, 0, 0};
    IPObj* m = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(form, "Matrix", -1));
    // A Matrix that cannot be read counts as the identity, which is also what a form without one
    // has. It is set again here because the failed read may have changed part of it.
    if (m && m->type == IPOBJ_ARRAY && ipMatrixFromArray(&matrix, m->v.array)) {
        olkClearError();
        matrix = {1, 0, 0, 1, 0, 0};
    }
    float minX = 0, minY = 0;
    // The two bits of i choose the x and the y side, giving all four corners. All are needed
    // because a rotating Matrix can turn any corner into the leftmost or lowest one.
    for (int i = 0; i < 4; i++) {
        OLKPoint corner{box[i & 1 ? 2 : 0], box[i & 2 ? 3 : 1]};
        OLKPoint out;
        ipPointTransform(&out, &matrix, &corner);
        if (i == 0 || out.x < minX)
            minX = out.x;
        if (i == 0 || out.y < minY)
            minY = out.y;
    }
    // A box far beyond any page (a hostile BBox or Matrix) leaves the drawing as read.
    if (!(std::fabs(minX) < 1e6f) || !(std::fabs(minY) < 1e6f) || (std::fabs(minX) < 0.01f && std::fabs(minY) < 0.01f))
        return;
    // The box corner goes to the origin: a BBox of 100 200 300 250 with no Matrix moves the
    // drawing by -100, -200. The test above is written with negations so that a NaN corner also
    // leaves it unmoved, and shifts under 0.01 are not worth a transform.
    IPMatrix move = {1, 0, 0, 1, -minX, -minY};
    if (ipVisListTransform(page, drawing->list, nullptr, &move, 1.0f)) {
        olkClearError();
        return;
    }
    // The box has to be measured again, as the one from the loader belongs to the place before the
    // move.
    ipVisListGetSelectableBBox(&drawing->box, drawing->list);
}

} // namespace

// The match is exact and case-sensitive, as PDF names are. A missing or unlisted subtype gives
// IP_ANNOT_KIND_OTHER.
int ipAnnotKindFromName(const char* subtype)
{
    if (!subtype)
        return IP_ANNOT_KIND_OTHER;
    for (const FannotKindName& k : kFannotKinds)
        if (std::strcmp(k.name, subtype) == 0)
            return k.kind;
    return IP_ANNOT_KIND_OTHER;
}

int ipAnnotGetKind(IPDict* annot)
{
    IPName* subtype = annot ? ipAnnotGetSubtype(annot) : nullptr;
    return subtype ? ipAnnotKindFromName(subtype->text) : IP_ANNOT_KIND_OTHER;
}

// Not a full inverse of ipAnnotKindFromName: a kind outside the table, IP_ANNOT_KIND_OTHER
// included, comes back as "Text" rather than NULL.
const char* ipAnnotKindName(int kind)
{
    for (const FannotKindName& k : kFannotKinds)
        if (k.kind == kind)
            return k.name;
    return "Text";
}

// Codes run from 1 to 7; row 0 only fills the place so that the code can index the table directly.
// Any other code returns 0 and leaves width and height untouched, so read them only after a 1.
int ipAnnotIconBoxSize(int iconCode, float* width, float* height)
{
    static const float sizes[8][2] = {{0, 0}, {18, 20}, {19, 20}, {21, 23}, {12, 13}, {25, 13}, {21, 24}, {21, 24}};
    if (iconCode < 1 || iconCode > 7)
        return 0;
    *width = sizes[iconCode][0];
    *height = sizes[iconCode][1];
    return 1;
}

// Reads the items on first use and hands out the page's own list. The page keeps ownership, and
// the pointers hold until ipPageFreeAnnotItems or another ipPageReadAnnotItems. A failed read is
// reported as an empty list.
IPAnnotItem* ipPageGetAnnotItems(IPPage* page)
{
    if (!page)
        return nullptr;
    // A page without items has no mark of having been read: reading again
    // finds the same (an Annots without items is cheap to walk).
    if (!page->annotItems && ipPageReadAnnotItems(page))
        olkClearError();
    return static_cast<IPAnnotItem*>(page->annotItems);
}

int ipPageReadAnnotItems(IPPage* page)
{
    if (!page)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipPageReadAnnotItems: no page");
    // The old list goes first, so item pointers taken earlier are dead after this call, and
    // changes not yet written to the dictionaries are lost with it.
    ipPageFreeAnnotItems(page);
    if (OLKProgress* progress = ipGetProgress()) {
        char text[100];
        std::snprintf(text, sizeof text, ipGStr("Reading page %d..."), page->pageIndex + 1);
        int pages = page->doc ? ipDocGetPageCount(page->doc) : 0;
        // The page index is the position and the page count the total, with 1 as the smallest
        // total for a document that reports no pages.
        olkProgressMessagePercent(progress, 0, text, static_cast<uint64_t>(pages > 0 ? pages : 1),
            static_cast<uint64_t>(page->pageIndex > 0 ? page->pageIndex : 0));
    }
    IPAnnotItem* list = nullptr;
    int count = ipPageGetAnnotCount(page);
    // Free text without an appearance is drawn from its entries, as other
    // viewers draw it; the annotation keeps the appearance, so a save writes it.
    int64_t budget = IP_FREETEXT_PAGE_BUDGET;
    // Walking backwards while parseTextAnnot puts each item at the head leaves the list in the
    // order of the page's annotations.
    for (int i = count - 1; i >= 0; i--) {
        IPDict* annot = ipPageGetAnnot(page, i);
        if (!annot) {
            olkClearError();
            continue;
        }
        int kind = ipAnnotGetKind(annot);
        // Popups are reached through the annotation that names them, and links, widgets and
        // unlisted subtypes get no item at all.
        if (kind == IP_ANNOT_KIND_OTHER || kind == IP_ANNOT_KIND_LINK || kind == IP_ANNOT_KIND_POPUP
            || kind == IP_ANNOT_KIND_WIDGET)
            continue;
        // The appearance must exist before parseTextAnnot runs, since an annotation that yields no
        // drawing gets no item. The budget is shared by the whole page and passed by pointer, so
        // each annotation draws on what the earlier ones left.
        if (kind == IP_ANNOT_KIND_FREETEXT && ipFreeTextAnnotEnsureAppearance(page, annot, &budget))
            olkClearError();
        // An annotation that cannot be read is left out and the others still load; the page read
        // as a whole succeeds.
        if (parseTextAnnot(page, annot, &list, kind))
            olkClearError();
    }
    page->annotItems = list;
    return 0;
}

// Builds one item from an annotation and puts it at the head of list. On failure the list is
// unchanged and nothing is kept. The item refers to the annotation's dictionary without owning it,
// while it does own its texts and drawing arenas.
int parseTextAnnot(IPPage* page, IPDict* annot, IPAnnotItem** list, int kind)
{
    if (!page || !annot || !list)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "parseTextAnnot: nothing to read");
    OLKRect rect{};
    if (int rc = ipAnnotGetRect(annot, &rect))
        return rc;
    IPAnnotItem* item = new (std::nothrow) IPAnnotItem;
    if (!item)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
    item->kind = static_cast<uint8_t>(kind);
    item->dict = annot;
    item->pageNum = page->pageIndex;
    IPObj* flags = fannotValue(annot, "Flags");
    item->flags = flags && flags->type == IPOBJ_INT ? flags->v.i : 0;
    item->open = fannotGetBool(annot, "Open");
    IPDict* popup = ipDictGetQuietDict(annot, "Popup");
    if (popup) {
        item->popup = popup;
        // The popup's own state wins over the annotation's Open, because the popup is the window
        // that is opened or closed.
        item->open = fannotGetBool(popup, "Open");
        if (ipAnnotGetRect(popup, &item->popupRect) == 0) {
            item->popupRect.bottom = std::fabs(item->popupRect.bottom);
            item->popupRect.right = std::fabs(item->popupRect.right);
        } else {
            item->popupRect = OLKRect{};
            olkClearError();
        }
    }
    item->author = fannotText(annot, "T");
    item->subject = fannotText(annot, "Subj");
    item->contents = fannotText(annot, "Contents");
    fannotNormaliseLineEnds(item->contents);
    IPObj* m = fannotValue(annot, "M");
    if (m && m->type == IPOBJ_STRING && m->v.string) {
        int n = ipStringGetLength(m->v.string);
        // At most 99 bytes are taken, and the resize below then cuts at the first zero byte, so
        // that the string's size agrees with the C string ipAnnotItemGetInfo hands out.
        item->modDate.assign(ipStringGetData(m->v.string), static_cast<size_t>(n < 99 ? n : 99));
        item->modDate.resize(std::strlen(item->modDate.c_str()));
    }
    // Any number of items reads: missing or non-number ones count as 0.
    if (IPArray* c = ipDictGetQuietArray(annot, "C"))
        for (int i = 0; i < 3 && i < ipArrayGetCount(c); i++) {
            float v = 0;
            IPObj* o = fannotItem(annot->owner, c, i);
            if (o && (o->type == IPOBJ_INT || o->type == IPOBJ_REAL) && ipObjToReal(&v, o) == 0)
                item->colour[i] = v;
        }
    // The colour as read is the baseline: ipAnnotItemWriteAppearance compares the two to see
    // whether the appearance is out of date.
    std::memcpy(item->colourAtLoad, item->colour, sizeof item->colour);
    // Integer and real alike: a CA of 0 is fully transparent.
    IPObj* ca = fannotValue(annot, "CA");
    // A missing or unusable CA leaves both opacity fields at the item's own defaults; this local
    // value is stored only after a good read.
    float opacity = 1.0f;
    if (ca && (ca->type == IPOBJ_INT || ca->type == IPOBJ_REAL) && ipObjToReal(&opacity, ca) == 0)
        item->opacityAtLoad = item->opacity = opacity;
    item->display.mark = item->down.mark = -1.0f;
    // Each drawing gets an arena that holds its objects, so a drawing is released by freeing its
    // arena. ipAnnotItemFree copes with one arena missing, which is why it can be called right
    // below.
    item->display.arena = olkChainCreate(16 * 1024);
    item->down.arena = olkChainCreate(16 * 1024);
    if (!item->display.arena || !item->down.arena) {
        ipAnnotItemFree(item);
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
    }
    char icon[1024] = "";
    ipAnnotItemGetIconName(annot, icon, static_cast<int>(sizeof icon));
    item->iconName = icon;
    // The normal appearance is required: without it there is nothing to show or hit, and the
    // annotation gets no item.
    item->display.list = ipAnnotItemLoadAppearance(page, item, annot, 1, item->display.arena, &rect, &item->display.box, 0);
    if (!item->display.list) {
        ipAnnotItemFree(item);
        return OLK_ERROR_OR_RAW(OLK_E_DOES_NOT_EXIST, "No appearance");
    }
    // Stamps are fitted to their rectangle by the loader itself.
    if (kind != IP_ANNOT_KIND_STAMP)
        fannotPlaceAtBoxCorner(page, annot, "N", &item->display);
    item->down.list = ipAnnotItemLoadAppearance(page, item, annot, 0, item->down.arena, &rect, &item->down.box, 0);
    if (!item->down.list) {
        olkClearError();
        // Without a pressed appearance both drawings share one list. Code that changes both has to
        // test for this, as ipAnnotItemReplaceColour does, or the change is applied twice.
        item->down.list = item->display.list;
        item->down.box = item->display.box;
    } else if (kind != IP_ANNOT_KIND_STAMP) {
        // Reached only when the pressed drawing is a list of its own; the shared one was already
        // moved along with the normal drawing.
        fannotPlaceAtBoxCorner(page, annot, "D", &item->down);
    }
    if (kind == IP_ANNOT_KIND_TEXT && ipAnnotHasStandardIcon(annot)) {
        float w, h;
        if (ipAnnotIconBoxSize(ipAnnotGetIconCode(annot), &w, &h)) {
            // A standard icon takes its nominal size instead of the drawing's, measured up and
            // right from the rectangle's lower left corner and in page coordinates. With code 1,
            // left 100 and bottom 680 give top 700 and right 118.
            item->display.box = OLKRect{rect.bottom + h, rect.left, rect.bottom, rect.left + w};
            item->down.box = item->display.box;
        }
    }
    item->rect = item->rectAtLoad = rect;
    // Linked in only now that nothing can fail any more, so an item on the list is complete.
    item->next = *list;
    *list = item;
    return 0;
}

// Compares dictionary addresses, so annot must be the page's own dictionary and not a copy with
// equal contents. The items are read first if the page has none yet.
IPAnnotItem* ipPageFindAnnotItem(IPPage* page, IPDict* annot)
{
    for (IPAnnotItem* item = ipPageGetAnnotItems(page); item; item = item->next)
        if (item->dict == annot)
            return item;
    return nullptr;
}

// Output pointers may be NULL for values not wanted, but item must be valid. The texts and the
// date are the item's own storage: do not free them, and do not keep them past the next change to
// the item.
void ipAnnotItemGetInfo(IPAnnotItem* item, OLKRect* rect, const char16_t** author,
    const char16_t** subject, const char16_t** contents, const char** date, int* open,
    OLKRect* popupRect)
{
    if (rect)
        *rect = item->rect;
    if (popupRect)
        *popupRect = item->popupRect;
    if (author)
        *author = item->author;
    if (subject)
        *subject = item->subject;
    if (contents)
        *contents = item->contents;
    if (date)
        *date = item->modDate.c_str();
    if (open)
        *open = item->open;
}

IPDict* ipAnnotItemGetDict(IPAnnotItem* item) { return item ? item->dict : nullptr; }
IPAnnotItem* ipAnnotItemGetNext(IPAnnotItem* item) { return item ? item->next : nullptr; }
int ipAnnotItemHasPopup(IPAnnotItem* item) { return item && item->popup ? 1 : 0; }
const char* ipAnnotItemGetIconNamePtr(IPAnnotItem* item) { return item ? item->iconName.c_str() : ""; }
IPAnnotDrawing* ipAnnotItemGetDisplayList(IPAnnotItem* item) { return item ? &item->display : nullptr; }
IPAnnotDrawing* ipAnnotItemGetDownDisplayList(IPAnnotItem* item) { return item ? &item->down : nullptr; }
// Writing through this pointer does not mark the item as changed. ipPageUpdateAppearances passes
// over items whose dirty mark is not set, so such a colour is not written by it alone.
float* ipAnnotItemGetColourPtr(IPAnnotItem* item) { return item ? item->colour : nullptr; }
// Replaces the pointer only. The arena, the box, the pressed drawing and the dirty mark stay as
// they were, so the new list has to live as long as the item uses it, and ipAnnotItemRefreshBounds
// should follow.
void ipAnnotItemSetDisplayList(IPAnnotItem* item, IPVis* list)
{
    if (item)
        item->display.list = list;
}
// To be called after the drawing was edited or replaced from outside: it measures the box again
// and marks the drawing for writing at the next ipPageUpdateAppearances.
void ipAnnotItemRefreshBounds(IPAnnotItem* item)
{
    if (!item)
        return;
    ipVisListGetSelectableBBox(&item->display.box, item->display.list);
    item->display.dirty = 1;
}

// Takes over author, contents and subject, which must come from malloc: they are freed on failure
// too, so the caller must not touch them after the call. For a note, rect is also an output and
// comes back with the icon's size. The item is not yet on a page's list; ipPageAddAnnotItem does
// that.
IPAnnotItem* ipAnnotItemCreate(IPDoc* doc, int pageIndex, OLKRect* rect, const char* iconName, char16_t* author,
    char16_t* contents, char16_t* subject, const OLKRect* popupRect, const float colour[3], int kind)
{
    IPAnnotItem* item = doc && rect ? new (std::nothrow) IPAnnotItem : nullptr;
    if (!item) {
        std::free(author);
        std::free(contents);
        std::free(subject);
        if (doc && rect)
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Annot Item");
        else
            OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemCreate: no document or rectangle");
        return nullptr;
    }
    item->author = author;
    item->contents = contents;
    item->subject = subject;
    item->kind = static_cast<uint8_t>(kind);
    item->pageNum = pageIndex;
    if (colour)
        for (int i = 0; i < 3; i++)
            item->colour[i] = item->colourAtLoad[i] = colour[i];
    item->display.mark = item->down.mark = -1.0f;
    if (kind == IP_ANNOT_KIND_TEXT) {
        item->iconName = iconName ? iconName : "Note";
        int code = ipAnnotIconIndex(item->iconName.c_str());
        // The icon index counts from 0 and the size codes from 1, hence the added 1. An unknown
        // icon name takes the size of code 1.
        fannotIconRectFromTop(code < 0 ? 1 : code + 1, rect);
        item->display.box = item->down.box = *rect;
    } else if (kind == IP_ANNOT_KIND_STAMP && iconName) {
        item->iconName = iconName;
    }
    item->rect = *rect;
    if (popupRect)
        item->popupRect = *popupRect;
    item->forceAppearance = 1;
    if (ipAnnotItemWriteNew(doc, item, kind)) {
        // Freeing the item also frees the three texts it took over, so ownership is the same on
        // this path as on the earlier failure.
        ipAnnotItemFree(item);
        return nullptr;
    }
    return item;
}

// Brings the dictionary in line with the item, creating annotation and popup when the item has
// none. The order matters: the dictionary has to exist before names, appearances and texts can go
// into it, and the first error skips the remaining steps.
int ipAnnotItemWriteNew(IPDoc* doc, IPAnnotItem* item, int kind)
{
    if (!doc || !item)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemWriteNew: no item");
    // A page number outside the document is not an error: the call returns 0 and the item stays
    // without a dictionary. Functions that need one, such as ipAnnotItemUpdate, then refuse the
    // item.
    if (item->pageNum < 0 || item->pageNum >= ipDocGetPageCount(doc))
        return 0;
    IPPage* page = ipDocLoadPage(doc, item->pageNum);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int rc = 0;
    OLKRect rect = item->rect;
    OLKRect popupRect = item->popupRect;
    // On a turned page the rectangles are converted to the page's unrotated space, which is what
    // Rect holds. The item keeps the converted values, so its rect differs afterwards from the one
    // passed to ipAnnotItemCreate.
    if (page->rotation) {
        rectUnrotateForPage(page->rotation, &rect);
        rectUnrotateForPage(page->rotation, &popupRect);
    }
    item->rect = rect;
    item->popupRect = popupRect;
    if (item->dict) {
        rc = ipAnnotSetRect(item->dict, &rect);
        if (rc == 0 && item->popup) {
            rc = ipAnnotSetRect(item->popup, &popupRect);
            if (rc == 0)
                rc = ipAnnotSetOpen(item->popup, item->open);
        }
    } else {
        IPDict* annot = ipDocCreateAnnotWithPopup(doc, page, &rect, &popupRect, item->open, kind);
        if (!annot)
            rc = olkErrorOr(OLK_E_CREATE_FAILED);
        else {
            // The popup comes from the new annotation's own entry. The item's dictionary is set
            // only after the page has accepted the annotation, so a failed add leaves it NULL.
            item->popup = ipDictGetQuietDict(annot, "Popup");
            rc = ipPageAddAnnot(page, annot);
            if (rc == 0)
                item->dict = annot;
        }
    }
    if (rc == 0 && kind == IP_ANNOT_KIND_TEXT) {
        rc = ipAnnotSetName(doc, item->dict, item->iconName.c_str());
        const float w = std::fabs(item->display.box.right - item->display.box.left);
        const float h = std::fabs(item->display.box.top - item->display.box.bottom);
        // First the normal and then the pressed appearance, both with the same whole-point size: a
        // box 19.6 wide is written as 19.
        for (int down = 0; rc == 0 && down < 2; down++) {
            IPAnnotDrawing* d = down ? &item->down : &item->display;
            rc = ipAnnotWriteAppearance(page, item->dict, item->colour, item->colourAtLoad, d->list, down,
                item->forceAppearance, static_cast<float>(static_cast<int>(w)), static_cast<float>(static_cast<int>(h)));
        }
    } else if (rc == 0 && kind == IP_ANNOT_KIND_STAMP && !item->iconName.empty()) {
        rc = ipAnnotSetName(doc, item->dict, item->iconName.c_str());
    }
    // Author, subject and contents follow the same rule: an empty or missing text removes its key.
    // The author is also cut to the file's limit, while the item keeps the full text.
    if (rc == 0)
        rc = fannotPutText(item->dict, "T", item->author, kFannotAuthorUnits);
    if (rc == 0)
        rc = fannotPutText(item->dict, "Subj", item->subject);
    if (rc == 0)
        rc = fannotPutText(item->dict, "Contents", item->contents);
    if (rc == 0)
        rc = ipAnnotSetOpen(item->dict, item->open);
    // An item without a date leaves an existing M entry alone instead of clearing it.
    if (rc == 0 && !item->modDate.empty()) {
        IPString* m = ipStringCreate(item->dict->arena, item->modDate.c_str(), static_cast<int>(item->modDate.size()));
        IPObj o;
        rc = m ? ipDictPut(item->dict, ipNameIntern("M"), ipObjSetString(m, &o))
               : OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
    }
    ipPageRelease(page);
    return rc;
}

// Links the item at the head of the page's list, so it comes before the items already there. The
// item must not be on a list yet, since its next pointer is overwritten. The page's annotation
// array is not touched; ipPageInsertAnnotItem changes both.
void ipPageAddAnnotItem(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item)
        return;
    item->next = static_cast<IPAnnotItem*>(page->annotItems);
    page->annotItems = item;
}

void ipPageRemoveAnnotItem(IPPage* page, IPAnnotItem* item, int freeItem)
{
    if (!page || !item)
        return;
    // Walking the links instead of the items lets the head be unlinked like any other place, with
    // no special case for the first item.
    IPAnnotItem** link = reinterpret_cast<IPAnnotItem**>(&page->annotItems);
    for (; *link; link = &(*link)->next)
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            break;
        }
    // With freeItem set, the item is freed even when it was not found on this page, so its pointer
    // is dead in either case. The annotation's dictionary stays in the document.
    if (freeItem)
        ipAnnotItemFree(item);
}

// Puts an item back on a page after its annotation was deleted: both dictionaries get new object
// numbers, are joined to each other again and added to the page, and the item returns to the list.
// The item is linked last, after every step that can fail.
int ipPageInsertAnnotItem(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipPageInsertAnnotItem: no item");
    IPDoc* doc = page->doc;
    IPObj o;
    // The deleted object numbers are gone: the dictionaries come back under new ones.
    auto readd = [&](IPDict** dict, uint32_t* ref) {
        IPObj* stored = ipDocAddObj(doc, ipObjSetDict(*dict, &o), ref);
        if (!stored || stored->type != IPOBJ_DICT)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        *dict = stored->v.dict;
        // The item has to follow the stored dictionary and not the one passed in, and the
        // dictionary has to know its new number, as later references to it are made from that
        // number.
        ipDictSetObjRef(*dict, *ref);
        return 0;
    };
    uint32_t ref = 0;
    if (int rc = readd(&item->dict, &ref))
        return rc;
    if (item->popup) {
        uint32_t popupRef = 0;
        if (int rc = readd(&item->popup, &popupRef))
            return rc;
        // Both numbers are known only after both dictionaries were added, so the links are made
        // here. The old Parent and Popup references named deleted objects and would lead nowhere.
        if (int rc = ipDictPut(item->popup, ipNameIntern("Parent"), ipObjSetRef(ref, &o)))
            return rc;
        if (int rc = ipDictPut(item->dict, ipNameIntern("Popup"), ipObjSetRef(popupRef, &o)))
            return rc;
        if (int rc = ipPageAddAnnot(page, item->popup))
            return rc;
    }
    if (int rc = ipPageAddAnnot(page, item->dict))
        return rc;
    ipPageAddAnnotItem(page, item);
    return 0;
}
// Changes an item and its dictionary together. A NULL rectangle, date or text means no change,
// while an empty text removes the entry. The open state has no such marker and is applied whenever
// the item has a popup, except on free text.
int ipAnnotItemUpdate(IPPage* page, IPAnnotItem* item, const OLKRect* rect, const OLKRect* popupRect,
    int open, const char16_t* author, const char16_t* contents, const char16_t* subject, const char* date)
{
    if (!page || !item || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemUpdate: no item");
    // No rectangle: the item stays where it is (only texts or the date change).
    if (rect) {
        OLKRect old = item->rect;
        item->rect = *rect;
        if (int rc = ipAnnotSetRect(item->dict, rect))
            return rc;
        // A changed drawing writes its point arrays at save; a clean one moves them now.
        if (fannotHasPoints(item->kind) && !item->display.dirty
            && (old.left != rect->left || old.bottom != rect->bottom)) {
            // Points move by the shift of the lower left corner: left going from 100 to 120 with
            // the same bottom adds 20 to every x. A resize that keeps that corner moves nothing,
            // and points are never scaled here.
            if (int rc = ipAnnotMovePoints(item->dict, rect->left - old.left, rect->bottom - old.bottom))
                return rc;
        }
    }
    if (date && *date) {
        // The same limit of 99 bytes as when an item is read, so a date survives being written and
        // read again unchanged.
        item->modDate.assign(date, std::min<size_t>(std::strlen(date), 99));
        IPString* m = ipStringCreate(item->dict->arena, item->modDate.c_str(), static_cast<int>(item->modDate.size()));
        IPObj o;
        if (!m)
            return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
        if (int rc = ipDictPut(item->dict, ipNameIntern("M"), ipObjSetString(m, &o)))
            return rc;
    }
    // Free text stops here: only its rectangle and date change in this function, not its texts or
    // popup. Its contents can be set with ipAnnotItemSetContents.
    if (item->kind == IP_ANNOT_KIND_FREETEXT)
        return 0;
    if (item->popup) {
        if (popupRect) {
            item->popupRect = *popupRect;
            if (int rc = ipAnnotSetRect(item->popup, popupRect))
                return rc;
        }
        item->open = open;
        if (int rc = ipAnnotSetOpen(item->popup, open))
            return rc;
    }
    struct {
        char16_t** field;
        const char16_t* text;
        const char* key;
        size_t maxUnits;
    } texts[] = {{&item->author, author, "T", kFannotAuthorUnits}, {&item->contents, contents, "Contents", 0},
        {&item->subject, subject, "Subj", 0}};
    for (auto& t : texts) {
        if (!t.text)
            continue;
        // The copy is made before the old text is freed, so a caller may pass back the very
        // pointer ipAnnotItemGetInfo gave it.
        char16_t* copy = fannotDup(t.text);
        if (!copy)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
        std::free(*t.field);
        *t.field = copy;
        if (int rc = fannotPutText(item->dict, t.key, copy, t.maxUnits))
            return rc;
    }
    return 0;
}

// Shifts whichever of the four point arrays the annotation has, without scaling. Rect is not
// changed here, so the caller sets it to match, as ipAnnotItemUpdate does.
int ipAnnotMovePoints(IPDict* annot, float dx, float dy)
{
    if (!annot)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotMovePoints: no annotation");
    for (const char* key : {"L", "Vertices", "QuadPoints", "InkList"})
        if (int rc = fannotMapPoints(annot, key, 1.0f, 1.0f, dx, dy))
            return rc;
    return 0;
}

// Unlike ipAnnotItemUpdate, NULL here clears the contents, both in the item and in the dictionary,
// and free text is accepted. The drawing is not redone.
int ipAnnotItemSetContents(IPPage* page, IPAnnotItem* item, const char16_t* contents)
{
    if (!page || !item || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetContents: no item");
    // Copying before the old text is freed allows the item's own contents to be passed in, and
    // running out of memory leaves them as they were.
    char16_t* copy = contents ? fannotDup(contents) : nullptr;
    if (contents && !copy)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No room for annots");
    std::free(item->contents);
    item->contents = copy;
    return fannotPutText(item->dict, "Contents", copy);
}

int ipAnnotItemDeletePopup(IPDoc* doc, IPAnnotItem* item)
{
    (void)doc;
    if (!item || !item->popup)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot find a corresponding annotation in the PDF");
    IPPage* page = doc ? ipDocLoadPage(doc, item->pageNum) : nullptr;
    // The popup is looked up on the page the item belongs to. With no document, or a page that
    // does not load, the index stays -1 and the call ends in the same error as a popup that is not
    // there.
    int index = page ? ipPageFindAnnot(page, item->popup) : -1;
    int rc = index < 0 ? OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot find a corresponding annotation in the PDF")
                       : ipPageDeleteAnnot(page, index, 0);
    // The annotation no longer names the deleted popup.
    if (rc == 0 && ipDictGetQuietStr(item->dict, "Popup", -1))
        rc = ipDictDelete(item->dict, ipNameIntern("Popup"));
    // The item lets go of its popup only when the page entry and the Popup key are both gone, so
    // after an error it still names the popup.
    if (rc == 0)
        item->popup = nullptr;
    if (page)
        ipPageRelease(page);
    return rc;
}
// Gives the item a new drawing made in page coordinates: rectangle, point arrays, the item's own
// copy, colours and border width all follow from it. The caller keeps the drawing that was passed
// in. The appearance stream itself is not written here, as the dirty mark leaves that to
// ipPageUpdateAppearances.
int ipAnnotItemSetDrawing(IPAnnotItem* item, IPPage* page, IPVis* drawing, float lineWidth)
{
    if (!item || !page || !drawing || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetDrawing: no item or drawing");
    OLKRect drawn{};
    ipVisListGetSelectableBBox(&drawn, drawing);
    // The rectangle is the drawn box grown by the line width, half on each
    // side: the drawing sits at (w/2, w/2) inside it, so the appearance
    // lands on the page where the user drew it and agrees with the point
    // arrays written from the drawing as drawn.
    const float half = lineWidth / 2;
    // With a line width of 4, a drawing from x 100 to 200 gives a rectangle from 98 to 202. Thick
    // lines reach half their width beyond the path, and without the margin the appearance would
    // cut them off.
    OLKRect box{drawn.top + half, drawn.left - half, drawn.bottom - half, drawn.right + half};
    item->rect = box;
    int kind = item->kind;
    bool markup = kind == IP_ANNOT_KIND_HIGHLIGHT || kind == IP_ANNOT_KIND_STRIKEOUT
        || kind == IP_ANNOT_KIND_UNDERLINE || kind == IP_ANNOT_KIND_SQUIGGLY;
    int rc = ipAnnotSetRect(item->dict, &box);
    if (rc == 0) {
        // These are written from the drawing as passed in, which is still in page coordinates, so
        // no mapping is needed here. ipAnnotItemWriteAppearance starts from the moved copy and has
        // to map its points.
        if (kind == IP_ANNOT_KIND_INK || kind == IP_ANNOT_KIND_POLYGON)
            rc = ipAnnotWriteVertices(page, item->dict, drawing, kind == IP_ANNOT_KIND_INK);
        else if (kind == IP_ANNOT_KIND_LINE)
            rc = ipAnnotWriteLine(page, item->dict, drawing);
        else if (markup)
            rc = ipAnnotWriteQuadPoints(page, item->dict, drawing);
    }
    if (rc)
        return rc;
    // The item keeps its own copy, moved so that its box starts at (w/2, w/2).
    OLKChain* arena = olkChainCreate(16 * 1024);
    // The copy goes to a new arena while the old ones still exist, since the drawing passed in may
    // live in one of them. The old arenas are freed only after copy and move succeeded, so a
    // failure there leaves the item's previous drawing in place.
    IPVis* copy = arena ? ipVisListCopy(page, arena, drawing) : nullptr;
    if (!copy) {
        if (arena)
            olkChainFree(arena);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // In the example with width 4, x moves by 2 - 100 = -98, which puts the drawing's left edge at
    // 2, half a line width inside the rectangle.
    IPMatrix m{1, 0, 0, 1, half - drawn.left, half - drawn.bottom};
    if ((rc = ipVisListTransform(page, copy, nullptr, &m, 1.0f))) {
        olkChainFree(arena);
        return rc;
    }
    if (item->down.arena && item->down.arena != item->display.arena)
        olkChainFree(item->down.arena);
    if (item->display.arena)
        olkChainFree(item->display.arena);
    item->display.arena = arena;
    // Normal and pressed drawing now share one list in one arena, which belongs to display alone.
    // Leaving the pointer set here would invite freeing an arena that is already gone.
    item->down.arena = nullptr;
    item->display.list = item->down.list = copy;
    ipVisListGetSelectableBBox(&item->display.box, copy);
    item->down.box = item->display.box;
    item->display.dirty = 1;
    IPObj o;
    float rgb[3] = {0, 0, 0};
    int found = 0;
    float width = 1.0f;
    if (markup) {
        // Text markup is painted as filled shapes, so its C colour comes from the fill. The other
        // kinds take C from the stroke and, when something is filled, IC from the fill.
        ipAnnotItemGetFillColour(item, rgb, &found);
        for (int i = 0; i < 3; i++)
            item->colour[i] = rgb[i];
        rc = ipAnnotSetColour(item->dict, 1, rgb[0], rgb[1], rgb[2]);
        width = lineWidth;
    } else {
        // The width comes from the drawing's stroked path, or 1 when nothing is stroked, and not
        // from the lineWidth argument, which serves only the rectangle in this case.
        ipAnnotItemGetStrokeColour(item, rgb, &found, &width);
        for (int i = 0; i < 3; i++)
            item->colour[i] = rgb[i];
        rc = ipAnnotSetColour(item->dict, 1, rgb[0], rgb[1], rgb[2]);
        float fill[3];
        int filled = 0;
        ipAnnotItemGetFillColour(item, fill, &filled);
        if (rc == 0 && filled)
            rc = ipAnnotSetColour(item->dict, 0, fill[0], fill[1], fill[2]);
    }
    if (rc == 0)
        rc = ipDictPutBorderWidth(page->doc, item->dict, width, 0);
    // P is a reference, so it can be written only when the page dictionary has an object number.
    if (rc == 0 && page->dict && ipDictGetObjRef(page->dict))
        rc = ipDictPut(item->dict, ipNameIntern("P"), ipObjSetRef(ipDictGetObjRef(page->dict), &o));
    return rc;
}
// Replaces QuadPoints with the quads of the drawing, in the drawing's own coordinates; a caller
// whose drawing is in item space has to map them afterwards. A drawing without quads gives an
// empty array.
int ipAnnotWriteQuadPoints(IPPage* page, IPDict* annot, const IPVis* first)
{
    if (!annot)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotWriteQuadPoints: no annotation");
    int32_t count = 0;
    OLKQuad* quads = ipVisListGetQuads(first, &count, page);
    std::vector<float> numbers;
    for (int i = 0; quads && i < count; i++) {
        const OLKQuad& q = quads[i];
        // Eight numbers per quad, in the order upper left, upper right, lower left, lower right,
        // so two quads give 16 numbers. The corners do not run around the outline: the third one
        // is below the first.
        for (const OLKPoint* p : {&q.ul, &q.ur, &q.ll, &q.lr}) {
            numbers.push_back(p->x);
            numbers.push_back(p->y);
        }
    }
    std::free(quads);
    return fannotPutNumbers(annot, "QuadPoints", numbers);
}

// A line's L holds its two end points: those of the drawing's first painted path.
int ipAnnotWriteLine(IPPage*, IPDict* annot, const IPVis* first)
{
    if (!annot)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotWriteLine: no annotation");
    const IPVisPath* path = fannotFirstPaintedPath(first);
    std::vector<OLKPoint> points = path ? fannotPathPoints(path) : std::vector<OLKPoint>{};
    // A path with fewer than two end points has no line to describe; L stays as it was and the
    // call succeeds. With more than two, only the first and the last count.
    if (points.size() < 2)
        return 0;
    return fannotPutNumbers(annot, "L", {points.front().x, points.front().y, points.back().x, points.back().y});
}

// Ink goes to InkList, other kinds to Vertices. Both take the end points of the first painted
// path, so an InkList written here has exactly one stroke. A drawing without such a path leaves
// the old entry in place.
int ipAnnotWriteVertices(IPPage*, IPDict* annot, const IPVis* first, int ink)
{
    if (!annot)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotWriteVertices: no annotation");
    const IPVisPath* path = fannotFirstPaintedPath(first);
    if (!path)
        return 0;
    std::vector<float> numbers;
    for (const OLKPoint& p : fannotPathPoints(path)) {
        numbers.push_back(p.x);
        numbers.push_back(p.y);
    }
    if (!ink)
        return fannotPutNumbers(annot, "Vertices", numbers);
    // The points go into an inner array first and that into the outer one, because InkList has one
    // array per stroke even when there is a single stroke.
    IPArray* inner = ipArrayCreate(annot->owner, 0);
    IPArray* outer = ipArrayCreate(annot->owner, 0);
    if (!inner || !outer)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj o;
    for (float v : numbers)
        if (int rc = ipArrayAppend(inner, ipObjSetReal(v, &o)))
            return rc;
    if (int rc = ipArrayAppend(outer, ipObjSetArray(inner, &o)))
        return rc;
    return ipDictPut(annot, ipNameIntern("InkList"), ipObjSetArray(outer, &o));
}

// Reports the first filled path in tree order, inside groups too. For a NULL item or a note it
// returns before writing anything, so the caller sets found and rgb beforehand, as
// ipAnnotItemSetDrawing does.
void ipAnnotItemGetFillColour(IPAnnotItem* item, float rgb[3], int* found)
{
    if (!item || item->kind == IP_ANNOT_KIND_TEXT)
        return;
    *found = 0;
    rgb[0] = rgb[1] = rgb[2] = 0;
    for (const IPVis* v = item->display.list; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_PATH && fannotFills(static_cast<const IPVisPath*>(v)->paintOp)) {
            fannotRGB(&static_cast<const IPVisPath*>(v)->fillColour, rgb);
            *found = 1;
            return;
        }
}

void ipAnnotItemGetStrokeColour(IPAnnotItem* item, float rgb[3], int* found, float* lineWidth)
{
    *found = 0;
    if (!item || item->kind == IP_ANNOT_KIND_TEXT)
        return;
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (lineWidth)
        *lineWidth = 1.0f;
    for (const IPVis* v = item->display.list; v; v = ipVisGetNextInTree(v)) {
        // A stroked path does not end the walk, so a later one replaces its colour and width.
        // Filled text does end it and gives the colour, while the width stays that of the last
        // stroked path before it, or 1.
        if (v->kind == IP_VIS_PATH && fannotStrokes(static_cast<const IPVisPath*>(v)->paintOp)) {
            const IPVisPath* p = static_cast<const IPVisPath*>(v);
            fannotRGB(&p->strokeColour, rgb);
            if (lineWidth)
                *lineWidth = p->lineWidth;
            *found = 1;
        } else if (v->kind == IP_VIS_TEXT) {
            const IPVisText* t = static_cast<const IPVisText*>(v);
            if (t->textFlags & IP_TEXT_FILLED) {
                fannotRGB(&t->fillColour, rgb);
                *found = 1;
                return;
            }
        }
    }
}
// Switches the fill of a whole shape on or off in the drawing and in IC. Switching on affects
// paths that are stroked; switching off leaves every filled path stroked only. Notes are accepted
// and left unchanged.
int ipAnnotItemSetFill(IPAnnotItem* item, int on, const float rgb[3])
{
    if (!item || !item->dict || (on && !rgb))
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetFill: no item");
    if (item->kind == IP_ANNOT_KIND_TEXT)
        return 0;
    IPColour c = on ? ipColourRGB(rgb) : IPColour{};
    for (IPVis* v = item->display.list; v; v = fannotNextPaintable(v)) {
        if (v->kind != IP_VIS_PATH)
            continue;
        IPVisPath* p = static_cast<IPVisPath*>(v);
        if (on && fannotStrokes(p->paintOp)) {
            p->fillColour = c;
            p->paintOp = IP_PAINT_EOFILL_STROKE;
            fannotTouched(p);
            item->display.dirty = 1;
        } else if (!on && fannotFills(p->paintOp)) {
            p->paintOp = IP_PAINT_STROKE;
            fannotTouched(p);
            item->display.dirty = 1;
        }
    }
    if (on)
        return ipAnnotSetColour(item->dict, 0, rgb[0], rgb[1], rgb[2]);
    // A shape without a fill has no IC at all, and an entry that is already missing counts as
    // done.
    return ipDictGetQuietStr(item->dict, "IC", -1) ? ipAnnotDeleteKey(item->dict, "IC") : 0;
}

// Recolours only what is already filled; use ipAnnotItemSetFill to give an outline a fill. The
// entry in the dictionary is written even if no path was filled.
int ipAnnotItemSetFillColour(IPAnnotItem* item, const float rgb[3])
{
    if (!item || !item->dict || !rgb)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetFillColour: no item");
    if (item->kind == IP_ANNOT_KIND_TEXT)
        return 0;
    IPColour c = ipColourRGB(rgb);
    for (IPVis* v = item->display.list; v; v = fannotNextPaintable(v))
        if (v->kind == IP_VIS_PATH && fannotFills(static_cast<IPVisPath*>(v)->paintOp)) {
            static_cast<IPVisPath*>(v)->fillColour = c;
            fannotTouched(v);
            item->display.dirty = 1;
        }
    // For free text and text markup the fill is the annotation's main colour, kept in C and in the
    // item's colour. For shapes it is the interior colour IC, and the item's colour, which follows
    // the stroke, stays.
    bool colourIsC = item->kind == IP_ANNOT_KIND_FREETEXT || item->kind == IP_ANNOT_KIND_HIGHLIGHT
        || item->kind == IP_ANNOT_KIND_STRIKEOUT || item->kind == IP_ANNOT_KIND_UNDERLINE
        || item->kind == IP_ANNOT_KIND_SQUIGGLY;
    if (colourIsC)
        for (int i = 0; i < 3; i++)
            item->colour[i] = rgb[i];
    return ipAnnotSetColour(item->dict, colourIsC ? 1 : 0, rgb[0], rgb[1], rgb[2]);
}
int ipAnnotItemSetStrokeColour(IPPage* page, IPAnnotItem* item, const float rgb[3])
{
    if (!item || !rgb)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetStrokeColour: no item");
    // Free text also carries its colour inside its text entries, so it takes a separate path that
    // rewrites those as well.
    if (item->kind == IP_ANNOT_KIND_FREETEXT)
        return ipFreeTextAnnotSetColour(page, item, rgb);
    if (item->kind == IP_ANNOT_KIND_TEXT)
        return 0;
    IPColour c = ipColourRGB(rgb);
    for (IPVis* v = item->display.list; v; v = fannotNextPaintable(v)) {
        if (v->kind == IP_VIS_PATH && fannotStrokes(static_cast<IPVisPath*>(v)->paintOp)) {
            static_cast<IPVisPath*>(v)->strokeColour = c;
            fannotTouched(v);
        } else if (v->kind == IP_VIS_TEXT) {
            // Text is painted with its fill colour, so that is the one to change for the item's
            // main colour to show.
            static_cast<IPVisText*>(v)->fillColour = c;
            fannotTouched(v);
        }
    }
    for (int i = 0; i < 3; i++)
        item->colour[i] = rgb[i];
    item->display.dirty = 1;
    return ipAnnotSetColour(item->dict, 1, rgb[0], rgb[1], rgb[2]);
}

int ipAnnotItemSetLineWidth(IPPage* page, IPAnnotItem* item, float width)
{
    if (!item)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetLineWidth: no item");
    // Notes and highlights have no outline whose width could be set, so the call succeeds without
    // changing the drawing or BS.
    if (item->kind == IP_ANNOT_KIND_TEXT || item->kind == IP_ANNOT_KIND_HIGHLIGHT)
        return 0;
    for (IPVis* v = item->display.list; v; v = fannotNextPaintable(v))
        if (v->kind == IP_VIS_PATH && fannotStrokes(static_cast<IPVisPath*>(v)->paintOp)) {
            // Both widths are set together, as the visible width and its base value would
            // otherwise disagree.
            static_cast<IPVisPath*>(v)->lineWidth = static_cast<IPVisPath*>(v)->baseLineWidth = width;
            fannotTouched(v);
        }
    item->display.dirty = 1;
    return ipDictPutBorderWidth(page ? page->doc : nullptr, item->dict, width, 0);
}

// Replaces one colour by another throughout a drawing. It enters every group, also those the
// setters step over, so arrow heads change with their line. The result counts colours and not
// objects: a path whose fill and stroke both match adds 2.
int ipAnnotDrawingReplaceColour(IPVis* first, const float from[3], const float to[3])
{
    const IPColour match = ipColourRGB(from);
    const IPColour with = ipColourRGB(to);
    int changed = 0;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        IPColour* colours[2] = {nullptr, nullptr};
        if (v->kind == IP_VIS_PATH) {
            colours[0] = &static_cast<IPVisPath*>(v)->fillColour;
            colours[1] = &static_cast<IPVisPath*>(v)->strokeColour;
        } else if (v->kind == IP_VIS_TEXT) {
            colours[0] = &static_cast<IPVisText*>(v)->fillColour;
            colours[1] = &static_cast<IPVisText*>(v)->strokeColour;
        }
        for (IPColour* c : colours) {
            if (!c || c->family == IP_COLOUR_NONE || c->family == IP_COLOUR_PATTERN || c->family == IP_COLOUR_SHADING)
                continue;
            // The comparison is made in RGB, so a black given as grey 0 matches 0, 0, 0 as well.
            // Patterns and shadings have no single colour to compare and are passed over before
            // this.
            IPColour asRGB {};
            ipColourToRGB(&asRGB, c);
            if (ipColourCompare(&asRGB, &match) != 0)
                continue;
            // The use marker says whether the object paints with the colour:
            // the new colour keeps it.
            int32_t use = c->spaceId;
            *c = with;
            c->spaceId = use;
            fannotTouched(v);
            changed++;
        }
    }
    return changed;
}

int ipAnnotItemReplaceColour(IPPage* page, IPAnnotItem* item, float red, float green, float blue)
{
    if (!item || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemReplaceColour: no item");
    const float old[3] = {item->colour[0], item->colour[1], item->colour[2]};
    const float rgb[3] = {red, green, blue};
    // When both drawings share a list it is walked once. A second walk would find the new colour
    // already in place of the old.
    for (IPVis* first : {item->display.list, item->down.list == item->display.list ? nullptr : item->down.list})
        ipAnnotDrawingReplaceColour(first, old, rgb);
    for (int i = 0; i < 3; i++)
        item->colour[i] = rgb[i];
    // Both appearances are written now, even when the colour is back to
    // the one read (the stream holds the colour in between); a note with a
    // standard icon only takes the new C (viewers draw its icon).
    int rc = 0;
    if (item->display.list) {
        // The force mark is raised for these two writes only and then put back, so that later
        // saves decide by the item's real state again.
        int force = item->forceAppearance;
        item->forceAppearance = 1;
        rc = ipAnnotItemWriteAppearance(page, item, &item->display, 0);
        if (rc == 0 && item->down.list)
            rc = ipAnnotItemWriteAppearance(page, item, &item->down, 1);
        item->forceAppearance = force;
    }
    if (rc)
        item->display.dirty = 1; // written at save instead
    olkClearError();
    // C is set last and its result is what the caller gets. A failed appearance write has been
    // turned into the dirty mark above and is not reported.
    return ipAnnotSetColour(item->dict, 1, red, green, blue);
}
// Gives a note another icon: Name is set, the old appearance and drawings are dropped, and the
// rectangle takes the icon's size from its top left corner. rect is input and output. The
// dictionary's Rect is not written here, so the caller passes the new rectangle on, for example to
// ipAnnotItemUpdate.
int ipAnnotItemChangeIcon(IPPage* page, IPAnnotItem* item, const char* iconName, OLKRect* rect)
{
    if (!page || !item || !item->dict || !iconName || !rect)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemChangeIcon: no item");
    if (int rc = ipAnnotSetName(page->doc, item->dict, iconName))
        return rc;
    item->iconName = iconName;
    // Viewers draw a standard icon themselves; a missing AP is no failure.
    if (ipAnnotDeleteKey(item->dict, "AP"))
        olkClearError();
    // The arenas hold the drawings' objects, so any pointer into the old drawings is dead after
    // this. The test for a shared arena keeps it from being freed twice.
    if (item->down.arena && item->down.arena != item->display.arena)
        olkChainFree(item->down.arena);
    if (item->display.arena)
        olkChainFree(item->display.arena);
    item->display = IPAnnotDrawing{};
    item->down = IPAnnotDrawing{};
    item->display.mark = item->down.mark = -1.0f;
    int code = ipAnnotIconIndex(iconName);
    // As in ipAnnotItemCreate, an unknown icon name takes the size of code 1.
    fannotIconRectFromTop(code < 0 ? 1 : code + 1, rect);
    item->rect = *rect;
    item->display.box = item->down.box = *rect;
    item->forceAppearance = 1;
    return 0;
}
// Loads the stamp's drawing and fits rectangle and dictionary to it; rect is input and output.
// Other kinds are accepted and left alone. Until the drawing has loaded, the item's rectangle and
// lists stay unchanged.
int ipAnnotItemPlaceStamp(IPDoc* doc, IPPage* page, IPAnnotItem* item, OLKRect* rect, int userStamp)
{
    (void)doc;
    if (!page || !item || !item->dict || !rect)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemPlaceStamp: no item");
    if (item->kind != IP_ANNOT_KIND_STAMP)
        return 0;
    if (!item->display.arena && !(item->display.arena = olkChainCreate(16 * 1024)))
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Annot Item");
    OLKRect box{};
    // The new drawing goes into the arena the item already has. The former one is no longer used
    // but keeps its memory until that arena is freed, so repeated calls make the arena grow.
    IPVis* drawing = ipAnnotItemLoadAppearance(page, item, item->dict, 1, item->display.arena, rect, &box, userStamp);
    if (!drawing)
        return olkErrorOr(OLK_E_DOES_NOT_EXIST);
    // The stamp keeps its top-left corner and takes the drawing's size.
    rect->right = rect->left + std::fabs(box.right - box.left);
    // Example: a drawing 120 wide and 40 high placed at left 50 and top 300 gives right 170 and
    // bottom 260, whatever size the caller's rectangle had.
    rect->bottom = rect->top - std::fabs(box.top - box.bottom);
    item->rect = *rect;
    item->display.list = item->down.list = drawing;
    item->display.box = item->down.box = box;
    item->display.dirty = 1;
    // Entries change at once: the rectangle now has the drawing's size.
    if (int rc = ipAnnotSetRect(item->dict, rect))
        return rc;
    IPObj o;
    if (page->dict && ipDictGetObjRef(page->dict))
        return ipDictPut(item->dict, ipNameIntern("P"), ipObjSetRef(ipDictGetObjRef(page->dict), &o));
    return 0;
}
// Tests a point in page coordinates against the drawing. Only the top level objects are asked, so
// a group answers with its own quad and its children are not looked at one by one.
int ipAnnotItemHitTest(IPAnnotItem* item, const OLKPoint* point)
{
    if (!item || !point)
        return 0;
    // A scale close to 0 counts as not set and becomes 1; it would otherwise shrink the drawing to
    // a point here, and lead to a division by 0 in fannotPlaceForm, which applies the same rule.
    float sx = std::fabs(item->scaleX) < 0.0005f ? 1.0f : item->scaleX;
    float sy = std::fabs(item->scaleY) < 0.0005f ? 1.0f : item->scaleY;
    float dx = item->rect.left;
    float dy = item->rect.bottom;
    for (IPVis* v = item->display.list; v; v = ipVisGetNextSibling(v)) {
        OLKQuad q = v->quad;
        // The quad is a copy, so the object keeps its place in item space. With scale 2 and a
        // rectangle starting at x 100, a corner at x 10 is tested at 120.
        for (OLKPoint* p : {&q.ll, &q.ul, &q.ur, &q.lr}) {
            p->x = p->x * sx + dx;
            p->y = p->y * sy + dy;
        }
        if (quadContainsPoint(&q, point))
            return 1;
    }
    return 0;
}
namespace {

// Places a written appearance stream over the item's rectangle: its drawing
// is kept in the item's own space (free text: from its box's corner; other
// kinds: from the rectangle's corner) at scale 1, so the form's Matrix scales
// it and moves it to the origin, and BBox is the rectangle's size in the
// form's space. A Matrix the stream had when it was read is already in the
// drawing and must not apply twice.
int fannotPlaceForm(IPDoc* doc, IPAnnotItem* item, IPAnnotDrawing* drawing, int down, float width, float height)
{
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(item->dict, "AP", -1));
    if (!ap || ap->type != IPOBJ_DICT)
        return 0; // a standard note icon: viewers draw it
    IPObj* s = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, down ? "D" : "N", -1));
    if (!s || s->type != IPOBJ_STREAM)
        return 0;
    IPDict* form = ipStreamGetDict(s->v.stream);
    if (!form)
        return 0;
    float sx = std::fabs(item->scaleX) < 0.0005f ? 1.0f : item->scaleX;
    float sy = std::fabs(item->scaleY) < 0.0005f ? 1.0f : item->scaleY;
    float tx = 0, ty = 0;
    if (item->kind == IP_ANNOT_KIND_FREETEXT) {
        // Free text example: a box starting at 5 with scale 2 gives a shift of -10, so the
        // drawing's left edge lands on 5 * 2 - 10 = 0.
        tx = -drawing->box.left * sx;
        ty = -drawing->box.bottom * sy;
    }
    // This is the rectangle taken back through the Matrix. With width 200, scale 2 and shift -10,
    // x runs from 5 to 105, and the Matrix turns that into 0 to 200.
    const std::vector<float> bbox = {-tx / sx, -ty / sy, (width - tx) / sx, (height - ty) / sy};
    // A negative scale swaps the ends, so they are sorted: scale -1 and width 100 give 0 and -100,
    // written as -100 to 0.
    if (int rc = fannotPutNumbers(form, "BBox",
            {std::min(bbox[0], bbox[2]), std::min(bbox[1], bbox[3]), std::max(bbox[0], bbox[2]),
                std::max(bbox[1], bbox[3])}))
        return rc;
    return fannotPutNumbers(form, "Matrix", {sx, 0, 0, sy, tx, ty});
}

} // namespace

// Writes one drawing of the item into its appearance stream and, for a changed normal drawing, the
// point arrays too. It does not clear the dirty mark; that is left to the caller, as in
// ipPageUpdateAppearances.
int ipAnnotItemWriteAppearance(IPPage* page, IPAnnotItem* item, IPAnnotDrawing* drawing, int down)
{
    if (!page || !item || !item->dict || !drawing)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipAnnotItemWriteAppearance: no item");
    // The stream is as large as the rectangle, in whole points.
    float width = std::fabs(static_cast<float>(static_cast<int>(item->rect.right - item->rect.left)));
    float height = std::fabs(static_cast<float>(static_cast<int>(item->rect.top - item->rect.bottom)));
    // A changed drawing needs a new stream even if its colour is the one read, which the colour
    // comparison alone would miss.
    int force = item->forceAppearance || drawing->dirty ? 1 : 0;
    if (int rc = ipAnnotWriteAppearance(
            page, item->dict, item->colour, item->colourAtLoad, drawing->list, down, force, width, height))
        return rc;
    // BBox and Matrix are replaced only when the stream was due for writing. An untouched stream
    // still holds its original content, which fits the BBox and Matrix it came with.
    bool written = force || std::memcmp(item->colour, item->colourAtLoad, sizeof item->colour) != 0;
    if (written)
        if (int rc = fannotPlaceForm(page->doc, item, drawing, down, width, height))
            return rc;
    // A stamp's Rect is the rectangle its appearance was written for.
    if (written && item->kind == IP_ANNOT_KIND_STAMP)
        if (int rc = ipAnnotSetRect(item->dict, &item->rect))
            return rc;
    // A changed drawing gives the point arrays, which did not follow the
    // item while it was changed: the drawing is in the item's own space, so
    // they are mapped onto the page through the scale and the rectangle.
    if (down || !drawing->dirty || !drawing->list)
        return 0;
    // The key has to name the array that the writer chosen below fills, since the mapping at the
    // end is applied to that key.
    const char* key = nullptr;
    int rc = 0;
    switch (item->kind) {
    case IP_ANNOT_KIND_INK:
    case IP_ANNOT_KIND_POLYGON:
        key = item->kind == IP_ANNOT_KIND_INK ? "InkList" : "Vertices";
        rc = ipAnnotWriteVertices(page, item->dict, drawing->list, item->kind == IP_ANNOT_KIND_INK);
        break;
    case IP_ANNOT_KIND_LINE:
        key = "L";
        rc = ipAnnotWriteLine(page, item->dict, drawing->list);
        break;
    case IP_ANNOT_KIND_HIGHLIGHT:
    case IP_ANNOT_KIND_STRIKEOUT:
    case IP_ANNOT_KIND_UNDERLINE:
    case IP_ANNOT_KIND_SQUIGGLY:
        key = "QuadPoints";
        rc = ipAnnotWriteQuadPoints(page, item->dict, drawing->list);
        break;
    default:
        return 0;
    }
    if (rc)
        return rc;
    float sx = std::fabs(item->scaleX) < 0.0005f ? 1.0f : item->scaleX;
    float sy = std::fabs(item->scaleY) < 0.0005f ? 1.0f : item->scaleY;
    // The drawing's points are in item space: with scale 1 and a rectangle at 100, 200, the point
    // 10, 5 becomes 110, 205 on the page.
    return fannotMapPoints(item->dict, key, sx, sy, item->rect.left, item->rect.bottom);
}
// Brings the page's dictionaries up to date before a save: changed items first, then free text
// without an appearance, then form fields. Errors are cleared along the way and the result is 0 in
// every case.
int ipPageUpdateAppearances(IPPage* page)
{
    if (!page)
        return 0;
    // Only items already read can have changed: the list is not read here.
    // One item that cannot be written does not stop the save; it stays
    // changed for the next.
    for (IPAnnotItem* item = static_cast<IPAnnotItem*>(page->annotItems); item; item = item->next) {
        if (!item->display.dirty)
            continue;
        // Only the normal drawing is written here, and the mark is cleared only after success, so
        // a failed item is tried again at the next call.
        if (ipAnnotItemWriteAppearance(page, item, &item->display, 0))
            olkClearError();
        else
            item->display.dirty = 0;
    }
    // Free text that came without an appearance gets one from its DA,
    // Contents and Rect, so that every viewer shows its text.
    int64_t budget = IP_FREETEXT_PAGE_BUDGET;
    // This goes over the annotations and not the items, so it also covers a page whose items were
    // never read. The budget is one amount for the whole page.
    for (int i = 0, count = ipPageGetAnnotCount(page); i < count; i++)
        if (ipFreeTextAnnotEnsureAppearance(page, ipPageGetAnnot(page, i), &budget))
            olkClearError();
    olkClearError();
    // Changed form fields get new appearances from their records.
    ipPageRebuildFieldAppearances(page);
    return 0;
}
// Sets the colour of free text in each place that carries it: the drawing, DA, DS and, by way of
// the item's colour, later writes. It needs a text object in the drawing, because font and size
// for DA are taken from the first one.
int ipFreeTextAnnotSetColour(IPPage* page, IPAnnotItem* item, const float rgb[3])
{
    if (!page || !item || !item->dict || !rgb)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipFreeTextAnnotSetColour: no item");
    IPColour c = ipColourRGB(rgb);
    const IPVisText* firstText = nullptr;
    for (IPVis* v = item->display.list; v; v = fannotNextPaintable(v)) {
        if (v->kind == IP_VIS_PATH && fannotStrokes(static_cast<IPVisPath*>(v)->paintOp)) {
            static_cast<IPVisPath*>(v)->strokeColour = c;
            fannotTouched(v);
        } else if (v->kind == IP_VIS_TEXT) {
            static_cast<IPVisText*>(v)->fillColour = c;
            fannotTouched(v);
            if (!firstText)
                firstText = static_cast<const IPVisText*>(v);
        }
    }
    if (!firstText)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Cannot update annot stroke colour, no text in vis list");
    item->display.dirty = 1;
    for (int i = 0; i < 3; i++)
        item->colour[i] = rgb[i];
    // DA names the font as a PDF name: spaces and delimiters are escaped
    // (the formatted name carries its own "/").
    char fontBuffer[256];
    const char* font = fannotTextFontName(firstText, fontBuffer, static_cast<int>(sizeof fontBuffer));
    char name[800];
    // The font falls back to Helv when the text names none. The size in DA is rounded to a whole
    // number, so 11.6 is written as 12.
    szFormatName(font ? font : "Helv", name, sizeof name);
    // Numbers in the C locale whatever locale the program runs in.
    std::string da = std::string(name) + " " + std::to_string(std::lround(firstText->tfSize)) + " Tf";
    for (int i = 0; i < 3; i++)
        da += std::string(" ") + olkFloatToStr(rgb[i]);
    da += " rg ";
    IPString* daString = ipStringCreate(item->dict->arena, da.data(), static_cast<int>(da.size()));
    IPObj o;
    if (!daString)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictPut(item->dict, ipNameIntern("DA"), ipObjSetString(daString, &o)))
        return rc;
    // An existing DS keeps its other styling and gets only a new colour; without one, a full DS is
    // built from the drawing.
    int rc = ipDictGetQuietStr(item->dict, "DS", -1) ? ipFreeTextAnnotUpdateStrokeColour(item->dict, rgb)
                                                     : ipFreeTextAnnotWriteDS(page, item, rgb);
    if (rc)
        return rc;
    // RC is rich text with styling of its own, which would go on showing the old colour in viewers
    // that prefer it to DA and DS.
    for (const char* key : {"RC", "IT"})
        if (ipDictGetQuietStr(item->dict, key, -1) && ipAnnotDeleteKey(item->dict, key))
            return olkGetError();
    return 0;
}
// Changes just the colour inside the DS style string and keeps the rest. An annotation without a
// DS string is left alone and counts as success.
int ipFreeTextAnnotUpdateStrokeColour(IPDict* annot, const float rgb[3])
{
    if (!annot || !rgb)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipFreeTextAnnotUpdateStrokeColour: no annotation");
    IPObj* ds = fannotValue(annot, "DS");
    if (!ds || ds->type != IPOBJ_STRING || !ds->v.string)
        return 0;
    char hex[8];
    // Each component is held to 0 to 1 before scaling, so it prints as exactly two digits and six
    // fit into hex with the terminator. 0.5 becomes 127.5, rounded to 128 and printed as 80.
    auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); };
    std::snprintf(hex, sizeof hex, "%.2X%.2X%.2X", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    std::string text(ipStringGetData(ds->v.string), static_cast<size_t>(ipStringGetLength(ds->v.string)));
    // The old value may be shorter than six digits: the whole value is rebuilt.
    size_t at = text.find("color:#");
    if (at == std::string::npos) {
        text += ";color:#";
        text += hex;
    } else {
        // 7 is the length of "color:#". The old digits are replaced up to the first character that
        // is not a hex digit: with red, color:#F00; becomes color:#FF0000; and the semicolon
        // stays.
        size_t start = at + 7;
        size_t end = start;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
            end++;
        text.replace(start, end - start, hex);
    }
    IPString* s = ipStringCreate(annot->arena, text.data(), static_cast<int>(text.size()));
    if (!s)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, " ipFreeTextAnnotUpdateStrokeColour");
    IPObj o;
    return ipDictPut(annot, ipNameIntern("DS"), ipObjSetString(s, &o));
}
int ipFreeTextAnnotWriteDS(IPPage* page, IPAnnotItem* item, const float* rgb)
{
    if (!page || !item || !item->dict)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipFreeTextAnnotWriteDS: no item");
    // Font and size are read from the drawing, so a missing drawing is built first. If that fails
    // the style is still written, with Courier and 12 points.
    if (!item->display.list && ipAnnotItemRebuildAppearance(page, item))
        olkClearError();
    const IPVisText* text = nullptr;
    for (IPVis* v = item->display.list; v && !text; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            text = static_cast<const IPVisText*>(v);
    char fontBuffer[256];
    const char* family = text ? fannotTextFontName(text, fontBuffer, static_cast<int>(sizeof fontBuffer)) : nullptr;
    float size = text ? text->tfSize : 12.0f;
    const float black[3] = {0, 0, 0};
    // A NULL rgb means the item's current colour.
    const float* c = rgb ? rgb : (item ? item->colour : black);
    auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); };
    // The size with one decimal, in the C locale (a size from a hostile
    // file is kept to a sane range first).
    double sized = std::isfinite(size) ? std::min(10000.0, std::max(-10000.0, static_cast<double>(size))) : 12.0;
    // Working in whole tenths avoids printing a float: 10.25 becomes 103 tenths and is written as
    // 10.3. The sign is written separately because -5 tenths divided by 10 is 0, which would lose
    // the minus of -0.5.
    long tenths = std::lround(sized * 10.0);
    std::string ds = std::string("font: ") + (family && *family ? family : "Courier") + " "
        + (tenths < 0 ? "-" : "") + std::to_string(std::labs(tenths) / 10) + "."
        + std::to_string(std::labs(tenths) % 10) + "pt;font - stretch:Normal; text - align:left; color:#";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%.2X%.2X%.2X", byte(c[0]) & 0xFF, byte(c[1]) & 0xFF, byte(c[2]) & 0xFF);
    ds += hex;
    IPString* s = ipStringCreate(item->dict->arena, ds.data(), static_cast<int>(ds.size()));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj o;
    return ipDictPut(item->dict, ipNameIntern("DS"), ipObjSetString(s, &o));
}
namespace {

// The link's action, or NULL with 35 for any other annotation.
IPDict* fannotLinkAction(IPDict* annot, int* rc)
{
    *rc = 0;
    if (ipAnnotGetKind(annot) != IP_ANNOT_KIND_LINK) {
        *rc = OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid annotation type, not a link");
        return nullptr;
    }
    // A link without an action also gives NULL, but with rc 0, so callers have to look at rc to
    // tell it from a wrong annotation type.
    return ipDictGetQuietDict(annot, "A");
}

} // namespace

// A link without an action has nowhere to keep flags: nothing is written and the call returns 0.
// Only an annotation of another type is an error.
int ipLinkSetFlags(IPDict* annot, int flags)
{
    int rc;
    IPDict* action = fannotLinkAction(annot, &rc);
    return action ? ipDictPutIntStr(action, "Flags", flags) : rc;
}

int ipLinkGetFlags(IPDict* annot, int* flags)
{
    int rc;
    IPDict* action = fannotLinkAction(annot, &rc);
    if (rc)
        return rc;
    // A missing action, a missing entry and a value that is not an integer all read as 0. flags is
    // not written when the annotation is not a link.
    IPObj* v = fannotValue(action, "Flags");
    *flags = v && v->type == IPOBJ_INT ? v->v.i : 0;
    return 0;
}

int ipLinkSetEnd(IPDict* annot, const OLKRange* range)
{
    int rc;
    IPDict* action = fannotLinkAction(annot, &rc);
    if (rc)
        return rc;
    // Unlike the flags functions, a link without an action is an error here.
    if (!action)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "Missing key");
    // End takes the length of the range's first part, or 1 when no range is given.
    return ipDictPutIntStr(action, "End", range ? olkRangePartLength(range, 0) : 1);
}

// Sets W in the BS dictionary, creating BS when it is missing; other entries of an existing BS
// stay. With integer set the fraction is cut off, so 1.9 is written as 1.
int ipDictPutBorderWidth(IPDoc* doc, IPDict* annot, float width, int integer)
{
    if (!annot)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "ipDictPutBorderWidth: no annotation");
    IPDict* bs = ipDictGetQuietDict(annot, "BS");
    IPObj o;
    if (!bs) {
        // A caller without a document, such as ipAnnotItemSetLineWidth with no page, gets the new
        // dictionary made in the annotation's own document.
        bs = ipDictCreate(doc ? doc : annot->owner);
        if (!bs)
            return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ipDictPutBorderWidth");
        if (int rc = ipDictPut(annot, ipNameIntern("BS"), ipObjSetDict(bs, &o)))
            return rc;
    }
    if (integer)
        return ipDictPutIntStr(bs, "W", static_cast<int>(width));
    return ipDictPut(bs, ipNameIntern("W"), ipObjSetReal(width, &o));
}

// Searches the pages in order and returns the index of the first one that lists the annotation,
// counted from 0, or -1. Each page is loaded and released in turn, so a call can be slow on a long
// document.
int ipDocFindAnnotPage(IPDoc* doc, IPDict* annot)
{
    if (!doc || !annot)
        return -1;
    int count = ipDocGetPageCount(doc);
    for (int i = 0; i < count; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        // A page that cannot be loaded is skipped, so the annotation can still be found on a later
        // one.
        if (!page) {
            olkClearError();
            continue;
        }
        int found = ipPageFindAnnot(page, annot);
        ipPageRelease(page);
        if (found >= 0)
            return i;
    }
    return -1;
}

// Frees the texts, the arenas with the drawings in them, and the item. The dictionaries belong to
// the document and stay. The item must be off its page's list first, as ipPageRemoveAnnotItem sees
// to.
void ipAnnotItemFree(IPAnnotItem* item)
{
    if (!item)
        return;
    std::free(item->author);
    std::free(item->contents);
    std::free(item->subject);
    // Both drawings may name one arena, or the pressed one may have none after
    // ipAnnotItemSetDrawing. The comparison keeps a shared arena from being freed twice.
    if (item->down.arena && item->down.arena != item->display.arena)
        olkChainFree(item->down.arena);
    if (item->display.arena)
        olkChainFree(item->display.arena);
    delete item;
}

void ipAnnotItemFreeList(IPAnnotItem* list)
{
    while (list) {
        // The next pointer is read first because the item that holds it is gone after the call
        // below.
        IPAnnotItem* next = list->next;
        ipAnnotItemFree(list);
        list = next;
    }
}

// Resets the page to the state of not having read its items, so the next ipPageGetAnnotItems
// builds them anew from the dictionaries. Changes held only in the drawings are lost unless
// ipPageUpdateAppearances ran before.
void ipPageFreeAnnotItems(IPPage* page)
{
    if (!page)
        return;
    ipAnnotItemFreeList(static_cast<IPAnnotItem*>(page->annotItems));
    page->annotItems = nullptr;
}
