// The cross-reference table of a document: loading the chain of sections
// (classic tables, cross-reference streams, hybrid files, incremental updates),
// the rebuild of a damaged file from its object headers, objects inside object
// streams, in-use flags, generations, unique ids, new object numbers and the
// references taken from other documents.
#include "ipxref.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipscan.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kInitialCapacity = 500;
constexpr int kMaxEntries = IP_REF_MAX_NUMBER + 1;
// Object streams whose decoded data are at most this long stay in memory while
// their objects are read one after another.
constexpr int64_t kStreamCacheMax = int64_t(32) << 20;

IPXRef* xrefOf(IPDoc* doc)
{
    return doc ? doc->xref : nullptr;
}

// White space within a line.
bool isBlank(int c)
{
    return ipIsWhiteSpace(c) && c != '\r' && c != '\n';
}

// ---------------------------------------------------------------------------
// The entry array

bool reserveEntries(IPXRef* xref, int wanted)
{
    if (wanted <= xref->capacity)
        return true;
    if (wanted > kMaxEntries + 1) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many index entries");
        return false;
    }
    int64_t capacity = xref->capacity > 0 ? xref->capacity : kInitialCapacity;
    while (capacity < wanted)
        capacity *= 2;
    if (capacity > kMaxEntries + 1)
        capacity = kMaxEntries + 1;
    auto* entries = static_cast<IPXRefEntry*>(
        std::realloc(xref->entries, sizeof(IPXRefEntry) * static_cast<size_t>(capacity)));
    if (!entries) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many index entries");
        return false;
    }
    // New places are filled as entries are appended.
    xref->entries = entries;
    xref->capacity = static_cast<int>(capacity);
    return true;
}

// A zeroed entry at the end of the array (which may move), or NULL.
IPXRefEntry* appendEntry(IPXRef* xref, int number)
{
    if (!reserveEntries(xref, xref->count + 1))
        return nullptr;
    IPXRefEntry* e = &xref->entries[xref->count++];
    std::memset(e, 0, sizeof *e);
    e->number = number;
    return e;
}

void sortEntries(IPXRef* xref)
{
    auto before = [](const IPXRefEntry& a, const IPXRefEntry& b) {
        return a.number != b.number ? a.number < b.number : a.generation < b.generation;
    };
    IPXRefEntry* end = xref->entries + xref->count;
    if (!std::is_sorted(xref->entries, end, before))
        std::stable_sort(xref->entries, end, before);
}

void freeCache(IPXRef* xref)
{
    std::free(xref->cacheData);
    xref->cacheData = nullptr;
    xref->cacheLength = 0;
    xref->cacheRef = 0;
}

// ---------------------------------------------------------------------------
// Reading the file

// The document's file feed (the bottom feed of its file stream).
IPFeed* fileFeed(IPDoc* doc)
{
    return doc->fileStream ? ipStreamGetFeed(doc->fileStream) : nullptr;
}

int64_t fileSize(IPFeed* feed)
{
    return feed ? feed->start + feed->lengthLimit : 0;
}

// Reads up to n bytes at an absolute position; the count read.
int readAt(IPFeed* feed, int64_t position, char* buffer, int n)
{
    if (n <= 0 || ipFeedSeek(feed, position, SEEK_SET) != 0)
        return 0;
    int got = 0;
    while (got < n) {
        int k = ipFeedRead(feed, buffer + got, n - got);
        if (k <= 0)
            break;
        got += k;
    }
    return got;
}

// One line of text (at most 511 bytes; longer lines go on as the next line),
// after blank lines and leading blanks; the position of its first byte in
// *start. False at the end of the file.
bool nextLine(IPFeed* feed, std::string& line, int64_t* start)
{
    line.clear();
    for (;;) {
        int64_t at = ipFeedTell(feed);
        int c = ipFeedGetc(feed);
        if (c < 0)
            return false;
        if (c == '\r' || c == '\n' || isBlank(c))
            continue;
        *start = at;
        line.push_back(static_cast<char>(c));
        while (line.size() < 511) {
            c = ipFeedGetc(feed);
            if (c < 0 || c == '\r' || c == '\n' || c == 0)
                break;
            line.push_back(static_cast<char>(c));
        }
        return true;
    }
}

bool startsWith(const std::string& line, const char* word)
{
    return line.compare(0, std::strlen(word), word) == 0;
}

// Parses a decimal number at p (optional sign); false when there is none.
bool parseNumber(const char*& p, int64_t* out)
{
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (!olkIsAsciiDigit(*p))
        return false;
    int64_t value = 0;
    while (olkIsAsciiDigit(*p)) {
        if (value < (INT64_MAX - 9) / 10)
            value = value * 10 + (*p - '0');
        p++;
    }
    *out = negative ? -value : value;
    return true;
}

void skipWhite(const char*& p)
{
    while (*p && ipIsWhiteSpace(*p))
        p++;
}

// "startxref" and the offset after it at the start of a line in the window:
// the offset, or -1 when the window holds none.
int64_t findStartXrefIn(const char* bytes, int n)
{
    static const char kWord[] = "startxref";
    constexpr int kLength = 9;
    for (int i = n - kLength; i >= 0; i--) {
        if (std::memcmp(bytes + i, kWord, kLength) != 0)
            continue;
        if (i > 0 && static_cast<unsigned char>(bytes[i - 1]) >= 32)
            continue;
        std::string rest(bytes + i + kLength, static_cast<size_t>(n - i - kLength));
        const char* p = rest.c_str();
        skipWhite(p);
        int64_t offset = 0;
        if (parseNumber(p, &offset))
            return offset;
    }
    return -1;
}

// Loader state of one ipXRefLoad.
struct Loader {
    Loader(IPDoc* d, IPXRef* x, IPFeed* f) : doc(d), xref(x), file(f), size(fileSize(f)) { }
    IPDoc* doc;
    IPXRef* xref;
    IPFeed* file;
    int64_t size;
    std::vector<bool> present; // object numbers already in the table
    std::set<int64_t> visited; // offsets of the sections of the /Prev chain
    std::set<int64_t> streamsRead; // offsets of the XRefStm streams read
    bool first = true; // the next section read is the newest
    // Free entries of the section being read (number -> index): its XRefStm
    // stream may list those objects in use.
    std::unordered_map<int, int> freeInSection;

    bool has(int number) const
    {
        return number >= 0 && static_cast<size_t>(number) < present.size() && present[static_cast<size_t>(number)];
    }
    void mark(int number)
    {
        if (static_cast<size_t>(number) >= present.size())
            present.resize(static_cast<size_t>(number) + 1024, false);
        present[static_cast<size_t>(number)] = true;
    }
};

// The startxref offset: windows of 511 bytes from the end of the file (its
// last two bytes not looked at), each 256 bytes further back. 0 when none.
int64_t findStartXref(Loader& l)
{
    char window[511];
    int64_t size = l.size;
    if (size <= 511) {
        int n = readAt(l.file, 0, window, static_cast<int>(size > 0 ? size - 1 : 0));
        int64_t found = findStartXrefIn(window, n);
        return found > 0 ? found : 0;
    }
    for (int64_t start = size - 513;; start -= 256) {
        int64_t from = start < 0 ? 0 : start;
        int want = static_cast<int>(start < 0 ? 511 + start : 511);
        if (want < 4)
            return 0;
        int n = readAt(l.file, from, window, want);
        if (n < 4)
            return 0;
        int64_t found = findStartXrefIn(window, n);
        if (found > 0)
            return found;
        if (from == 0)
            return 0;
    }
}

// The position of "trailer" in the last 1024 bytes (its first occurrence
// there), or -1.
int64_t findTrailerTail(Loader& l)
{
    char tail[1024];
    int64_t from = l.size > 1024 ? l.size - 1024 : 0;
    int n = readAt(l.file, from, tail, static_cast<int>(l.size - from));
    for (int i = 0; i + 7 <= n; i++)
        if (std::memcmp(tail + i, "trailer", 7) == 0)
            return from + i;
    return -1;
}

