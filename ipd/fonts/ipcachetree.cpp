// The store of drawn glyph bitmaps: per document a lookup record holding a
// chain of stored fonts (one font at one size, transform and style), each
// with up to 400 glyphs found by code through a search tree.
//
// A document keeps at most 256 stored fonts: when another is needed the one
// used longest ago is freed, so zooming through many sizes does not grow
// memory without end.
#include "ipglyph.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Rotates each left child up until the top node has none, then frees that node and moves right.
// With 5 on top, 3 to its left and 4 under 3, the result is 3 on top, 5 to its right and 4 to the
// left of 5. No node is lost and no extra memory is needed.
void freeTree(IPCacheTreeNode* node)
{
    // Iterative, so that a degenerate tree cannot exhaust the stack.
    while (node) {
        if (node->left) {
            IPCacheTreeNode* l = node->left;
            node->left = l->right;
            l->right = node;
            node = l;
            continue;
        }
        // Read before the node is freed.
        IPCacheTreeNode* next = node->right;
        std::free(node);
        node = next;
    }
}

// Does not unlink the font; the caller must take it out of the chain or be discarding the whole
// chain. The flush comes first because it reaches the bitmaps through the font.
void freeStoredFont(IPFontLookup* lookup, IPStoredFont* font)
{
    ipStoredFontFlush(lookup, font);
    std::free(font->fontName);
    std::free(font);
}

// A null name leaves both the name and fontKey out of the comparison, and the number counts only
// when checkNumber is set.
bool matches(const IPStoredFont* f, const IPStoredFontRequest* r, const char* name, int32_t number, float italicAngle,
    bool checkNumber)
{
    if (checkNumber && f->number != number)
        return false;
    // Sizes 12 and 12.0004 count as the same, so rounding noise does not create another stored
    // font.
    if (std::fabs(f->size - r->size) >= 0.0005f || f->style != r->style)
        return false;
    if (!ipTransformsEqual(f->transform1, r->transform1) || !ipTransformsEqual(f->transform2, r->transform2))
        return false;
    if (f->italicAngle != italicAngle)
        return false;
    if (name && (!f->fontName || std::strcmp(f->fontName, name) != 0 || f->fontKey != r->fontKey))
        return false;
    return true;
}

} // namespace

// Compares four elements. The negated test makes a NaN count as different, where a plain >= would
// let it pass as equal.
int ipTransformsEqual(const float* a, const float* b)
{
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(a[i] - b[i]) < 0.0005f))
            return 0;
    return 1;
}

int ipDocCreateFontLookup(IPDoc* doc)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "font lookup");
    if (doc->fontLookup)
        return 0;
    // Zeroed memory is a valid empty store: no chain, and all counters at 0.
    void* lookup = olkcalloc(sizeof(IPFontLookup), "font lookup");
    if (!lookup)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    doc->fontLookup = lookup;
    return 0;
}

IPFontLookup* ipDocGetFontLookup(const IPDoc* doc)
{
    return doc ? static_cast<IPFontLookup*>(doc->fontLookup) : nullptr;
}

// All stored fonts of the document are gone afterwards, so pointers to them must be dropped. The
// lookup can be created again, as its pointer is cleared.
void ipDocFreeFontCache(IPDoc* doc)
{
    IPFontLookup* lookup = ipDocGetFontLookup(doc);
    if (!lookup)
        return;
    for (IPStoredFont* f = lookup->first; f;) {
        IPStoredFont* next = f->next;
        freeStoredFont(lookup, f);
        f = next;
    }
    std::free(lookup);
    doc->fontLookup = nullptr;
}

// Searches from a given font onwards and also requires the number to match. The use passes from
// previous to the font found; if none is found, previous keeps its count.
IPStoredFont* ipStoredFontFindFrom(const IPStoredFontRequest* request, IPStoredFont* first, const char* name,
    int32_t number, float italicAngle, IPStoredFont* previous)
{
    if (!request)
        return nullptr;
    for (IPStoredFont* f = first; f; f = f->next) {
        if (!matches(f, request, name, number, italicAngle, true))
            continue;
        if (previous)
            previous->useCount--;
        f->useCount++;
        return f;
    }
    return nullptr;
}

