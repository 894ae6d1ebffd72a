// CFF programs built here byte by byte: DICT operand encodings, subroutine
// biases, predefined and custom charsets and encodings, CID-keyed programs
// with FDSelect formats 0 and 3, Private DICTs, the choice among several
// fonts, OpenType wrapping, and the errors of bad INDEXes and charstrings.
#include "ipd_support.h"
#include "ipfont.h"
#include "iprawfont.h"

#include <string>
#include <vector>

namespace {

std::string bytesOf(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// An INDEX of offSize 4 (or the given one).
std::string index(const std::vector<std::string>& items, int offSize = 4)
{
    std::string s;
    s += static_cast<char>(items.size() >> 8);
    s += static_cast<char>(items.size() & 0xFF);
    if (items.empty())
        return s;
    s += static_cast<char>(offSize);
    uint32_t offset = 1;
    auto put = [&](uint32_t v) {
        for (int i = offSize - 1; i >= 0; i--)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(offset);
    for (const std::string& item : items) {
        offset += static_cast<uint32_t>(item.size());
        put(offset);
    }
    for (const std::string& item : items)
        s += item;
    return s;
}

// A DICT integer of fixed size (operator 29).
std::string num(int32_t v)
{
    return bytesOf({29, (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF});
}

std::string op(int code)
{
    return code >= 1200 ? bytesOf({12, code - 1200}) : bytesOf({code});
}

// The parts of a program; build() lays them out and fills the offsets.
struct CFF {
    std::vector<std::string> names {"Test"};
    std::string topExtra; // more top DICT entries
    std::vector<std::string> strings;
    std::vector<std::string> gsubrs;
    std::vector<std::string> charStrings {bytesOf({14}), bytesOf({14}), bytesOf({14})};
    int charsetOffset = 0; // 0, 1, 2, or -1 for the custom bytes below
    std::string charsetBytes;
    int encodingOffset = 0; // 0, 1, or -1 for the custom bytes below
    std::string encodingBytes;
    std::string privateDict; // its bytes; empty: size 0
    std::vector<std::string> subrs;
    bool cid = false;
    std::vector<std::string> fontDicts; // CID: Font DICTs (their Private entries added)
    std::string fdSelectBytes;

    std::string build() const
    {
        // Fixed-size top DICT: every offset written with operator 29.
        auto top = [&](size_t charset, size_t encoding, size_t charStringsAt, size_t privAt, size_t fdArray,
                       size_t fdSelect) {
            std::string d;
            if (cid)
                d += num(391) + num(392) + num(0) + op(1230);
            d += topExtra;
            d += num(static_cast<int32_t>(charset)) + op(15);
            if (!cid)
                d += num(static_cast<int32_t>(encoding)) + op(16);
            d += num(static_cast<int32_t>(charStringsAt)) + op(17);
            d += num(static_cast<int32_t>(privateDict.size())) + num(static_cast<int32_t>(privAt)) + op(18);
            if (cid)
                d += num(static_cast<int32_t>(fdArray)) + op(1236) + num(static_cast<int32_t>(fdSelect)) + op(1237);
            return d;
        };
        std::vector<std::string> allStrings = strings;
        if (cid) {
            allStrings.insert(allStrings.begin(), "Ordering");
            allStrings.insert(allStrings.begin(), "Registry");
        }
        std::string head = bytesOf({1, 0, 4, 4}) + index(names);
        size_t topSize = index({top(0, 0, 0, 0, 0, 0)}).size();
        std::string rest = index(allStrings) + index(gsubrs);
        size_t at = head.size() + topSize + rest.size();
        size_t charset = static_cast<size_t>(charsetOffset);
        std::string body;
        if (charsetOffset < 0) {
            charset = at + body.size();
            body += charsetBytes;
        }
        size_t encoding = static_cast<size_t>(std::max(encodingOffset, 0));
        if (encodingOffset < 0) {
            encoding = at + body.size();
            body += encodingBytes;
        }
        size_t charStringsAt = at + body.size();
        body += index(charStrings);
        size_t privAt = at + body.size();
        body += privateDict;
        body += index(subrs);
        size_t fdArray = 0, fdSelect = 0;
        if (cid) {
            fdSelect = at + body.size();
            body += fdSelectBytes;
            std::vector<std::string> dicts;
            for (const std::string& fd : fontDicts)
                dicts.push_back(fd + num(static_cast<int32_t>(privateDict.size())) + num(static_cast<int32_t>(privAt)) + op(18));
            fdArray = at + body.size();
            body += index(dicts);
        }
        return head + index({top(charset, encoding, charStringsAt, privAt, fdArray, fdSelect)}) + rest + body;
    }
};

class CFFPrograms : public IpdTest
{
protected:
    int parse(const std::string& bytes, IPRawFont* raw, const char* wanted = nullptr)
    {
        raw->programData.assign(bytes.begin(), bytes.end());
        olkClearError();
        return ipType1CParse(doc, nullptr, raw, wanted);
    }

    std::vector<std::string> keys(IPDict* d)
    {
        std::vector<std::string> out;
        for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
            out.push_back(ipDictEntryGetKey(e));
        return out;
    }

    std::string encodingAt(IPRawFont* raw, int code)
    {
        IPObj* v = raw->encoding ? ipArrayGet(raw->encoding, code) : nullptr;
        return v && v->type == IPOBJ_NAME ? v->v.name->text : "?";
    }

    std::vector<float> reals(IPDict* d, const char* key)
    {
        std::vector<float> out;
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_ARRAY);
        for (int i = 0; v && i < v->v.array->count; i++)
            out.push_back(ipNumberToReal(&v->v.array->items[i]));
        return out;
    }
};

TEST_F(CFFPrograms, DictOperandsAndPrivateDefaults)
{
    CFF cff;
    // XUID from 139, 247 0, 251 0, 28 FF 9C and the real 1E-2.
    cff.topExtra = bytesOf({139, 247, 0, 251, 0, 28, 0xFF, 0x9C, 30, 0x1C, 0x2F}) + op(14);
    IPRawFont raw;
    ASSERT_EQ(parse(cff.build(), &raw), 0) << olkGetErrorMessage();
    std::vector<float> xuid = reals(raw.fontDict, "XUID");
    ASSERT_EQ(xuid.size(), 5u);
    EXPECT_FLOAT_EQ(xuid[0], 0);
    EXPECT_FLOAT_EQ(xuid[1], 108);
    EXPECT_FLOAT_EQ(xuid[2], -108);
    EXPECT_FLOAT_EQ(xuid[3], -100);
    EXPECT_FLOAT_EQ(xuid[4], 0.01f);
    // A Private DICT of size 0 still has the defaults.
    ASSERT_NE(raw.privateDict, nullptr);
    EXPECT_FLOAT_EQ(ipNumberToReal(ipDictGetQuietStr(raw.privateDict, "BlueScale", -1)), 0.039625f);
    EXPECT_EQ(ipNumberToInt(ipDictGetQuietStr(raw.privateDict, "BlueShift", -1)), 7);
    EXPECT_EQ(raw.type, IP_PROGRAM_TYPE1C);
    EXPECT_EQ(raw.filled, 1);

    // BlueValues 10 5 20 5 are stored as running sums; local subroutines.
    cff.privateDict = bytesOf({149, 144, 159, 144}) + op(6) + num(0) + op(19);
    cff.subrs = {bytesOf({11}), bytesOf({11})};
    // The Subrs offset counts from the Private DICT: its own size.
    cff.privateDict = bytesOf({149, 144, 159, 144}) + op(6) + num(static_cast<int32_t>(cff.privateDict.size())) + op(19);
    IPRawFont priv;
    ASSERT_EQ(parse(cff.build(), &priv), 0) << olkGetErrorMessage();
    std::vector<float> blues = reals(priv.privateDict, "BlueValues");
    EXPECT_EQ(blues, (std::vector<float> {10, 15, 35, 40}));
    EXPECT_EQ(ipNumberToInt(ipDictGetQuietStr(priv.privateDict, "Bias", -1)), 107);
    ASSERT_EQ(priv.localSubrs.size(), 4u);
    IPString* subr = ipType1CLoadSubr(doc, &priv, 1);
    ASSERT_NE(subr, nullptr);
    EXPECT_EQ(ipStringGetLength(subr), 1);
    EXPECT_EQ(ipType1CLoadSubr(doc, &priv, 2), nullptr);
}

TEST_F(CFFPrograms, SubroutineBiases)
{
    for (auto [count, bias] : {std::pair {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}}) {
        CFF cff;
        cff.gsubrs.assign(static_cast<size_t>(count), bytesOf({11}));
        IPRawFont raw;
        ASSERT_EQ(parse(cff.build(), &raw), 0) << count;
        EXPECT_EQ(ipNumberToInt(ipDictGetQuietStr(raw.fontDict, "Bias", -1)), bias) << count;
        IPObj* gsubrs = ipDictGetQuietStr(raw.fontDict, "GSubrs", IPOBJ_ARRAY);
        ASSERT_NE(gsubrs, nullptr);
        EXPECT_EQ(gsubrs->v.array->count, count);
    }
}

TEST_F(CFFPrograms, CharsetsAndEncodings)
{
    struct Case {
        const char* name;
        int offset;
        std::string bytes;
        std::vector<std::string> glyphs; // CharStrings keys in byte order
    };
    std::vector<Case> cases = {
        {"ISOAdobe", 0, "", {".notdef", "exclam", "space"}},
        {"Expert", 1, "", {".notdef", "exclamsmall", "space"}},
        {"ExpertSubset", 2, "", {".notdef", "dollaroldstyle", "space"}},
        {"format 0 with a custom name cut at a hyphen", -1, bytesOf({0, 0, 34, 1, 135}), {".notdef", "A", "a"}},
        {"format 1 range", -1, bytesOf({1, 0, 34, 1}), {".notdef", "A", "B"}},
        {"format 2 range", -1, bytesOf({2, 0, 66, 0, 5}), {".notdef", "a", "b"}},
    };
    for (const Case& c : cases) {
        CFF cff;
        cff.charsetOffset = c.offset;
        cff.charsetBytes = c.bytes;
        cff.strings = {"a-b"};
        IPRawFont raw;
        ASSERT_EQ(parse(cff.build(), &raw), 0) << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(keys(raw.charStrings), c.glyphs) << c.name;
    }

    // Encodings: Standard, Expert, format 0, format 1 with the supplement bit.
    CFF cff;
    cff.charsetOffset = -1;
    cff.charsetBytes = bytesOf({0, 0, 34, 0, 35});
    IPRawFont standard;
    ASSERT_EQ(parse(cff.build(), &standard), 0);
    EXPECT_EQ(encodingAt(&standard, 65), "A");
    EXPECT_EQ(encodingAt(&standard, 32), "space");
    cff.encodingOffset = 1;
    IPRawFont expert;
    ASSERT_EQ(parse(cff.build(), &expert), 0);
    EXPECT_EQ(encodingAt(&expert, 0x21), "exclamsmall");
    cff.encodingOffset = -1;
    cff.encodingBytes = bytesOf({0, 2, 200, 0});
    IPRawFont format0;
    ASSERT_EQ(parse(cff.build(), &format0), 0);
    EXPECT_EQ(encodingAt(&format0, 200), "A");
    EXPECT_EQ(encodingAt(&format0, 0), "B"); // code 0 is a code like the others
    EXPECT_EQ(encodingAt(&format0, 65), ".notdef");
    cff.encodingBytes = bytesOf({0x81, 1, 250, 10, 1, 65, 66});
    IPRawFont format1;
    ASSERT_EQ(parse(cff.build(), &format1), 0);
    EXPECT_EQ(format1.encodingFormat1, 1);
    EXPECT_EQ(encodingAt(&format1, 250), "A");
    EXPECT_EQ(encodingAt(&format1, 251), "B");
    EXPECT_EQ(encodingAt(&format1, 252), ".notdef"); // no glyph left; 255 is the last code
    EXPECT_EQ(encodingAt(&format1, 65), ".notdef"); // supplements add nothing
}

TEST_F(CFFPrograms, CidKeyedWithFdSelect)
{
    CFF cff;
    cff.cid = true;
    cff.charsetOffset = -1;
    cff.charsetBytes = bytesOf({2, 0, 100, 0, 1}); // CIDs 100, 101
    cff.fontDicts = {"", ""};
    cff.fdSelectBytes = bytesOf({0, 1, 0, 7});
    IPRawFont raw;
    ASSERT_EQ(parse(cff.build(), &raw), 0) << olkGetErrorMessage();
    EXPECT_EQ(keys(raw.charStrings), (std::vector<std::string> {"0", "100", "101"}));
    EXPECT_EQ(raw.charset, (std::vector<int32_t> {0, 100, 101}));
    EXPECT_EQ(raw.fdCount, 2);
    // A Font DICT index beyond the array leaves the glyph without one.
    EXPECT_EQ(raw.fdSelect, (std::vector<int32_t> {1, 0, -1}));
    IPDict* fd = ipType1CLoadFDPrivate(doc, &raw, 1);
    ASSERT_NE(fd, nullptr);
    EXPECT_NE(ipDictGetQuietDict(fd, "Private"), nullptr);
    EXPECT_EQ(ipType1CLoadFDPrivate(doc, &raw, 2), nullptr);
    IPObj* registry = ipDictGetQuietStr(raw.fontDict, "Registry", IPOBJ_STRING);
    ASSERT_NE(registry, nullptr);
    int length = 0;
    const char* text = ipObjGetString(registry, &length);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Registry");

    // FDSelect format 3: ranges up to a sentinel.
    cff.fdSelectBytes = bytesOf({3, 0, 2, 0, 0, 1, 0, 2, 0, 0, 3});
    IPRawFont ranges;
    ASSERT_EQ(parse(cff.build(), &ranges), 0);
    EXPECT_EQ(ranges.fdSelect, (std::vector<int32_t> {1, 1, 0}));
}

TEST_F(CFFPrograms, FontChoiceAndOpenType)
{
    CFF cff;
    cff.names = {"ABCDEF+Other", "XYZ+Wanted"};
    std::string bytes = cff.build();
    // Two fonts in the Name INDEX and one Top DICT: the exact name wins, then
    // a name without its subset tag found inside the wanted name, then 0.
    // Each answer beyond the first Top DICT fails for want of one.
    IPRawFont exact;
    EXPECT_EQ(parse(bytes, &exact, "ABCDEF+Other"), 0);
    IPRawFont inside;
    EXPECT_NE(parse(bytes, &inside, "Wanted-Bold"), 0);
    IPRawFont fallback;
    EXPECT_EQ(parse(bytes, &fallback, "Nothing"), 0);

    // The same program as the CFF table of an OpenType program.
    CFF single;
    std::string table = single.build();
    auto wrap = [](const std::string& t) {
        std::string s = "OTTO";
        s += bytesOf({0, 1, 0, 0, 0, 0, 0, 0});
        s += "CFF ";
        s += bytesOf({0, 0, 0, 0, 0, 0, 0, 28});
        uint32_t n = static_cast<uint32_t>(t.size());
        s += bytesOf({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF), static_cast<int>((n >> 8) & 0xFF),
            static_cast<int>(n & 0xFF)});
        return s + t;
    };
    IPRawFont otf;
    ASSERT_EQ(parse(wrap(table), &otf), 0) << olkGetErrorMessage();
    EXPECT_EQ(otf.cffOffset, 28u);
    EXPECT_EQ(keys(otf.charStrings).size(), 3u);
    // A CFF table that is itself OpenType fails instead of recursing.
    IPRawFont nested;
    EXPECT_EQ(parse(wrap(wrap(table)), &nested), OLK_E_PARSE);
}

TEST_F(CFFPrograms, BadIndexesAndCharstrings)
{
    CFF cff;
    std::string good = cff.build();
    // offSize 5 in the Name INDEX.
    std::string bad = good;
    bad[4 + 2] = 5;
    IPRawFont raw;
    EXPECT_EQ(parse(bad, &raw), OLK_E_READ_FAILED);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "Offsize invalid for name index"), nullptr);
    // An empty charstring.
    cff.charStrings = {bytesOf({14}), ""};
    IPRawFont empty;
    EXPECT_EQ(parse(cff.build(), &empty), OLK_E_PARSE);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "corrupt type1 font"), nullptr);
    // Every truncation reads or fails without reading past the data.
    for (size_t n = 0; n < good.size(); n++) {
        IPRawFont cut;
        parse(good.substr(0, n), &cut);
    }
}

} // namespace
