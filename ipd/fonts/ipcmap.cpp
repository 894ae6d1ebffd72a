// CMaps: the record and its use counts, the CMap keywords that build it while
// the interpreter runs a CMap stream, and the lookups through it: the byte
// length of a code, code to text, and text back to codes.
#include "ipcmap.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/ichar.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipnametree.h"
#include "ipparsecontext.h"
#include "ipstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Parent chains are a handful of CMaps long; walks stop here whatever happens.
constexpr int kChainMax = 64;
// A CMap with fewer entries answers the mapped test by its entries alone: its
// cache would cost more memory than the search costs time.
constexpr int kCacheFromEntries = 64;
// Searches of the entries after which a CMap of that many entries gets its
// code index (65,536 words): scans over the code space pay it back at once,
// a font looking up its 256 codes never makes one.
constexpr uint32_t kIndexAfterSearches = 2048;
// The section mark (the notdef mark carries 1).
constexpr int kSectionMark = 0;
constexpr int kNotDefMark = 1;

IPObj markObj(int kind)
{
    IPObj v;
    v.type = IPOBJ_MARK;
    v.v.ptr = nullptr;
    v.v.i = kind;
    return v;
}

IPCMap* createCMap(IPParseContext* ctx)
{
    auto* cmap = static_cast<IPCMap*>(olkcalloc(sizeof(IPCMap), "CMap"));
    if (!cmap)
        return nullptr;
    cmap->entryBuffer = olkBufferCreate();
    cmap->scratch = cmap->entryBuffer ? olkChainCreate(8192) : nullptr;
    if (!cmap->scratch) {
        olkBufferFree(cmap->entryBuffer);
        std::free(cmap);
        return nullptr;
    }
    cmap->useCount = 1;
    cmap->dict = ctx && ctx->dictTop >= 0 ? ctx->dictStack[ctx->dictTop] : nullptr;
    cmap->doc = ctx ? ctx->doc : nullptr;
    return cmap;
}

// Frees one record's own blocks (not its parent).
void freeRecord(IPCMap* cmap)
{
    olkBufferFree(cmap->entryBuffer);
    olkChainFree(cmap->scratch);
    olkChainFree(cmap->reverseArena);
    std::free(cmap->mappedCache);
    std::free(cmap->codeIndex);
    std::free(cmap);
}

int appendEntry(IPCMap* cmap, uint8_t kind, uint32_t first, uint32_t last, const void* payload, int32_t value)
{
    if (cmap->entryCount >= IP_CMAP_MAX_ENTRIES)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: more than %d entries in a CMap", IP_CMAP_MAX_ENTRIES);
    IPCMapEntry e {};
    e.kind = kind;
    e.first = first;
    e.last = last;
    if (payload)
        e.v.string = static_cast<IPString*>(const_cast<void*>(payload));
    else
        e.v.value = value;
    if (olkBufferAppend(cmap->entryBuffer, &e, sizeof e))
        return olkGetError();
    cmap->entries = static_cast<IPCMapEntry*>(olkBufferGetData(cmap->entryBuffer));
    cmap->entryCount++;
    return 0;
}

// The i-th entry in the order lookups meet them: from the last, since a
// later mapping of a code replaces an earlier one.
int lookupOrder(const IPCMap* cmap, int i)
{
    return cmap->entryCount - 1 - i;
}

// Makes the code index: every code 0-0xFFFF gets the entry that answers for it
// (the first one met in lookup order). Each code is set once (a code already
// set is skipped through the chain of next free codes), so overlapping and
// huge ranges cost no more than small ones.
bool buildCodeIndex(IPCMap* cmap)
{
    constexpr uint32_t kCodes = 0x10000;
    auto* index = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kCodes));
    auto* nextFree = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (kCodes + 1)));
    if (!index || !nextFree) {
        std::free(index);
        std::free(nextFree);
        return false;
    }
    for (uint32_t c = 0; c < kCodes; c++) {
        index[c] = -1;
        nextFree[c] = c;
    }
    nextFree[kCodes] = kCodes;
    auto find = [nextFree](uint32_t c) {
        uint32_t root = c;
        while (nextFree[root] != root)
            root = nextFree[root];
        while (nextFree[c] != root) {
            uint32_t up = nextFree[c];
            nextFree[c] = root;
            c = up;
        }
        return root;
    };
    for (int k = 0; k < cmap->entryCount; k++) {
        int i = lookupOrder(cmap, k);
        const IPCMapEntry& e = cmap->entries[i];
        if (e.first >= kCodes)
            continue;
        uint32_t last = std::min<uint32_t>(e.last, kCodes - 1);
        for (uint32_t c = find(e.first); c <= last; c = find(c + 1)) {
            index[c] = i;
            nextFree[c] = c + 1;
        }
    }
    std::free(nextFree);
    std::free(cmap->codeIndex);
    cmap->codeIndex = index;
    cmap->codeIndexEntries = cmap->entryCount;
    return true;
}

