// A CFF program read into plain tables for the CID-keyed CFF writer: Name,
// Top DICT, String, Global Subr and CharStrings INDEXes, the charset, the
// encoding, the Private DICT and its local subroutines. Every count and
// offset is checked against the bytes before it is used.
#include "iptype1cloadfont.h"

#include "global/core/diag.h"
#include "ipcfftables.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The accessors do no checks of their own, so a caller must ask has() about the range first. It
// subtracts only once at <= size holds, so neither a huge at nor a huge n can wrap the test.
struct Reader {
    const uint8_t* data;
    size_t size;
    bool has(size_t at, size_t n) const { return at <= size && size - at >= n; }
    uint32_t u8(size_t at) const { return data[at]; }
    uint32_t u16(size_t at) const { return (uint32_t(data[at]) << 8) | data[at + 1]; }
    uint32_t offset(size_t at, int offSize) const
    {
        uint32_t v = 0;
        for (int i = 0; i < offSize; i++)
            v = (v << 8) | data[at + static_cast<size_t>(i)];
        return v;
    }
};

// An INDEX at *at: its entries, its offSize; *at moves past it. 0 or the
// error (badOffSize for an offSize outside 1-4).
int readIndex(const Reader& r, size_t* at, std::vector<std::string>* out, int* offSizeOut, int badOffSize,
    const char* badOffSizeMessage)
{
    out->clear();
    if (!r.has(*at, 2))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF INDEX past the end of the program");
    uint32_t count = r.u16(*at);
    // An empty INDEX is just its two count bytes, with no offSize and no offsets, so the cursor
    // moves by 2 and the reported offSize is 0.
    if (count == 0) {
        *at += 2;
        if (offSizeOut)
            *offSizeOut = 0;
        return 0;
    }
    if (!r.has(*at, 3))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF INDEX past the end of the program");
    int offSize = static_cast<int>(r.u8(*at + 2));
    if (offSize < 1 || offSize > 4)
        return OLK_SET_ERROR(badOffSize, "%s", badOffSizeMessage);
    size_t offsets = *at + 3;
    size_t table = static_cast<size_t>(count + 1) * static_cast<size_t>(offSize);
    if (!r.has(offsets, table))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF INDEX past the end of the program");
    // The data starts right after the offset table and its first byte has offset 1, hence the step
    // back by one. With the INDEX at 4, two entries and offSize 1, the offsets sit at 7 to 9, base
    // is 9 and the first data byte is at 10.
    size_t base = offsets + table - 1; // offsets count from 1
    uint32_t previous = r.offset(offsets, offSize);
    if (previous != 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "OffsetArray values inconsistent");
    out->reserve(count);
    for (uint32_t i = 1; i <= count; i++) {
        // Each offset ends one entry and starts the next. Equal neighbours give an empty entry; a
        // smaller one is refused before the subtraction below could wrap. Offsets 1, 4, 4 yield a
        // three-byte string and an empty one.
        uint32_t next = r.offset(offsets + static_cast<size_t>(i) * static_cast<size_t>(offSize), offSize);
        if (next < previous)
            return OLK_SET_ERROR(OLK_E_RANGE, "OffsetArray values inconsistent");
        if (!r.has(base + previous, next - previous))
            return OLK_SET_ERROR(OLK_E_PARSE, "CFF INDEX data past the end of the program");
        out->emplace_back(reinterpret_cast<const char*>(r.data + base + previous), next - previous);
        previous = next;
    }
    *at = base + previous;
    if (offSizeOut)
        *offSizeOut = offSize;
    return 0;
}

