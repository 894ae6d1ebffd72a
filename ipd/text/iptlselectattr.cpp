// Character attributes over a text selection: the common value of each
// attribute over the selected characters, and the setters that change them
// one character at a time with an undo record each, then mark the touched
// lines for the caller's reflow.
#include "iptlselect.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipselect.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlreplace.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One selected character and where it stands.
struct AttrChar {
    // Both pointers are borrowed: line->chars[index] was text when the list was built. A list goes
    // out of date as soon as characters move between lines or indexes, so it is built afresh for
    // each query or edit.
    TLine* line;
    int index;
    IPVisText* text;
};

// The selected characters in chain order (empty for a stale selection).
std::vector<AttrChar> attrChars(TLSelection* selection)
{
    std::vector<AttrChar> out;
    // A selection lacking either end gives an empty list, which each caller must be ready for.
    if (!selection || !selection->first || !selection->last)
        return out;
    int index = 0, lastIndex = 0;
    TLine* line = ipTLSelectGetStart(selection, &index);
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    // Only the first line starts at index; the step sets it to 0 for the lines after it. A
    // selection from index 3 of a five-character line to index 1 of the next gives 3, 4, 0, 1. If
    // the end's line cannot be found, the loop does not run at all.
    for (; line && lastLine; line = line->next, index = 0) {
        int to = line == lastLine ? lastIndex : line->numChars - 1;
        // The end index is inclusive, and the test against numChars keeps the walk inside the
        // line's array whatever lastIndex says.
        for (int i = index; i <= to && i < line->numChars; i++)
            out.push_back({line, i, line->chars[i]});
        if (line == lastLine)
            break;
    }
    return out;
}

// A marker of the text lines (paragraph mark, line break, tab); position
// spaces are markers too, but draw like text and take colours.
bool attrIsMarkerFont(const AttrChar& c)
{
    return ipTLCharIsMarker(c.line, c.index) != 0;
}
bool attrIsMarker(const AttrChar& c)
{
    return attrIsMarkerFont(c) || ipTextIsPositionSpace(c.text);
}
bool attrIsListMarker(const AttrChar& c)
{
    return (c.text->runFlags & IP_RUN_LIST_MARKER) != 0;
}
// A character drawn in a font of the document (not the marker font).
bool attrHasOrdinaryFont(const AttrChar& c)
{
    return !attrIsMarkerFont(c) && c.text->font;
}
bool attrIsParaMark(const AttrChar& c)
{
    return ipTLCharIsParaMark(c.line, c.index) != 0;
}
bool attrIsBreakMark(const AttrChar& c)
{
    return ipTLCharIsBreak(c.line, c.index) != 0;
}

int attrFirstUnicode(const IPVisText* t)
{
    // Only the first record counts, so a character holding several records is judged by its first
    // value. A character without records gives 0.
    return t->chars && t->chars->count > 0 ? int(t->chars->records()[0].unicode) : 0;
}

IPFont* attrFont(const IPVisText* t)
{
    return static_cast<IPFont*>(t->font);
}

