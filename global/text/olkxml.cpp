// XML reader: one pass over a writable buffer, building the element tree in place.
//
// Every scan is bounded by the parser's end pointer. The caller's last byte is
// overwritten by a terminator; where a closing '>' is needed at the very end,
// a remembered '>' counts (at() below). Lookups that a hostile document could
// make quadratic (entities, attribute defaults, name groups of a parent,
// processing-instruction targets) go through hash indexes built for the parse.
#include "global/text/olkxml.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/utils.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace {

char g_emptyText[1] = "";
char g_emptyFlags[1] = "";
// The attribute list of every element without attributes.
char* g_emptyAttributes[2] = {nullptr, g_emptyFlags};
// The first character of a type string doubles as the decoding mode: dtdAttlist() hands type[0] to
// ezxml_decode(), and recordDefault() stores it for attributeMode(). dtdAttlist() also tells CDATA
// by comparing the pointer, so types must point at these two arrays and not at copies.
char g_typeCdata[] = " ";
char g_typeOther[] = "*";

// The predefined entities every root starts with (never freed).
const char* const kPredefined[]
    = {"lt;", "&#60;", "gt;", "&#62;", "quot;", "&#34;", "apos;", "&#39;", "amp;", "&#38;"};
// Ten strings make 5 pairs. ezxml_new(), setUp() and ezxml_free() all count on these pairs coming
// first in the entity list, in this order.
constexpr size_t kPredefinedPairs = sizeof kPredefined / sizeof kPredefined[0] / 2;

// Cost charged to the entity budget for each expansion, besides its bytes, so
// that expanding empty entities is not free.
constexpr size_t kExpansionCost = 4;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up are accepted, so a name may begin with any multi-byte UTF-8 character. A
// digit, '-' or '.' is refused, and parse() then reports "unexpected <".
bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Bytes that end an entity name inside text; the name must end with ';'.
bool endsEntityName(char c)
{
    return c == ';' || isSpace(c) || c == '&' || c == '%' || c == '<' || c == '>' || c == '"' || c == '\''
        || c == 0;
}

// Null equals only null. The loop stops at the end of the first string or at the first difference;
// the last comparison then decides, so "ab" and "abc" differ because 0 is compared with 'c'.
bool equalNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    while (*a && olkAsciiLower(*a) == olkAsciiLower(*b))
        ++a, ++b;
    return *a == *b || olkAsciiLower(*a) == olkAsciiLower(*b);
}

bool sameName(const char* a, const char* b)
{
    return a && b ? std::strcmp(a, b) == 0 : a == b;
}

// Arrays whose capacity follows from their use: capacityFor(used) slots.
size_t capacityFor(size_t n)
{
    // Powers of two from 4 up: 0 to 4 elements give 4 slots, 5 gives 8, 9 gives 16. Since the
    // result depends on the count alone, the arrays store no capacity.
    size_t c = 4;
    while (c < n)
        c *= 2;
    return c;
}

// After a failure the old block is still allocated and still belongs to the caller, as realloc()
// leaves it alone; the error is set for failMemory() to quote.
void* resizeBlock(void* block, size_t size, const char* tag)
{
    void* p = std::realloc(block, size);
    if (!p)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
    return p;
}

// Room for used + extra elements in an array of capacityFor(used) elements.
template <typename T> bool reserveSlots(T*& array, size_t used, size_t extra, const char* tag)
{
    // The caller must pass the count the array really holds, terminators included, because the
    // present capacity is derived from it. With 4 used and 1 extra, capacityFor() goes from 4 to 8
    // and the block is resized; with 5 used and 1 extra both give 8 and nothing happens. Pointers
    // into the array are stale after a resize.
    size_t need = used + extra;
    if (array && capacityFor(need) == capacityFor(used))
        return true;
    size_t capacity = capacityFor(need);
    if (capacity > SIZE_MAX / sizeof(T)) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
        return false;
    }
    void* p = resizeBlock(array, capacity * sizeof(T), tag);
    if (!p)
        return false;
    array = static_cast<T*>(p);
    return true;
}

// The test p <= end comes first because a negative distance would turn into a huge unsigned one
// and let memcmp() read past the buffer.
bool startsWith(const char* p, const char* end, const char* literal)
{
    size_t n = std::strlen(literal);
    return p <= end && static_cast<size_t>(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

// A start at or past the end finds nothing, so callers need not check a position that has just
// been moved beyond the last markup.
char* findByte(char* p, const char* end, char c)
{
    return p < end ? static_cast<char*>(std::memchr(p, c, static_cast<size_t>(end - p))) : nullptr;
}

// The first occurrence of a short literal in [p, end). Built on memchr, whose
// cost ends at the match, so that repeated searches stay linear.
char* findBytes(char* p, const char* end, const char* literal)
{
    // Each hit of the first byte is checked against the whole literal, and the search resumes one
    // byte later after a miss: "--" in "a-b--" fails at offset 1 and matches at 3. The literal
    // must not be empty, and a match has to lie wholly before end.
    size_t n = std::strlen(literal);
    for (char* q = p; (q = findByte(q, end, literal[0])) != nullptr; ++q)
        if (static_cast<size_t>(end - q) >= n && std::memcmp(q, literal, n) == 0)
            return q;
    return nullptr;
}

// Encodes a value of up to 31 bits in 1 to 6 bytes.
int encodeUtf8(uint32_t v, char* out)
{
    if (v < 0x80) {
        out[0] = static_cast<char>(v);
        return 1;
    }
    // The length follows from the value's size. The tail bytes are filled from the last one back,
    // six bits at a time, and what is left of v goes into the lead byte. For 0xE9, n is 2, the
    // tail byte is 0x80 | 0x29 = 0xA9, v becomes 3, and the lead is 0xC0 | 3 = 0xC3.
    int n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    // Shifting 0xFF00 right by n leaves n one bits at the top of the low byte: 0xC0 for 2, 0xE0
    // for 3, 0xFC for 6.
    out[0] = static_cast<char>(((0xFF00u >> n) & 0xFF) | v);
    return n;
}

// Removes a multi-byte character cut short at the end of a truncated text.
void cutPartialUtf8(char* s)
{
    // Counts the continuation bytes at the end, then compares them with what the lead byte before
    // them asks for. A text ending in E2 82 has one where E2 wants two, so it is cut at E2; E2 82
    // AC is complete and stays.
    size_t n = std::strlen(s);
    size_t continuation = 0;
    while (n > 0 && continuation < 6 && (static_cast<unsigned char>(s[n - 1]) & 0xC0) == 0x80) {
        --n;
        ++continuation;
    }
    if (n == 0)
        return;
    unsigned char lead = static_cast<unsigned char>(s[n - 1]);
    size_t wanted = lead >= 0xFC ? 5
        : lead >= 0xF8           ? 4
        : lead >= 0xF0           ? 3
        : lead >= 0xE0           ? 2
        : lead >= 0xC0           ? 1
                                 : 0;
    if (lead >= 0xC0 && continuation < wanted)
        s[n - 1] = 0;
}

// ---------------------------------------------------------------------------
// Hash index: (scope, key bytes) -> two payload words. Keys are not copied;
// they point at text that lives as long as the tree. The seed is random per
// parse so that a document cannot be built to collide.

struct IndexEntry {
    // The key is not terminated at length: entity names are indexed without the ';' that follows
    // them. The text must outlive the index, and the key pointer itself marks a used slot, so it
    // can't be null.
    const char* key; // NULL: empty slot
    // Compared by address, not by content. Indexes whose keys need no scope pass null.
    const void* scope;
    size_t length;
    uint64_t hash;
    uintptr_t a;
    uintptr_t b;
};

// Open addressing with linear probing. Entries are not removed one by one, and indexAdd() keeps at
// least half the slots empty, which is what ends the probing loops. The seed has to be set before
// the first key goes in, since the hashes depend on it.
struct Index {
    IndexEntry* slots = nullptr;
    size_t capacity = 0; // a power of two
    size_t count = 0;
    uint64_t seed = 0;
};

// The scope goes into the starting value, so one child name under two parents gets two hashes. The
// closing shifts and multiplication spread the high bits downwards, because the slot is chosen
// from the low bits alone.
uint64_t hashKey(const Index& index, const void* scope, const char* key, size_t length)
{
    uint64_t h
        = index.seed ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(scope)) * 0x9E3779B97F4A7C15ull);
    for (size_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(key[i]);
        h *= 0x100000001B3ull;
    }
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

// Probes from the hash's home slot until it meets the key or an empty slot. The cheap comparisons
// come before memcmp(). The returned entry may be updated in place, but the pointer is good only
// until the next indexAdd() on the same index, which may replace the table.
IndexEntry* indexFind(Index& index, const void* scope, const char* key, size_t length)
{
    if (!index.capacity)
        return nullptr;
    uint64_t h = hashKey(index, scope, key, length);
    size_t mask = index.capacity - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        IndexEntry& e = index.slots[i];
        if (!e.key)
            return nullptr;
        if (e.hash == h && e.scope == scope && e.length == length && std::memcmp(e.key, key, length) == 0)
            return &e;
    }
}

