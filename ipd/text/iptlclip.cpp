// Copying, deleting and inserting text in editable text lines: the forms the
// editing commands need so far (typing completes paste and insertion).
#include "iptlclip.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives null when the line, its page or the document is missing, so callers must test the result.
IPSelect* clipStoreOf(TLine* line)
{
    return line && line->page && line->page->doc ? ipDocGetSelection(line->page->doc) : nullptr;
}

} // namespace

namespace {

// The per-thread flag that a selection is being deleted.
thread_local int clipDeleting = 0;

// Sets the deleting flag for a scope, clearing it on every exit.
struct ClipDeletingScope {
    // The flag is 0 or 1 and not a depth: the end of any scope clears it, so a thread should hold
    // one scope at a time.
    ClipDeletingScope() { clipDeleting = 1; }
    ~ClipDeletingScope() { clipDeleting = 0; }
    // Copying is ruled out because the copy's destructor would clear the flag while the deletion
    // is still running.
    ClipDeletingScope(const ClipDeletingScope&) = delete;
    ClipDeletingScope& operator=(const ClipDeletingScope&) = delete;
};

IPTLUnderlineTest clipUnderlineTest = nullptr;

// Both signs are needed: a font flagged unusable and the marker flag on the text itself.
bool clipIsMarkerObj(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// -1 subscript, 1 superscript, 0 normal (the character's SuperScript value).
int clipScriptOf(IPVisText* t)
{
    IPObj* v = ipVisGetProp(t, "SuperScript");
    if (!v)
        return 0;
    // The property may be a boolean or a number. True reads as 1 and so means superscript, while a
    // value such as 0.5 counts as normal.
    float value = v->type == IPOBJ_BOOL ? static_cast<float>(ipObjGetInt(v)) : ipObjGetReal(v);
    return value == 1 ? 1 : value == -1 ? -1 : 0;
}

// The 16-bit text one record of a character object stands for.
int clipAppendRecordText(OLKBuffer* out, IPVisText* t, const CharRecord& r, bool escape)
{
    // In a Unicode run, or without a font, the code is itself the text unit; otherwise the
    // record's own Unicode value is used.
    IChar unit = (t->runFlags & IP_RUN_UNICODE) || !t->font ? static_cast<IChar>(r.code)
                                                            : static_cast<IChar>(r.unicode);
    if (r.code == 0xFFFE || (clipIsMarkerObj(t) && unit == 0xFFFE))
        unit = 32;
    // A unit of 0 means the record carries no text value, so the font is asked to decode the code,
    // which can give several units. A code the font cannot decode adds nothing and is not an
    // error.
    if (unit == 0 && t->font) {
        IChar* decoded = ipFontGetUnicodeStr(static_cast<IPFont*>(t->font), r.code);
        int rc = decoded ? olkBufferAppendIstr(out, decoded) : 0;
        std::free(decoded);
        return rc;
    }
    if (escape) {
        switch (unit) {
        case '<': return olkBufferAppendIstr(out, u"&lt;");
        case '>': return olkBufferAppendIstr(out, u"&gt;");
        case '&': return olkBufferAppendIstr(out, u"&amp;");
        case '"': return olkBufferAppendIstr(out, u"&quot;");
        default: break;
        }
    }
    return olkBufferAppendUnit(out, unit);
}

int clipAppendAscii(OLKBuffer* out, const char* s)
{
    // The cast through unsigned char stops a byte above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9 and not 0xFFE9.
    for (; *s; s++)
        if (int rc = olkBufferAppendUnit(out, static_cast<IChar>(static_cast<unsigned char>(*s))))
            return rc;
    return 0;
}

// UTF-8 text as 16-bit units with the markup characters escaped.
int clipAppendEscapedUtf8(OLKBuffer* out, const std::string& utf8)
{
    // UTF-8 never yields more 16-bit units than it has bytes (two bytes give one unit, four give
    // two), so the byte count plus a terminator is enough room.
    size_t cap = utf8.size() + 1;
    std::vector<IChar> units(cap, 0);
    utf8toistr(units.data(), cap, utf8.c_str());
    for (size_t i = 0; i < cap && units[i]; i++) {
        IChar u = units[i];
        int rc = u == '<' ? olkBufferAppendIstr(out, u"&lt;")
            : u == '>'    ? olkBufferAppendIstr(out, u"&gt;")
            : u == '&'    ? olkBufferAppendIstr(out, u"&amp;")
            : u == '"'    ? olkBufferAppendIstr(out, u"&quot;")
                          : olkBufferAppendUnit(out, u);
        if (rc)
            return rc;
    }
    return 0;
}

// The look a span of copied HTML gives its characters.
struct ClipSpanLook {
    std::string family;
    // Weight and style point at string literals and are not owned. They are compared by content,
    // with the empty string meaning that the property is left out of the tag.
    const char* weight = "";
    const char* style = "";
    int size = 0;
    // The seven characters of #RRGGBB and the terminator fill the eight bytes exactly.
    char colour[8] = "";
    bool operator==(const ClipSpanLook& o) const
    {
        return family == o.family && std::strcmp(weight, o.weight) == 0 && std::strcmp(style, o.style) == 0
            && size == o.size && std::strcmp(colour, o.colour) == 0;
    }
};

// Failures here only make the look plainer: without a font name the family stays empty, and the
// colour starts out as 0, black. The error state is cleared so that the copy itself does not fail.
ClipSpanLook clipLookOf(IPVisText* t, IPPage* page)
{
    ClipSpanLook look;
    auto* font = static_cast<IPFont*>(t->font);
    char name[IP_FONT_NAME_SIZE] = {0};
    if (font && ipFontGetName(font, name, sizeof name) > 0) {
        char key[512] = {0}, family[512] = {0};
        ipFontNameGetFamilyName(font, key, name, family, 1);
        // When no family can be derived from the font's name, the key takes its place.
        look.family = family[0] ? family : key;
        if (ipFontIsBoldItalic(name, font)) {
            look.weight = "bold";
            look.style = "italic";
        } else if (ipFontIsBoldOnly(name, font)) {
            look.weight = "bold";
        } else if (ipFontIsItalicOnly(name, font)) {
            look.style = "italic";
        }
    }
    olkClearError();
    // Rounding to whole sizes also keeps down the number of spans: 11.6 and 12.2 both become 12
    // and compare as equal.
    look.size = static_cast<int>(std::lround(ipTextGetSizeOf(t)));
    uint32_t rgb = 0;
    if (ipColourToRGBPacked(page, &rgb, &t->fillColour))
        olkClearError();
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x0A2B3C gives #0A2B3C with
    // its leading zero.
    std::snprintf(look.colour, sizeof look.colour, "#%.2X%.2X%.2X", static_cast<unsigned>((rgb >> 16) & 0xFF),
        static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>(rgb & 0xFF));
    return look;
}

// The span's opening tag. These are markup, not messages: they never go
// through the message table. Family names are escaped so a quote in one
// cannot end the style attribute.
int clipAppendSpan(OLKBuffer* out, const ClipSpanLook& look)
{
    int rc = clipAppendAscii(out, "<span style = \"font-family: ");
    if (!rc)
        rc = clipAppendEscapedUtf8(out, look.family);
    if (!rc)
        rc = clipAppendAscii(out, ";");
    if (!rc && look.weight[0])
        rc = clipAppendAscii(out, (std::string("font-weight: ") + look.weight + ";").c_str());
    if (!rc && look.style[0])
        rc = clipAppendAscii(out, (std::string("font-style: ") + look.style + ";").c_str());
    if (!rc) {
        // Even the longest int gives at most 42 characters, so 64 bytes are enough. The quote in
        // this tail closes the style attribute opened by the first piece.
        char tail[64];
        std::snprintf(tail, sizeof tail, "font-size: %dpx;color: %s;\">", look.size, look.colour);
        rc = clipAppendAscii(out, tail);
    }
    return rc;
}

// Takes over the buffer and frees it whether or not rc holds an error. The result is a separate,
// terminated string that the caller must free, or null after an error or a failed allocation.
IChar* clipBufferToIstr(OLKBuffer* buffer, int rc)
{
    IChar* result = nullptr;
    if (!rc) {
        // The buffer counts bytes: 10 bytes are 5 units, and 6 are allocated to hold the
        // terminator.
        size_t units = olkBufferGetLength(buffer) / sizeof(IChar);
        result = static_cast<IChar*>(olkmalloc((units + 1) * sizeof(IChar), "ipTLCopyToText"));
        if (result) {
            if (units)
                std::memcpy(result, olkBufferGetData(buffer), units * sizeof(IChar));
            result[units] = 0;
        }
    }
    olkBufferFree(buffer);
    return result;
}

} // namespace

// Gathers pointers to the characters in the lines, not copies of them, in reading order. A null
// entry stands for a space between two lines. The caller releases the result with one free, which
// leaves the characters alone.
TLCopy* ipTLCopy(TLSelection* selection)
{
    int startIndex = 0, endIndex = 0, lastIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    if (!start || !ipTLSelectGetEnd(selection, &endIndex))
        return nullptr;
    // The end is found from selection->last, and lastIndex is inclusive; endIndex serves only to
    // check that the selection has an end.
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    if (!lastLine)
        return nullptr;
    int length = std::max(ipTLSelectGetLength(selection), 0);
    // One block: the record, then room for the length plus one entries.
    size_t capacity = static_cast<size_t>(length) + 1;
    TLCopy* copy
        = static_cast<TLCopy*>(olkcalloc(sizeof(TLCopy) + capacity * sizeof(IPVisText*), "ipTLCopy"));
    if (!copy)
        return nullptr;
    copy->kind = 1;
    copy->cloneOnPaste = 1;
    copy->entries = reinterpret_cast<IPVisText**>(copy + 1);
    // Joining spaces also take up entries, so the capacity is checked on each put, and anything
    // beyond it is dropped instead of being written past the block.
    auto put = [&](IPVisText* entry) {
        if (static_cast<size_t>(copy->count) < capacity)
            copy->entries[copy->count++] = entry;
    };
    for (TLine* l = start; l; l = l->next) {
        bool last = l == lastLine;
        int from = l == start ? startIndex : 0;
        int to = last ? lastIndex : l->numChars - 1;
        for (int i = from; i <= to && i < l->numChars; i++)
            if (!ipTLCharIsSoftHyphen(l, i))
                put(l->chars[i]);
        if (last)
            break;
        // A line ending in an ordinary character is joined by a space.
        int end = l->numChars - 1;
        if (end >= 0 && !ipTLCharIsMarker(l, end) && !ipTLCharIsSoftHyphen(l, end)) {
            int u = ipTLGetUnichar(l, end);
            // No space is added after a space (32), a hyphen (45), a soft hyphen (173) or 0xFFFE.
            // A line ending in "well" is parted from the next by a space, one ending in "well-" is
            // not.
            if (u != 32 && u != 45 && u != 173 && u != 0xFFFE)
                put(nullptr);
        }
    }
    return copy;
}

// ipTLCopy starts every copy with cloneOnPaste set. Clearing it suits text that has been cut and
// is to be put back elsewhere, as ipTLGalleyPushHiddenLines does.
void ipTLCopySetMove(TLCopy* copy)
{
    if (copy)
        copy->cloneOnPaste = 0;
}

// Gives the entries of ipTLCopy as a plain run of pointers, with the nulls for joining spaces
// still in it. The caller owns the buffer but not the objects it points to.
OLKBuffer* ipTLCopyToBuffer(TLSelection* selection)
{
    TLCopy* copy = ipTLCopy(selection);
    if (!copy)
        return nullptr;
    OLKBuffer* buffer = olkBufferCreate();
    int rc = buffer ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int32_t i = 0; !rc && i < copy->count; i++)
        rc = olkBufferAppendPtr(buffer, copy->entries[i]);
    std::free(copy);
    if (rc) {
        olkBufferFree(buffer);
        return nullptr;
    }
    return buffer;
}