IPDoc* attrDoc(TLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

IPSelect* attrStore(TLine* line)
{
    // A line without a page has no document, and so no undo store; the callers take a null store
    // as "edit without a record".
    IPDoc* doc = attrDoc(line);
    return doc ? ipDocGetSelection(doc) : nullptr;
}

int attrSave(const AttrChar& c, const void* values, int size, int kind)
{
    // With no store to write to, the save counts as done and the caller's edit goes ahead.
    IPSelect* sel = attrStore(c.line);
    if (!sel)
        return 0;
    return ipTLUndoSave(sel, c.text, values, size, kind, ipTLGetPageNum(c.line));
}

bool attrSuperScript(IPVisText* t)
{
    return ipVisGetIntProp(t, "SuperScript") != 0;
}

// The size the character stands for: a raised or lowered character is drawn
// at 0.625 of it.
float attrNominalSize(IPVisText* t)
{
    // An ordinary character stands for its own fontSize. For a raised one with nominalSize 7.5 the
    // result is 7.5 / 0.625 = 12, so it reads as the 12 unit text around it. Only when nominalSize
    // is not set does the drawn fontSize take its place.
    if (!attrSuperScript(t))
        return t->fontSize;
    float unfitted = t->nominalSize > 0 ? t->nominalSize : t->fontSize;
    return unfitted / 0.625f;
}

// Spacing in thousandths of the character's size, rounded half away from 0.
long attrThousandths(float value, float size)
{
    // A spacing of 0.6 at size 12 gives 0.6 * 1000 / 12 = 50. A size of zero or one that is not
    // finite gives 0, which keeps the division away from it.
    if (size == 0 || !std::isfinite(size))
        return 0;
    return std::lround(double(value) * 1000.0 / double(size));
}

// The family name of a font without its subset tag (family is 512 bytes).
bool attrFamilyOf(IPFont* font, char* family, char* key = nullptr)
{
    // The buffer is emptied before anything can fail, so a caller that ignores the result still
    // holds a terminated string. ipTLSelectSetFontStyle counts on this.
    family[0] = 0;
    char name[IP_FONT_NAME_SIZE];
    char keyBuffer[IP_FONT_NAME_SIZE];
    if (!font || ipFontGetName(font, name, sizeof name) <= 0)
        return false;
    // The caller may pass its own key buffer of IP_FONT_NAME_SIZE bytes, as attrStyleOf does to
    // look up the style; otherwise the key goes to a local buffer and is dropped.
    ipFontNameGetFamilyName(font, key ? key : keyBuffer, name, family, 1);
    return family[0] != 0;
}

int attrStyleOf(IPFont* font)
{
    if (!font)
        return 0;
    char family[IP_FONT_NAME_SIZE], key[IP_FONT_NAME_SIZE];
    // With no family name there is no key to look up, so the style is asked of the font alone.
    if (!attrFamilyOf(font, family, key))
        return ipFontGetStyle(nullptr, font);
    return ipFontGetStyle(key, font);
}

// Whether the font draws the character with a glyph of its own.
bool attrFontShows(IPFont* font, int c)
{
    if (!font || (ipFontGetTypeFlags(font) & IP_FONT_UNUSABLE))
        return false;
    // A failed probe is an answer here, not an error, so the error state from before it is put
    // back whatever the probe does.
    OLKErrorState saved;
    olkErrorSave(&saved);
    int needsGlyph = 0;
    // A zero result means that the font has the character. If the check fails and ipFontGetRawFont
    // gives nothing for the font, its Unicode mapping decides instead: a code of 0 or more counts
    // as shown.
    bool ok = ipFontCheckChar(font, c, nullptr, &needsGlyph, 0) == 0;
    if (!ok && !ipFontGetRawFont(font))
        ok = ipFontMapUnicode(font, c, 1) >= 0;
    olkErrorRestore(&saved);
    return ok;
}

IPFont* attrSubstitute(IPDoc* doc, IPFont* font, int c)
{
    if (!doc || !font)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPFont* sub = ipFontFindSubstituteForChar(doc, font, c);
    olkErrorRestore(&saved);
    // The suggestion is tested again before it is accepted: it must be another font and must
    // really show the character. Callers can therefore use any non-null result without a check of
    // their own.
    return sub && sub != font && attrFontShows(sub, c) ? sub : nullptr;
}

void attrMarkLinesChanged(TLSelection* selection)
{
    ipTLSelectMarkLinesChanged(selection);
}

// The change stamp of the touched paragraphs and characters, the lines laid
// out again when asked.
int attrMarkChange(TLSelection* selection, bool relayout)
{
    return ipTLSelectMarkChange(selection, relayout ? 1 : 0);
}

// The steps that let undo put the selection's lines back as they were: the
// selection, the chain's snapshots and the reflow that follows.
int attrBeginLayoutChange(TLSelection* selection, int mode)
{
    // This must run before the first character changes, because the snapshots have to show the
    // lines as they stood. The first step that fails ends the rest, and the setters then return
    // before they touch a character.
    if (int rc = ipTLRecordSelection(selection))
        return rc;
    if (int rc = ipTLRecordChainSnapShots(selection->line))
        return rc;
    return ipTLRecordReflow(selection, mode);
}

void attrPageEdited(const AttrChar& c)
{
    // The page may be missing, but the forms around the character are marked in either case.
    if (c.line->page)
        ipPageSetEdited(c.line->page);
    ipVisMarkEnclosingFormsModified(c.text);
}

int attrSetSize(const AttrChar& c, float size)
{
    // The old value is saved before it is overwritten, and a failed save leaves the character as
    // it was. attrSetRise keeps the same order.
    TLUndoSize before {c.text->fontSize};
    if (int rc = attrSave(c, &before, sizeof before, IP_TL_UNDO_SIZE))
        return rc;
    ipTextSetFontSize(c.text, size);
    attrPageEdited(c);
    return 0;
}

int attrSetRise(const AttrChar& c, float rise)
{
    TLUndoRise before {c.text->rise};
    if (int rc = attrSave(c, &before, sizeof before, IP_TL_UNDO_RISE))
        return rc;
    c.text->rise = rise;
    attrPageEdited(c);
    return 0;
}

int attrSetSuperScript(const AttrChar& c, int value)
{
    IPObj v;
    ipObjSetInt(value, &v);
    IPObj* old = ipVisGetProp(c.text, "SuperScript");
    // Asking for 0 on a character that has no such property changes nothing, so neither a property
    // nor an undo record is made for it.
    if (!old && value == 0)
        return 0;
    return ipTLCharSetSuperScript(c.line, c.text, &v);
}

bool attrEmptyValue(const IPObj* value)
{
    // Null, false, zero, an empty name and an empty string all count as empty, and
    // ipTLSelectSetCharAttr turns such a value into a deletion of the key. Types not listed in the
    // switch, such as arrays, count as values even when they hold nothing.
    if (!value)
        return true;
    switch (value->type) {
    case IPOBJ_NULL: return true;
    case IPOBJ_BOOL:
    case IPOBJ_INT: return ipObjGetInt(value) == 0;
    case IPOBJ_REAL: return ipObjGetReal(value) == 0;
    case IPOBJ_NAME: {
        const char* s = ipNameGetStr(ipObjGetName(value));
        return !s || !*s;
    }
    case IPOBJ_STRING: {
        int length = 0;
        ipObjGetString(value, &length);
        return length == 0;
    }
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

IPFont* ipTLSelectGetCommonFont(TLSelection* selection, float* size)
{
    // -1 stands for "no common size" and is set first, so that an empty selection reports it too.
    if (size)
        *size = -1;
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return nullptr;
    IPFont* font = nullptr;
    bool fontMixed = false;
    float firstSize = -1;
    bool sizeMixed = false;
    // When the selection starts on a marker, the paragraph's own Font and FontSize are the values
    // that the characters after it must match. The font is held as a pointer inside an object of
    // the operator type, hence the type test before the cast.
    if (attrIsMarkerFont(chars[0])) {
        IPObj* f = ipTLGetParaAttrib(chars[0].line, "Font");
        if (f && f->type == IPOBJ_OPERATOR)
            font = static_cast<IPFont*>(f->v.ptr);
        firstSize = ipTLGetParaReal(chars[0].line, "FontSize");
        if (firstSize <= 0)
            firstSize = -1;
    }
    bool first = true;
    for (const AttrChar& c : chars) {
        if (attrIsMarkerFont(c) || attrIsListMarker(c))
            continue;
        // The first ordinary character sets the font only if the paragraph gave none; otherwise it
        // is compared like the others.
        if (first && !font)
            font = attrFont(c.text);
        else if (attrFont(c.text) != font)
            fontMixed = true;
        // Comparing nominal sizes lets a raised character drawn at 7.5 agree with the text of 12
        // around it. Differences of up to 0.05 are taken as the same size.
        float s = attrNominalSize(c.text);
        if (first && firstSize < 0)
            firstSize = s;
        else if (std::fabs(s - firstSize) > 0.05f)
            sizeMixed = true;
        first = false;
    }
    // Font and size are judged apart: one font at sizes 10 and 12 returns that font with a size of
    // -1.
    if (size)
        *size = sizeMixed ? -1 : firstSize;
    return fontMixed ? nullptr : font;
}

char* ipTLSelectGetCommonFontName(TLSelection* selection, int* marker)
{
    if (marker)
        *marker = 0;
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return nullptr;
    std::string name;
    bool have = false;
    // The marker result tells the caller that the selection starts on a marker, and it is set
    // whether or not the paragraph's font yields a family name.
    if (attrIsMarkerFont(chars[0])) {
        if (marker)
            *marker = 1;
        IPObj* f = ipTLGetParaAttrib(chars[0].line, "Font");
        char family[IP_FONT_NAME_SIZE];
        if (f && f->type == IPOBJ_OPERATOR && attrFamilyOf(static_cast<IPFont*>(f->v.ptr), family)) {
            name = family;
            have = true;
        }
    }
    for (const AttrChar& c : chars) {
        // Position spaces and hidden characters are passed over here, so a stray font on one of
        // them does not make the family count as mixed.
        if (attrIsMarker(c) || attrIsListMarker(c) || ipTextIsHidden(c.text))
            continue;
        char family[IP_FONT_NAME_SIZE];
        if (!attrFamilyOf(attrFont(c.text), family))
            continue;
        // "EditControl" at the start gives way to the next family found and is not held against
        // it. After that, the first family that differs ends the search with null.
        if (!have || name == "EditControl") {
            name = family;
            have = true;
        } else if (name != family) {
            return nullptr;
        }
    }
    if (!have)
        return nullptr;
    // The cut to 100 bytes comes after the comparisons, which therefore work on the full names.
    if (name.size() > 100)
        name.resize(100);
    // The copy comes from olkmalloc and passes to the caller, who must release it. Null can mean
    // no family, mixed families or a failed allocation.
    char* out = static_cast<char*>(olkmalloc(name.size() + 1, "ipTLSelectGetCommonFontName"));
    if (out)
        std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

char* ipTLSelectGetFontName(TLSelection* selection)
{
    int marker = 0;
    return ipTLSelectGetCommonFontName(selection, &marker);
}

int ipTLSelectIsBold(TLSelection* selection)
{
    // This keeps a selection that holds nothing but markers from counting as bold.
    bool any = false;
    for (const AttrChar& c : attrChars(selection)) {
        if (attrIsMarker(c) || attrIsListMarker(c))
            continue;
        any = true;
        // Simulated weight counts as bold too, so a character that ipTLSelectSetFontStyle could
        // only fake still reads as bold.
        if (!(attrStyleOf(attrFont(c.text)) & IP_STYLE_BOLD) && !c.text->fakeBold)
            return 0;
    }
    return any ? 1 : 0;
}

int ipTLSelectGetFontStyle(TLSelection* selection)
{
    int style = -1;
    for (const AttrChar& c : attrChars(selection)) {
        if (attrIsMarker(c) || attrIsListMarker(c))
            continue;
        int s = attrStyleOf(attrFont(c.text));
        if (style < 0)
            style = s;
        else if (style != s) {
            // Differing styles fall back to 0, and the bold test below can still add its bit. A
            // bold character beside a bold italic one gives 0 here and then IP_STYLE_BOLD, the
            // part they share.
            style = 0;
            break;
        }
    }
    if (style < 0)
        style = 0;
    if (ipTLSelectIsBold(selection))
        style |= IP_STYLE_BOLD;
    return style;
}

int ipTLSelectIsItalic(TLSelection* selection)
{
    bool any = false;
    for (const AttrChar& c : attrChars(selection)) {
        if (!attrHasOrdinaryFont(c) || ipTextIsPositionSpace(c.text))
            continue;
        any = true;
        if (!(attrStyleOf(attrFont(c.text)) & IP_STYLE_ITALIC))
            return 0;
    }
    return any ? 1 : 0;
}

int ipTLSelectHasDecoration(TLSelection* selection, int decoration)
{
    bool first = true, any = false;
    for (const AttrChar& c : attrChars(selection)) {
        // The very first selected character is tested before markers are skipped: if it carries no
        // decoration at all, the answer is no without looking further.
        if (first && !c.text->decoration)
            return 0;
        first = false;
        if (attrIsMarker(c) || attrIsListMarker(c))
            continue;
        any = true;
        // Any decoration other than IP_TD_UNDERLINE is answered as a strike.
        bool on = decoration == IP_TD_UNDERLINE ? ipTextHasUnderline(c.text) : ipTextHasStrike(c.text);
        if (!on)
            return 0;
    }
    return any ? 1 : 0;
}

int ipTLSelectCanUseFont(TLSelection* selection, IPFont* font)
{
    if (!font)
        return 0;
    for (const AttrChar& c : attrChars(selection)) {
        if (!attrHasOrdinaryFont(c))
            continue;
        int u = attrFirstUnicode(c.text);
        // Spaces and the 0xFFFE value pass without asking the font, since ipTLCharSetFont does not
        // look for a glyph for them either. For the rest, a substitute that shows the character is
        // as good as the font itself.
        if (u == 32 || u == 0xFFFE || attrFontShows(font, u) || attrSubstitute(attrDoc(c.line), font, u))
            continue;
        const char* expansion = ipTLGetLigatureExpansion(u);
        // A ligature that neither the font nor a substitute shows still passes if the font has
        // each character of its expansion: for the expansion "fi", both f and i. A character
        // without an expansion fails here, and one failure settles the whole selection.
        bool all = expansion != nullptr;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(expansion); all && p && *p;) {
            // The expansions are short UTF-8 texts.
            int v = *p++;
            // The lead byte gives the number of bytes that follow and the bits to keep. For C3 A9,
            // extra is 1, C3 & 1F is 3, and (3 << 6) | 29 hex is E9 hex. The loop below stops at
            // any byte that is not a continuation, so a cut-off sequence cannot run past the
            // terminator.
            int extra = v >= 0xF0 ? 3 : v >= 0xE0 ? 2 : v >= 0xC0 ? 1 : 0;
            v &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            for (; extra > 0 && (*p & 0xC0) == 0x80; extra--)
                v = (v << 6) | (*p++ & 0x3F);
            all = attrFontShows(font, v);
        }
        if (!all)
            return 0;
    }
    return 1;
}

namespace {

// The spacing every selected character shares, in thousandths of its size:
// 1 and the value, or 0 when they differ or nothing is selected.
int attrCommonSpacing(TLSelection* selection, float IPVisText::*spacing, float* value)
{
    bool first = true;
    long common = 0;
    for (const AttrChar& c : attrChars(selection)) {
        // Rounded thousandths are compared, not the spacings, so characters of different sizes can
        // agree: 0.5 at size 10 and 1.0 at size 20 are both 50. The member pointer chooses between
        // character and word spacing.
        long v = attrThousandths(c.text->*spacing, ipTextGetSpacingSize(c.text));
        if (first)
            common = v;
        else if (v != common)
            return 0;
        first = false;
    }
    // The output is written only on success; when the values differ or nothing is selected the
    // caller's variable keeps what it had.
    if (first)
        return 0;
    if (value)
        *value = float(common);
    return 1;
}

} // namespace

int ipTLSelectGetCharSpace(TLSelection* selection, float* value)
{
    // This reads savedCharSpace, the field that ipTLSelectSetCharSpace writes together with
    // charSpace and also takes as its base for a relative change.
    return attrCommonSpacing(selection, &IPVisText::savedCharSpace, value);
}

int ipTLSelectGetWordSpace(TLSelection* selection, float* value)
{
    return attrCommonSpacing(selection, &IPVisText::savedWordSpace, value);
}

int ipTLSelectGetHorizScale(TLSelection* selection, float* value)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return 0;
    float firstScale = ipTextGetHorizScale(chars[0].text);
    // The first character's scale is handed out even if a later one differs; only the return value
    // tells whether it holds for the whole selection.
    if (value)
        *value = firstScale;
    for (const AttrChar& c : chars)
        if (std::fabs(ipTextGetHorizScale(c.text) - firstScale) >= 0.0005f)
            return 0;
    return 1;
}

int ipTLSelectGetTextRise(TLSelection* selection, float* rise, int* position)
{
    bool first = true;
    float r = 0;
    int pos = 0;
    for (const AttrChar& c : attrChars(selection)) {
        if (attrIsListMarker(c) || attrIsParaMark(c) || attrIsBreakMark(c))
            continue;
        if (first) {
            r = c.text->rise;
            // The position comes from the first character that counts. Only the rise is compared
            // after that, with a tolerance of 0.0005, and nothing is written to the outputs unless
            // all agree.
            pos = ipVisGetIntProp(c.text, "SuperScript");
            first = false;
        } else if (std::fabs(c.text->rise - r) >= 0.0005f) {
            return 0;
        }
    }
    if (first)
        return 0;
    if (rise)
        *rise = r;
    if (position)
        *position = pos;
    return 1;
}

int ipTLSelectGetColours(TLSelection* selection, IPColour* fill, IPColour* stroke, int* fillState,
    int* strokeState, int* stroked)
{
    const AttrChar* firstChar = nullptr;
    std::vector<AttrChar> chars = attrChars(selection);
    for (const AttrChar& c : chars) {
        // The first character that is not a marker supplies the reference colours. firstChar
        // points into the vector, so the vector must not change while it is in use.
        if (!attrIsMarker(c)) {
            firstChar = &c;
            break;
        }
    }
    if (!firstChar)
        return OLK_SET_ERROR(35, "No Text Selection");
    IPColour f0, s0;
    ipVisGetFillColour(firstChar->text, &f0);
    ipVisGetStrokeColour(firstChar->text, &s0);
    bool filled0 = ipTextIsFilled(firstChar->text) != 0;
    bool stroked0 = ipTextIsStroked(firstChar->text) != 0;
    // A state of -3 means that all are painted in one colour, -1 that none is painted, and -2 that
    // they are mixed. The stroked result is 1, 0 or -2 in the same sense.
    int fs = filled0 ? -3 : -1, ss = stroked0 ? -3 : -1, st = stroked0 ? 1 : 0;
    for (const AttrChar& c : chars) {
        // The loop holds references into the vector, so comparing addresses is enough to leave out
        // the reference character.
        if (attrIsMarker(c) || &c == firstChar)
            continue;
        bool filled = ipTextIsFilled(c.text) != 0;
        bool strokedHere = ipTextIsStroked(c.text) != 0;
        // A state can only move to -2 and then stays there. Two red filled characters keep -3, and
        // an unfilled third turns it to -2; if the first is unfilled, one filled character does
        // the same from -1. Stroke follows the same steps below.
        if (fs == -3) {
            IPColour f;
            ipVisGetFillColour(c.text, &f);
            if (!filled || ipColourDiffers(&f, &f0))
                fs = -2;
        } else if (fs == -1 && filled) {
            fs = -2;
        }
        if (ss == -3) {
            IPColour s;
            ipVisGetStrokeColour(c.text, &s);
            if (!strokedHere || ipColourDiffers(&s, &s0))
                ss = -2;
        } else if (ss == -1 && strokedHere) {
            ss = -2;
        }
        if (strokedHere != stroked0)
            st = -2;
    }
    if (fill)
        *fill = f0;
    if (stroke)
        *stroke = s0;
    if (fillState)
        *fillState = fs;
    if (strokeState)
        *strokeState = ss;
    if (stroked)
        *stroked = st;
    return 0;
}

int ipTLSelectGetLineWidth(TLSelection* selection, float* width)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return OLK_SET_ERROR(35, "No Text Selection");
    float w = chars[0].text->strokeWidth;
    for (const AttrChar& c : chars) {
        if (std::fabs(c.text->strokeWidth - w) >= 0.0005f) {
            // Mixed widths are reported as -1 with a return of 0; the error return is kept for an
            // empty selection.
            w = -1;
            break;
        }
    }
    if (width)
        *width = w;
    return 0;
}

void ipTLSelectGetAvgSpacing(TLSelection* selection, float* charSpace, float* wordSpace)
{
    // The average is taken over each character's own thousandths, not over the raw spacings: 0.2
    // at size 10 and 0.2 at size 20 are 20 and 10, which average 15. An empty selection gives 0
    // for both.
    double cs = 0, ws = 0;
    int n = 0;
    for (const AttrChar& c : attrChars(selection)) {
        float size = ipTextGetSpacingSize(c.text);
        cs += c.text->savedCharSpace * 1000.0 / size;
        ws += c.text->savedWordSpace * 1000.0 / size;
        n++;
    }
    if (charSpace)
        *charSpace = n ? float(cs / n) : 0;
    if (wordSpace)
        *wordSpace = n ? float(ws / n) : 0;
}

int ipTLSelectCountUnicodeChars(TLSelection* selection)
{
    int n = 0;
    // These are the characters that ipTLCharSetFont will still change when its unicodeOnly is set;
    // it clears the flag on each character it changes.
    for (const AttrChar& c : attrChars(selection))
        if (c.text->runFlags & IP_RUN_UNICODE)
            n++;
    return n;
}

IPFontListEntry* ipTLSelectGetFontList(IPDoc* doc, TLSelection* selection, int* count)
{
    (void)doc;
    if (count)
        *count = 0;
    // Each font is listed once, in the order in which it first appears. The count stays 0 on every
    // path that returns null, and a list that is returned belongs to the caller.
    std::vector<IPFont*> fonts;
    for (const AttrChar& c : attrChars(selection)) {
        if (!attrHasOrdinaryFont(c))
            continue;
        IPFont* f = attrFont(c.text);
        if (std::find(fonts.begin(), fonts.end(), f) == fonts.end())
            fonts.push_back(f);
    }
    if (fonts.empty())
        return nullptr;
    IPFontListEntry* list = ipFontListCreate(int(fonts.size()));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < fonts.size(); i++) {
        char name[IP_FONT_NAME_SIZE] = {0};
        // A font whose name cannot be read still gets its entry, and the error is cleared so that
        // it does not reach the caller.
        if (ipFontGetName(fonts[i], name, sizeof name) <= 0)
            olkClearError();
        if (ipFontListAddEntry(list, name, nullptr, nullptr, nullptr, int(i), 0, 0)) {
            // A list that could not be filled is freed whole, so the caller gets either all the
            // fonts or none.
            ipFontListFree(list, int(fonts.size()));
            return nullptr;
        }
        list[i].font = fonts[i];
    }
    if (count)
        *count = int(fonts.size());
    return list;
}

