// Paragraph attributes of text lines.
#include "iptlstyle.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/files/olkbuffer.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipresdict.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlautofit.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Code of the run's first character record, or 0 when there is no run or no record. Callers
// compare with 1, 10 and 13, so 0 matches none of them.
int paraCodeOfRun(const IPVisText* t)
{
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
}

// A paragraph mark: a marker character of code 10 or 1.
bool paraIsParaMarkAt(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return false;
    int code = paraCodeOfRun(line->chars[index]);
    return code == 10 || code == 1;
}

// Reads a number as a float. A missing value, another type or a real that is not finite counts as
// 0.
float paraRealOf(const IPObj* v)
{
    if (!v)
        return 0;
    if (v->type == IPOBJ_REAL)
        return std::isfinite(v->v.r) ? v->v.r : 0;
    return v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : 0;
}

IPDoc* paraDocOf(TLine* line)
{
    return line && line->page ? line->page->doc : nullptr;
}

// The fit mode of the line's chain; 0 for a line without a galley.
int paraChainFitMode(TLine* line)
{
    // The fit mode is read at the chain's first line, so the lines of one chain get the same
    // answer.
    TLine* first = ipTLGetFirst(line);
    return first && first->galley ? ipTLGalleyGetFitMode(first->galley) : 0;
}

// The font scale autofit applied to the line's chain; 0 for none.
double paraChainTextScale(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    IPVisGalley* head = first ? ipTLGalleyOf(first->galley) : nullptr;
    return head ? head->textScale : 0;
}

// A paragraph-attribute step of the text undo store.
int paraRecordUndo(TLine* line, IPDict* dict, const IPName* key, const IPObj* old)
{
    // Writes no step, and still returns 0, when undo is off or suspended, so callers carry on with
    // their change. It must run before the put, because it keeps the value that the put replaces.
    IPDoc* doc = paraDocOf(line);
    if (!doc || !ipDocTLUndoOn(doc))
        return 0;
    IPSelect* sel = ipDocGetSelection(doc);
    if (!sel || ipSelectUndoIsSuspended(sel))
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_TL_UNDO_PARA_ATTRIB, nullptr);
    // The step is allocated in the selection's undo arena, next to the records that point to it,
    // and is not freed singly.
    auto* step = r ? olkChainNew<IPTLParaUndo>(sel->undoArena) : nullptr;
    if (!step)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Null as the old value means that the dictionary had no entry of its own; ipTLUndoParaAttrib
    // then deletes the key instead of writing a value.
    if (old)
        step->old = *old;
    else
        ipObjSetNull(&step->old);
    step->dict = dict;
    step->key = const_cast<IPName*>(key);
    r->payload = step;
    r->page = line->page;
    ipSelectUndoPush(sel, r);
    return 0;
}

// The expected baseline distance from upper to lower and the actual one.
float paraGapError(TLine* upper, TLine* lower)
{
    // A line that opens with a break and goes on with more characters gives no usable distance, so
    // the gap counts as 0. A line of one mark alone does not fall under this.
    auto startsWithBreak = [](TLine* l) {
        if (ipTLGetNumChars(l) <= 1 || !ipTLCharIsMarker(l, 0))
            return false;
        int code = paraCodeOfRun(l->chars[0]);
        return code == 10 || code == 13;
    };
    if (startsWithBreak(upper) || startsWithBreak(lower))
        return 0;
    const OLKQuad& q = upper->quad;
    // The lower origin is turned back by the baseline's angle, so slanted text is measured like
    // level text. At angle 0 with origins at 700 and 680 the actual distance is 20; an expected
    // 14.4 leaves a gap of 5.6.
    double angle = std::atan2(q.lr.y - q.ll.y, q.lr.x - q.ll.x);
    double dx = lower->origin.x - upper->origin.x;
    double dy = lower->origin.y - upper->origin.y;
    double rotatedY = upper->origin.y + (-std::sin(angle) * dx + std::cos(angle) * dy);
    double actual = upper->origin.y - rotatedY;
    double expected = ipTLGetLineSpacing(lower, nullptr);
    // Space after belongs to the upper line and counts at a paragraph's end alone; the line
    // spacing itself comes from the lower line.
    if (ipTLEndsPara(upper))
        expected += ipTLGetSpaceAfter(upper);
    return static_cast<float>(actual - expected);
}

} // namespace

// ---------------------------------------------------------------------------
// Lookup