// A real's nibbles; false when it runs past the DICT.
bool readReal(const uint8_t* p, size_t n, size_t* at, double* out)
{
    // The nibbles are first spelled out as text and then evaluated. Bytes E1 A5 FF spell -1.5,
    // which becomes mantissa 15 over scale 10 with the sign applied last.
    std::string text;
    bool done = false;
    while (!done) {
        if (*at >= n)
            return false;
        uint8_t b = p[(*at)++];
        for (int shift = 4; shift >= 0 && !done; shift -= 4) {
            int nibble = (b >> shift) & 0xF;
            if (nibble <= 9)
                text.push_back(static_cast<char>('0' + nibble));
            else if (nibble == 0xA)
                text.push_back('.');
            else if (nibble == 0xB)
                text.push_back('E');
            else if (nibble == 0xC)
                text += "E-";
            else if (nibble == 0xE)
                text.push_back('-');
            else if (nibble == 0xF)
                done = true;
            if (text.size() > 64)
                return false;
        }
    }
    // Parsed by hand: strtod would follow the process locale.
    double mantissa = 0, scale = 1;
    bool negative = false, fraction = false;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        i++;
    }
    for (; i < text.size() && text[i] != 'E'; i++) {
        if (text[i] == '.') {
            fraction = true;
            continue;
        }
        mantissa = mantissa * 10 + (text[i] - '0');
        if (fraction)
            scale *= 10;
    }
    double value = mantissa / scale;
    if (i < text.size()) {
        i++;
        bool negExp = i < text.size() && text[i] == '-';
        if (negExp)
            i++;
        int exponent = 0;
        // The loop stops once the exponent reaches 400, which keeps the int from overflowing. Such
        // a power is already outside the range of a double, so it ends as infinity or zero.
        for (; i < text.size() && exponent < 400; i++)
            if (text[i] >= '0' && text[i] <= '9')
                exponent = exponent * 10 + (text[i] - '0');
        value *= std::pow(10.0, negExp ? -exponent : exponent);
    }
    *out = negative ? -value : value;
    // An overflowed value, or zero times an infinite power, fails here. Later range tests on
    // operands can therefore count on finite numbers.
    return std::isfinite(*out);
}

// With untagged set, a subset tag of six characters and a plus is cut from both sides first, so
// ABCDEF+Serif matches Serif. A plus at any other position stays part of the name, and a null b
// matches nothing.
bool nameMatches(const std::string& a, const char* b, bool untagged)
{
    if (!b)
        return false;
    if (!untagged)
        return a == b;
    auto strip = [](const std::string& s) {
        size_t plus = s.find('+');
        return plus == 6 ? s.substr(7) : s;
    };
    return strip(a) == strip(b);
}

// Fills one id per glyph and relies on topDict and numCharStrings being set already. In an
// embedded charset glyph 0 keeps the 0 from assign, since those lists begin with glyph 1.
int readCharset(const Reader& r, const IPType1CFontFile& f, std::vector<int>* out)
{
    size_t n = static_cast<size_t>(f.numCharStrings);
    out->assign(n, 0);
    auto entry = f.topDict.find(IP_CFF_OP_CHARSET);
    double where = entry == f.topDict.end() || entry->second.empty() ? 0 : entry->second[0];
    // Offsets 0, 1 and 2 name predefined charsets instead of a position, and a missing entry
    // counts as 0. Glyphs past the end of the chosen table keep id 0.
    if (where <= 2) {
        const uint16_t* table = kCFFCharsetISOAdobe;
        size_t size = 229;
        if (where == 1) {
            table = kCFFCharsetExpert;
            size = 166;
        } else if (where == 2) {
            table = kCFFCharsetExpertSubset;
            size = 87;
        }
        for (size_t g = 0; g < n && g < size; g++)
            (*out)[g] = table[g];
        return 0;
    }
    if (where >= static_cast<double>(r.size))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF charset past the end of the program");
    size_t at = static_cast<size_t>(where);
    uint32_t format = r.u8(at++);
    size_t g = 1;
    if (format == 0) {
        for (; g < n; g++, at += 2) {
            if (!r.has(at, 2))
                return OLK_SET_ERROR(OLK_E_PARSE, "CFF charset past the end of the program");
            (*out)[g] = static_cast<int>(r.u16(at));
        }
        return 0;
    }
    if (format != 1 && format != 2)
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF charset of unknown format %u", format);
    while (g < n) {
        size_t step = format == 1 ? 3 : 4;
        if (!r.has(at, step))
            return OLK_SET_ERROR(OLK_E_PARSE, "CFF charset past the end of the program");
        uint32_t first = r.u16(at);
        uint32_t left = format == 1 ? r.u8(at + 2) : r.u16(at + 2);
        at += step;
        // left is the number of ids after first, so 34 with left 2 gives 34, 35 and 36. Each range
        // fills at least one glyph, which guarantees that the outer loop ends, and the test on g
        // cuts a range that runs past the last glyph.
        for (uint32_t k = 0; k <= left && g < n; k++, g++)
            (*out)[g] = static_cast<int>(first + k);
    }
    return 0;
}