IPDict* ipTLSelectGetLayer(TLSelection* selection)
{
    if (!selection || !selection->line)
        return nullptr;
    // Only the galley of the selection's own line is asked, not each selected character.
    IPVis* galley = selection->line->galley;
    return galley ? galley->layer : nullptr;
}

IPObj* ipTLSelectGetCommonCharAttr(TLSelection* selection, const char* key)
{
    IPObj* value = nullptr;
    bool first = true;
    for (const AttrChar& c : attrChars(selection)) {
        if (attrIsParaMark(c) || !attrHasOrdinaryFont(c))
            continue;
        IPObj* v = c.text->attribs ? ipDictGetQuietStr(c.text->attribs, key, -1) : nullptr;
        if (first) {
            value = v;
            // Two characters differ if just one of them has the key, or if both have it with
            // unequal values. Null therefore means either that none has the key or that they
            // disagree. A non-null result is still owned by the first character's dictionary.
            first = false;
        } else if (!v != !value || (v && !ipObjEqual(v, value))) {
            return nullptr;
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Setters

int ipTLCharSetFont(TLine* line, IPVisText* character, IPFont* font, int unicodeOnly)
{
    // The result is 1 when the font changed, 0 when the character was left as it was, and a
    // negated error code on failure; callers turn that back with -r.
    if (!line || !character || !font || !character->chars || character->chars->count == 0)
        return 0;
    int index = 0;
    // The character may stand on another line of the chain than the one passed in, so its line and
    // index are looked up afresh. The test comes first, so that line is replaced only once the
    // lookup is known to succeed.
    if (!ipTLGetLineOfChar(line, character, &index))
        return 0;
    line = ipTLGetLineOfChar(line, character, &index);
    if (ipTLCharIsMarker(line, index))
        return 0;
    bool isUnicode = (character->runFlags & IP_RUN_UNICODE) != 0;
    if (unicodeOnly && !isUnicode)
        return 0;
    IPDoc* doc = attrDoc(line);
    int first = attrFirstUnicode(character);
    IPFont* target = font;
    if (first != 0xFFFE && first != 32 && !attrFontShows(target, first)) {
        if (IPFont* sub = attrSubstitute(doc, target, first))
            target = sub;
        // A ligature the font lacks keeps its font: undo puts back one code
        // per character, not a changed count of them.
    }
    // The comparison comes after the substitute search, so a character that already has the
    // substitute is not changed or recorded a second time.
    if (target == attrFont(character))
        return 0;
    // The codes in the new font: position spaces stay; an unmapped value
    // keeps its Unicode value as the code; an unmapped control code cannot
    // be drawn, and the character keeps its font.
    int count = character->chars->count;
    // The new codes are collected aside before anything is written, so giving up on a later record
    // leaves the character wholly in its old font.
    std::vector<uint16_t> codes(size_t(count), 0);
    bool keepCodes = isUnicode && ipGetRawCharCodes();
    for (int k = 0; k < count; k++) {
        CharRecord& r = character->chars->records()[k];
        if (keepCodes || r.unicode == 0xFFFE) {
            codes[k] = r.code;
            continue;
        }
        OLKErrorState saved;
        olkErrorSave(&saved);
        int code = ipFontUnicodeToCode(target, r.unicode);
        olkErrorRestore(&saved);
        if (code < 0 && r.unicode < 32)
            return 0; // an unmappable control code: the character keeps its font
        codes[k] = uint16_t(code < 0 ? r.unicode : code);
    }
    TLUndoFont before {};
    before.code = uint16_t(character->chars->records()[0].code);
    before.textFlags = character->textFlags;
    before.font = character->font;
    before.fontName = character->fontName;
    AttrChar c {line, index, character};
    // The record must be made before the font and codes below are replaced, since it holds the old
    // ones.
    if (int rc = attrSave(c, &before, sizeof before, IP_TL_UNDO_FONT))
        return -rc;
    character->font = target;
    character->fontName = nullptr;
    for (int k = 0; k < count; k++)
        character->chars->records()[k].code = codes[k];
    // Once the flag is cleared, a later call with unicodeOnly passes over this character.
    character->runFlags &= uint16_t(~IP_RUN_UNICODE);
    attrPageEdited(c);
    return 1;
}

int ipTLSelectSetFont(TLSelection* selection, IPFont* font, IPFont* plainFont, int unicodeOnly, int* changed)
{
    if (changed)
        *changed = 0;
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty() || (!font && !plainFont))
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    for (const AttrChar& c : chars) {
        if (!attrHasOrdinaryFont(c))
            continue;
        // A plainFont takes precedence over font. It is set directly: the codes stay as they are
        // and no substitute is looked for.
        if (plainFont) {
            if (attrFont(c.text) == plainFont)
                continue;
            TLUndoFont before {uint16_t(c.text->chars ? c.text->chars->records()[0].code : 0), c.text->textFlags,
                c.text->font, c.text->fontName};
            if (int rc = attrSave(c, &before, sizeof before, IP_TL_UNDO_FONT))
                return rc;
            c.text->font = plainFont;
            c.text->runFlags &= uint16_t(~IP_RUN_UNICODE);
            attrPageEdited(c);
            if (changed)
                *changed = 1;
            continue;
        }
        int r = ipTLCharSetFont(c.line, c.text, font, unicodeOnly);
        if (r < 0)
            return -r;
        if (r > 0 && changed)
            *changed = 1;
    }
    // The characters are exploded only after the loop, because the loop still works through the
    // list of lines and indexes built at the top.
    if (int rc = ipTLSelectExplodeChars(selection, nullptr))
        return rc;
    attrMarkLinesChanged(selection);
    return attrMarkChange(selection, false);
}

// The family's font of the style: the document's fonts, then the installed
// faces (by the family's own name and the aliases the installed list knows).
static IPFont* attrFindFamilyFont(IPDoc* doc, const char* family, int style)
{
    if (!doc || !family || !*family)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    // Three sources are tried in turn, and the first hit wins: ipLoadSystemFontByFamilyAndStyle,
    // then the fonts of the document, then the installed list. Errors from the failed tries are
    // dropped when the saved state is restored.
    IPFont* found = ipLoadSystemFontByFamilyAndStyle(nullptr, 0, doc, family, style);
    if (!found)
        found = ipDocFindFontByFamilyAndStyle(doc, family, style);
    if (!found) {
        int count = 0;
        IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
        int via = 0;
        char alias[IP_FONT_NAME_SIZE] = {0};
        int n = list ? ipFontFindInstalled(list, count, family, style, &via, alias, sizeof alias) : -1;
        // A match reached by way of IP_FONT_VIA_TIMES is turned down, so the family counts as not
        // found. The face that gets loaded must also report exactly the style asked for.
        if (n >= 0 && via != IP_FONT_VIA_TIMES) {
            IPFont* f = ipFontListLoadEntryFont(list, n, doc, 0, 0);
            if (f && ipFontGetStyle(nullptr, f) == style)
                found = f;
        }
    }
    olkErrorRestore(&saved);
    return found;
}

int ipTLSelectSetFamily(TLSelection* selection, const char* family, int* changed)
{
    if (changed)
        *changed = 0;
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty() || !family || !*family)
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    // One slot per combination of the two low style bits, so the family is searched once per style
    // and not once per character. The mask with 3 below keeps the index within 0 to 3.
    IPFont* found[4] = {nullptr, nullptr, nullptr, nullptr};
    for (const AttrChar& c : chars) {
        if (!attrHasOrdinaryFont(c) || ipTextIsPositionSpace(c.text))
            continue;
        int style = attrStyleOf(attrFont(c.text)) & 3;
        if (!found[style])
            found[style] = attrFindFamilyFont(attrDoc(c.line), family, style);
        // Each character keeps its style, so the family must offer every style that occurs in the
        // selection; the first one it lacks ends the call with error 15.
        if (!found[style])
            return OLK_SET_ERROR(15, "Font Family '%s' not available", family);
        int r = ipTLCharSetFont(c.line, c.text, found[style], 0);
        if (r < 0)
            return -r;
        if (r > 0 && changed)
            *changed = 1;
    }
    if (int rc = ipTLSelectExplodeChars(selection, nullptr))
        return rc;
    attrMarkLinesChanged(selection);
    return attrMarkChange(selection, false);
}

int ipTLSelectSetFontStyle(IPDoc* doc, TLSelection* selection, int mask, int bits, int* ok)
{
    if (ok)
        *ok = 1;
    std::vector<AttrChar> chars = attrChars(selection);
    bool any = false;
    // Failed and simulated results are remembered as well, so a long run in one font costs a
    // single search.
    struct AttrStyleLookup {
        IPFont* font;
        int wanted;
        IPFont* target;
        bool fake;
    };
    std::vector<AttrStyleLookup> looked;
    // Undo must put the lines back as they were laid out before the change:
    // the frame is recorded before the first character that changes.
    bool framed = false;
    // The flag is set before the recording is tried, so the frame is recorded at most once. A call
    // that changes nothing leaves no layout record behind.
    auto frame = [&]() -> int {
        if (framed)
            return 0;
        framed = true;
        return attrBeginLayoutChange(selection, 2);
    };
    for (const AttrChar& c : chars) {
        if (!attrHasOrdinaryFont(c) || attrIsListMarker(c) || ipTextIsPositionSpace(c.text))
            continue;
        IPDoc* d = doc ? doc : attrDoc(c.line);
        IPFont* font = attrFont(c.text);
        // Simulated bold is only a flag on the character, so taking bold off clears the flag and
        // leaves the font alone.
        if ((mask & IP_STYLE_BOLD) && !(bits & IP_STYLE_BOLD) && c.text->fakeBold) {
            if (int rc = frame())
                return rc;
            c.text->fakeBold = 0;
            attrPageEdited(c);
            any = true;
            continue;
        }
        int style = attrStyleOf(font);
        // The mask names the bits to change and bits gives their new values; the rest come from
        // the font. With mask and bits both IP_STYLE_BOLD, an italic font asks for bold italic. If
        // nothing differs, the character is skipped and ok is not touched.
        int wanted = (mask & bits) | (style & ~mask);
        if (wanted == style)
            continue;
        // One search per font and style asked for.
        IPFont* target = nullptr;
        bool fake = false;
        auto known = std::find_if(looked.begin(), looked.end(),
            [&](const AttrStyleLookup& e) { return e.font == font && e.wanted == wanted; });
        if (known != looked.end()) {
            target = known->target;
            fake = known->fake;
        } else {
            char family[IP_FONT_NAME_SIZE];
            attrFamilyOf(font, family);
            {
                OLKErrorState saved;
                olkErrorSave(&saved);
                int found = 0;
                target = ipDocFindFontStyleVariant(d, font, wanted, &found);
                olkErrorRestore(&saved);
            }
            if (!target)
                target = attrFindFamilyFont(d, family, wanted);
            if (!target && (wanted & IP_STYLE_BOLD)) {
                // With no bold face to be had, the weight is simulated over the rest of the style.
                // An italic font asked for bold italic keeps its font and is only flagged; a
                // regular one first needs the italic face and is then flagged.
                int plain = wanted & ~IP_STYLE_BOLD;
                if (plain == style)
                    fake = true;
                else if ((target = attrFindFamilyFont(d, family, plain)))
                    fake = true;
            }
            looked.push_back({font, wanted, target, fake});
        }
        if (target && target != font) {
            int first = attrFirstUnicode(c.text);
            // The remembered target fits the font, but this character may lack a glyph in it. The
            // target is then dropped for this character alone, and simulated bold steps in only if
            // the weight is all that was to change.
            if (first != 32 && first != 0xFFFE && !attrFontShows(target, first)) {
                target = nullptr;
                if (wanted & IP_STYLE_BOLD)
                    fake = (wanted & ~IP_STYLE_BOLD) == style;
            }
        }
        if ((target && target != font) || (fake && !c.text->fakeBold))
            if (int rc = frame())
                return rc;
        if (target && target != font) {
            int r = ipTLCharSetFont(c.line, c.text, target, 0);
            if (r < 0)
                return -r;
            any = any || r > 0;
        }
        // ok turns 0 only when neither a font nor simulated bold can give the style. The other
        // characters are still changed, and the function still returns 0.
        if (fake) {
            if (!c.text->fakeBold) {
                c.text->fakeBold = 1;
                attrPageEdited(c);
                any = true;
            }
        } else if (!target && ok) {
            *ok = 0;
        }
    }
    if (any) {
        if (int rc = ipTLSelectExplodeChars(selection, nullptr))
            return rc;
        attrMarkLinesChanged(selection);
    }
    return 0;
}

int ipTLSelectSetSize(TLSelection* selection, float size)
{
    std::vector<AttrChar> chars = attrChars(selection);
    // Written as !(size > 0), the test also turns down a NaN, which size <= 0 would let through.
    if (chars.empty() || !(size > 0) || !std::isfinite(size))
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    for (const AttrChar& c : chars) {
        if (c.text->fontSize <= 0)
            continue;
        if (int rc = attrSetSize(c, size))
            return rc;
    }
    attrMarkLinesChanged(selection);
    return 0;
}

IPVisText* ipTLFindPositionModel(TLine* line, int index, int position, float size)
{
    if (!line || index < 0 || index >= line->numChars || !position)
        return nullptr;
    // A model must not be a marker, must be off the baseline, and must be shifted the same way as
    // position asks.
    auto matches = [&](IPVisText* t) {
        return t && !(t->textFlags & IP_TEXT_MARKER) && std::fabs(t->rise) >= 0.0005f
            && (position > 0 ? t->rise > 0 : t->rise < 0);
    };
    // The character just before, already raised (lowered).
    TLine* pl = line;
    // The step back works on copies, because line and index are still needed as the starting point
    // of the scans. A neighbour found here is taken whatever its size, so a raised run goes on
    // evenly.
    int pi = index;
    if (ipTLStepBack(&pl, &pi) && pl && pi >= 0 && pi < pl->numChars && matches(pl->chars[pi]))
        return pl->chars[pi];
    IPVisText* best = nullptr;
    // A model must be less than 1.4 away from the wanted size. For 7.5, a raised character of 8
    // will do and one of 9 will not.
    float bestDiff = 1.4f;
    auto consider = [&](IPVisText* t) {
        if (!matches(t))
            return false;
        float d = std::fabs(t->fontSize - size);
        if (d < bestDiff) {
            bestDiff = d;
            best = t;
        }
        // True means a practically exact size, which ends the search at once. Otherwise the
        // closest one is kept, and on a tie the one found earlier stays, so the text before wins
        // over the text after.
        return d < 0.0005f;
    };
    IPVisText* self = line->chars[index];
    // Each character of a long selection searches: the scan looks at most
    // so many characters each way, so that raising a whole long chain stays
    // linear.
    const int kBudget = 4000;
    int budget = kBudget;
    for (TLine* l = line; l && budget > 0; l = l->prev) {
        int from = l == line ? index - 1 : l->numChars - 1;
        for (int i = from; i >= 0 && budget-- > 0; i--)
            if (l->chars[i] != self && consider(l->chars[i]))
                return best;
    }
    // The scan forward gets a full budget of its own, even if the scan back used up the first one.
    budget = kBudget;
    for (TLine* l = line; l && budget > 0; l = l->next) {
        int from = l == line ? index + 1 : 0;
        for (int i = from; i < l->numChars && budget-- > 0; i++)
            if (l->chars[i] != self && consider(l->chars[i]))
                return best;
    }
    return best;
}

int ipTLSelectSetTextPosition(TLSelection* selection, int position)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    // A raised or lowered character goes back to normal first: it takes the
    // size and baseline of the nearest normal character before it.
    for (const AttrChar& c : chars) {
        if (!attrSuperScript(c.text))
            continue;
        IPVisText* normal = nullptr;
        TLine* l = c.line;
        int i = c.index;
        // The list is in chain order, so raised characters earlier in the selection have already
        // been put back by the time this walk reaches them, and they can serve as the normal
        // character.
        while (ipTLStepBack(&l, &i)) {
            if (!l || i < 0 || i >= l->numChars)
                break;
            IPVisText* t = l->chars[i];
            if (!(t->textFlags & IP_TEXT_MARKER) && !attrSuperScript(t)) {
                normal = t;
                break;
            }
        }
        // The drawn size is read now because attrSetSize changes it further down. With no normal
        // character before it, the character gets its nominal size, such as 12 for one drawn at
        // 7.5, and a rise of 0.
        float size = c.text->fontSize;
        float newSize = normal ? normal->fontSize : attrNominalSize(c.text);
        float rise = normal && size > 0 ? normal->fontSize / size * normal->rise : 0;
        if (int rc = attrSetRise(c, rise))
            return rc;
        if (int rc = attrSetSuperScript(c, 0))
            return rc;
        if (int rc = attrSetSize(c, newSize))
            return rc;
    }
    // Position 0 asks for normal text, which the first pass has already produced.
    if (position) {
        float firstNewSize = -1;
        for (const AttrChar& c : chars) {
            if (attrIsListMarker(c) || attrIsMarkerFont(c))
                continue;
            float target = c.text->fontSize * 0.625f;
            // Once the first character of a run is raised, the next one finds it just before
            // itself and takes over its size and rise. The target of 0.625 is worked out from the
            // size restored by the first pass, so raising text twice does not shrink it twice.
            IPVisText* model = ipTLFindPositionModel(c.line, c.index, position, target);
            float size = model ? model->fontSize : target;
            if (int rc = attrSetSize(c, size))
                return rc;
            // This is set once, for the rises worked out without a model. With a first new size of
            // 7.5, a character at 7.5 gets a rise of 0.5 and one at 10 gets 0.375, and both stand
            // 3.75 off the baseline.
            if (firstNewSize < 0)
                firstNewSize = c.text->fontSize;
            // The rise is a fraction of the character's own size: half of the
            // first character's new size, so the run sits on one baseline.
            float rise = model ? model->rise
                               : (c.text->fontSize > 0 ? firstNewSize / c.text->fontSize * 0.5f * (position > 0 ? 1 : -1)
                                                        : 0);
            if (int rc = attrSetRise(c, rise))
                return rc;
            // The unfitted size of a raised character stays what it was set
            // in, so its nominal size reads as the text around it.
            c.text->nominalSize = c.text->fontSize;
            // Whatever the amount in position, the property stores only the direction.
            if (int rc = attrSetSuperScript(c, position > 0 ? 1 : -1))
                return rc;
        }
    }
    attrMarkLinesChanged(selection);
    return attrMarkChange(selection, true);
}

