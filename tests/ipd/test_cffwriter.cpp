// The CID-keyed CFF writer and the CFF reader it takes its source from:
// DICT numbers (integers, reals in any locale), INDEX offset sizes, the
// charset and FDSelect, the Private DICT with and without local
// subroutines, CIDCount over the largest CID; the reader's name choice,
// predefined charset, custom encodings and its refusals of damaged INDEXes.
// Written programs are read back by fontTools where it is installed.
#include "ipd_support.h"

#include "ipfont2type1cid.h"
#include "iptype1cloadfont.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <clocale>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the encoding of a single operand in a fresh vector, so that a test can compare the whole
// of it, leading byte and end nibbles included.
Bytes real(double v)
{
    Bytes b;
    ipCFFWriteReal(&b, v);
    return b;
}

Bytes integer(int32_t v)
{
    Bytes b;
    ipCFFWriteInt(&b, v);
    return b;
}

TEST(CffWriter, DictNumbers)
{
    // An integer here takes the prefix 28 with two bytes or 29 with four, high byte first: 100000
    // is 0x000186A0. A real is 30 and then one nibble per character: digits as themselves, A for
    // the point, B for E, C for E-, E for minus and F for the end. So -0.5 gives E 0 A 5 and a
    // full FF byte, while the five nibbles of 0.001, written 0 A 0 0 1, need only one F to fill
    // their last byte.
    struct Case {
        double value;
        bool isReal;
        Bytes bytes;
    } cases[] = {
        {0, false, {28, 0x00, 0x00}},
        {-1, false, {28, 0xFF, 0xFF}},
        {32767, false, {28, 0x7F, 0xFF}},
        {100000, false, {29, 0x00, 0x01, 0x86, 0xA0}},
        {-100000, false, {29, 0xFF, 0xFE, 0x79, 0x60}},
        {-0.5, true, {30, 0xE0, 0xA5, 0xFF}},
        {0.001, true, {30, 0x0A, 0x00, 0x1F}},
        {1e-05, true, {30, 0x1C, 0x05, 0xFF}},
        {1e+20, true, {30, 0x1B, 0x20, 0xFF}},
        {123.25, true, {30, 0x12, 0x3A, 0x25, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Every integer in the table is held exactly by a double, so the cast back to int32_t
        // loses nothing.
        EXPECT_EQ(c.isReal ? real(c.value) : integer(static_cast<int32_t>(c.value)), c.bytes);
    }
}

TEST(CffWriter, RealsIgnoreTheProcessLocale)
{
    // The string setlocale returns may be overwritten by the next call, so the name is copied
    // before the locale changes.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale";
    // The number is written while the decimal separator is a comma, and the old locale is put back
    // before the check, so the rest of the process does not run in German.
    Bytes b = real(-0.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(b, (Bytes {30, 0xE0, 0xA5, 0xFF}));
}

TEST(CffWriter, IndexOffsetSizeFollowsItsData)
{
    // The last offset of an INDEX is its data size plus one, and that value decides the offset
    // size. 254 bytes end at 255, which fits one byte; 255 bytes end at 256 and need two; 250
    // items of 300 bytes end at 75001 and need three.
    struct Case {
        size_t itemSize;
        int items;
        int offSize;
    } cases[] = {{0, 0, 0}, {10, 3, 1}, {254, 1, 1}, {255, 1, 2}, {300, 250, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemSize * static_cast<size_t>(c.items));
        std::vector<std::string> items(static_cast<size_t>(c.items), std::string(c.itemSize, 'x'));
        Bytes b;
        ipCFFWriteIndex(&b, items);
        if (c.items == 0) {
            // An empty INDEX is its two count bytes alone, with no offset size and no offsets, so
            // the size formula below does not hold for it.
            EXPECT_EQ(b, (Bytes {0, 0}));
            continue;
        }
        ASSERT_GE(b.size(), 3u);
        EXPECT_EQ(b[2], c.offSize);
        // Two count bytes and the offset size, then one offset more than there are items, then the
        // data: three items of 10 bytes make 3 + 4 + 30 = 37.
        EXPECT_EQ(b.size(), 3 + static_cast<size_t>(c.offSize) * (items.size() + 1) + c.itemSize * items.size());
    }
}

// A small name-keyed CFF program: n charstrings, a Private DICT with
// BlueValues, StdVW and nominalWidthX, local subroutines when asked, a
// custom encoding and charset as given (empty: the defaults).
struct SourceCff {
    // Glyph 0 is counted, so 4 means glyphs 0 to 3.
    int glyphs = 4;
    bool localSubrs = true;
    Bytes encoding; // raw encoding block, placed after the charstrings
    // Carries a subset tag, which lets a test ask for the font by its bare name.
    std::string name = "ABCDEF+TestFont";
};

void putIndex(Bytes* out, const std::vector<std::string>& items)
{
    ipCFFWriteIndex(out, items);
}

// Lays the program out as header, Name, Top DICT, String and Global Subr INDEXes, CharStrings,
// encoding, Private DICT and local subroutines. The Top DICT holds offsets to blocks that come
// after it, so it is built twice: once with zeros to learn its size, then with the real offsets.
Bytes makeSource(const SourceCff& s)
{
    std::vector<std::string> charStrings;
    // Each charstring is a move by zero and an endchar, followed by as many filler bytes as its
    // glyph number. The lengths 4, 5, 6 and so on make the glyphs differ, so a mixed-up glyph
    // shows when charstrings are compared.
    for (int i = 0; i < s.glyphs; i++)
        charStrings.push_back(std::string("\x8b\x8b\x15\x0e", 4) + std::string(static_cast<size_t>(i), '\x8b'));
    Bytes priv;
    // BlueValues are stored as differences: -10, 10, 690, 10 stand for the edges -10, 0, 690 and
    // 700.
    for (int v : {-10, 10, 690, 10})
        ipCFFWriteInt(&priv, v);
    priv.push_back(6);
    ipCFFWriteReal(&priv, 85);
    priv.push_back(11);
    ipCFFWriteInt(&priv, 500);
    priv.push_back(21);
    Bytes subrsIndex;
    if (s.localSubrs) {
        // The one local subroutine is a bare return.
        putIndex(&subrsIndex, {std::string("\x0b", 1)});
        // Subrs offset relative to the Private DICT: right after it (five-byte form).
        size_t size = priv.size() + 6;
        // Six bytes are still to be added to the DICT: the prefix 29, four offset bytes and the
        // operator 19. The offset has to count them, as it is measured from the start of the
        // Private DICT to its end.
        priv.push_back(29);
        for (int k = 3; k >= 0; k--)
            priv.push_back(static_cast<uint8_t>(size >> (8 * k)));
        priv.push_back(19);
    }
    Bytes head = {1, 0, 4, 1};
    Bytes names, strings, gsubrs;
    putIndex(&names, {s.name});
    putIndex(&strings, {"TestNotice"});
    putIndex(&gsubrs, {});
    Bytes cs;
    putIndex(&cs, charStrings);
    // The three offsets take the five-byte form whatever their value. A shorter form for small
    // numbers would make the DICT grow between the two passes and shift all that follows it.
    auto top = [&](uint32_t csAt, uint32_t encAt, uint32_t privAt) {
        Bytes d;
        // String ids 0 to 390 are the standard strings, so 391 is the first one of the file's own
        // String INDEX, "TestNotice".
        ipCFFWriteInt(&d, 391);
        d.push_back(1); // Notice
        for (double v : {-50.0, -200.0, 1000.0, 900.0})
            ipCFFWriteReal(&d, v);
        d.push_back(5);
        auto off = [&](uint32_t v) {
            d.push_back(29);
            for (int k = 3; k >= 0; k--)
                d.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        off(csAt);
        d.push_back(17);
        // Without the operator a reader falls back on the default encoding.
        if (!s.encoding.empty()) {
            off(encAt);
            d.push_back(16);
        }
        // The size covers the Private DICT alone; the local subroutines after it are found through
        // its own offset.
        ipCFFWriteInt(&d, static_cast<int32_t>(priv.size()));
        off(privAt);
        d.push_back(18);
        return d;
    };
    Bytes sizing = top(0, 0, 0), topIndex;
    putIndex(&topIndex, {std::string(sizing.begin(), sizing.end())});
    // Offsets count from the first byte of the file, so this sum and the two after it must follow
    // the order in which the blocks are joined at the end.
    size_t csAt = head.size() + names.size() + topIndex.size() + strings.size() + gsubrs.size();
    size_t encAt = csAt + cs.size();
    size_t privAt = encAt + s.encoding.size();
    Bytes t = top(static_cast<uint32_t>(csAt), static_cast<uint32_t>(encAt), static_cast<uint32_t>(privAt));
    topIndex.clear();
    // This DICT is as long as the sizing one, so the offsets worked out from that one hold.
    putIndex(&topIndex, {std::string(t.begin(), t.end())});
    Bytes out = head;
    for (const Bytes* b : std::initializer_list<const Bytes*> {&names, &topIndex, &strings, &gsubrs, &cs, &s.encoding, &priv, &subrsIndex})
        out.insert(out.end(), b->begin(), b->end());
    return out;
}

using FilePtr = std::unique_ptr<IPType1CFontFile, void (*)(IPType1CFontFile*)>;

// The pointer frees the font file through its own deleter, also when a failed assertion leaves the
// test early. A null name asks for no particular font.
FilePtr load(const Bytes& b, const char* name)
{
    return FilePtr(ipType1cLoadFontFileBytes(b.data(), b.size(), name), ipType1CFontFileFree);
}

TEST(CffReader, ReadsTheTablesTheWriterNeeds)
{
    SourceCff s;
    s.encoding = {1, 1, 65, 2}; // format 1: one range (65, nLeft 2)
    Bytes bytes = makeSource(s);
    // The name matches once both lose their subset tags.
    FilePtr f = load(bytes, "TestFont");
    ASSERT_NE(f, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(f->numCharStrings, 4);
    // A custom encoding block reads as kind 2; the source without one, further down, reads as kind
    // 0.
    EXPECT_EQ(f->encodingKind, 2);
    // Encoded glyphs are numbered from 1, so the range of codes 65 to 67 gives glyphs 1 to 3, and
    // 68, just past it, stays at 0.
    EXPECT_EQ(f->encoding[65], 1);
    EXPECT_EQ(f->encoding[66], 2);
    EXPECT_EQ(f->encoding[67], 3);
    EXPECT_EQ(f->encoding[68], 0);
    // No charset entry: the ISOAdobe charset (glyph g has SID g).
    ASSERT_EQ(f->charset.size(), 4u);
    EXPECT_EQ(f->charset[3], 3);
    // Id 391 is looked up in the file's own strings, id 2 among the standard ones.
    EXPECT_EQ(ipType1CStringOf(f.get(), 391), "TestNotice");
    EXPECT_EQ(ipType1CStringOf(f.get(), 2), "exclam");
    ASSERT_EQ(f->localSubrs.size(), 1u);

    s.localSubrs = false;
    s.encoding.clear();
    FilePtr plain = load(makeSource(s), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->localSubrs.empty());
    EXPECT_EQ(plain->encodingKind, 0);
}

TEST(CffReader, DamagedIndexesAreRefused)
{
    SourceCff s;
    Bytes good = makeSource(s);
    FilePtr f = load(good, nullptr);
    ASSERT_NE(f, nullptr);
    // The CharStrings INDEX: find it by its count (4) and offSize (1).
    size_t at = 0;
    // The fourth byte looked for is the first offset, which is 1 in any INDEX. The scan begins
    // after the header, whose bytes also hold 0, 4, 1.
    for (size_t i = 4; i + 3 < good.size(); i++)
        if (good[i] == 0 && good[i + 1] == 4 && good[i + 2] == 1 && good[i + 3] == 1) {
            at = i;
            break;
        }
    ASSERT_GT(at, 0u);
    // The charstrings are 4, 5, 6 and 7 bytes long, so the offsets from at + 3 on are 1, 5, 10, 16
    // and 23. Turning the 10 into 1 puts it below the 5 before it; turning the 23 into 240 claims
    // far more data than the file has left. An offset size must lie between 1 and 4.
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        int error;
    } cases[] = {
        {"offSize 5", at + 2, 5, OLK_E_READ_FAILED},
        {"offsets going back", at + 5, 0x01, OLK_E_RANGE},
        {"data past the end", at + 7, 0xF0, OLK_E_PARSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.offset] = c.value;
        // Cleared so that the code checked below comes from this load and not from the case
        // before.
        olkClearError();
        EXPECT_EQ(load(bad, nullptr), nullptr);
        EXPECT_EQ(olkGetError(), c.error);
    }
    // The cuts fall inside the header, inside the Name INDEX (bytes 4 to 23) and just before the
    // last byte, which is the local subroutine.
    for (size_t cut : {size_t(3), size_t(20), good.size() - 1}) {
        Bytes shorter(good.begin(), good.begin() + static_cast<long>(cut));
        FilePtr p = load(shorter, nullptr);
        (void)p; // refused or read: either way, within the bytes
    }
}

TEST(CffWriter, WritesACidKeyedProgram)
{
    SourceCff s;
    // Glyphs 96 to 99 are named by no record, so the written program has to leave them out.
    s.glyphs = 100;
    FilePtr src = load(makeSource(s), nullptr);
    ASSERT_NE(src, nullptr);
    // CIDs 32-126 on glyphs 1-95: one charset range; CID 0 on glyph 0.
    std::vector<IPCIDGlyphRecord> records = {{0, 0, 250}};
    for (int cid = 32; cid <= 126; cid++)
        records.push_back({cid, cid - 31, 500});
    Bytes out;
    ASSERT_EQ(ipFontWriteCIDFontBuffer(src.get(), "TestFont", records, &out), 0);
    FilePtr back = load(out, "TestFont");
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    // Looks before it reads, since indexing the map with a missing key would add an empty entry.
    auto op = [&](int key) { return back->topDict.count(key) ? back->topDict[key] : std::vector<double> {}; };
    // Registry and ordering are string ids, the first two of the file's own strings, followed by
    // supplement 0.
    EXPECT_EQ(op(IP_CFF_OP_ROS), (std::vector<double> {391, 392, 0}));
    EXPECT_EQ(op(1234), (std::vector<double> {127})) << "CIDCount: the largest CID + 1";
    // 95 glyphs for CIDs 32 to 126, and glyph 0.
    EXPECT_EQ(back->numCharStrings, 96);
    EXPECT_EQ(back->charStrings[1], src->charStrings[1]);
    EXPECT_EQ(back->charStrings[95], src->charStrings[95]);
    // In a CID-keyed font the charset gives a glyph's CID instead of a string id.
    EXPECT_EQ(back->charset[1], 32);
    EXPECT_EQ(back->charset[95], 126);
    EXPECT_EQ(ipType1CStringOf(back.get(), 391), "Adobe");
    EXPECT_EQ(ipType1CStringOf(back.get(), 392), "Identity");
    // The source's notice had id 391; with two strings now before it, it has moved to 393 and the
    // DICT must refer to it there.
    EXPECT_EQ(ipType1CStringOf(back.get(), 393), "TestNotice");
    ASSERT_EQ(back->localSubrs.size(), 1u);
    EXPECT_EQ(back->privateDict[IP_CFF_OP_NOMINALWIDTHX], (std::vector<double> {500}));
    EXPECT_EQ(back->privateDict[IP_CFF_OP_BLUEVALUES], (std::vector<double> {-10, 10, 690, 10}));
    // The charset block: format 2, one range (32, nLeft 94); FDSelect after it.
    size_t charsetAt = static_cast<size_t>(back->topDict[IP_CFF_OP_CHARSET][0]);
    // Five bytes of charset and eight of FDSelect are read below.
    ASSERT_LE(charsetAt + 13, out.size());
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(charsetAt), out.begin() + static_cast<long>(charsetAt) + 5),
        (Bytes {2, 0x00, 0x20, 0x00, 0x5E}));
    // Format 3 with one range: from glyph 0 on, font DICT 0, closed by the glyph count 96 (0x60).
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(charsetAt) + 5, out.begin() + static_cast<long>(charsetAt) + 13),
        (Bytes {3, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x60}));

    // Without local subroutines: no Subrs and no Local Subr INDEX.
    s.localSubrs = false;
    FilePtr bare = load(makeSource(s), nullptr);
    ASSERT_NE(bare, nullptr);
    Bytes noSubrs;
    ASSERT_EQ(ipFontWriteCIDFontBuffer(bare.get(), "TestFont", records, &noSubrs), 0);
    FilePtr read = load(noSubrs, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->privateDict.count(IP_CFF_OP_SUBRS), 0u);
    EXPECT_TRUE(read->localSubrs.empty());

    // A plain return, not a skip, so the checks above still count as a passed test.
    if (!quarntest::havePythonModule("fontTools"))
        return;
    quarntest::TempDir dir;
    std::string path = dir.file("cid.cff");
    quarntest::writeFile(path, std::string(out.begin(), out.end()));
    std::string text;
    EXPECT_EQ(quarntest::python("import sys\nfrom fontTools.cffLib import CFFFontSet\n"
                                "c = CFFFontSet()\nc.decompile(open(sys.argv[1], 'rb'), None)\n"
                                "t = c[c.fontNames[0]]\n"
                                "print(tuple(t.ROS), t.CIDCount, len(t.charset), t.charset[1], t.charset[-1])\n",
                  {path}, &text),
        0)
        << text;
    // The charset's length includes glyph 0, hence 96 names, with CID 32 at index 1.
    EXPECT_EQ(text, "('Adobe', 'Identity', 0) 127 96 cid00032 cid00126\n");
}

} // namespace
