// Text lines: creation and chains, characters and their text, geometry,
// navigation by position and words.
#include "iptline.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds and walks the text lines of a page, stored as a doubly linked chain in which each line
// holds an array of pointers to text runs, one run per character position. Lines and arrays come
// from the page's arena. Paragraphs are not stored: they are read from the marker character that
// ends a line. A position is a line and an index, where an index equal to numChars lies after the
// last character. Changes set needsLayout and changed, ipTLComputeBBox refills the boxes that hit
// tests and redraws read, and ipTLChainCommit hands the result to the pages.
OLKChain* arenaOf(TLine* line)
{
    return line && line->page ? line->page->arena : nullptr;
}

// Both conditions must hold: a font flagged unusable and the marker flag on the text. A character
// with the flag but an ordinary font is treated as text.
bool isMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

// Reads the first record alone. A run without records gives 0, which a caller cannot tell from a
// record whose code is 0.
int codeOf(const IPVisText* t)
{
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
}

// Page space to the displayed orientation.
void toDisplay(const IPPage* page, OLKQuad* q)
{
    if (page && page->rotation && page->rotation->quadFunction)
        page->rotation->quadFunction(page->rotation, q);
}

void fromDisplay(const IPPage* page, OLKQuad* q)
{
    if (!page || !page->rotation || !page->rotation->quadFunction)
        return;
    // Three more quarter turns bring a quad back.
    for (int i = 0; i < 3; i++)
        page->rotation->quadFunction(page->rotation, q);
}

bool isListMarker(const IPVisText* t)
{
    return t && (t->runFlags & IP_RUN_LIST_MARKER);
}

// An empty or null line gives -1, which matches none of the codes 1, 10 and 13 that callers test
// for. The marker result is written on every path, so callers may leave it uninitialised.
int lastCode(const TLine* line, bool* marker)
{
    *marker = false;
    if (!line || line->numChars == 0)
        return -1;
    IPVisText* t = line->chars[line->numChars - 1];
    *marker = isMarker(t);
    return codeOf(t);
}

// The line, or its galley's group, turned upright: the angle of the line's quad.
double lineAngle(const TLine* line)
{
    return line ? quadGetAngle(&line->quad) : 0;
}

// The soft hyphen 0xAD counts as part of a word, so a word divided by one stays whole. The upper
// bound keeps out 0xFFFE, which ipTLGetUnichar returns for a character without known text, before
// the cast to IChar.
bool wordChar(int u)
{
    return u == 0xAD || (u > 0 && u < 0xFFFC && icharIsAlnum(static_cast<IChar>(u)));
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and structure

TLine* ipTLCreate(IPPage* page)
{
    if (!page || !page->arena) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page for the line");
        return nullptr;
    }
    // The line belongs to the page's arena, so nothing here frees it singly and it must not be
    // used after the page is gone.
    auto* line = olkChainNew<TLine>(page->arena);
    if (!line)
        return nullptr;
    line->page = page;
    return line;
}

// Either side may be null, which ends the chain at the other line. Former neighbours are not told:
// their pointers still lead to a or b until the caller resets them.
void ipTLLink(TLine* a, TLine* b)
{
    if (a)
        a->next = b;
    if (b)
        b->prev = a;
}

// Makes room for one more character. The capacity starts at 16 and then doubles, 16, 32, 64, so a
// long line is copied seldom. The old array is not freed, since it lies in the arena.
int ipTLReserveChar(TLine* line)
{
    if (!line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    if (line->numChars < line->capacity)
        return 0;
    int capacity = std::max(16, line->capacity * 2);
    auto** grown = static_cast<IPVisText**>(
        olkChainAllocr(arenaOf(line), sizeof(IPVisText*) * static_cast<size_t>(capacity)));
    if (!grown)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A new line has no array yet, so the copy is skipped rather than called with a null source.
    if (line->numChars)
        std::memcpy(grown, line->chars, sizeof(IPVisText*) * static_cast<size_t>(line->numChars));
    line->chars = grown;
    line->capacity = capacity;
    return 0;
}

// Stores the pointer itself and does not put the run into the page's object list. If no room can
// be made, the line stays as it was and the error code is returned.
int ipTLAppendChar(TLine* line, IPVisText* run)
{
    if (!line || !run)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line or character");
    if (int rc = ipTLReserveChar(line))
        return rc;
    line->chars[line->numChars++] = run;
    line->needsLayout = 1;
    line->changed = 1;
    return 0;
}

// Empties each line of the whole chain, whichever line is given, but keeps the lines linked. The
// capacity must drop to 0 with the array, or the next append would write through a null pointer.
void ipTLChainFreeChars(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        l->chars = nullptr; // the arena keeps the array until the page goes
        l->capacity = 0;
        l->numChars = 0;
    }
}

// ---------------------------------------------------------------------------
// Chain walking

TLine* ipTLGetFirst(TLine* line)
{
    while (line && line->prev)
        line = line->prev;
    return line;
}

// Goes to the chain's end and then back over empty lines, so the result has characters if any line
// has. When all are empty it is the first line, so callers still have to check numChars.
TLine* ipTLGetLast(TLine* line)
{
    while (line && line->next)
        line = line->next;
    while (line && line->numChars == 0 && line->prev)
        line = line->prev;
    return line;
}

TLine* ipTLGetNext(TLine* line)
{
    return line ? line->next : nullptr;
}

// Starts after the given line, which is therefore never the result, and returns null when only
// empty lines follow.
TLine* ipTLGetNextNonEmpty(TLine* line)
{
    for (line = line ? line->next : nullptr; line && line->numChars == 0; line = line->next) { }
    return line;
}

TLine* ipTLGetPrevNonEmpty(TLine* line)
{
    for (line = line ? line->prev : nullptr; line && line->numChars == 0; line = line->prev) { }
    return line;
}

// ---------------------------------------------------------------------------
// Characters

int ipTLGetNumChars(const TLine* line)
{
    return line ? line->numChars : 0;
}

// An index past the end gives the last character, while a negative index or an empty line sets an
// error and gives null. Compare ipTLGetUnichar, which gives 0 past the end.
IPVisText* ipTLGetChar(TLine* line, int index)
{
    if (!line || line->numChars == 0 || index < 0) {
        OLK_SET_ERROR(OLK_E_RANGE, "ipTLGetChar");
        return nullptr;
    }
    return line->chars[std::min(index, line->numChars - 1)];
}

// The two special results differ: 0 means there is no character at this index, 0xFFFE means there
// is one but its text is unknown. For a run of several records the result covers the first one
// alone.
int ipTLGetUnichar(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars)
        return 0;
    IPVisText* t = line->chars[index];
    int code = codeOf(t);
    if (!t || !t->chars || t->chars->count == 0)
        return 0;
    // In a run flagged as Unicode the code is itself the character. Otherwise the text comes from
    // the record's own unicode field.
    int u = t->runFlags & IP_RUN_UNICODE ? code : t->chars->records()[0].unicode;
    return u == 0 ? 0xFFFE : u;
}