// The entry of this CMap (not its parents) that answers for the code: the
// first holding it in lookup order.
const IPCMapEntry* findEntry(IPCMap* cmap, uint32_t code)
{
    if (code <= 0xFFFF) {
        if (cmap->codeIndex && cmap->codeIndexEntries != cmap->entryCount) {
            std::free(cmap->codeIndex); // entries were added since
            cmap->codeIndex = nullptr;
        }
        if (!cmap->codeIndex && cmap->entryCount >= kCacheFromEntries && ++cmap->searches > kIndexAfterSearches)
            buildCodeIndex(cmap);
        if (cmap->codeIndex) {
            int32_t i = cmap->codeIndex[code];
            return i >= 0 ? &cmap->entries[i] : nullptr;
        }
    }
    for (int k = 0; k < cmap->entryCount; k++) {
        const IPCMapEntry& e = cmap->entries[lookupOrder(cmap, k)];
        if (e.first <= code && code <= e.last)
            return &e;
    }
    return nullptr;
}

// A string destination as an entry: 1-2 bytes a single unit, 3 or more a copy
// in the document's arena. An empty string maps nothing.
int addStringEntry(IPCMap* cmap, uint32_t code, const IPString* dst)
{
    int n = ipStringGetLength(dst);
    if (n <= 0)
        return 0;
    if (n <= 2)
        return appendEntry(cmap, IP_CMAP_CHAR, code, code, nullptr, static_cast<int32_t>(ipCMapStringToCode(dst)));
    OLKChain* arena = cmap->doc ? cmap->doc->arena : nullptr;
    IPString* copy = arena ? ipStringCreate(arena, ipStringGetData(dst), n) : nullptr;
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return appendEntry(cmap, IP_CMAP_STRING, code, code, copy, 0);
}

// A source code of a section: a string of 1-4 bytes (a code of the 32-bit code
// space). False for anything else.
bool sourceCode(const IPObj* v, uint32_t* code)
{
    if (!v || v->type != IPOBJ_STRING || !v->v.string)
        return false;
    int n = ipStringGetLength(v->v.string);
    if (n < 1 || n > 4)
        return false;
    *code = ipCMapStringToCode(v->v.string);
    return true;
}

// The mark a section's begin operator pushed (not a notdef range's).
bool isMark(const IPObj* v)
{
    return v && v->type == IPOBJ_MARK && v->v.i == kSectionMark;
}

// Whether anything that outlives the section may point into the scratch arena:
// a dictionary on the dictionary stack, or the dictionaries of the CMaps on
// the CMap stack.
bool scratchInUse(IPParseContext* ctx, const IPCMap* cmap)
{
    OLKChain* scratch = cmap->scratch;
    for (int i = 0; i <= ctx->dictTop; i++)
        if (ctx->dictStack[i] && olkChainContains(scratch, ctx->dictStack[i]))
            return true;
    for (IPCMap* open : ctx->cmaps)
        if (open
            && ((open->dict && olkChainContains(scratch, open->dict))
                || (open->cidSystemInfo && olkChainContains(scratch, open->cidSystemInfo))))
            return true;
    return false;
}

// The end of a section: the mark is popped already. The operands scanned inside
// it go with the scratch arena once no section of the CMap is open.
void endSection(IPParseContext* ctx, IPCMap* cmap)
{
    if (cmap->sectionDepth <= 0)
        return;
    if (--cmap->sectionDepth > 0)
        return;
    // A section's pairs are taken from the operand stack's top, so they were
    // appended last first; lookups want file order.
    if (cmap->sectionFirst >= 0 && cmap->sectionFirst < cmap->entryCount)
        std::reverse(cmap->entries + cmap->sectionFirst, cmap->entries + cmap->entryCount);
    if (ctx->currentArena == cmap->scratch)
        ctx->currentArena = cmap->savedArena;
    if (!scratchInUse(ctx, cmap))
        olkChainReset(cmap->scratch);
}

// Pops everything down to and including the next mark (a destination of no
// usable type ends a section at once).
void dropToMark(IPParseContext* ctx)
{
    while (ctx->operandTop >= 0) {
        IPObj* v = &ctx->operands[ctx->operandTop--];
        if (isMark(v))
            return;
    }
}