// The position of the last "trailer" of the whole file, read in blocks of
// 64 KB (zero bytes count as blanks), or -1. The newest trailer is the one the
// tail search would have found.
int64_t findTrailerWhole(Loader& l)
{
    std::vector<char> block(65536 + 8);
    int64_t found = -1;
    int64_t at = 0;
    while (at < l.size) {
        int n = readAt(l.file, at, block.data(), 65536 + 6);
        if (n < 7)
            break;
        for (int i = 0; i + 7 <= n; i++)
            if (block[static_cast<size_t>(i)] == 't' && std::memcmp(block.data() + i, "trailer", 7) == 0)
                found = at + i;
        at += 65536;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Entries of one section

// A new entry for a number the table does not hold yet; NULL when the number
// is held already or cannot be stored.
IPXRefEntry* addEntry(Loader& l, int64_t number)
{
    if (number < 0 || number > IP_REF_MAX_NUMBER || l.has(static_cast<int>(number)))
        return nullptr;
    IPXRefEntry* e = appendEntry(l.xref, static_cast<int>(number));
    if (e)
        l.mark(static_cast<int>(number));
    return e;
}

// Fields of a table line: up to max numbers, then one letter. Returns the count
// of fields read (the letter counts as one); *letterAt is the letter's place.
int scanFields(const char* text, int64_t* numbers, int max, char* letter, const char** thirdAt)
{
    const char* p = text;
    int fields = 0;
    while (fields < max) {
        skipWhite(p);
        if (fields == 2 && thirdAt)
            *thirdAt = p;
        if (!parseNumber(p, &numbers[fields]))
            break;
        fields++;
        if (*p && !ipIsWhiteSpace(*p))
            return fields;
    }
    if (fields == max) {
        skipWhite(p);
        if (*p) {
            *letter = *p;
            fields++;
        }
    }
    return fields;
}

// One entry line: offset, generation, type. False when it does not match.
bool scanEntry(const std::string& line, int64_t* offset, int64_t* generation, char* type)
{
    int64_t numbers[2];
    char letter = 0;
    if (scanFields(line.c_str(), numbers, 2, &letter, nullptr) != 3)
        return false;
    *offset = numbers[0];
    *generation = numbers[1];
    *type = letter;
    return true;
}

// Reads a classic table at an offset. 0, 1 when the section must be repaired,
// or an error code.
int readClassicTable(Loader& l, int64_t offset)
{
    IPFeed* f = l.file;
    if (ipFeedSeek(f, offset + l.doc->headerOffset, SEEK_SET) != 0)
        return 1;
    std::string line;
    int64_t start = 0;
    if (!nextLine(f, line, &start) || !startsWith(line, "xref"))
        return 1;
    if (line.size() > 4)
        ipFeedSeek(f, start + 5, SEEK_SET);
    for (;;) {
        if (!nextLine(f, line, &start))
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "EOF reached in xref");
        if (startsWith(line, "trailer"))
            return 0;
        int64_t numbers[4];
        char letter = 0;
        const char* third = nullptr;
        int fields = scanFields(line.c_str(), numbers, 4, &letter, &third);
        if (fields < 2)
            return 1;
        int64_t firstNumber = numbers[0];
        int64_t count = numbers[1];
        if (fields == 5) {
            // The first entry shares the header line.
            ipFeedSeek(f, start + (third - line.c_str()), SEEK_SET);
        }
        for (int64_t i = 0; i < count; i++) {
            if (!nextLine(f, line, &start))
                return OLK_SET_ERROR(OLK_E_READ_FAILED, "EOF reached in xref");
            int64_t entryOffset = 0, generation = 0;
            char type = 0;
            if (!scanEntry(line, &entryOffset, &generation, &type)) {
                if (startsWith(line, "trailer"))
                    return 0;
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Bad format for xref table entry");
            }
            int64_t number = firstNumber + i;
            if (number > IP_REF_MAX_NUMBER)
                continue;
            IPXRefEntry* e = addEntry(l, number);
            if (!e)
                continue;
            bool inUse = type == 'n';
            e->offset = entryOffset;
            e->generation = static_cast<uint16_t>(inUse ? generation : 0);
            e->inUse = inUse ? 1 : 0;
            e->kind = inUse ? 1 : 0;
            e->ref = ipRefMake(e->number, e->generation);
            if (!inUse)
                l.freeInSection[e->number] = l.xref->count - 1;
        }
    }
}

// Reads the entries of a cross-reference stream. 0 or an error code (the
// section is then repaired).
int readXRefStream(Loader& l, IPStream* stream, bool viaXRefStm)
{
    IPDict* dict = ipStreamGetDict(stream);
    int widths[3] = {1, 3, 1};
    if (IPObj* w = ipDictGetQuietStr(dict, "W", -1)) {
        // Three fields of at most eight bytes each.
        if (w->type != IPOBJ_ARRAY || ipArrayGetCount(w->v.array) != 3)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid /W in cross-reference stream");
        for (int i = 0; i < 3; i++) {
            const IPObj& item = w->v.array->items[i];
            if (item.type != IPOBJ_INT || item.v.i < 0 || item.v.i > 8)
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid /W in cross-reference stream");
            widths[i] = item.v.i;
        }
    }
    int rowWidth = widths[0] + widths[1] + widths[2];
    if (rowWidth == 0)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid /W in cross-reference stream");
    std::vector<int64_t> pairs;
    IPObj* index = ipDictGetQuietStr(dict, "Index", -1);
    if (index && index->type == IPOBJ_ARRAY) {
        IPArray* a = index->v.array;
        for (int i = 0; i + 1 < a->count; i += 2) {
            if (a->items[i].type != IPOBJ_INT || a->items[i + 1].type != IPOBJ_INT)
                continue;
            pairs.push_back(a->items[i].v.i);
            pairs.push_back(a->items[i + 1].v.i);
        }
    } else {
        IPObj* size = ipDictGetQuietStr(dict, "Size", IPOBJ_INT);
        int64_t count = size && size->v.i > 0 ? size->v.i : l.xref->capacity;
        pairs.push_back(0);
        pairs.push_back(count);
    }
    if (int rc = ipStreamRewind(stream))
        return rc;
    // Rows beyond the largest object number cannot be stored; no more are read.
    int64_t rowsLeft = kMaxEntries;
    unsigned char row[24];
    for (size_t p = 0; p + 1 < pairs.size() && rowsLeft > 0; p += 2) {
        int64_t firstNumber = pairs[p];
        int64_t count = pairs[p + 1];
        for (int64_t i = 0; i < count && rowsLeft > 0; i++, rowsLeft--) {
            int got = 0;
            while (got < rowWidth) {
                int k = ipStreamRead(stream, row + got, rowWidth - got);
                if (k <= 0)
                    break;
                got += k;
            }
            if (got < rowWidth)
                break;
            uint64_t fields[3] = {0, 0, 0};
            const unsigned char* b = row;
            for (int f = 0; f < 3; f++)
                for (int k = 0; k < widths[f]; k++)
                    fields[f] = fields[f] << 8 | *b++;
            uint64_t type = widths[0] == 0 ? 1 : fields[0];
            if (type > 2)
                continue;
            int64_t number = firstNumber + i;
            if (number > IP_REF_MAX_NUMBER)
                break;
            IPXRefEntry* e = addEntry(l, number);
            if (!e && viaXRefStm && type != 0) {
                // A hybrid section lists the objects of its stream as free in its table.
                auto it = l.freeInSection.find(static_cast<int>(number));
                if (it != l.freeInSection.end() && !l.xref->entries[it->second].inUse) {
                    e = &l.xref->entries[it->second];
                    l.freeInSection.erase(it);
                }
            }
            if (!e)
                continue;
            e->kind = static_cast<uint8_t>(type);
            if (type == 0) {
                e->offset = static_cast<int64_t>(fields[1] > INT64_MAX ? 0 : fields[1]);
            } else if (type == 1) {
                e->inUse = 1;
                e->offset = static_cast<int64_t>(fields[1] > INT64_MAX ? 0 : fields[1]);
                e->generation = static_cast<uint16_t>(fields[2] > 0xffff ? 0xffff : fields[2]);
            } else {
                e->inUse = 1;
                e->streamNumber = static_cast<int>(fields[1] > IP_REF_MAX_NUMBER ? -1 : fields[1]);
                e->indexInStream = static_cast<int>(fields[2] > 0x7fffffff ? 0x7fffffff : fields[2]);
            }
            e->ref = ipRefMake(e->number, e->generation);
        }
    }
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// One section

// Positions the file for a section at an offset (0: search the tail and then
// the whole file for "trailer"; -1: the whole file). False when nothing is found.
bool positionSection(Loader& l, int64_t offset)
{
    int64_t at;
    if (offset > 0)
        at = offset + l.doc->headerOffset;
    else if (offset == 0 && (at = findTrailerTail(l)) >= 0)
        ;
    else
        at = findTrailerWhole(l);
    return at >= 0 && ipFeedSeek(l.file, at, SEEK_SET) == 0;
}

// Moves to the start of the trailer or the cross-reference stream object: past
// the word trailer, or to the start of a line holding an object header. False
// when the file ends first.
bool findSectionStart(Loader& l)
{
    std::string line;
    int64_t start = 0;
    while (nextLine(l.file, line, &start)) {
        if (startsWith(line, "trailer"))
            return ipFeedSeek(l.file, start + 7, SEEK_SET) == 0;
        size_t obj = line.find("obj");
        while (obj != std::string::npos && obj >= 3 && line.compare(obj - 3, 3, "end") == 0)
            obj = line.find("obj", obj + 3);
        if (obj != std::string::npos && obj > 0)
            return ipFeedSeek(l.file, start, SEEK_SET) == 0;
    }
    return false;
}

// Interprets from the current position: the trailer dictionary, or the
// cross-reference stream (taken out of the object table again). NULL when the
// result is neither; *stream says which.
IPDict* interpretSection(Loader& l, IPStream** stream)
{
    IPParseContext* ctx = l.doc->parseContext;
    *stream = nullptr;
    int base = ipParseContextCount(ctx);
    int dictTop = ctx->dictTop;
    uint32_t lastStored = ctx->lastStored;
    ctx->lastStored = 0;
    int oldKind = ipParseContextSetKind(ctx, IP_PARSE_OBJECTS);
    OLKChain* oldArena = ipParseContextSetArena(ctx, l.doc->arena);
    int rc = ipParseStream(ctx, l.doc->fileStream, 0);
    ipParseContextSetArena(ctx, oldArena);
    ipParseContextSetKind(ctx, oldKind);
    IPDict* result = nullptr;
    int count = ipParseContextCount(ctx);
    if (count > base && ctx->operands[base].type == IPOBJ_DICT && ctx->operands[base].v.dict) {
        result = ctx->operands[base].v.dict;
    } else if (count <= base && ctx->lastStored) {
        int i = ipObjArrayIndexOf(l.doc, ctx->lastStored);
        IPObj* o = i >= 0 ? l.doc->objects->entries[i].object : nullptr;
        if (o && o->type == IPOBJ_STREAM) {
            *stream = o->v.stream;
            result = ipStreamGetDict(*stream);
        }
        ipObjArrayForget(l.doc, ctx->lastStored);
    }
    (void)rc;
    ctx->operandTop = base - 1;
    if (ctx->dictTop > dictTop)
        ctx->dictTop = dictTop;
    ctx->dictLevel = 0;
    ctx->arrayLevel = 0;
    ctx->openObject = 0;
    ctx->lastStored = lastStored;
    return result;
}

void closeSectionStream(IPStream* stream)
{
    if (stream)
        ipStreamCloseFeed(stream);
}

// Reads one section at an offset (0: the trailer found by searching the tail
// and then the whole file; -1: the whole file). 0, 1 when the entries could not
// be read (the table must be repaired), or an error code.
int readSection(Loader& l, int64_t offset, bool viaXRefStm)
{
    IPXRef* xref = l.xref;
    IPStream* stream = nullptr;
    IPDict* trailer = nullptr;
    if (positionSection(l, offset)) {
        bool found = findSectionStart(l);
        if (!found) {
            // The end of the file came first: the tail's trailer.
            int64_t tail = findTrailerTail(l);
            found = tail >= 0 && ipFeedSeek(l.file, tail, SEEK_SET) == 0 && findSectionStart(l);
            if (found)
                offset = 0;
        }
        if (found)
            trailer = interpretSection(l, &stream);
        if (found && !trailer) {
            int64_t tail = findTrailerTail(l);
            if (tail >= 0 && ipFeedSeek(l.file, tail, SEEK_SET) == 0 && findSectionStart(l)) {
                trailer = interpretSection(l, &stream);
                offset = 0;
            }
        }
    }
    if (!trailer) {
        closeSectionStream(stream);
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "Unable to parse document trailer");
    }
    if (!viaXRefStm)
        l.freeInSection.clear();

    // Trailer keys.
    IPObj* size = ipDictGetQuietStr(trailer, "Size", -1);
    int rc = 0;
    if (!size || size->type != IPOBJ_INT)
        rc = OLK_SET_ERROR_RAW(OLK_E_MISSING_KEY, "/Size Missing from dictionary");
    else if (size->v.i <= 0)
        rc = OLK_SET_ERROR(OLK_E_RANGE, "PDF (trailer) contains no objects");
    IPDictEntry* info = ipDictFindEntry(trailer, ipNameLookup("Info"));
    if (!rc && info && info->value.type != IPOBJ_REF && info->value.type != IPOBJ_DICT
        && info->value.type != IPOBJ_NULL)
        rc = OLK_SET_ERROR(OLK_E_SYNTAX, "/Info should be indirect reference");
    IPDictEntry* prev = ipDictFindEntry(trailer, ipNameLookup("Prev"));
    if (!rc && prev && prev->value.type != IPOBJ_INT)
        rc = OLK_SET_ERROR(OLK_E_SYNTAX, "/Prev should be integer");
    if (rc) {
        closeSectionStream(stream);
        return rc;
    }

    if (l.first) {
        l.first = false;
        int64_t wanted = int64_t(size->v.i) * 2;
        // The table grows as entries come; a hostile Size only sets where it starts.
        int64_t bound = std::min<int64_t>(l.size + kInitialCapacity, kMaxEntries + 1);
        wanted = std::max<int64_t>(kInitialCapacity, std::min(wanted, bound));
        reserveEntries(xref, static_cast<int>(wanted));
        IPDictEntry* root = ipDictFindEntry(trailer, ipNameLookup("Root"));
        xref->root = root && root->value.type == IPOBJ_REF ? root->value.v.ref : 0;
        if (info && info->value.type == IPOBJ_REF)
            xref->info = info->value.v.ref;
        else if (info && info->value.type == IPOBJ_DICT)
            xref->directInfo = info->value;
        xref->trailer = trailer;
    } else if (!viaXRefStm && xref->trailer) {
        IPObj* stm = ipDictGetQuietStr(trailer, "XRefStm", IPOBJ_INT);
        if (stm)
            ipDictPut(xref->trailer, ipNameIntern("XRefStm"), stm);
    }
    if (!viaXRefStm) {
        // A /Prev back to a section already read ends the chain there: what
        // the sections read so far list is the table (other readers do the same).
        int64_t next = prev ? prev->value.v.i : 0;
        if (next != 0 && l.visited.count(next))
            next = 0;
        xref->prev = next;
    }
    if (!xref->encrypt && xref->trailer) {
        // The newest Encrypt, whether a reference or a direct dictionary (an
        // older section's direct one is kept in the newest trailer, where the
        // security handler looks).
        IPDictEntry* encrypt = ipDictFindEntry(trailer, ipNameLookup("Encrypt"));
        IPName* key = ipNameLookup("Encrypt");
        if (encrypt && encrypt->value.type == IPOBJ_REF)
            xref->encrypt = encrypt->value.v.ref;
        else if (encrypt && encrypt->value.type == IPOBJ_DICT && trailer != xref->trailer
            && !ipDictFindEntry(xref->trailer, key))
            ipDictPut(xref->trailer, key, &encrypt->value);
    }

    // The entries.
    if (stream) {
        rc = readXRefStream(l, stream, viaXRefStm) ? 1 : 0;
        closeSectionStream(stream);
    } else {
        rc = offset > 0 ? readClassicTable(l, offset) : 1;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Repair

// Whether a line starts with an object header "number blanks number blanks
// obj"; its number and generation.
bool objectHeader(const char* p, const char* end, int64_t* number, int64_t* generation)
{
    const char* q = p;
    auto digits = [&](int64_t* out) {
        if (q >= end || !olkIsAsciiDigit(*q))
            return false;
        int64_t v = 0;
        while (q < end && olkIsAsciiDigit(*q)) {
            if (v < INT64_MAX / 10 - 10)
                v = v * 10 + (*q - '0');
            q++;
        }
        *out = v;
        return true;
    };
    auto blanks = [&]() {
        const char* from = q;
        while (q < end && isBlank(*q))
            q++;
        return q > from;
    };
    return digits(number) && blanks() && digits(generation) && blanks() && end - q >= 3 && q[0] == 'o'
        && q[1] == 'b' && q[2] == 'j';
}

// Where the scan found object headers and trailers.
struct ScanResult {
    std::vector<std::pair<int64_t, int64_t>> headers; // (position, number << 16 | generation)
    int64_t firstTrailer = -1;
    int64_t lastTrailer = -1;
};

// Scans every line of the file for object headers (a line start is the file's
// start or the byte after CR, LF or NUL; blanks before the header are allowed).
void scanFile(IPDoc* doc, IPFeed* file, int64_t size, ScanResult& out)
{
    constexpr int kBlock = 1 << 16;
    constexpr int kLookahead = 64; // a header with its blanks fits this
    std::vector<char> buffer(kBlock + kLookahead);
    int64_t bufferStart = 0; // file position of buffer[0]
    int filled = 0;
    int64_t next = 0; // file position of the next byte to read
    bool lineStart = true;
    int i = 0;
    (void)doc;
    for (;;) {
        // Refill so that a header at i can be seen whole.
        if (filled - i < kLookahead && next < size) {
            std::memmove(buffer.data(), buffer.data() + i, static_cast<size_t>(filled - i));
            bufferStart += i;
            filled -= i;
            i = 0;
            int n = readAt(file, next, buffer.data() + filled, kBlock);
            if (n > 0) {
                filled += n;
                next += n;
            } else {
                next = size;
            }
        }
        if (i >= filled)
            break;
        char c = buffer[static_cast<size_t>(i)];
        if (lineStart && c != '\r' && c != '\n' && c != 0) {
            int j = i;
            while (j < filled && isBlank(buffer[static_cast<size_t>(j)]))
                j++;
            const char* p = buffer.data() + j;
            const char* end = buffer.data() + filled;
            int64_t number = 0, generation = 0;
            if (olkIsAsciiDigit(*p) && objectHeader(p, end, &number, &generation)) {
                if (number <= IP_REF_MAX_NUMBER)
                    out.headers.emplace_back(bufferStart + i, number << 16 | (generation & 0xffff));
            } else if (*p == 't' && end - p >= 7 && std::memcmp(p, "trailer", 7) == 0) {
                if (out.firstTrailer < 0)
                    out.firstTrailer = bufferStart + j;
                out.lastTrailer = bufferStart + j;
            }
        }
        lineStart = c == '\r' || c == '\n' || c == 0;
        i++;
    }
}

// The trailer a repair works with when the file has none that the loader
// could read: the last "trailer" of the file. 0 or an error.
int readScannedTrailer(IPDoc* doc, int64_t position)
{
    IPXRef* xref = doc->xref;
    if (position < 0 || ipFeedSeek(fileFeed(doc), position + 7, SEEK_SET) != 0)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "Unable to parse document trailer");
    Loader l(doc, xref, fileFeed(doc));
    IPStream* stream = nullptr;
    IPDict* trailer = interpretSection(l, &stream);
    closeSectionStream(stream);
    if (!trailer)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "Unable to parse document trailer");
    xref->trailer = trailer;
    IPObj* root = ipDictGetQuietStr(trailer, "Root", IPOBJ_REF);
    xref->root = root ? root->v.ref : 0;
    IPDictEntry* info = ipDictFindEntry(trailer, ipNameLookup("Info"));
    if (info && info->value.type == IPOBJ_REF)
        xref->info = info->value.v.ref;
    else if (info && info->value.type == IPOBJ_DICT)
        xref->directInfo = info->value;
    IPObj* encrypt = ipDictGetQuietStr(trailer, "Encrypt", IPOBJ_REF);
    if (encrypt && !xref->encrypt)
        xref->encrypt = encrypt->v.ref;
    return 0;
}

// Whether the trailer at a position names an Encrypt dictionary.
bool trailerEncrypts(IPDoc* doc, int64_t position)
{
    if (position < 0 || ipFeedSeek(fileFeed(doc), position + 7, SEEK_SET) != 0)
        return false;
    Loader l(doc, doc->xref, fileFeed(doc));
    IPStream* stream = nullptr;
    IPDict* trailer = interpretSection(l, &stream);
    closeSectionStream(stream);
    return trailer && ipDictFindEntry(trailer, ipNameLookup("Encrypt"));
}

// A catalogue found among the objects when no trailer names one: the last
// in-use dictionary whose Type is Catalog.
uint32_t findCatalog(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    uint32_t found = 0;
    for (int i = 1; i < xref->count; i++) {
        if (!xref->entries[i].inUse)
            continue;
        uint32_t ref = xref->entries[i].ref;
        IPObj* o = ipDocResolveRef(doc, ref);
        if (!o || o->type != IPOBJ_DICT)
            continue;
        IPObj* type = ipDictGetQuietStr(o->v.dict, "Type", IPOBJ_NAME);
        if (type && std::strcmp(type->v.name->text, "Catalog") == 0)
            found = ref;
    }
    olkClearError();
    return found;
}

// ---------------------------------------------------------------------------
// Object streams

// The decoded data of an object stream, kept for the next object of the same
// stream. NULL when it is too long to keep (the caller reads it piecewise).
const char* cachedStreamData(IPDoc* doc, uint32_t ref, IPStream* stream, int64_t* length)
{
    IPXRef* xref = doc->xref;
    if (xref->cacheRef == ref && xref->cacheData) {
        *length = xref->cacheLength;
        return xref->cacheData;
    }
    freeCache(xref);
    if (ipStreamRewind(stream))
        return nullptr;
    std::vector<char> data;
    char block[65536];
    for (int n; (n = ipStreamRead(stream, block, sizeof block)) > 0;) {
        if (static_cast<int64_t>(data.size()) + n > kStreamCacheMax) {
            ipStreamCloseFiles(stream);
            return nullptr;
        }
        data.insert(data.end(), block, block + n);
    }
    ipStreamCloseFiles(stream);
    xref->cacheData = static_cast<char*>(olkmalloc(data.size() + 1, "ipXRefGetStreamObj"));
    if (!xref->cacheData)
        return nullptr;
    if (!data.empty())
        std::memcpy(xref->cacheData, data.data(), data.size());
    xref->cacheLength = static_cast<int64_t>(data.size());
    xref->cacheRef = ref;
    *length = xref->cacheLength;
    return xref->cacheData;
}

// The (number, offset) table of an object stream, kept in its dictionary under
// the private key IndexArray: pairs of int64 (offsets with First added), ended
// by a zero pair, in the document's arena. NULL when it cannot be read.
int64_t* objStreamTable(IPDoc* doc, uint32_t streamRef, IPStream* stream, int* pairsOut)
{
    IPDict* dict = ipStreamGetDict(stream);
    IPName* key = ipNameIntern("IndexArray");
    if (IPDictEntry* e = ipDictFindEntry(dict, key)) {
        if (e->value.type == IPOBJ_OPERATOR && e->value.v.ptr) {
            auto* table = static_cast<int64_t*>(e->value.v.ptr);
            int n = 0;
            while (table[2 * n] || table[2 * n + 1])
                n++;
            *pairsOut = n;
            return table;
        }
    }
    IPObj* nObj = ipDictGetQuietStr(dict, "N", IPOBJ_INT);
    IPObj* firstObj = ipDictGetQuietStr(dict, "First", IPOBJ_INT);
    if (!nObj || !firstObj || nObj->v.i < 0 || firstObj->v.i < 0) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Object stream without N and First");
        return nullptr;
    }
    // The words come from the kept data when the stream is short enough,
    // else from the stream itself.
    int64_t dataLength = 0;
    const char* data = cachedStreamData(doc, streamRef, stream, &dataLength);
    int64_t at = 0;
    if (!data && ipStreamRewind(stream))
        return nullptr;
    auto nextByte = [&]() -> int {
        if (data)
            return at < dataLength ? static_cast<unsigned char>(data[at++]) : -1;
        unsigned char c;
        return ipStreamRead(stream, &c, 1) == 1 ? c : -1;
    };
    // A whitespace-separated decimal word of at most 99 characters.
    auto word = [&](int64_t* out) {
        char text[100];
        int length = 0;
        int c;
        do
            c = nextByte();
        while (c >= 0 && ipIsWhiteSpace(c));
        while (c >= 0 && !ipIsWhiteSpace(c)) {
            if (length < 99)
                text[length++] = static_cast<char>(c);
            c = nextByte();
        }
        text[length] = 0;
        const char* p = text;
        return length > 0 && parseNumber(p, out) && *p == 0;
    };
    int64_t n = std::min<int64_t>(nObj->v.i, kMaxEntries);
    std::vector<int64_t> pairs;
    for (int64_t i = 0; i < n; i++) {
        int64_t number = 0, offset = 0;
        if (!word(&number) || !word(&offset))
            break;
        if (number == 0 && offset + firstObj->v.i == 0)
            number = -1; // a zero pair ends the table
        pairs.push_back(number);
        pairs.push_back(offset + firstObj->v.i);
    }
    if (!data)
        ipStreamCloseFiles(stream);
    auto* table = static_cast<int64_t*>(olkChainAllocr(doc->arena, sizeof(int64_t) * (pairs.size() + 2)));
    if (!table)
        return nullptr;
    std::copy(pairs.begin(), pairs.end(), table);
    table[pairs.size()] = 0;
    table[pairs.size() + 1] = 0;
    IPObj value;
    value.type = IPOBJ_OPERATOR;
    value.v.ptr = table;
    ipDictPut(dict, key, &value);
    *pairsOut = static_cast<int>(pairs.size() / 2);
    return table;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation, loading and release

IPXRef* ipXRefCreate(IPDoc* doc)
{
    if (!doc || !doc->arena) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document for the cross-reference");
        return nullptr;
    }
    auto* xref = olkChainNew<IPXRef>(doc->arena);
    if (!xref)
        return nullptr;
    if (!reserveEntries(xref, kInitialCapacity))
        return nullptr;
    // Entry 0 is the head of the free list.
    std::memset(&xref->entries[0], 0, sizeof xref->entries[0]);
    xref->entries[0].generation = 0xffff;
    xref->count = 1;
    doc->xref = xref;
    return xref;
}