IPDict* ipTLGetParaAttribs(TLine* line, IPVisText** outMark, int* outBeforeMarks, TLine** outLine)
{
    // The outputs are reset first, so a caller that finds no mark sees null, -1 and null rather
    // than old contents.
    if (outMark)
        *outMark = nullptr;
    if (outBeforeMarks)
        *outBeforeMarks = -1;
    if (outLine)
        *outLine = nullptr;
    // Attributes hang on the mark at the paragraph's end, so the search runs forward from the
    // given line. Any line of a paragraph therefore leads to the same mark.
    for (; line; line = line->next) {
        int last = line->numChars - 1;
        if (last < 0 || !paraIsParaMarkAt(line, last))
            continue;
        // When several marks end the line, the first of them holds the attributes. For a, b, mark,
        // mark the search goes from index 3 to 2, and outBeforeMarks is 1. A line of marks alone
        // gives -1, as finding nothing does; outLine tells the two apart.
        int first = last;
        while (first > 0 && paraIsParaMarkAt(line, first - 1))
            first--;
        IPVisText* mark = line->chars[first];
        if (outMark)
            *outMark = mark;
        if (outBeforeMarks)
            *outBeforeMarks = first - 1;
        if (outLine)
            *outLine = line;
        // Null can also mean that a mark was found but has no dictionary. outMark is set in that
        // case, and ipTLSetParaDict depends on the difference.
        return mark->props.type == IPOBJ_DICT ? mark->props.v.dict : nullptr;
    }
    return nullptr;
}

IPObj* ipTLGetParaAttrib(TLine* line, const char* key)
{
    return ipStyleGet(ipTLGetParaAttribs(line), key);
}

float ipTLGetParaReal(TLine* line, const char* key)
{
    return ipStyleGetReal(ipTLGetParaAttribs(line), key);
}

int ipTLGetParaAlignCode(TLine* line)
{
    const char* name = ipStyleGetNameValue(ipTLGetParaAttribs(line), "TextAlign");
    return ipStyleAlignFromName(name);
}

const char* ipTLGetLeadingMode(TLine* line)
{
    return ipStyleGetNameValue(ipTLGetParaAttribs(line), "LeadingMode");
}

int ipTLGetNoHyphenate(TLine* line)
{
    return ipStyleGetInt(ipTLGetParaAttribs(line), "NoHyphenate");
}

void ipTLGetSqueezeLimits(
    TLine* line, float* outMinChar, float* outMaxChar, float* outMinWord, float* outMaxWord)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    const char* keys[4] = {"MinCharSqueeze", "MaxCharSqueeze", "MinWordSqueeze", "MaxWordSqueeze"};
    float* outs[4] = {outMinChar, outMaxChar, outMinWord, outMaxWord};
    // An output is written only for a non-zero attribute, so callers put their defaults in first,
    // as ipTLWidenSqueezeLimits does with 1.
    for (int i = 0; i < 4; i++) {
        float v = ipStyleGetReal(attrs, keys[i]);
        if (outs[i] && v != 0)
            *outs[i] = v;
    }
}

int ipTLGetParaColours(TLine* line, IPColour* outFill, IPColour* outStroke)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    IPDoc* doc = paraDocOf(line);
    const IPStyleDocHooks* hooks = ipStyleGetDocHooks();
    int found = 0;
    // Each colour is optional: a missing hook, a null output, a value that is not an integer or a
    // negative id leaves that output alone and does not count as found.
    auto resolve = [&](const char* key, IPColour* out) {
        if (!out || !attrs || !doc || !hooks || !hooks->getColourById)
            return;
        IPObj* v = ipStyleGet(attrs, key);
        if (!v || v->type != IPOBJ_INT || v->v.i < 0)
            return;
        if (hooks->getColourById(out, doc, v->v.i) == 1)
            found++;
    };
    resolve("FSwatch", outFill);
    resolve("SSwatch", outStroke);
    // The fill is reset when neither colour was found. The stroke output is left as it came in.
    if (!found && outFill)
        ipColourReset(outFill);
    olkClearError();
    return found;
}

// ---------------------------------------------------------------------------
// Writing