IPCMap* currentOrError(IPParseContext* ctx)
{
    IPCMap* cmap = ipCMapGetCurrent(ctx);
    if (!cmap)
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No current cmap");
    return cmap;
}

// Codes low..high as kind-3 entries holding the destination, its last byte
// raised by one after each code (modulo 256, no carry).
int addRangeToString(IPCMap* cmap, uint32_t low, uint32_t high, const IPString* dst)
{
    int n = ipStringGetLength(dst);
    std::vector<char> bytes(ipStringGetData(dst), ipStringGetData(dst) + n);
    OLKChain* arena = cmap->doc ? cmap->doc->arena : nullptr;
    for (uint64_t code = low; code <= high; code++) {
        IPString* copy = arena ? ipStringCreate(arena, bytes.data(), n) : nullptr;
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = appendEntry(cmap, IP_CMAP_STRING, static_cast<uint32_t>(code), static_cast<uint32_t>(code),
                copy, 0))
            return rc;
        bytes[static_cast<size_t>(n - 1)] = static_cast<char>(static_cast<unsigned char>(bytes[static_cast<size_t>(n - 1)]) + 1);
    }
    return 0;
}

int addRangeToArray(IPCMap* cmap, uint32_t low, uint32_t high, IPArray* array)
{
    int count = ipArrayGetCount(array);
    const IPObj* first = count > 0 ? &array->items[0] : nullptr;
    if (first && first->type == IPOBJ_NAME) {
        for (int i = 0; i < count && low + static_cast<uint64_t>(i) <= high; i++) {
            const IPObj& item = array->items[i];
            IPName* name = item.type == IPOBJ_NAME ? item.v.name : nullptr;
            uint32_t code = low + static_cast<uint32_t>(i);
            if (int rc = appendEntry(cmap, IP_CMAP_NAME, code, code, name, 0))
                return rc;
        }
        return 0;
    }
    if (first && first->type == IPOBJ_STRING) {
        for (int i = 0; i < count && low + static_cast<uint64_t>(i) <= high; i++) {
            const IPObj& item = array->items[i];
            if (item.type != IPOBJ_STRING || !item.v.string)
                return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Object not a string for ipCMapAddRangeToArray");
            if (int rc = addStringEntry(cmap, low + static_cast<uint32_t>(i), item.v.string))
                return rc;
        }
        return 0;
    }
    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "beginbfrange needs array of names or strings");
}

// The ligatures a multi-unit text may stand for.
int ligatureValue(const char* text)
{
    static const struct {
        const char* letters;
        int value;
    } kLigatures[] = {{"ff", 0xFB00}, {"fi", 0xFB01}, {"fl", 0xFB02}, {"ffi", 0xFB03}, {"ffl", 0xFB04}, {"st", 0xFB06}};
    for (const auto& l : kLigatures)
        if (std::strcmp(text, l.letters) == 0)
            return l.value;
    return -1;
}

// The font's case repair of one code's text: a letter that differs from the
// wanted value only in case becomes that value, in the text and in the
// ToUnicode CMap, for fonts whose ToUnicode folds cases.
void applyCaseRepair(IPCMap* cmap, const IPFont* font, uint32_t code, IChar* text, int n, int wanted)
{
    if (!font || !font->caseRepair || !font->dict || font->encoding != IP_FONT_ENC_WINANSI || font->differencesOnly
        || n != 1 || wanted < 0 || wanted > 0xFFFF)
        return;
    IChar have = text[0];
    IChar want = static_cast<IChar>(wanted);
    if (have == want || !icharIsAlpha(have) || icharToLower(have) != icharToLower(want))
        return;
    text[0] = want;
    ipCMapSetCodeValue(cmap, code, wanted);
    if (code < 256)
        const_cast<IPFont*>(font)->unicodeCache[code] = 0;
}

int compareRevNodes(const OLKTreeNode* stored, const OLKTreeNode* key)
{
    uint32_t a = reinterpret_cast<const IPCMapRevNode*>(stored)->unicode;
    uint32_t b = reinterpret_cast<const IPCMapRevNode*>(key)->unicode;
    return a == b ? 0 : (b < a ? 1 : -1);
}

IPCMapRevNode* findRevNode(const IPCMap* cmap, uint32_t unicode)
{
    if (!cmap->reverseArena)
        return nullptr;
    IPCMapRevNode key {};
    key.unicode = unicode;
    return reinterpret_cast<IPCMapRevNode*>(olkTreeLookup(&key.node, &cmap->reverse));
}