void ipXRefFree(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref)
        return;
    ipXRefFreeImports(xref);
    freeCache(xref);
    std::free(xref->entries);
    xref->entries = nullptr;
    xref->count = xref->capacity = 0;
    doc->xref = nullptr;
}

namespace {

// The scan of a repair: every object header of the file gives its entry (found
// by number or appended; a later header of the same number wins), the header
// offset becomes 0, and a trailer is taken from the file when none was read.
// Nothing is resolved here. 0 or the error.
int repairScan(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    xref->repairTried = 1;
    IPFeed* file = fileFeed(doc);
    if (!file)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "XREF Table not created");
    int loading = xref->loading;
    xref->loading = 1;
    ScanResult scan;
    scanFile(doc, file, fileSize(file), scan);
    doc->headerOffset = 0;
    sortEntries(xref);
    // Entries are found by number in the sorted part or appended behind it; the
    // table is sorted again at the end, so lookups after a repair keep working.
    int sorted = xref->count;
    std::unordered_map<int, int> appended;
    int rc = 0;
    for (const auto& [position, key] : scan.headers) {
        int number = static_cast<int>(key >> 16);
        int generation = static_cast<int>(key & 0xffff);
        int index = -1;
        int lo = 0, hi = sorted - 1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            if (xref->entries[mid].number == number) {
                index = mid;
                break;
            }
            if (xref->entries[mid].number < number)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (index < 0) {
            auto it = appended.find(number);
            if (it != appended.end()) {
                index = it->second;
            } else {
                if (!appendEntry(xref, number)) {
                    rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "XREF Overflow");
                    break;
                }
                index = xref->count - 1;
                appended[number] = index;
            }
        }
        IPXRefEntry& e = xref->entries[index];
        if (e.offset == IP_XREF_IN_MEMORY)
            continue;
        uint32_t ref = ipRefMake(number, generation);
        if (e.offset != 0 && e.offset != position)
            ipObjArrayDeleteObj(doc, ref);
        e.generation = static_cast<uint16_t>(generation);
        e.number = number;
        e.ref = ref;
        e.inUse = 1;
        e.kind = 1;
        e.offset = position;
        e.streamNumber = 0;
        e.indexInStream = 0;
    }
    sortEntries(xref);
    xref->loading = loading;
    if (rc)
        return rc;
    for (int i = 0; i < xref->count; i++)
        xref->entries[i].failed = 0;
    freeCache(xref);
    xref->prev = 0;
    doc->repaired = 1;
    ipSetWritePDF14(1);
    if ((!xref->trailer || !xref->root) && scan.lastTrailer >= 0)
        readScannedTrailer(doc, scan.lastTrailer);
    if (!xref->trailer)
        xref->trailer = ipDictCreate(doc);
    // A file rebuilt while it is opened is encrypted only when its first
    // trailer says so: an update cannot encrypt what came before it, and other
    // readers rebuild from the first trailer. Later, once keys are set up, the
    // encryption stays as it is.
    if (loading && scan.firstTrailer >= 0 && scan.firstTrailer != scan.lastTrailer
        && !trailerEncrypts(doc, scan.firstTrailer)) {
        xref->encrypt = 0;
        ipDictDelete(xref->trailer, ipNameLookup("Encrypt"));
    }
    olkClearError();
    return 0;
}