int ipTLParaDictPut(TLine* line, IPDict* dict, IPVisText* mark, const char* key, const IPObj* value)
{
    // The single path for writing a paragraph attribute: compare, make the dictionary private if
    // needed, mark the paragraph changed, record undo, then put. The dictionary in use can change
    // on the way, so a caller with more to write must fetch it again from the mark.
    if (!dict || !key || !value)
        return 0;
    IPName* name = ipNameIntern(key);
    if (!name)
        return olkGetError();
    IPObj* old = ipStyleLookup(dict, name, nullptr);
    // The comparison uses the looked-up value, so setting what the paragraph already has creates
    // neither a private copy nor an undo step. The types must match too: integer 12 does not equal
    // real 12.
    if (old && old->type == value->type && ipObjEqual(old, value))
        return 0;
    // A shared named style is never changed through one paragraph: the
    // paragraph gets a private dictionary deriving from it.
    if (!ipStyleIsDerived(dict)) {
        IPDict* copy = ipStyleDerive(dict);
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        dict = copy;
        // Hanging the copy on the mark is what makes it this paragraph's dictionary; other marks
        // go on pointing to the shared style.
        if (mark)
            ipObjSetDict(dict, &mark->props);
    }
    // EditCount is the one key that can be written without marking the paragraph changed. For
    // other keys the following paragraph is marked as well.
    if (std::strcmp(key, "EditCount") != 0) {
        ipTLSetParaChanged(line);
        ipTLSetParaChanged(ipTLGetNextPara(line));
    }
    IPObj saved;
    // Only an entry of the dictionary itself is saved. For a value that came from the parent the
    // step holds null, so undo removes the key and the parent's value shows again.
    IPDictEntry* own = ipDictFindEntry(dict, name);
    if (own)
        saved = *ipDictEntryGetValue(own);
    // Recorded ahead of the put, so when no step can be made the value is not written.
    if (int rc = paraRecordUndo(line, dict, name, own ? &saved : nullptr))
        return rc;
    return ipDictPut(dict, name, value);
}

int ipTLUndoParaAttrib(IPUndoRecord* record)
{
    auto* step = record ? static_cast<IPTLParaUndo*>(record->payload) : nullptr;
    if (!step || !step->dict || !step->key)
        return 0;
    // Deleting a key that is already gone counts as done: the error is cleared and the result is 0
    // either way.
    if (step->old.type == IPOBJ_NULL)
        return ipDictDelete(step->dict, step->key) == 0 ? 0 : (olkClearError(), 0);
    return ipDictPut(step->dict, step->key, &step->old);
}

int ipTLSetParaAttrib(TLine* line, const char* key, const IPObj* value)
{
    IPVisText* mark = nullptr;
    IPDict* attrs = ipTLGetParaAttribs(line, &mark);
    // Unlike the getters, which fall back to a neutral value, writing to a paragraph without a
    // dictionary reports an error.
    if (!attrs)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "Paragraph without attributes");
    return ipTLParaDictPut(line, attrs, mark, key, value);
}

int ipTLSetParaReal(TLine* line, const char* key, float value)
{
    // To a thousandth, half away from zero (a negative indent stays whole).
    double rounded = std::round(static_cast<double>(value) * 1000.0) / 1000.0;
    IPObj v;
    return ipTLSetParaAttrib(line, key, ipObjSetReal(static_cast<float>(rounded), &v));
}

int ipTLSetLeadingMode(TLine* line, const char* mode)
{
    if (!mode)
        return 0;
    IPObj v;
    return ipTLSetParaAttrib(line, "LeadingMode", ipObjSetName(mode, &v));
}