// Records that a code has the value (text to code); a full node takes no more.
void revLutSet(IPCMap* cmap, uint32_t unicode, int32_t code)
{
    IPCMapRevNode* node = findRevNode(cmap, unicode);
    if (!node) {
        if (!cmap->reverseArena) {
            cmap->reverseArena = olkChainCreate(4096);
            if (!cmap->reverseArena)
                return;
            olkTreeInit(&cmap->reverse, compareRevNodes);
        }
        node = olkChainNew<IPCMapRevNode>(cmap->reverseArena);
        if (!node)
            return;
        node->unicode = unicode;
        for (int32_t& slot : node->codes)
            slot = -2;
        olkTreeInsert(&node->node, &cmap->reverse);
    }
    // A code is kept once: scans that meet it again add nothing.
    for (int32_t& slot : node->codes) {
        if (slot == code)
            return;
        if (slot == -2) {
            slot = code;
            return;
        }
    }
}

// Scans one CMap's code space for codes whose text is the value: a one-unit
// match answers at once; ligature matches are collected (all) or answer (one).
// Returns the codes found into found (at most 20) and their number.
int scanForValue(IPCMap* cmap, const IPFont* font, int unicode, bool all, int32_t* found, int have)
{
    int n = have;
    for (int r = 0; r < cmap->rangeCount && r < IP_CMAP_MAX_RANGES; r++) {
        uint32_t low = cmap->codeSpace[r][0];
        uint32_t high = std::min<uint32_t>(cmap->codeSpace[r][1], 0xFFFF);
        if (low > 0xFFFF)
            continue;
        for (uint32_t code = low; code <= high; code++) {
            if (!ipCMapIsMapped(cmap, code))
                continue;
            IChar text[10];
            int units = ipCMapLookup(cmap, font, text, 9, code);
            applyCaseRepair(cmap, font, code, text, units, unicode);
            if (units == 1) {
                revLutSet(cmap, text[0], static_cast<int32_t>(code));
                if (text[0] == unicode) {
                    if (n < IP_CMAP_REVERSE_SLOTS)
                        found[n++] = static_cast<int32_t>(code);
                    return n;
                }
            } else if (units > 1) {
                text[units] = 0;
                char letters[16];
                istrtoc(letters, sizeof letters, text);
                if (ligatureValue(letters) == unicode) {
                    if (n < IP_CMAP_REVERSE_SLOTS)
                        found[n++] = static_cast<int32_t>(code);
                    if (!all || n >= IP_CMAP_REVERSE_SLOTS)
                        return n;
                }
            }
        }
    }
    return n;
}

// The last CMap of the chain, where "no code" is recorded.
IPCMap* chainEnd(IPCMap* cmap)
{
    int hops = 0;
    while (cmap->parent && hops++ < kChainMax)
        cmap = cmap->parent;
    return cmap;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

void ipCMapAddRef(IPCMap* cmap)
{
    if (cmap)
        cmap->useCount++;
}

void ipCMapFree(IPCMap* cmap)
{
    // Freeing the last use frees the parent's use (and a displaced CMap) in
    // turn, from a work list rather than by recursion.
    std::vector<IPCMap*> work;
    for (IPCMap* c = cmap;;) {
        if (c && --c->useCount <= 0) {
            if (c->displaced)
                work.push_back(c->displaced);
            IPCMap* parent = c->parent;
            freeRecord(c);
            c = parent;
            continue;
        }
        if (work.empty())
            return;
        c = work.back();
        work.pop_back();
    }
}

int ipCMapSetParent(IPCMap* cmap, IPCMap* parent)
{
    if (!cmap)
        return 0;
    int depth = 0;
    for (IPCMap* p = parent; p; p = p->parent) {
        if (p == cmap)
            return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "usecmap");
        if (++depth > kChainMax / 2)
            return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: usecmap chain too long");
    }
    ipCMapAddRef(parent);
    IPCMap* old = cmap->parent;
    cmap->parent = parent;
    ipCMapFree(old);
    return 0;
}

IPCMap* ipCMapGetCurrent(IPParseContext* ctx)
{
    if (!ctx || ctx->cmapSlot < 0 || ctx->cmapSlot >= IP_CMAP_STACK_SIZE)
        return nullptr;
    return ctx->cmaps[ctx->cmapSlot];
}

IPCMap* ipCMapGetParsed(IPParseContext* ctx)
{
    if (!ctx)
        return nullptr;
    int slot = ctx->cmapSlot + 1;
    return slot >= 0 && slot < IP_CMAP_STACK_SIZE ? ctx->cmaps[slot] : nullptr;
}

void ipCMapClearStack(IPParseContext* ctx)
{
    if (!ctx)
        return;
    for (IPCMap*& slot : ctx->cmaps)
        slot = nullptr;
}

