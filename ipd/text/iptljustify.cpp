// Breaking a paragraph into lines: characters and words, the fill of a line,
// the line score and the search for the cheapest breaks, hyphenation.
//
// The search keeps the lines of the path it is on in the state's list (from
// the sentinel). An alternative is tried on a copy of the current line put in
// its place; the chosen alternative's content is then moved into the line the
// caller holds, so callers higher up keep valid pointers.
#include "iptljustify.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/language/hyphenate.h"
#include "global/text/ichar.h"
#include "global/text/olkicuapi.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipdocinfo.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Marks a path that can't be used. Costs at or above this value count as failure throughout the
// search, so a usable path has to stay below it; tljPathCost clamps its sum for that reason.
constexpr float kTljImpossible = IP_TL_COST_IMPOSSIBLE;

// A cost wins only when it is lower by more than the epsilon. On a near tie the earlier candidate
// stays, so the order in which alternatives are compared decides ties.
bool tljBetter(float a, float b)
{
    return a < b - IP_TL_COST_EPSILON;
}

// ---------------------------------------------------------------------------
// Characters

bool tljIsMarkerFont(const IPVisText* t)
{
    // Both flags are needed: the font must be unusable and the character itself tagged as a
    // marker. A null character or one without a font is not a marker.
    return t && t->font && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// Paragraph marks and line breaks: counted neither as visible nor as spaces.
bool tljIsMarkerCode(const JChar& c)
{
    // This test looks at the code alone, so a 13 that has a visible glyph is still left out of the
    // counts and widths, although tljIsLineBreak does not treat it as a break.
    return c.code == 10 || c.code == 13 || c.code == 1;
}

bool tljIsTab(const JChar& c)
{
    return c.code == 9;
}

// Tells whether a character behaves as a space. The order of the tests matters: the marker font is
// checked before the code ranges, so a marker is a space whatever its code, while an ordinary tab
// is refused because tabs have their own handling.
bool tljIsSpaceLike(const JChar& c)
{
    if (c.code == 0 || c.code == 32 || c.code == 0xFFFE)
        return true;
    if (tljIsMarkerFont(c.object))
        return true;
    if (c.code >= 32 || c.code == 9)
        return false;
    // A control code is a space when its font draws nothing for it.
    if (!c.object || !c.object->font || !c.object->chars || c.object->chars->count < 1)
        return true;
    // The glyph is looked up by the code in the character's own record, not by the Unicode value
    // in c.code, since the font is asked about its own codes.
    return ipFontGlyphIsBlank(static_cast<IPFont*>(c.object->font), c.object->chars->records()[0].code) != 0;
}

// A 13 ends a line only when it draws nothing. With a visible glyph in its font it is not a break.
bool tljIsLineBreak(const JChar& c)
{
    return c.code == 13 && tljIsSpaceLike(c);
}

// The font of a character that the search may ask about (NULL for the
// records of hand-made states and for hyphens the search adds).
IPFont* tljFont(const JChar& c)
{
    // Callers must cope with null here: tljHyphenRecord then keeps the advance it copied, and
    // tljCanShowHyphen answers yes.
    return c.object ? static_cast<IPFont*>(c.object->font) : nullptr;
}

// Height that a character contributes to its line. A superscript is scaled back to its full size
// first, so 7.5 / 0.625 counts as 12. A character without an object, such as an added hyphen,
// contributes 0.
float tljCharHeight(const JChar& c)
{
    if (!c.object)
        return 0;
    float size = c.object->fontSize;
    if (ipVisGetIntProp(c.object, "SuperScript") != 0)
        size /= 0.625f;
    // The rise is a fraction of the size, so a size of 12 with a rise of 0.25 or -0.25 counts as
    // 12 - 3 = 9. Rises under 0.0005 are treated as none.
    if (std::fabs(c.object->rise) >= 0.0005f)
        size -= std::fabs(c.object->rise) * size;
    return size;
}

// ---------------------------------------------------------------------------
// Words

void tljMeasure(JWord* w)
{
    w->height = 0;
    w->width = 0;
    w->spaceWidth = 0;
    w->visibleCount = 0;
    w->spaceCount = 0;
    w->isTab = 0;
    w->isLineEnd = 0;
    int lastVisible = -1;
    for (int i = 0; i < w->count; i++) {
        const JChar& c = w->chars[i];
        if (tljIsTab(c)) {
            w->isTab = 1;
            continue;
        }
        if (tljIsMarkerCode(c)) {
            // Only a break that draws nothing ends the line. Other marker codes are passed over
            // without being counted.
            if (tljIsLineBreak(c))
                w->isLineEnd = 1;
            continue;
        }
        if (tljIsSpaceLike(c)) {
            w->spaceCount++;
            continue;
        }
        lastVisible = i;
        w->visibleCount++;
        w->height = std::max(w->height, tljCharHeight(c));
    }
    for (int i = 0; i < w->count; i++) {
        const JChar& c = w->chars[i];
        if (tljIsTab(c) || tljIsMarkerCode(c))
            continue;
        // Spaces after the last visible character go to spaceWidth and the rest to width. With
        // advances of 5, " ab " gives width 15 and spaceWidth 5. In a word of spaces alone
        // lastVisible stays -1, so its whole width is spaceWidth.
        if (i > lastVisible && tljIsSpaceLike(c))
            w->spaceWidth += c.advance;
        else
            w->width += c.advance; // leading spaces take room as the text does
    }
    // A word without visible characters borrows the height of its first character, so a line
    // holding only spaces or a mark can still get a height.
    if (w->height <= 0 && w->count > 0)
        w->height = tljCharHeight(w->chars[0]);
}

// The next word from index k (a view into the paragraph's array, not
// owned); false when k is beyond the end.
bool tljNextWord(JustifyState* state, int k, JWord* out)
{
    // Words are cut on demand from any index, not stored. That lets the search resume in the
    // middle of a word after a hyphen. The result borrows the paragraph's characters, so it must
    // not go to tljFreeWords; tljWordCopy makes an owned copy.
    std::memset(out, 0, sizeof(*out));
    int n = state->numChars;
    if (k < 0 || k >= n)
        return false;
    const JChar* chars = state->chars;
    int b = k + 1;
    // A tab is a word by itself: the scan is skipped here when the word starts with one, and the
    // loop below stops in front of the next one.
    if (!tljIsTab(chars[k])) {
        UBreakIterator* breaker = static_cast<UBreakIterator*>(state->breaker);
        for (; b < n; b++) {
            if (tljIsTab(chars[b]))
                break;
            // The break stays as the last character of its word, which is how isLineEnd comes to
            // be set on the word that closes the line.
            if (tljIsLineBreak(chars[b - 1]))
                break;
            // A run of spaces stays with the word before it. The cut falls where a character that
            // is not a space follows, so "ab  cd" gives "ab  " and "cd".
            if (chars[b - 1].code <= 32 && !tljIsSpaceLike(chars[b]))
                break;
            if (chars[b - 1].code == 0xFFFE && !tljIsSpaceLike(chars[b]))
                break;
            // Index b can be passed directly because createJWords builds the iterator's text with
            // one unit per character of the paragraph.
            if (breaker && ubrk_isBoundary(breaker, b))
                break;
        }
    }
    out->chars = state->chars + k;
    out->count = b - k;
    out->start = k;
    tljMeasure(out);
    return true;
}

// Makes an owned word from the first count characters of w, plus one extra record if given, which
// is how a hyphenated first part is built. The copy starts unlinked and is released with
// tljFreeWords. Returns null without leaking when memory runs out.
JWord* tljWordCopy(const JWord* w, int count, const JChar* extra)
{
    JWord* copy = static_cast<JWord*>(olkcalloc(sizeof(JWord), "addJCWordToLine"));
    if (!copy)
        return nullptr;
    int total = count + (extra ? 1 : 0);
    copy->chars
        = static_cast<JChar*>(olkcallocArray(static_cast<size_t>(total) + 1, sizeof(JChar), "jcstrndup"));
    if (!copy->chars) {
        std::free(copy);
        return nullptr;
    }
    // The records are copied but the text objects they point to are shared, so freeing a word
    // leaves the page's characters alone.
    std::memcpy(copy->chars, w->chars, sizeof(JChar) * static_cast<size_t>(count));
    if (extra)
        copy->chars[count] = *extra;
    copy->count = total;
    copy->start = w->start;
    // The measures can't be taken over from w, because a prefix or an added hyphen changes the
    // width, height and trailing spaces.
    tljMeasure(copy);
    return copy;
}

// Frees a chain of words made by tljWordCopy. Null is allowed.
void tljFreeWords(JWord* w)
{
    while (w) {
        JWord* next = w->next;
        std::free(w->chars);
        std::free(w);
        w = next;
    }
}

// ---------------------------------------------------------------------------
// Galleys and lines

IPVis* tljGalley(const JLine* line)
{
    return line && line->line ? line->line->galley : nullptr;
}

// Without a galley the rectangle is all zeros, so callers test for the galley before they compare
// positions with it.
OLKRect tljGalleyRect(IPVis* galley)
{
    OLKRect r = {0, 0, 0, 0};
    if (galley)
        ipTLGalleyGetRect(galley, &r);
    return r;
}

// Finds the next galley by walking the text chain past this galley's last line. Lines without a
// galley are skipped, and null means that nothing follows.
IPVis* tljNextGalley(IPVis* galley)
{
    TLine* last = galley ? ipTLGalleyGetLastLine(galley) : nullptr;
    for (TLine* t = last ? last->next : nullptr; t; t = t->next)
        if (t->galley && t->galley != galley)
            return t->galley;
    return nullptr;
}

// A leading that comes out as zero or negative falls back to the height, so lines with a height
// keep moving down the page.
float tljLeading(JustifyState* state, float height)
{
    float h = ipTLApplyLeading(state->leadingMode, height, state->leading);
    return h > 0 ? h : height;
}

// Decides whether the first-line indent applies. A line also counts as first when no line before
// it on the path holds a word, so empty lines in front do not use up the indent.
bool tljIsParaFirst(JustifyState* state, const JLine* line)
{
    if (line->line && line->line == state->firstLine)
        return true;
    for (const JLine* p = line->prev; p && p != &state->sentinel; p = p->prev)
        if (p->head)
            return false;
    return true;
}

// Computes the left and right limits of a line. The width comes from the runaround at this
// baseline if there is one, else from the galley less its indents, else from the state. It must be
// run again when the baseline or the galley changes.
void tljSetLimits(JustifyState* state, JLine* line)
{
    if (line->tabKind)
        return; // a tab segment keeps its own limits
    bool first = tljIsParaFirst(state, line);
    float start = 0, end = 0;
    float width = 0;
    if (line->line && ipTLLineGetRunaroundLimits(line->line, line->baseline, &start, &end)) {
        width = end - start;
    } else if (IPVis* galley = tljGalley(line)) {
        float whole = ipTLGalleyGetWidth(galley);
        // The paragraph's lines are empty during the search: its attributes
        // come from the dictionary taken before.
        float endIndent = ipStyleGetReal(state->paraAttrs, "EndIndent");
        width = whole - endIndent - state->startIndent;
        // Indents that use up the whole galley are ignored for the width.
        if (width <= 0)
            width = whole;
    } else {
        width = state->lineWidth;
    }
    // Width 240 with a start indent of 20 and a text indent of 10 gives left 30 and right 240. A
    // text indent of -20 instead widens the first line: left 0 and right 240.
    if (first && state->textIndent < width)
        width -= state->textIndent;
    // tljSearch refuses a line whose right limit is not beyond its left one, so a width of exactly
    // zero is replaced.
    if (width == 0)
        width = 50;
    line->left = state->startIndent + (first ? state->textIndent : 0);
    line->right = width + line->left;
}

// Creates a line and links it after prev, or leaves it unlinked when prev is null. The new line is
// the first segment of itself and has natural spacing.
JLine* tljAllocLine(JustifyState* state, TLine* tline, float baseline, JLine* prev)
{
    JLine* line = static_cast<JLine*>(olkcalloc(sizeof(JLine), "createJLine"));
    if (!line)
        return nullptr;
    line->line = tline;
    line->baseline = baseline;
    line->letterRatio = 1;
    line->wordRatio = 1;
    line->first = line;
    // The link must be set before tljSetLimits, which walks back through prev to find out whether
    // this is the paragraph's first line.
    line->prev = prev;
    if (prev)
        prev->next = line;
    tljSetLimits(state, line);
    // The width field is a pen position counted from the same origin as left and right, so an
    // empty line starts at left and not at 0.
    line->width = line->left;
    return line;
}

// Baseline of the line with a word of the given height added.
float tljPosition(JustifyState* state, const JLine* line, float wordHeight)
{
    // Tab segments of one visual line share a baseline, so the line above is looked up from the
    // first segment. With 700 above and a leading of 14 the result is 686.
    float h = std::max(line->height, wordHeight);
    const JLine* first = line->first ? line->first : line;
    IPVis* galley = tljGalley(line);
    if (galley && !line->overset && line->line == ipTLGalleyGetFirstLine(galley)) {
        const JLine* before = first->prev;
        // Only the first visual line of a galley sits at its top.
        if (!before || before == &state->sentinel || tljGalley(before) != galley) {
            // A line whose box top lies below its baseline has no ascent to
            // hang from the top: its leading places it instead.
            TLine* t = line->line;
            if (t && t->bbox.top < t->baseline)
                return tljGalleyRect(galley).top - tljLeading(state, h);
            // The first line hangs from the galley's top by its full height; leading does not
            // enter into it.
            return tljGalleyRect(galley).top - h;
        }
    }
    const JLine* before = first->prev ? first->prev : &state->sentinel;
    return before->baseline - tljLeading(state, h);
}

void tljReposition(JustifyState* state, JLine* line)
{
    // Called after a word may have raised the line's height, which is already stored, hence the 0.
    // A lower baseline can meet a different runaround, so the limits are computed again.
    float y = tljPosition(state, line, 0);
    if (std::fabs(y - line->baseline) >= 0.0005f) {
        line->baseline = y;
        // The length already used is kept while the left limit moves: left 20 and width 70 become
        // left 35 and width 85.
        float width = line->width - line->left;
        tljSetLimits(state, line);
        line->width = line->left + width;
    }
}

JLine* tljCopyLine(JustifyState* state, const JLine* src)
{
    (void)state;
    // The words are copied deeply, but prev and next still point at the source's neighbours. The
    // caller has to splice the copy in or clear its next before freeing it as a run.
    JLine* copy = static_cast<JLine*>(olkmalloc(sizeof(JLine), "createJLine"));
    if (!copy)
        return nullptr;
    *copy = *src;
    copy->head = copy->tail = nullptr;
    // A line that is its own first segment must not leave the copy pointing back at the source.
    if (src->first == src)
        copy->first = copy;
    for (JWord* w = src->head; w; w = w->next) {
        JWord* c = tljWordCopy(w, w->count, nullptr);
        if (!c) {
            tljFreeWords(copy->head);
            std::free(copy);
            return nullptr;
        }
        if (copy->tail)
            copy->tail->next = c;
        else
            copy->head = c;
        copy->tail = c;
    }
    return copy;
}

void tljFreeLine(JLine* line)
{
    // Does not touch the neighbours' links; the caller must have detached the line.
    if (!line)
        return;
    tljFreeWords(line->head);
    std::free(line);
}

// Frees a detached run of lines.
void tljFreeRun(JLine* line)
{
    while (line) {
        JLine* next = line->next;
        tljFreeLine(line);
        line = next;
    }
}

// Puts copy in place of line in the list (line keeps its own links).
void tljSplice(JLine* line, JLine* copy)
{
    // The copy must be in the list while it is tried, because positions, limits and path costs are
    // found by walking it. Since line keeps its own links, tljUnsplice can restore it from them.
    copy->prev = line->prev;
    copy->next = nullptr;
    if (line->prev)
        line->prev->next = copy;
}

// Undoes tljSplice: the run after copy is returned detached.
JLine* tljUnsplice(JLine* line, JLine* copy)
{
    if (line->prev)
        line->prev->next = line;
    // The caller owns the returned run and must attach it to the candidate or free it.
    JLine* rest = copy->next;
    copy->next = nullptr;
    if (rest)
        rest->prev = nullptr;
    return rest;
}

// Moves the content of copy (and the run after it) into line; copy is freed.
void tljAdopt(JLine* line, JLine* copy, JLine* rest)
{
    // Both links are saved before the struct copy below overwrites them. The old words are freed
    // first too, since the copy replaces the pointer to them.
    JLine* prev = line->prev;
    JLine* oldNext = line->next;
    tljFreeWords(line->head);
    bool selfFirst = copy->first == copy;
    *line = *copy;
    line->prev = prev;
    if (selfFirst)
        line->first = line;
    line->next = rest;
    // Tab segments in the run refer to their first segment by pointer. Those that named the copy
    // must now name line, or they would point to freed memory.
    for (JLine* r = rest; r; r = r->next)
        if (r->first == copy)
            r->first = line;
    if (rest)
        rest->prev = line;
    // Only the struct is freed, as its words now belong to line. The lines that used to follow
    // line go as well, so rest must not be part of that old run.
    std::free(copy);
    tljFreeRun(oldNext);
}

// Detaches and frees the lines after line.
void tljCutAfter(JLine* line)
{
    JLine* rest = line->next;
    line->next = nullptr;
    tljFreeRun(rest);
}

// The line that follows line when it is full (see the galley rules).
JLine* tljNewLineAfter(JustifyState* state, JLine* line)
{
    // The next baseline is estimated from this line's height, before any word of the next line is
    // known. It is corrected as words are added.
    float y = line->baseline - tljLeading(state, line->height);
    IPVis* galley = tljGalley(line);
    if (!galley)
        return tljAllocLine(state, line->line ? line->line->next : nullptr, y, line);
    OLKRect box = tljGalleyRect(galley);
    TLine* tline = nullptr;
    float baseline = y;
    bool overset = line->overset != 0;
    // There is still room in this galley. When the chain or the galley has no further line, one is
    // added so that line->line->next exists.
    if (!overset && y >= box.bottom) {
        if (!line->line->next || line->line == ipTLGalleyGetLastLine(galley))
            ipTLGalleyAddLine(galley);
        tline = line->line->next;
    } else {
        // The galley is full, so the first later galley that is at least as tall as this line and
        // has a line takes over, with the baseline one line height under its top. A line that is
        // already overset skips this, so the lines after it stay overset.
        for (IPVis* g = overset ? nullptr : tljNextGalley(galley); g; g = tljNextGalley(g)) {
            OLKRect r = tljGalleyRect(g);
            if (r.top - r.bottom >= line->height && ipTLGalleyGetFirstLine(g)) {
                tline = ipTLGalleyGetFirstLine(g);
                baseline = r.top - line->height;
                break;
            }
        }
        // No galley can take the line. The text goes on as overset on the next line of the chain,
        // and one is added to the last galley when the chain has ended.
        if (!tline) {
            overset = true;
            if (!line->line->next) {
                IPVis* last = galley;
                for (IPVis* g = tljNextGalley(galley); g; g = tljNextGalley(g))
                    last = g;
                ipTLGalleyAddLine(last);
            }
            tline = line->line->next;
        }
    }
    if (!tline)
        tline = line->line; // no line to be had: the line side gives each its own
    JLine* next = tljAllocLine(state, tline, baseline, line);
    if (next)
        next->overset = overset ? 1 : 0;
    return next;
}

// ---------------------------------------------------------------------------
// Fill, score and the path

struct TljFill {
    // ok tells whether the line can be set to its width. The add fields are amounts per gap, the
    // ratios compare the set width with the natural one, and 1 means natural spacing.
    int ok;
    float letterAdd, wordAdd, letterRatio, wordRatio;
};

// Finds the spacing that fills a line: word spaces are adjusted first within their limits, what
// remains is spread over the letter gaps, and the word spaces then take the rest. W is the text
// width, S the width of the N word spaces, C the number of visible characters.
TljFill tljFill(JustifyState* state, JLine* line)
{
    TljFill f = {0, 0, 0, 1, 1};
    float avail = line->right - line->left;
    float W = 0, S = 0;
    int C = 0, N = 0;
    for (JWord* w = line->head; w; w = w->next) {
        for (int i = 0; i < w->count; i++) {
            const JChar& c = w->chars[i];
            if (tljIsTab(c) || tljIsMarkerCode(c))
                continue;
            if (tljIsSpaceLike(c)) {
                // A space counts as a word space when nothing visible follows it in its word.
                // Leading spaces are part of the text width, and trailing spaces of the last word
                // are dropped, so they may hang past the right limit.
                bool trailing = true;
                for (int j = i + 1; j < w->count; j++)
                    if (!tljIsSpaceLike(w->chars[j]) && !tljIsTab(w->chars[j]))
                        trailing = false;
                if (!trailing) {
                    W += c.advance;
                } else if (w != line->tail) {
                    S += c.advance;
                    N++;
                }
                continue;
            }
            W += c.advance;
            C++;
        }
    }
    // The last visible character is measured without its character spacing.
    if (line->tail && line->tail->visibleCount > 0) {
        for (int i = line->tail->count - 1; i >= 0; i--) {
            const JChar& c = line->tail->chars[i];
            if (tljIsTab(c) || tljIsSpaceLike(c))
                continue;
            IPFont* font = tljFont(c);
            if (font) {
                float plain = ipTLCharAdvance(c.object, font, 0, c.code);
                if (plain > 0)
                    W += plain - c.advance;
            }
            break;
        }
    }
    // With nothing visible there is nothing to space out, and the result keeps ok at 0.
    if (W == 0)
        return f;
    // A single character has no gap to stretch, so the line is fine if it fits within 0.1.
    if (N == 0 && C == 1) {
        f.ok = S + W - avail < 0.1f;
        return f;
    }
    float spaces = S;
    if (N >= 1) {
        // With 200 available, W 170, S 15 and N 3, a starts at 5. A space of 5 would become 10,
        // over the limit of 7.5 when maxWord is 1.5, so a drops to 2.5 and the spaces take 22.5 in
        // total.
        float a = (avail - W - S) / static_cast<float>(N);
        for (JWord* w = line->head; w && w != line->tail; w = w->next)
            for (int i = 0; i < w->count; i++) {
                const JChar& c = w->chars[i];
                if (!tljIsSpaceLike(c) || tljIsMarkerCode(c) || c.advance <= 0)
                    continue;
                float sw = c.advance;
                if (state->minWord * sw > sw + a)
                    a = (state->minWord - 1) * sw;
                else if (sw + a > state->maxWord * sw)
                    a = (state->maxWord - 1) * sw;
            }
        spaces = static_cast<float>(N) * a + S;
    }
    // Continuing that example with 30 visible characters, the missing 7.5 is spread over 29 gaps,
    // about 0.26 each. The letter ratio becomes 177.5 / 170, or about 1.04.
    float l = C > 1 ? (avail - W - spaces) / static_cast<float>(C - 1) : 0;
    // Letter spacing is held to its limits only when there are word spaces to absorb the
    // difference. On a line without them it takes whatever is needed, which is why tljBestBreak
    // and tljGreedy also compare letterRatio with minLetter.
    if (N >= 1) {
        for (JWord* w = line->head; w; w = w->next)
            for (int i = 0; i < w->count; i++) {
                const JChar& c = w->chars[i];
                if (c.code <= 32 || c.code == 0xFFFE || tljIsSpaceLike(c))
                    continue;
                float lo = (state->minLetter - 1) * c.advance;
                float hi = (state->maxLetter - 1) * c.advance;
                if (l < lo - 0.03f)
                    l = lo;
                else if (l > hi)
                    l = hi;
            }
    }
    f.letterAdd = l;
    f.letterRatio = (static_cast<float>(C - 1) * l + W) / W;
    float filled = static_cast<float>(C - 1) * l + W;
    if (N == 0 || S == 0) {
        f.wordRatio = 1;
        f.wordAdd = 0;
        filled += S;
    } else {
        // The spaces take exactly what the letters leave over. In the example that is 22.5, a word
        // ratio of 1.5.
        float d = avail - filled;
        f.wordAdd = (d - S) / static_cast<float>(N);
        f.wordRatio = d / S;
        filled += d;
        // Only the lower limit rejects a line here: with minWord 0.95, spaces of 20 squeezed into
        // 18 give 0.9 and fail. Spaces that are too wide pass and are charged in tljScore instead.
        if (state->minWord - d / S > 0.001f)
            return f;
    }
    f.ok = std::fabs(filled - avail) < 0.1f;
    return f;
}

// A line that ends with a line break is set with natural spacing, as the
// paragraph's last line is: it is neither stretched nor charged its slack.
bool tljEndsWithLineEnd(const JLine* line)
{
    return line->tail && line->tail->isLineEnd;
}

void tljFillLine(JustifyState* state, JLine* line)
{
    TljFill f = tljFill(state, line);
    line->letterRatio = f.letterRatio;
    line->wordRatio = f.wordRatio;
    // Both ratios go back to natural together when either is stretched. A line that had to be
    // squeezed keeps its squeeze.
    if (tljEndsWithLineEnd(line) && (line->letterRatio > 1 || line->wordRatio > 1))
        line->letterRatio = line->wordRatio = 1;
}

// Charges one line for its deviation from natural spacing, a hyphen, overflow and slack. hyphens
// and carry run along the path, so the lines must be scored in order from the start with the same
// two variables.
float tljScore(JustifyState* state, JLine* line, int* hyphens, float* carry, int isLast)
{
    if (!line->head) {
        *carry += 50; // an empty line costs nothing itself but weighs on the next
        return 0;
    }
    float s = 0;
    // The deviation is measured against the limit on its own side. With maxWord 1.5 a ratio of
    // 1.25 costs 25 * 0.25 / 0.5 = 12.5, and a ratio at the limit costs 25.
    float dw = line->wordRatio < 1 ? 1 - state->minWord : state->maxWord - 1;
    // When the limit equals 1 there is no range to measure against, so nothing is charged and no
    // division by zero happens.
    if (dw != 0)
        s += 25 * std::fabs(1 - line->wordRatio) / dw;
    // The added 0.01 keeps the divisor above zero when the letter limits allow no change.
    float dl = (line->letterRatio < 1 ? std::max(0.01f, 1 - state->minLetter) : state->maxLetter - 1) + 0.01f;
    s += 50 * std::fabs(1 - line->letterRatio) / dl;
    if (line->hyphenated) {
        // The count covers the whole path and is not reset by a line without a hyphen.
        if (*hyphens >= state->maxHyphens)
            return kTljImpossible;
        s += state->penalty;
        (*hyphens)++;
    }
    float avail = line->right - line->left;
    if (line->width > line->right) {
        s += 5;
    } else if (!isLast && !tljEndsWithLineEnd(line) && avail > 0) {
        float slack = avail - line->width;
        if (slack > 0)
            s += state->penalty * slack / avail;
    }
    if (line->head) {
        // The 50 that each preceding empty line put into carry is paid by the first line with
        // content.
        s += state->lineCost + *carry;
        *carry = 0;
    } else {
        *carry += 50;
    }
    return s;
}

// The cost of the path's lines up to stop (stop included when withStop), the
// last of them counted as the paragraph's last when last is set.
float tljPathCost(JustifyState* state, JLine* stop, bool withStop, bool last)
{
    // Scoring starts again at the sentinel, so the result is the cost of the whole path so far and
    // not of its last line. That is why costs returned by different branches of the search can be
    // compared directly.
    int hyphens = 0;
    float carry = 0;
    float total = 0;
    for (JLine* l = state->sentinel.next; l; l = l->next) {
        if (l == stop && !withStop)
            break;
        float s = tljScore(state, l, &hyphens, &carry, last && l == stop);
        if (s >= kTljImpossible)
            return kTljImpossible;
        total += s;
        if (l == stop)
            break;
    }
    // A long loose paragraph may add up past the impossible cost without any
    // line being impossible: it stays possible, the dearest of all.
    return std::min(total, kTljImpossible - 1);
}

// Time for the search limit, from one of three sources. With a step budget time is counted in
// steps, which makes the result repeatable: at a budget of 1000, step 2500 is time 2. Otherwise an
// installed clock is used, or else the steady clock in seconds.
int64_t tljClock(JustifyState* state)
{
    int64_t budget = ipGetJustifyStepBudget();
    if (budget > 0)
        return state->steps / budget;
    if (IPJustifyClock clock = ipGetJustifyClock())
        return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two lines are equal when they use the same text line and hold the same objects in the same
// order. An added hyphen has no object and matches as null.
bool tljSameLine(const JLine* line, const JBestLine& best)
{
    if (line->line != best.line)
        return false;
    int n = 0;
    for (const JWord* w = line->head; w; w = w->next)
        for (int i = 0; i < w->count; i++) {
            if (n >= best.count || w->chars[i].object != best.objects[n])
                return false;
            n++;
        }
    return n == best.count;
}

// Pruning against the best configuration: the lines before line must not
// cost more than the best in total, nor more than its equal lines.
bool tljPruned(JustifyState* state, JLine* line)
{
    // Until a complete path is on record there is nothing to compare with.
    if (state->bestLineCount <= 0)
        return false;
    int hyphens = 0;
    float carry = 0;
    float total = 0;
    int i = 0;
    // The line itself is left out, because words may still be added to it and its cost is not
    // settled.
    for (JLine* l = state->sentinel.next; l && l != line; l = l->next, i++) {
        float s = tljScore(state, l, &hyphens, &carry, 0);
        if (s >= kTljImpossible)
            return true;
        total += s;
        // The same line was reached more cheaply on the best path, so going on from here can't
        // improve on it.
        if (i < state->bestLineCount && tljSameLine(l, state->bestConfig[i])
            && total > state->bestConfig[i].cost + IP_TL_COST_EPSILON)
            return true;
    }
    return total > state->bestCost;
}

// Stores what tljPruned needs from the current path: the text line, the running cost and the
// objects of each line. It does not keep the lines themselves, which the search frees or moves
// later.
void tljRecordBest(JustifyState* state, float cost)
{
    int count = 0;
    for (JLine* l = state->sentinel.next; l; l = l->next)
        count++;
    if (count > state->bestConfigCapacity) {
        int capacity = std::max(count, state->bestConfigCapacity * 2);
        JBestLine* grown = static_cast<JBestLine*>(
            std::realloc(state->bestConfig, sizeof(JBestLine) * static_cast<size_t>(capacity)));
        // On failure the previous record stays in use unchanged, because the count, cost and date
        // are set together at the end.
        if (!grown)
            return;
        state->bestConfig = grown;
        state->bestConfigCapacity = capacity;
    }
    if (!state->configArena)
        state->configArena = olkChainCreate(8192);
    int hyphens = 0;
    float carry = 0;
    float total = 0;
    int i = 0;
    JLine* last = nullptr;
    for (JLine* l = state->sentinel.next; l; l = l->next)
        last = l;
    for (JLine* l = state->sentinel.next; l; l = l->next, i++) {
        total += tljScore(state, l, &hyphens, &carry, l == last);
        JBestLine& b = state->bestConfig[i];
        b.line = l->line;
        // The running total is stored rather than the line's own score, as tljPruned compares
        // totals up to the same line.
        b.cost = total;
        int n = 0;
        for (JWord* w = l->head; w; w = w->next)
            n += w->count;
        b.count = n;
        // Object lists come from the arena and are not released one by one. Those of a replaced
        // record stay there until the state is freed.
        b.objects = state->configArena && n > 0 ? static_cast<IPVisText**>(
                        olkChainAlloc(state->configArena, sizeof(IPVisText*) * static_cast<size_t>(n)))
                                                : nullptr;
        if (!b.objects)
            b.count = 0;
        n = 0;
        for (JWord* w = l->head; w && b.objects; w = w->next)
            for (int j = 0; j < w->count; j++)
                b.objects[n++] = w->chars[j].object;
    }
    state->bestLineCount = count;
    state->bestCost = cost;
    // Restarts the time limit: tljSearch gives up when the best has stood for more than one unit
    // of this clock.
    state->bestConfigDate = tljClock(state);
}

// ---------------------------------------------------------------------------
// Hyphenation

bool tljCanShowHyphen(JustifyState* state, const JChar& before)
{
    IPFont* font = tljFont(before);
    if (!font)
        return true;
    // The font probes below may set an error, and a missing glyph is not a failure of the layout,
    // so the earlier error state is put back afterwards.
    OLKErrorState saved;
    olkErrorSave(&saved);
    bool ok = false;
    for (int c : {0xAD, int('-')}) {
        int needsGlyph = 0;
        if (ipFontCheckChar(font, c, nullptr, &needsGlyph, 0) == 0 || ipFontMapUnicode(font, c, 1) >= 0)
            ok = true;
    }
    // If the font has neither character, a different font that can show the soft hyphen is good
    // enough.
    if (!ok && before.object && state->firstLine && state->firstLine->page) {
        IPFont* sub = ipFontFindSubstituteForChar(state->firstLine->page->doc, font, 0xAD);
        ok = sub && sub != font;
    }
    olkErrorRestore(&saved);
    // The hook is asked last, when neither the font nor a substitute can show a hyphen.
    if (!ok && state->hook)
        ok = state->hook(font, 1, state->hookData) != 0;
    return ok;
}

// The hyphen record that follows a word's first part: no object of its own
// (the line side appends the real hyphen to a hyphenated line).
JChar tljHyphenRecord(const JChar& before)
{
    // The advance of the preceding character stands in until the font gives a positive width for a
    // hyphen.
    JChar h = {'-', before.advance, nullptr};
    if (IPFont* font = tljFont(before)) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        int code = ipFontMapUnicode(font, '-', 0);
        if (code < 0)
            code = ipFontMapUnicode(font, 0xAD, 0);
        olkErrorRestore(&saved);
        float a = code >= 0 ? ipTLGlyphAdvance(before.object, code) : 0;
        if (a > 0)
            h.advance = a;
    }
    return h;
}

// Whether the dictionary may be asked about w, and its break values.
bool tljHyphenValues(JustifyState* state, JLine* line, const JWord& w, int* values)
{
    // The upper bound keeps the word and its terminating zero inside the text buffer below. The
    // count includes the spaces that trail the word.
    if (w.count < state->minHyphenWord || w.count >= OLK_HYPHEN_MAX_WORD + 1)
        return false;
    if (state->hyphensLeft <= 0 || state->maxHyphens <= 0)
        return false;
    if (line->line && line->line->noWrap)
        return false;
    for (int i = 0; i < w.count; i++)
        if (icharIsDigit(w.chars[i].code))
            return false;
    // The second character decides which case pattern is expected. "Paris" and "USA" pass;
    // "McDonald" is refused for the capital after a lower second letter, and "USa" for its lower
    // letter.
    if (w.count >= 2) {
        IChar second = w.chars[1].code;
        if (icharIsLower(second)) {
            for (int i = 2; i < w.count; i++)
                if (icharIsUpper(w.chars[i].code))
                    return false;
        } else if (icharIsUpper(second)) {
            for (int i = 0; i < w.count; i++)
                if (icharIsLower(w.chars[i].code))
                    return false;
        }
    }
    const HyphenDict* dict = static_cast<const HyphenDict*>(ipGetHyphenation());
    if (!dict)
        return false;
    IChar text[OLK_HYPHEN_MAX_WORD + 1];
    // Control codes become a full stop, which also keeps a code of 0 from ending the text early.
    for (int i = 0; i < w.count; i++)
        text[i] = w.chars[i].code < 32 ? '.' : w.chars[i].code;
    text[w.count] = 0;
    return olkHyphenateWord(dict, text, values) != 0;
}

// Declared ahead because the search and its decisions call each other: a decision tries an
// alternative by searching the rest of the paragraph from it.
float tljSearch(JustifyState* state, int k, JLine* line);

// The best hyphenation of w at the end of line. On success the chosen
// candidate (a copy of line with the first part) is returned in *chosen with
// the lines after it (exhaustive: the rest of the path; greedy: none).
float tljHyphenate(JustifyState* state, JLine* line, const JWord& w, int* position, JLine** chosen)
{
    *chosen = nullptr;
    *position = -1;
    int values[OLK_HYPHEN_MAX_WORD + 1] = {};
    if (!tljHyphenValues(state, line, w, values))
        return kTljImpossible;
    // Only the part in front of the first positioning space can be divided.
    int n = 0;
    while (n < w.count && w.chars[n].code != 0xFFFE)
        n++;
    float best = kTljImpossible;
    IPVis* galley = tljGalley(line);
    // An odd value allows a break after character i. The bounds keep at least two characters on
    // each side: with n = 6, i runs from 1 to 3, and i = 3 leaves four before the hyphen and two
    // after it.
    for (int i = 1; i <= n - 3; i++) {
        if (!(values[i] & 1))
            continue;
        JChar hyphen = tljHyphenRecord(w.chars[i]);
        JWord* part = tljWordCopy(&w, i + 1, &hyphen);
        JLine* candidate = part ? tljCopyLine(state, line) : nullptr;
        if (!candidate) {
            tljFreeWords(part);
            break;
        }
        // From here the candidate stands in the list in place of line, as the position and cost
        // functions below walk that list.
        tljSplice(line, candidate);
        if (candidate->tail)
            candidate->tail->next = part;
        else
            candidate->head = part;
        candidate->tail = part;
        candidate->width += (state->minLetter > 1 ? state->minLetter * part->width : part->width)
            + (state->minWord > 1 ? state->minWord * part->spaceWidth : part->spaceWidth);
        candidate->height = std::max(candidate->height, part->height);
        candidate->baseline = tljPosition(state, candidate, 0);
        candidate->wordRatio = candidate->letterRatio = 1;
        TljFill f = tljFill(state, candidate);
        bool below = galley && !candidate->overset && candidate->baseline < tljGalleyRect(galley).bottom;
        // A later break makes the first part longer still, so the first one that doesn't fit ends
        // the loop.
        if (below || !f.ok) {
            tljUnsplice(line, candidate);
            tljFreeLine(candidate);
            break;
        }
        candidate->letterRatio = f.letterRatio;
        candidate->wordRatio = f.wordRatio;
        candidate->hyphenated = 1;
        float cost = kTljImpossible;
        if (tljCanShowHyphen(state, w.chars[i]) && !tljPruned(state, candidate)) {
            if (state->exhaustive) {
                JLine* next = tljNewLineAfter(state, candidate);
                if (next) {
                    // The hyphen is spent only for the search below this candidate and is given
                    // back before the next position is tried.
                    state->hyphensLeft--;
                    cost = tljSearch(state, w.start + i + 1, next);
                    state->hyphensLeft++;
                }
            } else {
                // The greedy pass does not look ahead, so the candidate is judged by its own
                // score, with the hyphens already on the path counted in.
                int hyphens = 0;
                float carry = 0;
                for (JLine* l = state->sentinel.next; l && l != candidate; l = l->next)
                    hyphens += l->hyphenated;
                cost = tljScore(state, candidate, &hyphens, &carry, 0);
            }
        }
        // The line is put back in the list before the candidates are compared. The candidate keeps
        // the lines found after it, so that they can be adopted or freed with it.
        JLine* rest = tljUnsplice(line, candidate);
        candidate->next = rest;
        if (rest)
            rest->prev = candidate;
        if (tljBetter(cost, best)) {
            tljFreeRun(*chosen);
            *chosen = candidate;
            best = cost;
            *position = i;
        } else {
            tljFreeRun(candidate);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Decisions

// Best-break decision in the exhaustive search: squeeze, hyphenate or a new
// line, the first cheapest kept in line.
float tljBestBreak(JustifyState* state, JLine* line, const JWord& w)
{
    // When the best path averages less than 1.15 a line it is taken as good enough and further
    // alternatives are given up. A best of 4 over 4 lines, for instance, ends the search here.
    if (state->bestLineCount > 0 && state->bestCost / static_cast<float>(state->bestLineCount) < 1.15f)
        return kTljImpossible;
    line->wordRatio = line->letterRatio = 1;
    // Lines left over from an earlier attempt must go before the alternatives start from this
    // line.
    tljCutAfter(line);
    int after = w.start + w.count;

    float squeezeCost = kTljImpossible;
    JLine* squeezed = nullptr;
    // The flag describes the word at hand and is read here, before the nested searches set it
    // again for words further on.
    if (state->fitsVertically) {
        squeezed = tljCopyLine(state, line);
        if (squeezed) {
            tljSplice(line, squeezed);
            addJCWordToLine(state, squeezed, &w, 1);
            TljFill f = tljFill(state, squeezed);
            if (f.ok && f.letterRatio >= state->minLetter && !tljPruned(state, squeezed)) {
                // The fill above was only a test. The search goes on adding words to this line, so
                // its ratios go back to natural until it is closed.
                squeezed->wordRatio = squeezed->letterRatio = 1;
                if (w.isLineEnd) {
                    JLine* next = tljNewLineAfter(state, squeezed);
                    tljFillLine(state, squeezed);
                    squeezeCost = next ? tljSearch(state, after, next) : kTljImpossible;
                } else {
                    squeezeCost = tljSearch(state, after, squeezed);
                }
            }
            // Restores line to the list so that the next alternative starts from the same state.
            JLine* rest = tljUnsplice(line, squeezed);
            squeezed->next = rest;
            if (rest)
                rest->prev = squeezed;
        }
    }

    int position = -1;
    JLine* hyphenated = nullptr;
    float hyphenCost = tljHyphenate(state, line, w, &position, &hyphenated);

    float newLineCost = kTljImpossible;
    JLine* rest = nullptr;
    // An empty line can't be closed in favour of a new one, because the word would meet the same
    // situation there without end. A tab segment counts as having content.
    if ((line->head || line->tabKind) && !(line->line && line->line->noWrap)) {
        // The ratios must be in place before the search, since its path cost scores this line too.
        tljFillLine(state, line);
        JLine* next = tljNewLineAfter(state, line);
        if (next)
            newLineCost = tljSearch(state, w.start, next);
        // The run is held aside so that adopting another alternative, which frees whatever follows
        // line, does not free it as well.
        rest = line->next;
        line->next = nullptr;
        if (rest)
            rest->prev = nullptr;
    }

    // Compared in the order squeeze, hyphenation, new line, so a near tie goes to the earlier one.
    float best = squeezeCost;
    int choice = squeezeCost < kTljImpossible ? 0 : -1;
    if (tljBetter(hyphenCost, best)) {
        best = hyphenCost;
        choice = 1;
    }
    if (tljBetter(newLineCost, best)) {
        best = newLineCost;
        choice = 2;
    }
    if (best >= kTljImpossible)
        choice = -1;
    if (choice == 0) {
        JLine* tail = squeezed->next;
        squeezed->next = nullptr;
        tljAdopt(line, squeezed, tail);
        // Ownership has passed to line. Clearing the pointer keeps the clean-up below from freeing
        // it again.
        squeezed = nullptr;
    } else if (choice == 1) {
        JLine* tail = hyphenated->next;
        hyphenated->next = nullptr;
        tljAdopt(line, hyphenated, tail);
        hyphenated = nullptr;
    } else if (choice == 2) {
        line->next = rest;
        if (rest)
            rest->prev = line;
        rest = nullptr;
    }
    tljFreeRun(squeezed);
    tljFreeRun(hyphenated);
    tljFreeRun(rest);
    // On success line and the lines after it hold the chosen path, so the caller needs only the
    // cost.
    return choice < 0 ? kTljImpossible : best;
}

// Greedy decision: the line to continue on and the index to continue from;
// false when nothing can be done.
bool tljGreedy(JustifyState* state, JLine** line, const JWord& w, int* k)
{
    // The word is tried on a throwaway copy first, so line is unchanged if it does not fit.
    JLine* l = *line;
    JLine* copy = tljCopyLine(state, l);
    if (!copy)
        return false;
    copy->next = nullptr;
    addJCWordToLine(state, copy, &w, 0);
    TljFill f = tljFill(state, copy);
    tljFreeLine(copy);
    if (f.ok && f.letterRatio >= state->minLetter) {
        addJCWordToLine(state, l, &w, 1);
        *k = w.start + w.count;
        if (w.isLineEnd) {
            tljFillLine(state, l);
            *line = tljNewLineAfter(state, l);
        }
        return *line != nullptr;
    }
    int position = -1;
    JLine* candidate = nullptr;
    // The hyphenated candidate is weighed against the line closed without the word. Hyphenation
    // wins when its score is lower than the score of the short line.
    float h = tljHyphenate(state, l, w, &position, &candidate);
    tljFillLine(state, l);
    int hyphens = 0;
    float carry = 0;
    for (JLine* p = state->sentinel.next; p && p != l; p = p->next)
        hyphens += p->hyphenated;
    float score = tljScore(state, l, &hyphens, &carry, 0);
    if (candidate && score > h) {
        JLine* tail = candidate->next;
        candidate->next = nullptr;
        tljFreeRun(tail);
        tljAdopt(l, candidate, nullptr);
        // Unlike the exhaustive search this choice is final, so the hyphen is not given back.
        state->hyphensLeft--;
        *k = w.start + position + 1;
        *line = tljNewLineAfter(state, l);
        return *line != nullptr;
    }
    // The index stays as it was, so the caller offers the same word to the new line.
    tljFreeRun(candidate);
    if (!l->head && !l->tabKind)
        return false; // an empty line that cannot take the word
    *line = tljNewLineAfter(state, l);
    return *line != nullptr;
}

// ---------------------------------------------------------------------------
// Tab segments

float tljTabSegment(JustifyState* state, JLine* line, const JWord& w)
{
    // Ends the current segment at a tab and starts another at the next stop, on the same visual
    // line. If the text after the tab can't be set there, the tab is moved to a new line. Returns
    // the cost of the whole path, or the impossible cost.
    const IPTLTabHooks* hooks = ipTLGetTabHooks();
    TLine* tline = line->line ? line->line : state->firstLine;
    float x = line->width;
    // x is where the text ends once its own alignment is applied. A centred segment with left 100,
    // width 140 and its stop at 150 holds 40 of text, so it ends at 150 + 20 = 170.
    if (line->tabKind == 'C')
        x = line->tabPos - line->left + line->width - (line->width - line->left) / 2;
    else if (line->tabKind == 'R')
        x = line->right;
    float position = 0;
    int kind = 0, leader = 0;
    bool found = false;
    if (hooks && hooks->nextStop) {
        found = hooks->nextStop(tline, state->paraAttrs, std::max(line->tabPos, x), &position, &kind, &leader) != 0;
        // On an empty line at the start indent the first query only sees stops beyond the indent,
        // so this one starts further left.
        if (!found && !line->head && line->width == state->startIndent)
            found = hooks->nextStop(tline, state->paraAttrs, std::max(line->tabPos, 0.0f), &position, &kind, &leader) != 0;
    }
    auto tryNewLine = [&]() -> float {
        if (!line->head)
            return kTljImpossible; // the tab would meet the same stops again
        // The line is closed in front of the tab and the search starts again at the tab itself, so
        // the new line looks for a stop of its own.
        tljCutAfter(line);
        tljFillLine(state, line);
        JLine* next = tljNewLineAfter(state, line);
        float cost = next ? tljSearch(state, w.start, next) : kTljImpossible;
        if (cost >= kTljImpossible)
            tljCutAfter(line);
        return cost;
    };
    if (!found) {
        // With stops defined but none left on this line, the tab wraps. Without stops it is
        // reported as impossible, and tljSearch may then treat it as an ordinary word.
        if (hooks && hooks->hasStops && hooks->hasStops(tline, state->paraAttrs))
            return tryNewLine();
        return kTljImpossible;
    }
    // The right edge comes from the first segment of the visual line, because the current
    // segment's own limit may be just its tab stop.
    JLine* first = line->first ? line->first : line;
    float left = 0, right = first->right;
    switch (kind) {
    case 'C':
        // Centred text can use twice the smaller distance to either side of the stop. With x 100,
        // the stop at 150 and the edge at 400 that is 50 * 2, so the segment runs from 100 to 200.
        right = std::min(position - x, first->right - position) * 2 + x;
        left = x;
        break;
    case 'L':
    case 'S':
        left = position;
        right = first->right;
        break;
    case 'R':
        // Text at a right stop grows leftwards from it, so its room is the gap between the end of
        // the text before and the stop.
        left = x;
        right = position;
        break;
    case 'D': {
        float cost = tryNewLine();
        if (cost < kTljImpossible)
            line->tabOverflow = 1;
        return cost;
    }
    default: left = 0; break;
    }
    // The tab belongs to the line before its segment (it measures 0).
    JWord* tab = tljWordCopy(&w, w.count, nullptr);
    if (!tab)
        return kTljImpossible;
    // Kept so that the tab can be taken off the line again if the segment fails.
    JWord* oldTail = line->tail;
    if (line->tail)
        line->tail->next = tab;
    else
        line->head = tab;
    line->tail = tab;
    tljCutAfter(line);
    // Built by hand and not with tljAllocLine, since its limits come from the stop. It shares the
    // text line, the baseline and the first segment with the line before it.
    JLine* segment = static_cast<JLine*>(olkcalloc(sizeof(JLine), "createJLine"));
    float cost = kTljImpossible;
    if (segment) {
        segment->line = line->line;
        segment->baseline = line->baseline;
        segment->first = first;
        segment->tabKind = kind;
        segment->tabPos = position;
        segment->left = left;
        segment->right = right;
        segment->width = left;
        segment->wordRatio = segment->letterRatio = 1;
        segment->overset = line->overset;
        if (leader && leader != ' ') {
            const JChar* font = nullptr;
            // The leader is measured in the font of the last visible character before the tab. If
            // that font can't show it, the advance is 0.
            for (JWord* p = line->head; p; p = p->next)
                for (int i = 0; i < p->count; i++)
                    if (!tljIsSpaceLike(p->chars[i]) && !tljIsTab(p->chars[i]) && p->chars[i].object)
                        font = &p->chars[i];
            if (font && font->object) {
                OLKErrorState saved;
                olkErrorSave(&saved);
                int code = ipFontMapUnicode(tljFont(*font), leader, 0);
                olkErrorRestore(&saved);
                segment->leaderAdvance = code >= 0 ? ipTLGlyphAdvance(font->object, code) : 0;
            }
        }
        segment->prev = line;
        line->next = segment;
        cost = tljSearch(state, w.start + w.count, segment);
    }
    if (cost < kTljImpossible)
        return cost;
    // Undoes the attempt completely: following lines, the tab word and the tail are put back
    // before the tab is tried on a new line.
    tljCutAfter(line);
    tljFreeWords(tab);
    line->tail = oldTail;
    if (oldTail)
        oldTail->next = nullptr;
    else
        line->head = nullptr;
    cost = tryNewLine();
    if (cost < kTljImpossible)
        line->tabOverflow = 1;
    return cost;
}

// The conditions under which a single-line paragraph runs past its box.
bool tljMayOverflow(JustifyState* state, JLine* line)
{
    // The line must be marked as not wrapping and be the first segment, the wrap setting must be
    // off, its galley must have no room for another line, and the chain may change galley at most
    // once.
    TLine* t = line->line;
    if (!t || !t->noWrap || line->first != line)
        return false;
    if (ipGetWordWrapSingleLineParas())
        return false;
    if (t->galley && ipTLGalleyHasRoomForLine(t->galley))
        return false;
    (void)state;
    return ipTLChainCountGalleyChanges(t) <= 1;
}

// Clears what one search leaves behind. A second search must not be pruned against the record of
// the first, and hyphensLeft takes its value from maxHyphens here, so that limit has to be settled
// before.
void tljResetSearch(JustifyState* state)
{
    state->bestCost = kTljImpossible;
    state->bestLineCount = 0;
    state->bestConfigDate = 0;
    state->hyphensLeft = state->maxHyphens;
    state->overflowAccepted = 0;
}

// Only a marker in last place ends the paragraph, with the code 10 or 1. A 13 is a break inside
// the paragraph, so lines ending in it are laid out together with the next.
bool tljEndsPara(TLine* line)
{
    if (!line || line->numChars == 0 || !ipTLCharIsMarker(line, line->numChars - 1))
        return false;
    int u = ipTLGetUnichar(line, line->numChars - 1);
    return u == 10 || u == 1;
}

bool tljEndsWithBreak(TLine* line)
{
    return line && line->numChars > 0 && ipTLCharIsMarker(line, line->numChars - 1)
        && ipTLGetUnichar(line, line->numChars - 1) == 13;
}

// The first line of the paragraph at its reference position.
JLine* tljFirstLine(JustifyState* state)
{
    TLine* t = state->firstLine;
    // The sentinel stands for the line above the paragraph, and its baseline is what the first
    // line is measured from. Overwriting it drops the list, so earlier lines must be freed before
    // this is called again.
    state->sentinel = JLine {};
    state->sentinel.first = &state->sentinel;
    IPVis* galley = t ? t->galley : nullptr;
    if (galley && t == ipTLGalleyGetFirstLine(galley)) {
        state->sentinel.baseline = tljGalleyRect(galley).top;
    } else if (t && t->prev) {
        // After a line break the space after the previous line is not added. Otherwise a baseline
        // of 700 with 6 after it gives 694, and a leading of 14 then puts the first line at 680.
        float after = tljEndsWithBreak(t->prev) ? 0 : ipTLGetSpaceAfter(t->prev);
        state->sentinel.baseline = t->prev->baseline - after;
    } else if (t) {
        // With no line before it, the reference is set one leading above the present baseline, so
        // taking the leading off again leads back to where the line is.
        state->sentinel.baseline = t->baseline + tljLeading(state, t->fontSize > 0 ? t->fontSize : 12);
    }
    JLine* first = tljAllocLine(state, t, t ? t->baseline : 0, &state->sentinel);
    state->sentinel.next = first;
    state->hyphensLeft = state->maxHyphens;
    return first;
}

// Puts every line of the paragraph back as it was before the pass.
void tljRestoreLines(JustifyState* state, TLine* last)
{
    for (TLine* t = state->firstLine; t; t = t->next) {
        if (t->savedPositions)
            ipTLJustifyRestoreLine(t);
        t->savedPositions = nullptr;
        // The snapshots were taken after the joining spaces had been appended, so restoring brings
        // those spaces back and they have to be removed afterwards.
        for (int j = 0; j < state->joinSpaceCount; j++)
            for (int i = t->numChars - 1; i >= 0; i--)
                if (t->chars[i] == state->joinSpaces[j]) {
                    ipTLRemoveChar(t, i);
                    break;
                }
        if (t == last)
            break;
    }
    state->joinSpaceCount = 0;
}

// Releases what the state owns, but not the state itself or the text objects. Pointers are cleared
// as they are freed, so a second call finds nothing to free. Snapshots live in the position arena,
// so lines must have dropped theirs before.
void tljFreeState(JustifyState* state)
{
    ipTLJustifyFreeLines(state, state->sentinel.next);
    state->sentinel.next = nullptr;
    std::free(state->chars);
    state->chars = nullptr;
    std::free(state->text);
    state->text = nullptr;
    if (state->breaker)
        ubrk_close(static_cast<UBreakIterator*>(state->breaker));
    state->breaker = nullptr;
    std::free(state->bestConfig);
    state->bestConfig = nullptr;
    state->bestConfigCapacity = 0;
    std::free(state->softHyphens);
    state->softHyphens = nullptr;
    state->softHyphenCount = 0;
    std::free(state->joinSpaces);
    state->joinSpaces = nullptr;
    state->joinSpaceCount = 0;
    if (state->configArena)
        olkChainFree(state->configArena);
    if (state->positionArena)
        olkChainFree(state->positionArena);
    state->configArena = state->positionArena = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

void ipTLJustifyInitParams(JustifyState* state, int align)
{
    // Sets the limits and costs for an alignment; the remaining fields are left as they are. 'F'
    // allows narrow ranges both ways, since its lines are really stretched and squeezed.
    if (!state)
        return;
    state->align = static_cast<uint8_t>(align);
    switch (align) {
    case 'F':
        state->minWord = 0.95f;
        state->maxWord = 1.5f;
        state->minLetter = 0.925f;
        state->maxLetter = 1.1f;
        state->maxHyphens = 8;
        state->minHyphenWord = 3;
        state->penalty = 110;
        break;
    case 'C':
        state->minWord = 1;
        state->maxWord = 1;
        state->minLetter = 1;
        state->maxLetter = 2;
        // Centred text is not hyphenated: a limit of 0 makes tljHyphenValues refuse at once.
        state->maxHyphens = 0;
        state->minHyphenWord = 100;
        state->penalty = 200;
        break;
    default: // 'L', 'R'
        state->minWord = 1;
        // The wide upper limits make looseness nearly free: a word ratio of 1.5 costs 25 * 0.5 /
        // 99, about 0.13. What counts is the slack at the line end, charged in proportion to the
        // penalty of 200, so a quarter of the width costs 50.
        state->maxWord = 100;
        state->minLetter = 1;
        state->maxLetter = 100;
        state->maxHyphens = 1;
        state->minHyphenWord = 3;
        state->penalty = 200;
        break;
    }
    state->lineCost = 0.5f;
    // Overrides the lower limits whatever the alignment.
    if (ipGetJustifySqueeze()) {
        state->minLetter = 0.5f;
        state->minWord = 0.6f;
    }
    state->bestCost = kTljImpossible;
}

// Takes the paragraph's characters out of its lines into one array that the caller owns. The lines
// are snapshotted and left empty on success. Soft hyphens are set aside in the state, as the new
// layout decides anew where words divide.
JChar* createJCFromTLine(JustifyState* state, TLine* first, int* count)
{
    if (count)
        *count = 0;
    if (!state || !first)
        return nullptr;
    TLine* last = first;
    for (TLine* t = first; t; t = t->next) {
        last = t;
        if (tljEndsPara(t))
            break;
    }
    // Lines read from a page often end a word without a space before the
    // next line's word: the words would run together once the lines are
    // joined, so such a line gets a positioning space first.
    int joins = 0;
    for (TLine* t = first; t && t != last; t = t->next)
        joins += ipTLJoinsNextWord(t) ? 1 : 0;
    if (joins > 0) {
        std::free(state->joinSpaces);
        state->joinSpaceCount = 0;
        state->joinSpaces = static_cast<IPVisText**>(
            olkcallocArray(static_cast<size_t>(joins), sizeof(IPVisText*), "createJCFromTLine2"));
        // The appended space is found again by searching from the end of the line, and is
        // remembered so that a failed pass can remove it.
        for (TLine* t = first; state->joinSpaces && t && t != last; t = t->next)
            if (ipTLJoinsNextWord(t) && ipTLAppendSpacer(t, t->chars[t->numChars - 1]) == 0)
                for (int i = t->numChars - 1; i >= 0; i--)
                    if (ipTLGetUnichar(t, i) == 0xFFFE) {
                        state->joinSpaces[state->joinSpaceCount++] = t->chars[i];
                        break;
                    }
    }
    // Counted after the joining spaces went in, so the array has room for them.
    int n = 0;
    for (TLine* t = first; t; t = t->next) {
        n += t->numChars;
        if (t == last)
            break;
    }
    if (n == 0) {
        OLK_SET_ERROR(OLK_E_RANGE, "Nothing to justify");
        return nullptr;
    }
    JChar* chars
        = static_cast<JChar*>(olkcallocArray(static_cast<size_t>(n) + 1, sizeof(JChar), "createJCFromTLine"));
    IPVisText** hyphens = static_cast<IPVisText**>(
        olkcallocArray(static_cast<size_t>(n), sizeof(IPVisText*), "createJCFromTLine2"));
    if (!state->positionArena)
        state->positionArena = olkChainCreate(8192);
    if (!chars || !hyphens || !state->positionArena) {
        std::free(chars);
        std::free(hyphens);
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    int m = 0, h = 0;
    for (TLine* t = first;; t = t->next) {
        for (int i = 0; i < t->numChars; i++) {
            IPVisText* c = t->chars[i];
            if (ipTextIsSoftHyphen(c)) {
                hyphens[h++] = c;
                continue;
            }
            int code = ipTLGetUnichar(t, i);
            // A character without a Unicode value is treated as a positioning space.
            chars[m].code = static_cast<uint16_t>(code ? code : 0xFFFE);
            chars[m].object = c;
            // The advance includes the character's saved spacing. tljFill later takes that off for
            // the last visible character of a line.
            chars[m].advance = ipTLCharAdvance(c, static_cast<IPFont*>(c->font), c->savedCharSpace, code);
            m++;
        }
        if (t == last)
            break;
    }
    // Snapshots first: a failed pass puts the lines back from them.
    for (TLine* t = first;; t = t->next) {
        if (int rc = ipTLJustifySavePositions(state->positionArena, t)) {
            (void)rc;
            // No line has been emptied yet at this point, so dropping the snapshots already taken
            // is enough.
            for (TLine* u = first; u != t; u = u->next)
                u->savedPositions = nullptr;
            std::free(chars);
            std::free(hyphens);
            return nullptr;
        }
        if (t == last)
            break;
    }
    // Done only after every snapshot has succeeded, because from here on the snapshots are the
    // record of what each line held.
    for (TLine* t = first;; t = t->next) {
        t->numChars = 0;
        if (t == last)
            break;
    }
    std::free(state->softHyphens);
    state->softHyphens = hyphens;
    state->softHyphenCount = h;
    state->numChars = m;
    if (count)
        *count = m;
    return chars;
}

// Opens a line-break iterator over n UTF-16 units. ICU does not copy the text, so it must stay in
// place while the iterator is used; createJWords keeps it in the state for this. The ICU code goes
// to status even when null is returned.
UBreakIterator* ipTLOpenLineBreaker(const uint16_t* text, int n, int* status)
{
    UErrorCode code = U_ZERO_ERROR;
    UBreakIterator* breaker = ubrk_open(UBRK_LINE, "zh_CN", reinterpret_cast<const UChar*>(text), n, &code);
    if (status)
        *status = static_cast<int>(code);
    if (U_FAILURE(code)) {
        if (breaker)
            ubrk_close(breaker);
        return nullptr;
    }
    return breaker;
}

// Prepares the text and iterator from which tljNextWord cuts words. One unit is written per
// character, so iterator positions are character indices.
int createJWords(JustifyState* state)
{
    if (!state)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No state");
    int n = state->numChars;
    IChar* text
        = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(n) + 1, sizeof(IChar), "createJWords"));
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int i = 0; i < n; i++) {
        int c = state->chars[i].code;
        if (tljIsTab(state->chars[i]))
            c = 9;
        else if (c == 0xFFFE || c == 10)
            c = 32;
        text[i] = static_cast<IChar>(c);
    }
    std::free(state->text);
    state->text = text;
    if (state->breaker)
        ubrk_close(static_cast<UBreakIterator*>(state->breaker));
    state->breaker = nullptr;
    // An empty paragraph succeeds without an iterator.
    if (n == 0)
        return 0;
    int status = 0;
    UBreakIterator* breaker = ipTLOpenLineBreaker(reinterpret_cast<const uint16_t*>(text), n, &status);
    if (!breaker)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ICU error: (createJWords) %d", status);
    // Without the library (no iterator) spaces alone break the text.
    state->breaker = breaker;
    return 0;
}

// Makes a line that is not linked into a path. The caller owns it, and with nothing before it, it
// gets the first-line limits.
JLine* createJLine(JustifyState* state, TLine* line, float baseline)
{
    if (!state)
        return nullptr;
    return tljAllocLine(state, line, baseline, nullptr);
}

// Appends a copy of word, so a borrowed view from tljNextWord may be passed. With measure 0 the
// baseline and limits are left alone, which suits trial copies that are only checked with tljFill.
int addJCWordToLine(JustifyState* state, JLine* line, const JWord* word, int measure)
{
    if (!state || !line || !word)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    JWord* copy = tljWordCopy(word, word->count, nullptr);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (line->tail)
        line->tail->next = copy;
    else
        line->head = copy;
    line->tail = copy;
    // When the limits demand more than natural spacing, the least permitted width is booked. With
    // minWord 1.2 a space of 5 takes 6.
    line->width += (state->minLetter > 1 ? state->minLetter * word->width : word->width)
        + (state->minWord > 1 ? state->minWord * word->spaceWidth : word->spaceWidth);
    line->height = std::max(line->height, word->height);
    if (measure)
        tljReposition(state, line);
    return 0;
}

// Gives callers outside the search access to tljFill. Null outputs are skipped, and without a
// state or line the result is 0 with natural ratios.
int ipTLJustifyFill(
    JustifyState* state, JLine* line, float* letterAdd, float* wordAdd, float* letterRatio, float* wordRatio)
{
    TljFill f = {0, 0, 0, 1, 1};
    if (state && line)
        f = tljFill(state, line);
    if (letterAdd)
        *letterAdd = f.letterAdd;
    if (wordAdd)
        *wordAdd = f.wordAdd;
    if (letterRatio)
        *letterRatio = f.letterRatio;
    if (wordRatio)
        *wordRatio = f.wordRatio;
    return f.ok;
}

// Scores one line for outside callers. The hyphen count and carry are read and written back, so
// passing the same variables for successive lines scores them as a path; null starts them at 0.
float ipTLJustifyLineScore(JustifyState* state, JLine* line, int* hyphenCount, float* emptyCarry, int isLast)
{
    if (!state || !line)
        return kTljImpossible;
    int hyphens = hyphenCount ? *hyphenCount : 0;
    float carry = emptyCarry ? *emptyCarry : 0;
    float s = tljScore(state, line, &hyphens, &carry, isLast);
    if (hyphenCount)
        *hyphenCount = hyphens;
    if (emptyCarry)
        *emptyCarry = carry;
    return s;
}

// The state must not be null, as it is used at once. A null line yields the impossible cost.
float ipTLJustifySearch(JustifyState* state, int k, JLine* line)
{
    return tljSearch(state, k, line);
}

namespace {

// Lays out the text from index k onto line and what follows, and returns the cost of the whole
// path from the sentinel. Words that fit are added in a loop. A word that doesn't goes to
// tljBestBreak, which recurses and ends the loop, or to tljGreedy, which picks the next line and
// lets it go on.
float tljSearch(JustifyState* state, int k, JLine* line)
{
    state->steps++;
    if (!line || line->right <= 0 || line->right <= line->left)
        return kTljImpossible;
    if (state->bestLineCount > 0) {
        if (tljClock(state) - state->bestConfigDate > 1)
            return kTljImpossible; // the best has not improved for too long
        if (tljPruned(state, line))
            return kTljImpossible;
    }
    float result = kTljImpossible;
    JLine* l = line;
    for (;;) {
        JWord w;
        if (!tljNextWord(state, k, &w)) {
            TljFill f = tljFill(state, l);
            l->letterRatio = f.letterRatio;
            l->wordRatio = f.wordRatio;
            if (l->letterRatio > 1 || l->wordRatio > 1)
                l->letterRatio = l->wordRatio = 1; // a last line is never stretched
            // Records on the text line that its last layout had to be squeezed hard.
            if (l->line)
                l->line->tight = (l->letterRatio < 0.9f || l->wordRatio < 0.6f) && !l->line->noWrap;
            result = tljPathCost(state, l, true, true);
            break;
        }
        if (w.isTab) {
            float r = tljTabSegment(state, l, w);
            // The tab's result stands if it succeeded or if a complete path is already known. Only
            // when neither holds does the tab go on as a word.
            if (r < kTljImpossible || state->bestCost < kTljImpossible) {
                result = r;
                break;
            }
            // No stop will take it: an ordinary word of no width.
        }
        float y = tljPosition(state, l, w.height);
        // w.width leaves out trailing spaces, so these may run past the edge. With right 300 and
        // the pen at 280, a word of 20.1 still fits within the tolerance of 0.2.
        bool fits = l->right - l->width - w.width > -0.2f;
        if (!fits) {
            // Here the segment fails as a whole, and tljTabSegment then tries the tab on a new
            // line.
            if (l->tabKind == 'R' || l->tabKind == 'M')
                break;
            if (tljMayOverflow(state, l)) {
                fits = true;
                state->overflowAccepted = 1;
            } else {
                // A word wider than an empty line is accepted there, as no other line would make
                // it shorter and the search must get on.
                fits = l->head == nullptr;
            }
        }
        IPVis* galley = tljGalley(l);
        bool inGalley = !galley || l->overset || y >= tljGalleyRect(galley).bottom;
        // An empty line that falls below its galley moves to the next one, or becomes overset when
        // there is none. The same word is then tried again with the new limits.
        if (fits && !inGalley && !l->head && !l->tabKind) {
            IPVis* next = tljNextGalley(galley);
            TLine* first = next ? ipTLGalleyGetFirstLine(next) : nullptr;
            if (first) {
                l->line = first;
                l->baseline = tljGalleyRect(next).top - w.height;
            } else {
                l->overset = 1;
            }
            tljSetLimits(state, l);
            l->width = l->left;
            continue;
        }
        if (fits) {
            bool fill = true;
            // Width alone doesn't settle it when the minimum spacing is above natural, so the
            // filled line is tested on a copy first.
            if ((state->minLetter > 1 || state->minWord > 1) && l->head) {
                JLine* copy = tljCopyLine(state, l);
                if (copy) {
                    copy->next = nullptr;
                    addJCWordToLine(state, copy, &w, 0);
                    fill = tljFill(state, copy).ok != 0;
                    tljFreeLine(copy);
                }
            }
            if (fill) {
                if (addJCWordToLine(state, l, &w, 1))
                    break;
                k = w.start + w.count;
                if (w.isLineEnd) {
                    tljFillLine(state, l);
                    l = tljNewLineAfter(state, l);
                    if (!l)
                        break;
                }
                continue;
            }
        }
        // Tells tljBestBreak whether squeezing the word into this line is worth trying at all.
        state->fitsVertically = inGalley ? 1 : 0;
        if (state->exhaustive) {
            result = tljBestBreak(state, l, w);
            break;
        }
        if (!tljGreedy(state, &l, w, &k))
            break;
    }
    // The level that completes a path records it. Outer levels return the same cost, which is no
    // improvement, so the path isn't recorded again.
    if (state->exhaustive && tljBetter(result, state->bestCost))
        tljRecordBest(state, result);
    return result;
}

} // namespace

// The line before and the sentinel are unlinked first, so that neither is left pointing at freed
// lines. A null from is allowed.
void ipTLJustifyFreeLines(JustifyState* state, JLine* from)
{
    if (from && from->prev)
        from->prev->next = nullptr;
    if (state && from == state->sentinel.next)
        state->sentinel.next = nullptr;
    tljFreeRun(from);
}

// Frees the contents only; the state itself belongs to the caller.
void ipTLJustifyFreeState(JustifyState* state)
{
    if (state)
        tljFreeState(state);
}

namespace {

int tljJustify(JustifyState* state, TLine* first);

} // namespace

// Wraps the layout with its undo handling. The lines must not be recorded while characters are
// moved in and out of them, so undo is suspended around the single call and resumed whether it
// succeeds or fails.
int ipTLJustify(JustifyState* state, TLine* first)
{
    if (!state || !first)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    // The first layout of a paragraph keeps the chain as it was for undo;
    // the layout itself records nothing.
    IPSelect* sel = first->page && first->page->doc ? ipDocGetSelection(first->page->doc) : nullptr;
    bool hasChars = false;
    for (TLine* t = first; t && !hasChars; t = t->next) {
        hasChars = t->numChars > 0;
        if (tljEndsPara(t))
            break;
    }
    if (sel && hasChars) {
        IPDict* attrs = state->paraAttrs ? state->paraAttrs : ipTLGetParaAttribs(first);
        // A count of 0 means that the paragraph has not been laid out yet. tljJustify raises it on
        // success, so later passes skip the snapshot.
        if (ipStyleGetReal(attrs, "EditCount") == 0)
            ipTLRecordChainSnapShots(first);
    }
    ipSelectUndoSuspend(1, sel);
    int rc = tljJustify(state, first);
    ipSelectUndoSuspend(0, sel);
    return rc;
}

namespace {

// Runs a pass in a fixed order: gather the characters, search for breaks, then write the chosen
// lines back. Once createJCFromTLine has emptied the lines, a failed preparation or search must
// restore them before the state is freed.
int tljJustify(JustifyState* state, TLine* first)
{
    state->firstLine = first;
    state->textIndent = ipTLGetParaReal(first, "TextIndent");
    state->startIndent = ipTLGetParaReal(first, "StartIndent");
    TLine* withChars = nullptr;
    for (TLine* t = first; t; t = t->next) {
        if (t->numChars > 0) {
            withChars = t;
            break;
        }
        if (tljEndsPara(t))
            break;
    }
    // A paragraph without characters is already done and counts as success.
    if (!withChars)
        return 0;
    // The leading is taken from the first line that has characters, since an empty line has none
    // to take it from.
    ipTLGetLeading(withChars, &state->leadingMode, &state->leading);
    if (!state->paraAttrs)
        state->paraAttrs = ipTLGetParaAttribs(first);
    if (!state->configArena)
        state->configArena = olkChainCreate(8192);
    if (!state->positionArena)
        state->positionArena = olkChainCreate(8192);

    IPDoc* doc = first->page ? first->page->doc : nullptr;
    // Must come before tljResetSearch, which copies the limit into hyphensLeft.
    if ((doc && doc->hyphenationOff) || ipTLGetNoHyphenate(first))
        state->maxHyphens = 0;

    int count = 0;
    state->chars = createJCFromTLine(state, first, &count);
    if (!state->chars) {
        int rc = olkErrorOr(OLK_E_RANGE);
        tljFreeState(state);
        return rc;
    }
    // The snapshots mark which lines belong to this pass, as the lines are empty now and their
    // paragraph mark can't be looked for.
    TLine* lastSaved = first;
    for (TLine* t = first; t && t->savedPositions; t = t->next)
        lastSaved = t;
    // The exhaustive search can grow steeply with length, so it is kept for shorter paragraphs
    // with align 'F'; others are broken greedily.
    state->exhaustive = state->align == 'F' && count < IP_TL_EXHAUSTIVE_LIMIT;
    if (int rc = createJWords(state)) {
        tljRestoreLines(state, lastSaved);
        tljFreeState(state);
        return rc;
    }
    tljResetSearch(state);
    JLine* line = tljFirstLine(state);
    float cost = line ? tljSearch(state, 0, line) : kTljImpossible;
    if (cost >= kTljImpossible) {
        bool wasNoWrap = false;
        for (TLine* t = first; t; t = t->next) {
            wasNoWrap = wasNoWrap || t->noWrap;
            t->noWrap = 0;
            if (t == lastSaved)
                break;
        }
        // A second search makes sense only if a line was kept from wrapping and is now free to
        // wrap.
        if (wasNoWrap) {
            // The lines of the failed attempt are freed while the sentinel still leads to them,
            // because tljFirstLine overwrites it.
            ipTLJustifyFreeLines(state, state->sentinel.next);
            tljResetSearch(state);
            line = tljFirstLine(state);
            cost = line ? tljSearch(state, 0, line) : kTljImpossible;
        }
    }
    if (cost >= kTljImpossible) {
        // The characters are already out of their lines: put them back so
        // the chain reads as it did.
        tljRestoreLines(state, lastSaved);
        tljFreeState(state);
        return OLK_SET_ERROR(OLK_E_RANGE, "Cannot justify text");
    }
    // The old soft hyphens leave the page with the new layout.
    for (int i = 0; i < state->softHyphenCount; i++)
        if (first->page)
            ipPageRemoveVis(first->page, state->softHyphens[i]);
    state->softHyphenCount = 0;

    // Lines are assigned, then all committed, and only then spaced. An error in one step keeps the
    // following ones from running.
    int rc = ipTLJustifyAssignLines(state);
    for (JLine* l = state->sentinel.next; !rc && l; l = l->next)
        rc = ipTLJustifyCommitLine(state, l);
    for (JLine* l = state->sentinel.next; !rc && l; l = l->next) {
        ipTLJustifySpaceLine(state, l);
        state->hyphensUsed += l->hyphenated ? 1 : 0;
    }
    // The lines the layout filled, and the saved lines: when the paragraph
    // moved on to a later galley its first lines went to the spares, so the
    // two need not be one run of the chain.
    std::vector<TLine*> touched;
    for (TLine* t = first; t; t = t->next) {
        touched.push_back(t);
        if (t == lastSaved)
            break;
    }
    for (JLine* l = state->sentinel.next; l; l = l->next)
        if (l->line && std::find(touched.begin(), touched.end(), l->line) == touched.end())
            touched.push_back(l->line);
    // The comparison needs the snapshot, so it comes before the pointer is cleared. Clearing
    // happens on errors too, as the arena that holds the snapshots is about to be freed.
    for (TLine* t : touched) {
        if (!rc && ipTLJustifyLineChanged(t)) {
            t->needsLayout = 1;
            t->changed = 1;
            ipTLComputeBBox(t);
        }
        t->savedPositions = nullptr;
    }
    if (!rc) {
        ipTLChainRegroupChars(first);
        // Text was allowed to run past its box, so the galley's outline is computed anew.
        if (state->overflowAccepted && first->galley)
            ipTLGalleyComputeQuad(first->galley);
        if (state->paraAttrs) {
            IPObj value;
            // Raising the count marks the paragraph as laid out, which stops ipTLJustify from
            // taking the first-layout snapshot again.
            ipObjSetInt(static_cast<int>(ipTLGetParaReal(first, "EditCount")) + 1, &value);
            ipTLSetParaAttrib(first, "EditCount", &value);
        }
    }
    tljFreeState(state);
    return rc;
}

} // namespace
