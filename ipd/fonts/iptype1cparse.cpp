// CFF programs (FontFile3 Type1C and CIDFontType0C, and the CFF table of an
// OpenType program) read into the shape of a parsed Type 1 program: a top
// font dictionary with FontInfo, a Private dictionary with its subroutines,
// CharStrings from glyph name (or CID) to charstring bytes, an Encoding array,
// and for CID-keyed programs the Font DICTs, FDSelect and the charset.
//
// Every INDEX count, offSize and offset is checked against the bytes of the
// program before it is used; charsets and encodings stop at the glyph count
// and at code 255.
#include "iprawfont.h"

#include "global/core/diag.h"
#include "ipcfftables.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipstring.h"

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads within the CFF data [0, size).
struct CFFReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Once set it is not cleared. A failed get() also parks pos at the end and returns 0, so later
    // reads fail too and callers can take several values before testing bad once. has() only asks
    // and leaves bad alone.
    bool bad = false;

    bool has(size_t n) const { return pos <= size && size - pos >= n; }
    // An offset equal to size is accepted, since something empty may sit there; the next read then
    // fails. A refused offset leaves pos where it was.
    bool seek(int64_t offset)
    {
        if (offset < 0 || static_cast<uint64_t>(offset) > size) {
            bad = true;
            return false;
        }
        pos = static_cast<size_t>(offset);
        return true;
    }
    uint32_t get(int n)
    {
        if (!has(static_cast<size_t>(n))) {
            bad = true;
            pos = size;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 8) | data[pos++];
        return v;
    }
    uint32_t u8() { return get(1); }
    uint32_t u16() { return get(2); }
};

// An INDEX: its element byte ranges within the data.
struct CFFIndex {
    uint32_t count = 0;
    std::vector<uint32_t> offsets; // count + 1, relative to dataStart, from 0
    size_t dataStart = 0;
    size_t end = 0; // first byte after the INDEX

    size_t start(uint32_t i) const { return dataStart + offsets[i]; }
    // Valid only for neighbours in ascending order, otherwise the subtraction wraps to a huge
    // length. readCFFIndex checks each offset against the last one only, so its callers compare
    // offsets[i + 1] with offsets[i] before they ask for a length.
    size_t length(uint32_t i) const { return offsets[i + 1] - offsets[i]; }
};

// Reads an INDEX at the reader's position; an offSize outside 1-4 records 11
// with the message, offsets that run backwards or past the data fail.
bool readCFFIndex(CFFReader& r, CFFIndex* index, const char* offSizeMessage)
{
    // Only a bad offSize records an error in this function; the other failures return false alone.
    index->count = r.u16();
    if (r.bad)
        return false;
    if (index->count == 0) {
        index->end = r.pos;
        return true;
    }
    uint32_t offSize = r.u8();
    if (offSize < 1 || offSize > 4) {
        OLK_SET_ERROR(OLK_E_READ_FAILED, "%s", offSizeMessage);
        return false;
    }
    size_t n = static_cast<size_t>(index->count) + 1;
    // Tested for the whole table before the resize, so a false count cannot make the loop below
    // run past the data.
    if (!r.has(n * offSize))
        return false;
    index->offsets.resize(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t v = r.get(static_cast<int>(offSize));
        // Stored offsets count from 1 and are kept from 0, so a stored 0 has to be refused before
        // it wraps. Stored 1, 4, 9 become 0, 3, 8: entries of 3 and 5 bytes, with end 8 bytes
        // after dataStart.
        if (v < 1)
            return false;
        index->offsets[i] = v - 1;
    }
    index->dataStart = r.pos;
    // Every offset lies within the data the last one ends.
    uint32_t last = index->offsets[n - 1];
    if (last > r.size - r.pos)
        return false;
    for (uint32_t offset : index->offsets)
        if (offset > last)
            return false;
    index->end = r.pos + last;
    r.pos = index->end;
    return true;
}

// Slots for DICT values that are needed after the DICT has been parsed. Those fed by string ids
// hold an index into the String INDEX, the others an offset, a size or a number. F_COUNT must stay
// last because it sizes DictInfo::v.
enum Field {
    F_VERSION, F_NOTICE, F_COPYRIGHT, F_FULLNAME, F_FAMILYNAME, F_WEIGHT, F_SYNTHETIC, F_POSTSCRIPT, F_BASEFONTNAME,
    F_REGISTRY, F_ORDERING, F_FONTNAME, F_CHARSET, F_ENCODING, F_CHARSTRINGS, F_FDARRAY, F_FDSELECT, F_SUBRS,
    F_PRIVATE_SIZE, F_PRIVATE_OFFSET, F_CIDCOUNT, F_UIDBASE, F_COUNT
};

// -1 marks a value the DICT did not give. Tests in parseCFF lean on that: charset <= 2 and
// encoding <= 1 take an absent entry as the default one. cid comes from operator 1230, or is set
// by parseCFF for a name-keyed program under a CID font.
struct DictInfo {
    int64_t v[F_COUNT];
    bool cid = false;
    DictInfo() { std::fill(v, v + F_COUNT, -1); }
};

// One parse in progress. Its positions count from the first byte of the CFF data, not of a file
// around it. strings is still empty while the top DICT is parsed, because the String INDEX lies
// after it; the program's own string ids are thus noted in DictInfo and resolved later.
struct Parser {
    IPDoc* doc;
    IPRawFont* raw;
    CFFReader r;
    const char* baseFont = nullptr;
    std::vector<std::string> strings; // the String INDEX
};