// Copies the text of the first n characters into a new zero-terminated string that the caller
// frees. The string can be longer than n, because a run may hold several records.
IChar* ipTLGetStr(TLine* line, int n)
{
    std::vector<IChar> text;
    int count = line ? std::min(n, line->numChars) : 0;
    for (int i = 0; i < count; i++) {
        IPVisText* t = line->chars[i];
        int records = t && t->chars ? t->chars->count : 0;
        // A run of several records is put between 60 and 62, the signs < and >, so it can be seen
        // as one character. Records f and i in one run come out as <fi>, four units for one
        // position.
        if (records > 1)
            text.push_back(60);
        for (int k = 0; k < records; k++) {
            int u = t->chars->records()[k].unicode;
            text.push_back(static_cast<IChar>(u == 0 ? 0xFFFE : u));
        }
        if (records > 1)
            text.push_back(62);
    }
    auto* out = static_cast<IChar*>(olkmalloc(sizeof(IChar) * (text.size() + 1), "ipTLGetStr"));
    if (!out)
        return nullptr;
    if (!text.empty())
        std::memcpy(out, text.data(), sizeof(IChar) * text.size());
    out[text.size()] = 0;
    return out;
}

IChar* ipTLGetLineStr(TLine* line)
{
    return ipTLGetStr(line, line ? line->numChars : 0);
}

// Counts records, not positions: a line of three runs holding 1, 2 and 1 records gives 4, where
// ipTLGetNumChars gives 3.
int ipTLGetNumRecords(const TLine* line)
{
    int n = 0;
    for (int i = 0; line && i < line->numChars; i++)
        n += line->chars[i] && line->chars[i]->chars ? line->chars[i]->chars->count : 0;
    return n;
}

// The index is clamped into the line, so numChars, the position after the end, asks about the last
// character. Callers that must tell the two apart check the index themselves.
int ipTLCharIsMarker(TLine* line, int index)
{
    if (!line || line->numChars == 0)
        return 0;
    return isMarker(line->chars[std::clamp(index, 0, line->numChars - 1)]) ? 1 : 0;
}

int ipTLCharIsBreak(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return 0;
    int code = codeOf(line->chars[std::clamp(index, 0, line->numChars - 1)]);
    return code == 10 || code == 13;
}

int ipTLCharIsParaMark(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return 0;
    return codeOf(line->chars[std::clamp(index, 0, line->numChars - 1)]) == 10;
}

// Control characters, spaces, 0xFFFE and 0xFFFC count as blank. A line without characters, or no
// line at all, is blank too.
int ipTLIsBlank(TLine* line)
{
    for (int i = 0; line && i < line->numChars; i++) {
        int u = ipTLGetUnichar(line, i);
        if (u > 32 && u != 0xFFFE && u != 0xFFFC)
            return 0;
    }
    return 1;
}