bool hasType(const IPObj* o, const char* type)
{
    IPDict* dict = o->type == IPOBJ_STREAM ? ipStreamGetDict(o->v.stream) : o->type == IPOBJ_DICT ? o->v.dict : nullptr;
    IPObj* t = dict ? ipDictGetQuietStr(dict, "Type", IPOBJ_NAME) : nullptr;
    return t && std::strcmp(t->v.name->text, type) == 0;
}

// When the trailer names no usable catalogue after a rebuild: the objects the
// scan found are read; the newest cross-reference stream among them gives the
// trailer and the objects kept in object streams, every object stream gives
// its own objects, and the catalogue is then looked for among all objects.
void recoverFromObjects(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    std::vector<std::pair<int64_t, uint32_t>> inFile;
    for (int i = 1; i < xref->count; i++)
        if (xref->entries[i].inUse && xref->entries[i].kind == 1)
            inFile.emplace_back(xref->entries[i].offset, xref->entries[i].ref);
    IPStream* newest = nullptr;
    int64_t newestOffset = -1;
    std::vector<IPStream*> objStreams;
    for (const auto& [offset, ref] : inFile) {
        IPObj* o = ipDocResolveRef(doc, ref);
        if (!o || o->type != IPOBJ_STREAM)
            continue;
        if (hasType(o, "XRef") && offset > newestOffset) {
            newest = o->v.stream;
            newestOffset = offset;
        } else if (hasType(o, "ObjStm")) {
            objStreams.push_back(o->v.stream);
        }
    }
    Loader l(doc, xref, fileFeed(doc));
    for (int i = 0; i < xref->count; i++)
        l.mark(xref->entries[i].number);
    if (newest) {
        IPDict* dict = ipStreamGetDict(newest);
        readXRefStream(l, newest, false);
        ipStreamCloseFiles(newest);
        IPObj* root = ipDictGetQuietStr(dict, "Root", IPOBJ_REF);
        if (root) {
            xref->root = root->v.ref;
            xref->trailer = dict;
            IPObj* info = ipDictGetQuietStr(dict, "Info", IPOBJ_REF);
            if (info && !xref->info)
                xref->info = info->v.ref;
        }
    }
    for (IPStream* stream : objStreams) {
        int pairs = 0;
        uint32_t streamRef = ipStreamGetObjRef(stream);
        int64_t* table = objStreamTable(doc, streamRef, stream, &pairs);
        for (int i = 0; table && i < pairs; i++) {
            if (table[2 * i] < 0)
                continue;
            if (IPXRefEntry* e = addEntry(l, table[2 * i])) {
                e->inUse = 1;
                e->kind = 2;
                e->streamNumber = ipRefNumber(streamRef);
                e->indexInStream = i;
                e->ref = ipRefMake(e->number, 0);
            }
        }
    }
    sortEntries(xref);
    olkClearError();
}

