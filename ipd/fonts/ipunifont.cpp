// The UniFont: the outline file that draws any character for fonts nothing
// else serves. The file stays open with the document; each character reads
// its record again.
#include "ipunifont.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfpath.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipglyph.h"
#include "ipmemfeed.h"
#include "ipparsecontext.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Buffers for such a line hold one character more, because readLine writes a closing zero even
// when it gives up on a line that is too long.
constexpr int kHeaderLineMax = 99; // a glyph header or index line
constexpr int kDictWindow = 256; // the dictionary lies within these bytes
// The length in a glyph header is checked against this before the buffer is allocated, so a false
// length cannot ask for more than 1 MB.
constexpr int64_t kGlyphMax = 1 << 20; // the largest glyph record read
constexpr int kMinIndexLine = 4; // "0 0\n"
// The missing glyph, in thousandths of an em: a square of 300 at 100, 100.
const char kMissingGlyph[] = "100 100 300 300 re f";

// One hexadecimal number: optional blanks, then digits (at most 16); the
// position after it in *end. False without digits.
bool parseHex(const char* s, uint64_t* value, const char** end)
{
    while (*s == ' ' || *s == '\t')
        s++;
    uint64_t v = 0;
    int digits = 0;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else
            break;
        // Sixteen digits fill the 64 bits exactly. A seventeenth is refused rather than shifting
        // the first one out, even when the leading digits are zeros.
        if (++digits > 16)
            return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (!digits)
        return false;
    *value = v;
    // A caller that does not care what follows the number passes null here.
    if (end)
        *end = s;
    return true;
}

// Reads one line (without its end) of at most max characters. 1 for a line,
// 0 at the end of the file before any character, -1 for a longer line.
int readLine(FILE* file, char* line, int max)
{
    int n = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            break;
        // A CR ends the line alone or together with an LF. Any other character after it already
        // belongs to what follows and is put back, since the file position after a glyph header is
        // where its data begin.
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        // The rest of a long line stays unread, so the next call would start in its middle. The
        // callers therefore take -1 as a format error and do not read on.
        if (n >= max) {
            line[n] = 0;
            return -1;
        }
        line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    // An empty line inside the file still counts as a line; only the end of the file with nothing
    // read before it gives 0.
    return (c == EOF && n == 0) ? 0 : 1;
}