// Gives the paragraph this dictionary and makes a mark if there is none to hang it on. The pointer
// goes straight onto the mark, with no derived copy and no undo step.
int ipTLSetParaDict(TLine* line, IPDict* dict)
{
    if (!line || !dict)
        return 0;
    IPVisText* mark = nullptr;
    TLine* markLine = nullptr;
    // What counts is whether a mark exists, not whether it has attributes, so the returned
    // dictionary is ignored.
    ipTLGetParaAttribs(line, &mark, nullptr, &markLine);
    if (!mark) {
        // The line's own final break or mark becomes a mark without
        // attributes of its own, or such a mark is appended.
        auto setCode = [](IPVisText* t, uint16_t code) {
            if (t && t->chars && t->chars->count > 0)
                t->chars->records()[0].unicode = t->chars->records()[0].code = code;
        };
        int last = line->numChars - 1;
        // Any final marker will do, for example a line break of code 13, which is turned into a
        // mark instead of adding another character.
        if (last >= 0 && ipTLCharIsMarker(line, last)) {
            mark = line->chars[last];
        } else {
            OLKQuad at {};
            ipTLGetCharBBox(line, line->numChars, &at);
            IPVisText* before = last >= 0 ? line->chars[last] : nullptr;
            // The new mark takes its size from the character before it, then from the line, and
            // falls back to 10 when neither is above 0.
            float size = before && before->fontSize > 0 ? before->fontSize
                : line->fontSize > 0                    ? line->fontSize
                                                        : 10;
            mark = ipTextMakeParaMark(line->page, nullptr,
                before ? static_cast<IPFont*>(before->font) : nullptr, size, at.ll.x, at.ll.y);
            if (!mark)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipTLInsertCharObj(line, line->numChars, mark))
                return rc;
        }
        // Code 1 is the normal case. If this mark also ends the chain, the step below sets it to
        // 10 again, so a paragraph in the middle keeps 1 and the last one ends with 10.
        setCode(mark, 1);
        // The chain's last paragraph ends with a full paragraph mark.
        TLine* lastLine = ipTLGetLast(line);
        int end = lastLine ? lastLine->numChars - 1 : -1;
        if (end >= 0 && ipTLCharIsMarker(lastLine, end))
            setCode(lastLine->chars[end], 10);
    }
    ipObjSetDict(dict, &mark->props);
    if (TLine* lastLine = ipTLGetLast(line)) {
        lastLine->needsLayout = 1;
        lastLine->changed = 1;
    }
    return 0;
}

int ipTLSetParaFontFromText(TLine* line)
{
    int fallback = 0;
    // Copies the look of the character that ipTLGetStyleChar picks for the line's start into the
    // attributes; without such a character there is nothing to copy and the result is 0.
    IPVisText* t = ipTLGetStyleChar(line, 0, &fallback);
    if (!t)
        return 0;
    IPVisText* mark = nullptr;
    IPDict* attrs = ipTLGetParaAttribs(line, &mark);
    if (!attrs)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "Paragraph without attributes");
    auto* font = static_cast<IPFont*>(t->font);
    int fill = 0, stroke = -1;
    // A marker in an unusable font says nothing about the text's colours, so fill stays 0 and
    // stroke -1.
    bool marker = (ipFontGetTypeFlags(font) & IP_FONT_UNUSABLE) && (t->textFlags & IP_TEXT_MARKER);
    if (!marker)
        ipTextGetSwatches(paraDocOf(line), t, &fill, &stroke);
    char name[101];
    IPObj v;
    int rc = 0;
    if (font && ipFontGetName(font, name, sizeof name) > 0)
        rc = ipTLParaDictPut(line, attrs, mark, "FontName", ipObjSetName(name, &v));
    // The put may have given the paragraph a private dictionary.
    attrs = ipTLGetParaAttribs(line, &mark);
    if (!rc) {
        ipObjSetNull(&v);
        // The font is stored as a bare pointer under the operator type, the same type under which
        // the statistics buffer is looked up. Setting the value to null first clears what the name
        // left in v.
        v.type = IPOBJ_OPERATOR;
        v.v.ptr = font;
        rc = ipTLParaDictPut(line, attrs, mark, "Font", &v);
        attrs = ipTLGetParaAttribs(line, &mark);
    }
    // From here on each put runs only if the ones before it worked. Puts already made stay in
    // place after a failure.
    if (!rc)
        rc = ipTLParaDictPut(line, attrs, mark, "FontSize", ipObjSetReal(t->fontSize, &v));
    if (!rc)
        rc = ipTLParaDictPut(line, attrs, mark, "FSwatch", ipObjSetInt(fill, &v));
    if (!rc)
        rc = ipTLParaDictPut(line, attrs, mark, "SSwatch", ipObjSetInt(stroke, &v));
    return rc;
}