int ipTLSelectSetRise(TLSelection* selection, float value)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    float firstSize = chars[0].text->fontSize;
    for (const AttrChar& c : chars) {
        if (attrIsListMarker(c) || c.text->fontSize <= 0)
            continue;
        // The rise is a fraction of each character's own size, so it is scaled to lift all by the
        // same distance. If the first size is 12 and value is 0.25, a character of 24 gets 0.125,
        // and both rise by 3.
        if (int rc = attrSetRise(c, firstSize / c.text->fontSize * value))
            return rc;
    }
    attrMarkLinesChanged(selection);
    return attrMarkChange(selection, true);
}

int ipTLSelectSetCharSpace(TLSelection* selection, int mode, float value, float relative)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return 0;
    if (int rc = attrBeginLayoutChange(selection, mode))
        return rc;
    // One record covers the whole selection, so the old values of all characters are gathered
    // before the loop below overwrites the first of them.
    std::vector<TLUndoCharSpace> saved;
    saved.reserve(chars.size());
    for (const AttrChar& c : chars)
        saved.push_back({c.text->charSpace, c.text->savedCharSpace, c.text});
    if (IPSelect* sel = attrStore(chars[0].line))
        if (int rc = ipTLUndoSaveCharSpaces(sel, saved.data(), int(saved.size())))
            return rc;
    for (const AttrChar& c : chars) {
        float size = ipTextGetSpacingSize(c.text);
        // A relative amount other than 0 wins over value and adds to the present spacing. At size
        // 10, a saved 0.5 with relative 20 becomes 0.5 + 0.2 = 0.7, while value 50 alone sets 0.5.
        float v = relative != 0 ? c.text->savedCharSpace + size * relative / 1000.0f : size * value / 1000.0f;
        c.text->charSpace = v;
        c.text->savedCharSpace = v;
        attrPageEdited(c);
    }
    attrMarkLinesChanged(selection);
    return 0;
}