int ipTLEndsWithHyphen(TLine* line)
{
    if (!line)
        return 0;
    // Trailing spaces and characters of unknown text are passed over, so "ab- " still ends with a
    // hyphen. The loop stops before index 0: a line whose only visible character is a leading dash
    // gives 0.
    for (int i = line->numChars - 1; i >= 1; i--) {
        int u = ipTLGetUnichar(line, i);
        if (u == 32 || u == 0xFFFE)
            continue;
        return u == 45 || u == 173;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Geometry

void ipTLComputeBBox(TLine* line)
{
    if (!line)
        return;
    // The characters up to the last one that is neither a space nor 0xFFFE.
    int last = -1;
    for (int i = line->numChars - 1; i >= 0 && last < 0; i--) {
        int u = ipTLGetUnichar(line, i);
        if (u != 32 && u != 0xFFFE && u != 0xFFFC)
            last = i;
    }
    OLKQuad q {};
    if (last >= 0) {
        // The union starts from the first character and runs through the last visible one.
        // Trailing blanks stay out of the quad and are added to the ink rectangle further down.
        q = line->chars[0]->quad;
        for (int i = 1; i <= last; i++) {
            OLKQuad u;
            quadUnion(&u, &q, &line->chars[i]->quad);
            q = u;
        }
    } else {
        // A line with nothing visible still needs a height for the caret, so it gets a quad of no
        // width from its baseline and size. With size 10 and baseline 100 it reaches from 98 to
        // 110.
        if (line->fontSize == 0)
            line->fontSize = 12;
        float size = line->fontSize;
        OLKQuad d {{line->startX, line->baseline - 0.2f * size}, {line->startX, line->baseline + size},
            {line->startX, line->baseline + size}, {line->startX, line->baseline - 0.2f * size}};
        // startX and baseline are in the displayed orientation, while the line's quad is kept in
        // page space, so this quad is turned back first.
        fromDisplay(line->page, &d);
        q = d;
    }
    // Upright, lowered by 10% of its height, turned back.
    double angle = quadGetAngle(&q);
    OLKQuad up = q;
    // The lower edge can be moved along y only while the quad is upright. A height of 12 lowers
    // both bottom corners by 1.2, and turning back by the same angle about the same point restores
    // the position.
    ipQuadRotateAbout(&up, -angle, 0, 0);
    float height = up.ul.y - up.ll.y;
    up.ll.y -= 0.1f * height;
    up.lr.y -= 0.1f * height;
    ipQuadRotateAbout(&up, angle, 0, 0);
    line->quad = up;
    OLKQuad shown = up;
    toDisplay(line->page, &shown);
    ipQuadGetBBox(&line->bbox, &shown);
    // The box ends with the last visible character, but the ink rectangle also takes in the
    // trailing blanks and marks after it, so a redraw covers those as well.
    OLKRect ink = line->bbox;
    for (int i = last + 1; i < line->numChars; i++) {
        OLKRect r = line->chars[i]->bbox;
        ink.left = std::min(ink.left, r.left);
        ink.right = std::max(ink.right, r.right);
        ink.bottom = std::min(ink.bottom, r.bottom);
        ink.top = std::max(ink.top, r.top);
    }
    line->inkRect = ink;
    line->dirtyRect = ink;
    // A blank glyph of a real font at the line's end is not drawn.
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        // The flag is written for every character, not just the last, so a blank that is no longer
        // at the line's end loses a flag set earlier.
        int draw = 0;
        if (i == line->numChars - 1) {
            auto* font = static_cast<IPFont*>(t->font);
            draw = font && !(ipFontGetTypeFlags(font) & IP_FONT_UNUSABLE)
                && ipFontGlyphIsBlank(font, codeOf(t));
        }
        t->noDraw = static_cast<uint8_t>(draw);
    }
}

int ipTLGetCharBBox(TLine* line, int index, OLKQuad* out)
{
    if (!line || !out || index < 0 || index > line->numChars)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTLGetCharBBox");
    if (index == 0 || line->numChars == 0) {
        const OLKRect& b = line->bbox;
        *out = OLKQuad {{b.left, b.bottom}, {b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}};
        return 0;
    }
    OLKQuad q = line->chars[std::min(index, line->numChars - 1)]->quad;
    toDisplay(line->page, &q);
    *out = q;
    return 0;
}

int ipTLGetCharRect(TLine* line, int index, OLKRect* out)
{
    if (!line || !out || index < 0 || index > line->numChars)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTLGetCharBBox");
    // The position after the last character gets a rectangle of no width at that character's right
    // edge, as a caret needs. On an empty line it stands at the left edge of the line's box.
    if (index == line->numChars) {
        if (line->numChars == 0) {
            *out = line->bbox;
            out->right = out->left;
        } else {
            *out = line->chars[line->numChars - 1]->bbox;
            out->left = out->right;
        }
        return 0;
    }
    *out = line->chars[index]->bbox;
    return 0;
}

// ---------------------------------------------------------------------------
// Navigation

int ipTLStepForward(TLine** line, int* index)
{
    // Steps from character to character and skips empty lines: from index 2 of a line of three it
    // goes to index 0 of the next line with text. The position after a line's last character is
    // never a result. At the chain's end it returns 0 and leaves the position alone.
    if (!line || !*line || !index)
        return 0;
    if (*index < (*line)->numChars - 1) {
        (*index)++;
        return 1;
    }
    TLine* next = ipTLGetNextNonEmpty(*line);
    if (!next)
        return 0;
    *line = next;
    *index = 0;
    return 1;
}

// The counterpart of ipTLStepForward. From index 0 it goes to the last character of the previous
// line with text, and at the chain's start it returns 0 without moving.
int ipTLStepBack(TLine** line, int* index)
{
    if (!line || !*line || !index)
        return 0;
    if (*index <= 0) {
        TLine* prev = ipTLGetPrevNonEmpty(*line);
        if (!prev)
            return 0;
        *line = prev;
        *index = prev->numChars - 1;
        return 1;
    }
    // An index beyond the end is first brought back to the line, and that counts as the step. In a
    // line of 5, index 9 becomes 5, or 4 when character 4 is a break, so the position does not end
    // up behind the break.
    if (*index > (*line)->numChars) {
        int n = (*line)->numChars;
        *index = n > 0 && ipTLCharIsBreak(*line, n - 1) ? n - 1 : n;
        return 1;
    }
    (*index)--;
    return 1;
}

// ---------------------------------------------------------------------------
// Words

namespace {

// The run of letters and digits around a position, as [start, end): what the
// word enumeration steps over. 1 when there is one.
int tlScanWordAround(TLine* line, int index, int* start, int* end)
{
    if (!line || !start || !end || line->numChars == 0)
        return 0;
    // The position after the end is taken as the last character, so a caret right behind a word
    // still finds it.
    index = std::clamp(index, 0, line->numChars - 1);
    int s = index, e = index;
    if (!wordChar(ipTLGetUnichar(line, index))) {
        *start = index;
        *end = index;
        return 0;
    }
    // The scan goes both ways but stays inside the line. In "ab cd" index 4 gives start 3 and end
    // 5; a word carried over to the next line is found as two.
    while (s > 0 && wordChar(ipTLGetUnichar(line, s - 1)))
        s--;
    while (e < line->numChars && wordChar(ipTLGetUnichar(line, e)))
        e++;
    *start = s;
    *end = e;
    return e > s;
}

} // namespace

// The cursor of a word walk: line and index say where the next search begins, endLine and endIndex
// where the walk stops. It refers to the lines without owning them, so they must outlive it.
struct TLWordEnum {
    TLine* line;
    int index;
    TLine* endLine;
    int endIndex;
    // Set once the walk has been on endLine. The first line after it then ends the walk without
    // any look ahead.
    bool seenEndLine;
};

// A null endLine walks to the chain's end, and a negative endIndex takes in the whole of endLine.
// The caller releases the result with ipTLEnumWordsFree.
TLWordEnum* ipTLEnumWords(TLine* startLine, int startIndex, TLine* endLine, int endIndex)
{
    auto* e = static_cast<TLWordEnum*>(olkcalloc(sizeof(TLWordEnum), "ipTLEnumWords"));
    if (!e)
        return nullptr;
    e->line = startLine;
    e->index = std::max(0, startIndex);
    e->endLine = endLine;
    e->endIndex = endIndex;
    return e;
}

void ipTLEnumWordsFree(TLWordEnum* words)
{
    std::free(words);
}

// Returns 1 with the next word and its range, or 0 at the end. The text is allocated anew for each
// word and belongs to the caller. It can be null despite a result of 1 when memory runs out, while
// the range is still valid.
int ipTLWordNext(TLWordEnum* e, IChar** text, TLine** line, int* start, int* end)
{
    if (text)
        *text = nullptr;
    // Each step moves forward or ends, so the walk ends with the chain.
    while (e && e->line) {
        TLine* l = e->line;
        if (l == e->endLine) {
            // The limit is checked against where the search stands, not where the word ends. With
            // endIndex 4, a word covering [3, 8) is still returned whole, and the next call stops
            // because 8 is past 4.
            if (e->index >= e->endIndex && !(e->endIndex < 0))
                break;
            e->seenEndLine = true;
        } else if (e->seenEndLine) {
            break;
        }
        if (e->index >= l->numChars) {
            e->line = l->next;
            e->index = 0;
            continue;
        }
        int s = 0, t = 0;
        // The scan also looks backward, so a walk started inside a word reports it from its first
        // letter: index 2 in "hello" gives [0, 5).
        if (!tlScanWordAround(l, e->index, &s, &t)) {
            e->index++;
            continue;
        }
        // The next search starts behind the word. Without this the same word would be returned
        // again and again.
        e->index = t;
        if (line)
            *line = l;
        if (start)
            *start = s;
        if (end)
            *end = t;
        if (text) {
            auto* w = static_cast<IChar*>(
                olkmalloc(sizeof(IChar) * static_cast<size_t>(t - s + 1), "ipTLWordNext"));
            if (w) {
                for (int i = s; i < t; i++)
                    w[i - s] = static_cast<IChar>(ipTLGetUnichar(l, i));
                w[t - s] = 0;
            }
            *text = w;
        }
        return 1;
    }
    // Clearing the line makes the end final: later calls return 0 at once until ipTLWordSkip sets
    // a new position.
    if (e)
        e->line = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Structure

void ipTLDetachGalleyLines(TLine* line)
{
    // Cuts the unbroken stretch of lines that share this line's galley out into a chain of its
    // own. The parts before and after are not joined to each other: lines of galleys A A B B C,
    // cut at B, leave three chains, A A, B B and C.
    if (!line)
        return;
    TLine* first = line;
    while (first->prev && first->prev->galley == line->galley)
        first = first->prev;
    TLine* last = line;
    while (last->next && last->next->galley == line->galley)
        last = last->next;
    if (first->prev) {
        first->prev->next = nullptr;
        first->prev = nullptr;
    }
    if (last->next) {
        last->next->prev = nullptr;
        last->next = nullptr;
    }
}

// Makes sure a run lives in the page's arena. A run already there is returned unchanged, otherwise
// a copy is made. Callers must store the result, as ipTLChainAdoptChars does, since the old
// pointer is no longer the page's object.
IPVisText* ipTLAdoptChar(IPPage* page, IPVisText* run)
{
    if (!page || !run)
        return nullptr;
    if (olkChainContains(page->arena, run))
        return run;
    auto* copy = static_cast<IPVisText*>(ipVisCopy(page, page->arena, run, 0, 0));
    if (!copy)
        return nullptr;
    // The copy must not carry links to the neighbours or parent of the old run. It gets its place
    // from the insertion below, if the old run had one.
    copy->next = copy->prev = copy->parent = nullptr;
    // The copy takes the old object's place in the object list.
    if (run->prev) {
        // The copy goes in while the old run is still in the list, because the old run marks the
        // place. Removing it first would lose that place.
        ipPageInsertVisAfter(page, run, copy);
        ipPageRemoveVis(page, run);
    }
    return copy;
}

// Replaces foreign runs in every line of the chain. If a copy fails, those already replaced stay
// replaced, and a later call goes on with the rest because it skips runs the arena already holds.
int ipTLChainAdoptChars(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPPage* page = l->page;
            if (!page || !l->chars[i] || olkChainContains(page->arena, l->chars[i]))
                continue;
            IPVisText* copy = ipTLAdoptChar(page, l->chars[i]);
            if (!copy)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            l->chars[i] = copy;
        }
    return 0;
}

void ipTLHideLineMarkers(TLine* line)
{
    if (ipGetShowInvisibles())
        return;
    for (int i = 0; line && i < line->numChars; i++)
        if (isMarker(line->chars[i]))
            ipTextSetRenderMode(line->chars[i], 3);
}

// Brings an edited chain into its pages' content. Runs are adopted before the test for edits, so
// that happens even when the rest is skipped.
int ipTLChainCommit(TLine* line)
{
    if (!line)
        return 0;
    if (int rc = ipTLChainAdoptChars(line))
        return rc;
    TLine* first = ipTLGetFirst(line);
    bool edited = false;
    // One line that needs layout, or one page with edits counted, is enough for the whole chain to
    // be processed. An untouched chain leaves its pages unmarked.
    for (TLine* l = first; l && !edited; l = l->next)
        edited = l->needsLayout || (l->page && l->page->editCount > 0);
    if (!edited)
        return 0;
    // These remember the last page and galley handled, so a run of lines on the same page or in
    // the same galley marks it once.
    IPPage* marked = nullptr;
    IPVis* galley = nullptr;
    for (TLine* l = first; l; l = l->next) {
        if (l->page && l->page != marked) {
            ipPageSetEdited(l->page);
            marked = l->page;
        }
        if (l->galley && l->galley != galley) {
            ipVisMarkEnclosingFormsModified(l->galley);
            galley = l->galley;
        }
        ipTLHideLineMarkers(l);
        for (int i = 0; i < l->numChars; i++) {
            int u = ipTLGetUnichar(l, i);
            // Word spacing is kept on spaces and on characters of unknown text, and cleared on all
            // others.
            if (u != 32 && u != 0xFFFE)
                l->chars[i]->wordSpace = 0;
        }
    }
    return 0;
}

// Returns the former state so that a caller can put it back afterwards, which lets such sections
// nest. While the flag is set, ipDocTLUndoOn reports 0.
int ipDocSetTLBuilding(IPDoc* doc, int on)
{
    if (!doc)
        return 0;
    int old = doc->buildingTextLines;
    doc->buildingTextLines = on ? 1 : 0;
    return old;
}

int ipDocTLUndoOn(IPDoc* doc)
{
    return doc && !doc->buildingTextLines ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Paragraphs and blocks

int ipTLEndsPara(TLine* line)
{
    bool marker;
    int code = lastCode(line, &marker);
    return marker && code == 10 ? 1 : 0;
}

IPDict* ipTLFindReadParaDict(TLine* from, TLine* to)
{
    if (!from || !to)
        return nullptr;
    // The lines are walked forward (a chain has no bound on its way back),
    // keeping the last dictionary met.
    IPDict* found = nullptr;
    // The count ends the walk even if the links form a loop. If the line called to is not reached,
    // the walk goes on to the chain's end and the dictionaries there count as well.
    long guard = 0;
    for (TLine* line = from; line && guard < 10000000; line = line->next, guard++) {
        for (int i = 0; i < line->numChars; i++)
            if (!ipTLCharIsMarker(line, i))
                if (IPDict* d = ipTextGetParaDict(line->chars[i]))
                    found = d;
        if (line == to)
            break;
    }
    return found;
}

// Wider than ipTLEndsPara: code 13 ends a line inside a paragraph, code 10 ends the paragraph
// itself. Both must come from a marker, so an ordinary character with one of these codes does not
// count.
int ipTLEndsWithBreak(TLine* line)
{
    bool marker;
    int code = lastCode(line, &marker);
    return marker && (code == 10 || code == 13) ? 1 : 0;
}

// Goes back until the previous line ends a paragraph. An empty previous line also stops the walk,
// as does the chain's start.
TLine* ipTLGetParaStart(TLine* line)
{
    while (line && line->prev && line->prev->numChars > 0 && !ipTLEndsPara(line->prev))
        line = line->prev;
    return line;
}

// Like ipTLGetParaStart, but a forced line break stops it too, so a paragraph with one code 13
// inside consists of two blocks.
TLine* ipTLGetBlockStart(TLine* line)
{
    while (line && line->prev && line->prev->numChars > 0 && !ipTLEndsWithBreak(line->prev))
        line = line->prev;
    return line;
}

// Looks for the line with the paragraph mark, starting with the given one, and returns the line
// after it. Null means the paragraph is the last, with or without a mark.
TLine* ipTLGetNextPara(TLine* line)
{
    for (; line; line = line->next)
        if (ipTLEndsPara(line))
            return line->next;
    return nullptr;
}

int ipTLCountParaLines(TLine* line)
{
    // Past the chain's end this counts one more than the lines passed.
    int n = 1;
    // With the mark on the third line, two lines are passed and the result is 3. Three lines
    // without any mark give 4.
    for (; line && !ipTLEndsPara(line); line = line->next)
        n++;
    return n;
}

// Counts from the given line, not from the paragraph's start, and includes the marks. For the
// whole paragraph the caller passes the result of ipTLGetParaStart.
int ipTLGetParaNumChars(TLine* line)
{
    int n = 0;
    for (; line; line = line->next) {
        n += line->numChars;
        if (ipTLEndsPara(line))
            break;
    }
    return n;
}

TLine* ipTLGetNextGalleyLine(TLine* line)
{
    if (!line)
        return nullptr;
    IPVis* galley = line->galley;
    while (line && line->galley == galley)
        line = line->next;
    return line;
}

IPVisText* ipTLGetParaMark(TLine* line)
{
    for (; line; line = line->next) {
        bool marker;
        int code = lastCode(line, &marker);
        // Code 1 is accepted here besides 10, unlike in ipTLEndsPara, so this can return a mark on
        // a line that does not end a paragraph by that test.
        if (marker && (code == 10 || code == 1)) {
            // Back over the run of marks to its first.
            int i = line->numChars - 1;
            while (i > 0 && isMarker(line->chars[i - 1])
                && (codeOf(line->chars[i - 1]) == 10 || codeOf(line->chars[i - 1]) == 1))
                i--;
            return line->chars[i];
        }
    }
    return nullptr;
}

int ipTLGetAlign(TLine* line)
{
    // The alignment is read from the paragraph's attributes. A missing entry, or one that is not a
    // name, counts as 'L'.
    IPObj* value = ipDictGetQuietStr(ipTLGetParaAttribs(line), "TextAlign", IPOBJ_NAME);
    return value && value->v.name ? ipStyleAlignFromName(value->v.name->text) : 'L';
}

int ipTLSetAlign(TLine* line, int code)
{
    IPDict* attrs = ipTLGetParaAttribs(line);
    if (!attrs)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTLSetAlign");
    IPObj name;
    ipObjSetName(ipStyleAlignToName(code), &name);
    return ipDictPut(attrs, ipNameIntern("TextAlign"), &name);
}

// Counts from the galley's first line while the lines still belong to it. An n of -1 gives its
// last line, any other n out of range gives null. The lines of a galley must therefore stand
// together in the chain.
TLine* ipTLGetGalleyLine(IPVis* galley, int n)
{
    if (!galley || galley->kind != IP_VIS_GROUP
        || static_cast<IPVisGroup*>(galley)->recordCode != IP_VIS_TEXT_GALLEY)
        return nullptr;
    auto* record = static_cast<Galley*>(static_cast<IPVisGalley*>(galley)->galley);
    TLine* line = record ? static_cast<TLine*>(record->firstLine) : nullptr;
    TLine* last = nullptr;
    for (int i = 0; line && line->galley == galley; line = line->next, i++) {
        if (i == n)
            return line;
        last = line;
    }
    return n == -1 ? last : nullptr;
}

// ---------------------------------------------------------------------------
// Characters and flags

IChar* ipTLGetUnicharStr(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars)
        return nullptr;
    IPVisText* t = line->chars[index];
    // Here the code is already the character, or there is no font to ask, so the string is that
    // single unit. All strings returned by this method are freed by the caller.
    if ((t->runFlags & IP_RUN_UNICODE) || !t->font) {
        IChar unit[2] = {static_cast<IChar>(codeOf(t)), 0};
        return istrdup(unit);
    }
    // The run's own records hold the code's text (several for a ligature).
    std::vector<IChar> text;
    for (int k = 0; t->chars && k < t->chars->count; k++)
        text.push_back(static_cast<IChar>(t->chars->records()[k].unicode));
    // A glyph that stands for several letters is kept one record over its
    // whole advance, holding the first letter: the font gives them all.
    if (text.size() == 1) {
        IChar* whole = ipFontGetUnicodeStr(static_cast<IPFont*>(t->font), codeOf(t));
        // The font's answer is used only if it begins with the recorded letter and is longer. A
        // record f with "ffi" from the font gives "ffi"; an answer that starts differently is
        // dropped and the record's own text stands.
        if (whole && whole[0] == text[0] && whole[1])
            return whole;
        std::free(whole);
        // Finding no longer text is normal here, so an error set by the lookup must not reach the
        // caller.
        olkClearError();
    }
    text.push_back(0);
    return istrdup(text.data());
}

// Gives a plain char string for output, in which anything outside printable ASCII becomes a
// question mark. A null line gives "(NULL)", so the result can be printed without a check, except
// when memory runs out. The caller frees it.
char* ipTLDebugStr(TLine* line)
{
    std::string out = "(NULL)";
    if (line) {
        out.clear();
        IChar* s = ipTLGetLineStr(line);
        for (IChar* p = s; p && *p; p++)
            out += *p >= 32 && *p < 127 ? static_cast<char>(*p) : '?';
        std::free(s);
    }
    char* copy = static_cast<char*>(olkmalloc(out.size() + 1, "ipTLDebugStr"));
    if (copy)
        std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}

int ipTLCharIsSoftHyphen(TLine* line, int index)
{
    if (!line || line->numChars == 0)
        return 0;
    return ipTextIsSoftHyphen(line->chars[std::clamp(index, 0, line->numChars - 1)]);
}

int ipTLCharIsListMarker(TLine* line, int index)
{
    if (!line || line->numChars == 0)
        return 0;
    return isListMarker(line->chars[std::clamp(index, 0, line->numChars - 1)]) ? 1 : 0;
}

// An empty line does not count as hidden, so callers do not skip it as if its text had been
// switched off.
int ipTLAllHidden(TLine* line)
{
    if (!line || line->numChars == 0)
        return 0;
    for (int i = 0; i < line->numChars; i++)
        if (!ipTextIsHidden(line->chars[i]))
            return 0;
    return 1;
}

void ipTLSetHidden(TLine* line, int on)
{
    bool any = false;
    // The call stands to the left of the "or" on purpose: the other way round, the first change
    // would stop all later characters from being set.
    for (int i = 0; line && i < line->numChars; i++)
        any = ipTextSetHidden(nullptr, line->chars[i], on) || any;
    if (any)
        line->changed = 1;
}

void ipTLSetShowInvisibles(TLine* line, int bit)
{
    if (!line)
        return;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        // Only the keep bit is switched. The rest of renderMode has to survive, since it says how
        // the character is drawn.
        t->renderMode = static_cast<uint8_t>(
            bit ? t->renderMode | IP_TEXT_MODE_KEEP : t->renderMode & ~IP_TEXT_MODE_KEEP);
    }
    line->changed = 1;
}