IChar* ipTLCopyToText(const TLCopy* copy)
{
    if (!copy)
        return nullptr;
    OLKBuffer* buffer = olkBufferCreate();
    if (!buffer)
        return nullptr;
    int rc = 0;
    for (int32_t i = 0; !rc && i < copy->count; i++) {
        IPVisText* t = copy->entries[i];
        if (!t) {
            rc = olkBufferAppendUnit(buffer, 32);
            continue;
        }
        for (int k = 0; !rc && t->chars && k < t->chars->count; k++) {
            const CharRecord& r = t->chars->records()[k];
            // Ordinary characters and 0xFFFE, which becomes a space, are written as text. Of the
            // other marker codes, 10 and 13 both become a line feed and the rest leave no trace.
            if (!clipIsMarkerObj(t) || r.code == 0xFFFE)
                rc = clipAppendRecordText(buffer, t, r, false);
            else if (r.code == 10 || r.code == 13)
                rc = olkBufferAppendUnit(buffer, 10);
        }
    }
    return clipBufferToIstr(buffer, rc);
}

// Walks the characters once, keeping track of which tags are open, and writes tags only where the
// look, script or underline changes. Font, size and colour go into spans, with script and
// underline as tags inside them.
IChar* ipTLCopyToHTML(const TLCopy* copy, IPPage* page)
{
    if (!copy)
        return nullptr;
    OLKBuffer* out = olkBufferCreate();
    if (!out)
        return nullptr;
    // The opening paragraph tag is held back until a character object arrives, so a joining space
    // alone does not start a paragraph.
    bool paraPending = true, sup = false, sub = false, underline = false, spanOpen = false;
    ClipSpanLook current;
    int rc = 0;
    // After the first failed append nothing more is written, and clipBufferToIstr turns the error
    // into a null result.
    auto put = [&](const char* text) {
        if (!rc)
            rc = clipAppendAscii(out, text);
    };
    // The underline is opened inside the span, so it has to be closed first. Clearing its flag
    // lets the next underlined character open it again in the new span.
    auto closeSpan = [&]() {
        if (underline)
            put("</U>");
        underline = false;
        if (spanOpen)
            put("</span>");
        spanOpen = false;
    };
    for (int32_t i = 0; !rc && i < copy->count; i++) {
        IPVisText* t = copy->entries[i];
        if (!t) {
            put(" ");
            continue;
        }
        if (paraPending) {
            put("<p>");
            paraPending = false;
        }
        for (int k = 0; !rc && t->chars && k < t->chars->count; k++) {
            const CharRecord& r = t->chars->records()[k];
            if (clipIsMarkerObj(t) && r.code != 0xFFFE) {
                if (r.code == 10) {
                    if (sup)
                        put("</sup>");
                    else if (sub)
                        put("</sub>");
                    sup = sub = false;
                    closeSpan();
                    // An empty look differs from every real one, which has a colour at least, so
                    // the next paragraph's first character opens a span of its own even if nothing
                    // changed.
                    current = ClipSpanLook();
                    put("</p>\n");
                    paraPending = true;
                } else if (r.code == 13) {
                    put("<br>");
                }
                continue;
            }
            ClipSpanLook look = clipLookOf(t, page);
            bool changed = !(look == current);
            bool newSpan = false;
            // Going into superscript or subscript, or back to normal, starts a new span even when
            // font, size and colour stay the same.
            switch (clipScriptOf(t)) {
            case 1:
                if (sub)
                    put("</sub>");
                sub = false;
                newSpan = !sup || changed;
                sup = true;
                break;
            case -1:
                if (sup)
                    put("</sup>");
                sup = false;
                newSpan = !sub || changed;
                sub = true;
                break;
            default:
                if (sup || sub) {
                    put(sup ? "</sup>" : "</sub>");
                    sup = sub = false;
                    newSpan = true;
                } else {
                    newSpan = changed;
                }
                break;
            }
            if (newSpan) {
                closeSpan();
                if (!rc)
                    rc = clipAppendSpan(out, look);
                if (sup)
                    put("<sup>");
                else if (sub)
                    put("<sub>");
                current = look;
                spanOpen = true;
            }
            // This is tested after the span is settled, because closeSpan may just have ended the
            // underline. With no test installed nothing counts as underlined.
            bool underlined = clipUnderlineTest && clipUnderlineTest(t);
            if (underlined && !underline)
                put("<U>");
            else if (!underlined && underline)
                put("</U>");
            underline = underlined;
            if (!rc)
                rc = clipAppendRecordText(out, t, r, true);
        }
    }
    if (sup)
        put("</sup>");
    else if (sub)
        put("</sub>");
    closeSpan();
    put("</p>");
    return clipBufferToIstr(out, rc);
}