void putCFFReal(IPDict* d, const char* key, double value)
{
    IPObj v;
    ipDictPut(d, ipNameIntern(key), ipObjSetReal(static_cast<float>(value), &v));
}

// Clamped because casting a double outside the int range is undefined; a DICT real of 1e12 becomes
// 2147483647.
void putCFFInt(IPDict* d, const char* key, double value)
{
    IPObj v;
    double clamped = std::max<double>(INT32_MIN, std::min<double>(INT32_MAX, value));
    ipDictPut(d, ipNameIntern(key), ipObjSetInt(static_cast<int>(clamped), &v));
}

void putBool(IPDict* d, const char* key, bool value)
{
    IPObj v;
    ipDictPut(d, ipNameIntern(key), ipObjSetBool(value ? 1 : 0, &v));
}

void putName(IPDict* d, const char* key, const char* text)
{
    IPObj v;
    ipDictPut(d, ipNameIntern(key), ipObjSetName(text, &v));
}

void putString(IPDoc* doc, IPDict* d, const char* key, const std::string& text)
{
    IPString* s = ipStringCreate(doc->arena, text.data(), static_cast<int>(text.size()));
    IPObj v;
    if (s)
        ipDictPut(d, ipNameIntern(key), ipObjSetString(s, &v));
}

// With delta set, each operand is a step from the value before, so -15 15 400 10 is stored as -15
// 0 400 410. The running sum stays a double and only the stored integer is clamped.
void putArray(IPDoc* doc, IPDict* d, const char* key, const std::vector<double>& ops, bool integers, bool delta)
{
    IPArray* a = ipArrayCreate(doc, 0);
    if (!a)
        return;
    double sum = 0;
    IPObj v;
    for (double x : ops) {
        double value = delta ? (sum += x) : x;
        if (integers)
            ipArrayAppend(a, ipObjSetInt(static_cast<int>(std::max<double>(INT32_MIN, std::min<double>(INT32_MAX, value))), &v));
        else
            ipArrayAppend(a, ipObjSetReal(static_cast<float>(value), &v));
    }
    ipDictPut(d, ipNameIntern(key), ipObjSetArray(a, &v));
}

// A DICT number used as an offset, size or string id: whole values that fit
// a 32-bit field, else -1 (absent), so a hostile real never reaches a cast.
int64_t dictIndex(double value)
{
    return std::isfinite(value) && value >= 0 && value <= 4294967295.0 ? static_cast<int64_t>(value) : -1;
}

const char* standardString(double sid)
{
    return sid >= 0 && sid < 391 ? kCFFStandardStrings[static_cast<int>(sid)] : nullptr;
}

// One DICT operator on the collected operands.
void dictOperator(Parser& p, int op, const std::vector<double>& ops, IPDict* d, IPDict* f, DictInfo* info)
{
    // A missing operand reads as 0, so an operator without operands does not index an empty
    // vector.
    auto first = [&](size_t i = 0) { return i < ops.size() ? ops[i] : 0.0; };
    // Ids from 391 up are the program's own strings and are stored less 391, so id 395 becomes
    // index 4.
    auto sidField = [&](Field field) {
        if (!ops.empty() && first() >= 391)
            info->v[field] = dictIndex(first() - 391);
    };
    // A standard string needs no String INDEX and is put at once, while one of the program's own
    // waits in info. target is null for FontInfo keys met in a Private DICT, which has no
    // FontInfo.
    auto sidOrStandard = [&](Field field, IPDict* target, const char* key) {
        if (ops.empty())
            return;
        if (first() >= 391)
            info->v[field] = dictIndex(first() - 391);
        else if (const char* s = standardString(first()))
            if (target)
                putString(p.doc, target, key, s);
    };
    auto offsetField = [&](Field field) {
        if (!ops.empty())
            info->v[field] = dictIndex(first());
    };
    switch (op) {
    case 0: sidOrStandard(F_VERSION, f, "version"); break;
    case 1: sidField(F_NOTICE); break;
    case 2: sidField(F_FULLNAME); break;
    case 3: sidField(F_FAMILYNAME); break;
    case 4: sidOrStandard(F_WEIGHT, f, "Weight"); break;
    case 5: putArray(p.doc, d, "FontBBox", ops, false, false); break;
    case 6: putArray(p.doc, d, "BlueValues", ops, true, true); break;
    // The value is a single number stored as an array, so only the first operand is kept; the min
    // covers an operator without operands.
    case 10: putArray(p.doc, d, "StdHW", std::vector<double>(ops.begin(), ops.begin() + std::min<size_t>(ops.size(), 1)), false, false); break;
    case 11: putArray(p.doc, d, "StdVW", std::vector<double>(ops.begin(), ops.begin() + std::min<size_t>(ops.size(), 1)), false, false); break;
    case 13: putCFFInt(d, "UniqueID", first()); break;
    case 14: putArray(p.doc, d, "XUID", ops, false, false); break;
    case 15: offsetField(F_CHARSET); break;
    case 16: offsetField(F_ENCODING); break;
    case 17: offsetField(F_CHARSTRINGS); break;
    case 18:
        // Size comes first, then offset. With fewer than two operands neither is set, and a size
        // still at -1 makes loadPrivate fall back to the defaults.
        if (ops.size() >= 2) {
            info->v[F_PRIVATE_SIZE] = dictIndex(ops[0]);
            info->v[F_PRIVATE_OFFSET] = dictIndex(ops[1]);
        }
        break;
    case 19: offsetField(F_SUBRS); break;
    case 20: putCFFReal(d, "defaultWidthX", first()); break;
    case 21: putCFFReal(d, "nominalWidthX", first()); break;
    case 1200: sidField(F_COPYRIGHT); break;
    case 1201: if (f) putBool(f, "isFixedPitch", first() != 0); break;
    case 1202: if (f) putCFFReal(f, "ItalicAngle", first()); break;
    case 1203: if (f) putCFFReal(f, "UnderlinePosition", first()); break;
    case 1204: if (f) putCFFReal(f, "UnderlineThickness", first()); break;
    case 1205: putCFFInt(d, "PaintType", first()); break;
    case 1206: putCFFInt(d, "CharStringType", first()); break;
    case 1207: putArray(p.doc, d, "FontMatrix", ops, false, false); break;
    case 1208: putCFFReal(d, "StrokeWidth", first()); break;
    case 1209: putCFFReal(d, "BlueScale", first()); break;
    case 1210: putCFFReal(d, "BlueShift", first()); break;
    case 1211: putCFFReal(d, "BlueFuzz", first()); break;
    case 1212: putArray(p.doc, d, "StemSnapH", ops, false, true); break;
    case 1213: putArray(p.doc, d, "StemSnapV", ops, false, true); break;
    case 1214: putBool(d, "ForceBold", first() != 0); break;
    case 1215: putCFFReal(d, "ForceBoldThreshold", first()); break;
    case 1216: putCFFReal(d, "lenIV", first()); break;
    case 1217: putCFFInt(d, "LanguageGroup", first()); break;
    case 1218: putCFFReal(d, "ExpansionFactor", first()); break;
    case 1219: putCFFReal(d, "initialRandomSeed", first()); break;
    case 1220: sidField(F_SYNTHETIC); break;
    case 1221: sidOrStandard(F_POSTSCRIPT, d, "PostScript"); break;
    case 1222: sidOrStandard(F_BASEFONTNAME, d, "BaseFontName"); break;
    case 1230:
        // This operator marks the program as CID-keyed; parseCFF then keys the glyphs by number
        // and reads FDSelect instead of building an Encoding.
        info->cid = true;
        if (ops.size() >= 1 && ops[0] >= 391)
            info->v[F_REGISTRY] = dictIndex(ops[0] - 391);
        if (ops.size() >= 2 && ops[1] >= 391)
            info->v[F_ORDERING] = dictIndex(ops[1] - 391);
        if (f && ops.size() >= 3)
            putCFFInt(f, "Supplement", ops[2]);
        break;
    case 1231: if (f) putCFFReal(f, "CIDFontVersion", first()); break;
    case 1232: if (f) putCFFReal(f, "CIDFontRevision", first()); break;
    case 1233: if (f) putCFFReal(f, "CIDFontType", first()); break;
    case 1234: offsetField(F_CIDCOUNT); break;
    case 1235: offsetField(F_UIDBASE); break;
    case 1236: offsetField(F_FDARRAY); break;
    case 1237: offsetField(F_FDSELECT); break;
    case 1238: sidField(F_FONTNAME); break;
    default: break;
    }
}

