// Document fonts made from hand-written dictionaries: one record per
// dictionary, type flags, Type 0 fonts, ToUnicode maps, what goes with the
// document; encodings and Differences; widths from Widths or the built-in
// metrics (checked against fontTools' afmLib), bounding box and FontMatrix;
// font names, styles and program kinds; definefont and the space-code table.
#include "ipcmap.h"
#include "ipd_support.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "ipglyphlist.h"
#include "ipmemfeed.h"
#include "ipoperators.h"
#include "ipsettings.h"
#include "ipxref.h"
#include "test_filter_support.h"

#include <sys/stat.h>
#include <vector>

namespace {

// Wraps complete bfchar or bfrange blocks, counts included, in a small CMap program. The only
// codespace range is <00> to <FF>, so the codes in `pairs` have to be single bytes.
std::string toUnicodeText(const std::string& pairs)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n"
        + pairs + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Fixture that builds font dictionaries directly as objects, so no PDF text is parsed for them. A
// test completes a dictionary first and passes it to font() afterwards, because the record is made
// from what the dictionary holds at that call. Streams made here leave their feeds with the
// fixture.
class FontTest : public IpdTest
{
protected:
    void TearDown() override
    {
        // The fonts go before the streams whose feeds the test closes.
        ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
        // The head pointer would otherwise still name a freed record when the base TearDown runs.
        // A null head also makes freeing twice harmless: WhatFontsOwnGoesWithTheDocumentOnce
        // empties the chain itself, and TearDown then finds nothing left.
        doc->fontChain = nullptr;
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        // Runs last because the steps above still use the document.
        IpdTest::TearDown();
    }

    IPDict* dict(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreate(doc);
        for (auto& e : entries)
            put(d, e.first, e.second);
        return d;
    }
    // Makes a stream object over an in-memory feed. The feed is noted in `feeds` because the
    // fixture, not the stream, closes it. The object is returned by value, so nothing points at
    // the local `o`.
    IPObj streamObj(IPDict* streamDict, const std::string& data)
    {
        IPStream* s = ipStreamCreate(doc, doc->arena);
        ipStreamSetDict(s, streamDict);
        IPFeed* feed = ipMemFeedCreateBytes(data.data(), data.size());
        feeds.push_back(feed);
        ipStreamSetFeed(s, feed);
        IPObj o;
        return *ipObjSetStream(s, &o);
    }
    IPArray* array(std::initializer_list<IPObj> items)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& item : items)
            ipArrayAppend(a, &item);
        return a;
    }
    // Builds an array of `count` equal reals. Equal widths matter in
    // WidthPatchChangesTheRecordNotTheFile, where a uniform array is what triggers the patch.
    IPArray* numbers(int count, float value)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (int i = 0; i < count; i++) {
            IPObj v = realObj(value);
            ipArrayAppend(a, &v);
        }
        return a;
    }
    // Builds a font dictionary with no Widths, Encoding or descriptor. Left like that, the font
    // takes the built-in metrics; tests that want other behaviour add their keys before calling
    // font(). A null `baseFont` leaves the BaseFont key out altogether.
    IPDict* simpleFont(const char* subtype, const char* baseFont)
    {
        IPDict* d = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj(subtype)}});
        if (baseFont)
            put(d, "BaseFont", nameObj(baseFont));
        return d;
    }
    // Clears the recorded error first, so that an olkGetError() after this call reports on this
    // font and not on an earlier refusal in the same test.
    IPFont* font(IPDict* d)
    {
        olkClearError();
        return ipDocGetFont(doc, d, nullptr);
    }
    // Returns -1 when the font has no width for the code, which keeps a missing width apart from a
    // real width of 0.
    float width(const IPFont* f, int code)
    {
        float w = -1;
        return ipFontFindWidth(f, code, &w) ? w : -1;
    }
    // Joins the glyph names of an inclusive code range with spaces and writes "-" for a code
    // without a name. With only space and exclam named, codes 30 to 33 give "- - space exclam".
    std::string names(const IPFont* f, int first, int last)
    {
        std::string out;
        for (int code = first; code <= last; code++)
            out += std::string(code > first ? " " : "") + (f->glyphNames[code] ? f->glyphNames[code] : "-");
        return out;
    }

    // Feeds opened by streamObj(), closed in TearDown once the fonts that may read them are gone.
    std::vector<IPFeed*> feeds;
};

// A record is found again by the identity of its dictionary, not by its contents: the same pointer
// gives the same record, while a second dictionary with equal entries gets a record of its own at
// the head of the chain.
TEST_F(FontTest, OneRecordPerDictionary)
{
    IPDict* d = simpleFont("Type1", "Helvetica");
    IPFont* f = font(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(font(d), f);
    EXPECT_EQ(ipDocGetFirstFont(doc), f);
    IPFont* twin = font(simpleFont("Type1", "Helvetica"));
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, f); // equal contents, another dictionary
    EXPECT_EQ(ipDocGetFirstFont(doc), twin); // the newest first

    // A dictionary without Subtype yields no record at all, and the reason is left in the error
    // state.
    EXPECT_EQ(font(dict({{"Type", nameObj("Font")}})), nullptr);
    EXPECT_EQ(olkGetError(), 34);
    EXPECT_STREQ(olkGetErrorMessage(), "/Subtype missing from font dict");
}

// Without a MissingWidth in the descriptor a Type1 font gets 0 and the other subtypes here get
// 250; a written value wins in both cases. The fonts carry Widths because one without them would
// take built-in metrics, which adds IP_FONT_STANDARD_METRICS to the flags compared here.
TEST_F(FontTest, TypeFlagsAndMissingWidth)
{
    struct Case {
        const char* subtype;
        const char* missingWidth; // "" for none
        int flags;
        int missing;
    } cases[] = {
        {"Type1", "", IP_FONT_TYPE1, 0}, {"Type1", "300", IP_FONT_TYPE1, 300}, {"MMType1", "", 0, 250},
        {"TrueType", "", 0, 250}, {"TrueType", "120", 0, 120}, {"Type3", "", IP_FONT_TYPE3, 250},
        {"OpenType", "", 0, 250},
    };
    for (const Case& c : cases) {
        IPDict* d = simpleFont(c.subtype, "SomeFont");
        put(d, "FirstChar", intObj(32));
        put(d, "LastChar", intObj(33));
        put(d, "Widths", arrayObj(numbers(2, 500)));
        IPDict* descriptor = dict({{"Flags", intObj(32)}});
        // An empty string means the key is not written, which is a different case from writing a
        // 0.
        if (*c.missingWidth)
            put(descriptor, "MissingWidth", intObj(std::atoi(c.missingWidth)));
        put(d, "FontDescriptor", dictObj(descriptor));
        IPFont* f = font(d);
        ASSERT_NE(f, nullptr) << c.subtype;
        EXPECT_EQ(f->typeFlags, c.flags) << c.subtype;
        EXPECT_EQ(f->missingWidth, c.missing) << c.subtype << " " << c.missingWidth;
        EXPECT_EQ(f->descriptorFlags, 32);
    }
}