// A trailer whose Root is a direct dictionary: the dictionary becomes an
// object of its own (a number after every one the file uses), which the
// document and a save refer to like any catalogue.
void adoptDirectRoot(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    if (xref->root || !xref->trailer)
        return;
    IPObj* direct = ipDictGetQuietStr(xref->trailer, "Root", -1);
    if (!direct || direct->type != IPOBJ_DICT || !direct->v.dict) {
        olkClearError();
        return;
    }
    IPDict* catalog = direct->v.dict;
    if (!catalog->ownRef && !ipDictMakeIndirect(doc, catalog)) {
        olkClearError();
        return;
    }
    xref->root = ipDictGetObjRef(catalog);
    IPObj value;
    ipDictPut(xref->trailer, ipNameIntern("Root"), ipObjSetRef(xref->root, &value));
    olkClearError();
}

// After a repair: the Root (or, when it names nothing usable, a catalogue
// found among the objects) becomes the document's catalogue.
void repairFinish(IPDoc* doc)
{
    IPXRef* xref = doc->xref;
    IPObj* root = xref->root ? ipDocResolveRef(doc, xref->root) : nullptr;
    if (!root || root->type != IPOBJ_DICT) {
        recoverFromObjects(doc);
        root = xref->root ? ipDocResolveRef(doc, xref->root) : nullptr;
    }
    if (!root || root->type != IPOBJ_DICT) {
        if (uint32_t found = findCatalog(doc)) {
            xref->root = found;
            root = ipDocResolveRef(doc, found);
            IPObj value;
            ipObjSetRef(found, &value);
            if (xref->trailer)
                ipDictPut(xref->trailer, ipNameIntern("Root"), &value);
        }
    }
    if (root && root->type == IPOBJ_DICT)
        doc->catalog = root->v.dict;
    olkClearError();
}

} // namespace