// Parses the DICT bytes [start, end). A top DICT gets a new top dictionary
// with FontInfo and the defaults; a Private DICT a new Private dictionary.
IPDict* parseDict(Parser& p, size_t start, size_t end, bool isPrivate, DictInfo* info, IPDict** fontInfo)
{
    IPDict* d = ipDictCreate(p.doc);
    if (!d)
        return nullptr;
    IPDict* f = nullptr;
    // The defaults go in before the bytes are read, so a value from the DICT is put later under
    // the same key. An empty range therefore yields just these defaults, which loadPrivate uses
    // for a font without a Private DICT.
    if (!isPrivate) {
        f = ipDictCreate(p.doc);
        if (!f)
            return nullptr;
        IPObj v;
        ipDictPut(d, ipNameIntern("FontInfo"), ipObjSetDict(f, &v));
        if (p.baseFont)
            putName(d, "FontName", p.baseFont);
        putBool(f, "isFixedPitch", false);
        putCFFInt(f, "ItalicAngle", 0);
        putCFFInt(f, "UnderlinePosition", -100);
        putCFFInt(f, "UnderlineThickness", 50);
        putCFFInt(d, "PaintType", 0);
        putCFFInt(d, "CharStringType", 2);
        putArray(p.doc, d, "FontMatrix", {0.001, 0, 0, 0.001, 0, 0}, false, false);
        putArray(p.doc, d, "FontBBox", {0, 0, 0, 0}, true, false);
        putCFFInt(d, "StrokeWidth", 0);
    } else {
        putCFFReal(d, "BlueScale", 0.039625);
        putCFFInt(d, "BlueShift", 7);
        putCFFInt(d, "BlueFuzz", 1);
        putBool(d, "ForceBold", false);
        putCFFInt(d, "ForceBoldThreshold", 0);
        putCFFInt(d, "LanguageGroup", 0);
        putCFFReal(d, "ExpansionFactor", 0.06);
        putCFFInt(d, "initialRandomSeed", 0);
        putCFFInt(d, "defaultWidthX", 0);
        putCFFInt(d, "nominalWidthX", 0);
    }
    if (fontInfo)
        *fontInfo = f;
    std::vector<double> ops;
    CFFReader& r = p.r;
    if (!r.seek(static_cast<int64_t>(start)) || end > r.size)
        return nullptr;
    while (r.pos < end) {
        uint32_t b0 = r.u8();
        // The integer forms join up without gaps: one byte for -107 to 107, two bytes for 108 to
        // 1131 and for -1131 to -108. Bytes 252 and 4 give -256 - 4 - 108 = -368.
        if (b0 >= 32 && b0 <= 246) {
            ops.push_back(static_cast<double>(b0) - 139);
        } else if (b0 >= 247 && b0 <= 250) {
            ops.push_back((static_cast<double>(b0) - 247) * 256 + r.u8() + 108);
        } else if (b0 >= 251 && b0 <= 254) {
            ops.push_back(-(static_cast<double>(b0) - 251) * 256 - r.u8() - 108);
        } else if (b0 == 28) {
            ops.push_back(static_cast<int16_t>(r.u16()));
        } else if (b0 == 29) {
            ops.push_back(static_cast<int32_t>(r.get(4)));
        } else if (b0 == 30) {
            std::string text;
            bool done = false;
            while (!done && r.pos < end) {
                uint32_t byte = r.u8();
                for (int half = 0; half < 2 && !done; half++) {
                    uint32_t nib = half == 0 ? byte >> 4 : byte & 0xF;
                    // At 29 characters further digits are skipped, but the nibbles are still
                    // walked until 0xF, so that r.pos ends behind the number and the next byte is
                    // read as a new token.
                    if (text.size() >= 29 && nib != 0xF)
                        continue;
                    switch (nib) {
                    case 0xA: text += '.'; break;
                    case 0xB: text += 'e'; break;
                    case 0xC: text += "e-"; break;
                    case 0xD: break;
                    case 0xE: text += '-'; break;
                    case 0xF: done = true; break;
                    default: text += static_cast<char>('0' + nib); break;
                    }
                }
            }
            double value = 0;
            // from_chars ignores the locale, and for text it cannot use or a result out of range
            // it leaves value at 0.
            std::from_chars(text.data(), text.data() + text.size(), value);
            ops.push_back(value);
        } else if (b0 == 255) {
            // reserved
        } else {
            int op = static_cast<int>(b0);
            if (b0 == 12)
                op = 1200 + static_cast<int>(r.u8());
            dictOperator(p, op, ops, d, f, info);
            ops.clear();
        }
        // Covers the reads above that did not look at bad, and stops a DICT that stacks up
        // operands without an operator.
        if (r.bad || ops.size() > 200)
            return nullptr;
    }
    return d;
}