// Builds the table from character code to glyph index, where 0 means the code has no glyph.
// encodingKind says which case applies: 0 and 1 are the predefined encodings and leave the table
// at zero, 2 is one stored in the program.
int readEncoding(const Reader& r, IPType1CFontFile* f)
{
    f->encoding.assign(256, 0);
    auto entry = f->topDict.find(IP_CFF_OP_ENCODING);
    double where = entry == f->topDict.end() || entry->second.empty() ? 0 : entry->second[0];
    if (where <= 1) {
        f->encodingKind = where == 1 ? 1 : 0;
        return 0;
    }
    if (where >= static_cast<double>(r.size))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF encoding past the end of the program");
    size_t at = static_cast<size_t>(where);
    if (!r.has(at, 2))
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF encoding past the end of the program");
    uint32_t format = r.u8(at) & 0x7F;
    uint32_t count = r.u8(at + 1);
    at += 2;
    f->encodingKind = 2;
    if (format == 1) {
        int glyph = 1;
        for (uint32_t i = 0; i < count; i++, at += 2) {
            if (!r.has(at, 2))
                return OLK_SET_ERROR(OLK_E_PARSE, "CFF encoding past the end of the program");
            uint32_t first = r.u8(at), left = r.u8(at + 1);
            for (uint32_t c = first; c <= first + left && c < 256; c++)
                f->encoding[c] = glyph++;
        }
        return 0;
    }
    // The stored count leaves out glyph 0, hence the + 1. Taking the smaller limit keeps a table
    // longer than the font from naming glyphs that do not exist. A code listed twice ends with the
    // later glyph.
    int glyphs = std::min<int>(f->numCharStrings, static_cast<int>(count) + 1);
    for (int glyph = 1; glyph < glyphs; glyph++, at++) {
        if (!r.has(at, 1))
            return OLK_SET_ERROR(OLK_E_PARSE, "CFF encoding past the end of the program");
        f->encoding[r.u8(at)] = glyph;
    }
    return 0;
}

} // namespace

// Operands pile up until an operator arrives and takes them all. A repeated operator keeps the
// last list, and one without operands stores an empty list even over a default, so callers test
// empty() before reading. On false, out is partly filled.
bool ipType1CParseDictRaw(const uint8_t* p, size_t n, int isPrivate, IPCFFDict* out)
{
    out->clear();
    // The defaults go in first so that the operators read below replace them. With n equal to 0
    // the loop never touches p, which is how the loader gets a default Private DICT from a null
    // pointer.
    if (isPrivate) {
        (*out)[IP_CFF_OP_DEFAULTWIDTHX] = {0};
        (*out)[IP_CFF_OP_NOMINALWIDTHX] = {0};
    } else {
        (*out)[IP_CFF_OP_FONTMATRIX] = {0.001, 0, 0, 0.001, 0, 0};
        (*out)[IP_CFF_OP_FONTBBOX] = {0, 0, 0, 0};
        (*out)[IP_CFF_OP_CHARSET] = {0};
        (*out)[IP_CFF_OP_ENCODING] = {0};
    }
    std::vector<double> operands;
    size_t at = 0;
    while (at < n) {
        uint8_t b = p[at++];
        if (b <= 21) {
            int op = b;
            if (b == 12) {
                if (at >= n)
                    return false;
                // Two-byte operators share the map with one-byte ones by moving up by 1200: bytes
                // 12 36 become key 1236.
                op = 1200 + p[at++];
            }
            (*out)[op] = operands;
            operands.clear();
        } else if (b == 28) {
            if (at + 2 > n)
                return false;
            operands.push_back(static_cast<int16_t>((p[at] << 8) | p[at + 1]));
            at += 2;
        } else if (b == 29) {
            if (at + 4 > n)
                return false;
            operands.push_back(static_cast<int32_t>((uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16)
                | (uint32_t(p[at + 2]) << 8) | p[at + 3]));
            at += 4;
        } else if (b == 30) {
            double v = 0;
            if (!readReal(p, n, &at, &v))
                return false;
            operands.push_back(v);
        } else if (b >= 32 && b <= 246) {
            operands.push_back(static_cast<int>(b) - 139);
        } else if (b >= 247 && b <= 250) {
            if (at >= n)
                return false;
            // Two bytes continue from 108 to 1131, and the 251 to 254 form mirrors this for -108
            // to -1131. Bytes 248 and 10 give 256 + 10 + 108 = 374.
            operands.push_back((static_cast<int>(b) - 247) * 256 + p[at++] + 108);
        } else if (b >= 251 && b <= 254) {
            if (at >= n)
                return false;
            operands.push_back(-(static_cast<int>(b) - 251) * 256 - p[at++] - 108);
        } else {
            return false;
        }
        // A DICT holds few operands per operator; more is damage.
        if (operands.size() > 96)
            return false;
    }
    return true;
}