// Adds a key that is not in the index yet; NULL when memory runs out.
IndexEntry* indexAdd(Index& index, const void* scope, const char* key, size_t length, uintptr_t a,
    uintptr_t b, const char* tag)
{
    // Grows before the table would be more than half full: the first key makes 16 slots, and the
    // ninth, with 9 * 2 = 18 above 16, makes 32. The old table is released only after the new one
    // is filled, so a failed allocation leaves the index as it was.
    if ((index.count + 1) * 2 > index.capacity) {
        size_t capacity = index.capacity ? index.capacity * 2 : 16;
        if (capacity > SIZE_MAX / sizeof(IndexEntry)) {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
            return nullptr;
        }
        auto* slots = static_cast<IndexEntry*>(olkcallocArray(capacity, sizeof(IndexEntry), tag));
        if (!slots)
            return nullptr;
        for (size_t i = 0; i < index.capacity; ++i) {
            const IndexEntry& e = index.slots[i];
            if (!e.key)
                continue;
            // The stored hash places the entry again without reading its key. The new size changes
            // the mask, so entries can't simply be copied to the same slots.
            size_t j = e.hash & (capacity - 1);
            while (slots[j].key)
                j = (j + 1) & (capacity - 1);
            slots[j] = e;
        }
        std::free(index.slots);
        index.slots = slots;
        index.capacity = capacity;
    }
    // No search for an equal key is made here, so callers look the key up first; a duplicate would
    // take a second slot behind the first and not be found.
    uint64_t h = hashKey(index, scope, key, length);
    size_t mask = index.capacity - 1;
    size_t i = h & mask;
    while (index.slots[i].key)
        i = (i + 1) & mask;
    index.slots[i] = IndexEntry {key, scope, length, h, a, b};
    index.count++;
    return &index.slots[i];
}

void indexFree(Index& index)
{
    std::free(index.slots);
    index.slots = nullptr;
    index.capacity = index.count = 0;
}

// GRND_NONBLOCK keeps the call from waiting when the kernel's random source is not ready. In that
// case, or after a short read, the clock and a stack address make up the seed.
uint64_t randomSeed()
{
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
        seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&seed));
    return seed;
}

// ---------------------------------------------------------------------------
// Parse state

struct OpenElement {
    ezxml* element;
    size_t textLength;
    size_t textCapacity; // of the element's own text block
    ezxml* lastChild; // tail of the document-order chain
    ezxml* lastGroup; // tail of the first-of-name chain
};

// An entity list with its index: pairs "name;", value, ..., NULL.
struct EntityList {
    char*** pairs;
    Index* index;
    size_t* count;
    char refChar; // '&' general entities, '%' parameter entities
};

// Working state of one parse. setUp() fills it and tearDown() frees it, while what the finished
// tree needs (entities, attribute defaults, instructions, converted text) hangs on the root. The
// indexes hold keys that point into the document or the tree, so they must go no later than those.
struct Parser {
    ezxml_root* root = nullptr;
    char* start = nullptr; // the parsed bytes
    char* end = nullptr; // their last byte, now a terminator
    bool lastIsGt = false;
    // Taken before parsing starts, because terminators written into the buffer and in-place
    // decoding destroy the line feeds themselves.
    uint64_t* newlines = nullptr; // one bit per byte that was a line feed
    // One allowance for the whole document, used up both by expansions in ezxml_decode() and by
    // the walk in ezxml_entity_acyclic().
    size_t budget = 0; // entity work still allowed
    // Set together with the root's error text by fail(). The loops test it, so the first error
    // ends the parse.
    bool failed = false;

    Index entityIndex; // general entities: name -> pair
    size_t entityPairs = 0;
    EntityList general {};

    Index defaultListIndex; // element name -> list, count of triples
    Index defaultIndex; // (list's element name, attribute) -> type character
    size_t defaultLists = 0;
    Index groupIndex; // (parent, child name) -> last child of that name
    Index instructionIndex; // target -> list, count of instructions
    size_t instructionLists = 0;

    OpenElement* stack = nullptr;
    size_t depth = 0;
    // Flattening parses: elements opened beyond the depth limit are not
    // built; their text joins the deepest element that is.
    bool flattenDeep = false;
    size_t flattened = 0; // such elements open now

    // Two slots an attribute, name then value, with one flag in scratchFlags telling whether the
    // value is a separate block. The arrays are reused from tag to tag; takeAttributes() copies
    // their content out.
    char** scratch = nullptr; // names and values of the start tag being read
    char* scratchFlags = nullptr;
    size_t scratchCount = 0; // attributes

    // One stamp for each entity pair of the list being checked. An entity counts as visited when
    // its mark equals the current stamp, so a new walk raises the stamp instead of clearing the
    // array.
    uint32_t* marks = nullptr; // visit stamps of the circularity check
    size_t markCapacity = 0;
    uint32_t stamp = 0;
    size_t* pending = nullptr;
    size_t pendingCapacity = 0;
};

// The byte at p for p <= end: the remembered '>' counts at the end.
char at(const Parser& parser, const char* p)
{
    // The last byte was replaced by a terminator, so scans stop there as they do at the end of a
    // text. For "<a>" the name scan stops at the end pointer, and this returns the '>' that stood
    // there. A position beyond the end gives 0.
    if (p < parser.end)
        return *p;
    return p == parser.end && parser.lastIsGt ? '>' : 0;
}

int lineOf(const Parser& parser, const char* position)
{
    if (!parser.newlines || !position || position <= parser.start)
        return 1;
    // Counts the line-feed bits before the position and starts from 1. For a position 70 bytes in,
    // the whole first word is counted and then the low 6 bits of the second. Without the bitmap,
    // as when an error comes before setUp() has made it, the line is 1.
    size_t n = static_cast<size_t>((position > parser.end ? parser.end : position) - parser.start);
    size_t lines = 1;
    for (size_t w = 0; w < n / 64; ++w)
        lines += static_cast<size_t>(__builtin_popcountll(parser.newlines[w]));
    if (n % 64)
        lines
            += static_cast<size_t>(__builtin_popcountll(parser.newlines[n / 64] & ((1ull << (n % 64)) - 1)));
    return lines > INT32_MAX ? INT32_MAX : static_cast<int>(lines);
}

// Records the first error of the parse in the root: "[error near line %d]: <detail>".
void fail(Parser& parser, const char* position, const char* format, ...) OLK_PRINTF(3, 4);
void fail(Parser& parser, const char* position, const char* format, ...)
{
    if (parser.failed)
        return;
    // The detail is formatted on its own first and then put behind the prefix. Either step may cut
    // the text at the buffer's size, hence the two calls that drop a character cut in half.
    parser.failed = true;
    char detail[sizeof parser.root->error];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, ipGStr(format), args);
    va_end(args);
    cutPartialUtf8(detail);
    std::snprintf(parser.root->error, sizeof parser.root->error, ipGStr("[error near line %d]: %s"),
        lineOf(parser, position), detail);
    cutPartialUtf8(parser.root->error);
}

// A limit of the parse was reached: the document counts as malformed.
void failLimit(Parser& parser, const char* position, const char* detail)
{
    // Besides the message in the root this sets the general error code, which a plain fail()
    // leaves alone. The early return keeps a later limit from replacing the error state of the
    // first failure.
    if (parser.failed)
        return;
    fail(parser, position, "%s", ipGStr(detail));
    OLK_SET_ERROR(OLK_E_BAD_XML, "Incorrect XML file");
}

// Quotes the current error message, so it has to be called right after the allocation that failed,
// before anything else can change that message.
void failMemory(Parser& parser, const char* position)
{
    fail(parser, position, "%s", olkGetErrorMessage());
}

bool charge(Parser& parser, size_t amount, const char* position)
{
    // The comparison comes before the subtraction because the budget is unsigned and would wrap.
    // Emptying the budget makes later charges above 0 fail too.
    if (amount > parser.budget) {
        parser.budget = 0;
        failLimit(parser, position, "entity expansion too large");
        return false;
    }
    parser.budget -= amount;
    return true;
}

const char* entityValue(EntityList& list, const char* name, size_t length)
{
    // The length excludes the '&' and the ';'. For "lt" the index gives pair 0, and the value is
    // the string "&#60;", which the decoder then reads in its turn.
    IndexEntry* e = indexFind(*list.index, nullptr, name, length);
    return e ? (*list.pairs)[2 * e->a + 1] : nullptr;
}

// ---------------------------------------------------------------------------
// Decoding

struct Source {
    const char* p;
    const char* end;
};

// Parses "&#digits;" or "&#xhex;" at p (p[0] '&', p[1] '#'); the length of the
// reference, or 0 when it is none (no digits, no ';', value 0 or above 31 bits).
size_t parseCharRef(const char* p, const char* end, uint32_t* value)
{
    // "&#x41;" gives 0x41 and the length 6. Only a small x starts the hexadecimal form. When the
    // result is 0 the value is left unset, and the caller goes on to treat the '&' as it would any
    // other.
    const char* q = p + 2;
    bool hex = q < end && *q == 'x';
    if (hex)
        ++q;
    uint64_t v = 0;
    size_t digits = 0;
    bool overflow = false;
    for (; q < end; ++q, ++digits) {
        int d = olkHexDigitValue(static_cast<unsigned char>(*q));
        if (d < 0 || (!hex && d > 9))
            break;
        // After an overflow the digits are still passed over but no longer added, so v can't wrap:
        // at most 31 bits are multiplied by 16, which fits in 64.
        if (!overflow) {
            v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
            overflow = v > 0x7FFFFFFF;
        }
    }
    if (!digits || q >= end || *q != ';' || overflow || v == 0)
        return 0;
    *value = static_cast<uint32_t>(v);
    return static_cast<size_t>(q + 1 - p);
}

// The name of a reference at p (p[0] the '&' or '%'): its length when it is
// followed by ';', else 0.
size_t referenceName(const char* p, const char* end)
{
    // "&amp;" gives 3 and "& b" gives 0, as the blank ends the name before any ';'. An empty name
    // also gives 0, which callers read as no reference.
    const char* q = p + 1;
    while (q < end && !endsEntityName(*q))
        ++q;
    return q < end && *q == ';' ? static_cast<size_t>(q - p - 1) : 0;
}