// An id past the end of the String INDEX gives an empty string, which the callers treat as no
// name.
std::string sidText(const Parser& p, uint32_t sid)
{
    if (sid < 391)
        return kCFFStandardStrings[sid];
    size_t i = sid - 391;
    return i < p.strings.size() ? p.strings[i] : std::string();
}

// The Name INDEX: the font to read. -1 for a malformed name.
int fontIndex(Parser& p, const CFFIndex& names, const char* wanted)
{
    if (names.count == 0)
        return -1;
    // With a single font, or no name to look for, the names do not matter and are not checked.
    if (!wanted || names.count == 1)
        return 0;
    auto name = [&](uint32_t i) {
        return std::string(reinterpret_cast<const char*>(p.r.data + names.start(i)), names.length(i));
    };
    // Exact names come first. An over-long name only ends this pass, so an exact match before it
    // still wins; the second pass then turns that name into -1 unless a looser match comes
    // earlier.
    for (uint32_t i = 0; i < names.count; i++) {
        if (names.offsets[i + 1] < names.offsets[i])
            return -1;
        if (names.length(i) > 127)
            break;
        if (name(i) == wanted)
            return static_cast<int>(i);
    }
    for (uint32_t i = 0; i < names.count; i++) {
        if (names.offsets[i + 1] < names.offsets[i] || names.length(i) > 127)
            return -1;
        std::string n = name(i);
        // The looser match cuts everything up to the first plus and accepts a name that occurs
        // anywhere in the wanted one: ABCDEF+Serif is found in Serif-Bold. The first such entry
        // wins, and with none the first font is used.
        size_t plus = n.find('+');
        if (plus != std::string::npos)
            n = n.substr(plus + 1);
        if (!n.empty() && std::strstr(wanted, n.c_str()))
            return static_cast<int>(i);
    }
    return 0;
}