bool seekTo(FILE* file, int64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// ---------------------------------------------------------------------------
// Glyph drawings: path operators only. Points go through the matrix and into
// the outline as offsets from the point before (after a closepath, from the
// start of the subpath), as every glyph outline holds them.

struct GlyphReader {
    IPFontPath* path;
    // Set by ipUniFontGetCharPath before reading: the font's matrix times 1000 for a record, the
    // identity for the missing glyph.
    IPMatrix m; // glyph space to thousandths of an em
    float lx = 0, ly = 0; // the last point written
    float sx = 0, sy = 0; // the subpath's start (transformed)
    // Kept as it was before the matrix, because the v operator hands it back to emit as a control
    // point, and emit applies the matrix itself.
    float cx = 0, cy = 0; // the current point, untransformed (v and y)
    bool any = false;
    // Tells a segment that could not be stored from a drawing that is malformed; readGlyph picks
    // its error by it.
    bool failed = false;
};

// Maps one to three points through the matrix and writes them as one segment, each point as its
// distance from the one before. With the identity, the missing glyph's corners (100,100),
// (400,100), (400,400), (100,400) are written as 100 100, 300 0, 0 300 and -300 0. False means the
// drawing has to be given up, since the last point may already have moved.
bool emit(GlyphReader& r, int kind, const float* points, int pairs)
{
    float numbers[6];
    for (int i = 0; i < pairs; i++) {
        float x = points[i * 2], y = points[i * 2 + 1];
        float tx = r.m.a * x + r.m.c * y + r.m.e;
        float ty = r.m.b * x + r.m.d * y + r.m.f;
        // Huge operands can overflow a float in the matrix step. The failed flag stays unset, so
        // this ends as a format error and not as a lack of memory.
        if (!std::isfinite(tx) || !std::isfinite(ty))
            return false;
        numbers[i * 2] = tx - r.lx;
        numbers[i * 2 + 1] = ty - r.ly;
        r.lx = tx;
        r.ly = ty;
    }
    if (!ipFontPathAddSegment(r.path, kind, numbers, pairs * 2)) {
        r.failed = true;
        return false;
    }
    // A later closepath brings the last point back here, so the start is kept in mapped
    // coordinates.
    if (kind == IP_SEG_MOVETO) {
        r.sx = r.lx;
        r.sy = r.ly;
    }
    r.cx = points[pairs * 2 - 2];
    r.cy = points[pairs * 2 - 1];
    r.any = true;
    return true;
}

// Closes the subpath and moves the last written point back to its start, from where the next
// offsets are measured. An h before any segment is accepted and writes nothing.
bool closeSub(GlyphReader& r)
{
    if (!r.any)
        return true;
    if (!ipFontPathAddSegment(r.path, IP_SEG_CLOSEPATH, nullptr, 0)) {
        r.failed = true;
        return false;
    }
    r.lx = r.sx;
    r.ly = r.sy;
    return true;
}

// A number in PDF syntax (C locale whatever the process's locale).
bool parsePdfNumber(const char* s, size_t n, float* out)
{
    size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // A scale of zero means no decimal point has been seen. After the point it holds the weight of
    // the next digit: "-12.5" gives 12, then 5 * 0.1 more, and the sign is applied at the end.
    double v = 0, scale = 0;
    int digits = 0;
    for (; i < n; i++) {
        if (s[i] >= '0' && s[i] <= '9') {
            if (scale) {
                v += (s[i] - '0') * scale;
                scale /= 10;
            } else {
                v = v * 10 + (s[i] - '0');
            }
            digits++;
        } else if (s[i] == '.' && !scale) {
            scale = 0.1;
        } else {
            // A second point, an exponent or a letter glued to the number ends up here, so "1e3"
            // and "20m" are both refused.
            return false;
        }
    }
    // A sign or a point alone is no number, while "5." and ".5" both are.
    if (!digits)
        return false;
    *out = static_cast<float>(negative ? -v : v);
    return std::isfinite(*out);
}

// White space alone separates tokens here. Brackets and slashes stay part of their token, which
// then matches no operator and makes the drawing fail.
bool isDelimiter(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Reads a drawing into the path. 0 (an empty drawing leaves the path without
// segments), or 14 for anything that is not a path.
int readGlyph(GlyphReader& r, const char* data, size_t length)
{
    // Six operands are the most an operator here takes, for c; a seventh number is refused before
    // it is stored.
    float stack[6];
    int count = 0;
    bool painted = false;
    size_t i = 0;
    auto notPath = [&]() { return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Expected path from Unifont glyph"); };
    // Reading stops at the first fill operator, and whatever follows it in the record is not
    // looked at.
    while (i < length && !painted) {
        if (isDelimiter(data[i])) {
            i++;
            continue;
        }
        if (data[i] == '%') {
            while (i < length && data[i] != '\n' && data[i] != '\r')
                i++;
            continue;
        }
        size_t start = i;
        while (i < length && !isDelimiter(data[i]))
            i++;
        const char* token = data + start;
        size_t n = i - start;
        char c0 = token[0];
        if ((c0 >= '0' && c0 <= '9') || c0 == '-' || c0 == '+' || c0 == '.') {
            float value;
            if (!parsePdfNumber(token, n, &value) || count >= 6)
                return notPath();
            stack[count++] = value;
            continue;
        }
        std::string op(token, n);
        bool ok = true;
        // Each operator needs exactly its own number of operands, and those that continue a
        // subpath also need an earlier segment. A wrong count falls through to the final refusal.
        if (op == "m" && count == 2) {
            ok = emit(r, IP_SEG_MOVETO, stack, 1);
        } else if (op == "l" && count == 2 && r.any) {
            ok = emit(r, IP_SEG_LINETO, stack, 1);
        } else if (op == "c" && count == 6 && r.any) {
            ok = emit(r, IP_SEG_CURVETO, stack, 3);
        } else if (op == "v" && count == 4 && r.any) {
            // For v the current point serves as the first control point.
            float p[6] = {r.cx, r.cy, stack[0], stack[1], stack[2], stack[3]};
            ok = emit(r, IP_SEG_CURVETO, p, 3);
        } else if (op == "y" && count == 4 && r.any) {
            // For y the end point serves as the second control point as well.
            float p[6] = {stack[0], stack[1], stack[2], stack[3], stack[2], stack[3]};
            ok = emit(r, IP_SEG_CURVETO, p, 3);
        } else if (op == "h" && count == 0) {
            ok = closeSub(r);
        } else if (op == "re" && count == 4) {
            float x = stack[0], y = stack[1], w = stack[2], h = stack[3];
            // Four corners starting at x, y; the closepath draws the fourth side. The rectangle
            // 100 100 300 300 ends at 400, 400.
            float corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
            ok = emit(r, IP_SEG_MOVETO, corners, 1) && emit(r, IP_SEG_LINETO, corners + 2, 1)
                && emit(r, IP_SEG_LINETO, corners + 4, 1) && emit(r, IP_SEG_LINETO, corners + 6, 1)
                && closeSub(r);
            r.cx = x;
            r.cy = y;
        } else if ((op == "f" || op == "F" || op == "f*") && count == 0) {
            painted = true;
        } else {
            return notPath();
        }
        // emit and closeSub return false for two reasons, and the failed flag decides which error
        // the caller sees.
        if (!ok)
            return r.failed ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : notPath();
        count = 0;
    }
    // Operands without an operator, or a path never painted, draw nothing
    // that a content reader would take for a path object.
    if (!painted && r.any)
        return notPath();
    return 0;
}

// The document holds at most one UniFont record; null means it is not loaded, or that there is no
// document.
IPUniFont* record(IPDoc* doc)
{
    return doc ? static_cast<IPUniFont*>(doc->uniFont) : nullptr;
}

// Gives an empty string when no folder is set, which ipFontLoadUniFont treats like a file that
// cannot be opened. A setting that does not name a folder is taken as the path of the file itself.
std::string uniFontPath()
{
    const char* dir = ipGetUnicodeMapDir();
    if (!dir || !*dir)
        return std::string();
    std::string path = dir;
    struct stat st;
    // A folder setting holds the file under its usual name.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        path += "/unifont";
    return path;
}

// Releases the record with its index and its open file, but not the raw font, which the callers
// deal with. The record comes from calloc, so one that is only partly filled can be passed too.
void freeUniFont(IPUniFont* uni)
{
    if (!uni)
        return;
    if (uni->file)
        olkFclose(uni->file);
    std::free(uni->xrefs);
    std::free(uni);
}

} // namespace

// Compares the first 19 bytes of the file with its signature. A shorter file fails in the read.
int ipUniFontReadHeader(IPUniFont* uni)
{
    if (!uni || !uni->file)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipUniFontReadHeader");
    char head[20] = {};
    if (!seekTo(uni->file, 0) || std::fread(head, 1, 19, uni->file) != 19
        || std::memcmp(head, "UniFont Format File", 19) != 0)
        return OLK_SET_ERROR_RAW(OLK_E_UNEXPECTED_FORMAT, "ipFontLoadUniFont");
    return 0;
}

// Reads the table that says where each character's record starts. Its first line holds the entry
// count in hexadecimal after a colon, so ": 1F" announces 31 entries; each further line is a code,
// a space and a file offset. The table in the record is replaced only once the whole new one has
// been read.
int ipUniFontReadIndex(IPUniFont* uni, int64_t offset)
{
    if (!uni || !uni->file)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipUniFontReadIndex");
    char line[kHeaderLineMax + 1];
    // The offset comes from up to 64 bits of hexadecimal text, so it may be negative after the
    // cast; it is checked before any seek.
    if (offset < 0 || offset >= uni->fileSize || !seekTo(uni->file, offset)
        || readLine(uni->file, line, kHeaderLineMax) != 1)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Offsets in UniFont");
    const char* colon = std::strchr(line, ':');
    uint64_t count = 0;
    if (!colon || !parseHex(colon + 1, &count, nullptr))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Offsets in UniFont");
    // Each entry takes a line of at least four bytes: a count the rest of the
    // file cannot hold is false.
    if (count > static_cast<uint64_t>((uni->fileSize - offset) / kMinIndexLine))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Offsets in UniFont");
    // An empty index still gets one entry of memory, so that a null pointer can only mean failure.
    auto* xrefs = static_cast<IPUniXRef*>(std::calloc(count ? count : 1, sizeof(IPUniXRef)));
    if (!xrefs)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "UniXRefs");
    for (uint64_t i = 0; i < count; i++) {
        int got = readLine(uni->file, line, kHeaderLineMax);
        if (got == 0) {
            std::free(xrefs);
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "EOF reading UniXref");
        }
        uint64_t code = 0, at = 0;
        const char* end = nullptr;
        // A line that was too long leaves space null and is refused with the malformed ones.
        const char* space = got == 1 ? std::strchr(line, ' ') : nullptr;
        // The code must end exactly at the first space, so a line with a leading blank fails. "41
        // 1A3" gives the code 0x41 and the offset 0x1A3, which is 419.
        if (!space || !parseHex(line, &code, &end) || end != space || !parseHex(space, &at, nullptr)
            || code > 0x10FFFF || at >= static_cast<uint64_t>(uni->fileSize)) {
            std::free(xrefs);
            return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Bad XREF entry '%s'", line);
        }
        xrefs[i].code = static_cast<uint32_t>(code);
        xrefs[i].offset = static_cast<uint32_t>(at);
    }
    // ipUniFontGetCharPath searches by halving and needs ascending codes. A code listed twice
    // stays twice, and the search finds whichever copy the sort puts first.
    std::sort(xrefs, xrefs + count, [](const IPUniXRef& a, const IPUniXRef& b) { return a.code < b.code; });
    std::free(uni->xrefs);
    uni->xrefs = xrefs;
    uni->count = static_cast<int32_t>(count);
    return 0;
}

// Parses the dictionary after the file's first line with the document's shared parse context,
// takes the FontMatrix from it and makes it the raw font's dictionary. The context gets its kind
// and its object count back before any result is judged.
int ipUniFontReadDict(IPUniFont* uni)
{
    if (!uni || !uni->file || !uni->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipUniFontReadDict");
    char line[kDictWindow + 1];
    if (!seekTo(uni->file, 0))
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "ipUniFontReadDict");
    // The first line ends somewhere; its length does not matter.
    int c;
    while ((c = std::fgetc(uni->file)) != EOF && c != '\n') {
    }
    size_t n = std::fread(line, 1, kDictWindow, uni->file);
    IPParseContext* ctx = ipDocGetParseContext(uni->doc);
    IPFeed* feed = n ? ipMemFeedCreateBytes(line, n) : nullptr;
    // Until the stream takes the feed over, a feed that was created has to be closed here by hand.
    if (!ctx || !feed) {
        if (feed)
            ipFeedClose(feed);
        return n ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dictionary required for Unifont");
    }
    IPStream stream {};
    stream.owner = uni->doc;
    ipStreamSetFeed(&stream, feed);
    // Objects that were already in the context belong to someone else; this count marks where the
    // new ones begin.
    int before = ipParseContextCount(ctx);
    int oldKind = ipParseContextSetKind(ctx, IP_PARSE_OBJECTS);
    int rc = ipFeedReset(feed) ? olkErrorOr(OLK_E_READ_FAILED) : ipParseStream(ctx, &stream, 0);
    ipParseContextSetKind(ctx, oldKind);
    ipStreamCloseFeed(&stream);
    // The dictionary is the first object the run left: what follows it in
    // the window (a glyph record's start) may leave more.
    IPObj top {};
    int left = ipParseContextCount(ctx) - before;
    bool haveTop = left > 0;
    // Peek counts from the newest object. If the run left a dictionary and then a number, left is
    // 2 and index 1 is the dictionary. The object is copied because the discard below removes it
    // from the context.
    if (haveTop)
        top = *ipParseContextPeek(ctx, left - 1);
    // Whatever the run left goes: the document's context is shared.
    if (ipParseContextCount(ctx) > before)
        ipParseContextDiscard(ctx, ipParseContextCount(ctx) - before);
    if (rc)
        return rc;
    if (!haveTop || top.type != IPOBJ_DICT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dictionary required for Unifont");
    IPDict* dict = top.v.dict;
    IPArray* matrix = ipDictGetQuietArray(dict, "FontMatrix");
    float values[6];
    bool good = matrix && matrix->count == 6;
    for (int i = 0; good && i < 6; i++)
        good = ipObjToReal(&values[i], &matrix->items[i]) == 0 && std::isfinite(values[i]);
    // An error left by a number that did not convert is cleared first, so the caller sees the
    // missing key instead.
    if (!good) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "No FontMatrix in UniFont");
    }
    uni->fontMatrix = {values[0], values[1], values[2], values[3], values[4], values[5]};
    if (uni->rawFont)
        uni->rawFont->fontDict = dict;
    return 0;
}