// Ids below 391 are the standard strings and the rest index the String INDEX, so id 393 is
// strings[2]. A negative id, or one past the end of the INDEX, gives an empty string.
std::string ipType1CStringOf(const IPType1CFontFile* file, int sid)
{
    if (sid >= 0 && sid < 391)
        return kCFFStandardStrings[sid];
    size_t own = static_cast<size_t>(sid - 391);
    return file && sid >= 391 && own < file->strings.size() ? file->strings[own] : std::string();
}

// The Name, Top DICT, String and Global Subr INDEXes follow each other without pointers, so they
// must be read in this order, with at carried from one to the next. The other parts are reached
// through offsets. The caller owns the result and hands it to ipType1CFontFileFree; null means
// failure.
IPType1CFontFile* ipType1cLoadFontFileBytes(const uint8_t* data, size_t size, const char* baseFont)
{
    Reader r {data, size};
    if (!data || size < 4) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF program too short");
        return nullptr;
    }
    auto f = std::make_unique<IPType1CFontFile>();
    f->headerOffSize = static_cast<uint8_t>(r.u8(3));
    size_t at = r.u8(2);
    if (at < 4 || at > size) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF header size out of range");
        return nullptr;
    }
    if (readIndex(r, &at, &f->names, &f->nameOffSize, OLK_E_PARSE, "CFF Name INDEX offset size invalid"))
        return nullptr;
    f->fontIndex = 0;
    bool chosen = false;
    // The whole list is tried for an exact name before a match without tags counts, so an exact
    // name later in the list beats an untagged match earlier. Without a match the first font is
    // used.
    for (int pass = 0; pass < 2 && !chosen; pass++)
        for (size_t i = 0; i < f->names.size() && !chosen; i++)
            if (nameMatches(f->names[i], baseFont, pass == 1)) {
                f->fontIndex = static_cast<int>(i);
                chosen = true;
            }
    std::vector<std::string> tops;
    if (readIndex(r, &at, &tops, &f->topDictOffSize, OLK_E_PARSE, "CFF Top DICT INDEX offset size invalid"))
        return nullptr;
    if (tops.empty() || static_cast<size_t>(f->fontIndex) >= tops.size()) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF program without a Top DICT");
        return nullptr;
    }
    const std::string& top = tops[static_cast<size_t>(f->fontIndex)];
    if (!ipType1CParseDictRaw(reinterpret_cast<const uint8_t*>(top.data()), top.size(), 0, &f->topDict)) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF Top DICT damaged");
        return nullptr;
    }
    if (readIndex(r, &at, &f->strings, &f->stringOffSize, OLK_E_PARSE, "CFF String INDEX offset size invalid")
        || readIndex(r, &at, &f->globalSubrs, &f->globalSubrOffSize, OLK_E_PARSE,
            "CFF Global Subr INDEX offset size invalid"))
        return nullptr;
    auto cs = f->topDict.find(IP_CFF_OP_CHARSTRINGS);
    if (cs == f->topDict.end() || cs->second.empty() || cs->second[0] < 0 || cs->second[0] >= double(size)) {
        OLK_ERROR_OR(OLK_E_PARSE, "CFF program without CharStrings");
        return nullptr;
    }
    size_t csAt = static_cast<size_t>(cs->second[0]);
    if (readIndex(r, &csAt, &f->charStrings, &f->charStringsOffSize, OLK_E_READ_FAILED,
            "Offsize invalid for charstrings"))
        return nullptr;
    // Has to be set before the charset and encoding readers run, since both limit their work by
    // it.
    f->numCharStrings = static_cast<int>(f->charStrings.size());
    if (readCharset(r, *f, &f->charset) || readEncoding(r, f.get()))
        return nullptr;
    auto priv = f->topDict.find(IP_CFF_OP_PRIVATE);
    // A CID-keyed program names its Private DICT in its first Font DICT.
    IPCFFDict fontDict;
    auto fdArray = f->topDict.find(1236);
    // Tried only when the Top DICT has no Private of its own. The entry found is copied into
    // topDict, so the code below treats both kinds alike. A Font DICT that fails to parse leaves
    // priv at end() and leads to the defaults.
    if (priv == f->topDict.end() && fdArray != f->topDict.end() && !fdArray->second.empty()
        && fdArray->second[0] > 0 && fdArray->second[0] < double(size)) {
        size_t fdAt = static_cast<size_t>(fdArray->second[0]);
        std::vector<std::string> fds;
        if (readIndex(r, &fdAt, &fds, nullptr, OLK_E_PARSE, "CFF FDArray INDEX offset size invalid"))
            return nullptr;
        if (!fds.empty()
            && ipType1CParseDictRaw(reinterpret_cast<const uint8_t*>(fds[0].data()), fds[0].size(), 0, &fontDict)) {
            auto named = fontDict.find(IP_CFF_OP_PRIVATE);
            if (named != fontDict.end())
                priv = f->topDict.insert_or_assign(IP_CFF_OP_PRIVATE, named->second).first;
        }
    }
    if (priv == f->topDict.end()) {
        ipType1CParseDictRaw(nullptr, 0, 1, &f->privateDict);
        return f.release();
    }
    if (priv->second.size() < 2) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF Private entry without a size");
        return nullptr;
    }
    // The operands are size first, then offset. Their sum is tested as a double below, where it
    // cannot wrap as a size_t could.
    double privSize = priv->second[0], privAt = priv->second[1];
    if (privSize <= 0) {
        ipType1CParseDictRaw(nullptr, 0, 1, &f->privateDict);
        return f.release();
    }
    if (privAt < 0 || privAt + privSize > double(size)) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF Private DICT past the end of the program");
        return nullptr;
    }
    size_t pAt = static_cast<size_t>(privAt);
    if (!ipType1CParseDictRaw(data + pAt, static_cast<size_t>(privSize), 1, &f->privateDict)) {
        OLK_SET_ERROR(OLK_E_PARSE, "CFF Private DICT damaged");
        return nullptr;
    }
    auto subrs = f->privateDict.find(IP_CFF_OP_SUBRS);
    if (subrs != f->privateDict.end() && !subrs->second.empty()) {
        // Subrs counts from the start of the Private DICT, not of the program: a Private DICT at
        // 900 with Subrs 40 puts the INDEX at 940.
        double where = privAt + subrs->second[0];
        if (subrs->second[0] <= 0 || where >= double(size)) {
            OLK_SET_ERROR(OLK_E_PARSE, "CFF local subroutines past the end of the program");
            return nullptr;
        }
        size_t sAt = static_cast<size_t>(where);
        if (readIndex(r, &sAt, &f->localSubrs, &f->localSubrOffSize, OLK_E_READ_FAILED, "Offsize invalid for subrs"))
            return nullptr;
    }
    return f.release();
}

IPType1CFontFile* ipType1cLoadFontFile(IPDoc* doc, IPStream* stream, IPFont* font)
{
    (void)doc;
    IPObj* base = font && font->dict ? ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    if (!base || !stream) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "BaseFont missing from font");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (ipStreamRewind(stream))
        return nullptr;
    uint8_t block[4096];
    int n;
    constexpr size_t kLimit = size_t(64) << 20;
    while ((n = ipStreamRead(stream, block, sizeof block)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
        if (bytes.size() > kLimit) {
            OLK_SET_ERROR(OLK_E_RANGE, "CFF program larger than 64 MiB");
            return nullptr;
        }
    }
    return ipType1cLoadFontFileBytes(bytes.data(), bytes.size(), ipNameGetStr(base->v.name));
}

void ipType1CFontFileFree(IPType1CFontFile* file)
{
    delete file;
}