// Decodes a terminated text in its mode: '&' character content, ' ' CDATA-type
// attribute values, '*' other attribute values, '%' entity values of the DTD,
// 'c' CDATA sections. The result is the text itself, changed in place, or a new
// block (*moved) when entity replacements made it longer. NULL after a failure.
char* ezxml_decode(Parser& parser, char* text, EntityList* entities, char mode, size_t* length, bool* moved,
    const char* position)
{
    *moved = false;
    // Works as a stack of sources: the text lies at the bottom, and a known reference pushes its
    // entity's value, which is scanned by the same rules until it runs out. Output starts in the
    // text itself and moves to a block when it would overtake the input. The text must be
    // terminated and writable.
    size_t n = std::strlen(text);
    Source stack[EZXML_MAX_ENTITY_DEPTH + 1];
    size_t top = 0;
    stack[0] = Source {text, text + n};
    char* out = text;
    char* block = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    bool attribute = mode == ' ' || mode == '*';
    // In mode '%' only parameter entities are replaced. References to general entities stay as
    // written in an entity's value and are resolved when that entity is used.
    char refChar = mode == '%' ? '%' : '&';
    bool outOfMemory = false;

    auto put = [&](const char* bytes, size_t count) -> bool {
        if (!block) {
            // In place while the output stays behind the unread text.
            if (out + count <= stack[0].p) {
                std::memmove(out, bytes, count);
                out += count;
                return true;
            }
            // The next bytes would overwrite unread input, so what has been decoded moves to a
            // block. With "&a;" standing for "hello", "hel" fits over the three bytes of the
            // reference and the fourth letter forces the move. From here on the output goes to the
            // block alone.
            used = static_cast<size_t>(out - text);
            capacity = 2 * (n + 1) > used + count + 1 ? 2 * (n + 1) : used + count + 1;
            block = static_cast<char*>(olkmalloc(capacity, "ezxml_decode"));
            if (!block) {
                outOfMemory = true;
                return false;
            }
            std::memcpy(block, text, used);
        }
        // One byte beyond the content is kept free at each growth, which the final terminator
        // relies on.
        if (used + count + 1 > capacity) {
            size_t grown = capacity * 2 > used + count + 1 ? capacity * 2 : used + count + 1;
            char* p = static_cast<char*>(resizeBlock(block, grown, "ezxml_decode"));
            if (!p) {
                outOfMemory = true;
                return false;
            }
            block = p;
            capacity = grown;
        }
        std::memcpy(block + used, bytes, count);
        used += count;
        return true;
    };

    while (!parser.failed) {
        Source& s = stack[top];
        // An exhausted entity value returns to the source that referred to it, whose position
        // already lies behind the reference; the exhausted bottom text ends the decoding.
        if (s.p >= s.end) {
            if (top == 0)
                break;
            --top;
            continue;
        }
        char c = *s.p;
        // A carriage return and a line feed count as one break: "a\r\nb" becomes "a\nb" in content
        // and "a b" in an attribute value.
        if (c == '\r') {
            ++s.p;
            if (s.p < s.end && *s.p == '\n') {
                ++s.p;
                c = '\n';
            }
            if (attribute)
                c = ' ';
            if (!put(&c, 1))
                break;
            continue;
        }
        if (mode != 'c' && c == '&' && s.p + 1 < s.end && s.p[1] == '#') {
            uint32_t value;
            size_t k = parseCharRef(s.p, s.end, &value);
            // The character goes straight to the output and is not scanned again. A '<' or '&'
            // written this way can't start markup or a reference, and a "&#10;" in an attribute
            // value stays a line feed where a literal one would become a space.
            if (k) {
                char bytes[6];
                int count = encodeUtf8(value, bytes);
                s.p += k;
                if (!put(bytes, static_cast<size_t>(count)))
                    break;
                continue;
            }
        }
        if (mode != 'c' && entities && c == refChar) {
            size_t k = referenceName(s.p, s.end);
            const char* value = k ? entityValue(*entities, s.p + 1, k) : nullptr;
            // An unknown name is no error: the '&' is copied below like any other character, and
            // the rest of the reference follows it.
            if (value) {
                // The array has one slot more than the depth limit because slot 0 is the text
                // itself. Checking before the push keeps top within it.
                if (top == EZXML_MAX_ENTITY_DEPTH) {
                    failLimit(parser, position, "entities nested too deeply");
                    break;
                }
                size_t valueLength = std::strlen(value);
                // A value of 5 bytes costs 4 + 5 = 9. The charge is made at every use, so values
                // that refer to others many times over run into the budget and not into memory.
                if (!charge(parser, kExpansionCost + valueLength, position))
                    break;
                // Skips the name, the '&' and the ';' before the push, so that reading resumes
                // behind the reference once the value is used up.
                s.p += k + 2;
                stack[++top] = Source {value, value + valueLength};
                continue;
            }
        }
        ++s.p;
        if (attribute && isSpace(c))
            c = ' ';
        if (!put(&c, 1))
            break;
    }
    // put() merely notes the failure, because the loop has to be left before the error is
    // recorded. After a failure the block is freed here, but the text may already be partly
    // changed.
    if (outOfMemory)
        failMemory(parser, position);
    if (parser.failed) {
        std::free(block);
        return nullptr;
    }
    char* result;
    size_t size;
    if (block) {
        block[used] = 0;
        result = block;
        size = used;
        *moved = true;
    } else {
        *out = 0;
        result = text;
        size = static_cast<size_t>(out - text);
    }
    if (mode == '*') {
        // Non-CDATA values: no leading or trailing spaces, single inner spaces.
        size_t w = 0;
        // Squeezes in place, which works because the write position never passes the read
        // position. "  a  b " first becomes "a b " and then loses its last space.
        for (size_t r = 0; r < size; ++r) {
            if (result[r] == ' ' && (w == 0 || result[w - 1] == ' '))
                continue;
            result[w++] = result[r];
        }
        if (w > 0 && result[w - 1] == ' ')
            --w;
        result[w] = 0;
        size = w;
    }
    *length = size;
    return result;
}

// ---------------------------------------------------------------------------
// Building the tree

// Appends character content to the open element. Named HTML character
// references left in the new text become their characters; the pass covers
// only the new text, so earlier children's offsets stay within the text.
void ezxml_char_content(Parser& parser, char* text, size_t length, char mode, const char* position)
{
    // Text outside the root element is dropped, as nothing is open to take it. In a flattening
    // parse the depth stays put below the limit, so the text of unbuilt elements lands in the
    // deepest built one.
    if (parser.failed || !length || parser.depth == 0)
        return;
    size_t n;
    bool moved;
    char* decoded = ezxml_decode(parser, text, &parser.general, mode, &n, &moved, position);
    if (!decoded)
        return;
    if (n) {
        // The pass changes the text in place, so its length is measured again afterwards.
        decodeHtmlEntities(decoded);
        n = std::strlen(decoded);
    }
    if (!n) {
        if (moved)
            std::free(decoded);
        return;
    }
    OpenElement& top = parser.stack[parser.depth - 1];
    ezxml* e = top.element;
    // The first piece is taken over without copying: the element points into the document buffer,
    // or at the decoder's block, which it then owns. While the text is still g_emptyText this
    // branch is the one taken, so the shared string is not appended to.
    if (top.textLength == 0 && !(e->flags & EZXML_OWN_TEXT)) {
        e->text = decoded;
        top.textLength = n;
        if (moved) {
            e->flags |= EZXML_OWN_TEXT;
            top.textCapacity = n + 1;
        }
        return;
    }
    // Later pieces are joined to the text so far. In "<a>x<b/>y</a>" the "x" lies in the buffer, b
    // gets offset 1, and "y" needs 1 + 1 + 1 = 3 bytes, so a block of 4 is made that holds "xy".
    size_t need = top.textLength + n + 1;
    if (e->flags & EZXML_OWN_TEXT) {
        if (need > top.textCapacity) {
            // Doubling keeps the total copying in proportion to the text when it arrives in many
            // small pieces.
            size_t capacity = top.textCapacity * 2 > need ? top.textCapacity * 2 : need;
            char* p = static_cast<char*>(resizeBlock(e->text, capacity, "ezxml_char_content"));
            if (!p) {
                if (moved)
                    std::free(decoded);
                failMemory(parser, position);
                return;
            }
            e->text = p;
            top.textCapacity = capacity;
        }
    } else {
        // Text lying in the document can't grow there, since markup follows it, so it is copied
        // once into a block the element owns.
        size_t capacity = 2 * (top.textLength + 1) > need ? 2 * (top.textLength + 1) : need;
        char* p = static_cast<char*>(olkmalloc(capacity, "ezxml_char_content"));
        if (!p) {
            if (moved)
                std::free(decoded);
            failMemory(parser, position);
            return;
        }
        std::memcpy(p, e->text, top.textLength);
        e->text = p;
        e->flags |= EZXML_OWN_TEXT;
        top.textCapacity = capacity;
    }
    std::memcpy(e->text + top.textLength, decoded, n);
    top.textLength += n;
    e->text[top.textLength] = 0;
    if (moved)
        std::free(decoded);
}