// Opens the file once for each document and returns the same raw font on later calls. Header,
// index and dictionary are read in that order, and the record is attached to the document only
// when all three succeed; a failed load leaves nothing behind, so the next call tries again. A
// file that cannot be opened gives null with no error set.
IPRawFont* ipFontLoadUniFont(IPDoc* doc, IPFont* font)
{
    if (!doc)
        return nullptr;
    if (IPUniFont* uni = record(doc))
        return uni->rawFont;
    std::string path = uniFontPath();
    FILE* file = path.empty() ? nullptr : olkFopen(path.c_str(), "rb");
    if (!file) {
        olkClearError();
        return nullptr;
    }
    auto* uni = static_cast<IPUniFont*>(std::calloc(1, sizeof(IPUniFont)));
    IPRawFont* raw = uni ? ipRawFontCreate(doc, IP_PROGRAM_UNIFONT) : nullptr;
    if (!raw) {
        olkFclose(file);
        std::free(uni);
        if (!olkGetError())
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "UniFont");
        return nullptr;
    }
    uni->doc = doc;
    uni->file = file;
    uni->rawFont = raw;
    raw->fontDict = font ? font->dict : nullptr;
    int rc = 0;
    // The index offset sits in the last 8 bytes, so a smaller file cannot be read at all.
    if (fseeko(file, 0, SEEK_END) != 0 || (uni->fileSize = ftello(file)) < 8)
        rc = OLK_SET_ERROR_RAW(OLK_E_UNEXPECTED_FORMAT, "ipFontLoadUniFont");
    if (!rc)
        rc = ipUniFontReadHeader(uni);
    if (!rc) {
        // The index offset: one token in the last 8 bytes.
        char tail[9] = {};
        uint64_t offset = 0;
        const char* end = nullptr;
        if (!seekTo(file, uni->fileSize - 8) || std::fread(tail, 1, 8, file) != 8)
            rc = OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "XREF start missing from UniFont");
        else {
            // Line ends become blanks, so that one before the digits is skipped and one after them
            // ends the token: "00012F4" and a line end give 0x12F4, which is 4852.
            for (char& c : tail)
                if (c == '\r' || c == '\n')
                    c = ' ';
            if (!parseHex(tail, &offset, &end) || (*end && *end != ' '))
                rc = OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "XREF start missing from UniFont");
            else
                rc = ipUniFontReadIndex(uni, static_cast<int64_t>(offset));
        }
    }
    if (!rc)
        rc = ipUniFontReadDict(uni);
    if (rc) {
        // The record does not own the raw font, so each of them is released on its own.
        ipRawFontFree(doc, raw);
        freeUniFont(uni);
        return nullptr;
    }
    raw->filled = 1;
    doc->uniFont = uni;
    return raw;
}

