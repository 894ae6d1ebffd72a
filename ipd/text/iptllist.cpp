// Lists: level styles, list items and their generated markers, and the
// recognition of bullets in text read from a page.
//
// A level style records where its items stand (StartIndent, TextIndent,
// TabPos), how the bullet is drawn (Font, FontSize as a ratio of the text
// size, TextRise, Char, Raw) and, for a detected bullet, where it was found
// (GID, TabAbs, FSze, Col).
#include "iptllist.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipdocfontlist.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlreflow.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kBulletKind = "Bullet";
constexpr int kBulletChar = 0x2022;

const IPTLListFormOps* gListFormOps = nullptr;

IPDoc* tllistDoc(TLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

int tllistGalleyId(TLine* line)
{
    return line && line->galley ? ipTLGalleyGetId(line->galley) : 0;
}

// The list style array; it is made on first use, so only a missing document
// gives none.
IPArray* tllistStyles(IPDoc* doc)
{
    return doc ? ipStyleGetKindArray(doc, kBulletKind) : nullptr;
}

IPDict* tllistStyleAt(IPDoc* doc, IPArray* styles, int i)
{
    return ipObjGetDictResolved(doc, ipArrayGet(styles, i));
}

IPVisText* tllistChar(TLine* line, int i)
{
    return line && i >= 0 && i < line->numChars ? line->chars[i] : nullptr;
}

// A space of text (not a marker): the gaps between a bullet and its text.
bool tllistIsSpace(TLine* line, int i)
{
    if (ipTLCharIsMarker(line, i) || ipTLCharIsListMarker(line, i))
        return false;
    int u = ipTLGetUnichar(line, i);
    return u == 32 || u == 0xA0 || u == 0xFFFE;
}

std::string tllistFontName(const IPFont* font)
{
    char name[256] = "";
    if (font && ipFontGetName(font, name, sizeof name) < 0)
        name[0] = 0;
    return name;
}

// A subset's six capital letters and plus sign are not part of the name.
std::string tllistBaseName(const IPFont* font)
{
    std::string name = tllistFontName(font);
    if (name.size() > 7 && name[6] == '+'
        && std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    return name;
}

bool tllistIsDingbats(const IPFont* font)
{
    std::string name = tllistFontName(font);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("dingbats") != std::string::npos;
}

// The left edge of the line's galley in page space (0 without a galley).
float tllistGalleyLeft(TLine* line)
{
    OLKQuad* q = line && line->galley ? ipTLGalleyGetQuad(line->galley) : nullptr;
    return q ? std::min(q->ll.x, q->ul.x) : 0.0f;
}

bool tllistCanShow(IPFont* font, int c)
{
    int code = ipFontUnicodeToCode(font, c);
    return code >= 0 && code != 0xFFFE;
}

// The default font's bullet: the font of the library's default name (a
// standard face when none is set) when it shows U+2022, else a font of its
// family that does.
IPFont* tllistDefaultBulletFont(IPDoc* doc)
{
    const char* name = ipGetDefaultFontName();
    const char* wanted = name && *name ? name : "Helvetica";
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPFont* font = ipDocFindFontByName(doc, wanted, 0, 0);
    if (font && !tllistCanShow(font, kBulletChar))
        font = ipFontFindSubstituteForChar(doc, font, kBulletChar);
    olkErrorRestore(&saved);
    if (!font)
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No bullet found in default font (%s)", name ? name : "");
    return font;
}

// Adds one level after the last style, or the first level of a document
// without any. 0 or the error.
int tllistAddLevel(IPDoc* doc, IPArray* styles)
{
    int count = ipArrayGetCount(styles);
    IPDict* last = count > 0 ? tllistStyleAt(doc, styles, count - 1) : nullptr;
    if (count > 0 && !last)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "List style %d is not a dictionary", count);
    IPFont* font = last ? nullptr : tllistDefaultBulletFont(doc);
    if (!last && !font)
        return olkGetError();
    IPDict* style = ipStyleCreate(doc, kBulletKind);
    if (!style)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (last) {
        // The copy keeps its own Name: every level is a style of its own.
        IPObj* made = ipStyleGet(style, "Name");
        IPObj name = made ? *made : IPObj {};
        if (ipDictCopyEntries(style, last) || (made && ipStyleSetObj(style, "Name", &name)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        float si = ipStyleGetReal(last, "StartIndent");
        float ti = ipStyleGetReal(last, "TextIndent");
        float tab = ipStyleGetReal(last, "TabPos");
        ipStyleSetReal(style, "StartIndent", si - ti);
        ipStyleSetReal(style, "TabPos", (tab != 0 ? tab : si) - ti);
    } else {
        ipStyleSetInt(style, "StartIndent", 36);
        ipStyleSetInt(style, "TextIndent", -18);
        ipStyleSetPtr(style, "Font", font);
        ipStyleSetName(style, "FontName", tllistFontName(font).c_str());
        ipStyleSetReal(style, "FontSize", 1.0f);
        ipStyleSetInt(style, "Char", kBulletChar);
    }
    return ipStyleAddToKind(kBulletKind, style);
}

int tllistPutInt(TLine* line, const char* key, int value)
{
    IPObj v;
    return ipTLSetParaAttrib(line, key, ipObjSetInt(value, &v));
}

// The paragraph's "Bullet" tab stop for the style (none for level 0).
int tllistSetBulletStop(TLine* line, IPDict* style, int level)
{
    IPDict* attribs = ipTLGetParaAttribs(line);
    if (!attribs)
        return 0;
    if (IPDict* old = ipTLTabFindBullet(attribs))
        if (int rc = ipTLTabRemove(attribs, old))
            return rc;
    if (level <= 0 || !style)
        return 0;
    float pos = ipStyleGetReal(style, "TabPos");
    if (pos == 0)
        pos = ipStyleGetReal(style, "StartIndent");
    return ipTLTabAddBullet(attribs, pos) ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

int tllistDelete(TLine* line, int index)
{
    return ipTLDeleteChar(line, index);
}

// The tab after a generated bullet: a plain tab made from the text's first
// character, sized as the text.
int tllistInsertTab(TLine* line, IPVisText* templ, float size)
{
    IPDoc* doc = tllistDoc(line);
    IPVisText* tab = ipTLMakeChar(line, templ, 9, ipDocGetMarkerFont(doc), nullptr, nullptr);
    if (!tab)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipTLMakeTabChar(line, tab);
    if (size > 0)
        ipTextSetFontSizeKeep(tab, size);
    if (int rc = ipTLInsertCharObj(line, 0, tab))
        return rc;
    if (ipDocTLUndoOn(doc))
        return ipTLRecordEdit(TL_STEP_INSERT, line, 0, tab);
    return 0;
}

// A line-end character object made for the line (a paragraph mark with a
// copy of attributes, or a line break), put at the line's end.
int tllistAppendMark(TLine* line, int code, IPDict* attributes)
{
    IPVisText* last = tllistChar(line, line->numChars - 1);
    if (!last)
        return 0;
    IPVisText* mark = code == 10
        ? ipTextMakeParaMark(line->page, attributes, static_cast<IPFont*>(last->font), last->fontSize,
              last->textMatrix.e, last->textMatrix.f)
        : ipTLMakeChar(line, last, code, ipDocGetMarkerFont(tllistDoc(line)), nullptr, nullptr);
    if (!mark)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipTLInsertCharObj(line, line->numChars, mark);
}

// The previous line, when it is part of the line's paragraph, ends it: the
// line starts a paragraph of its own. 1 when a mark was added.
int tllistStartPara(TLine* line)
{
    TLine* prev = line ? line->prev : nullptr;
    if (!prev || prev->numChars == 0 || ipTLEndsPara(prev))
        return 0;
    if (tllistAppendMark(prev, 10, ipTLGetParaAttribs(prev)))
        return 0;
    return 1;
}

// The index of a bullet drawn at the line's start (spaces and markers
// before it), or -1: U+2022, or a dingbat with a character of another font
// after it. A generated bullet is not one.
int tllistBulletIndex(TLine* line)
{
    for (int i = 0; line && i < line->numChars; i++) {
        if (ipTLCharIsListMarker(line, i))
            return -1;
        if (ipTLCharIsMarker(line, i) || tllistIsSpace(line, i))
            continue;
        IPVisText* c = line->chars[i];
        IPVisText* after = tllistChar(line, i + 1);
        bool bullet = ipTLGetUnichar(line, i) == kBulletChar
            || (tllistIsDingbats(static_cast<IPFont*>(c->font)) && after && after->font != c->font);
        return bullet ? i : -1;
    }
    return -1;
}

// What a detected bullet looked like, read back from its style's "AP" form.
struct BulletTemplate {
    IPFont* font = nullptr;
    uint8_t renderMode = 0;
    float rise = 0;
    int code = 0;
    int unicode = 0;
    bool colours = false; // device colours only: others live in the form's arena
    IPColour fill {};
    IPColour stroke {};
};

bool tllistPlainColour(const IPColour& c)
{
    return !c.base && !c.tint && !c.lookup && !c.patternDict && !c.patternStream;
}

// The first text object of the style's form; false without one.
bool tllistReadTemplate(TLine* line, IPDict* style, BulletTemplate* out)
{
    IPObj* ap = ipStyleGet(style, "AP");
    if (!ap || !gListFormOps || !gListFormOps->readForm || !line->page)
        return false;
    OLKChain* arena = olkChainCreate(4096);
    if (!arena)
        return false;
    OLKErrorState saved;
    olkErrorSave(&saved);
    bool found = false;
    for (IPVis* v = gListFormOps->readForm(line->page, ap, arena); v && !found; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        const CharRecord* r = t->chars && t->chars->count > 0 ? t->chars->records() : nullptr;
        if (!r || !t->font)
            continue;
        out->font = static_cast<IPFont*>(t->font);
        out->renderMode = t->renderMode;
        out->rise = t->rise;
        out->code = r->code;
        out->unicode = r->unicode;
        out->colours = tllistPlainColour(t->fillColour) && tllistPlainColour(t->strokeColour);
        if (out->colours) {
            out->fill = t->fillColour;
            out->stroke = t->strokeColour;
        }
        found = true;
    }
    olkChainFree(arena);
    olkErrorRestore(&saved);
    return found;
}

// Keeps the detected bullet as drawn: a copy wrapped into a form, its
// reference stored under "AP" (nothing when the form cannot be made).
void tllistKeepAppearance(TLine* line, IPVisText* bullet, IPDict* style)
{
    if (!gListFormOps || !gListFormOps->wrapInForm)
        return;
    IPVisText* copy = ipTextCopyToPage(line->page, bullet);
    uint32_t ref = copy ? gListFormOps->wrapInForm(line->page, copy) : 0;
    IPObj value;
    if (!ref || ipStyleSetObj(style, "AP", ipObjSetRef(ref, &value)))
        olkClearError();
}

// A wrapped line of an item never starts with a bullet of its own.
bool tllistStartsWithBullet(TLine* line)
{
    return tllistBulletIndex(line) >= 0;
}

} // namespace

void ipTLSetListFormOps(const IPTLListFormOps* ops)
{
    gListFormOps = ops;
}

// ---------------------------------------------------------------------------
// Level styles

int ipDocGetListLevelCount(IPDoc* doc)
{
    IPArray* styles = tllistStyles(doc);
    return styles ? ipArrayGetCount(styles) : 0;
}

IPDict* ipDocGetListStyle(IPDoc* doc, int level, int galleyId)
{
    if (!doc || level < 1)
        return nullptr;
    if (level > IP_TL_MAX_LIST_LEVEL) {
        OLK_SET_ERROR(OLK_E_RANGE, "List level %d out of range", level);
        return nullptr;
    }
    // Each pass adds one level at most: the loop ends by level passes.
    for (int pass = 0; pass <= level; pass++) {
        IPArray* styles = tllistStyles(doc);
        if (!styles)
            return nullptr;
        int count = ipArrayGetCount(styles);
        if (galleyId != 0) {
            int seen = 0;
            for (int i = 0; i < count; i++) {
                IPDict* style = tllistStyleAt(doc, styles, i);
                if (style && ipStyleGetInt(style, "GID") == galleyId && ++seen == level)
                    return style;
            }
        }
        if (count >= level)
            return tllistStyleAt(doc, styles, level - 1);
        if (tllistAddLevel(doc, styles))
            return nullptr;
    }
    return nullptr;
}

int ipDocGetListStyleLevel(IPDoc* doc, IPDict* style, TLine* line)
{
    if (!doc)
        return 0;
    if (!style)
        return 1;
    int id = tllistGalleyId(line);
    int count = ipDocGetListLevelCount(doc);
    for (int n = 1; n <= count; n++)
        if (ipDocGetListStyle(doc, n, id) == style)
            return n;
    return 0;
}

float ipDocGetListIndentStep(IPDoc* doc, int a, int b)
{
    float sa = ipStyleGetReal(ipDocGetListStyle(doc, a, 0), "StartIndent");
    float sb = ipStyleGetReal(ipDocGetListStyle(doc, b, 0), "StartIndent");
    return sb - sa;
}

int ipDocDedupListStyles(IPDoc* doc)
{
    IPArray* styles = tllistStyles(doc);
    if (!styles)
        return 0;
    IPDict* prev = tllistStyleAt(doc, styles, 0);
    for (int i = 1; prev && i < ipArrayGetCount(styles);) {
        IPDict* style = tllistStyleAt(doc, styles, i);
        if (!style)
            break;
        if (ipStyleEntriesMatch(prev, style) && ipStyleEntriesMatch(style, prev)) {
            if (int rc = ipArrayDelete(styles, i))
                return rc;
            continue;
        }
        prev = style;
        i++;
    }
    olkClearError();
    return 0;
}

int ipDocSortListStyles(IPDoc* doc)
{
    IPArray* styles = tllistStyles(doc);
    if (!styles)
        return 0;
    struct Entry {
        float startIndent;
        IPObj value;
    };
    std::vector<Entry> entries;
    int count = ipArrayGetCount(styles);
    for (int i = 0; i < count; i++) {
        IPObj* value = ipArrayGet(styles, i);
        if (!value)
            return olkErrorOr(OLK_E_RANGE);
        entries.push_back({ipStyleGetReal(tllistStyleAt(doc, styles, i), "StartIndent"), *value});
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.startIndent < b.startIndent; });
    for (int i = 0; i < count; i++)
        if (int rc = ipArrayPut(styles, i, &entries[static_cast<size_t>(i)].value))
            return rc;
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Paragraphs

int ipTLParaSetList(TLine* line, IPDict* attribs, int type, int level)
{
    olkClearError();
    if (!line || !attribs)
        return 0;
    int current = ipStyleGetInt(attribs, "ListLevel");
    int currentType = ipStyleGetInt(attribs, "ListType");
    if (level == current)
        return 0;
    if (!ipGetDoBullets()) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Enable 'Do Bullets' to use bullets");
        return 0;
    }
    if (ipTLParaHasOwnFieldTab(line))
        return 0;
    IPDoc* doc = tllistDoc(line);
    if (type == 0)
        level = 0;
    if (level == 0)
        type = 0;
    if (level < 0) {
        IPDict* found = ipTLParaDetectBullet(line);
        olkClearError();
        level = ipDocGetListStyleLevel(doc, found, line);
        if (level == 0)
            type = 0;
    }
    if (level > IP_TL_MAX_LIST_LEVEL) {
        OLK_SET_ERROR(OLK_E_RANGE, "List level %d out of range", level);
        return 0;
    }
    IPDict* style = level > 0 ? ipDocGetListStyle(doc, level, tllistGalleyId(line)) : nullptr;
    // Type and level first: a changed level always writes, which gives the
    // paragraph a dictionary of its own before its tab stops change.
    if (ipDocTLUndoOn(doc) && ipTLRecordListLevel(line, currentType, current))
        return 0;
    if (tllistPutInt(line, "ListType", type) || tllistPutInt(line, "ListLevel", level))
        return 0;
    if (ipTLSetParaReal(line, "StartIndent", ipStyleGetReal(style, "StartIndent"))
        || ipTLSetParaReal(line, "TextIndent", ipStyleGetReal(style, "TextIndent")))
        return 0;
    if (tllistSetBulletStop(line, style, level))
        return 0;
    ipTLSetParaChanged(line);
    if (level != 0) {
        IPVisGalley* g = ipTLGalleyOf(line->galley);
        if (!g || !g->fromSaved)
            ipTLComputeParaAlign(line);
        olkClearError();
        if (level > 0 && ipTLParaMakeBullet(line, ipTLGetParaAttribs(line), type, level))
            return 0;
    }
    olkClearError();
    return 1;
}

int ipTLParaApplyList(TLine* line, IPDict* attribs)
{
    int type = ipStyleGetInt(attribs, "ListType");
    if (type != 0)
        ipTLParaMakeBullet(line, attribs, type, ipStyleGetInt(attribs, "ListLevel"));
    else
        ipTLParaRemoveBullets(line, attribs, 1);
    return 0;
}

int ipTLParaMakeBullet(TLine* line, IPDict* attribs, int type, int level)
{
    (void)attribs;
    IPDoc* doc = tllistDoc(line);
    if (!doc)
        return 0;
    IPDict* style = ipDocGetListStyle(doc, level, tllistGalleyId(line));
    if (!style)
        return level < 1 ? 0 : olkErrorOr(OLK_E_DOES_NOT_EXIST);
    // A detected bullet is made as it was drawn; otherwise from the style.
    BulletTemplate templ;
    bool drawn = tllistReadTemplate(line, style, &templ);
    IPFont* font = drawn ? templ.font : ipStyleGetFont(style);
    if (!font) {
        olkClearError();
        return 0;
    }
    float ratio = ipStyleGetReal(style, "FontSize");
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    int c = ipStyleGetInt(style, "Char");
    if (c <= 0 || c > 0xFFFF)
        c = kBulletChar;
    TLine* first = ipTLGetParaStart(line);
    if (!first)
        return 0;
    if (first->numChars == 0 || !ipTLCharIsListMarker(first, 0)) {
        while (first->numChars > 1 && tllistIsSpace(first, 0))
            if (int rc = tllistDelete(first, 0))
                return rc;
        // A literal bullet in the bullet's face gives way to the generated one.
        IPVisText* lead = tllistChar(first, 0);
        if (lead && !ipTLCharIsMarker(first, 0) && ipTLGetUnichar(first, 0) == c
            && tllistBaseName(static_cast<IPFont*>(lead->font)) == tllistBaseName(font)) {
            if (int rc = tllistDelete(first, 0))
                return rc;
            // The gap after it, spaces or a tab found in it, gives way to the
            // generated tab.
            while (first->numChars > 1
                && (tllistIsSpace(first, 0) || (!ipTLCharIsListMarker(first, 0) && ipTextIsTab(first->chars[0]))))
                if (int rc = tllistDelete(first, 0))
                    return rc;
        }
        IPVisText* next = tllistChar(first, 0);
        float size = next ? ipTextGetSizeOf(next) : 0;
        if (next && ipTLCharIsParaMark(first, 0) && ipStyleGetReal(style, "FSze") > 0)
            size = ipStyleGetReal(style, "FSze");
        if (!(size > 0) || !std::isfinite(size))
            size = 12;
        if (int rc = tllistInsertTab(first, next, size))
            return rc;
        int raw = drawn ? templ.code : ipStyleGetInt(style, "Raw");
        if (drawn && templ.unicode > 0)
            c = templ.unicode;
        int rc = raw > 0 && raw <= 0xFFFF ? ipTLInsertCode(first, 0, raw, font, size * ratio)
                                          : ipTLInsertChar(first, 0, c, font, size * ratio, nullptr, nullptr);
        if (rc)
            return rc;
        IPVisText* bullet = first->chars[0];
        IPVisText* tab = tllistChar(first, 1);
        for (IPVisText* t : {bullet, tab}) {
            t->runFlags |= IP_RUN_LIST_MARKER;
            t->privateDict = next ? next->privateDict : nullptr;
            t->decoration = nullptr;
        }
        if (raw > 0 && bullet->chars && bullet->chars->count > 0)
            bullet->chars->records()[0].unicode = static_cast<uint16_t>(c);
        if (type == 2 && drawn) {
            // The bullet as it was drawn, colours included.
            bullet->rise = templ.rise;
            bullet->renderMode = templ.renderMode;
            if (templ.colours) {
                bullet->fillColour = templ.fill;
                bullet->strokeColour = templ.stroke;
            }
        } else if (type == 2) {
            // The bullet's own look; the fill stays that of the text.
            bullet->rise = ipStyleGetReal(style, "TextRise");
            bullet->renderMode &= IP_TEXT_MODE_KEEP;
        }
        if (type == 2)
            OLK_LOG("Using col: %04x for '%s'", static_cast<unsigned>(ipStyleGetInt(style, "Col")),
                tllistFontName(font).c_str());
        ipTLSetChanged(first);
    }
    return ipTLParaRemoveBullets(first, attribs, 2);
}

int ipTLParaRemoveBullets(TLine* line, IPDict* attribs, int mode)
{
    (void)attribs;
    TLine* first = ipTLGetParaStart(line);
    if (!first)
        return 0;
    for (TLine* l = first; l; l = l->next) {
        int i = l == first && mode == 2 ? 2 : 0;
        while (i < l->numChars && !ipTLCharIsParaMark(l, i)) {
            if (ipTLCharIsListMarker(l, i)) {
                if (int rc = tllistDelete(l, i))
                    return rc;
                ipTLSetChanged(l);
            } else {
                i++;
            }
        }
        if (ipTLEndsPara(l))
            break;
    }
    if (mode == 1)
        return tllistSetBulletStop(first, nullptr, 0);
    return 0;
}

int ipTLChainRefreshLists(TLine* line)
{
    if (!line || !ipGetDoBullets() || ipTLParaHasOwnFieldTab(line) || ipDocGetListLevelCount(tllistDoc(line)) == 0)
        return 0;
    for (TLine* p = ipTLGetFirst(line); p; p = ipTLGetNextPara(p)) {
        IPDict* attribs = ipTLGetParaAttribs(p);
        if (attribs && p->changed && ipStyleGet(attribs, "ListType"))
            ipTLParaApplyList(p, attribs);
    }
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Recognition

IPDict* ipTLMakeListStyle(TLine* line, int index)
{
    IPDoc* doc = tllistDoc(line);
    IPVisText* bullet = tllistChar(line, index);
    if (!doc || !bullet)
        return nullptr;
    if (tllistStartPara(line)) {
        ipTLComputeParaAlign(line->prev);
        ipTLComputeIndents(line);
        olkClearError();
    }
    int t = index + 1;
    while (t < line->numChars && (tllistIsSpace(line, t) || ipTLCharIsMarker(line, t)))
        t++;
    IPVisText* text = tllistChar(line, t);
    if (!text || ipTLCharIsParaMark(line, t))
        return nullptr;
    float bulletX = bullet->textMatrix.e;
    float textX = text->textMatrix.e;
    float offset = bulletX - line->chars[0]->textMatrix.e;
    float left = tllistGalleyLeft(line);
    IPDict* style = ipDictCreate(doc);
    if (!style)
        return nullptr;
    ipStyleSetName(style, "Type", kBulletKind);
    float paraTextIndent = ipTLGetParaReal(line, "TextIndent");
    if (std::lround(paraTextIndent) != 0) {
        ipStyleSetReal(style, "TextIndent", offset + paraTextIndent);
        ipStyleSetReal(style, "StartIndent", ipTLGetParaReal(line, "StartIndent"));
    } else {
        float tx = static_cast<float>(std::lround(textX));
        float bx = static_cast<float>(std::lround(bulletX));
        ipStyleSetReal(style, "StartIndent", tx - left);
        ipStyleSetReal(style, "TextIndent", bx - tx);
    }
    ipStyleSetInt(style, "TabPos", static_cast<int>(textX - left + 0.5f));
    ipStyleSetInt(style, "TabAbs", static_cast<int>(textX + 0.5f));
    auto* font = static_cast<IPFont*>(bullet->font);
    ipStyleSetPtr(style, "Font", font);
    ipStyleSetName(style, "FontName", tllistFontName(font).c_str());
    float textSize = ipTextGetSizeOf(text);
    float bulletSize = ipTextGetSizeOf(bullet);
    ipStyleSetReal(style, "FontSize", textSize > 0 ? bulletSize / textSize : 1.0f);
    ipStyleSetReal(style, "FSze", textSize);
    ipStyleSetReal(style, "TextRise", bullet->rise);
    const CharRecord* record = bullet->chars && bullet->chars->count > 0 ? bullet->chars->records() : nullptr;
    ipStyleSetInt(style, "Char", record ? record->unicode : kBulletChar);
    ipStyleSetInt(style, "Raw", record ? record->code : 0);
    uint32_t rgb = 0;
    if (ipColourToRGBPacked(line->page, &rgb, &bullet->fillColour))
        olkClearError();
    ipStyleSetInt(style, "Col", static_cast<int>(rgb));
    ipStyleSetInt(style, "GID", tllistGalleyId(line));
    if (IPDict* same = ipStyleFindBullet(doc, style))
        return same;
    IPDict* made = ipStyleCreate(doc, kBulletKind);
    if (!made)
        return nullptr;
    if (ipDictCopyEntries(made, style))
        return nullptr;
    tllistKeepAppearance(line, bullet, made);
    if (ipStyleAddToKind(kBulletKind, made) || ipDocSortListStyles(doc))
        return nullptr;
    return made;
}

IPDict* ipTLLineDetectBullet(TLine* line)
{
    int i = tllistBulletIndex(line);
    return i < 0 ? nullptr : ipTLMakeListStyle(line, i);
}

IPDict* ipTLParaDetectBullet(TLine* line)
{
    return ipTLLineDetectBullet(ipTLGetParaStart(line));
}

int ipTLDetectLists(TLine* line)
{
    IPDoc* doc = tllistDoc(line);
    if (!doc || !ipGetDoBullets())
        return 0;
    ipDocDedupListStyles(doc);
    int made = 0;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        IPDict* style = ipTLLineDetectBullet(l);
        olkClearError();
        if (!style)
            continue;
        // A wrapped line under the item's text continues the item.
        TLine* next = l->next;
        if (ipTLEndsPara(l) && next && next->numChars > 0 && !ipTLCharIsListMarker(next, 0)
            && !tllistStartsWithBullet(next)
            && ipTLGetParaReal(next, "TextIndent") < 1.5f
            && std::fabs(ipTLGetParaReal(next, "StartIndent") - ipStyleGetReal(style, "StartIndent")) < 1.5f) {
            IPDict* own = ipTLGetParaAttribs(l);
            float endIndent = std::min(ipTLGetParaReal(l, "EndIndent"), ipTLGetParaReal(next, "EndIndent"));
            if (own && !ipTLRemoveChar(l, l->numChars - 1) && !tllistAppendMark(l, 13, nullptr)
                && !ipTLSetParaDict(l, own))
                ipTLSetParaReal(l, "EndIndent", endIndent);
            olkClearError();
        }
        if (l->prev && l->prev->numChars > 0 && !ipTLEndsPara(l->prev) && tllistStartPara(l)) {
            ipTLComputeSpaceAfterChain(ipTLGetFirst(l));
            olkClearError();
        }
        // A bulleted line after this one starts its own paragraph before
        // this one's attributes change.
        if (!ipTLEndsPara(l) && l->next && tllistStartsWithBullet(l->next))
            tllistStartPara(l->next);
        IPDict* attribs = ipTLGetParaAttribs(l);
        if (attribs && ipTLParaSetList(l, attribs, 2, -1)) {
            ipTLSetParaReal(l, "EndIndent", ipTLGetParaReal(l, "EndIndent") - 1);
            made++;
        }
        olkClearError();
    }
    if (made && ipTLReflowChain(ipTLGetFirst(line), nullptr))
        olkClearError();
    return made;
}

// ---------------------------------------------------------------------------
// Undo

int ipTLUndoListLevel(IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info)
{
    (void)sel;
    (void)record;
    auto* s = static_cast<const TLStepListLevel*>(step);
    TLine* line = s ? s->line : nullptr;
    if (!line)
        return 0;
    IPVisGalley* g = ipTLGalleyOf(line->galley);
    if (g && g->deleted)
        return 0;
    if (int rc = tllistPutInt(line, "ListType", s->listType))
        return rc;
    if (int rc = tllistPutInt(line, "ListLevel", s->level))
        return rc;
    IPDict* style = s->level > 0 ? ipDocGetListStyle(tllistDoc(line), s->level, tllistGalleyId(line)) : nullptr;
    olkClearError();
    if (int rc = tllistSetBulletStop(line, style, s->level))
        return rc;
    ipTLSetParaChanged(line);
    if (info)
        info->textChanged = 1;
    return 0;
}