int ipTLSelectSetWordSpace(TLSelection* selection, int mode, float value)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty())
        return 0;
    if (int rc = attrBeginLayoutChange(selection, mode))
        return rc;
    for (const AttrChar& c : chars) {
        TLUndoWordSpace before {c.text->savedWordSpace, c.text->wordSpace};
        if (int rc = attrSave(c, &before, sizeof before, IP_TL_UNDO_WORD_SPACE))
            return rc;
        // The value is in thousandths of the size: 250 at size 12 gives 3. Both fields get it, as
        // the query reads only savedWordSpace.
        float v = ipTextGetSpacingSize(c.text) * value / 1000.0f;
        c.text->wordSpace = v;
        c.text->savedWordSpace = v;
        attrPageEdited(c);
    }
    attrMarkLinesChanged(selection);
    return 0;
}

int ipTLSelectSetHorizScale(TLSelection* selection, float percent)
{
    std::vector<AttrChar> chars = attrChars(selection);
    if (chars.empty() || !(percent > 0) || !std::isfinite(percent))
        return 0;
    if (int rc = attrBeginLayoutChange(selection, 2))
        return rc;
    std::vector<TLUndoHorizScale> saved;
    saved.reserve(chars.size());
    for (const AttrChar& c : chars)
        saved.push_back({int32_t(std::lround(ipTextGetHorizScale(c.text))), 0, c.text});
    if (IPSelect* sel = attrStore(chars[0].line))
        if (int rc = ipTLUndoSaveHorizScales(sel, saved.data(), int(saved.size())))
            return rc;
    for (const AttrChar& c : chars) {
        ipTextSetHorizScale(c.text, percent);
        // The call above gets the exact percentage and this field the nearest whole number, so
        // 87.5 is kept here as 88.
        c.text->horizScale = int32_t(std::lround(percent));
        attrPageEdited(c);
    }
    attrMarkLinesChanged(selection);
    return 0;
}