// Works on one character's own properties rather than the paragraph's, but follows the same order
// as ipTLParaDictPut: private dictionary, comparison, change mark, undo step, put.
int ipTLCharSetSuperScript(TLine* line, IPVisText* run, const IPObj* value)
{
    if (!run || !value)
        return 0;
    IPDoc* doc = paraDocOf(line);
    IPDict* dict = run->props.type == IPOBJ_DICT ? run->props.v.dict : nullptr;
    if (!dict) {
        dict = ipDictCreate(doc);
        IPObj none;
        if (!dict || ipDictPut(dict, ipNameIntern("Parent"), ipObjSetNull(&none)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipObjSetDict(dict, &run->props);
    } else if (!ipStyleIsDerived(dict)) {
        // A dictionary that is not derived may be shared with other runs, so this run gets its own
        // copy before anything is written.
        IPDict* copy = ipDictCopy(dict);
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        dict = copy;
        ipObjSetDict(dict, &run->props);
    }
    IPName* key = ipNameIntern("SuperScript");
    IPObj* old = ipStyleLookup(dict, key, nullptr);
    if (old && old->type == value->type && ipObjEqual(old, value))
        return 0;
    ipTLSetParaChanged(line);
    IPObj saved;
    IPDictEntry* own = ipDictFindEntry(dict, key);
    if (own)
        saved = *ipDictEntryGetValue(own);
    if (int rc = paraRecordUndo(line, dict, key, own ? &saved : nullptr))
        return rc;
    return ipDictPut(dict, key, value);
}

int ipTLWidenSqueezeLimits(TLine* line, float minChar, float maxChar, float minWord, float maxWord)
{
    // Limits that are not set count as 1, meaning no squeeze, because the getter leaves these
    // values alone.
    float limits[4] = {1, 1, 1, 1};
    ipTLGetSqueezeLimits(line, &limits[0], &limits[1], &limits[2], &limits[3]);
    const char* keys[4] = {"MinCharSqueeze", "MaxCharSqueeze", "MinWordSqueeze", "MaxWordSqueeze"};
    const float given[4] = {minChar, maxChar, minWord, maxWord};
    for (int i = 0; i < 4; i++) {
        bool isMin = i % 2 == 0;
        // Limits are moved outwards only. With a minimum of 0.95, a given 0.9 is written and 0.97
        // is skipped; for a maximum the test is the other way round.
        if (isMin ? given[i] >= limits[i] : given[i] <= limits[i])
            continue;
        IPObj v;
        if (int rc = ipTLSetParaAttrib(line, keys[i], ipObjSetReal(given[i], &v)))
            return rc;
    }
    return 0;
}

// Auto leading is a factor and is scaled by a tenth, so 1.2 goes up to 1.32. Other modes hold a
// distance and move by 1, so 14 goes up to 15. Without a value the step starts from 1.2.
int ipTLStepLeading(TLine* line, void* arg, int up)
{
    (void)arg;
    IPDict* attrs = ipTLGetParaAttribs(line);
    if (!attrs)
        return 0;
    const char* mode = ipStyleGetNameValue(attrs, "LeadingMode");
    IPObj* current = ipStyleGet(attrs, "Leading");
    float value = current ? paraRealOf(current) : 1.2f;
    float next;
    if (!mode || std::strcmp(mode, "Auto") == 0)
        next = up ? value * 1.1f : value * 0.9f;
    else
        next = up ? value + 1 : value - 1;
    // A step down never reaches a distance of nothing.
    if (!(next > 0))
        return 0;
    IPObj v;
    return ipTLSetParaAttrib(line, "Leading", ipObjSetReal(next, &v));
}

int ipTLLeadingToAuto(TLine* line)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    const char* mode = ipStyleGetNameValue(attrs, "LeadingMode");
    // attrs is tested before line is read: a null line gives null attributes, so the test ends
    // before line->fontSize.
    if (!attrs || !line->fontSize || !mode || std::strcmp(mode, "Exactly") != 0)
        return 0;
    // The size the leading was set for is the unscaled one.
    double scale = paraChainTextScale(line);
    // With a line size of 12 at scale 0.8 the unscaled size is 15, so an exact leading of 18
    // becomes the factor 1.2.
    float size = scale != 0 ? static_cast<float>(line->fontSize / scale) : line->fontSize;
    float leading = ipStyleGetReal(attrs, "Leading") / size;
    IPObj v;
    // Value and mode go together, as 18 means a distance under one mode and a factor under the
    // other. The result is 1 only when both were written.
    if (ipTLSetParaAttrib(line, "Leading", ipObjSetReal(leading, &v)) || ipTLSetLeadingMode(line, "Auto"))
        return 0;
    return 1;
}

int ipTLLeadingToExactly(TLine* line)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    const char* mode = ipStyleGetNameValue(attrs, "LeadingMode");
    if (!attrs || !line->fontSize || !mode || std::strcmp(mode, "Auto") != 0)
        return 0;
    // The reverse conversion: a factor of 1.2 at size 12 becomes a distance of 14.4.
    float leading = ipStyleGetReal(attrs, "Leading") * line->fontSize;
    IPObj v;
    if (ipTLSetParaAttrib(line, "Leading", ipObjSetReal(leading, &v)) || ipTLSetLeadingMode(line, "Exactly"))
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Layout queries

void ipTLGetLeading(TLine* line, const char** outMode, float* outValue)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    const char* mode = ipStyleGetNameValue(attrs, "LeadingMode");
    float value = ipStyleGetReal(attrs, "Leading");
    // In a fitted chain the mode handed out is Auto whatever the paragraph says, so that one
    // factor can tighten every line. An exact 18 at size 12 becomes 1.5, and an adjustment of 0.9
    // then makes it 1.35. An adjustment of 0 means none.
    if (paraChainFitMode(line)) {
        if (mode && std::strcmp(mode, "Exactly") == 0 && line->fontSize)
            value /= line->fontSize;
        // A paragraph without a leading of its own is fitted from the usual one.
        if (!mode)
            value = 1.2f;
        mode = "Auto";
        if (float adjust = ipTLGetLeadingAdjust(line); adjust != 0)
            value *= adjust;
    }
    // Without a mode a stored Leading is not used; the pair becomes Auto and 1.2.
    if (!mode) {
        mode = "Auto";
        value = 1.2f;
    }
    if (outMode)
        *outMode = mode;
    if (outValue)
        *outValue = value;
}