// Links a child under its parent: after the last child whose offset is at most
// its own in document order, and likewise in its name's chain; the first of a
// name takes the group's place in the first-of-name chain, ordered by offset.
void ezxml_link_child(ezxml* node, ezxml* parent, size_t offset)
{
    // Three chains meet at parent->child: ordered links the children in document order, next those
    // of one name, and sibling the first of each name. For b at 0, c at 2 and b at 5, ordered is
    // b, c, b, the first b has the second as next, and its sibling is c. The child with the lowest
    // offset heads both ordered and sibling, which is why one head pointer is enough.
    node->offset = offset;
    node->parent = parent;
    node->next = node->sibling = node->ordered = nullptr;
    ezxml* head = parent->child;
    if (!head) {
        parent->child = node;
        return;
    }
    ezxml* previousGroup = nullptr;
    ezxml* group = head;
    while (group && !sameName(group->name, node->name)) {
        previousGroup = group;
        group = group->sibling;
    }
    if (head->offset > offset) {
        node->ordered = head;
        parent->child = node;
    } else {
        ezxml* cur = head;
        while (cur->ordered && cur->ordered->offset <= offset)
            cur = cur->ordered;
        node->ordered = cur->ordered;
        cur->ordered = node;
    }
    // The name's first element stays in front, so the node joins its next chain and the sibling
    // chain is left alone.
    if (group && group->offset <= offset) {
        ezxml* cur = group;
        while (cur->next && cur->next->offset <= offset)
            cur = cur->next;
        node->next = cur->next;
        cur->next = node;
        return;
    }
    // The node heads its name group now.
    ezxml* chain = head;
    // The old first of the name leaves the sibling chain and follows the node through next. With b
    // at 3 and c at 5, a new c at 1 becomes the parent's first child, has b as sibling and the old
    // c as next.
    if (group) {
        if (previousGroup)
            previousGroup->sibling = group->sibling;
        else
            chain = group->sibling;
        group->sibling = nullptr;
        node->next = group;
    }
    ezxml* previous = nullptr;
    ezxml* cur = chain;
    while (cur && cur->offset <= offset) {
        previous = cur;
        cur = cur->sibling;
    }
    // When nothing precedes the node in this chain, its offset is below the head's, and
    // parent->child has already been set to it above.
    node->sibling = cur;
    if (previous)
        previous->sibling = node;
}

// Opens an element: the first becomes the root itself, later ones children of
// the open element at the current length of its text.
void freeAttributes(char** attributes);

// Takes over the attribute list when it returns true, including when the element is only counted
// as flattened and the list is freed at once. After false the list is still the caller's to free.
bool ezxml_begin_element(Parser& parser, char* name, char** attributes, const char* position)
{
    ezxml_root* root = parser.root;
    if (parser.depth == 0) {
        root->element.name = name;
        root->element.attributes = attributes;
        parser.stack[0] = OpenElement {&root->element, 0, 0, nullptr, nullptr};
        parser.depth = 1;
        root->current = &root->element;
        return true;
    }
    // The stack has exactly EZXML_MAX_DEPTH slots, so this test also keeps the push below in
    // range.
    if (parser.depth >= EZXML_MAX_DEPTH) {
        if (parser.flattenDeep) {
            freeAttributes(attributes);
            ++parser.flattened;
            return true;
        }
        failLimit(parser, position, "elements nested too deeply");
        return false;
    }
    OpenElement& top = parser.stack[parser.depth - 1];
    ezxml* parent = top.element;
    size_t nameLength = std::strlen(name);
    // The index gives the last child of this name under this parent, so a new one is appended
    // without a search however many names the parent has.
    IndexEntry* group = indexFind(parser.groupIndex, parent, name, nameLength);
    auto* e = static_cast<ezxml*>(olkcalloc(sizeof(ezxml), "ezxml_add_child"));
    // A new entry starts with 0 as its first word, which marks the name as not yet having a child.
    // It is made only if the element was allocated, and linking waits until both exist, so a
    // failure leaves the chains unchanged.
    if (e && !group)
        group = indexAdd(parser.groupIndex, parent, name, nameLength, 0, 0, "ezxml_add_child");
    if (!e || !group) {
        std::free(e);
        failMemory(parser, position);
        return false;
    }
    e->name = name;
    e->attributes = attributes;
    e->text = g_emptyText;
    e->offset = top.textLength;
    e->parent = parent;
    // Offsets never fall during a parse, so every chain grows at its tail.
    if (top.lastChild)
        top.lastChild->ordered = e;
    else
        parent->child = e;
    top.lastChild = e;
    // A name seen before extends its next chain; a new name extends the chain of first elements.
    if (group->a) {
        reinterpret_cast<ezxml*>(group->a)->next = e;
    } else {
        if (top.lastGroup)
            top.lastGroup->sibling = e;
        top.lastGroup = e;
    }
    group->a = reinterpret_cast<uintptr_t>(e);
    parser.stack[parser.depth++] = OpenElement {e, 0, 0, nullptr, nullptr};
    root->current = e;
    return true;
}

void endElement(Parser& parser)
{
    // Unbuilt elements lie inside the deepest built one, so they are closed first. The current
    // element becomes the parent, or null once the root is closed.
    if (parser.flattened) {
        --parser.flattened;
        return;
    }
    parser.depth--;
    parser.root->current = parser.depth ? parser.stack[parser.depth - 1].element : nullptr;
}

void freeScratchValues(Parser& parser)
{
    for (size_t i = 0; i < parser.scratchCount; ++i)
        if (parser.scratchFlags[i] == EZXML_OWN_VALUE)
            std::free(parser.scratch[2 * i + 1]);
    parser.scratchCount = 0;
}

// On failure the value still belongs to the caller, which has to free it if it was moved.
bool addScratch(Parser& parser, char* name, char* value, bool moved)
{
    size_t n = parser.scratchCount;
    if (!reserveSlots(parser.scratch, 2 * n, 2, "ezxml_parse_str")
        || !reserveSlots(parser.scratchFlags, n, 1, "ezxml_parse_str"))
        return false;
    parser.scratch[2 * n] = name;
    parser.scratch[2 * n + 1] = value;
    parser.scratchFlags[n] = moved ? EZXML_OWN_VALUE : EZXML_DOCUMENT_VALUE;
    parser.scratchCount = n + 1;
    return true;
}

// The attribute list of the start tag just read: one block holding the
// pointers and then the flag string.
char** takeAttributes(Parser& parser)
{
    size_t n = parser.scratchCount;
    if (!n)
        return g_emptyAttributes;
    // Two pointers an attribute, then a null that ends the list, then the pointer to the flags.
    // For 2 attributes that is 6 pointers, followed by 2 flag characters and their terminator.
    size_t pointers = (2 * n + 2) * sizeof(char*);
    auto** list = static_cast<char**>(olkmalloc(pointers + n + 1, "ezxml_parse_str"));
    if (!list)
        return nullptr;
    char* flags = reinterpret_cast<char*>(list) + pointers;
    std::memcpy(list, parser.scratch, 2 * n * sizeof(char*));
    std::memcpy(flags, parser.scratchFlags, n);
    flags[n] = 0;
    list[2 * n] = nullptr;
    list[2 * n + 1] = flags;
    // The list owns the moved values from here on. Clearing the count keeps freeScratchValues()
    // from freeing them a second time; when the allocation fails above, they stay in the scratch
    // arrays instead.
    parser.scratchCount = 0;
    return list;
}

void freeAttributes(char** attributes)
{
    if (!attributes || attributes == g_emptyAttributes)
        return;
    size_t n = 0;
    // The null behind the last pair gives the count, and the flags pointer sits right after it.
    // The shared empty list is static and was turned away above.
    while (attributes[2 * n])
        ++n;
    const char* flags = attributes[2 * n + 1];
    for (size_t i = 0; i < n; ++i)
        if (flags && flags[i] == EZXML_OWN_VALUE)
            std::free(attributes[2 * i + 1]);
    std::free(attributes);
}

// The decoding mode of an attribute value: '*' when the DTD declares the
// attribute with a type other than CDATA.
char attributeMode(Parser& parser, const void* scope, const char* name)
{
    // The scope is the element-name pointer kept in the element's default list, or null when the
    // DTD declared no attributes for it. An undeclared attribute is treated as CDATA.
    if (!scope)
        return ' ';
    IndexEntry* e = indexFind(parser.defaultIndex, scope, name, std::strlen(name));
    return e && e->b == '*' ? '*' : ' ';
}

// A start tag from its name (p) to its end; the position after it, or NULL.
char* parseStartTag(Parser& parser, char* p, const char* lt)
{
    ezxml_root* root = parser.root;
    // Depth 0 with the root already named means the root element was closed before, so this would
    // be a second one.
    if (parser.depth == 0 && root->element.name) {
        fail(parser, lt, "markup outside of root element");
        return nullptr;
    }
    char* const end = parser.end;
    char* name = p;
    while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
        ++p;
    // The delimiter is kept in c because the terminator written next may overwrite it. The rest of
    // the tag follows this pattern: c is the character that stood at p, whatever the buffer holds
    // now.
    char c = at(parser, p);
    if (p < end)
        *p = 0;
    // defaultIndex is keyed by the address of the list's own copy of the element name pointer, so
    // the scope has to be fetched from the list; the name in this tag lies at another address.
    IndexEntry* defaults = indexFind(parser.defaultListIndex, nullptr, name, std::strlen(name));
    const void* scope = defaults ? root->attributeDefaults[defaults->a][0] : nullptr;
    parser.scratchCount = 0;
    for (;;) {
        while (isSpace(c))
            c = at(parser, ++p);
        if (c == '/' || c == '>' || p >= end)
            break;
        char* attribute = p;
        while (p < end && !isSpace(*p) && *p != '=' && *p != '/' && *p != '>')
            ++p;
        c = at(parser, p);
        if (p < end)
            *p = 0;
        while (isSpace(c))
            c = at(parser, ++p);
        // An attribute without '=' is kept with empty text, so a name standing alone still shows
        // up in lookups.
        char* value = g_emptyText;
        bool moved = false;
        if (c == '=') {
            c = at(parser, ++p);
            while (isSpace(c))
                c = at(parser, ++p);
            if (c == '"' || c == '\'') {
                char* v = p + 1;
                // The closing quote must be the same character as the opening one; the other kind
                // may occur inside the value.
                char* close = findByte(v, end, c);
                if (!close) {
                    fail(parser, p, "missing %c", c);
                    break;
                }
                *close = 0;
                size_t n;
                value = ezxml_decode(
                    parser, v, &parser.general, attributeMode(parser, scope, attribute), &n, &moved, v);
                if (!value)
                    break;
                // Decoding works in the bytes before the closing quote, so the quote's position is
                // still right whatever happened to the value.
                p = close + 1;
                c = at(parser, p);
            }
        }
        if (!addScratch(parser, attribute, value, moved)) {
            if (moved)
                std::free(value);
            failMemory(parser, p);
            break;
        }
    }
    bool empty = false;
    if (!parser.failed) {
        // '/' closes the element only when '>' follows directly. at() is used because that '>' may
        // be the remembered last byte.
        if (c == '/' && at(parser, p + 1) == '>') {
            empty = true;
            p += 2;
        } else if (c == '>') {
            p += 1;
        } else {
            fail(parser, p, "missing >");
        }
    }
    if (parser.failed) {
        freeScratchValues(parser);
        return nullptr;
    }
    // From here the values belong to the list. Before that, and when this call fails, they are
    // still in the scratch arrays.
    char** attributes = takeAttributes(parser);
    if (!attributes) {
        freeScratchValues(parser);
        failMemory(parser, lt);
        return nullptr;
    }
    if (!ezxml_begin_element(parser, name, attributes, lt)) {
        freeAttributes(attributes);
        return nullptr;
    }
    if (empty)
        endElement(parser);
    return p;
}