// Records the document's current change number on a character. Markers are left out, as is any
// index outside the line, so the position after the end can be passed without harm.
void ipTLStampChange(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars || isMarker(line->chars[index]))
        return;
    IPDoc* doc = line->page ? line->page->doc : nullptr;
    if (doc)
        line->chars[index]->stamp = doc->changeNumber;
}

// Judges the line by its first character alone, so an empty line is never on a page by this test.
int ipTLIsOnPage(TLine* line)
{
    if (!line || line->numChars == 0 || !line->page)
        return 0;
    return ipPageContainsVis(line->page, line->chars[0]);
}

// ---------------------------------------------------------------------------
// Geometry and layout state

IPPage* ipTLGetPage(TLine* line)
{
    return line ? line->page : nullptr;
}

int ipTLGetPageNum(TLine* line)
{
    return line && line->page ? line->page->pageIndex : 0;
}

// Gives a pointer into the line rather than a copy: writing through it changes the line, and the
// values change with the next ipTLComputeBBox.
OLKQuad* ipTLGetQuad(TLine* line)
{
    return line ? &line->quad : nullptr;
}

OLKRect* ipTLGetBBox(TLine* line)
{
    return line ? &line->bbox : nullptr;
}

int ipTLGetGalleyQuad(TLine* line, OLKQuad* out)
{
    if (!line || !line->galley || !out)
        return 0;
    *out = line->galley->quad;
    return 1;
}

