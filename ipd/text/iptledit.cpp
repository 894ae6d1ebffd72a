// Inserting and deleting the characters of editable text lines, the
// appenders layout uses, marker characters, Unicode to font codes and font
// size changes.
#include "iptledit.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontembed.h"
#include "ipfontencoding.h"
#include "ipfontunicode.h"
#include "ipglyphlist.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptlinsert.h"
#include "iptline.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Step types of the text undo store.
constexpr int kTeditStepDelete = 2;
constexpr int kTeditStepInsert = 3;

IPDoc* teditDoc(TLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

bool teditIsMarkerFont(const IPFont* font)
{
    return font && (ipFontGetTypeFlags(font) & IP_FONT_UNUSABLE);
}

bool teditIsMarker(const IPVisText* t)
{
    return t && teditIsMarkerFont(static_cast<const IPFont*>(t->font)) && (t->textFlags & IP_TEXT_MARKER);
}

int teditCode(const IPVisText* t)
{
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : -1;
}

int teditUnicode(const IPVisText* t)
{
    if (!t || !t->chars || t->chars->count == 0)
        return -1;
    const CharRecord& r = t->chars->records()[0];
    return t->runFlags & IP_RUN_UNICODE ? r.code : r.unicode;
}

bool teditIsParaMark(const IPVisText* t)
{
    int code = teditCode(t);
    return teditIsMarker(t) && (code == 10 || code == 1);
}

bool teditIsSuperScript(IPVisText* t)
{
    IPObj* v = t ? ipVisGetProp(t, "SuperScript") : nullptr;
    if (!v)
        return false;
    if (v->type == IPOBJ_BOOL)
        return ipObjGetInt(v) != 0;
    return ipObjGetReal(v) != 0;
}

// Whether the font draws c: the font check, or without a program to check
// against, the font's own mapping.
bool teditCanShow(IPFont* font, int c)
{
    if (!font || teditIsMarkerFont(font))
        return false;
    OLKErrorState saved;
    olkErrorSave(&saved);
    int needsGlyph = 0;
    bool ok = ipFontCheckChar(font, c, nullptr, &needsGlyph, 0) == 0;
    if (!ok && !ipFontGetRawFont(font))
        ok = ipFontMapUnicode(font, c, 1) >= 0;
    olkErrorRestore(&saved);
    // A space the font shows only as a positioned gap has no glyph to draw.
    if (ok && c == 32 && needsGlyph == 0)
        ok = false;
    return ok;
}

// The next code point of UTF-8 text, or -1 at its end.
int teditNextUtf8(const char** p)
{
    const auto* s = reinterpret_cast<const unsigned char*>(*p);
    if (!*s)
        return -1;
    int c = *s++;
    if (c >= 0xC0 && (*s & 0xC0) == 0x80) {
        c = ((c & 0x1F) << 6) | (*s++ & 0x3F);
    }
    *p = reinterpret_cast<const char*>(s);
    return c;
}

// The record the per-thread insertion settings go back to.
struct TeditSettings {
    int raw;
    int missing;
    int missingCount;
    int added;
};

TeditSettings teditSaveSettings()
{
    int count = 0;
    ipGetMissingCharList(&count);
    return {ipGetRawCharCodes(), ipGetMissingChars(), count, ipGetCharsAdded()};
}

int teditFamilyKey(IPFont* font, char* key)
{
    char name[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    key[0] = 0;
    if (!font || ipFontGetName(font, name, sizeof name) <= 0)
        return 0;
    ipFontNameGetFamilyName(font, key, name, family, 1);
    olkClearError();
    return key[0] != 0;
}

// The font's symbol class: 4 Symbol-like, 5 Dingbats-like, 6 another symbol
// font, 0 not a symbol font.
int teditSymbolClass(IPFont* font)
{
    if (!font)
        return 0;
    if (font->encoding == IP_FONT_ENC_SYMBOL || font->encoding == IP_FONT_ENC_ZAPFDINGBATS)
        return font->encoding;
    return font->symbolState == 1 || font->symbolMark ? 6 : 0;
}

// The font for a character made at a marker: the typing font there, else
// the paragraph's default font, else the chain's most common font.
IPFont* teditTextFontAt(TLine* line, int index)
{
    IPFont* f = ipTLGetTypingFont(line, index, nullptr, nullptr);
    if (!f || teditIsMarkerFont(f)) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        f = ipStyleGetFont(ipTLGetParaAttribs(line));
        olkErrorRestore(&saved);
    }
    if (!f || teditIsMarkerFont(f)) {
        float size = 0;
        f = ipTLGetMostCommonFont(line, &size);
    }
    return teditIsMarkerFont(f) ? nullptr : f;
}

// Puts one record (unicode, code) in place of the object's characters.
int teditSetRecord(IPPage* page, IPVisText* t, int unicode, int code)
{
    CharString* s = ipCharStringAlloc(page->arena, 1);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    s->count = 1;
    CharRecord* r = s->records();
    if (t->chars && t->chars->count > 0)
        *r = t->chars->records()[0];
    else
        std::memset(r, 0, sizeof *r);
    r->unicode = static_cast<uint16_t>(unicode);
    r->code = static_cast<uint16_t>(code);
    t->chars = s;
    return 0;
}

void teditSetProps(IPVisText* t, IPDict* dict)
{
    IPDict* copy = dict ? ipDictCopy(dict) : nullptr;
    if (copy) {
        ipObjSetDict(copy, &t->props);
        t->propsOwned = 1;
    } else {
        t->props.type = IPOBJ_NULL;
        t->propsOwned = 0;
    }
}

// Whether a character made with this value and code is a line marker. The
// character decides, not the font code: subset fonts number their glyphs
// from 1, so a letter's code may well be 10 or 13. A copy of a template's
// code is a marker when the template was one.
bool teditMakesMarker(const IPVisText* templ, int unicode, int code, int raw)
{
    if (raw || code >= 32)
        return false;
    if (unicode != -1)
        return unicode < 32;
    int value = teditUnicode(templ);
    return teditIsMarker(templ) || ipTextIsTab(templ) || (value >= 0 && value < 32);
}

// How much larger than its font size a Type 3 font draws its em (its
// FontMatrix against the thousandth of other fonts), when a character of
// another font takes a Type 3 character's style; 0 otherwise.
float teditType3EmFactor(IPFont* from, IPFont* to)
{
    if (!from || !to || from == to || teditIsMarkerFont(from) || teditIsMarkerFont(to)
        || !(ipFontGetTypeFlags(from) & IP_FONT_TYPE3) || (ipFontGetTypeFlags(to) & IP_FONT_TYPE3))
        return 0;
    const IPMatrix* m = ipFontGetMatrix(from);
    float em = m ? std::sqrt(m->c * m->c + m->d * m->d) : 0;
    if (!(em > 0) || !std::isfinite(em))
        return 0;
    float factor = em / 0.001f;
    return factor > 1e-4f && factor < 1e4f ? factor : 0;
}

// A font other than font that shows c, or NULL.
IPFont* teditSubstitute(IPDoc* doc, IPFont* font, int c)
{
    if (!doc || !font || teditIsMarkerFont(font))
        return nullptr;
    IPFont* sub = ipFontFindSubstituteForChar(doc, font, c);
    // Vertical text takes its substitute under a vertical encoding too: a
    // horizontal character in a vertical line would turn the line.
    if (sub && ipFontGetWMode(font) == 1 && ipFontGetWMode(sub) == 0)
        sub = ipFontGetVerticalTwin(doc, sub);
    olkClearError();
    return sub && sub != font && teditCanShow(sub, c) ? sub : nullptr;
}

// The tracked character is about to go: it moves to the line's last other
// character when it stood after, else to the character before (across
// lines), or the one after when there is none; the after-flag says whether
// that character will end its line.
void teditMoveTracked(IPDoc* doc, TLine* line, int index)
{
    int n = line->numChars;
    if (doc->trackedAfter && n > 1) {
        doc->trackedChar = line->chars[index == n - 1 ? n - 2 : n - 1];
        return;
    }
    IPVisText* to = nullptr;
    bool ends = false;
    if (index > 0) {
        to = line->chars[index - 1];
        ends = index == n - 1;
    } else if (TLine* prev = ipTLGetPrevNonEmpty(line)) {
        to = prev->chars[prev->numChars - 1];
        ends = true;
    } else if (index + 1 < n) {
        to = line->chars[index + 1];
        ends = index + 1 == n - 1;
    } else if (TLine* next = ipTLGetNextNonEmpty(line)) {
        to = next->chars[0];
        ends = next->numChars == 1;
    }
    doc->trackedChar = to;
    doc->trackedAfter = ends ? 1 : 0;
}

int teditInsert(TLine* line, int k, int c, IPFont* f, float s, const IPColour* fill, const IPColour* stroke);

int teditInsertExpansion(TLine* line, int k, const char* expansion, IPFont* f, float s, const IPColour* fill,
    const IPColour* stroke)
{
    int at = k;
    for (const char* p = expansion;;) {
        int u = teditNextUtf8(&p);
        if (u < 0)
            return 0;
        int before = line->numChars;
        if (int rc = teditInsert(line, at, u, f, s, fill, stroke))
            return rc;
        at += line->numChars - before;
    }
}

int teditInsert(TLine* line, int k, int c, IPFont* f, float s, const IPColour* fill, const IPColour* stroke)
{
    IPDoc* doc = teditDoc(line);
    if (k > line->numChars)
        k = line->numChars;
    const IPFont* requested = f;
    // The character whose style typing here takes.
    int fallback = 0;
    IPVisText* style = ipTLGetStyleChar(line, k, &fallback);
    if (!style)
        style = ipTLGetTemplateChar(line);
    if (!style)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No character to take the style from");
    // Zeroed whole: a reset sets the family and components only, and the
    // new character takes every field (base space, tint) of the copy.
    IPColour paraFill {}, paraStroke {};
    if (!fill && !stroke && teditIsMarker(style)) {
        ipColourReset(&paraFill);
        ipColourReset(&paraStroke);
        ipTLGetParaColours(line, &paraFill, &paraStroke);
        fill = &paraFill;
        if (ipTLGetParaAttrib(line, "SSwatch"))
            stroke = &paraStroke;
        olkClearError();
    }
    if (!f)
        f = static_cast<IPFont*>(style->font);
    // Straight quotes typed with smart quotes on open after a space or at the
    // line's start and close after anything else.
    if (ipGetSmartQuotes() && (c == '"' || c == '\'')) {
        int before = k > 0 ? teditUnicode(line->chars[k - 1]) : -1;
        bool opening = before < 0 || before == 32 || before == 0xFFFE || before == 0xA0 || before < 32;
        c = c == '"' ? (opening ? 0x201C : 0x201D) : (opening ? 0x2018 : 0x2019);
    }
    if (c != 1 && c != 10 && c != 13 && c != 0xFFFE) {
        IPFont* alternate = ipTLFindAlternateFont(line, f, c);
        if (alternate && alternate != f)
            f = alternate;
        else if (!f || teditIsMarkerFont(f))
            f = teditTextFontAt(line, k);
        if (!f)
            return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No font for the character");
        if (!teditCanShow(f, c)) {
            IPFont* sub = teditSubstitute(doc, f, c);
            if (c == 32) {
                if (IPVisText* spacer = ipTLFindSpacer(line)) {
                    style = spacer;
                    c = 0xFFFE;
                } else if (sub) {
                    f = sub;
                } else {
                    c = 0xFFFE;
                }
            } else if (sub) {
                f = sub;
            } else if (const char* expansion = ipTLGetLigatureExpansion(c)) {
                return teditInsertExpansion(
                    line, k, expansion, const_cast<IPFont*>(requested), s, fill, stroke);
            } else {
                ipNoteMissingChar(c);
                ipSetRawCharCodes(1);
            }
        }
    }
    IPVisText* t = ipTLMakeChar(line, style, c, f, fill, stroke);
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A Type 3 font's size is in its own glyph space: a character set in
    // another font beside it takes the size its em is drawn at.
    if (std::fabs(s) <= 0.0005f)
        if (float factor = teditType3EmFactor(static_cast<IPFont*>(style->font), static_cast<IPFont*>(t->font));
            factor > 0 && std::fabs(factor - 1) > 0.001f)
            ipTextSetFontSizeKeep(t, t->fontSize * factor);
    if (c == 32 || c == 0xFFFE) {
        // A space takes no spacing of its own: justification sets it.
        t->charSpace = t->wordSpace = 0;
    }
    t->textMatrix.f = line->origin.y;
    if (k == 0)
        t->textMatrix.e = line->origin.x;
    if (c == 10 && line->next)
        line->next->changed = 1;
    if (std::fabs(s) > 0.0005f)
        ipTextSetFontSizeKeep(t, s);
    if (int rc = ipTLInsertCharObj(line, k, t))
        return rc;
    ipSetCharsAdded(ipGetCharsAdded() + 1);
    if (ipDocTLUndoOn(doc))
        if (int rc = ipTLRecordEdit(kTeditStepInsert, line, k, t))
            return rc;
    return 0;
}

// The ligature and compatibility characters a font may lack, with the text
// they stand for (UTF-8).
struct TeditExpansion {
    int c;
    const char* text;
};
constexpr TeditExpansion kTeditExpansions[] = {
    {0x0132, "IJ"}, {0x0133, "ij"}, {0x01C4, "DZ"}, {0x01C7, "LJ"}, {0x01C8, "Lj"}, {0x01C9, "lj"},
    {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x02BB, "'"}, {0x02BC, "'"}, {0x02BD, "`"}, {0x02C4, "^"}, {0x2024, "."}, {0x2025, ".."},
    {0x2026, "..."}, {0x203C, "!!"}, {0x203D, "?!"}, {0x203E, "-"}, {0x2100, "a/c"}, {0x2101, "a/s"},
    {0x2102, "C"}, {0x2103, "\xC2\xB0" "C"}, {0x2105, "c/o"}, {0x2106, "c/u"}, {0x2109, "\xC2\xB0" "F"},
    {0x2114, "lb"}, {0x2115, "'N'"}, {0x2116, "No"}, {0x2117, "(p)"}, {0x2120, "SM"}, {0x2121, "TEL"},
    {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"}, {0x2156, "2/5"}, {0x2157, "3/5"}, {0x2158, "4/5"},
    {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"}, {0x215C, "3/8"}, {0x215D, "5/8"}, {0x215E, "7/8"},
    {0x215F, "1/"}, {0x2160, "I"}, {0x2161, "II"}, {0x2162, "III"}, {0x2163, "IV"}, {0x2164, "V"},
    {0x2165, "VI"}, {0x2166, "VII"}, {0x2167, "VIII"}, {0x2168, "IX"}, {0x2169, "X"}, {0x216A, "XI"},
    {0x216B, "XII"}, {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"}, {0x2174, "v"}, {0x2175, "vi"},
    {0x2176, "vii"}, {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"}, {0x217A, "xi"}, {0x217B, "xii"},
    {0x2212, "-"}, {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0xFB05, "ft"}, {0xFB06, "st"},
};

const char* const kTeditDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

} // namespace

// ---------------------------------------------------------------------------
// Inserting and deleting

int ipTLInsertChar(TLine* line, int index, int c, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke)
{
    if (!line || !line->page || !line->page->arena)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    if (index < 0)
        return 0;
    // Characters are stored as 16-bit values: callers pass code units.
    if (c < 0 || c > 0xFFFF)
        return OLK_SET_ERROR(OLK_E_RANGE, "Character out of range");
    // Raw codes are switched on for one character at most; the caller's
    // setting, and on failure the missing-character flag, come back whatever
    // happens. The count keeps the characters that stayed in the line.
    TeditSettings saved = teditSaveSettings();
    int rc = teditInsert(line, index, c, font, size, fill, stroke);
    ipSetRawCharCodes(saved.raw);
    if (rc) {
        ipResetMissingChars(saved.missing);
        ipTrimMissingCharList(saved.missingCount);
    }
    return rc;
}

int ipTLInsertCode(TLine* line, int index, int code, IPFont* font, float size)
{
    if (!line || !line->page || !line->page->arena)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    if (index < 0)
        return 0;
    if (index > line->numChars)
        index = line->numChars;
    IPVisText* style = ipTLGetStyleChar(line, index, nullptr);
    if (!style)
        style = ipTLGetTemplateChar(line);
    if (!style)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No character to take the style from");
    if (!font)
        font = static_cast<IPFont*>(style->font);
    // Raw, so a low code is a glyph of the font rather than a line marker;
    // the stored value is a font code, not a Unicode value to map again.
    IPVisText* t = ipTLCloneChar(line, style, code, font, nullptr, nullptr, code, 1);
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    t->runFlags &= static_cast<uint16_t>(~IP_RUN_UNICODE);
    t->textMatrix.f = line->origin.y;
    if (index == 0)
        t->textMatrix.e = line->origin.x;
    if (std::fabs(size) > 0.0005f)
        ipTextSetFontSizeKeep(t, size);
    if (int rc = ipTLInsertCharObj(line, index, t))
        return rc;
    ipSetCharsAdded(ipGetCharsAdded() + 1);
    if (ipDocTLUndoOn(teditDoc(line)))
        return ipTLRecordEdit(kTeditStepInsert, line, index, t);
    return 0;
}

int ipTLRemoveChar(TLine* line, int index)
{
    if (!line || !line->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    if (index < 0 || index >= line->numChars)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTLRemoveChar");
    IPVisText* t = line->chars[index];
    IPDoc* doc = teditDoc(line);
    if (ipDocTLUndoOn(doc))
        if (int rc = ipTLRecordEdit(kTeditStepDelete, line, index, t))
            return rc;
    // Where the character stood: the rest of the line closes up from there.
    OLKPoint pen = {t->textMatrix.e, t->textMatrix.f};
    std::memmove(line->chars + index, line->chars + index + 1,
        sizeof(IPVisText*) * static_cast<size_t>(line->numChars - index - 1));
    line->numChars--;
    // A form that loses text is written anew at save.
    if (!(doc && doc->buildingTextLines))
        ipVisMarkEnclosingFormsModified(t);
    // Unlinked only: the undo store may still hold the object.
    ipPageRemoveVis(line->page, t);
    t->next = nullptr;
    t->prev = nullptr;
    if (!(doc && doc->buildingTextLines)) {
        if (index > 0) {
            IPVisText* before = line->chars[index - 1];
            pen = {before->textMatrix.e, before->textMatrix.f};
            if (!teditIsMarker(before) && before->chars && before->chars->count > 0)
                ipCharGetPoints(before->chars->records() + before->chars->count - 1, nullptr, &pen);
        }
        ipTLRepositionFrom(line, index, &pen);
    }
    ipTLComputeBBox(line);
    line->needsLayout = 1;
    line->changed = 1;
    return 0;
}

int ipTLDeleteChar(TLine* line, int index)
{
    if (!line || !line->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    if (index < 0 || index == line->numChars)
        return 0;
    if (index > line->numChars)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTLDeleteChar");
    IPDoc* doc = teditDoc(line);
    IPVisText* t = line->chars[index];
    IPVisText* nextMark = nullptr;
    IPDict* keptAttribs = nullptr;
    if (index == line->numChars - 1 && teditIsParaMark(t)) {
        bool later = false;
        for (TLine* l = line->next; l && !later; l = l->next)
            later = l->numChars > 0;
        if (!later)
            return 0; // the chain's last paragraph mark stays
        TLine* prev = ipTLGetPrevNonEmpty(line);
        if ((teditCode(t) == 10 && line->numChars > 1) || (prev && !ipTLEndsWithParaMark(prev))) {
            keptAttribs = t->props.type == IPOBJ_DICT ? t->props.v.dict : nullptr;
            ipTLGetParaAttribs(ipTLGetNextNonEmpty(line), &nextMark);
        }
    }
    // The tracked character moves to a neighbour that stays.
    if (doc && doc->trackedChar == t)
        teditMoveTracked(doc, line, index);
    if (int rc = ipTLRemoveChar(line, index))
        return rc;
    if (nextMark && nextMark != t) {
        // The joined paragraph keeps the first paragraph's attributes.
        TLUndoParaDict old = {nextMark->props.type == IPOBJ_DICT ? nextMark->props.v.dict : nullptr};
        if (ipDocTLUndoOn(doc))
            if (int rc = ipTLUndoSave(ipDocGetSelection(doc), nextMark, &old, sizeof old, IP_TL_UNDO_PARA_DICT,
                    ipTLGetPageNum(line)))
                return rc;
        teditSetProps(nextMark, keptAttribs);
        ipTLSetParaChanged(line);
    }
    return 0;
}

IPFont* ipTLFindAlternateFont(TLine* line, IPFont* font, int c)
{
    if (!font || !line)
        return font;
    if (font->dict && ipDictFindEntryStr(font->dict, "OffDisc"))
        return font;
    char wanted[IP_FONT_NAME_SIZE];
    if (!teditFamilyKey(font, wanted))
        return font;
    char key[IP_FONT_NAME_SIZE];
    IPFont* checked = nullptr;
    auto sameFamily = [&](IPVisText* t) -> IPFont* {
        auto* f = static_cast<IPFont*>(t->font);
        if (!f || f == font || f == checked || teditIsMarkerFont(f) || teditUnicode(t) != c)
            return nullptr;
        checked = f;
        return teditFamilyKey(f, key) && std::strcmp(key, wanted) == 0 ? f : nullptr;
    };
    for (TLine* l = line; l; l = l->prev)
        for (int i = l->numChars - 1; i >= 0; i--)
            if (IPFont* f = sameFamily(l->chars[i]))
                return f;
    for (TLine* l = line->next; l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (IPFont* f = sameFamily(l->chars[i]))
                return f;
    return font;
}

const char* ipTLGetLigatureExpansion(int c)
{
    if (c >= 0x2070 && c <= 0x2079)
        return kTeditDigits[c - 0x2070];
    if (c >= 0x2080 && c <= 0x2089)
        return kTeditDigits[c - 0x2080];
    for (const TeditExpansion& e : kTeditExpansions)
        if (e.c == c)
            return e.text;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Appenders

namespace {

// Where an append goes: before a final paragraph mark, line break or code-1 mark.
int teditAppendIndex(TLine* line)
{
    int n = line->numChars;
    if (n > 0) {
        IPVisText* last = line->chars[n - 1];
        int code = teditCode(last);
        if (teditIsMarker(last) && (code == 10 || code == 13 || code == 1))
            return n - 1;
    }
    return n;
}

bool teditSameAttribs(IPDict* a, IPDict* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    IPObj x, y;
    ipObjSetDict(a, &x);
    ipObjSetDict(b, &y);
    return ipObjEqual(&x, &y) != 0;
}

} // namespace

int ipTLAppendSpacer(TLine* line, IPVisText* other)
{
    if (!line || !line->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    // The last character in a text font gives the style (the marks at the
    // line's end have no space width to give).
    IPVisText* templ = nullptr;
    for (int i = line->numChars - 1; i >= 0 && !templ; i--)
        if (!teditIsMarkerFont(static_cast<IPFont*>(line->chars[i]->font)))
            templ = line->chars[i];
    if (!templ && (line->numChars > 0 || line->prev))
        templ = ipTLGetTemplateChar(line);
    IPVisText* t = nullptr;
    if (templ) {
        t = ipTextMakeSpacer(line->page, templ, 0, templ->fontSize);
    } else {
        t = ipTextMakeParaMark(line->page, nullptr, nullptr, line->fontSize, line->origin.x, line->origin.y);
        if (t && teditSetRecord(line->page, t, 0xFFFE, 0xFFFE))
            t = nullptr;
        if (t) {
            t->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
            t->markerChar = 0;
        }
    }
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!templ || !other || !teditSameAttribs(templ->attribs, other->attribs))
        t->attribs = nullptr;
    return ipTLInsertCharObj(line, teditAppendIndex(line), t);
}

int ipTLAppendHyphen(TLine* line, TLHyphenHook hook, void* data)
{
    if (!line || !line->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    IPDoc* doc = teditDoc(line);
    int at = teditAppendIndex(line);
    IPFont* font = teditTextFontAt(line, at);
    int c = 0;
    if (teditCanShow(font, '-')) {
        c = '-';
    } else if (teditCanShow(font, 0xAD)) {
        c = 0xAD;
    } else if (hook && hook(line, data) == 0) {
        c = -1;
    } else if (IPFont* sub = teditSubstitute(doc, font, 0xAD)) {
        font = sub;
        c = 0xAD;
    } else if (IPFont* sub2 = teditSubstitute(doc, font, '-')) {
        font = sub2;
        c = '-';
    } else {
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No Hyphen character in font");
    }
    olkClearError();
    if (c > 0) {
        if (int rc = ipTLInsertChar(line, at, c, font, 0, nullptr, nullptr))
            return rc;
    }
    // The hyphens at the line's end go again at the next justification.
    for (int i = line->numChars - 1; i >= 0; i--) {
        IPVisText* t = line->chars[i];
        int u = teditUnicode(t);
        if (u == '-' || u == 0xAD) {
            ipVisSetIntProp(doc, t, "SoftHyphen", 1);
            continue;
        }
        if (teditIsMarker(t) || u == 32 || u == 0xFFFE)
            continue;
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Line-end tests

int ipTLEndsWithSoftHyphen(TLine* line)
{
    return line && line->numChars > 0 && ipTextIsSoftHyphen(line->chars[line->numChars - 1]) ? 1 : 0;
}

int ipTLEndsWithLineBreak(TLine* line)
{
    if (!line || line->numChars == 0)
        return 0;
    IPVisText* t = line->chars[line->numChars - 1];
    return teditIsMarker(t) && teditCode(t) == 13 ? 1 : 0;
}

int ipTLEndsWithParaMark(TLine* line)
{
    return line && line->numChars > 0 && teditIsParaMark(line->chars[line->numChars - 1]) ? 1 : 0;
}

namespace {

// A letter that meets the next line's letter with no space between (text
// of scripts written without spaces is left alone).
bool teditWordLetter(TLine* line, int index)
{
    if (ipTLCharIsMarker(line, index) || ipTextIsSoftHyphen(line->chars[index]))
        return false;
    int u = ipTLGetUnichar(line, index);
    return u > 32 && u != 0xFFFE && u != '-' && u != 0xAD && u < 0x2E80;
}

} // namespace

int ipTLJoinsNextWord(TLine* line)
{
    // Empty lines between (a box's unused lines) do not part the words.
    TLine* next = line ? line->next : nullptr;
    while (next && next->numChars == 0)
        next = next->next;
    return line && line->numChars > 0 && next && next->numChars > 0 && teditWordLetter(line, line->numChars - 1)
            && teditWordLetter(next, 0)
        ? 1
        : 0;
}

// ---------------------------------------------------------------------------
// Character objects

IPVisText* ipTLFindSpacer(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (teditCode(l->chars[i]) == 0xFFFE)
                return l->chars[i];
    return nullptr;
}

IPVisText* ipTLGetTemplateChar(TLine* line)
{
    if (!line)
        return nullptr;
    for (TLine* l = line->prev; l; l = l->prev)
        for (int i = l->numChars - 1; i >= 0; i--)
            if (!teditIsMarkerFont(static_cast<IPFont*>(l->chars[i]->font)))
                return l->chars[i];
    return line->numChars > 0 ? line->chars[0] : nullptr;
}

IPVisText* ipTLMakeChar(TLine* line, IPVisText* templ, int c, IPFont* font, const IPColour* fill,
    const IPColour* stroke)
{
    if (!line || !templ) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line or template");
        return nullptr;
    }
    int code = c;
    int raw = 0;
    if (c == 0xFFFE) {
        code = 0xFFFE;
    } else if (c == -1) {
        code = ipTextIsTab(templ) ? 9 : teditCode(templ);
    } else if (c >= 32) {
        if (ipGetRawCharCodes()) {
            raw = 1;
        } else {
            IPFont* mapping = font && !teditIsMarkerFont(font) ? font : teditTextFontAt(line, line->numChars);
            if (c == 32 && teditSymbolClass(mapping) == 6) {
                code = 0xFFFE;
            } else {
                code = ipFontUnicodeToCode(mapping, c);
                if (code < 0)
                    return nullptr;
            }
        }
    }
    return ipTLCloneChar(line, templ, c, font, fill, stroke, code, raw);
}

IPVisText* ipTLCloneChar(TLine* line, IPVisText* templ, int unicode, IPFont* font, const IPColour* fill,
    const IPColour* stroke, int code, int raw)
{
    IPPage* page = line ? line->page : nullptr;
    if (!page || !page->arena || !templ) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line or template");
        return nullptr;
    }
    IPDoc* doc = page->doc;
    IPFont* marker = ipDocGetMarkerFont(doc);
    IPVisText* t = ipTextCopyToPage(page, templ);
    if (!t) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Character copy");
        return nullptr;
    }
    if (unicode == -1 && doc && doc->trackedChar == templ)
        doc->trackedChar = t;
    bool tabOrList = ipTextIsTab(templ) || (templ->runFlags & IP_RUN_LIST_MARKER);
    t->attribs = templ->attribs && !tabOrList ? ipDictCopy(templ->attribs) : nullptr;
    t->font = font;
    t->tabCount = 0;
    uint8_t keep = templ->renderMode & IP_TEXT_MODE_KEEP;
    if (doc && doc->ocrCorrection)
        t->renderMode = static_cast<uint8_t>(keep | 3);
    else if ((templ->renderMode & IP_TEXT_MODE_MASK) == 3)
        t->renderMode = keep;
    ipVisSetNoDraw(t, 0);
    if (unicode != -1)
        t->savedWordSpace = 0;
    int value = unicode == -1 ? teditUnicode(templ) : unicode;
    if (value < 0)
        value = code;
    if (code == 0xFFFE) {
        // A positioning space stays in a text font: its advance is that
        // font's space width, and the marker font keeps no width tables.
        if (teditIsMarkerFont(font))
            if (IPFont* f = teditTextFontAt(line, line->numChars))
                t->font = f;
        t->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
        t->markerChar = 0;
        t->rise = 0;
    } else if (teditMakesMarker(templ, unicode, code, raw)) {
        t->font = marker;
        if (code == 10 || code == 1) {
            teditSetProps(t, ipTLGetParaAttribs(line));
            olkClearError();
        }
        t->textFlags |= IP_TEXT_MARKER;
        t->markerChar = static_cast<uint16_t>(code);
        if (IPColour* invisible = ipGetInvisibleCol())
            t->fillColour = *invisible;
        t->renderMode = static_cast<uint8_t>((t->renderMode & IP_TEXT_MODE_KEEP) | 3);
        t->rise = 0;
    } else {
        t->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
        t->markerChar = 0;
        if (templ->props.type == IPOBJ_DICT)
            teditSetProps(t, templ->props.v.dict);
        if (teditIsMarkerFont(font)) {
            if (IPFont* f = teditTextFontAt(line, line->numChars))
                t->font = f;
            ipColourReset(&t->fillColour);
        } else if (teditIsMarker(templ) && teditUnicode(templ) != 32) {
            ipColourReset(&t->fillColour);
        }
        if ((t->renderMode & IP_TEXT_MODE_MASK) == 3 && teditIsMarker(templ))
            t->renderMode &= IP_TEXT_MODE_KEEP;
        uint8_t bit = t->renderMode & IP_TEXT_MODE_KEEP;
        if (fill && stroke) {
            t->renderMode = static_cast<uint8_t>(bit | 2);
            t->fillColour = *fill;
            t->strokeColour = *stroke;
        } else if (fill) {
            t->renderMode = bit;
            t->fillColour = *fill;
        } else if (stroke) {
            t->renderMode = static_cast<uint8_t>(bit | 1);
            t->strokeColour = *stroke;
        }
        if (ipGetShowInvisibles())
            t->renderMode |= IP_TEXT_MODE_KEEP;
    }
    if (teditSetRecord(page, t, value, code))
        return nullptr;
    if (raw)
        t->runFlags |= IP_RUN_UNICODE;
    else
        t->runFlags &= static_cast<uint16_t>(~IP_RUN_UNICODE);
    t->runFlags &= static_cast<uint16_t>(~(IP_RUN_LIST_MARKER | IP_RUN_TAB));
    if (code == 9)
        t->runFlags |= IP_RUN_TAB;
    return t;
}

IPVisText* ipTextMakeSpacer(IPPage* page, IPVisText* templ, float width, float size)
{
    if (!page || !page->arena || !templ) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page or template");
        return nullptr;
    }
    IPVisText* t = ipTextCopyToPage(page, templ);
    if (!t || teditSetRecord(page, t, 0xFFFE, 0xFFFE)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Spacer");
        return nullptr;
    }
    // In the template's font (see ipTLCloneChar); a marker template has none to give.
    if (teditIsMarkerFont(static_cast<IPFont*>(templ->font)) || !templ->font)
        t->font = ipDocGetMarkerFont(page->doc);
    t->textFlags &= static_cast<uint8_t>(~IP_TEXT_MARKER);
    t->markerChar = 0;
    t->runFlags &= static_cast<uint16_t>(~(IP_RUN_TAB | IP_RUN_LIST_MARKER | IP_RUN_UNICODE));
    t->tabCount = 0;
    // After the template along its baseline.
    float a = templ->textMatrix.a, b = templ->textMatrix.b;
    float len = std::sqrt(a * a + b * b);
    if (len > 0) {
        t->textMatrix.e += width * a / len;
        t->textMatrix.f += width * b / len;
    } else {
        t->textMatrix.e += width;
    }
    if (size > 0 && std::fabs(size - t->fontSize) > 0.0005f)
        ipTextSetFontSize(t, size);
    t->charSpace = t->wordSpace = t->savedCharSpace = t->savedWordSpace = 0;
    return t;
}

int ipFontUnicodeToCode(IPFont* font, int u)
{
    if (!font || !font->dict)
        return u;
    OLKErrorState saved;
    olkErrorSave(&saved);
    int code = ipFontMapUnicode(font, u, 0);
    if (code >= 0) {
        olkErrorRestore(&saved);
        return code;
    }
    int cls = teditSymbolClass(font);
    if (cls == 4 || cls == 5) {
        const char* names[256] = {};
        ipFontBaseEncodingNames(names, cls);
        for (int i = 0; i < 256; i++) {
            if (!names[i] || ipGlyphNameUnicode(names[i]) != u)
                continue;
            for (int j = 0; j < 256; j++)
                if (font->glyphNames[j] && std::strcmp(font->glyphNames[j], names[i]) == 0) {
                    olkErrorRestore(&saved);
                    return j;
                }
            break;
        }
    } else if (u == 32) {
        olkErrorRestore(&saved);
        return 0xFFFE;
    }
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "No such character in font");
    return -1;
}

// ---------------------------------------------------------------------------
// Sizes and positions

namespace {

float teditRound2(float v)
{
    return std::round(v * 100.0f) / 100.0f;
}

} // namespace

void ipTextSetFontSize(IPVisText* text, float size)
{
    if (!text || !std::isfinite(size))
        return;
    float current = text->fontSize;
    float stored = size;
    float c = 0;
    if (teditIsSuperScript(text)) {
        // Drawn at 0.625 of the size asked for.
        c = current == 0 ? size : size / (current / 0.625f);
        stored = size * 0.625f;
    } else {
        c = current == 0 ? size : size / current;
    }
    text->charSpace *= c;
    text->wordSpace *= c;
    text->savedCharSpace *= c;
    text->savedWordSpace *= c;
    text->fontSize = teditRound2(stored);
    text->tfSize = teditRound2(text->tfSize * c);
    text->textMatrix.a *= c;
    text->textMatrix.b *= c;
    text->textMatrix.c *= c;
    text->textMatrix.d *= c;
}

void ipTextSetFontSizeKeep(IPVisText* text, float size)
{
    ipTextSetFontSize(text, size);
    if (text)
        text->nominalSize = text->fontSize;
}

float ipTextGetHeight(IPVisText* text, float size)
{
    if (!text)
        return size;
    return teditIsSuperScript(text) ? size / 0.625f : text->fontSize;
}

float ipTextGetSizeOf(IPVisText* text)
{
    if (!text)
        return 0;
    return teditIsSuperScript(text) ? text->fontSize / 0.625f : text->fontSize;
}

int ipTLCanShowStr(TLine* line, int index, const IChar* str, IPFont* font, int* failing)
{
    if (failing)
        *failing = 0;
    if (!str)
        return 1;
    if (!font)
        font = teditTextFontAt(line, index);
    IPDoc* doc = teditDoc(line);
    for (const IChar* p = str; *p; p++) {
        int c = *p;
        if (c < 33 || c == 0xFFFE || teditCanShow(font, c))
            continue;
        if (teditSubstitute(doc, font, c))
            continue;
        bool expanded = false;
        if (const char* expansion = ipTLGetLigatureExpansion(c)) {
            expanded = true;
            for (const char* q = expansion;;) {
                int u = teditNextUtf8(&q);
                if (u < 0)
                    break;
                if (!teditCanShow(font, u)) {
                    expanded = false;
                    break;
                }
            }
        }
        if (!expanded) {
            if (failing)
                *failing = c;
            return 0;
        }
    }
    return 1;
}

void ipTLNormaliseBulletRise(TLine* line)
{
    if (!line || line->numChars <= 2)
        return;
    int n = line->numChars - 1;
    while (n >= 0) {
        int u = teditUnicode(line->chars[n]);
        if (!(teditIsMarker(line->chars[n]) || u == 32 || u == 0xFFFE || u == 0xA0))
            break;
        n--;
    }
    int j = 0;
    while (j < line->numChars && line->chars[j]->rise == 0)
        j++;
    if (!(j > 0 && j < n))
        return;
    int raised = 0;
    for (int i = j; i < n; i++) {
        if (!(line->chars[i]->rise > 0))
            return;
        raised++;
    }
    if (raised < 8 || j > raised)
        return;
    // The tops of the first character and of character j in the line's upright frame.
    const OLKQuad& lq = line->quad;
    float angle = std::atan2(lq.lr.y - lq.ll.y, lq.lr.x - lq.ll.x);
    float cs = std::cos(-angle), sn = std::sin(-angle);
    auto top = [&](const IPVisText* t) {
        float y1 = t->quad.ul.x * sn + t->quad.ul.y * cs;
        float y2 = t->quad.ur.x * sn + t->quad.ur.y * cs;
        return std::max(y1, y2);
    };
    float vdiff = std::fabs(top(line->chars[j]) - top(line->chars[0])) / 2;
    IPDoc* doc = teditDoc(line);
    for (int i = j; i <= n; i++) {
        line->chars[i]->rise = 0;
        if (ipVisGetProp(line->chars[i], "SuperScript"))
            ipVisSetIntProp(doc, line->chars[i], "SuperScript", 0);
    }
    for (int i = 0; i < j; i++) {
        float size = line->chars[i]->fontSize;
        line->chars[i]->rise = size > 0 ? -(vdiff / size) : 0;
    }
    line->needsLayout = 1;
    line->changed = 1;
}