TEST_F(FontTest, Type0FontsAreTheirDescendantsRecord)
{
    // W holds both of its group forms. "1 [700 700]" lists widths from CID 1 on, so it covers CIDs
    // 1 and 2; "10 20 300" gives one width to the whole range 10 to 20. That makes the two records
    // checked below.
    IPDict* descendant = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("CIDFontType2")},
        {"BaseFont", nameObj("Some-CID")}, {"DW", intObj(600)},
        {"W", arrayObj(array({intObj(1), arrayObj(numbers(2, 700)), intObj(10), intObj(20), intObj(300)}))}});
    IPDict* type0 = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("Some-CID")},
        {"Encoding", nameObj("Identity-H")}, {"DescendantFonts", arrayObj(array({dictObj(descendant)}))}});
    // The record belongs to the Type 0 dictionary, which is what its `dict` names and what finds
    // it again, but its type flag, widths and defaults come from the descendant.
    IPFont* f = font(type0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dict, type0);
    EXPECT_EQ(font(type0), f);
    EXPECT_EQ(f->typeFlags, IP_FONT_CIDTYPE2);
    EXPECT_EQ(f->defaultWidth, 600.0f);
    // The descendant has no DW2, so the vertical origin and advance are the values used in its
    // absence.
    EXPECT_EQ(f->verticalOrigin, 800.0f);
    EXPECT_EQ(f->verticalAdvance, -1000.0f);
    ASSERT_EQ(f->cidWidthCount, 2);
    EXPECT_EQ(f->cidWidths[0]->first, 1u);
    EXPECT_EQ(f->cidWidths[0]->last, 2u);
    // A range group stores its single width once, not eleven times for CIDs 10 to 20.
    EXPECT_EQ(f->cidWidths[1]->count, 1);
    EXPECT_EQ(f->cidWidths[1]->widths[0], 300.0f);
    EXPECT_TRUE(ipFontIsIdentity(f));
    // The CMap is read from a resource file that may not be installed. The checks on it run only
    // where it is found, while ipFontIsIdentity() above has to hold either way.
    if (!ipCMapFindFile("Identity-H").empty()) {
        ASSERT_NE(f->encodingCMap, nullptr);
        EXPECT_EQ(ipCMapCodeLength(f->encodingCMap, 0x41), 2);
        EXPECT_EQ(ipFontGetWMode(f), 0);
    }

    // Refused: no BaseFont; a descendant that is itself a Type 0 font.
    IPDict* noBase = dict({{"Subtype", nameObj("Type0")}, {"DescendantFonts", arrayObj(array({dictObj(descendant)}))}});
    EXPECT_EQ(font(noBase), nullptr);
    EXPECT_EQ(olkGetError(), 34);
    EXPECT_STREQ(olkGetErrorMessage(), "BaseFont missing from type 0 font\n");
    IPDict* nested = dict({{"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("N")}, {"Encoding", nameObj("Identity-H")},
        {"DescendantFonts", arrayObj(array({dictObj(type0)}))}});
    EXPECT_EQ(font(nested), nullptr);
    EXPECT_EQ(olkGetError(), 34);
    // A font that names itself as its descendant. It has to end in an error, since following the
    // reference without a check would never stop.
    IPDict* self = dict({{"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("S")}});
    put(self, "DescendantFonts", arrayObj(array({dictObj(self)})));
    EXPECT_EQ(font(self), nullptr);
    EXPECT_EQ(olkGetError(), 34);

    // Without an Encoding the font comes back all the same, the error recorded.
    IPDict* other = dict({{"Subtype", nameObj("CIDFontType0")}, {"BaseFont", nameObj("X")}});
    IPDict* noEncoding = dict({{"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("X")},
        {"DescendantFonts", arrayObj(array({dictObj(other)}))}});
    IPFont* g = font(noEncoding);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(olkGetError(), 34);
    EXPECT_STREQ(olkGetErrorMessage(), "/Encoding missing from CID font");
    // No DW in the descendant: the default width is 1000.
    EXPECT_EQ(g->defaultWidth, 1000.0f);

    // A W group that is no number pair fails the font.
    IPDict* badW = dict({{"Subtype", nameObj("CIDFontType2")}, {"BaseFont", nameObj("B")},
        {"W", arrayObj(array({nameObj("x")}))}});
    EXPECT_EQ(font(badW), nullptr);
    EXPECT_EQ(olkGetError(), 35);
}

// The map sends both 0x41 and 0x61 to U+0061, so the letter that WinAnsi calls A reads as a small
// a. That clash between encoding and map is what sets caseRepair.
TEST_F(FontTest, ToUnicodeMapsAndSpaceCode)
{
    IPDict* d = simpleFont("TrueType", "Arial");
    put(d, "Encoding", nameObj("WinAnsiEncoding"));
    put(d, "ToUnicode", streamObj(ipDictCreate(doc), toUnicodeText("2 beginbfchar <41> <0061> <61> <0061> endbfchar")));
    IPFont* f = font(d);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->toUnicode, nullptr);
    EXPECT_EQ(f->caseRepair, 1);
    EXPECT_EQ(ipFontGetSpaceCode(f, 32), 1); // the glyph name space reads as a space
    EXPECT_EQ(ipFontGetSpaceCode(f, 33), 0xC7);
    EXPECT_TRUE(ipFontHasUnicodeSource(f));

    // An unreadable ToUnicode stream: the font without it, no error kept.
    IPDict* broken = simpleFont("TrueType", "Arial");
    // The codespace range has the number 5 where its closing hex string belongs, so the CMap
    // cannot be read. The loss stays local: the font is made with a null toUnicode and the caller
    // sees error 0.
    put(broken, "ToUnicode", streamObj(ipDictCreate(doc), "1 begincodespacerange <00> 5 endcodespacerange"));
    olkClearError();
    IPFont* g = ipDocGetFont(doc, broken, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->toUnicode, nullptr);
    EXPECT_EQ(olkGetError(), 0);
}

// Checks shared ownership and file clean-up when the chain is freed. Three records end up holding
// one CMap, through toUnicode in two of them and through encodingCMap in the third.
TEST_F(FontTest, WhatFontsOwnGoesWithTheDocumentOnce)
{
    // Two fonts sharing one ToUnicode CMap, each holding a use: freed once each.
    IPFont* a = font(simpleFont("Type1", "Helvetica"));
    IPFont* b = font(simpleFont("Type1", "Courier"));
    ASSERT_TRUE(a && b);
    IPDict* d = simpleFont("TrueType", "Arial");
    put(d, "ToUnicode", streamObj(ipDictCreate(doc), toUnicodeText("1 beginbfchar <41> <0061> endbfchar")));
    IPFont* c = font(d);
    ASSERT_TRUE(c && c->toUnicode);
    a->toUnicode = c->toUnicode;
    // Each further holder takes its own use. Without these calls the three fonts would release the
    // map more often than it was taken.
    ipCMapAddRef(a->toUnicode);
    b->encodingCMap = c->toUnicode;
    ipCMapAddRef(b->encodingCMap);

    // A temporary font file goes with its document; an installed one stays,
    // whatever its keep mark says.
    filtertest::TempDir dir;
    std::string temporary = dir.path() + "/font.tmp";
    std::string installed = dir.path() + "/installed.ttf";
    ASSERT_TRUE(filtertest::writeFile(temporary, "x"));
    ASSERT_TRUE(filtertest::writeFile(installed, "y"));
    // This registration is what decides that the file is deleted. The other file is never
    // registered, so it survives even with keepFile set to 0.
    ASSERT_EQ(ipDocAddTempFile(doc, temporary.c_str()), 0);
    // Each record gets a heap copy of the path, separate from the strings the test goes on using
    // after the fonts are freed.
    a->fileName = strdup(temporary.c_str());
    b->fileName = strdup(installed.c_str());
    b->keepFile = 0;
    // Frees the fonts here and not in TearDown, so that the files can be checked while the
    // document is still open and the temporary directory still exists.
    ipDocFreeFonts(doc, ipDocGetFirstFont(doc));
    doc->fontChain = nullptr;
    struct stat info;
    EXPECT_NE(stat(temporary.c_str(), &info), 0);
    EXPECT_EQ(stat(installed.c_str(), &info), 0);
    EXPECT_FALSE(ipDocIsTempFile(doc, temporary.c_str()));
}

// Covers the forms Encoding can take: a name, a dictionary with or without BaseEncoding, a
// reference that leads nowhere, and an array. Both the encoding code and the resulting glyph names
// are compared.
TEST_F(FontTest, EncodingsAndDifferences)
{
    IPDict* winAnsi = simpleFont("Type1", "Helvetica");
    put(winAnsi, "Encoding", nameObj("WinAnsiEncoding"));
    IPFont* f = font(winAnsi);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->encoding, IP_FONT_ENC_WINANSI);
    // The std::string expression ends in substr(0, 0) and so contributes nothing. The expected
    // text is the literal alone, one dash for each code from 0 to 23.
    EXPECT_EQ(names(f, 0, 23), std::string(23, '-').replace(0, 0, "").substr(0, 0) + "- - - - - - - - - - - - - - - - - - - - - - - -");
    // WinAnsi assigns no character of its own to 0x81; such a code reads as bullet and does not
    // stay unnamed.
    EXPECT_EQ(names(f, 0x80, 0x81), "Euro bullet");

    // In a Differences array a number sets the current code and each name after it takes the next
    // one: [32 /space /exclam 65 /B] names 32, 33 and 65. The encoding field is 6 for a MacRoman
    // base, for a WinAnsi base and for an unknown name alike, so it does not tell these apart; the
    // glyph names do.
    struct Case {
        const char* what;
        IPObj encoding;
        int code;
        std::string names; // codes 30-33 and 65
        int hasDifferences, differencesOnly;
    } cases[] = {
        {"PDFDocEncoding", nameObj("PDFDocEncoding"), 0, "- - space exclam A", 0, 0},
        {"MacRoman base", dictObj(dict({{"BaseEncoding", nameObj("MacRomanEncoding")}})), 6, "- - space exclam A", 0,
            0},
        {"Differences", dictObj(dict({{"Differences", arrayObj(array({intObj(32), nameObj("space"),
            nameObj("exclam"), intObj(65), nameObj("B")}))}})), 0, "- - space exclam B", 1, 1},
        {"Differences on a base", dictObj(dict({{"BaseEncoding", nameObj("WinAnsiEncoding")},
            {"Differences", arrayObj(array({intObj(30), nameObj("g30"), nameObj("g31")}))}})), 6,
            "g30 g31 space exclam A", 1, 0},
        {"unknown name", nameObj("Identity-H"), 6, "- - - - -", 0, 0},
        {"empty name", nameObj(""), 0, "- - space exclam A", 0, 0},
        {"unresolvable reference", refObj(999), 0, "- - - - -", 0, 0},
    };
    for (const Case& c : cases) {
        IPDict* d = simpleFont("TrueType", "Custom");
        put(d, "Encoding", c.encoding);
        IPFont* g = font(d);
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(g->encoding, c.code) << c.what;
        // Codes 30 and 31 show whether a Differences entry reached codes the base leaves unnamed,
        // and 65 whether an entry replaced the base's A.
        EXPECT_EQ(names(g, 30, 33) + " " + names(g, 65, 65), c.names) << c.what;
        EXPECT_EQ(g->hasDifferences, c.hasDifferences) << c.what;
        EXPECT_EQ(g->differencesOnly, c.differencesOnly) << c.what;
    }

    // Names outside the glyph list are guessed ones; numeric names set the format.
    IPDict* odd = simpleFont("TrueType", "Odd");
    put(odd, "Encoding", dictObj(dict({{"Differences", arrayObj(array({intObj(18), nameObj("G12"), intObj(65),
        nameObj("G41")}))}})));
    IPFont* g = font(odd);
    ASSERT_NE(g, nullptr);
    // Neither G12 nor G41 is a listed glyph name. Read as hexadecimal, both match their codes,
    // 0x12 = 18 and 0x41 = 65, which gives format 1 and lets the Unicode value be taken from the
    // name.
    EXPECT_EQ(g->guessedNames, 1);
    EXPECT_EQ(g->nameFormat, 1); // G12 at code 18 = 0x12
    EXPECT_EQ(ipFontGlyphUnicode(g, 18), 0x12);
    const char* decimal[256] = {};
    decimal[12] = "g12";
    // g12 at code 12 fits a decimal reading, which is format 2.
    EXPECT_EQ(ipFontDetectNameFormat(decimal), 2);
    decimal[30] = "gAF";
    // AF cannot be a decimal number, so this one name turns the whole table to hexadecimal,
    // although g12 still stands at code 12.
    EXPECT_EQ(ipFontDetectNameFormat(decimal), 1);

    // An Encoding array of exactly 255 elements names codes by position.
    IPArray* list = ipArrayCreateInArena(doc, 0, doc->arena);
    // Position is the code here: the name at index 66 becomes the glyph name of code 66. The
    // integers elsewhere name nothing, so code 65 stays null.
    for (int i = 0; i < 255; i++) {
        IPObj v = i == 66 ? nameObj("Euro") : intObj(0);
        ipArrayAppend(list, &v);
    }
    IPDict* byArray = simpleFont("TrueType", "Listed");
    put(byArray, "Encoding", arrayObj(list));
    IPFont* h = font(byArray);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->glyphNames[66], "Euro");
    EXPECT_EQ(h->glyphNames[65], nullptr);
}

// Each call returns a new block of 256 pointers in which codes outside Differences have to be
// null. Freeing it and asking again makes it likely that the same memory comes back, so entries
// that were not cleared would show up in a later round.
TEST_F(FontTest, DifferencesBlockIsZeroedWhole)
{
    IPDict* d = simpleFont("Type1", "Helvetica");
    put(d, "Encoding", dictObj(dict({{"Differences", arrayObj(array({intObj(65), nameObj("B")}))}})));
    IPFont* f = font(d);
    ASSERT_NE(f, nullptr);
    for (int round = 0; round < 3; round++) {
        const char** block = ipFontGetDifferences(f);
        ASSERT_NE(block, nullptr);
        for (int code = 0; code < 256; code++)
            EXPECT_EQ(block[code] != nullptr, code == 65) << code;
        // The caller owns the block but not the names it points to; those are left alone.
        std::free(block);
    }
}

// Where the font has no Encoding, the producer string helps to choose one. The fonts tested for
// this carry Widths, because a font that takes the built-in metrics is given its encoding without
// regard to the producer.
TEST_F(FontTest, DefaultEncodingFromDescriptorAndProducer)
{
    IPDict* info = dict({{"Producer", stringObj("Mac OS X 10.6 Quartz PDFContext")}});
    // A trailer with a direct Info in place of the new document's own.
    doc->xref->info = 0;
    doc->xref->directInfo = dictObj(info);
    IPDict* d = simpleFont("TrueType", "Geneva");
    put(d, "FirstChar", intObj(32));
    put(d, "LastChar", intObj(32));
    put(d, "Widths", arrayObj(numbers(1, 600)));
    EXPECT_EQ(font(d)->encoding, IP_FONT_ENC_MACROMAN);
    // The trailer's object refers to this same dictionary, so changing it here changes the
    // producer for fonts made from now on. The previous font was MacRoman and the next is WinAnsi,
    // which shows that the string is read again for each font.
    put(info, "Producer", stringObj("Microsoft Word for Windows"));
    IPDict* e = simpleFont("TrueType", "Tahoma");
    put(e, "Widths", arrayObj(numbers(1, 600)));
    EXPECT_EQ(font(e)->encoding, IP_FONT_ENC_WINANSI);
    // A producer of neither platform: TrueType reads as WinAnsi, Type 1 as Standard.
    put(info, "Producer", stringObj("Some Tool 1.0"));
    IPDict* t = simpleFont("TrueType", "Verdana");
    put(t, "Widths", arrayObj(numbers(1, 600)));
    EXPECT_EQ(font(t)->encoding, IP_FONT_ENC_WINANSI);
    IPDict* t1 = simpleFont("Type1", "ABCDEF+Garamond");
    put(t1, "Widths", arrayObj(numbers(1, 600)));
    EXPECT_EQ(font(t1)->encoding, IP_FONT_ENC_STANDARD);
    IPDict* symbol = simpleFont("Type1", "ABCDEF+Symbol");
    // Flags 4 is the Symbolic bit of the PDF font descriptor. Together with the name Symbol behind
    // a subset tag it selects the Symbol encoding, even though the font has its own Widths.
    put(symbol, "FontDescriptor", dictObj(dict({{"Flags", intObj(4)}})));
    put(symbol, "Widths", arrayObj(numbers(1, 600)));
    IPFont* s = font(symbol);
    EXPECT_EQ(s->encoding, IP_FONT_ENC_SYMBOL);
    EXPECT_STREQ(s->glyphNames[0x61], "alpha");
    // Built-in metrics: StandardEncoding whatever the producer says.
    EXPECT_EQ(font(simpleFont("Type1", "Times-Roman"))->encoding, IP_FONT_ENC_STANDARD);
    // ... except the two symbol fonts, which encode their own glyphs, with
    // or without a descriptor; a font only given a standard font's widths
    // by name likeness keeps StandardEncoding.
    IPFont* zapf = font(simpleFont("Type1", "ZapfDingbats"));
    EXPECT_EQ(zapf->encoding, IP_FONT_ENC_ZAPFDINGBATS);
    EXPECT_STREQ(zapf->glyphNames[0x21], "a1");
    float width = 0;
    EXPECT_TRUE(ipFontFindWidth(zapf, 0x21, &width));
    // The width of a1 in the font's own encoding, which shows that the metrics follow the names
    // and not StandardEncoding.
    EXPECT_EQ(width, 974);
    EXPECT_EQ(font(simpleFont("Type1", "Symbol"))->encoding, IP_FONT_ENC_SYMBOL);
    EXPECT_EQ(font(simpleFont("Type1", "Dingbats-Like"))->encoding, IP_FONT_ENC_STANDARD);
}

// FirstChar and LastChar are cut to the codes 0 to 255 without shifting the widths. A range that
// is reversed or wholly outside leaves 0 and 0 and no widths, but still a font.
TEST_F(FontTest, WidthsFromWidthsArrays)
{
    struct Case {
        const char* what;
        int first, last, count;
        int recordFirst, recordLast;
    } cases[] = {
        {"usual", 32, 126, 100, 32, 126}, // 95 records from a longer array
        {"short array", 32, 40, 3, 32, 40},
        {"below zero", -5, 10, 16, 0, 10}, // Widths[5] is code 0
        {"beyond 255", 250, 300, 51, 250, 255},
        {"reversed", 40, 32, 9, 0, 0},
        {"outside", 300, 400, 101, 0, 0},
    };
    for (const Case& c : cases) {
        IPDict* d = simpleFont("TrueType", "Arial");
        put(d, "FirstChar", intObj(c.first));
        put(d, "LastChar", intObj(c.last));
        IPArray* widths = ipArrayCreateInArena(doc, 0, doc->arena);
        for (int i = 0; i < c.count; i++) {
            // The element meant for a code is 100 plus that code, so an offset error of one shows
            // at once. In the "below zero" case element 5 is 100 - 5 + 5 = 100, the width of code
            // 0.
            IPObj v = intObj(100 + c.first + i);
            ipArrayAppend(widths, &v);
        }
        put(d, "Widths", arrayObj(widths));
        IPFont* f = font(d);
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(f->firstChar, c.recordFirst) << c.what;
        EXPECT_EQ(f->lastChar, c.recordLast) << c.what;
        for (int code = 0; code < 256; code++) {
            int index = code - c.first;
            // A code has a width only if it lies in the written range and the array reaches it. In
            // "short array" the record spans 32 to 40, but with three elements only 32, 33 and 34
            // have widths.
            bool has = code >= c.first && code <= c.last && index < c.count && c.last >= c.first;
            EXPECT_EQ(width(f, code), has ? static_cast<float>(100 + code) : -1.0f) << c.what << " code " << code;
        }
    }
    // An element that is no number is a missing width, not a failed font.
    IPDict* d = simpleFont("TrueType", "Arial");
    put(d, "FirstChar", intObj(65));
    put(d, "LastChar", intObj(67));
    // The name in the middle still takes up its place, so 612.5 stays with code 67 and does not
    // slide down to 66.
    put(d, "Widths", arrayObj(array({intObj(500), nameObj("wide"), realObj(612.5f)})));
    IPFont* f = font(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(width(f, 65), 500.0f);
    EXPECT_EQ(width(f, 66), -1.0f);
    EXPECT_EQ(width(f, 67), 612.5f);
    // Widths without FirstChar: no records, the font all the same.
    IPDict* noFirst = simpleFont("TrueType", "Arial");
    put(noFirst, "Widths", arrayObj(numbers(3, 500)));
    IPFont* g = font(noFirst);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->widthCount, 0);
}

TEST_F(FontTest, BuiltInMetricsForFontsWithoutWidths)
{
    IPFont* helvetica = font(simpleFont("Type1", "Helvetica"));
    ASSERT_NE(helvetica, nullptr);
    EXPECT_EQ(helvetica->typeFlags, IP_FONT_TYPE1 | IP_FONT_STANDARD_METRICS);
    EXPECT_EQ(helvetica->defaultWidth, 250.0f);
    EXPECT_EQ(helvetica->firstChar, 32);
    EXPECT_EQ(helvetica->lastChar, 251);
    // 0 because Helvetica is itself a standard font. The names in the table below only resemble
    // one and get 1.
    EXPECT_EQ(helvetica->standardSubstitute, 0);
    EXPECT_EQ(width(helvetica, 'A'), 667.0f);
    EXPECT_EQ(width(helvetica, ' '), 278.0f);

    // Names that are no standard font take one like them.
    struct Case {
        const char* name;
        float widthOfA; // of the standard font chosen
    } cases[] = {
        {"ArialMT,Bold", 722}, // Helvetica-Bold
        {"TimesNewRoman,Italic", 611}, // Times-Italic
        {"CourierNewPS-BoldMT", 600}, // Courier-Bold
        {"Verdana", 667}, // Helvetica
    };
    // The width of A serves to recognise the font chosen: 667 for Helvetica, 722 for its bold, 611
    // for Times-Italic, 600 for Courier-Bold.
    for (const Case& c : cases) {
        IPFont* f = font(simpleFont("TrueType", c.name));
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->standardSubstitute, 1) << c.name;
        EXPECT_EQ(width(f, 'A'), c.widthOfA) << c.name;
    }
    // A WinAnsi Helvetica measures its accented letters by glyph name.
    IPDict* d = simpleFont("Type1", "Helvetica");
    put(d, "Encoding", nameObj("WinAnsiEncoding"));
    IPFont* win = font(d);
    // Adieresis has no code in StandardEncoding, so a lookup by code in the built-in table could
    // not find it. The name that WinAnsi gives the code leads to the width.
    EXPECT_EQ(width(win, 0xC4), 667.0f); // Adieresis
    EXPECT_EQ(width(win, 0x80), 556.0f); // Euro
    // A font without a name gets a made-up one.
    IPDict* unnamed = dict({{"Subtype", nameObj("Type3")}});
    ASSERT_NE(font(unnamed), nullptr);
    // The made-up name is written into the font's dictionary under Name, so making a record can
    // change the dictionary it was made from.
    IPObj* name = ipDictGetQuietStr(unnamed, "Name", IPOBJ_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->v.name->text, "UnnamedFont_0");
}