int ipXRefLoad(IPDoc* doc)
{
    if (!doc || !doc->fileStream)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No file to read the cross-reference from");
    IPXRef* xref = doc->xref ? doc->xref : ipXRefCreate(doc);
    if (!xref)
        return olkGetError();
    Loader l(doc, xref, fileFeed(doc));
    l.mark(0);
    xref->loading = 1;
    int64_t offset = findStartXref(l);
    int rc = 0;
    bool repair = false;
    for (;;) {
        if (offset > 0)
            l.visited.insert(offset);
        rc = readSection(l, offset, false);
        if (rc && rc != 1 && l.first && offset != -1)
            rc = readSection(l, -1, false); // the newest trailer, wherever it is
        if (rc) {
            // Entries that cannot be read, a section that cannot be read, or no
            // trailer at all: the table is rebuilt from the file.
            repair = true;
            break;
        }
        // The XRefStm streams of hybrid sections, each read once.
        while (IPObj* stm = ipDictGetQuietStr(xref->trailer, "XRefStm", IPOBJ_INT)) {
            int64_t at = stm->v.i;
            ipDictDelete(xref->trailer, ipNameLookup("XRefStm"));
            if (at <= 0 || l.streamsRead.count(at))
                continue;
            l.streamsRead.insert(at);
            int64_t prev = xref->prev;
            int stmRc = readSection(l, at, true);
            xref->prev = prev;
            if (stmRc) {
                repair = true;
                break;
            }
        }
        sortEntries(xref);
        if (repair || xref->prev == 0)
            break;
        offset = xref->prev;
    }
    sortEntries(xref);
    if (repair) {
        olkClearError();
        if (int repairRc = repairScan(doc)) {
            xref->loading = 0;
            return repairRc;
        }
    }
    xref->loading = 0;
    xref->prev = 0;
    adoptDirectRoot(doc);
    // The Encrypt dictionary (an object, or direct in the trailer) is read
    // before the document counts as encrypted.
    IPDict* encryptDict = nullptr;
    if (xref->encrypt) {
        IPObj* encrypt = ipDocResolveRef(doc, xref->encrypt);
        if (!encrypt || encrypt->type != IPOBJ_DICT)
            return OLK_ERROR_OR(OLK_E_MISSING_KEY, "Encrypt dictionary missing");
        encryptDict = encrypt->v.dict;
    } else if (IPObj* direct = ipDictGetQuietStr(xref->trailer, "Encrypt", -1)) {
        if (direct->type != IPOBJ_DICT || !direct->v.dict)
            return OLK_SET_ERROR(OLK_E_MISSING_KEY, "Encrypt dictionary missing");
        encryptDict = direct->v.dict;
    }
    olkClearError();
    if (encryptDict) {
        doc->security.encryptOn = 1;
        if (int setupRc = ipDecryptSetup(doc, xref->trailer, encryptDict))
            return setupRc;
    }
    if (repair)
        repairFinish(doc);
    if (!xref->root)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "/Root missing from Catalogue");
    return 0;
}

int ipXRefRepair(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "XREF Table not created");
    if (doc->repaired || xref->repairTried)
        return 0;
    if (int rc = repairScan(doc))
        return rc;
    if (!xref->loading)
        repairFinish(doc);
    return 0;
}

// ---------------------------------------------------------------------------
// Queries