// An end tag from its name (p); the position after it, or NULL.
char* parseEndTag(Parser& parser, char* p)
{
    char* const end = parser.end;
    char* name = p;
    while (p < end && !isSpace(*p) && *p != '>')
        ++p;
    // Saved before the terminator goes in, since in "</a>" the '>' itself is overwritten to end
    // the name.
    char c = at(parser, p);
    if (p < end)
        *p = 0;
    while (isSpace(c))
        c = at(parser, ++p);
    if (c != '>') {
        fail(parser, p, "missing >");
        return nullptr;
    }
    // An element that was not built closes whatever its name.
    if (parser.flattened) {
        endElement(parser);
        return p + 1;
    }
    // The innermost open element has to match exactly, capitals included. This also reports an end
    // tag after the root has been closed.
    if (parser.depth == 0 || !sameName(parser.stack[parser.depth - 1].element->name, name)) {
        fail(parser, name, "unexpected closing tag </%s>", name);
        return nullptr;
    }
    endElement(parser);
    return p + 1;
}

// Appends an instruction to its target's list, or notes standalone="yes" of
// the XML declaration.
void ezxml_proc_inst(Parser& parser, char* text, size_t length)
{
    ezxml_root* root = parser.root;
    char* end = text + length; // a terminator
    char* p = text;
    // The terminator splits the text into target and instruction, with the blanks between them
    // dropped. Without a blank the instruction is the empty string at the end of the text.
    while (p < end && !isSpace(*p))
        ++p;
    char* instruction = p;
    if (p < end) {
        *p++ = 0;
        while (p < end && isSpace(*p))
            ++p;
        instruction = p;
    }
    const char* target = text;
    if (std::strcmp(target, "xml") == 0) {
        const char* s = std::strstr(instruction, "standalone");
        if (s) {
            // Steps over the 10 letters of "standalone", then over blanks, '=' and quotes to the
            // value. The test of *s is needed because strchr() also finds the terminator. The flag
            // matters later to ezxml_internal_dtd().
            s += 10;
            while (*s && std::strchr(" \t\r\n='\"", *s))
                ++s;
            if (std::strncmp(s, "yes", 3) == 0)
                root->standalone = 1;
        }
        return;
    }
    const char* tag = "ezxml_proc_inst";
    size_t targetLength = std::strlen(target);
    IndexEntry* entry = indexFind(parser.instructionIndex, nullptr, target, targetLength);
    if (!entry) {
        size_t lists = parser.instructionLists;
        char** list = nullptr;
        char* positions = nullptr;
        // The entry is added last, so no index entry can refer to a list that was not stored. Its
        // first word is the list's number and its second the count of instructions.
        if (!reserveSlots(root->instructions, lists + 1, 1, tag) || !reserveSlots(list, 0, 3, tag)
            || !reserveSlots(positions, 0, 1, tag)
            || !(entry = indexAdd(parser.instructionIndex, nullptr, target, targetLength, lists, 0, tag))) {
            std::free(list);
            std::free(positions);
            failMemory(parser, text);
            return;
        }
        list[0] = text;
        list[1] = nullptr;
        list[2] = positions;
        positions[0] = 0;
        root->instructions[lists] = list;
        root->instructions[lists + 1] = nullptr;
        parser.instructionLists = lists + 1;
    }
    // target, instruction 0 .. k-1, NULL, positions
    char**& list = root->instructions[entry->a];
    size_t k = entry->b;
    char* positions = list[k + 2];
    // With k instructions the list fills k + 3 slots: the target, the instructions, the null and
    // the positions. A new instruction takes the place of the null, and the other two move up by
    // one.
    if (!reserveSlots(list, k + 3, 1, tag) || !reserveSlots(positions, k + 1, 1, tag)) {
        list[k + 2] = positions;
        failMemory(parser, text);
        return;
    }
    list[k + 1] = instruction;
    list[k + 2] = nullptr;
    list[k + 3] = positions;
    // One character an instruction tells where it stood: '<' before the root element was opened,
    // '>' after.
    positions[k] = root->element.name ? '>' : '<';
    positions[k + 1] = 0;
    entry->b = k + 1;
}

// ---------------------------------------------------------------------------
// Internal DTD

// Whether the entity being declared stays out of its own expansion: a walk
// over the entities its value refers to, each visited once.
bool ezxml_entity_acyclic(Parser& parser, EntityList& list, const char* name, size_t nameLength,
    const char* value, const char* position)
{
    // Returns false only for a circle. When memory or the budget runs out it returns true with
    // parser.failed set, so the caller has to test that flag as well.
    const char* tag = "ezxml_internal_dtd";
    size_t count = *list.count;
    if (count > parser.markCapacity) {
        auto* marks = static_cast<uint32_t*>(olkcallocArray(capacityFor(count), sizeof(uint32_t), tag));
        auto* pending = static_cast<size_t*>(olkcallocArray(capacityFor(count), sizeof(size_t), tag));
        if (!marks || !pending) {
            std::free(marks);
            std::free(pending);
            failMemory(parser, position);
            return true;
        }
        std::free(parser.marks);
        std::free(parser.pending);
        parser.marks = marks;
        parser.pending = pending;
        parser.markCapacity = parser.pendingCapacity = capacityFor(count);
        parser.stamp = 0;
    }
    // When the counter wraps to 0 it would equal the marks of entities not yet visited, so the
    // array is cleared and counting starts again from 1.
    if (++parser.stamp == 0) {
        std::memset(parser.marks, 0, parser.markCapacity * sizeof(uint32_t));
        parser.stamp = 1;
    }
    size_t waiting = 0;
    const char* text = value;
    for (;;) {
        size_t n = std::strlen(text);
        // Each value walked is paid for by its length, which bounds the total cost of the checks
        // over many declarations.
        if (!charge(parser, n, position))
            return true;
        const char* end = text + n;
        for (const char* p = text; p < end; ++p) {
            if (*p != list.refChar)
                continue;
            size_t k = referenceName(p, end);
            if (!k)
                continue;
            // Names not declared yet are passed over, as their own declaration makes the check
            // later. If a is "&b;" and then b is declared as "&a;", the walk for b goes to a,
            // finds "&b;" there and reports the circle.
            if (k == nameLength && std::memcmp(p + 1, name, k) == 0)
                return false;
            IndexEntry* e = indexFind(*list.index, nullptr, p + 1, k);
            if (e && parser.marks[e->a] != parser.stamp) {
                parser.marks[e->a] = parser.stamp;
                // An entity is marked when it is queued, so it is queued once at most and the
                // array needs no more slots than there are entities.
                parser.pending[waiting++] = e->a;
            }
        }
        if (!waiting)
            return true;
        text = (*list.pairs)[2 * parser.pending[--waiting] + 1];
    }
}

// Appends "name;" (terminated in place) and its value to a list.
bool appendEntity(EntityList& list, char* name, size_t nameLength, char* value)
{
    // A repeated declaration is still stored in the list, so its value is freed with the tree, but
    // the index keeps leading to the first one. The predefined names are indexed before any
    // declaration, so a document can't change them. On false the value stays with the caller.
    const char* tag = "ezxml_internal_dtd";
    size_t n = *list.count;
    if (!reserveSlots(*list.pairs, 2 * n + 1, 2, tag))
        return false;
    // The first declaration of a name is the one that counts.
    if (!indexFind(*list.index, nullptr, name, nameLength)
        && !indexAdd(*list.index, nullptr, name, nameLength, n, 0, tag))
        return false;
    (*list.pairs)[2 * n] = name;
    (*list.pairs)[2 * n + 1] = value;
    (*list.pairs)[2 * n + 2] = nullptr;
    *list.count = n + 1;
    return true;
}