int ipCMapBegin(IPParseContext* ctx)
{
    if (!ctx)
        return 0;
    int slot = ctx->cmapSlot + 1;
    if (slot < 0 || slot >= IP_CMAP_STACK_SIZE)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "usecmap - too many nested cmaps");
    IPCMap* cmap = createCMap(ctx);
    if (!cmap)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A CMap finished earlier in this run gives its slot up. It is not freed
    // before the run ends (operands scanned into its arena may still be on the
    // stack): the new CMap holds it until it goes itself.
    if (IPCMap* finished = ctx->cmaps[slot]) {
        if (ctx->currentArena == finished->scratch)
            ctx->currentArena = finished->savedArena;
        cmap->displaced = finished;
    }
    ctx->cmaps[slot] = cmap;
    ctx->cmapSlot = slot;
    return 0;
}

IPDict* ipCMapGetDict(const IPCMap* cmap)
{
    return cmap ? cmap->dict : nullptr;
}

int ipCMapIsUCS(const IPCMap* cmap)
{
    if (!cmap || !cmap->cidSystemInfo)
        return 0;
    IPObj* ordering = ipDictGetQuietStr(cmap->cidSystemInfo, "Ordering", IPOBJ_STRING);
    if (!ordering || !ordering->v.string)
        return 0;
    return ipStringGetLength(ordering->v.string) == 3 && std::memcmp(ipStringGetData(ordering->v.string), "UCS", 3) == 0;
}

const uint32_t (*ipCMapGetCodeSpaceRanges(const IPCMap* cmap, int* count))[2]
{
    if (count)
        *count = cmap ? std::min(cmap->rangeCount, IP_CMAP_MAX_RANGES) : 0;
    return cmap ? cmap->codeSpace : nullptr;
}

int ipCMapGetMark(const IPCMap* cmap)
{
    (void)cmap;
    return 0;
}

uint32_t ipCMapStringToCode(const IPString* s)
{
    int n = ipStringGetLength(s);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ipStringGetData(s));
    uint32_t code = 0;
    for (int i = n > 4 ? n - 4 : 0; i < n; i++)
        code = (code << 8) | bytes[i];
    return code;
}

// ---------------------------------------------------------------------------
// Lookups

int ipCMapCodeLength(const IPCMap* cmap, int firstByte)
{
    int hops = 0;
    for (const IPCMap* c = cmap; c && hops < kChainMax; c = c->parent, hops++) {
        int n = std::min(c->rangeCount, IP_CMAP_MAX_RANGES);
        for (int i = 0; i < n; i++) {
            uint32_t low = c->codeSpace[i][0];
            uint32_t high = c->codeSpace[i][1];
            // A two-byte range holds the first bytes of its ends and those
            // between: <0000> <19FF> leaves 0x20 to a one-byte range beside it.
            if (high >= 256 && high <= 0xFFFF) {
                low >>= 8;
                high >>= 8;
                if (low <= static_cast<uint32_t>(firstByte) && static_cast<uint32_t>(firstByte) <= high)
                    return 2;
                continue;
            }
            if (low <= static_cast<uint32_t>(firstByte) && static_cast<uint32_t>(firstByte) <= high)
                return high < 256 ? 1 : 2;
        }
    }
    return 2;
}

int ipCharStringFromCodes(CharString* destination, const IPString* s, const IPCMap* cmap)
{
    return ipCharStringSplitCodes(
        destination, s,
        [](const void* user, int firstByte) { return ipCMapCodeLength(static_cast<const IPCMap*>(user), firstByte); },
        cmap);
}

int ipCMapIsMapped(IPCMap* cmap, uint32_t code)
{
    if (!cmap)
        return 0;
    // Walk the chain until a CMap knows or holds the code; remember the answer
    // in every CMap asked on the way.
    IPCMap* asked[kChainMax];
    int count = 0;
    int answer = 0;
    for (IPCMap* c = cmap; c && count < kChainMax; c = c->parent) {
        if (code < IP_CMAP_CACHE_SIZE && c->mappedCache && c->mappedCache[code]) {
            answer = c->mappedCache[code] == 2;
            break;
        }
        asked[count++] = c;
        if (findEntry(c, code)) {
            answer = 1;
            break;
        }
    }
    if (code < IP_CMAP_CACHE_SIZE) {
        for (int i = 0; i < count; i++) {
            IPCMap* c = asked[i];
            if (!c->mappedCache && c->entryCount < kCacheFromEntries)
                continue;
            if (!c->mappedCache)
                c->mappedCache = static_cast<uint8_t*>(olkcalloc(IP_CMAP_CACHE_SIZE, "CMap code cache"));
            if (c->mappedCache)
                c->mappedCache[code] = answer ? 2 : 1;
            else
                olkClearError(); // a cache that cannot be had only costs time
        }
    }
    return answer;
}