namespace {

// Runs an edit inside its own named undo group; the group's own failure
// wins only when the edit went through.
template <typename F> int attrInGroup(TLSelection* selection, const char* name, F&& edit)
{
    IPSelect* sel = selection && selection->line ? attrStore(selection->line) : nullptr;
    if (sel)
        if (int rc = ipSelectUndoBegin(sel, name))
            return rc;
    int rc = edit();
    if (sel) {
        // The group is closed even when the edit failed; left open, it would take in whatever is
        // edited next.
        int end = ipSelectUndoEnd(sel);
        if (!rc)
            rc = end;
    }
    return rc;
}

// Marks each line once.
struct AttrLineMarks {
    std::vector<TLine*> done;
    void mark(TLine* line)
    {
        // Many selected characters share a line, and the list of lines already done lives only as
        // long as one painting call.
        if (std::find(done.begin(), done.end(), line) != done.end())
            return;
        done.push_back(line);
        line->changed = 1;
        line->needsLayout = 1;
    }
};

// Paints every selected character the skip test lets through, each with its
// undo record, in one undo group.
template <class Skip, class Paint>
int attrPaintChars(TLSelection* selection, const char* group, Skip skip, Paint paint)
{
    return attrInGroup(selection, group, [&]() -> int {
        AttrLineMarks marks;
        for (const AttrChar& c : attrChars(selection)) {
            if (skip(c))
                continue;
            // The record is made before the paint, while the character still has its old colour,
            // and a failure stops the run with this character unpainted.
            if (int rc = attrSave(c, nullptr, 0, IP_TL_UNDO_COLOUR))
                return rc;
            paint(c);
            marks.mark(c.line);
            attrPageEdited(c);
        }
        return 0;
    });
}

} // namespace