// A font named Helvetica whose 256 widths are all equal is taken to carry placeholder widths, and
// the record gets the standard ones. Codes named by Differences and codes without a standard width
// keep the written value.
TEST_F(FontTest, WidthPatchChangesTheRecordNotTheFile)
{
    IPDict* d = simpleFont("TrueType", "Helvetica");
    put(d, "FirstChar", intObj(0));
    put(d, "LastChar", intObj(255));
    IPArray* widths = numbers(256, 500);
    put(d, "Widths", arrayObj(widths));
    put(d, "Encoding", dictObj(dict({{"Differences", arrayObj(array({intObj(66), nameObj("B")}))}})));
    IPFont* f = font(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(width(f, 'A'), 667.0f); // the standard width of code 65
    EXPECT_EQ(width(f, 'B'), 500.0f); // named by Differences: as the file says
    EXPECT_EQ(width(f, 10), 500.0f); // no standard width there
    // The patch has to stay in the record. Changing the array would alter the document itself.
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(ipObjGetReal(ipArrayGet(widths, i)), 500.0f) << i;
    // Widths that differ are left alone.
    IPDict* e = simpleFont("TrueType", "Helvetica");
    put(e, "FirstChar", intObj(0));
    put(e, "LastChar", intObj(255));
    IPArray* mixed = numbers(256, 500);
    IPObj other = intObj(400);
    // One differing element, at code 70, is enough for the array to count as real, so A keeps its
    // written 500.
    ipArrayPut(mixed, 70, &other);
    put(e, "Widths", arrayObj(mixed));
    EXPECT_EQ(width(font(e), 'A'), 500.0f);
}

// A missing or all-zero box is replaced by 0 -216 1000 784. A box whose bottom is implausibly high
// loses only that side: 0 100 500 700 becomes 0 -250 500 700.
TEST_F(FontTest, BoundingBoxAndMatrix)
{
    struct Case {
        const char* what;
        IPArray* box;
        float left, bottom, right, top;
    } cases[] = {
        {"zero box", ints({0, 0, 0, 0}), 0, -216, 1000, 784},
        {"usual box", ints({-50, -200, 1000, 900}), -50, -200, 1000, 900},
        {"bottom above 50", ints({0, 100, 500, 700}), 0, -250, 500, 700},
        {"no box", nullptr, 0, -216, 1000, 784},
    };
    for (const Case& c : cases) {
        IPDict* d = simpleFont("TrueType", "Arial");
        put(d, "Widths", arrayObj(numbers(1, 500)));
        if (c.box)
            put(d, "FontDescriptor", dictObj(dict({{"Flags", intObj(32)}, {"FontBBox", arrayObj(c.box)}})));
        IPFont* f = font(d);
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(f->bbox.left, c.left) << c.what;
        EXPECT_EQ(f->bbox.bottom, c.bottom) << c.what;
        EXPECT_EQ(f->bbox.right, c.right) << c.what;
        EXPECT_EQ(f->bbox.top, c.top) << c.what;
    }
    IPFont* type3 = font(dict({{"Subtype", nameObj("Type3")}, {"Name", nameObj("T3")}}));
    ASSERT_NE(type3, nullptr);
    // Glyphs of a Type 3 font without a FontMatrix are left unscaled, whereas the Type1 font below
    // gets the usual thousandth.
    EXPECT_TRUE(ipMatrixIsIdentity(ipFontGetMatrix(type3)));
    IPFont* type1 = font(simpleFont("Type1", "Courier"));
    EXPECT_FLOAT_EQ(ipFontGetMatrix(type1)->a, 0.001f);
    IPDict* d = dict({{"Subtype", nameObj("Type3")}, {"Name", nameObj("T4")},
        {"FontMatrix", arrayObj(array({realObj(0.01f), intObj(0), intObj(0), realObj(0.01f), intObj(5), intObj(6)}))}});
    IPFont* scaled = font(d);
    ASSERT_NE(scaled, nullptr);
    EXPECT_FLOAT_EQ(ipFontGetMatrix(scaled)->a, 0.01f);
    IPMatrix glyph;
    // The glyph matrix leaves out the translation: the FontMatrix moves by 5 and 6, yet `e` comes
    // back as 0.
    ipFontGetGlyphMatrix(scaled, nullptr, &glyph);
    EXPECT_EQ(glyph.e, 0.0f);
    // A null font still yields a matrix that can be read, with a zero scale, and not a null
    // pointer.
    EXPECT_EQ(ipFontGetMatrix(nullptr)->a, 0.0f);

    // Only a Type 3 font takes a FontMatrix from its dictionary: one written
    // into a TrueType font or a CID font's descendant leaves the glyphs at
    // their program's scale.
    IPArray* written = array({realObj(0.00048828125f), intObj(0), intObj(0), realObj(0.00048828125f), intObj(0),
        intObj(0)});
    IPDict* simple = simpleFont("TrueType", "Written");
    put(simple, "FontMatrix", arrayObj(written));
    IPDict* descendant = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("CIDFontType2")},
        {"BaseFont", nameObj("Written")}, {"FontMatrix", arrayObj(written)}});
    IPDict* type0 = dict({{"Type", nameObj("Font")}, {"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("Written")},
        {"Encoding", nameObj("Identity-H")}, {"DescendantFonts", arrayObj(array({dictObj(descendant)}))}});
    // The written scale is 1/2048, far enough from 0.001 for the comparison to fail if the entry
    // were used for either font.
    for (IPDict* fontDict : {simple, type0}) {
        IPFont* f = font(fontDict);
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(ipFontGetMatrix(f)->a, 0.001f);
        EXPECT_FLOAT_EQ(ipFontGetMatrix(f)->d, 0.001f);
    }
}