// <!ENTITY from after the keyword; the position after it, or NULL after an error.
char* dtdEntity(Parser& parser, char* p, char* e, EntityList& parameters)
{
    while (p < e && isSpace(*p))
        ++p;
    bool parameter = false;
    // The blank after '%' marks the declaration of a parameter entity.
    if (p + 1 < e && *p == '%' && isSpace(p[1])) {
        parameter = true;
        ++p;
        while (p < e && isSpace(*p))
            ++p;
    }
    char* name = p;
    while (p < e && !isSpace(*p))
        ++p;
    char* nameEnd = p;
    while (p < e && isSpace(*p))
        ++p;
    if (nameEnd == name || p >= e || (*p != '"' && *p != '\'')) {
        // No quoted value: an external entity (or no declaration at all).
        char* close = findByte(p, e, '>');
        return close ? close + 1 : e;
    }
    char* v = p + 1;
    char* close = findByte(v, e, *p);
    if (!close)
        return e; // a value that never ends: nothing more can be read
    *close = 0;
    // "name;" in place: at least one blank lies between the name and the quote.
    size_t nameLength = static_cast<size_t>(nameEnd - name);
    // Done only after both quotes have been found, because with a single blank the second byte
    // written here replaces the opening quote.
    nameEnd[0] = ';';
    nameEnd[1] = 0;
    size_t n;
    bool moved;
    char* value = ezxml_decode(parser, v, &parameters, '%', &n, &moved, v);
    if (!value)
        return nullptr;
    // Parameter and general entities share no names: each kind goes to its own list and is checked
    // for circles there.
    EntityList& list = parameter ? parameters : parser.general;
    if (!ezxml_entity_acyclic(parser, list, name, nameLength, value, name)) {
        nameEnd[0] = 0;
        fail(parser, name, "circular entity declaration &%s", name);
    }
    if (parser.failed) {
        if (moved)
            std::free(value);
        return nullptr;
    }
    if (!appendEntity(list, name, nameLength, value)) {
        if (moved)
            std::free(value);
        failMemory(parser, name);
        return nullptr;
    }
    return close + 1;
}

bool recordDefault(Parser& parser, char* element, char* attribute, char* value, char* type)
{
    // A list holds the element name, then attribute, value and type for each declaration, then a
    // null, so k declarations fill 3 * k + 2 slots. The value may be null, which records a type
    // without a default.
    const char* tag = "ezxml_internal_dtd";
    ezxml_root* root = parser.root;
    size_t elementLength = std::strlen(element);
    IndexEntry* entry = indexFind(parser.defaultListIndex, nullptr, element, elementLength);
    if (!entry) {
        size_t lists = parser.defaultLists;
        char** list = nullptr;
        if (!reserveSlots(root->attributeDefaults, lists + 1, 1, tag) || !reserveSlots(list, 0, 2, tag)
            || !(entry = indexAdd(parser.defaultListIndex, nullptr, element, elementLength, lists, 0, tag))) {
            std::free(list);
            return false;
        }
        list[0] = element;
        list[1] = nullptr;
        root->attributeDefaults[lists] = list;
        root->attributeDefaults[lists + 1] = nullptr;
        parser.defaultLists = lists + 1;
    }
    char**& list = root->attributeDefaults[entry->a];
    size_t k = entry->b;
    if (!reserveSlots(list, 3 * k + 2, 3, tag))
        return false;
    size_t attributeLength = std::strlen(attribute);
    // The scope is list[0], not the element argument: a second ATTLIST for the element has the
    // name at another address. The first declaration of an attribute fixes its type, and
    // ezxml_attribute() finds the first one too.
    if (!indexFind(parser.defaultIndex, list[0], attribute, attributeLength)
        && !indexAdd(parser.defaultIndex, list[0], attribute, attributeLength, entry->a,
            static_cast<unsigned char>(type[0]), tag))
        return false;
    list[3 * k + 1] = attribute;
    list[3 * k + 2] = value;
    list[3 * k + 3] = type;
    list[3 * k + 4] = nullptr;
    entry->b = k + 1;
    return true;
}

// <!ATTLIST from after the keyword; the position after it, or NULL after an error.
char* dtdAttlist(Parser& parser, char* p, char* e, const char* declaration)
{
    while (p < e && isSpace(*p))
        ++p;
    char* element = p;
    while (p < e && !isSpace(*p) && *p != '>')
        ++p;
    if (p == element) {
        fail(parser, declaration, "unclosed <!ATTLIST");
        return nullptr;
    }
    // Kept because the terminator behind the element name may overwrite the '>' that ends an empty
    // declaration.
    char c = p < e ? *p : 0;
    if (p < e)
        *p = 0;
    for (;;) {
        while (isSpace(c))
            c = ++p < e ? *p : 0;
        if (c == '>')
            return p + 1;
        if (p >= e)
            break;
        char* attribute = p;
        while (p < e && !isSpace(*p) && *p != '>')
            ++p;
        // An attribute name must be followed by a blank and a type, so reaching '>' or the end
        // here means the declaration is malformed. Each break in this loop leads to that error.
        if (p >= e || *p == '>')
            break;
        *p++ = 0;
        while (p < e && isSpace(*p))
            ++p;
        char* type = g_typeOther;
        if (startsWith(p, e, "NOTATION") && p + 8 < e && isSpace(p[8])) {
            p += 8;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || *p != '(')
                break;
        }
        // An enumerated type is skipped up to its ')'; its words are not checked. It counts as a
        // type other than CDATA.
        if (p < e && *p == '(') {
            char* close = findByte(p, e, ')');
            if (!close)
                break;
            p = close + 1;
        } else {
            char* word = p;
            while (p < e && !isSpace(*p) && *p != '>')
                ++p;
            if (p == word)
                break;
            // The length is compared as well, so a longer word that begins with CDATA does not
            // pass for it.
            if (p - word == 5 && std::memcmp(word, "CDATA", 5) == 0)
                type = g_typeCdata;
        }
        while (p < e && isSpace(*p))
            ++p;
        if (startsWith(p, e, "#FIXED")) {
            p += 6;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || (*p != '"' && *p != '\''))
                break;
        }
        char* value = nullptr;
        bool moved = false;
        if (p < e && (*p == '"' || *p == '\'')) {
            char* v = p + 1;
            char* close = findByte(v, e, *p);
            if (!close)
                break;
            *close = 0;
            size_t n;
            // The type set above selects the mode, so a default is normalised in the same way as a
            // value written in a tag.
            value = ezxml_decode(parser, v, &parser.general, type[0], &n, &moved, v);
            if (!value)
                return nullptr;
            p = close + 1;
        } else if (p < e && *p == '#') {
            while (p < e && !isSpace(*p) && *p != '>')
                ++p;
            // CDATA without a default needs no record, since attributeMode() gives that mode
            // anyway. Other types are recorded with a null value, so that their values in tags get
            // their spaces squeezed.
            if (type == g_typeCdata) {
                c = p < e ? *p : 0;
                continue;
            }
        } else {
            break;
        }
        if (!recordDefault(parser, element, attribute, value, type)) {
            if (moved)
                std::free(value);
            failMemory(parser, attribute);
            return nullptr;
        }
        c = p < e ? *p : 0;
    }
    fail(parser, declaration, "malformed <!ATTLIST");
    return nullptr;
}

void freeEntityValues(char** pairs, size_t from, const ezxml_root* root);

// Reads the internal subset [s, e) (*e is a terminator): entities, attribute
// defaults and processing instructions. Parameter entities live only while it
// is read; a parameter-entity reference outside a declaration ends the reading
// unless the document is standalone (external subsets are never followed).
bool ezxml_internal_dtd(Parser& parser, char* s, char* e)
{
    ezxml_root* root = parser.root;
    char** parameterPairs = nullptr;
    if (!reserveSlots(parameterPairs, 0, 1, "ezxml_internal_dtd")) {
        failMemory(parser, s);
        return false;
    }
    // freeEntityValues() stops at a null name, so the empty list needs one from the start.
    parameterPairs[0] = nullptr;
    Index parameterIndex;
    parameterIndex.seed = parser.entityIndex.seed;
    size_t parameterCount = 0;
    EntityList parameters {&parameterPairs, &parameterIndex, &parameterCount, '%'};

    char* p = s;
    while (!parser.failed && p && p < e) {
        while (p < e && *p != '<' && *p != '%')
            ++p;
        if (p >= e)
            break;
        if (*p == '%') {
            // The flag comes from an XML declaration read earlier. In a standalone document the
            // reference is stepped over and not expanded, and reading goes on behind the '%'.
            if (!root->standalone)
                break;
            ++p;
        } else if (startsWith(p, e, "<!ENTITY")) {
            p = dtdEntity(parser, p + 8, e, parameters);
        } else if (startsWith(p, e, "<!ATTLIST")) {
            p = dtdAttlist(parser, p + 9, e, p);
        } else if (startsWith(p, e, "<!--")) {
            // An unclosed comment, instruction or other declaration sets p to null, which ends the
            // reading of the subset without recording an error.
            char* close = findBytes(p + 4, e, "-->");
            p = close ? close + 3 : nullptr;
        } else if (startsWith(p, e, "<?")) {
            char* q = p + 2;
            char* close = findBytes(q, e, "?>");
            if (close) {
                *close = 0;
                ezxml_proc_inst(parser, q, static_cast<size_t>(close - q));
            }
            p = close ? close + 2 : nullptr;
        } else {
            // Other declarations, such as <!ELEMENT, are skipped to the next '>'.
            char* close = findByte(p + 1, e, '>');
            p = close ? close + 1 : nullptr;
        }
    }
    // Entity values got their parameter references replaced while they were decoded, so nothing
    // kept in the tree points into these values.
    freeEntityValues(parameterPairs, 0, root);
    std::free(parameterPairs);
    indexFree(parameterIndex);
    return root->error[0] == 0;
}

// ---------------------------------------------------------------------------
// Markup of the document