// Looks the code up, reads its record from the open file and turns the drawing into an outline.
// The path has to come in empty, because offsets are counted from 0, 0 and segments already there
// would pass for drawn ones. Null comes without a new error for a space and for an empty drawing.
IPVisPath* ipUniFontGetCharPath(IPDoc* doc, IPFontPath* path, int code)
{
    IPUniFont* uni = record(doc);
    if (!uni) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unifont not loaded");
        return nullptr;
    }
    if (!path) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipUniFontGetCharPath");
        return nullptr;
    }
    if (code == 32)
        return nullptr;
    const IPUniXRef* begin = uni->xrefs;
    const IPUniXRef* end = begin + uni->count;
    // Finds the first code not below the wanted one, which may be a different character or the end
    // of the table; hence the checks before it is used.
    const IPUniXRef* hit = std::lower_bound(begin, end, static_cast<uint32_t>(code),
        [](const IPUniXRef& x, uint32_t c) { return x.code < c; });
    std::vector<char> data;
    GlyphReader r;
    r.path = path;
    if (code >= 0 && hit != end && hit->code == static_cast<uint32_t>(code)) {
        char line[kHeaderLineMax + 1];
        int got = seekTo(uni->file, hit->offset) ? readLine(uni->file, line, kHeaderLineMax) : 0;
        const char* space = got == 1 ? std::strchr(line, ' ') : nullptr;
        uint64_t length = 0;
        // The drawing starts right after the header line, and its length is the second number
        // there, in hexadecimal. The length must fit into the rest of the file before any memory
        // is taken.
        int64_t at = got == 1 ? static_cast<int64_t>(ftello(uni->file)) : -1;
        if (!space || !parseHex(space, &length, nullptr) || at < 0 || length > static_cast<uint64_t>(kGlyphMax)
            || static_cast<int64_t>(length) > uni->fileSize - at) {
            OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Bad glyph data in UniFont '%s'", got == 1 ? line : "");
            return nullptr;
        }
        data.resize(static_cast<size_t>(length));
        if (length && std::fread(data.data(), 1, data.size(), uni->file) != data.size()) {
            OLK_SET_ERROR(OLK_E_READ_FAILED, "Bad glyph data in UniFont '%s'", line);
            return nullptr;
        }
        // Glyph units to thousandths of an em.
        const IPMatrix& fm = uni->fontMatrix;
        // With a matrix of 0.0005 the factor is 0.5, so a glyph 2000 units wide comes out as 1000.
        r.m = {fm.a * 1000, fm.b * 1000, fm.c * 1000, fm.d * 1000, fm.e * 1000, fm.f * 1000};
    } else {
        // The closing zero of the string is left out. This square is already in thousandths, so it
        // takes the identity and not the font's matrix.
        data.assign(kMissingGlyph, kMissingGlyph + sizeof kMissingGlyph - 1);
        r.m = {1, 0, 0, 1, 0, 0};
    }
    if (readGlyph(r, data.data(), data.size()))
        return nullptr;
    if (!path->firstSegment)
        return nullptr;
    IPVisPath* outline = ipFontPathMakeOutline(nullptr, path);
    if (!outline && !olkGetError())
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "UniFont glyph");
    return outline;
}

// Closes the file and detaches the record; a later ipFontLoadUniFont would open it afresh.
void ipFreeUniFont(IPDoc* doc)
{
    IPUniFont* uni = record(doc);
    if (!uni)
        return;
    // The raw font is one of the document's programs, freed with them.
    uni->rawFont = nullptr;
    freeUniFont(uni);
    doc->uniFont = nullptr;
}