void ipTLGetLimits(TLine* line, float* startX, float* endX)
{
    if (startX)
        *startX = line ? line->startX : 0;
    if (endX)
        *endX = line ? line->endX : 0;
}

// New limits can move every break that follows, so the line is flagged for layout as well as
// marked changed.
void ipTLSetLimits(TLine* line, float startX, float endX)
{
    if (!line)
        return;
    line->startX = startX;
    line->endX = endX;
    line->needsLayout = 1;
    line->changed = 1;
}

// Takes the height from the text's box but the width from the line's limits, so a short line still
// gives its full measure.
void ipTLGetLineBox(TLine* line, OLKRect* out)
{
    if (!line || !out)
        return;
    *out = line->bbox;
    out->left = line->startX;
    out->right = line->endX;
}

void ipTLSetChanged(TLine* line)
{
    if (line)
        line->changed = 1;
}

// Reads and clears the flag in one go. A second call gives 0 until something marks the line again,
// so there can be one consumer at most.
int ipTLTakeChanged(TLine* line)
{
    if (!line)
        return 0;
    int changed = line->changed;
    line->changed = 0;
    return changed;
}

void ipTLSetParaChanged(TLine* line)
{
    // The mark goes on the paragraph's first line, not on the line given, so code looking for it
    // has to check there.
    if (TLine* start = ipTLGetParaStart(line))
        start->changed = 1;
}

int ipTLChainNeedsLayout(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (l->needsLayout)
            return 1;
    return 0;
}

void ipTLChainClearNeedsLayout(TLine* line)
{
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        l->needsLayout = 0;
}