// The built-in metrics are the widths fontTools' afmLib reads from the AFM
// files of their URW twins, code by code in each font's own encoding.
TEST_F(FontTest, BuiltInWidthsMatchTheAfmFiles)
{
    // Prints one line of font, code, width and glyph for each coded glyph. Glyphs that an AFM file
    // lists without a code have -1 there, so the range test drops them.
    static const char* const kReader = R"PY(
import sys
from fontTools import afmLib
fonts = {'Courier': 'NimbusMonoPS-Regular', 'Helvetica-BoldOblique': 'NimbusSans-BoldItalic',
         'Times-Roman': 'NimbusRoman-Regular', 'Symbol': 'StandardSymbolsPS', 'ZapfDingbats': 'D050000L',
         'NimbusSanL-ReguCond': 'NimbusSansNarrow-Regular', 'URWChanceryL-MediItal': 'Z003-MediumItalic'}
for name, stem in fonts.items():
    afm = afmLib.AFM('/usr/share/fonts/type1/urw-base35/%s.afm' % stem)
    for glyph, (code, width, box) in afm._chars.items():
        if 32 <= code <= 254:
            print(name, code, width, glyph)
)PY";
    // Without fontTools there is nothing to compare with, so the oracle is asked for before the
    // script runs.
    QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "fontTools");
    std::string out;
    ASSERT_EQ(filtertest::python(kReader, {}, &out), 0) << "the fonts-urw-base35 metrics could not be read: " << out;
    int checked = 0;
    for (const std::string& line : filtertest::splitText(out, '\n')) {
        std::vector<std::string> f = filtertest::splitText(line, ' ');
        // Drops lines that are not a full record, such as the empty piece after the last newline.
        if (f.size() != 4)
            continue;
        int first = 0, last = 0, count = 0, total = 0;
        const IPFontWidth* records = ipStandardMetricsFind(f[0].c_str(), &first, &last, &count, &total);
        ASSERT_NE(records, nullptr) << f[0];
        int code = std::atoi(f[1].c_str());
        // The built-in table may end before the AFM's codes do, as Helvetica's ends at 251.
        // Indexing past `last` would read beyond the records.
        if (code > last)
            continue;
        // The records run without gaps from `first`, so a code is reached by subtraction. The
        // check of r.code below confirms that the entry found there is the right one.
        const IPFontWidth& r = records[code - first];
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.width, static_cast<float>(std::atof(f[2].c_str()))) << line;
        EXPECT_STREQ(ipGlyphNameFromIndex(r.glyph), f[3].c_str()) << line;
        checked++;
    }
    // Keeps the test from passing on little or no output, when the loop above would have compared
    // almost nothing.
    EXPECT_GT(checked, 900);
    const IPStandardComposite* c = ipFontFindStandardComposite("Helvetica", "Aacute");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(ipGlyphNameFromIndex(c->base), "A");
    EXPECT_STREQ(ipGlyphNameFromIndex(c->accent), "acute");
    EXPECT_GT(c->accentY, 100); // above the letter
    // Only accented letters are composites, so the plain A has no entry, and Symbol has none for
    // Aacute.
    EXPECT_EQ(ipFontFindStandardComposite("Helvetica", "A"), nullptr);
    EXPECT_EQ(ipFontFindStandardComposite("Symbol", "Aacute"), nullptr);
    EXPECT_EQ(ipFontLoadStandardMetrics(nullptr, "NoSuchFont"), 15);
    EXPECT_STREQ(olkGetErrorMessage(), "Font 'NoSuchFont' description not found");
}