// Returns the baseline distance for the line. A leading of 0 is replaced by that of the position
// one step back, and the font size is then taken from there too, since mode, value and size have
// to belong together. If that is 0 as well, 1.2 times the size is used, so size 10 gives 12.
float ipTLGetLineSpacing(TLine* line, int* outExact)
{
    if (outExact)
        *outExact = 0;
    if (!line)
        return 0;
    const char* mode = nullptr;
    float value = 0;
    ipTLGetLeading(line, &mode, &value);
    TLine* reached = line;
    if (value == 0) {
        int index = 0;
        if (ipTLStepBack(&reached, &index)) {
            IPDict* attrs = ipTLGetParaAttribs(reached);
            mode = ipStyleGetNameValue(attrs, "LeadingMode");
            value = ipStyleGetReal(attrs, "Leading");
        } else {
            // The step takes reached by address, so it is put back to the line itself when there
            // is nothing to go back to.
            reached = line;
        }
        if (value == 0)
            return 1.2f * reached->fontSize;
    }
    if (!mode || std::strcmp(mode, "Auto") == 0)
        return value * reached->fontSize;
    // AtLeast returns its plain value with the flag at 0, which tells the caller that the distance
    // is a lower bound and not fixed.
    if (outExact)
        *outExact = std::strcmp(mode, "Exactly") == 0 ? 1 : 0;
    return value;
}

// For a natural height of 12, Auto with 1.5 gives 18, AtLeast with 14 gives 14 and with 10 gives
// 12, and Exactly with 10 gives 10. Auto with a value of 0 or less keeps the natural height.
float ipTLApplyLeading(const char* mode, float naturalHeight, float value)
{
    if (!mode || std::strcmp(mode, "Auto") == 0)
        return value > 0 ? naturalHeight * value : naturalHeight;
    if (std::strcmp(mode, "AtLeast") == 0)
        return value > naturalHeight ? value : naturalHeight;
    return value;
}

float ipTLGetSpaceAfter(TLine* line)
{
    float value = ipStyleGetReal(ipTLGetParaAttribs(line), "SpaceAfter");
    int mode = paraChainFitMode(line);
    if (!mode)
        return value;
    float adjust = ipTLGetLeadingAdjust(line);
    if (mode != IP_TL_FIT_VERTICAL)
        return adjust != 0 ? value * adjust : value;
    // A negative space is divided so that a factor below 1 still moves it downwards: with 0.5, 4
    // becomes 2 and -2 becomes -4. The paragraph adjustment is added next, and the result is held
    // at 0 or more.
    if (adjust != 0)
        value = value >= 0 ? value * adjust : value / adjust;
    return std::max(0.0f, value + ipTLGetParaAdjust(line));
}

// ---------------------------------------------------------------------------
// Space-after statistics

namespace {

// One histogram bar: a space-after value and how often it was seen. The entries lie as raw bytes
// in an OLKBuffer, so their number is the buffer's length divided by this size.
struct paraStatEntry {
    float value;
    int32_t count;
};
static_assert(sizeof(paraStatEntry) == 8, "histogram entries are 8 bytes");

OLKBuffer* paraStatRecordOf(IPDict* dict)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, "StatRecord", IPOBJ_OPERATOR) : nullptr;
    return v ? static_cast<OLKBuffer*>(v->v.ptr) : nullptr;
}

} // namespace