// Collects what has to be repainted for this line. Asking has a side effect: the stored dirty
// rectangle is replaced at the end, so a second call can give a smaller area.
void ipTLGetRedrawRect(TLine* line, OLKRect* out)
{
    if (!line || !out)
        return;
    OLKRect r = line->dirtyRect;
    auto unite = [&r](const OLKRect& o) {
        r.left = std::min(r.left, o.left);
        r.right = std::max(r.right, o.right);
        r.bottom = std::min(r.bottom, o.bottom);
        r.top = std::max(r.top, o.top);
    };
    // The band spans the galley's full width at the line's height, which covers text that was
    // there before the line became shorter or moved sideways.
    if (line->galley) {
        OLKRect band = line->galley->bbox;
        band.bottom = line->bbox.bottom;
        band.top = line->bbox.top;
        unite(band);
    }
    if (line->numChars > 0)
        r.right = std::max(r.right, line->chars[line->numChars - 1]->bbox.right);
    // Underlines and strike-throughs may reach beyond their characters'
    // boxes: the line at its offset from the baseline, half its width either
    // side, with its overhangs (measured along the unrotated baseline).
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* c = line->chars[i];
        auto* d = static_cast<const TextDecoration*>(c ? c->decoration : nullptr);
        if (!d)
            continue;
        // The rise is scaled by the matrix before it is added: with f 700, rise 4 and d 1.5 the
        // baseline lies at 706.
        const float baseline = c->textMatrix.f + c->rise * c->textMatrix.d;
        for (int part = 0; part < 2; part++) {
            if (!ipTDIsOn(d, part))
                continue;
            const float y = baseline + ipTDGetOffset(d, part, c->fontSize, nullptr);
            const float half = std::fabs(ipTDGetWidth(d, part, c->fontSize, nullptr)) / 2;
            float start = 0, end = 0;
            ipTDGetOverhang(d, part, &start, &end);
            OLKRect reach;
            // The absolute value makes an overhang widen the area whatever its sign. A negative
            // one would otherwise shrink it and leave remains on the page.
            reach.left = c->bbox.left - std::fabs(start);
            reach.right = c->bbox.right + std::fabs(end);
            reach.bottom = y - half;
            reach.top = y + half;
            unite(reach);
        }
    }
    *out = r;
    // The next request starts from the present ink, so the area the line leaves then is repainted
    // too.
    line->dirtyRect = line->inkRect;
}

int ipTLIsLoneFirstLine(TLine* line)
{
    if (!line || line->prev || line->numChars > 1)
        return 0;
    // Empty lines are passed over until one with text is found. If a line of another galley comes
    // first, the answer is 0; if the chain ends, it is 1.
    for (TLine* l = line->next; l; l = l->next) {
        if (l->galley != line->galley)
            return 0;
        if (l->numChars > 0)
            break;
    }
    return 1;
}

int ipTLGetFitState(TLine* line, int* state, float* distance)
{
    if (!line || !line->galley)
        return 0;
    TLine* last = ipTLGetGalleyLine(line->galley, -1);
    // If the chain goes on after the galley's last line, the galley's fit is not judged. As with a
    // line without galley, state and distance are then left unwritten, so the caller sets them
    // beforehand.
    if (last && last->next)
        return 0;
    double angle = quadGetAngle(&line->galley->quad);
    OLKQuad g = line->galley->quad, l = line->quad;
    ipQuadRotateAbout(&g, -angle, 0, 0);
    ipQuadRotateAbout(&l, -angle, 0, 0);
    OLKPoint origin = line->origin;
    ipPointRotateAbout(&origin, 0, 0, -angle);
    float d = std::min(g.ll.y, g.lr.y) - std::min(l.ll.y, l.lr.y);
    float tolerance = 0.2f * (std::max(l.ul.y, l.ur.y) - origin.y);
    // d is how far the line's bottom lies below the galley's, both turned upright. With the
    // galley's bottom at 100 and a line from 95 to 108 with its origin at 98, d is 5 and the
    // tolerance 2, which gives state 1: too low. State 2 means room to spare, 3 a fit within the
    // tolerance.
    int s = d > tolerance ? 1 : d < -tolerance ? 2 : 3;
    if (state)
        *state = s;
    if (distance)
        *distance = d;
    return s == 1;
}

int ipTLChainFitState(TLine* line, float* distance)
{
    if (distance)
        *distance = 0;
    // A single tight line decides for the whole chain, and its distance of 1000000 stands for an
    // overflow that was not measured.
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (l->tight) {
            if (distance)
                *distance = 1000000;
            return 1;
        }
    TLine* last = ipTLGetLast(line);
    // State 3 holds unless ipTLGetFitState writes another, which covers an empty chain and a last
    // line without galley.
    int state = 3;
    if (last && last->numChars > 0)
        ipTLGetFitState(last, &state, distance);
    return state;
}

// ---------------------------------------------------------------------------
// More navigation

int ipTLStepForwardText(TLine** line, int* index)
{
    // Steps on over breaks and soft hyphens. When the chain ends during the skip it returns 0, but
    // the position has moved and may rest on a skipped character.
    int moved = ipTLStepForward(line, index);
    while (moved && (*index < (*line)->numChars)
        && (ipTLCharIsBreak(*line, *index) || ipTLCharIsSoftHyphen(*line, *index)))
        moved = ipTLStepForward(line, index);
    return moved;
}

int ipTLStepBackText(TLine** line, int* index)
{
    int moved = ipTLStepBack(line, index);
    // ipTLStepBack can stop at numChars, where the character tests would clamp to the last one and
    // skip it wrongly. The bound is therefore checked first.
    while (moved && (*index < (*line)->numChars)
        && (ipTLCharIsBreak(*line, *index) || ipTLCharIsSoftHyphen(*line, *index)))
        moved = ipTLStepBack(line, index);
    return moved;
}

// Keeps the caret out of list markers, which are generated text rather than typed. Breaks and soft
// hyphens are not skipped here, unlike in ipTLStepForwardText.
int ipTLStepForwardEditable(TLine** line, int* index)
{
    int moved = ipTLStepForward(line, index);
    while (moved && *index < (*line)->numChars && ipTLCharIsListMarker(*line, *index))
        moved = ipTLStepForward(line, index);
    return moved;
}

int ipTLStepBackEditable(TLine** line, int* index)
{
    int moved = ipTLStepBack(line, index);
    while (moved && *index < (*line)->numChars && ipTLCharIsListMarker(*line, *index))
        moved = ipTLStepBack(line, index);
    return moved;
}

namespace {

// Rejects indexes outside the line before the tests run, since ipTLCharIsSoftHyphen would clamp
// them and answer for another character.
bool wordAt(TLine* line, int index)
{
    if (index < 0 || index >= line->numChars)
        return false;
    return wordChar(ipTLGetUnichar(line, index)) || ipTLCharIsSoftHyphen(line, index);
}

} // namespace

int ipTLNextWord(TLine** line, int* index)
{
    if (!line || !*line || !index)
        return 0;
    // Leaves the word at the position first. The steps cross line ends, so a word split over two
    // lines is passed as one. If the chain ends inside the word, the result is 0 and the position
    // stays on the last character.
    while (wordAt(*line, *index))
        if (!ipTLStepForwardEditable(line, index))
            return 0;
    if (ipTLCharIsParaMark(*line, *index) && *index < (*line)->numChars)
        return 1;
    // One step past the character that ended the word: in "one two" from index 1 the loop stops at
    // 3 and this gives 4. A paragraph mark is not stepped over, so the caret can halt at the
    // paragraph's end.
    return ipTLStepForwardEditable(line, index);
}

int ipTLPrevWord(TLine** line, int* index)
{
    if (!line || !*line || !index)
        return 0;
    // The first step is taken whatever character it meets, so a caret at the start of a word goes
    // on to the one before. In "one two", index 6 gives 4, and index 4 gives 0.
    if (!ipTLStepBack(line, index))
        return 0;
    // Back over the characters of words until one that is none; the
    // position after it. At the chain's start, the position reached.
    for (;;) {
        TLine* l = *line;
        int i = *index;
        if (!ipTLStepBack(&l, &i))
            return 1;
        *line = l;
        *index = i;
        if (!wordAt(l, i))
            break;
    }
    // The loop has stopped on the character before the word, so one step forward puts the position
    // on the word's first letter, past any list marker.
    ipTLStepForwardEditable(line, index);
    return 1;
}