int ipTLSelectSetFillColour(TLSelection* selection, const IPColour* colour, int keepSpace)
{
    if (!colour)
        return 0;
    // The colour record's own "no colour" state asks for no fill.
    if (colour->family == IP_COLOUR_NONE)
        return ipTLSelectRemoveFill(selection);
    // Only true markers are skipped, so position spaces take the new fill along with the text
    // around them. The stroke setter passes over position spaces too.
    return attrPaintChars(selection, "change colour", [](const AttrChar& c) { return attrIsMarkerFont(c); },
        [&](const AttrChar& c) { ipVisSetFillColour(c.text, c.line->page, colour, 2, keepSpace); });
}

int ipTLSelectSetStrokeColour(TLSelection* selection, const IPColour* colour, int keepSpace)
{
    if (!colour)
        return 0;
    if (colour->family == IP_COLOUR_NONE)
        return ipTLSelectRemoveStroke(selection);
    return attrPaintChars(selection, "stroke colour", [](const AttrChar& c) { return attrIsMarker(c); },
        [&](const AttrChar& c) { ipVisSetStrokeColour(c.text, c.line->page, colour, keepSpace); });
}

namespace {

// Takes the fill or the stroke off every selected character of an ordinary
// font that has one, each with its undo record.
int attrRemovePaint(TLSelection* selection, const char* group, int (*has)(const IPVisText*), void (*remove)(IPVisText*))
{
    return attrInGroup(selection, group, [&]() -> int {
        for (const AttrChar& c : attrChars(selection)) {
            // Characters that have no such paint are passed over, so they gain no undo record and
            // do not mark their line or page.
            if (!attrHasOrdinaryFont(c) || !has(c.text))
                continue;
            if (int rc = attrSave(c, nullptr, 0, IP_TL_UNDO_COLOUR))
                return rc;
            remove(c.text);
            c.line->changed = 1;
            attrPageEdited(c);
        }
        return 0;
    });
}

} // namespace