// Counts one measured space in the dictionary's histogram and creates the histogram on first use.
// The buffer hangs on the dictionary as a bare pointer and lives until ipStyleDropStatRecord frees
// it.
int ipStyleAddSpaceAfterStat(IPDict* dict, float value)
{
    if (!dict)
        return 0;
    OLKBuffer* buffer = paraStatRecordOf(dict);
    if (!buffer) {
        buffer = olkBufferCreate();
        if (!buffer)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipStyleSetPtr(dict, "StatRecord", buffer)) {
            // The dictionary did not take the buffer, so it is still owned here and must be freed.
            olkBufferFree(buffer);
            return rc;
        }
    }
    auto* entries = static_cast<paraStatEntry*>(olkBufferGetData(buffer));
    size_t n = olkBufferGetLength(buffer) / sizeof(paraStatEntry);
    for (size_t i = 0; i < n; i++) {
        // Values within 0.0005 share an entry, which keeps the first value seen: 6.0 and then
        // 6.0004 give one entry of 6.0 with count 2, while 6.01 starts another.
        if (std::fabs(entries[i].value - value) <= 0.0005f) {
            entries[i].count++;
            return 0;
        }
    }
    paraStatEntry e {value, 1};
    return olkBufferAppend(buffer, &e, sizeof e);
}

void ipStyleDropStatRecord(IPDict* dict)
{
    OLKBuffer* buffer = paraStatRecordOf(dict);
    if (!buffer)
        return;
    // Both halves belong together: the buffer is freed and the key removed, so that no later
    // lookup finds a pointer to freed memory.
    olkBufferFree(buffer);
    if (IPName* key = ipNameLookup("StatRecord"))
        ipDictDelete(dict, key);
}

int ipStyleSpaceAfterFromStats(IPDict* dict)
{
    OLKBuffer* buffer = paraStatRecordOf(dict);
    if (!buffer)
        return 0;
    auto* entries = static_cast<const paraStatEntry*>(olkBufferGetData(buffer));
    size_t n = olkBufferGetLength(buffer) / sizeof(paraStatEntry);
    int rc = 0;
    if (n > 0) {
        size_t best = 0;
        // The most frequent value wins, and the strict comparison lets the earliest entry win a
        // tie: counts of 3, 5 and 5 choose the second.
        for (size_t i = 1; i < n; i++)
            if (entries[i].count > entries[best].count)
                best = i;
        rc = ipStyleSetReal(dict, "SpaceAfter", entries[best].value);
    }
    // The histogram is dropped even if setting SpaceAfter failed, so the next collection starts
    // from nothing.
    ipStyleDropStatRecord(dict);
    return rc;
}

int ipTLApplyAnonStyleSpaceAfter(IPDict* style)
{
    return ipStyleSpaceAfterFromStats(style);
}

// Works in two passes: first the measured gaps are counted per dictionary over the whole chain,
// then each histogram is turned into one SpaceAfter. Setting values during the first pass would
// disturb the gaps still to be measured.
int ipTLCollectSpaceAfter(TLine* line)
{
    if (!line)
        return 0;
    IPDoc* doc = paraDocOf(line);
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        // A gap can be measured only between a paragraph's end and a following line in the same
        // galley; the last paragraph of a galley or chain adds nothing.
        if (!ipTLEndsPara(l) || !l->next || l->next->galley != l->galley)
            continue;
        // The gap error already has the present space after taken off, so it is added back. The
        // error is cut to hundredths, which lets nearly equal gaps fall together: 6 with an error
        // of 1.237 counts as 7.23. A negative result counts as 0.
        double x = ipTLGetSpaceAfter(l) + std::trunc(paraGapError(l, l->next) * 100.0) / 100.0;
        if (int rc = ipStyleAddSpaceAfterStat(ipTLGetParaAttribs(l), static_cast<float>(x > 0 ? x : 0)))
            return rc;
    }
    if (!doc)
        return 0;
    // The dictionaries in the document's list come first, the named Para styles after them. Those
    // without a histogram return at once, so one found in both places is settled once.
    int count = doc->lists[0] ? static_cast<int>(olkBufferGetLength(doc->lists[0]) / sizeof(void*)) : 0;
    for (int i = 0; i < count; i++) {
        auto* const* items = static_cast<IPDict* const*>(olkBufferGetData(doc->lists[0]));
        if (int rc = ipStyleSpaceAfterFromStats(items[i]))
            return rc;
    }
    return ipStyleForEach(
        doc, "Para", [](const char*, IPDict* entry, void*) { return ipStyleSpaceAfterFromStats(entry); },
        nullptr);
}