// Clean names drop style words and what follows "*". A plus sign goes but the letters before it
// stay, so a subset tag remains part of the result: ABCDEF+Arial-BoldMT gives ABCDEFArial.
TEST_F(FontTest, CleanNamesAndStyles)
{
    struct Case {
        const char* name;
        const char* clean;
    } cases[] = {
        {"Arial-BoldMT", "Arial"}, {"ABCDEF+Arial-BoldMT", "ABCDEFArial"}, {"TimesNewRomanPS-ItalicMT", "TimesNew"},
        {"Helvetica-Oblique", "Helvetica"}, {"Garamond*2", "Garamond"}, {"LongName+Abcd", "LongName"},
        {"Book Antiqua", "Antiqua"},
    };
    for (const Case& c : cases) {
        // A new font for each case, because the first clean name is stored in it. Asking the same
        // font about "Other" still returns the first answer.
        IPFont f {};
        char out[IP_FONT_NAME_SIZE];
        EXPECT_STREQ(ipFontGetCleanName(&f, out, c.name), c.clean) << c.name;
        EXPECT_STREQ(ipFontGetCachedName(&f), c.clean);
        EXPECT_STREQ(ipFontGetCleanName(&f, out, "Other"), c.clean); // cached
    }
    // Heavy is wider than bold: every bold name here is heavy, but Demi and Black are heavy
    // without being bold. In a multiple master name the weight number decides, so 578 counts as
    // heavy and 300 does not.
    struct Style {
        const char* name;
        int bold, italic, heavy;
    } styles[] = {
        {"Arial-BoldMT", 1, 0, 1}, {"Boldface", 1, 0, 1}, {"Times-Italic", 0, 1, 0}, {"Helvetica-Oblique", 0, 1, 0},
        {"Myriad-Demi", 0, 0, 1}, {"Arial-Black", 0, 0, 1}, {"MinionMM_578_wt", 0, 0, 1}, {"MinionMM_300_wt", 0, 0, 0},
    };
    for (const Style& s : styles) {
        EXPECT_EQ(ipFontIsBold(nullptr, s.name), s.bold) << s.name;
        EXPECT_EQ(ipFontIsItalic(nullptr, nullptr, s.name), s.italic) << s.name;
        EXPECT_EQ(ipFontIsHeavy(nullptr, nullptr, s.name), s.heavy) << s.name;
    }
    // The optional pointers give evidence beyond the name. A slanted angle alone makes "Plain"
    // italic, and the ForceBold bit of the descriptor flags, 0x40000, alone makes it heavy.
    int16_t angle = -12;
    EXPECT_EQ(ipFontIsItalic(nullptr, &angle, "Plain"), 1);
    int32_t forceBold = 0x40000;
    EXPECT_EQ(ipFontIsHeavy(nullptr, &forceBold, "Plain"), 1);
    // The answer is remembered in the font.
    IPFont f {};
    // The second call asks about plain "Arial" and still gets 1, since the stored state is used
    // before the name is looked at. A caller must therefore not reuse one font for different
    // names.
    EXPECT_EQ(ipFontIsBold(&f, "Arial-Bold"), 1);
    EXPECT_EQ(ipFontIsBold(&f, "Arial"), 1);
    EXPECT_EQ(f.boldState, 2);
    for (const char* symbol : {"Wingdings-Regular", "SYMBOL", "ZapfDingbats", "Webdings"})
        EXPECT_EQ(ipFontIsSymbolName(symbol, 0), 1) << symbol;
    EXPECT_EQ(ipFontIsSymbolName("Arial", 0), 0);
    // With a second argument of 1 the answer is 1 even for a name that is no symbol font's.
    EXPECT_EQ(ipFontIsSymbolName("Arial", 1), 1);
}

