// Text lines: creation and chains, characters and their text, geometry,
// navigation by position and words.
#include "iptline.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

OLKChain* arenaOf(TLine* line)
{
    return line && line->page ? line->page->arena : nullptr;
}

bool isMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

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
    auto* line = olkChainNew<TLine>(page->arena);
    if (!line)
        return nullptr;
    line->page = page;
    return line;
}

void ipTLLink(TLine* a, TLine* b)
{
    if (a)
        a->next = b;
    if (b)
        b->prev = a;
}

int ipTLAppendChar(TLine* line, IPVisText* run)
{
    if (!line || !run)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line or character");
    if (line->numChars >= line->capacity) {
        int capacity = std::max(16, line->capacity * 2);
        auto** grown = static_cast<IPVisText**>(
            olkChainAllocr(arenaOf(line), sizeof(IPVisText*) * static_cast<size_t>(capacity)));
        if (!grown)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (line->numChars)
            std::memcpy(grown, line->chars, sizeof(IPVisText*) * static_cast<size_t>(line->numChars));
        line->chars = grown;
        line->capacity = capacity;
    }
    line->chars[line->numChars++] = run;
    line->needsLayout = 1;
    line->changed = 1;
    return 0;
}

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

IPVisText* ipTLGetChar(TLine* line, int index)
{
    if (!line || line->numChars == 0 || index < 0) {
        OLK_SET_ERROR(OLK_E_RANGE, "ipTLGetChar");
        return nullptr;
    }
    return line->chars[std::min(index, line->numChars - 1)];
}

int ipTLGetUnichar(TLine* line, int index)
{
    if (!line || index < 0 || index >= line->numChars)
        return 0;
    IPVisText* t = line->chars[index];
    int code = codeOf(t);
    if (!t || !t->chars || t->chars->count == 0)
        return 0;
    int u = t->runFlags & IP_RUN_UNICODE ? code : t->chars->records()[0].unicode;
    return u == 0 ? 0xFFFE : u;
}

IChar* ipTLGetStr(TLine* line, int n)
{
    std::vector<IChar> text;
    int count = line ? std::min(n, line->numChars) : 0;
    for (int i = 0; i < count; i++) {
        IPVisText* t = line->chars[i];
        int records = t && t->chars ? t->chars->count : 0;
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

int ipTLGetNumRecords(const TLine* line)
{
    int n = 0;
    for (int i = 0; line && i < line->numChars; i++)
        n += line->chars[i] && line->chars[i]->chars ? line->chars[i]->chars->count : 0;
    return n;
}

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
        q = line->chars[0]->quad;
        for (int i = 1; i <= last; i++) {
            OLKQuad u;
            quadUnion(&u, &q, &line->chars[i]->quad);
            q = u;
        }
    } else {
        if (line->fontSize == 0)
            line->fontSize = 12;
        float size = line->fontSize;
        OLKQuad d {{line->startX, line->baseline - 0.2f * size}, {line->startX, line->baseline + size},
            {line->startX, line->baseline + size}, {line->startX, line->baseline - 0.2f * size}};
        fromDisplay(line->page, &d);
        q = d;
    }
    // Upright, lowered by 10% of its height, turned back.
    double angle = quadGetAngle(&q);
    OLKQuad up = q;
    ipQuadRotateAbout(&up, -angle, 0, 0);
    float height = up.ul.y - up.ll.y;
    up.ll.y -= 0.1f * height;
    up.lr.y -= 0.1f * height;
    ipQuadRotateAbout(&up, angle, 0, 0);
    line->quad = up;
    OLKQuad shown = up;
    toDisplay(line->page, &shown);
    ipQuadGetBBox(&line->bbox, &shown);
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

int ipTLSelectWord(TLine* line, int index, int* start, int* end)
{
    if (!line || !start || !end || line->numChars == 0)
        return 0;
    index = std::clamp(index, 0, line->numChars - 1);
    int s = index, e = index;
    if (!wordChar(ipTLGetUnichar(line, index))) {
        *start = index;
        *end = index;
        return 0;
    }
    while (s > 0 && wordChar(ipTLGetUnichar(line, s - 1)))
        s--;
    while (e < line->numChars && wordChar(ipTLGetUnichar(line, e)))
        e++;
    *start = s;
    *end = e;
    return e > s;
}

struct TLWordEnum {
    TLine* line;
    int index;
    TLine* endLine;
    int endIndex;
    bool seenEndLine;
};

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

int ipTLWordNext(TLWordEnum* e, IChar** text, TLine** line, int* start, int* end)
{
    if (text)
        *text = nullptr;
    // Each step moves forward or ends, so the walk ends with the chain.
    while (e && e->line) {
        TLine* l = e->line;
        if (l == e->endLine) {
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
        if (!ipTLSelectWord(l, e->index, &s, &t)) {
            e->index++;
            continue;
        }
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
    if (e)
        e->line = nullptr;
    return 0;
}