// A Type 2 charstring calls subroutine k by the number k minus this bias, which keeps many call
// numbers short. With 500 subroutines the bias is 107, so operand -107 calls number 0; from 1240
// subroutines on it is 1131.
int bias(uint32_t count)
{
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

// The Private DICT and its local subroutines into *dict and subrs.
bool loadPrivate(Parser& p, const DictInfo& top, IPDict** privateDict, std::vector<int64_t>* subrs)
{
    int64_t size = top.v[F_PRIVATE_SIZE];
    int64_t offset = top.v[F_PRIVATE_OFFSET];
    DictInfo info;
    // An absent entry (-1) and a size of 0 both end here, with an empty range that leaves only the
    // defaults.
    if (size < 1) {
        *privateDict = parseDict(p, 0, 0, true, &info, nullptr);
        return *privateDict != nullptr;
    }
    if (offset < 0 || offset > static_cast<int64_t>(p.r.size) || size > static_cast<int64_t>(p.r.size) - offset)
        return false;
    IPDict* d = parseDict(p, static_cast<size_t>(offset), static_cast<size_t>(offset + size), true, &info, nullptr);
    if (!d)
        return false;
    *privateDict = d;
    if (info.v[F_SUBRS] >= 0) {
        // Subrs is relative to the Private DICT, unlike the offsets in the top DICT, which count
        // from the start of the CFF data.
        if (!p.r.seek(offset + info.v[F_SUBRS]))
            return false;
        CFFIndex index;
        if (!readCFFIndex(p.r, &index, "Offsize invalid for subrs index"))
            return false;
        if (index.count == 0)
            return true;
        putCFFInt(d, "Bias", bias(index.count));
        // Two slots for each subroutine, position and length, both within the CFF data. No bytes
        // are copied here; ipType1CLoadSubr cuts them out on demand.
        subrs->resize(static_cast<size_t>(index.count) * 2);
        for (uint32_t i = 0; i < index.count; i++) {
            if (index.offsets[i + 1] < index.offsets[i])
                return false;
            (*subrs)[i * 2] = static_cast<int64_t>(index.start(i));
            (*subrs)[i * 2 + 1] = static_cast<int64_t>(index.length(i));
        }
        IPArray* a = ipArrayCreate(p.doc, 0);
        if (!a)
            return false;
        IPObj v;
        // The Subrs array in the dictionary gets a null for each subroutine, so its length matches
        // the INDEX while the bytes stay in the program until asked for.
        for (uint32_t i = 0; i < index.count; i++)
            ipArrayAppend(a, ipObjSetNull(&v));
        ipDictPut(d, ipNameIntern("Subrs"), ipObjSetArray(a, &v));
    }
    return true;
}

// Copies the leading letters, digits, underscores and dots into out and drops the rest: A.alt-1
// becomes A.alt. The result tells only whether the full name is shorter than 60, so true can come
// with an empty out and callers must test for that.
bool validName(const std::string& name, std::string* out)
{
    size_t n = 0;
    while (n < name.size()) {
        char c = name[n];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            break;
        n++;
    }
    *out = name.substr(0, n);
    return name.size() < 60;
}

// Fills raw in the order the format lays things out: the header and the Name, Top DICT, String and
// Global Subr INDEXes follow each other, and the rest hangs on offsets from the top DICT. A
// non-zero return can leave raw partly filled, so the caller has to discard it.
int parseCFF(IPDoc* doc, IPFont* font, IPRawFont* raw, const uint8_t* data, size_t size, const char* wanted)
{
    Parser p {doc, raw, CFFReader {data, size}, nullptr, {}};
    IPObj* base = font && font->dict ? ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    p.baseFont = base && base->v.name ? base->v.name->text : nullptr;
    CFFReader& r = p.r;
    r.get(4);
    if (r.bad)
        return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
    // The header is taken to be 4 bytes long.
    CFFIndex names;
    if (!readCFFIndex(r, &names, "Offsize invalid for name index"))
        return olkErrorOr(OLK_E_PARSE);
    int chosen = fontIndex(p, names, wanted);
    if (chosen < 0)
        return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
    CFFIndex tops;
    if (!readCFFIndex(r, &tops, "Offsize invalid for top dict")
        || static_cast<uint32_t>(chosen) >= tops.count)
        return olkErrorOr(OLK_E_PARSE);
    // Kept because parseDict moves the reader into the chosen DICT, while the String INDEX begins
    // after the whole Top DICT INDEX.
    size_t afterTops = tops.end;
    if (tops.offsets[static_cast<size_t>(chosen) + 1] < tops.offsets[static_cast<size_t>(chosen)])
        return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
    DictInfo top;
    IPDict* fontInfo = nullptr;
    IPDict* topDict = parseDict(p, tops.start(static_cast<uint32_t>(chosen)),
        tops.start(static_cast<uint32_t>(chosen)) + tops.length(static_cast<uint32_t>(chosen)), false, &top, &fontInfo);
    if (!topDict)
        return olkErrorOr(OLK_E_PARSE);
    raw->fontDict = topDict;
    raw->fontInfo = fontInfo;
    // String INDEX
    r.seek(static_cast<int64_t>(afterTops));
    CFFIndex strings;
    if (!readCFFIndex(r, &strings, "Offsize invalid for string index"))
        return olkErrorOr(OLK_E_PARSE);
    for (uint32_t i = 0; i < strings.count; i++) {
        if (strings.offsets[i + 1] < strings.offsets[i])
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
        p.strings.emplace_back(reinterpret_cast<const char*>(data + strings.start(i)), strings.length(i));
    }
    // The names the top DICT gave by SID, each distinct string once, the
    // first key in this order winning.
    {
        struct Key {
            Field field;
            bool info;
            const char* key;
        };
        static const Key keys[] = {{F_VERSION, true, "version"}, {F_NOTICE, true, "Notice"},
            {F_COPYRIGHT, true, "Copyright"}, {F_FULLNAME, true, "FullName"}, {F_FAMILYNAME, true, "FamilyName"},
            {F_WEIGHT, true, "Weight"}, {F_POSTSCRIPT, false, "PostScript"}, {F_BASEFONTNAME, false, "BaseFontName"},
            {F_REGISTRY, false, "Registry"}, {F_ORDERING, false, "Ordering"}, {F_FONTNAME, false, "FontName"}};
        std::vector<int64_t> stored;
        for (const Key& k : keys) {
            int64_t at = top.v[k.field];
            if (at < 0 || at >= static_cast<int64_t>(p.strings.size()))
                continue;
            // If FullName and FamilyName both point at string 4, only FullName is stored.
            if (std::find(stored.begin(), stored.end(), at) != stored.end())
                continue;
            stored.push_back(at);
            putString(doc, k.info ? fontInfo : topDict, k.key, p.strings[static_cast<size_t>(at)]);
        }
    }
    // Global subroutines
    CFFIndex gsubrs;
    if (!readCFFIndex(r, &gsubrs, "Offsize invalid for global subrs"))
        return olkErrorOr(OLK_E_PARSE);
    if (gsubrs.count > 0) {
        // This Bias belongs to the global subroutines; loadPrivate puts the one for the local
        // subroutines under the same key in the Private dictionary.
        putCFFInt(topDict, "Bias", bias(gsubrs.count));
        IPArray* a = ipArrayCreate(doc, 0);
        if (!a)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj v;
        for (uint32_t i = 0; i < gsubrs.count; i++) {
            if (gsubrs.offsets[i + 1] < gsubrs.offsets[i])
                return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
            IPString* s = ipStringCreate(doc->arena, reinterpret_cast<const char*>(data + gsubrs.start(i)),
                static_cast<int>(gsubrs.length(i)));
            if (!s)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            ipArrayAppend(a, ipObjSetString(s, &v));
        }
        ipDictPut(topDict, ipNameIntern("GSubrs"), ipObjSetArray(a, &v));
    }
    // CharStrings
    if (top.v[F_CHARSTRINGS] < 0 || !r.seek(top.v[F_CHARSTRINGS]))
        return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
    CFFIndex charStrings;
    if (!readCFFIndex(r, &charStrings, "Offsize invalid for charstrings index"))
        return olkErrorOr(OLK_E_PARSE);
    uint32_t n = charStrings.count;
    std::vector<IPString*> programs(n, nullptr);
    for (uint32_t i = 0; i < n; i++) {
        // Equal offsets fail here too, because a charstring needs at least one byte; the other
        // INDEXes read in this function allow empty entries.
        if (charStrings.offsets[i + 1] <= charStrings.offsets[i])
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
        programs[i] = ipStringCreate(doc->arena, reinterpret_cast<const char*>(data + charStrings.start(i)),
            static_cast<int>(charStrings.length(i)));
        if (!programs[i])
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Charset: the SID (or CID) of every glyph.
    std::vector<int32_t> ids(n, 0);
    int64_t charsetOffset = top.v[F_CHARSET];
    // An absent charset (-1) is read as ISOAdobe, the same as 0. A glyph beyond the predefined
    // table gets -1, which leaves it without a name in a name-keyed font.
    if (charsetOffset <= 2) {
        const uint16_t* table = kCFFCharsetISOAdobe;
        size_t length = 229;
        if (charsetOffset == 1) {
            table = kCFFCharsetExpert;
            length = 166;
        } else if (charsetOffset == 2) {
            table = kCFFCharsetExpertSubset;
            length = 87;
        }
        for (uint32_t i = 0; i < n; i++)
            ids[i] = i < length ? table[i] : -1;
    } else {
        if (!r.seek(charsetOffset))
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
        uint32_t format = r.u8();
        // Glyph 0 is not listed in a stored charset, so filling starts at 1 and ids[0] stays 0.
        uint32_t g = 1;
        if (format == 0) {
            while (g < n && !r.bad)
                ids[g++] = static_cast<int32_t>(r.u16());
        } else if (format == 1 || format == 2) {
            while (g < n && !r.bad) {
                uint32_t first = r.u16();
                uint32_t left = format == 1 ? r.u8() : r.u16();
                if (r.bad)
                    break;
                for (uint32_t k = 0; k <= left && g < n; k++)
                    ids[g++] = static_cast<int32_t>(first + k);
            }
        } else {
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
        }
        if (r.bad)
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
    }
    // A name-keyed program under a CID font is reached by glyph index: each
    // CID selects the glyph of that index, whatever the glyph's name.
    // Its glyphs keep their names too, for the accents they build from them.
    IPDict* named = nullptr;
    if (!top.cid && font && (font->typeFlags & IP_FONT_CIDTYPE0)) {
        named = ipDictCreate(doc);
        if (!named)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Must run before ids is overwritten with glyph numbers below, since the names come from
        // the charset ids. cut is declared outside the expression because name may point into it.
        for (uint32_t i = 1; i < n; i++) {
            std::string cut;
            const char* name = ids[i] >= 0 && ids[i] < 391 ? kCFFStandardStrings[ids[i]]
                : ids[i] >= 391 && validName(sidText(p, static_cast<uint32_t>(ids[i])), &cut) ? cut.c_str()
                                                                                              : nullptr;
            IPObj v;
            if (name && *name)
                ipDictPut(named, ipNameIntern(name), ipObjSetString(programs[i], &v));
        }
        // From here on the font is handled as CID-keyed: the CharStrings keys are numbers and no
        // Encoding is built. With ids[i] equal to i, CID 7 selects glyph 7.
        top.cid = true;
        for (uint32_t i = 0; i < n; i++)
            ids[i] = static_cast<int32_t>(i);
    }
    IPDict* cs = ipDictCreate(doc);
    if (!cs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Names by glyph index for the encoding step. An entry stays empty when the glyph got no key,
    // and nameOf then answers .notdef.
    std::vector<std::string> glyphNames(std::max<uint32_t>(n, 256));
    IPObj v;
    for (uint32_t i = 0; i < n; i++) {
        std::string key;
        if (top.cid) {
            // CIDs become decimal text, so CID 17 is stored under the key 17. Glyph 0 is forced to
            // 0 whatever the charset says.
            key = std::to_string(i == 0 ? 0 : ids[i]);
        } else if (i == 0) {
            key = ".notdef";
        } else if (ids[i] >= 0 && ids[i] < 391) {
            key = kCFFStandardStrings[ids[i]];
        } else if (ids[i] >= 391) {
            std::string cut;
            // The glyph is left out of CharStrings instead of failing the font. A name of 60 or
            // more characters, one that starts with an unusable character and an id without a
            // string all end here.
            if (!validName(sidText(p, static_cast<uint32_t>(ids[i])), &cut) || cut.empty())
                continue;
            key = cut;
        } else {
            continue;
        }
        glyphNames[i] = key;
        ipDictPut(cs, ipNameIntern(key.c_str()), ipObjSetString(programs[i], &v));
    }
    raw->charStrings = cs;
    ipDictPut(topDict, ipNameIntern("CharStrings"), ipObjSetDict(cs, &v));
    if (named)
        ipDictPut(topDict, ipNameIntern("NamedCharStrings"), ipObjSetDict(named, &v));
    ipRawFontSetGlyphNameStyle(raw);

    if (!top.cid) {
        IPArray* encoding = ipArrayCreate(doc, 0);
        if (!encoding)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::vector<std::string> codes(256, ".notdef");
        int64_t encodingOffset = top.v[F_ENCODING];
        // Absent (-1) and 0 both mean the standard encoding. The predefined tables give a string
        // id for each code, so the names come from the standard strings and not from this font's
        // glyphs.
        if (encodingOffset <= 1) {
            const uint16_t* table = encodingOffset == 1 ? kCFFExpertEncoding : kCFFStandardEncoding;
            for (int c = 0; c < 256; c++)
                codes[static_cast<size_t>(c)] = kCFFStandardStrings[table[c]];
        } else {
            if (!r.seek(encodingOffset))
                return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
            uint32_t format = r.u8();
            auto nameOf = [&](uint32_t glyph) { return glyph < n && !glyphNames[glyph].empty() ? glyphNames[glyph] : std::string(".notdef"); };
            if ((format & 1) == 0) {
                uint32_t count = r.u8();
                // count leaves out glyph 0, and the limit n keeps a long table within the font.
                // With count 10 and 6 glyphs, only glyphs 1 to 5 take a code.
                uint32_t upto = std::min<uint32_t>(count + 1, n);
                for (uint32_t g = 1; g < upto && !r.bad; g++) {
                    uint32_t code = r.u8();
                    if (!r.bad)
                        codes[code] = nameOf(g);
                }
            } else {
                raw->encodingFormat1 = 1;
                uint32_t ranges = r.u8();
                uint32_t g = 1;
                for (uint32_t k = 0; k < ranges && !r.bad; k++) {
                    uint32_t first = r.u8();
                    uint32_t left = r.u8();
                    // The glyph number is not stored; g runs on across the ranges. A first range
                    // of 65 with left 2 gives codes 65 to 67 the glyphs 1 to 3.
                    for (uint32_t c = first; c <= first + left && c < 256 && g < n && !r.bad; c++)
                        codes[c] = nameOf(g++);
                }
            }
        }
        for (const std::string& name : codes)
            ipArrayAppend(encoding, ipObjSetName(name.c_str(), &v));
        ipDictPut(topDict, ipNameIntern("Encoding"), ipObjSetArray(encoding, &v));
        raw->encoding = encoding;
    } else {
        if (top.v[F_FDARRAY] >= 0) {
            if (!r.seek(top.v[F_FDARRAY]))
                return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
            CFFIndex fds;
            if (!readCFFIndex(r, &fds, "Offsize invalid for font dict index"))
                return olkErrorOr(OLK_E_PARSE);
            raw->fdArray.resize(fds.count);
            for (uint32_t i = 0; i < fds.count; i++) {
                if (fds.offsets[i + 1] < fds.offsets[i])
                    return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
                // Only the byte range is kept; ipType1CLoadFDPrivate parses the Font DICT when it
                // is first asked for.
                raw->fdArray[i] = IPCFFFontDict {nullptr, {}, static_cast<int64_t>(fds.start(i)),
                    static_cast<int64_t>(fds.length(i))};
            }
            raw->fdCount = static_cast<int32_t>(fds.count);
        }
        raw->fdSelect.assign(n, -1);
        if (top.v[F_FDSELECT] >= 0 && r.seek(top.v[F_FDSELECT])) {
            uint32_t format = r.u8();
            auto select = [&](uint32_t glyph, uint32_t fd) {
                // A Font DICT beyond the array leaves the glyph without one.
                if (glyph < n)
                    raw->fdSelect[glyph] = fd < static_cast<uint32_t>(raw->fdCount) ? static_cast<int32_t>(fd) : -1;
            };
            if (format == 0) {
                for (uint32_t g = 0; g < n && !r.bad; g++) {
                    uint32_t fd = r.u8();
                    if (!r.bad)
                        select(g, fd);
                }
            } else if (format == 3) {
                uint32_t ranges = r.u16();
                // Three bytes for each range plus the two-byte sentinel, checked together so that
                // the loop below needs no test.
                if (r.has(static_cast<size_t>(ranges) * 3 + 2)) {
                    std::vector<std::pair<uint32_t, uint32_t>> list;
                    for (uint32_t k = 0; k < ranges; k++) {
                        uint32_t first = r.u16();
                        uint32_t fd = r.u8();
                        list.emplace_back(first, fd);
                    }
                    uint32_t sentinel = r.u16();
                    for (size_t k = 0; k < list.size(); k++) {
                        // A range ends where the next begins, and the sentinel closes the last.
                        // Starts 0 for Font DICT 0 and 120 for Font DICT 1 with sentinel 300 put
                        // glyphs 0 to 119 in the first and 120 to 299 in the second.
                        uint32_t end = k + 1 < list.size() ? list[k + 1].first : sentinel;
                        for (uint32_t g = list[k].first; g < end && g < n; g++)
                            select(g, list[k].second);
                    }
                }
            }
        }
        raw->charset = ids;
        raw->glyphCount = static_cast<int32_t>(n);
        if (!raw->charset.empty())
            raw->charset[0] = 0;
    }
    // For a CID-keyed program whose top DICT has no Private this yields the defaults and adds no
    // local subroutines; ipType1CLoadSubr turns to currentSubrs when localSubrs is empty.
    if (!loadPrivate(p, top, &raw->privateDict, &raw->localSubrs))
        return olkErrorOr(OLK_E_PARSE);
    ipDictPut(topDict, ipNameIntern("Private"), ipObjSetDict(raw->privateDict, &v));
    IPObj* paint = ipDictGetQuietStr(topDict, "PaintType", IPOBJ_INT);
    // PaintType 2 means outlined glyphs; another value, or a missing entry, counts as filled.
    raw->filled = paint && paint->v.i == 2 ? 0 : 1;
    raw->type = IP_PROGRAM_TYPE1C;
    return 0;
}

} // namespace

// Needs raw->programData to be loaded. cffOffset and cffLength mark the CFF part within it, and
// the positions that parseCFF stores in localSubrs and fdArray count from cffOffset, which is 0
// for a bare CFF program. A null wantedName selects the first font.
int ipType1CParse(IPDoc* doc, IPFont* font, IPRawFont* raw, const char* wantedName)
{
    if (!doc || !raw)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipType1CParse");
    const uint8_t* data = raw->programData.data();
    size_t size = raw->programData.size();
    if (size >= 4 && std::memcmp(data, "OTTO", 4) == 0) {
        uint32_t offset = 0, length = 0;
        if (int rc = ipTrueTypeFindCFF(data, size, &offset, &length))
            return rc;
        // The CFF table of an OpenType program is CFF, never OpenType again.
        if (length >= 4 && std::memcmp(data + offset, "OTTO", 4) == 0)
            return OLK_SET_ERROR(OLK_E_PARSE, "corrupt type1 font");
        raw->cffOffset = offset;
        raw->cffLength = length;
        return parseCFF(doc, font, raw, data + offset, length, wantedName);
    }
    raw->cffOffset = 0;
    raw->cffLength = static_cast<uint32_t>(size);
    return parseCFF(doc, font, raw, data, size, wantedName);
}

// Returns null, with the raw font freed, when loading or parsing fails, and null before creating
// one when the FontFile3 stream or BaseFont is absent. BaseFont also selects the font within the
// program.
IPRawFont* ipType1CLoadRawFont(IPDoc* doc, IPFont* font, IPDict* descriptor)
{
    IPObj* file3 = descriptor ? ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_STREAM) : nullptr;
    if (!doc || !file3 || !font || !font->dict)
        return nullptr;
    IPObj* base = ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME);
    if (!base)
        return nullptr;
    IPRawFont* raw = ipRawFontCreate(doc, IP_PROGRAM_TYPE1C);
    if (!raw)
        return nullptr;
    int rc = ipRawFontLoadProgramData(raw, file3->v.stream);
    if (!rc)
        rc = ipType1CParse(doc, font, raw, base->v.name->text);
    if (rc) {
        ipRawFontFree(doc, raw);
        return nullptr;
    }
    return raw;
}