void ipTLNormalisePos(TLine** line, int* index)
{
    if (!line || !*line || !index)
        return;
    // A position on an empty line moves to the start of the next line with text, or else to the
    // end of the previous one. If the whole chain is empty, the line stays and the index becomes
    // 0.
    if ((*line)->numChars == 0) {
        if (TLine* next = ipTLGetNextNonEmpty(*line)) {
            *line = next;
            *index = 0;
        } else if (TLine* prev = ipTLGetPrevNonEmpty(*line)) {
            *line = prev;
            *index = prev->numChars;
        } else {
            *index = 0;
        }
        return;
    }
    if (*index > (*line)->numChars)
        ipTLStepBack(line, index);
    if (*index < 0)
        *index = 0;
}

// ---------------------------------------------------------------------------
// Lookup

TLine* ipTLGetLineOfChar(TLine* line, const IPVis* run, int* index)
{
    if (index)
        *index = 0;
    if (!run)
        return nullptr;
    // Searches the whole chain from its first line, whichever line is given, and compares
    // pointers, so a copy of the run is not found.
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (l->chars[i] == run) {
                TLine* at = l;
                int pos = i;
                ipTLNormalisePos(&at, &pos);
                if (index)
                    *index = pos;
                return at;
            }
    return nullptr;
}

void ipTLTrackChar(TLine* line, int index)
{
    IPDoc* doc = line && line->page ? line->page->doc : nullptr;
    if (!doc || line->numChars == 0)
        return;
    // The character is remembered rather than line and index, because layout may move it to
    // another line. ipTLGetTrackedPos finds it again afterwards.
    doc->trackedChar = line->chars[std::clamp(index, 0, line->numChars - 1)];
    // The position after the end has no character of its own, so the last one is stored together
    // with this flag, and the lookup adds 1 to its index.
    doc->trackedAfter = index >= line->numChars ? 1 : 0;
}

TLine* ipTLGetTrackedPos(TLine* line, int* index)
{
    IPDoc* doc = line && line->page ? line->page->doc : nullptr;
    if (index)
        *index = 0;
    if (!doc || !doc->trackedChar)
        return nullptr;
    int at = 0;
    TLine* found = ipTLGetLineOfChar(line, static_cast<IPVis*>(doc->trackedChar), &at);
    if (found && doc->trackedAfter)
        at++;
    if (index)
        *index = at;
    return found;
}

namespace {

bool plainChar(TLine* line, int index)
{
    IPVisText* t = line->chars[index];
    return !isMarker(t) && !isListMarker(t);
}

} // namespace

// Looks for ordinary text near a position, first backward and then forward. If there is none
// before a paragraph mark, the given line is returned and the index is left as it was.
TLine* ipTLNearestTextChar(TLine* line, int* index)
{
    if (!line || !index)
        return line;
    TLine* l = line;
    int i = std::min(*index, line->numChars);
    // Back from the position, stopping at a paragraph mark.
    TLine* stopLine = l;
    int stopIndex = i;
    while (ipTLStepBack(&l, &i)) {
        stopLine = l;
        stopIndex = i;
        if (i < l->numChars && ipTLCharIsParaMark(l, i))
            break;
        if (i < l->numChars && plainChar(l, i)) {
            *index = i;
            return l;
        }
    }
    // Forward from where that search stopped.
    l = stopLine;
    i = stopIndex;
    do {
        if (i < l->numChars && ipTLCharIsParaMark(l, i))
            break;
        if (i < l->numChars && plainChar(l, i)) {
            *index = i;
            return l;
        }
    } while (ipTLStepForward(&l, &i));
    return line;
}

// Finds the character whose style applies at a position: the first ordinary one forward within the
// paragraph, or else one further back. The fallback flag tells the caller that only a blank was
// found on the way back.
IPVisText* ipTLGetStyleChar(TLine* line, int index, int* fallback)
{
    if (fallback)
        *fallback = 0;
    if (!line)
        return nullptr;
    // Forward from the position, stopping at a paragraph mark.
    TLine* l = line;
    int i = index;
    if (i >= 0 && i < l->numChars) {
        do {
            if (ipTLCharIsParaMark(l, i))
                break;
            if (plainChar(l, i))
                return l->chars[i];
        } while (ipTLStepForward(&l, &i));
    }
    // Back from the position.
    l = line;
    i = index;
    IPVisText* blank = nullptr;
    while (ipTLStepBack(&l, &i)) {
        if (i >= l->numChars)
            continue;
        IPVisText* t = l->chars[i];
        if (isMarker(t)) {
            // A paragraph mark ends the backward search only once a blank is in hand. Without one
            // the search goes on into earlier paragraphs rather than return nothing.
            if (ipTLCharIsParaMark(l, i) && blank)
                break;
            continue;
        }
        if (isListMarker(t))
            continue;
        int code = codeOf(t);
        // A visible glyph or a tab is taken at once. Other blanks are merely noted, and the one
        // nearest the position is kept.
        if (!ipFontGlyphIsBlank(static_cast<IPFont*>(t->font), code) || ipTextIsTab(t))
            return t;
        if (!blank)
            blank = t;
    }
    if (blank && fallback)
        *fallback = 1;
    return blank;
}

// Gives font and size for text typed at a position, taken from the character before it. A null
// font with a size means that only attributes were found, and the size stays 0 if those have none.
IPFont* ipTLGetTypingFont(TLine* line, int index, const int* selectionEnd, float* size)
{
    if (size)
        *size = 0;
    if (!line || index == -1)
        return nullptr;
    if (selectionEnd)
        index = *selectionEnd;
    TLine* l = line;
    int i = index;
    for (;;) {
        bool stepped = ipTLStepBack(&l, &i) != 0;
        // At the chain's start or at a paragraph mark no earlier character of this paragraph is
        // left, so the paragraph's own attributes supply the size.
        if (!stepped || (i < l->numChars && ipTLCharIsParaMark(l, i))) {
            IPDict* attrs = ipTLGetParaAttribs(l);
            IPObj* fs = ipDictGetQuietStr(attrs, "FontSize", -1);
            if (size && fs)
                *size = ipObjGetReal(fs);
            return nullptr; // paragraph fonts are named, not loaded, until styles are
        }
        if (i >= l->numChars)
            continue;
        IPVisText* t = l->chars[i];
        if (!isMarker(t)) {
            if (size)
                *size = t->fontSize;
            return static_cast<IPFont*>(t->font);
        }
        // A marker of code 1 may carry its own attributes, and these win over any character
        // further back. Other markers are passed over.
        if (codeOf(t) == 1 && t->props.type == IPOBJ_DICT) {
            IPObj* fs = ipDictGetQuietStr(t->props.v.dict, "FontSize", -1);
            if (size && fs)
                *size = ipObjGetReal(fs);
            return nullptr;
        }
    }
}