TEST_F(FontTest, StyleWordListsDecideWhereTheyExist)
{
    filtertest::TempDir dir;
    // Empty lines separate the word groups: regular words, then bold ones, then italic ones. Once
    // this file is found, its lists replace the simpler matching that CleanNamesAndStyles sees,
    // where "Boldface" still counts as bold.
    ASSERT_TRUE(filtertest::writeFile(dir.path() + "/fontFamilyNames.txt", "Regular\nRoman\n\nBold\nDemi\n\nItalic\n"));
    ASSERT_EQ(ipSetBuiltInFontsDir(dir.path().c_str()), 0);
    EXPECT_EQ(ipFontIsBold(nullptr, "Boldface"), 0); // the word starts the name
    EXPECT_EQ(ipFontIsBold(nullptr, "Arial-Bold"), 1);
    // The italic check does not share the rule for bold: "Italica" begins with the word and counts
    // all the same.
    EXPECT_EQ(ipFontIsItalic(nullptr, nullptr, "Italica"), 1);
    IPFont f {};
    char out[IP_FONT_NAME_SIZE];
    // A word followed by a letter stays; Bold and Italic qualify after one.
    EXPECT_STREQ(ipFontGetCleanName(&f, out, "Minion-BoldItalic"), "MinionBold");
    IPFont h {};
    EXPECT_STREQ(ipFontGetCleanName(&h, out, "MinionBold-Italic"), "Minion");
    IPFont g {};
    EXPECT_STREQ(ipFontGetCleanName(&g, out, "Garamond-Regular"), "Garamond");
}