// Returns the Font DICT, with its Private dictionary put under the key Private, and keeps it in
// fdArray so that later calls get the same one.
IPDict* ipType1CLoadFDPrivate(IPDoc* doc, IPRawFont* raw, int index)
{
    if (!doc || !raw || index < 0 || index >= raw->fdCount || index >= static_cast<int>(raw->fdArray.size()))
        return nullptr;
    IPCFFFontDict& fd = raw->fdArray[static_cast<size_t>(index)];
    if (fd.dict)
        return fd.dict;
    // The reader is rebuilt over the CFF part alone, since the ranges stored in fdArray count from
    // there.
    Parser p {doc, raw, CFFReader {raw->programData.data() + raw->cffOffset, raw->cffLength}, nullptr, {}};
    DictInfo info;
    IPDict* fontInfo = nullptr;
    if (fd.offset < 0 || fd.length < 0 || fd.offset + fd.length > static_cast<int64_t>(raw->cffLength))
        return nullptr;
    IPDict* d = parseDict(p, static_cast<size_t>(fd.offset), static_cast<size_t>(fd.offset + fd.length), false, &info, &fontInfo);
    if (!d)
        return nullptr;
    IPDict* priv = nullptr;
    if (!loadPrivate(p, info, &priv, &fd.subrs) || !priv)
        return nullptr;
    IPObj v;
    ipDictPut(d, ipNameIntern("Private"), ipObjSetDict(priv, &v));
    // Set last, so a load that failed on the way leaves it null and the next call tries again.
    fd.dict = d;
    return d;
}

// index is the plain position in the INDEX; the bias of a charstring call has to be added before
// this. It works on the pairs that loadPrivate stored, so index 3 reads slots 6 and 7. Each
// successful call creates a string from the program bytes.
IPString* ipType1CLoadSubr(IPDoc* doc, IPRawFont* raw, int index)
{
    if (!doc || !raw || index < 0)
        return nullptr;
    // currentSubrs is consulted only when the font has no local subroutines of its own, and it may
    // be null.
    const std::vector<int64_t>* subrs = !raw->localSubrs.empty() ? &raw->localSubrs : raw->currentSubrs;
    if (!subrs || static_cast<size_t>(index) * 2 + 1 >= subrs->size())
        return nullptr;
    int64_t offset = (*subrs)[static_cast<size_t>(index) * 2];
    int64_t length = (*subrs)[static_cast<size_t>(index) * 2 + 1];
    if (offset < 0 || length < 0 || offset + length > static_cast<int64_t>(raw->cffLength))
        return nullptr;
    return ipStringCreate(doc->arena, reinterpret_cast<const char*>(raw->programData.data() + raw->cffOffset + offset),
        static_cast<int>(length));
}