int ipCMapAnyCharMapped(IPCMap* cmap, const CharString* chars)
{
    if (!cmap || !chars)
        return 0;
    for (int i = 0; i < chars->count; i++)
        if (ipCMapIsMapped(cmap, static_cast<uint32_t>(chars->records()[i].unicode)))
            return 1;
    return 0;
}

int ipCMapLookup(IPCMap* cmap, const IPFont* font, IChar* out, int capacity, uint32_t code)
{
    if (!out || capacity < 1)
        return 0;
    const IPCMapEntry* entry = nullptr;
    if (ipCMapIsMapped(cmap, code)) {
        int hops = 0;
        for (IPCMap* c = cmap; c && !entry && hops < kChainMax; c = c->parent, hops++)
            entry = findEntry(c, code);
    }
    if (!entry) {
        out[0] = static_cast<IChar>(code);
        return 1;
    }
    int n = 1;
    switch (entry->kind) {
    case IP_CMAP_CHAR: out[0] = static_cast<IChar>(entry->v.value); break;
    case IP_CMAP_RANGE: out[0] = static_cast<IChar>(static_cast<uint32_t>(entry->v.value) + (code - entry->first)); break;
    case IP_CMAP_STRING: {
        const IPString* s = entry->v.string;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ipStringGetData(s));
        int units = std::min(ipStringGetLength(s) / 2, capacity);
        n = 0;
        for (int i = 0; i < units; i++) {
            IChar unit = static_cast<IChar>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
            if (unit < 0x20 && units > 3)
                break;
            out[n++] = unit;
        }
        if (n == 0) {
            out[0] = static_cast<IChar>(code);
            n = 1;
        }
        break;
    }
    default: out[0] = 0x20; break;
    }
    if (n == 1 && out[0] == 0xFFFD) {
        out[0] = static_cast<IChar>(code);
        return 1;
    }
    if (n == 1 && ipFontIsSymbolicCIDTrueType(font))
        out[0] = static_cast<IChar>(out[0] & 0x0FFF);
    return n;
}