// Finds the stored font for a request, trying the caller's last one first. A null result with a
// counter means that the caller should add the font under the number handed back.
IPStoredFont* ipStoredFontFind(IPFontLookup* lookup, const IPStoredFontRequest* request, float italicAngle,
    int32_t* counter, IPStoredFont* last, int32_t* number)
{
    if (!lookup || !request)
        return nullptr;
    // A missing name is compared as an empty string, the same form in which ipStoredFontAdd stores
    // it.
    const char* name = request->fontName ? request->fontName : "";
    // The caller already holds a use of this font, so its count stays as it is.
    if (last && matches(last, request, name, 0, italicAngle, false)) {
        if (number)
            *number = last->number;
        return last;
    }
    // The use of last is given up before the search, so it is gone even when nothing is found.
    if (last)
        last->useCount--;
    for (IPStoredFont* f = lookup->first; f; f = f->next) {
        if (matches(f, request, name, 0, italicAngle, false)) {
            f->useCount++;
            if (number)
                *number = f->number;
            return f;
        }
    }
    // A miss uses up a number: a counter at 7 becomes 8, and 8 is what the new font should carry.
    if (counter) {
        ++*counter;
        if (number)
            *number = *counter;
    }
    return nullptr;
}

// Appends without looking for an equal font, so the search has to come first. The new font starts
// with one use, held by the caller.
IPStoredFont* ipStoredFontAdd(IPFontLookup* lookup, const IPStoredFontRequest* request, float italicAngle,
    int32_t number)
{
    if (!lookup || !request)
        return nullptr;
    if (lookup->fontCount >= IP_STORED_FONTS_MAX) {
        // The stored font whose glyphs were used longest ago goes.
        IPStoredFont *oldest = nullptr, *oldestPrev = nullptr, *prev = nullptr;
        // The previous element is tracked because the chain has no back links. On equal lastUse
        // the font nearer the front is chosen.
        for (IPStoredFont* f = lookup->first; f; prev = f, f = f->next)
            if (!oldest || f->lastUse < oldest->lastUse) {
                oldest = f;
                oldestPrev = prev;
            }
        if (oldest) {
            if (oldestPrev)
                oldestPrev->next = oldest->next;
            else
                lookup->first = oldest->next;
            // Without this the next append would write through a freed font. If the chain held
            // only this font, last becomes null.
            if (lookup->last == oldest)
                lookup->last = oldestPrev;
            freeStoredFont(lookup, oldest);
            lookup->fontCount--;
        }
    }
    auto* f = static_cast<IPStoredFont*>(olkcalloc(sizeof(IPStoredFont), "addNewStoredFont"));
    if (!f) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "for adding a NewStoredFont");
        return nullptr;
    }
    const char* name = request->fontName ? request->fontName : "";
    f->fontName = static_cast<char*>(olkmalloc(std::strlen(name) + 1, "addNewStoredFont"));
    if (!f->fontName) {
        std::free(f);
        return nullptr;
    }
    std::strcpy(f->fontName, name);
    f->fontKey = request->fontKey;
    f->number = number;
    f->useCount = 1;
    f->size = request->size;
    f->style = request->style;
    std::memcpy(f->transform1, request->transform1, sizeof f->transform1);
    std::memcpy(f->transform2, request->transform2, sizeof f->transform2);
    f->value1 = request->value1;
    f->value2 = request->value2;
    f->italicAngle = italicAngle;
    // Starting at the current counter keeps a font without glyphs from looking like the oldest
    // one.
    f->lastUse = lookup->glyphCounter;
    if (lookup->last)
        lookup->last->next = f;
    else
        lookup->first = f;
    lookup->last = f;
    lookup->fontCount++;
    return f;
}

// Returns the address of the link rather than the node: it holds the node if the code is present,
// otherwise it is the empty place where the node belongs. A flush frees the nodes and so
// invalidates such an address.
IPCacheTreeNode** ipStoredFontFindGlyph(IPStoredFont* font, int code)
{
    if (!font)
        return nullptr;
    IPCacheTreeNode** link = &font->root;
    while (*link && (*link)->code != code)
        link = code < (*link)->code ? &(*link)->left : &(*link)->right;
    return link;
}