// ---------------------------------------------------------------------------
// Saving

int ipTLWriteParaMarks(std::string* out, IPPage* page, IPDict* resources, IPVisText* run)
{
    // Writes the marks due before a character. The result is 1 when a paragraph point was written
    // and 0 otherwise, also when just a line joint went out.
    if (!out || !page || !run)
        return 0;
    int index = 0;
    TLine* line = ipTLFindCharInGalley(page, run, &index);
    if (!line)
        return 0;
    // The finder's position may be normalised: take the character's own place.
    if (index >= line->numChars || line->chars[index] != run) {
        index = -1;
        for (int i = 0; i < line->numChars; i++)
            if (line->chars[i] == run)
                index = i;
        if (index < 0) {
            olkClearError();
            return 0;
        }
    }
    IPDict* attrs = ipTLGetParaAttribs(line);
    if (!attrs)
        return 0;
    // What was written last, kept in the page's arena for this writing.
    struct ParaWriterState {
        IPDict* dict;
        IPVis* galley;
    };
    // The state hangs on the page, so successive calls for the same page can tell whether
    // paragraph or galley has changed since the last point.
    auto* state = static_cast<ParaWriterState*>(page->galleyWriter[IP_GALLEY_WRITER_LAST_PARA]);
    if (!state) {
        state = olkChainNew<ParaWriterState>(page->arena);
        if (!state)
            return 0;
        page->galleyWriter[IP_GALLEY_WRITER_LAST_PARA] = state;
    }
    // Each galley's content starts with its paragraph's point.
    if (attrs != state->dict || line->galley != state->galley) {
        IPObj value;
        // A dictionary with a reference of its own is named through that reference; otherwise the
        // dictionary itself stands in the resources.
        if (attrs->ownRef)
            ipObjSetRef(attrs->ownRef, &value);
        else
            ipObjSetDict(attrs, &value);
        // The resource lookup may leave an error behind; saving and restoring keeps the caller's
        // error state as it was.
        OLKErrorState saved;
        olkErrorSave(&saved);
        // A dictionary the resources already hold keeps its name there.
        IPName* name = resources ? ipResDictFindObjName(resources, "Para", &value) : nullptr;
        if (!name && resources)
            name = ipResDictAddTmpRes(resources, page->doc, &value, "Para", page->pageIndex + 1);
        olkErrorRestore(&saved);
        if (!name)
            return 0;
        // Three characters per name byte leave room for escapes such as #20.
        char text[3 * IP_NAME_MAX + 8];
        szFormatName(ipNameGetStr(name), text, sizeof text);
        // Content syntax: never translated.
        out->append("/OrlecObject <<\n/Type /Para\n/Name ");
        out->append(text);
        out->append("\n>> DP\n");
        ipStyleDropStatRecord(attrs);
        // Updated only after the point was written. If no name could be had, the next character
        // tries again.
        state->dict = attrs;
        state->galley = line->galley;
        ipStyleEnsureParent(nullptr, attrs);
        olkClearError();
        return 1;
    }
    // Joints describe how a line follows the one before, so they go before its first character. A
    // call that wrote a paragraph point has returned already and adds no joint.
    if (index != 0)
        return 0;
    TLine* prev = line->prev;
    const char* joint = nullptr;
    // The first match decides: no previous line on this page gives LineWrap, a final break of code
    // 13 LineBreak, a soft hyphen LineHyphen. Any other ending writes no joint.
    if (!prev || prev->page != line->page)
        joint = "LineWrap";
    else if (prev->numChars > 0 && ipTLCharIsMarker(prev, prev->numChars - 1)
        && paraCodeOfRun(prev->chars[prev->numChars - 1]) == 13)
        joint = "LineBreak";
    else if (prev->numChars > 0 && ipTLCharIsSoftHyphen(prev, prev->numChars - 1))
        joint = "LineHyphen";
    if (joint) {
        out->append("/");
        out->append(joint);
        out->append(" MP\n");
    }
    // Independent of the joint, so both marks can precede the same line.
    if (prev && prev->tabOverflow)
        out->append("/TabTrailers MP\n");
    return 0;
}