void ipCMapSetCodeValue(IPCMap* cmap, uint32_t code, int value)
{
    if (!cmap)
        return;
    for (int k = 0; k < cmap->entryCount; k++) {
        IPCMapEntry& e = cmap->entries[lookupOrder(cmap, k)];
        if (e.kind == IP_CMAP_CHAR && e.first <= code && code <= e.last) {
            e.v.value = value;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Reverse lookups

void ipCMapReverseMapSet(IPCMap* cmap, int unicode, int code)
{
    if (cmap && unicode >= 0)
        revLutSet(cmap, static_cast<uint32_t>(unicode), code);
}

int ipCMapReverseMap(IPCMap* cmap, const IPFont* font, int unicode)
{
    if (!cmap || unicode < 0)
        return -1;
    int hops = 0;
    for (IPCMap* c = cmap; c && hops < kChainMax; c = c->parent, hops++) {
        if (IPCMapRevNode* node = findRevNode(c, static_cast<uint32_t>(unicode)))
            if (node->codes[0] != -2)
                return node->codes[0];
        int32_t found[IP_CMAP_REVERSE_SLOTS];
        if (scanForValue(c, font, unicode, false, found, 0) > 0)
            return found[0];
    }
    revLutSet(chainEnd(cmap), static_cast<uint32_t>(unicode), -1);
    return -1;
}

int ipCMapReverseMapAll(IPCMap* cmap, const IPFont* font, int unicode, int32_t codes[21])
{
    if (!codes)
        return 0;
    if (!cmap || unicode < 0)
        return 0;
    int hops = 0;
    for (IPCMap* c = cmap; c && hops < kChainMax; c = c->parent, hops++) {
        if (IPCMapRevNode* node = findRevNode(c, static_cast<uint32_t>(unicode))) {
            if (node->codes[0] != -2 && node->codes[0] != -1) {
                int n = 0;
                for (int i = 0; i < IP_CMAP_REVERSE_SLOTS && node->codes[i] != -2; i++)
                    codes[n++] = node->codes[i];
                return n;
            }
            if (node->codes[0] == -1)
                return 0;
        }
        int32_t found[IP_CMAP_REVERSE_SLOTS];
        int n = scanForValue(c, font, unicode, true, found, 0);
        if (n > 0) {
            for (int i = 0; i < n; i++)
                codes[i] = found[i];
            return n;
        }
    }
    revLutSet(chainEnd(cmap), static_cast<uint32_t>(unicode), -1);
    return 0;
}

void ipCMapReverseMapArray(IPCMap* cmap, const IPFont* font, int32_t list[21])
{
    if (!list)
        return;
    int32_t result[21];
    int n = 0;
    for (int i = 0; i < 21 && list[i] != -1 && n < IP_CMAP_REVERSE_SLOTS; i++) {
        int32_t codes[21];
        for (int32_t& c : codes)
            c = -1;
        int found = ipCMapReverseMapAll(cmap, font, list[i], codes);
        for (int k = 0; k < found && n < IP_CMAP_REVERSE_SLOTS; k++)
            if (std::find(result, result + n, codes[k]) == result + n)
                result[n++] = codes[k];
    }
    for (int i = 0; i < 21; i++)
        list[i] = i < n ? result[i] : -1;
}

int ipCMapHasCaseDuplicates(IPCMap* cmap, IPFont* font)
{
    if (!cmap)
        return 0;
    struct Record {
        int code;
        std::u16string text;
    };
    std::vector<Record> records(256);
    for (int code = 0; code < 256; code++) {
        records[static_cast<size_t>(code)].code = code;
        if (!ipCMapIsMapped(cmap, static_cast<uint32_t>(code)))
            continue;
        IChar text[100];
        int n = ipCMapLookup(cmap, font, text, 99, static_cast<uint32_t>(code));
        records[static_cast<size_t>(code)].text.assign(text, text + n);
        if (n == 1 && text[0] > 0xFF && font)
            font->wideToUnicode = 1;
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.text < b.text; });
    int count = 0;
    for (size_t i = 1; i < records.size(); i++) {
        const Record& a = records[i - 1];
        const Record& b = records[i];
        if (a.text.empty() || a.text != b.text || a.text[0] < 0x41 || a.text[0] > 0x7A)
            continue;
        if (icharToLower(static_cast<IChar>(a.code)) == icharToLower(static_cast<IChar>(b.code)))
            count++;
    }
    return count > 0;
}

// ---------------------------------------------------------------------------
// Keywords

int ipOpBeginCMap(IPParseContext* ctx)
{
    return ipCMapBegin(ctx);
}

int ipOpEndCMap(IPParseContext* ctx)
{
    if (!ctx || ctx->cmapSlot < 0)
        return OLK_SET_ERROR_RAW(OLK_E_STACK_UNDERFLOW, "endcmap");
    ctx->cmapSlot--;
    return 0;
}

int ipOpBeginSection(IPParseContext* ctx)
{
    if (!ctx)
        return 0;
    IPCMap* cmap = ipCMapGetCurrent(ctx);
    if (cmap) {
        IPName* key = ipNameIntern("CIDSystemInfo");
        IPObj* info = key ? ipParseContextLookup(ctx, key) : nullptr;
        if (info && info->type == IPOBJ_DICT)
            cmap->cidSystemInfo = info->v.dict;
    } else {
        if (int rc = ipCMapBegin(ctx))
            return rc;
        cmap = ipCMapGetCurrent(ctx);
    }
    if (!ipParseContextPop(ctx))
        return olkGetError();
    if (cmap->sectionDepth++ == 0) {
        cmap->sectionFirst = cmap->entryCount;
        cmap->savedArena = ctx->currentArena;
        ctx->currentArena = cmap->scratch;
    }
    IPObj mark = markObj(kSectionMark);
    return ipParseContextPush(ctx, &mark);
}

int ipOpEndCodeSpaceRange(IPParseContext* ctx)
{
    IPCMap* cmap = currentOrError(ctx);
    if (!cmap)
        return OLK_E_NO_SUCH_OBJECT;
    for (;;) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top)
            return olkErrorOr(OLK_E_STACK_UNDERFLOW);
        if (isMark(top)) {
            ctx->operandTop--;
            endSection(ctx, cmap);
            return 0;
        }
        IPObj* high = ipParseContextPeek(ctx, 0);
        IPObj* low = ipParseContextPeek(ctx, 1);
        if (!low || !high || high->type != IPOBJ_STRING || low->type != IPOBJ_STRING || !high->v.string
            || !low->v.string)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Code space range arguments must be strings");
        if (cmap->rangeCount >= IP_CMAP_MAX_RANGES)
            return OLK_SET_ERROR(OLK_E_LIMIT, "Max code space ranges exceeded [%d]", IP_CMAP_MAX_RANGES);
        cmap->codeSpace[cmap->rangeCount][0] = ipCMapStringToCode(low->v.string);
        cmap->codeSpace[cmap->rangeCount][1] = ipCMapStringToCode(high->v.string);
        cmap->rangeCount++;
        ctx->operandTop -= 2;
    }
}