// The link must be the empty one found for this same code; writing over a used link would lose the
// subtree below it.
IPCacheTreeNode* ipStoredFontAddGlyph(IPCacheTreeNode** link, int code, int slot)
{
    if (!link)
        return nullptr;
    auto* node = static_cast<IPCacheTreeNode*>(olkcalloc(sizeof(IPCacheTreeNode), "cache tree node"));
    if (!node)
        return nullptr;
    node->code = code;
    node->slot = slot;
    *link = node;
    return node;
}

int ipStoredFontStoreGlyph(IPFontLookup* lookup, IPStoredFont* font, int code)
{
    if (!lookup || !font || code == -2)
        return -1;
    // The flush must precede the search, or the link found could lie in a freed node. It also
    // keeps the slot below IP_STORED_GLYPHS. Slots handed out earlier for this font no longer hold
    // their glyphs afterwards.
    if (font->glyphCount >= IP_STORED_GLYPHS)
        ipStoredFontFlush(lookup, font);
    IPCacheTreeNode** link = ipStoredFontFindGlyph(font, code);
    if (*link)
        return (*link)->slot;
    // Slots are given out in order: with 12 glyphs stored, the next gets slot 12. The count rises
    // only after the node exists, so a failed allocation uses no slot.
    int slot = font->glyphCount;
    if (!ipStoredFontAddGlyph(link, code, slot))
        return -1;
    font->glyphCount++;
    // The counter only rises here and serves as the clock for lastUse, whereas the total falls
    // again when glyphs are flushed.
    lookup->glyphCounter++;
    lookup->glyphTotal++;
    font->lastUse = lookup->glyphCounter;
    return slot;
}

// Empties the font but leaves it in the chain with its key, ready for new glyphs.
void ipStoredFontFlush(IPFontLookup* lookup, IPStoredFont* font)
{
    if (!font)
        return;
    freeTree(font->root);
    font->root = nullptr;
    for (int i = 0; i < IP_STORED_GLYPHS; i++) {
        std::free(font->glyphs[i].bits);
        std::free(font->glyphs[i].halved);
    }
    // Also clears the pointers just freed, so a later flush does not free them again.
    std::memset(font->glyphs, 0, sizeof font->glyphs);
    std::memset(font->metrics, 0, sizeof font->metrics);
    // The amount is capped so that the unsigned total stops at 0: with a total of 5 and 8 glyphs,
    // 5 are taken off.
    if (lookup)
        lookup->glyphTotal -= static_cast<uint32_t>(font->glyphCount) <= lookup->glyphTotal
            ? static_cast<uint32_t>(font->glyphCount) : lookup->glyphTotal;
    font->glyphCount = 0;
}

// Builds a half-size copy kept with the bitmap and returns the address just past its last row, not
// its start. Null means that the bitmap is too small or memory ran out.
uint8_t* ipBitmapHalve(IPGlyphBitmap* bitmap)
{
    if (!bitmap || !bitmap->bits || bitmap->width < 2 || bitmap->height < 2)
        return nullptr;
    // An odd last column or row is left out: 7 by 5 becomes 3 by 2.
    int w = bitmap->width / 2, h = bitmap->height / 2;
    int stride = bitmap->stride >= bitmap->width ? bitmap->stride : bitmap->width;
    if (!bitmap->halved || bitmap->halvedStride < w) {
        std::free(bitmap->halved);
        bitmap->halved = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(w) * static_cast<size_t>(h), "halved glyph"));
        if (!bitmap->halved)
            return nullptr;
        bitmap->halvedStride = w;
    }
    uint8_t* out = bitmap->halved;
    for (int y = 0; y < h; y++) {
        const uint8_t* r0 = bitmap->bits + static_cast<size_t>(y * 2) * stride;
        const uint8_t* r1 = r0 + stride;
        uint8_t* o = out + static_cast<size_t>(y) * bitmap->halvedStride;
        // Each output pixel is the rounded mean of a 2 by 2 block: 10, 20, 30 and 42 add up to
        // 102, a mean of 25.5, stored as 26.
        for (int x = 0; x < w; x++)
            o[x] = static_cast<uint8_t>((r0[x * 2] + r0[x * 2 + 1] + r1[x * 2] + r1[x * 2 + 1]) * 0.25 + 0.5);
    }
    return out + static_cast<size_t>(h) * bitmap->halvedStride;
}