int ipXRefFind(const IPXRef* xref, uint32_t ref)
{
    if (!xref)
        return -1;
    int number = ipRefNumber(ref);
    // A table without gaps holds each number at its own index.
    if (number < xref->count && xref->entries[number].number == number)
        return number;
    int lo = 0;
    int hi = xref->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int n = xref->entries[mid].number;
        if (n == number)
            return mid;
        if (n < number)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int64_t ipXRefGetOffset(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i < 0)
        return 0;
    const IPXRefEntry& e = xref->entries[i];
    if (e.offset == IP_XREF_IN_MEMORY)
        return IP_XREF_IN_MEMORY;
    if (!e.inUse || e.kind != 1 || e.generation != ipRefGeneration(ref))
        return 0;
    return e.offset + doc->headerOffset;
}

int ipXRefInObjStream(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    return i >= 0 && xref->entries[i].kind == 2 ? 1 : 0;
}

int ipXRefIsInUse(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    return i >= 1 ? xref->entries[i].inUse : 0;
}

void ipXRefSetInUse(IPDoc* doc, uint32_t ref, int inUse)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i >= 1) {
        xref->entries[i].inUse = inUse ? 1 : 0;
        if (!inUse && xref->entries[i].number < xref->reuseFrom)
            xref->reuseFrom = xref->entries[i].number;
    }
}

int ipXRefGetCount(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    return xref ? xref->count : 0;
}

uint32_t ipXRefGetRef(IPDoc* doc, int index)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref || index < 0 || index >= xref->count)
        return 0;
    const IPXRefEntry& e = xref->entries[index];
    return e.inUse && (e.offset || e.kind) ? e.ref : 0;
}

uint32_t ipXRefGetRoot(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    return xref ? xref->root : 0;
}

IPDict* ipXRefGetTrailer(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    return xref ? xref->trailer : nullptr;
}

uint32_t ipXRefGetEncrypt(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    return xref ? xref->encrypt : 0;
}

void ipXRefSetEncrypt(IPDoc* doc, uint32_t ref)
{
    if (IPXRef* xref = xrefOf(doc))
        xref->encrypt = ref;
}

void ipXRefSetRootInfo(IPDoc* doc, uint32_t root, uint32_t info)
{
    if (IPXRef* xref = xrefOf(doc)) {
        xref->root = root;
        xref->info = info;
    }
}

uint32_t ipXRefGetInfoRef(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref)
        return 0;
    if (!xref->info && xref->directInfo.type == IPOBJ_DICT && xref->directInfo.v.dict
        && xref->directInfo.v.dict->owner == doc) {
        uint32_t ref = 0;
        if (ipDocAddObj(doc, &xref->directInfo, &ref)) {
            xref->info = ref;
            ipObjSetNull(&xref->directInfo);
        }
    }
    return xref->info;
}

IPDict* ipXRefCreateInfo(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref)
        return nullptr;
    IPDict* info = ipDictCreateIndirect(doc);
    if (!info)
        return nullptr;
    IPObj value;
    ipObjSetRef(ipDictGetObjRef(info), &value);
    if (doc->catalog)
        ipDictPut(doc->catalog, ipNameIntern("Info"), &value);
    xref->info = ipDictGetObjRef(info);
    return info;
}

struct IPUidIndex {
    std::unordered_map<std::string, uint32_t> refs;
};

namespace {

std::string uidKey(const char* uid)
{
    return std::string(uid, strnlen(uid, 19));
}

// The first entry in index order whose id is the text; 0 when none.
uint32_t scanForUid(IPXRef* xref, const char* uid)
{
    for (int i = 0; i < xref->count; i++)
        if (std::strncmp(xref->entries[i].uid, uid, 19) == 0)
            return xref->entries[i].ref;
    return 0;
}

} // namespace

uint32_t ipXRefFindByOLUID(IPDoc* doc, const char* uid)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref || !uid || !*uid)
        return 0;
    // An index of the ids, so that an import asking for many ids does not
    // scan the table each time; an answer that no longer holds (the entry
    // changed its id) is looked up again.
    if (!xref->uidIndex) {
        xref->uidIndex = new (std::nothrow) IPUidIndex;
        if (!xref->uidIndex)
            return scanForUid(xref, uid);
        for (int i = 0; i < xref->count; i++)
            if (xref->entries[i].uid[0])
                xref->uidIndex->refs.emplace(uidKey(xref->entries[i].uid), xref->entries[i].ref);
    }
    std::string key = uidKey(uid);
    auto found = xref->uidIndex->refs.find(key);
    if (found != xref->uidIndex->refs.end()) {
        int i = ipXRefFind(xref, found->second);
        if (i >= 0 && xref->entries[i].ref == found->second && std::strncmp(xref->entries[i].uid, uid, 19) == 0)
            return found->second;
        xref->uidIndex->refs.erase(found);
    }
    uint32_t ref = scanForUid(xref, uid);
    if (ref)
        xref->uidIndex->refs.emplace(key, ref);
    return ref;
}

int ipXRefSetOLUID(IPDoc* doc, uint32_t ref, const char* text)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i < 0)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Object %d %d not in xref table", ipRefNumber(ref), ipRefGeneration(ref));
    IPXRefEntry& e = xref->entries[i];
    std::strncpy(e.uid, text ? text : "", 19);
    e.uid[19] = 0;
    if (xref->uidIndex && e.uid[0])
        xref->uidIndex->refs.emplace(uidKey(e.uid), e.ref);
    return 0;
}

// ---------------------------------------------------------------------------
// Marks

void ipXRefSetMark(IPDoc* doc, uint32_t ref, int value)
{
    IPXRef* xref = xrefOf(doc);
    if (!ref)
        return;
    int i = ipXRefFind(xref, ref);
    if (i >= 0)
        xref->entries[i].mark = static_cast<uint8_t>(value);
}

int ipXRefGetMark(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    if (!ref)
        return 0;
    int i = ipXRefFind(xref, ref);
    if (i < 0)
        return 0;
    return xref->entries[i].inUse ? xref->entries[i].mark : 1;
}

void ipXRefClearMarks(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref)
        return;
    for (int i = 1; i < xref->count; i++)
        xref->entries[i].mark = 0;
}

// ---------------------------------------------------------------------------
// Numbers

uint32_t ipXRefNewObj(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Document has no cross-reference");
        return 0;
    }
    // A deleted number (free, with its bumped generation recorded) is taken
    // again. The scan starts where one can be: many new objects in a row
    // (an import) would otherwise scan the whole table each.
    int from = 1;
    {
        int lo = 1, hi = xref->count;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (xref->entries[mid].number < xref->reuseFrom)
                lo = mid + 1;
            else
                hi = mid;
        }
        from = lo;
    }
    for (int i = from; i < xref->count; i++) {
        IPXRefEntry& e = xref->entries[i];
        if (!e.inUse && e.ref && e.ref == ipRefMake(e.number, e.generation)) {
            e.inUse = 1;
            e.mark = 0;
            e.kind = 0;
            e.failed = 0;
            e.offset = IP_XREF_IN_MEMORY;
            xref->reuseFrom = e.number + 1;
            return e.ref;
        }
    }
    xref->reuseFrom = xref->count > 0 ? xref->entries[xref->count - 1].number + 1 : 0;
    int number = xref->entries[xref->count - 1].number + 1;
    if (number > IP_REF_MAX_NUMBER) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many index entries");
        return 0;
    }
    IPXRefEntry* e = appendEntry(xref, number);
    if (!e)
        return 0;
    e->inUse = 1;
    e->offset = 1;
    e->ref = ipRefMake(number, 0);
    return e->ref;
}