int ipOpEndCIDChar(IPParseContext* ctx)
{
    IPCMap* cmap = currentOrError(ctx);
    if (!cmap)
        return OLK_E_NO_SUCH_OBJECT;
    for (;;) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top)
            return olkErrorOr(OLK_E_STACK_UNDERFLOW);
        if (isMark(top)) {
            ctx->operandTop--;
            endSection(ctx, cmap);
            return 0;
        }
        IPObj* src = ipParseContextPeek(ctx, 1);
        if (!src || src->type != IPOBJ_STRING || !src->v.string)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "<Src> must be hex string");
        if (top->type != IPOBJ_INT)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "CIDChar dst must be integer");
        uint32_t code = 0;
        if (sourceCode(src, &code))
            if (int rc = appendEntry(cmap, IP_CMAP_RANGE, code, code, nullptr, top->v.i))
                return rc;
        ctx->operandTop -= 2;
    }
}

int ipOpEndBFChar(IPParseContext* ctx)
{
    IPCMap* cmap = currentOrError(ctx);
    if (!cmap)
        return OLK_E_NO_SUCH_OBJECT;
    for (;;) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top)
            return olkErrorOr(OLK_E_STACK_UNDERFLOW);
        if (isMark(top)) {
            ctx->operandTop--;
            endSection(ctx, cmap);
            return 0;
        }
        IPObj* src = ipParseContextPeek(ctx, 1);
        if (!src || src->type != IPOBJ_STRING || !src->v.string)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "<Src> must be hex string");
        uint32_t code = 0;
        bool usable = sourceCode(src, &code);
        if (top->type == IPOBJ_NAME) {
            if (usable)
                if (int rc = appendEntry(cmap, IP_CMAP_NAME, code, code, top->v.name, 0))
                    return rc;
        } else if (top->type == IPOBJ_STRING && top->v.string) {
            if (usable)
                if (int rc = addStringEntry(cmap, code, top->v.string))
                    return rc;
        } else {
            // A destination of no usable type ends the section: the pairs
            // below it stay unmapped.
            dropToMark(ctx);
            endSection(ctx, cmap);
            return 0;
        }
        ctx->operandTop -= 2;
    }
}

int ipOpEndRange(IPParseContext* ctx)
{
    IPCMap* cmap = currentOrError(ctx);
    if (!cmap)
        return OLK_E_NO_SUCH_OBJECT;
    for (;;) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top)
            return olkErrorOr(OLK_E_STACK_UNDERFLOW);
        if (isMark(top)) {
            ctx->operandTop--;
            endSection(ctx, cmap);
            return 0;
        }
        IPObj* high = ipParseContextPeek(ctx, 1);
        IPObj* low = ipParseContextPeek(ctx, 2);
        if (!low || !high || low->type != IPOBJ_STRING || high->type != IPOBJ_STRING || !low->v.string
            || !high->v.string)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "srcCodeLow & srcCodeHight must be strings");
        uint32_t first = 0, last = 0;
        // A range outside the 32-bit code space or running backwards maps nothing.
        bool usable = sourceCode(low, &first) && sourceCode(high, &last) && first <= last;
        uint64_t codes = usable ? static_cast<uint64_t>(last) - first + 1 : 0;
        int rc = 0;
        if (top->type == IPOBJ_INT) {
            if (usable)
                rc = appendEntry(cmap, IP_CMAP_RANGE, first, last, nullptr, top->v.i);
        } else if (top->type == IPOBJ_STRING && top->v.string) {
            int n = ipStringGetLength(top->v.string);
            if (!usable || n <= 0) {
                // nothing to map
            } else if (n <= 2) {
                rc = appendEntry(cmap, IP_CMAP_RANGE, first, last, nullptr,
                                 static_cast<int32_t>(ipCMapStringToCode(top->v.string)));
            } else if (codes > IP_CMAP_MAX_EXPANSION) {
                rc = OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: a CMap range of more than %d codes", IP_CMAP_MAX_EXPANSION);
            } else {
                rc = addRangeToString(cmap, first, last, top->v.string);
            }
        } else if (top->type == IPOBJ_ARRAY && top->v.array) {
            if (usable)
                rc = addRangeToArray(cmap, first, last, top->v.array);
        } else {
            rc = OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid/Unsupported type for CMAP dst");
        }
        if (rc)
            return rc;
        ctx->operandTop -= 3;
    }
}

int ipOpBeginNotDefRange(IPParseContext* ctx)
{
    if (!ipParseContextPop(ctx))
        return olkGetError();
    IPObj mark = markObj(kNotDefMark);
    return ipParseContextPush(ctx, &mark);
}