// Ranks the lines of one page by class: 2 when the point is in the line, 1 when it is in the
// line's galley, 0 elsewhere. Any non-empty line on the page can win, so a click far from all text
// still finds one.
TLine* ipTLFindLineAt(TLine* line, IPPage* page, const OLKPoint* point)
{
    if (!point)
        return nullptr;
    TLine* best = nullptr;
    int bestClass = 0;
    double bestDistance = 1000000;
    const float tolerance = 1;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (l->page != page || l->numChars == 0)
            continue;
        int cls = 0;
        double distance = 0;
        bool inGalley = l->galley && quadContainsPoint(&l->galley->quad, point);
        // Inside a galley the line's quad is tested exactly, since neighbouring lines lie close
        // together. Outside, a tolerance of 1 makes a loose line easier to hit.
        bool inLine = inGalley ? quadContainsPoint(&l->quad, point)
                               : quadContainsPointTol(&l->quad, point, tolerance);
        if (inLine) {
            cls = 2;
            OLKPoint c;
            quadGetCentre(&c, &l->quad);
            distance = std::hypot(double(point->x) - c.x, double(point->y) - c.y);
        } else {
            // The band across the galley (the line itself without one) at the
            // line's height, upright.
            double angle = lineAngle(l);
            OLKQuad band = l->quad;
            ipQuadRotateAbout(&band, -angle, 0, 0);
            OLKPoint p = *point;
            ipPointRotateAbout(&p, 0, 0, -angle);
            float left = std::min(band.ll.x, band.ul.x), right = std::max(band.lr.x, band.ur.x);
            if (l->galley) {
                OLKQuad g = l->galley->quad;
                ipQuadRotateAbout(&g, -angle, 0, 0);
                left = std::min(g.ll.x, g.ul.x);
                right = std::max(g.lr.x, g.ur.x);
                OLKQuad gp = l->galley->quad;
                if (quadContainsPointTol(&gp, point, tolerance))
                    cls = 1;
            }
            float bottom = std::min(band.ll.y, band.lr.y), top = std::max(band.ul.y, band.ur.y);
            if (cls == 1) {
                // In the galley the distance runs to the middle of the line's band, so the nearest
                // line in height wins. In class 0 it runs to the band's edge and is 0 within it.
                distance = std::hypot(p.x - (left + right) / 2.0, p.y - (bottom + top) / 2.0);
            } else {
                double dx = p.x < left ? left - p.x : p.x > right ? p.x - right : 0;
                double dy = p.y < bottom ? bottom - p.y : p.y > top ? p.y - top : 0;
                distance = std::hypot(dx, dy);
            }
        }
        // A higher class wins, then the smaller distance, and on a tie the earlier line. Among
        // lines that contain the point, the last in the chain wins.
        if (!best || cls > bestClass || (cls == bestClass && distance < bestDistance) || cls == 2) {
            best = l;
            bestClass = cls;
            bestDistance = distance;
        }
    }
    return best;
}

// Gives the position nearest to a point along the line, measured upright. With character centres
// at 10, 20 and 30, x 24 gives 2 and x 40 gives 3, the end of the line.
int ipTLIndexAtX(TLine* line, float x, float y)
{
    if (!line)
        return 0;
    double angle = lineAngle(line);
    OLKPoint p {x, y};
    ipPointRotateAbout(&p, 0, 0, -angle);
    int result = line->numChars;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        if (isListMarker(t))
            continue;
        OLKQuad q = t->quad;
        ipQuadRotateAbout(&q, -angle, 0, 0);
        OLKPoint c;
        quadGetCentre(&c, &q);
        if (c.x > p.x) {
            result = i;
            break;
        }
    }
    // Behind a final break the caret would belong to the next line, so the position goes in front
    // of the break.
    if (result == line->numChars && result > 0 && ipTLCharIsBreak(line, result - 1))
        result--;
    return result;
}

namespace {

struct FontCount {
    IPFont* font;
    float size;
    int count;
};

void countLine(TLine* line, std::vector<FontCount>& table)
{
    for (int i = 0; line && i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        auto* font = static_cast<IPFont*>(t->font);
        bool found = false;
        // Sizes closer than 0.0005 share an entry, so rounding does not split one font's count.
        // Once the table holds 500 entries, new pairs are ignored but known ones still count.
        for (FontCount& f : table)
            if (f.font == font && std::fabs(f.size - t->fontSize) < 0.0005f) {
                f.count++;
                found = true;
                break;
            }
        if (!found && table.size() < 500)
            table.push_back({font, t->fontSize, 1});
    }
}

// On equal counts the pair met first in the text wins. An empty table gives a null font and size
// 1, so a caller that scales by the size does not get 0.
IPFont* mostCommon(const std::vector<FontCount>& table, float* size)
{
    const FontCount* best = nullptr;
    for (const FontCount& f : table)
        if (!best || f.count > best->count)
            best = &f;
    if (size)
        *size = best ? best->size : 1;
    return best ? best->font : nullptr;
}

} // namespace

IPFont* ipTLGetMostCommonFont(TLine* line, float* size)
{
    std::vector<FontCount> table;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        countLine(l, table);
    return mostCommon(table, size);
}

IPFont* ipTLGetMostCommonFontOfLine(TLine* line, float* size)
{
    std::vector<FontCount> table;
    countLine(line, table);
    return mostCommon(table, size);
}

IPFont* ipTLGetMostCommonFontOfGalley(IPVis* galley, float* size)
{
    std::vector<FontCount> table;
    for (TLine* l = ipTLGetGalleyLine(galley, 0); l && l->galley == galley; l = l->next)
        countLine(l, table);
    return mostCommon(table, size);
}

// ---------------------------------------------------------------------------
// Markers, galleys and word skips

void ipTLChainDropMarkers(TLine* line)
{
    // The loop ends before the chain's last line, which keeps its markers, including the final
    // paragraph mark.
    for (TLine* l = ipTLGetFirst(line); l && l->next; l = l->next) {
        int kept = 0;
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (isMarker(t)) {
                if (t->prev && l->page)
                    ipPageRemoveVis(l->page, t);
                continue;
            }
            // The characters that stay are moved down in the same array: a, marker, b becomes a, b
            // with a count of 2. kept is never ahead of i, so nothing unread is overwritten.
            l->chars[kept++] = t;
        }
        if (kept != l->numChars) {
            l->numChars = kept;
            l->changed = 1;
        }
    }
}

Galley* ipTLGetLastGalley(IPPage* page)
{
    Galley* g = page ? page->galleys : nullptr;
    while (g && g->next)
        g = g->next;
    return g;
}

TLine* ipTLFindCharInGalley(IPPage* page, const IPVis* run, int* index)
{
    if (index)
        *index = 0;
    (void)page;
    // Climbs from the run to the nearest enclosing text galley and searches the chain its lines
    // belong to. A run outside any galley gives null, and so does a galley without lines.
    for (IPVis* v = ipVisGetParent(run); v; v = ipVisGetParent(v)) {
        if (v->kind != IP_VIS_GROUP || static_cast<IPVisGroup*>(v)->recordCode != IP_VIS_TEXT_GALLEY)
            continue;
        auto* record = static_cast<Galley*>(static_cast<IPVisGalley*>(v)->galley);
        TLine* first = record ? static_cast<TLine*>(record->firstLine) : nullptr;
        return first ? ipTLGetLineOfChar(first, run, index) : nullptr;
    }
    return nullptr;
}

TLine* ipTLFindCharOnPage(IPPage* page, const IPVis* run, int* index)
{
    if (index)
        *index = 0;
    if (!page || !page->galleys)
        return nullptr;
    return ipTLFindCharInGalley(page, run, index);
}

// Sets a word walk to a new position and moves it to the next letter or digit, across lines if
// need be. The walk's end stays as it was. If no letter follows, the line becomes null and
// ipTLWordNext returns 0.
void ipTLWordSkip(TLWordEnum* e, TLine* line, int index)
{
    if (!e)
        return;
    e->line = line;
    e->index = std::max(0, index);
    // On to the next letter.
    while (e->line) {
        if (e->index < e->line->numChars && wordChar(ipTLGetUnichar(e->line, e->index)))
            return;
        if (e->index + 1 < e->line->numChars) {
            e->index++;
        } else {
            e->line = e->line->next;
            e->index = 0;
        }
    }
}

void ipTLGalleyClearHidden(IPVis* galley)
{
    for (TLine* l = ipTLGetGalleyLine(galley, 0); l && l->galley == galley; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            ipTextSetHidden(nullptr, l->chars[i], 0);
}