char* parseComment(Parser& parser, char* p, const char* lt)
{
    char* dashes = findBytes(p, parser.end, "--");
    // The first "--" has to be the one that ends the comment, so "<!-- a -- b -->" is an error.
    // The '>' is read through at() because it may be the document's last byte.
    if (!dashes || at(parser, dashes + 2) != '>') {
        fail(parser, lt, "unclosed <!--");
        return nullptr;
    }
    return dashes + 3;
}

char* parseCdata(Parser& parser, char* p, const char* lt)
{
    for (char* q = p;;) {
        // Looks for "]]" alone, as a '>' at the very end of the document is no longer in the
        // buffer. Going on one byte later handles "]]]>": the first pair is followed by ']', the
        // second by '>', and the content is "]".
        char* close = findBytes(q, parser.end, "]]");
        if (!close) {
            fail(parser, lt, "unclosed <![CDATA[");
            return nullptr;
        }
        if (at(parser, close + 2) == '>') {
            *close = 0;
            ezxml_char_content(parser, p, static_cast<size_t>(close - p), 'c', p);
            return close + 3;
        }
        q = close + 1;
    }
}

char* parseDoctype(Parser& parser, char* p, const char* lt)
{
    char* const end = parser.end;
    while (p < end && *p != '[' && *p != '>')
        ++p;
    if (p < end && *p == '[') {
        char* subset = p + 1;
        for (char* q = subset;;) {
            char* close = findByte(q, end, ']');
            if (!close)
                break;
            char* g = close + 1;
            // A ']' ends the subset only if '>' follows, with blanks allowed between. Others, as
            // in a quoted value, are passed over.
            while (g < end && isSpace(*g))
                ++g;
            if (at(parser, g) == '>') {
                *close = 0;
                if (!ezxml_internal_dtd(parser, subset, close))
                    return nullptr;
                return g + 1;
            }
            q = close + 1;
        }
    } else if (at(parser, p) == '>') {
        return p + 1;
    }
    fail(parser, lt, "unclosed <!DOCTYPE");
    return nullptr;
}

char* parseInstruction(Parser& parser, char* p, const char* lt)
{
    for (char* q = p;;) {
        char* mark = findByte(q, parser.end, '?');
        if (!mark) {
            fail(parser, lt, "unclosed <?");
            return nullptr;
        }
        // A '?' inside the instruction is skipped unless '>' comes right behind it. The terminator
        // replaces the '?' and ends the text given to ezxml_proc_inst().
        if (at(parser, mark + 1) == '>') {
            *mark = 0;
            ezxml_proc_inst(parser, p, static_cast<size_t>(mark - p));
            return parser.failed ? nullptr : mark + 2;
        }
        q = mark + 1;
    }
}

// Converts a UTF-16 document (its first two bytes the byte-order mark) to UTF-8;
// unpaired surrogates become U+FFFD.
char* ezxml_str2utf8(const char* bytes, size_t length, size_t* outLength)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    bool bigEndian = b[0] == 0xFE;
    // The first two bytes must be there, which the caller has checked. An odd byte at the end
    // belongs to no unit and is ignored.
    size_t units = (length - 2) / 2;
    // Three bytes a unit are enough: a single unit takes at most 3 in UTF-8, and a surrogate pair
    // is 2 units for 4 bytes. The extra unit leaves room for the terminator.
    char* out = static_cast<char*>(olkcallocArray(units + 1, 3, "ezxml_str2utf8"));
    if (!out)
        return nullptr;
    auto unit = [&](size_t i) -> uint32_t {
        const unsigned char* u = b + 2 + 2 * i;
        return bigEndian ? (uint32_t(u[0]) << 8) | u[1] : (uint32_t(u[1]) << 8) | u[0];
    };
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t v = unit(i);
        if (v >= 0xD800 && v < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The index then steps over
            // the second half of the pair.
            v = 0x10000 + ((v - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (v >= 0xD800 && v < 0xE000) {
            v = 0xFFFD;
        }
        n += static_cast<size_t>(encodeUtf8(v, out + n));
    }
    out[n] = 0;
    *outLength = n;
    return out;
}

// Tells who owns a string: one inside the parsed text was decoded in place, one outside is a block
// of its own. The end is included because an empty string may lie on the final terminator.
// Addresses are compared as integers, since ordering pointers of unrelated blocks is not defined.
bool inDocument(const ezxml_root* root, const char* p)
{
    auto x = reinterpret_cast<uintptr_t>(p);
    return root->textStart && x >= reinterpret_cast<uintptr_t>(root->textStart)
        && x <= reinterpret_cast<uintptr_t>(root->textEnd);
}

// The start is counted in pairs, not slots; ezxml_free() uses it to skip the predefined strings,
// which are literals.
void freeEntityValues(char** pairs, size_t from, const ezxml_root* root)
{
    for (size_t i = 2 * from; pairs[i]; i += 2) {
        if (!inDocument(root, pairs[i]))
            std::free(pairs[i]);
        if (!inDocument(root, pairs[i + 1]))
            std::free(pairs[i + 1]);
    }
}

bool setUp(Parser& parser, size_t length)
{
    const char* tag = "ezxml_parse_str";
    ezxml_root* root = parser.root;
    // Must run after parser.start is set and before the last byte is overwritten, so that the
    // newline map sees the whole document. After false, tearDown() still has to be called for
    // whatever was allocated.
    parser.entityIndex.seed = randomSeed();
    parser.defaultListIndex.seed = parser.defaultIndex.seed = parser.groupIndex.seed
        = parser.instructionIndex.seed = parser.entityIndex.seed;
    parser.general = EntityList {&root->entities, &parser.entityIndex, &parser.entityPairs, '&'};
    // The length leaves out the ';', and i is the pair's place in the list ezxml_new() filled, so
    // index and list agree from the beginning.
    for (size_t i = 0; i < kPredefinedPairs; ++i)
        if (!indexAdd(parser.entityIndex, nullptr, kPredefined[2 * i], std::strlen(kPredefined[2 * i]) - 1, i,
                0, tag))
            return false;
    parser.entityPairs = kPredefinedPairs;
    // Allocated at full depth once, so references to stack entries stay valid while elements are
    // opened.
    parser.stack = static_cast<OpenElement*>(olkcallocArray(EZXML_MAX_DEPTH, sizeof(OpenElement), tag));
    parser.newlines = static_cast<uint64_t*>(olkcallocArray(length / 64 + 1, sizeof(uint64_t), tag));
    if (!parser.stack || !parser.newlines)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (parser.start[i] == '\n')
            parser.newlines[i / 64] |= 1ull << (i % 64);
    // The budget grows with the document's size, and the limit on the product keeps the sum below
    // from wrapping.
    size_t extra = length <= (SIZE_MAX - EZXML_ENTITY_BASE) / EZXML_ENTITY_FACTOR
        ? length * EZXML_ENTITY_FACTOR
        : SIZE_MAX - EZXML_ENTITY_BASE;
    parser.budget = EZXML_ENTITY_BASE + extra;
    return true;
}

// Also works after a setUp() that stopped halfway, since the fields start as null and free()
// accepts null. What the tree owns is left alone.
void tearDown(Parser& parser)
{
    freeScratchValues(parser);
    std::free(parser.scratch);
    std::free(parser.scratchFlags);
    std::free(parser.stack);
    std::free(parser.newlines);
    std::free(parser.marks);
    std::free(parser.pending);
    indexFree(parser.entityIndex);
    indexFree(parser.defaultListIndex);
    indexFree(parser.defaultIndex);
    indexFree(parser.groupIndex);
    indexFree(parser.instructionIndex);
}

void parse(Parser& parser)
{
    ezxml_root* root = parser.root;
    char* const end = parser.end;
    // Whatever precedes the first '<' is skipped.
    char* p = findByte(parser.start, end, '<');
    if (!p) {
        fail(parser, end, "root tag missing");
        return;
    }
    while (!parser.failed) {
        // p is at a '<' (perhaps already overwritten by the text's terminator).
        char* lt = p++;
        unsigned char c = static_cast<unsigned char>(p < end ? *p : 0);
        // Each handler returns the position behind its markup, or null after an error. lt is
        // passed along so that errors name the line where the markup began.
        if (isNameStart(c))
            p = parseStartTag(parser, p, lt);
        else if (c == '/')
            p = parseEndTag(parser, p + 1);
        else if (startsWith(p, end, "!--"))
            p = parseComment(parser, p + 3, lt);
        else if (startsWith(p, end, "![CDATA["))
            p = parseCdata(parser, p + 8, lt);
        else if (startsWith(p, end, "!DOCTYPE"))
            p = parseDoctype(parser, p + 8, lt);
        else if (c == '?')
            p = parseInstruction(parser, p + 1, lt);
        else {
            fail(parser, lt, "unexpected <");
            p = nullptr;
        }
        // When the markup ended with the remembered '>', p is one past the end pointer and nothing
        // is left to read.
        if (!p || parser.failed || p > end)
            break;
        // The '<' is overwritten to end the text in place. Its position is kept in next, and the
        // loop begins by stepping over that byte without reading it.
        char* next = findByte(p, end, '<');
        char* textEnd = next ? next : end;
        if (next)
            *next = 0;
        if (textEnd > p)
            ezxml_char_content(parser, p, static_cast<size_t>(textEnd - p), '&', p);
        if (!next)
            break;
        p = next;
    }
    if (parser.failed)
        return;
    // The input ran out without an error, so what remains is to see that there was a root element
    // and that it was closed.
    if (!root->element.name)
        fail(parser, end, "root tag missing");
    else if (parser.depth)
        fail(parser, end, "unclosed tag <%s>", parser.stack[parser.depth - 1].element->name);
}

// Frees an element's own strings and attribute list (not the element).
void freeElementStrings(ezxml* e)
{
    freeAttributes(e->attributes);
    if (e->flags & EZXML_OWN_TEXT)
        std::free(e->text);
    if (e->flags & EZXML_OWN_NAME)
        std::free(e->name);
}

// Frees an element, its descendants and the elements after it in document
// order, without recursion: children are freed before their parent.
void freeChain(ezxml* start)
{
    // The parent of the first element marks where to stop; it is not freed.
    ezxml* stop = start->parent;
    ezxml* node = start;
    while (node) {
        if (node->child) {
            ezxml* child = node->child;
            // Clearing the pointer before going down is what ends the walk: when the last child is
            // freed and the walk comes back up, this element looks childless and is freed itself.
            node->child = nullptr;
            node = child;
            continue;
        }
        // Both links are read before the element is freed, since they can't be read afterwards.
        ezxml* following = node->ordered;
        ezxml* up = node->parent;
        freeElementStrings(node);
        std::free(node);
        if (following)
            node = following;
        else
            node = up != stop ? up : nullptr;
    }
}

ezxml_root* rootOf(ezxml_t element)
{
    // The topmost element must be one made by ezxml_new(), where it lies at the start of an
    // ezxml_root; the cast depends on that.
    while (element->parent)
        element = element->parent;
    return reinterpret_cast<ezxml_root*>(element);
}

} // namespace