int ipXRefDeleteObj(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i < 1)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot delete object %d %d", ipRefNumber(ref), ipRefGeneration(ref));
    IPXRefEntry& e = xref->entries[i];
    e.inUse = 0;
    e.kind = 0;
    if (e.number < xref->reuseFrom)
        xref->reuseFrom = e.number;
    // Linked into the free list after the nearest free entry below it.
    int below = 0;
    for (int j = i - 1; j > 0; j--) {
        if (!xref->entries[j].inUse) {
            below = j;
            break;
        }
    }
    e.offset = xref->entries[below].offset;
    xref->entries[below].offset = i;
    if (e.generation >= 1023) {
        // No generation is left to tell a new object from this one: the number
        // is never handed out again.
        e.ref = 0;
    } else {
        e.generation++;
        e.ref = ipRefMake(e.number, e.generation);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Object streams

int64_t ipObjStreamGetOffset(IPStream* stream, int index, int64_t* length)
{
    if (length)
        *length = 0;
    int pairs = 0;
    int64_t* table
        = stream && stream->owner ? objStreamTable(stream->owner, ipStreamGetObjRef(stream), stream, &pairs) : nullptr;
    if (!table || index < 0 || index >= pairs)
        return -1;
    int64_t offset = table[2 * index + 1];
    int64_t next = index + 1 < pairs ? table[2 * index + 3] : -1;
    if (length)
        *length = next > offset ? next - offset : 1000000;
    return offset;
}

IPFeed* ipXRefGetStreamObj(uint32_t ref, IPDoc* doc, int64_t* length)
{
    if (length)
        *length = 0;
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i < 0 || xref->entries[i].kind != 2)
        return nullptr;
    // Longer loops of object streams end at the loading flag of the entries
    // being read (the mark is the save-time clean-up's and may be set).
    if (xref->entries[i].streamNumber == xref->entries[i].number) {
        OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Stream object is referencing itself");
        return nullptr;
    }
    int number = xref->entries[i].number;
    int index = xref->entries[i].indexInStream;
    uint32_t streamRef = ipRefMake(xref->entries[i].streamNumber, 0);
    IPObj* container = xref->entries[i].streamNumber > 0 ? ipDocResolveRef(doc, streamRef) : nullptr;
    IPFeed* feed = nullptr;
    if (container && container->type == IPOBJ_STREAM) {
        IPStream* stream = container->v.stream;
        // The place the entry gives, unless the stream's table names another
        // object there and lists the wanted one elsewhere (files written by
        // some tools number the places wrongly). The entry's number is read.
        int pairs = 0;
        int64_t* table = objStreamTable(doc, streamRef, stream, &pairs);
        if (table && !(index >= 0 && index < pairs && table[2 * index] == number)) {
            for (int k = 0; k < pairs; k++) {
                if (table[2 * k] == number) {
                    index = k;
                    break;
                }
            }
        }
        int64_t n = 0;
        int64_t offset = ipObjStreamGetOffset(stream, index, &n);
        int64_t dataLength = 0;
        const char* data = offset >= 0 ? cachedStreamData(doc, streamRef, stream, &dataLength) : nullptr;
        if (offset >= 0 && data) {
            if (offset < dataLength) {
                int64_t take = std::min(n, dataLength - offset);
                feed = take > 0 ? ipMemFeedCreateBytes(data + offset, static_cast<size_t>(take)) : nullptr;
                if (length)
                    *length = take;
            }
        } else if (offset >= 0 && ipStreamRewind(stream) == 0) {
            char skip[99];
            int64_t left = offset;
            while (left > 0) {
                int k = ipStreamRead(stream, skip, static_cast<int>(std::min<int64_t>(left, sizeof skip)));
                if (k <= 0)
                    break;
                left -= k;
            }
            n = std::min<int64_t>(n, int64_t(64) << 20);
            auto* bytes = left == 0 && n > 0 ? static_cast<char*>(olkmalloc(static_cast<size_t>(n), "ipXRefGetStreamObj"))
                                             : nullptr;
            int64_t got = 0;
            while (bytes && got < n) {
                int k = ipStreamRead(stream, bytes + got, static_cast<int>(std::min<int64_t>(n - got, 1 << 20)));
                if (k <= 0)
                    break;
                got += k;
            }
            ipStreamCloseFiles(stream);
            if (bytes && got > 0)
                feed = ipMemFeedCreateBytes(bytes, static_cast<size_t>(got));
            std::free(bytes);
            if (length)
                *length = got;
        }
    }
    if (!feed)
        return nullptr;
    if (ipFeedReset(feed)) {
        ipFeedClose(feed);
        return nullptr;
    }
    // The object is read as number N generation 0.
    IPParseContext* ctx = doc->parseContext;
    IPObj value;
    ipParseContextPush(ctx, ipObjSetInt(number, &value));
    ipParseContextPush(ctx, ipObjSetInt(0, &value));
    if (ipOpObj(ctx)) {
        ipFeedClose(feed);
        return nullptr;
    }
    return feed;
}

// ---------------------------------------------------------------------------
// Imports

struct IPImportPairs {
    std::unordered_map<uint32_t, uint32_t> refs;
};

namespace {

// The record of a source; found records move to the front, so that an import
// from one source among many finds its record at once.
IPXRefImport* importRecord(IPXRef* xref, const IPDoc* source)
{
    IPXRefImport** link = &xref->imports;
    for (IPXRefImport* r = xref->imports; r; link = &r->next, r = r->next) {
        if (std::strncmp(r->docId, source->docId, 19) != 0)
            continue;
        *link = r->next;
        r->next = xref->imports;
        xref->imports = r;
        return r;
    }
    return nullptr;
}

} // namespace

uint32_t ipXRefMapImport(IPDoc* doc, IPDoc* source, uint32_t sourceRef)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref || !source || !sourceRef)
        return 0;
    if (doc == source)
        return sourceRef;
    if (IPXRefImport* r = importRecord(xref, source)) {
        auto found = r->pairs->refs.find(sourceRef);
        if (found != r->pairs->refs.end())
            return found->second;
    }
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* value = ipDocResolveRef(source, sourceRef);
    olkErrorRestore(&before);
    char uid[32];
    if (!value || (value->type != IPOBJ_DICT && value->type != IPOBJ_STREAM) || !ipObjGetOLUID(uid, value))
        return 0;
    uint32_t here = ipXRefFindByOLUID(doc, uid);
    if (!here)
        return 0;
    if (ipXRefRecordImport(doc, here, source, sourceRef))
        return 0;
    return here;
}

int ipXRefRecordImport(IPDoc* doc, uint32_t ref, IPDoc* source, uint32_t sourceRef)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref || !source)
        return 0;
    IPXRefImport* record = importRecord(xref, source);
    if (!record) {
        record = static_cast<IPXRefImport*>(olkcalloc(sizeof(IPXRefImport), "XRefImports"));
        if (!record)
            return olkGetError();
        record->pairs = new (std::nothrow) IPImportPairs;
        if (!record->pairs) {
            std::free(record);
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "XRefImports");
        }
        std::memcpy(record->docId, source->docId, 19);
        record->next = xref->imports;
        xref->imports = record;
    }
    try {
        if (record->pairs->refs.emplace(sourceRef, ref).second)
            record->count++;
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "XRefImports");
    }
    return 0;
}

void ipXRefFreeImports(IPXRef* xref)
{
    if (!xref)
        return;
    for (IPXRefImport* r = xref->imports; r;) {
        IPXRefImport* next = r->next;
        delete r->pairs;
        std::free(r);
        r = next;
    }
    xref->imports = nullptr;
    delete xref->uidIndex;
    xref->uidIndex = nullptr;
}

IPDict* szGetInfoDict(IPDoc* doc)
{
    if (!doc || !doc->xref)
        return nullptr;
    if (uint32_t ref = ipXRefGetInfoRef(doc)) {
        IPObj* value = ipDocResolveRef(doc, ref);
        if (value && value->type == IPOBJ_DICT && value->v.dict)
            return value->v.dict;
    }
    olkClearError();
    IPDict* info = ipDictCreateIndirect(doc);
    if (!info)
        return nullptr;
    ipXRefSetRootInfo(doc, ipXRefGetRoot(doc), ipDictGetObjRef(info));
    return info;
}