// A name that is not UTF-8 is read in the code page that turns it into a name listed in
// ecnames.txt. If none does, its bytes count as Latin-1.
TEST_F(FontTest, NamesReadInTheirCodePage)
{
    filtertest::TempDir dir;
    // The first line ends in CR LF and the second starts with spaces, so entries match only if
    // both are trimmed. The listed MS Mincho name has no space while the third font name below
    // does, so the comparison has to ignore spaces as well.
    ASSERT_TRUE(filtertest::writeFile(dir.path() + "/ecnames.txt",
        "SimSun:\xe5\xae\x8b\xe4\xbd\x93\r\n  MS Mincho:\xef\xbc\xad\xef\xbc\xb3\xe6\x98\x8e\xe6\x9c\x9d\n"));
    ASSERT_EQ(ipSetCMapDir(dir.path().c_str()), 0);
    struct Case {
        std::string baseFont;
        std::string utf8;
    } cases[] = {
        {"\xcb\xce\xcc\xe5", "\xe5\xae\x8b\xe4\xbd\x93"}, // GB2312
        {"ABCDEF+\xcb\xce\xcc\xe5", "ABCDEF+\xe5\xae\x8b\xe4\xbd\x93"}, // after a subset tag
        {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "\xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d"}, // Shift-JIS
        {"Caf\xe9", "Caf\xc3\xa9"}, // no known name: Latin-1
        {"Plain-Name", "Plain-Name"},
        {"D\xc3\xa9j\xc3\xa0", "D\xc3\xa9j\xc3\xa0"}, // UTF-8 already
    };
    for (const Case& c : cases) {
        IPDict* d = simpleFont("TrueType", c.baseFont.c_str());
        char out[200];
        int n = ipFontDictGetName(d, out, sizeof out);
        EXPECT_EQ(std::string(out), c.utf8) << c.baseFont;
        // The result is the length in bytes of the UTF-8 text, without the terminating zero.
        EXPECT_EQ(n, static_cast<int>(c.utf8.size()));
    }
    // Room for four bytes and the terminator. "Caf" takes three and the accented e two more, so a
    // cut at four would split that character; the result stops at 3.
    char small[5];
    EXPECT_EQ(ipFontDictGetName(simpleFont("TrueType", "Caf\xe9-Bold"), small, sizeof small), 3); // a whole character
    EXPECT_STREQ(small, "Caf");
    EXPECT_EQ(ipFontDictGetName(dict({{"Subtype", nameObj("Type3")}}), small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(FontTest, ProgramKindsAndTexts)
{
    // Adds a descriptor with an embedded program under `key`. The stream can stay empty because
    // the kind is decided from dictionary entries, not from the program's bytes.
    auto withFile = [&](const char* subtype, const char* key, const char* fileSubtype) {
        IPDict* d = simpleFont(subtype, "Name");
        IPDict* fileDict = ipDictCreate(doc);
        if (fileSubtype)
            put(fileDict, "Subtype", nameObj(fileSubtype));
        put(d, "FontDescriptor", dictObj(dict({{"Flags", intObj(32)}, {key, streamObj(fileDict, "")}})));
        return d;
    };
    // The font's Subtype comes first and the embedded file refines it: Type1C turns Type1 into
    // CFF, while OpenType leaves TrueType as it is. An unknown Subtype falls back on the file key.
    // A Type3 font counts only with CharProcs, and a Type0 font is judged by its descendant.
    struct Case {
        const char* what;
        IPDict* dict;
        int kind;
    } cases[] = {
        {"Type1", simpleFont("Type1", "Times-Roman"), IP_PROGRAM_TYPE1},
        {"MMType1", simpleFont("MMType1", "X"), IP_PROGRAM_TYPE1},
        {"Type1 with CFF", withFile("Type1", "FontFile3", "Type1C"), IP_PROGRAM_TYPE1C},
        {"TrueType", simpleFont("TrueType", "Arial"), IP_PROGRAM_TRUETYPE},
        {"TrueType as OpenType", withFile("TrueType", "FontFile3", "OpenType"), IP_PROGRAM_TRUETYPE},
        {"Type3 without BaseFont", dict({{"Subtype", nameObj("Type3")}, {"CharProcs", dictObj(ipDictCreate(doc))}}),
            IP_PROGRAM_TYPE3},
        {"unknown with FontFile2", withFile("OpenType", "FontFile2", nullptr), IP_PROGRAM_TRUETYPE},
        {"nothing", dict({{"Subtype", nameObj("Type3")}}), IP_PROGRAM_NONE},
        {"Type0 CFF", dict({{"Subtype", nameObj("Type0")}, {"BaseFont", nameObj("C")},
            {"DescendantFonts", arrayObj(array({dictObj(dict({{"Subtype", nameObj("CIDFontType0")}}))}))}}),
            IP_PROGRAM_CIDCFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipFontDictGetProgramType(c.dict), c.kind) << c.what;

    IPFont* f = font(simpleFont("Type1", "Times-Roman"));
    EXPECT_EQ(ipFontGetProgramType(f), IP_PROGRAM_TYPE1);
    // The program type above is known from the dictionary alone, but this text needs a loaded
    // program and is null without one.
    EXPECT_EQ(ipFontGetTypeStr(f), nullptr); // no program loaded
    // Without installed fonts and without the built-in folder nothing stands
    // in for the missing program.
    ipSetNoSystemFonts(1);
    EXPECT_EQ(ipFontGetRawFont(f), nullptr);
    // The setting takes no document, so it would carry over to whatever runs next if it were not
    // put back.
    ipSetNoSystemFonts(0);
    char* source = ipFontGetSourceStr(f);
    EXPECT_STREQ(source, "Embedded Font");
    // The source text and the Gnn name are heap strings that the caller has to free.
    std::free(source);
    // The dictionary is consulted at each call, so adding the key to a finished font changes the
    // answer.
    put(f->dict, "OffDisc", intObj(1));
    source = ipFontGetSourceStr(f);
    EXPECT_STREQ(source, "System Font");
    std::free(source);
    char* gnn = ipFontGetGnnCharName(f, 7);
    EXPECT_STREQ(gnn, "G07");
    std::free(gnn);
    // Format 1 writes the code in hexadecimal, so 0x1F becomes G1F and not G31.
    f->nameFormat = 1;
    gnn = ipFontGetGnnCharName(f, 0x1F);
    EXPECT_STREQ(gnn, "G1F");
    std::free(gnn);
    // Only an ending of two numbers is removed: Font.1.1 becomes Font, while Font.2 keeps its
    // single number.
    EXPECT_STREQ(ipFontNameStripVersion(ipNameIntern("Font.1.1"))->text, "Font");
    EXPECT_STREQ(ipFontNameStripVersion(ipNameIntern("Font.2"))->text, "Font.2");
    IPFont* a = font(simpleFont("Type1", "ABCDEF+Helvetica"));
    IPFont* b = font(simpleFont("Type1", "GHIJKL+Helvetica"));
    // The subset tags differ but the names after them agree, which counts as equal. 0 means equal
    // and 1 different; a null font is different from any other.
    EXPECT_EQ(ipFontCompareBaseNames(a, b), 0);
    EXPECT_EQ(ipFontCompareBaseNames(a, f), 1);
    EXPECT_EQ(ipFontCompareBaseNames(a, nullptr), 1);
}

TEST_F(FontTest, DefineFontAndSpaceCodes)
{
    IPDict* top = ipDictCreate(doc);
    // definefont stores the font in the dictionary on top of the dictionary stack, so one has to
    // be pushed first.
    ASSERT_EQ(ipParseContextDictPush(ctx, top), 0);
    IPObj key = nameObj("F"), value = dictObj(ipDictCreate(doc));
    // The key goes under the font dictionary, in the order the operator expects its operands.
    ipParseContextPush(ctx, &key);
    ipParseContextPush(ctx, &value);
    EXPECT_EQ(ipOpDefineFont(ctx), 0);
    EXPECT_EQ(ctx->lastFont, value.v.dict);
    EXPECT_NE(ipDictGetQuietStr(top, "F", IPOBJ_DICT), nullptr);
    EXPECT_EQ(ipParseContextPop(ctx)->v.dict, value.v.dict); // pushed back
    // One wrong operand at a time: first a number as the key with a valid dictionary, then a valid
    // key with a number as the dictionary. Each is reported by its own message.
    IPObj number = intObj(3);
    ipParseContextPush(ctx, &number);
    ipParseContextPush(ctx, &value);
    EXPECT_EQ(ipOpDefineFont(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "name expected for 'definefont'");
    ipParseContextPush(ctx, &key);
    ipParseContextPush(ctx, &number);
    EXPECT_EQ(ipOpDefineFont(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "dict expected for 'definefont'");

    IPFont f {};
    ipFontSetSpaceCode(&f, 40, 1);
    EXPECT_EQ(ipFontGetSpaceCode(&f, 40), 1);
    // Codes above 255 go into a short list of their own. Of these 30 codes the first 20, 300 to
    // 319, are kept; 320 and later are dropped silently and read as 0.
    for (int code = 300; code < 330; code++)
        ipFontSetSpaceCode(&f, code, 1); // at most 20 kept, no error
    EXPECT_EQ(f.bigSpaceCount, 20);
    EXPECT_EQ(ipFontGetSpaceCode(&f, 319), 1);
    EXPECT_EQ(ipFontGetSpaceCode(&f, 320), 0);
    ipFontSetSpaceCode(&f, 301, 0); // does nothing above 255
    EXPECT_EQ(ipFontGetSpaceCode(&f, 301), 1);
    // 0xFFFE reads as a space even when there is no font to ask.
    EXPECT_EQ(ipFontGetSpaceCode(nullptr, 0xFFFE), 1);

    IPFontPath* path = ipFontPathCreate(doc, doc->arena);
    ASSERT_NE(path, nullptr);
    ipFontPathSetAdvance(path, 2, 3);
    float x = 0, y = 0;
    // Each output pointer may be null, so a caller can ask for one coordinate alone.
    ipFontPathGetAdvance(path, &x, nullptr);
    ipFontPathGetAdvance(path, nullptr, &y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 3.0f);
    float scale = 0;
    // Nothing was set on this path, so the scale is the Type 1 default for BlueScale.
    ipFontPathGetBlueZones(path, nullptr, nullptr, &scale);
    EXPECT_FLOAT_EQ(scale, 0.039625f);
    // A null path gives a zero side bearing that can be read, so the caller needs no check of its
    // own.
    EXPECT_EQ(ipFontPathGetSideBearing(nullptr)->x, 0.0f);
    ipFontPathFree(path);
}

} // namespace