ezxml_t ezxml_new()
{
    const char* tag = "ezxml_new";
    auto* root = static_cast<ezxml_root*>(olkcalloc(sizeof(ezxml_root), tag));
    if (!root)
        return nullptr;
    root->element.attributes = g_emptyAttributes;
    root->element.text = g_emptyText;
    root->current = &root->element;
    // Room for the five pairs and the terminator, 11 slots in all. The capacity that gives, 16, is
    // what appendEntity() later derives from its own count, so the first new entity fits without a
    // resize.
    if (!reserveSlots(root->entities, 0, 2 * kPredefinedPairs + 1, tag)
        || !reserveSlots(root->attributeDefaults, 0, 1, tag)
        || !reserveSlots(root->instructions, 0, 1, tag)) {
        std::free(root->entities);
        std::free(root->attributeDefaults);
        std::free(root->instructions);
        std::free(root);
        return nullptr;
    }
    // These point at string literals; the cast only fits the array's type, and nothing may write
    // to or free them.
    for (size_t i = 0; i < 2 * kPredefinedPairs; ++i)
        root->entities[i] = const_cast<char*>(kPredefined[i]);
    root->entities[2 * kPredefinedPairs] = nullptr;
    root->attributeDefaults[0] = nullptr;
    root->instructions[0] = nullptr;
    return &root->element;
}

namespace {

ezxml_t parseBytes(char* bytes, size_t length, bool flattenDeep)
{
    // Returns null only when the root can't be allocated. After other failures the caller gets a
    // tree whose ezxml_error_text() is not empty and which still has to be freed. The bytes are
    // changed by the parse, and names and texts point into them, so they must outlive the tree
    // unless they were converted from UTF-16.
    ezxml_t element = ezxml_new();
    if (!element)
        return nullptr;
    auto* root = reinterpret_cast<ezxml_root*>(element);
    root->document = bytes;
    // ezxml_free() reads a length of -1 as a document the tree owns, so a huge length is capped
    // instead of turning negative.
    root->length = static_cast<ptrdiff_t>(length > PTRDIFF_MAX ? PTRDIFF_MAX : length);
    Parser parser;
    parser.root = root;
    parser.flattenDeep = flattenDeep;
    char* text = bytes;
    size_t n = bytes ? length : 0;
    if (n >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
            // The root owns the converted copy, and the parse then runs on it with its own length,
            // leaving the caller's bytes unchanged.
            text = root->utf8 = ezxml_str2utf8(bytes, length, &n);
            if (!text) {
                failMemory(parser, nullptr);
                return element;
            }
        }
    }
    if (n == 0) {
        fail(parser, nullptr, "root tag missing");
        return element;
    }
    parser.start = root->textStart = text;
    parser.end = root->textEnd = text + n - 1;
    if (!setUp(parser, n)) {
        failMemory(parser, nullptr);
    } else {
        // Read before the terminator is written, as at() and the closing checks have no other way
        // to know about a final '>'.
        parser.lastIsGt = *parser.end == '>';
        *parser.end = 0;
        parse(parser);
    }
    tearDown(parser);
    return element;
}

} // namespace

ezxml_t ezxml_parse_str(char* bytes, size_t length)
{
    return parseBytes(bytes, length, false);
}

ezxml_t ezxml_parse_str_flat(char* bytes, size_t length)
{
    return parseBytes(bytes, length, true);
}

ezxml_t ezxml_child(ezxml_t element, const char* name)
{
    if (!element || !name)
        return nullptr;
    // The sibling chain holds one element for each name, so the search skips repeats. The others
    // of the same name follow through next.
    ezxml_t c = element->child;
    while (c && !sameName(c->name, name))
        c = c->sibling;
    return c;
}

// Considers only what was written in the tag; ezxml_attribute() also falls back on the DTD.
const char* ezxml_own_attribute(ezxml_t element, const char* name)
{
    if (!element || !name || !element->attributes)
        return nullptr;
    for (char** a = element->attributes; *a; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

const char* ezxml_attribute(ezxml_t element, const char* name)
{
    if (!element || !name)
        return nullptr;
    if (element->attributes)
        for (char** a = element->attributes; *a; a += 2)
            if (std::strcmp(a[0], name) == 0)
                return a[1];
    // Defaults are not copied into elements, so they are looked up here. Null is also returned for
    // an attribute the DTD declares without a default value, as that is what its record holds.
    const ezxml_root* root = rootOf(element);
    if (!element->name || !root->attributeDefaults)
        return nullptr;
    for (char*** list = root->attributeDefaults; *list; ++list) {
        if (std::strcmp((*list)[0], element->name) != 0)
            continue;
        for (char** d = *list + 1; *d; d += 3)
            if (std::strcmp(d[0], name) == 0)
                return d[1];
    }
    return nullptr;
}

const char* ezxml_attribute_nocase(ezxml_t element, const char* name)
{
    if (!element || !name || !element->attributes)
        return nullptr;
    for (char** a = element->attributes; *a; a += 2)
        if (equalNoCase(a[0], name))
            return a[1];
    return nullptr;
}

// Compares pair by pair, so the same attributes in another order count as different. Capitals are
// ignored in names and in values. Both lists have to end together.
int ezxml_same_attributes(ezxml_t a, ezxml_t b)
{
    if (!a || !b || !a->attributes || !b->attributes)
        return 0;
    char** x = a->attributes;
    char** y = b->attributes;
    size_t i = 0;
    for (; x[i] && y[i]; i += 2)
        if (!equalNoCase(x[i], y[i]) || !equalNoCase(x[i + 1], y[i + 1]))
            return 0;
    return !x[i] && !y[i];
}

// The error belongs to the tree, so any of its elements gives the same text; it is empty when no
// error was recorded.
const char* ezxml_error_text(ezxml_t element)
{
    return element ? rootOf(element)->error : "";
}

ezxml_t ezxml_add_child(ezxml_t parent, const char* name, size_t offset)
{
    if (!parent)
        return nullptr;
    auto* e = static_cast<ezxml*>(olkcalloc(sizeof(ezxml), "ezxml_add_child"));
    if (!e)
        return nullptr;
    // The name is not copied, so the caller keeps it alive as long as the element. The offset says
    // where in the parent's text the child stands and thereby its place among the other children.
    e->name = const_cast<char*>(name);
    e->attributes = g_emptyAttributes;
    e->text = g_emptyText;
    ezxml_link_child(e, parent, offset);
    return e;
}

// The text must come from malloc() or a relative of it, as it will be passed to free().
void ezxml_mark_text_owned(ezxml_t element)
{
    if (element)
        element->flags |= EZXML_OWN_TEXT;
}

void ezxml_free(ezxml_t element)
{
    if (!element)
        return;
    // An element below the root goes with its descendants and the siblings that follow it in
    // document order; only the root releases the document's tables.
    if (element->parent) {
        freeChain(element);
        return;
    }
    auto* root = reinterpret_cast<ezxml_root*>(element);
    if (element->child)
        freeChain(element->child);
    if (root->entities) {
        // Counts the predefined pairs at the front so that the freeing starts behind them.
        size_t predefined = 0;
        while (predefined < kPredefinedPairs && root->entities[2 * predefined])
            ++predefined;
        freeEntityValues(root->entities, predefined, root);
        std::free(root->entities);
    }
    if (root->attributeDefaults) {
        for (char*** list = root->attributeDefaults; *list; ++list) {
            // Of each triple only the value may be a block of its own. The names lie in the
            // document and the types are static arrays.
            for (char** d = *list + 1; *d; d += 3)
                if (d[1] && !inDocument(root, d[1]))
                    std::free(d[1]);
            std::free(*list);
        }
        std::free(root->attributeDefaults);
    }
    if (root->instructions) {
        for (char*** list = root->instructions; *list; ++list) {
            size_t i = 1;
            // The positions string sits behind the null that ends the instructions, so the null
            // has to be found first.
            while ((*list)[i])
                ++i;
            std::free((*list)[i + 1]);
            std::free(*list);
        }
        std::free(root->instructions);
    }
    // Length -1 marks a document buffer handed over to the tree; other lengths mean it stays the
    // caller's.
    if (root->length == -1)
        std::free(root->document);
    std::free(root->utf8);
    // The root element is part of the root block, so its strings have to be released before that
    // block is.
    freeElementStrings(element);
    std::free(root);
}