int ipTLSelectRemoveFill(TLSelection* selection)
{
    return attrRemovePaint(selection, "change colour", [](const IPVisText* t) { return ipTextIsFilled(t); },
        [](IPVisText* t) { ipVisRemoveFill(t); });
}

int ipTLSelectRemoveStroke(TLSelection* selection)
{
    return attrRemovePaint(selection, "remove stroke colour", [](const IPVisText* t) { return ipTextIsStroked(t); },
        [](IPVisText* t) { ipVisRemoveStroke(t); });
}

int ipTLSelectSetLineWidth(TLSelection* selection, float width)
{
    // A width of 0 is accepted; negative, infinite and NaN widths are ignored without an error.
    if (!std::isfinite(width) || width < 0)
        return 0;
    for (const AttrChar& c : attrChars(selection)) {
        c.text->strokeWidth = width;
        attrPageEdited(c);
    }
    return 0;
}

int ipTLSelectSetCharAttr(TLSelection* selection, const char* key, const IPObj* value)
{
    if (!key || !*key)
        return 0;
    bool remove = attrEmptyValue(value);
    IPName* name = ipNameIntern(key);
    bool isField = std::strcmp(key, "FID") == 0;
    for (const AttrChar& c : attrChars(selection)) {
        IPDict* dict = c.text->attribs;
        if (remove) {
            // A line is marked only if the key was really there to delete. Characters without a
            // dictionary do not get one just for a removal.
            if (dict && ipDictDelete(dict, name))
                c.line->changed = 1;
            continue;
        }
        if (!dict) {
            dict = ipDictCreate(attrDoc(c.line));
            if (!dict)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            c.text->attribs = dict;
        } else if (isField) {
            // Characters sharing the dictionary keep their own field.
            IPObj* old = ipDictGetQuietStr(dict, key, -1);
            // Suppose two characters share a dictionary with FID 1 and one of them is to get 2: it
            // first receives a copy, so the other keeps 1. Other keys are written straight into
            // the dictionary, where every character sharing it sees them.
            if (old && !ipObjEqual(old, value)) {
                IPDict* copy = ipDictCopy(dict);
                if (!copy)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                dict = copy;
                c.text->attribs = dict;
            }
        }
        if (int rc = ipDictPut(dict, name, value))
            return rc;
        c.line->changed = 1;
        attrPageEdited(c);
    }
    if (selection && selection->line && selection->line->page)
        ipPageSetEdited(selection->line->page);
    return 0;
}

int ipTLSelectSetSuperScriptProp(TLSelection* selection, int value)
{
    for (const AttrChar& c : attrChars(selection))
        if (int rc = attrSetSuperScript(c, value))
            return rc;
    return 0;
}

int ipTLSelectSwitchDecoration(TLSelection* selection, int decoration, int on)
{
    if (decoration != IP_TD_UNDERLINE && decoration != IP_TD_STRIKE)
        return 0;
    for (const AttrChar& c : attrChars(selection)) {
        if (attrIsMarkerFont(c) || attrIsListMarker(c))
            continue;
        bool now = decoration == IP_TD_UNDERLINE ? ipTextHasUnderline(c.text) : ipTextHasStrike(c.text);
        // A character already in the state asked for is left alone, so switching twice adds no
        // records.
        if (now == (on != 0))
            continue;
        c.line->changed = 1;
        attrPageEdited(c);
        // The old decoration is handed over as a block of ipTDGetSize bytes; a character without
        // one is recorded as null with size 0. This has to come before ipTDEnsure, which alters
        // the decoration.
        const void* record = c.text->decoration;
        if (int rc = attrSave(c, record, record ? ipTDGetSize() : 0, IP_TL_UNDO_DECORATION))
            return rc;
        if (int rc = ipTDEnsure(c.line->page, c.text, decoration, on ? 1 : 0))
            return rc;
    }
    return 0;
}

int ipTLMarkRaisedChars(TLine* line)
{
    if (!line || line->numChars == 0)
        return 0;
    float common = 0;
    ipTLGetMostCommonFontOfLine(line, &common);
    int marked = 0;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        // A character qualifies if its rise is over 0.15 either way, it is more than 1 smaller
        // than the line's most common size, and it has no mark yet. In a line of 12, one of 8 with
        // a rise of 0.33 is marked, and one of 11.5 is not.
        if (ipTLCharIsMarker(line, i) || !(std::fabs(t->rise) > 0.15f) || !(t->fontSize < common - 1)
            || ipVisGetProp(t, "SuperScript"))
            continue;
        IPObj v;
        // A failure on one character is cleared and left out of the count, and the rest of the
        // line still gets its turn.
        if (ipTLCharSetSuperScript(line, t, ipObjSetInt(t->rise > 0 ? 1 : -1, &v)))
            olkClearError();
        else
            marked++;
    }
    return marked;
}

namespace {

std::atomic<const IPTLOutputStyleHooks*> g_attrStyleHooks {nullptr};

// Each selected character against the layout document's output styles: at
// the first that matches none the table is cleared, to be built again.
void attrCheckOutputStyles(TLSelection* selection, void* layoutDoc)
{
    // The pointer is read once, so a whole check works with one set of hooks even if another is
    // installed meanwhile.
    const IPTLOutputStyleHooks* hooks = g_attrStyleHooks.load();
    if (!hooks || !hooks->matches || !layoutDoc)
        return;
    for (const AttrChar& c : attrChars(selection)) {
        if (!attrHasOrdinaryFont(c))
            continue;
        char name[IP_FONT_NAME_SIZE] = {0};
        if (ipFontGetName(attrFont(c.text), name, sizeof name) <= 0)
            continue;
        // The name without a subset tag: the part after a plus sign.
        const char* plus = std::strchr(name, '+');
        // For a name like "ABCDEF+Serif" only "Serif" is compared. One character without a match
        // is enough to clear the table, so the walk ends there.
        if (!hooks->matches(layoutDoc, plus ? plus + 1 : name, c.text->fontSize)) {
            if (hooks->clear)
                hooks->clear(layoutDoc);
            return;
        }
    }
}

} // namespace

void ipTLSetOutputStyleHooks(const IPTLOutputStyleHooks* hooks)
{
    // Only the pointer is kept, so the hooks must live as long as they are installed. Passing null
    // turns the check off.
    g_attrStyleHooks.store(hooks);
}

int ipTLSelectSetFontChecked(
    TLSelection* selection, IPFont* font, void* layoutDoc, IPFont* plainFont, int unicodeOnly, int* changed)
{
    int rc = ipTLSelectSetFont(selection, font, plainFont, unicodeOnly, changed);
    // The check runs only after a successful change, so it compares the fonts that the characters
    // have now. The size and position variants below work the same way.
    if (!rc)
        attrCheckOutputStyles(selection, layoutDoc);
    return rc;
}

int ipTLSelectSetSizeChecked(TLSelection* selection, void* layoutDoc, float size)
{
    int rc = ipTLSelectSetSize(selection, size);
    if (!rc)
        attrCheckOutputStyles(selection, layoutDoc);
    return rc;
}

int ipTLSelectSetPositionChecked(TLSelection* selection, int position, void* layoutDoc)
{
    int rc = ipTLSelectSetTextPosition(selection, position);
    if (!rc)
        attrCheckOutputStyles(selection, layoutDoc);
    return rc;
}