// Lets code that runs during ipTLSelectDelete tell that a deletion is under way; the answer holds
// for the calling thread only.
int ipTLIsDeleting()
{
    return clipDeleting;
}

// The test is shared by all threads, unlike the deleting flag. Passing null turns underline tags
// off in ipTLCopyToHTML.
void ipTLSetUnderlineTest(IPTLUnderlineTest test)
{
    clipUnderlineTest = test;
}

// The copy must come first, since it reads the characters from the lines that the deletion
// empties. If the deletion fails only the list is freed, and null is returned.
TLCopy* ipTLCut(TLSelection* selection)
{
    TLCopy* copy = ipTLCopy(selection);
    if (!copy)
        return nullptr;
    if (ipTLSelectDelete(selection)) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// Works in a fixed order: record for undo, settle list and paragraph attributes, note the runs,
// delete them, then put back the attributes the joined paragraph should have. A selection without
// valid ends returns 0 and deletes nothing.
int ipTLSelectDelete(TLSelection* selection)
{
    int startIndex = 0, endIndex = 0, lastIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    if (!start || !ipTLSelectGetEnd(selection, &endIndex))
        return 0;
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    if (!lastLine)
        return 0;
    // Both records are made before the first change, and a failure in either stops the deletion
    // while the text is still whole.
    if (int rc = ipTLRecordSelection(selection))
        return rc;
    if (int rc = ipTLRecordChainSnapShots(start))
        return rc;
    ClipDeletingScope deleting;
    // A list paragraph whose bullet goes loses its list formatting.
    for (TLine* l = start; l; l = l->next) {
        int from = l == start ? startIndex : 0;
        // The bullet must be at index 0 of the paragraph's first line and inside the selection. A
        // deletion starting at index 1 leaves it, and the list formatting, alone.
        if (from == 0 && l->numChars > 0 && ipTLCharIsListMarker(l, 0) && ipTLGetParaStart(l) == l) {
            IPObj* type = ipTLGetParaAttrib(l, "ListType");
            if (type && ipObjGetInt(type) != 0) {
                IPObj zero;
                ipObjSetInt(0, &zero);
                if (int rc = ipTLSetParaAttrib(l, "ListType", &zero))
                    return rc;
                if (int rc = ipTLSetParaAttrib(l, "ListLevel", &zero))
                    return rc;
            }
        }
        if (l == lastLine)
            break;
    }
    // The paragraph remembers the look typing at its start would take (not
    // while font samples are built); a paragraph without attributes has
    // nothing to remember it in.
    if (!ipGetFontSampleMode() && ipTLSetParaFontFromText(start))
        olkClearError();
    // A deletion that starts inside a paragraph leaves the joined paragraph
    // with that paragraph's attributes.
    IPDict* kept = nullptr;
    TLine* previous = ipTLGetPrevNonEmpty(start);
    // The start is inside a paragraph if it is not at index 0, or if the previous line with text
    // does not end its paragraph. Otherwise kept stays null and no attributes are put back at the
    // end.
    if (startIndex != 0 || (previous && !ipTLEndsPara(previous)))
        kept = ipTLGetParaAttribs(start);
    // The runs, taken before anything moves: from the start index (0 on later
    // lines) to the end index (the last index on inner lines).
    struct Run {
        TLine* line;
        int from;
        int to;
    };
    std::vector<Run> runs;
    for (TLine* l = start; l; l = l->next) {
        bool last = l == lastLine;
        int to = last ? lastIndex : l->numChars - 1;
        int from = l == start ? startIndex : 0;
        // An empty line gives to = -1 and from = 0 and so adds no run.
        if (to >= from)
            runs.push_back({l, from, to});
        if (last)
            break;
    }
    for (const Run& run : runs) {
        // Each deletion closes the gap, so the index stays at run.from. For a run from 2 to 5,
        // three calls of ipTLDeleteChar and a final ipTLRemoveChar, all at index 2, take out the
        // four characters.
        for (int n = run.to - run.from; n > 0; n--)
            if (ipTLDeleteChar(run.line, run.from))
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
        // The bound is checked again because the line may have become shorter than the run
        // expected.
        if (run.from < run.line->numChars && ipTLRemoveChar(run.line, run.from))
            return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    }
    IPSelect* sel = clipStoreOf(start);
    IPVisText* mark = nullptr;
    IPDict* now = kept ? ipTLGetParaAttribs(start, &mark) : nullptr;
    // The attributes are put back only if the joined paragraph now has a different dictionary.
    // That dictionary is saved first, so that undo can return to it.
    if (kept && mark && now != kept && sel && !ipSelectUndoIsSuspended(sel)) {
        TLUndoParaDict before {now};
        if (int rc
            = ipTLUndoSave(sel, mark, &before, sizeof before, IP_TL_UNDO_PARA_DICT, ipTLGetPageNum(start)))
            return rc;
        if (int rc = ipTLSetParaDict(start, kept))
            return rc;
    }
    ipPageSetEdited(start->page);
    return 0;
}

