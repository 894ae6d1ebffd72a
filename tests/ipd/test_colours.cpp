// The document colour array: which colours of text and paths are listed, the
// ids, look-ups and swatches, and the colours tool against mutool's trace.
#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "ipfpath.h"
#include "ipguides.h"
#include "ippage.h"
#include "ipvisual.h"
#include "test_docops_support.h"

#include <map>
#include <set>

using namespace docops;

namespace {

// One page whose content is the given operators, with the font F1, a
// tiling pattern P1 and the colour spaces of kSpaces.
PdfFile paintedPdf(const std::string& content)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 "
        "R "
        ">> /Pattern << /P1 7 0 R >> /ColorSpace << /Spot [/Separation /Spot /DeviceCMYK 8 0 R] /Two "
        "[/DeviceN [/A /B] /DeviceRGB 9 0 R] /Pal [/Indexed /DeviceRGB 1 <ff00000080ff>] /SpotPal [/Indexed "
        "[/Separation /Spot /DeviceCMYK 8 0 R] 1 <0080>] >> >> >>");
    pdf.stream(5, "", content);
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.stream(7,
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
        "0 0 5 5 re f");
    // Spot: t -> CMYK 0 t/2 t 0; Two: (a, b) -> RGB b/2 a a/4.
    pdf.object(8, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>");
    pdf.stream(9, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0.5 mul exch dup 0.25 mul }");
    return pdf;
}

// Separation, DeviceN and Indexed fills and strokes, of paths and text.
const char* const kSpaces = "/Spot cs 0.5 scn 10 10 50 50 re f\n"
                            "/Two CS 0.4 0.8 SCN 100 100 m 200 200 l S\n"
                            "/Pal cs 1 sc 10 300 50 50 re f\n"
                            "/SpotPal cs 1 sc 10 400 50 50 re f\n"
                            "BT /F1 12 Tf /Spot cs 1 scn 72 700 Td (Spot) Tj ET\n";

const char* const kMixed = "1 0 0 rg 0 0 1 RG 10 10 100 100 re B\n"
                           "0.5 g 10 200 50 50 re f\n"
                           "0 1 0 0 K 100 300 m 200 300 l S\n"
                           "0 0.5 0 rg 300 300 40 40 re W n\n"
                           "BT /F1 12 Tf 0 0 1 rg 72 700 Td (Hello) Tj ET\n"
                           "BT /F1 12 Tf 2 Tr 1 0 0 rg 0.2 0.4 0.6 RG 72 600 Td (Both) Tj ET\n"
                           "BT /F1 12 Tf 3 Tr 0 1 0 rg 72 500 Td (Invisible) Tj ET\n";

class ColoursTest : public DocOpsTest
{
protected:
    // "family:components:text" per entry in id order.
    std::string listing(IPDoc* d)
    {
        int count = 0;
        IPColourEntry* entries = ipDocGetColourArray(d, &count);
        std::string out;
        for (int i = 0; i < count; i++) {
            out += std::to_string(entries[i].id) + "=" + std::to_string(entries[i].colour->family) + ":";
            for (int c = 0; c < entries[i].colour->count; c++)
                out += (c ? " " : "") + std::string(olkFloatToStr(entries[i].colour->components[c]));
            out += ":" + std::to_string(entries[i].usedByText);
            for (const IPColour* b = entries[i].colour->base; b; b = b->base) {
                out += " > " + std::to_string(b->family) + ":";
                for (int c = 0; c < b->count; c++)
                    out += (c ? " " : "") + std::string(olkFloatToStr(b->components[c]));
            }
            out += "\n";
        }
        return out;
    }
};

TEST_F(ColoursTest, TextAndPathColoursOnceEach)
{
    IPDoc* d = open(paintedPdf(kMixed).build());
    ASSERT_NE(d, nullptr);
    // The clip path's colour and the invisible text's are not listed; red is
    // listed once and marked as used by text.
    EXPECT_EQ(listing(d), "1=2:1 0 0:1\n2=2:0 0 1:1\n3=1:0.5:0\n4=3:0 1 0 0:0\n5=2:0.2 0.4 0.6:1\n");
    EXPECT_EQ(ipDocGetNextColourId(d), 6);

    IPColour blue;
    ASSERT_EQ(ipDocGetColourById(&blue, d, 2), 1);
    EXPECT_EQ(ipDocFindColourId(d, &blue, 0), 2);
    EXPECT_EQ(ipDocGetColourById(&blue, d, 9), 0);
    IPColour green = blue;
    green.components[0] = 0;
    green.components[1] = 1;
    green.components[2] = 0;
    EXPECT_EQ(ipDocFindColourId(d, &green, 0), -2);
    EXPECT_EQ(ipDocFindColourIdOrBlack(d, &green), 0); // no black colour listed
    IPColour none = blue;
    none.family = IP_COLOUR_NONE;
    EXPECT_EQ(ipDocFindColourId(d, &none, 1), -1);

    // A new colour takes the next id; an equal one is not added twice.
    ASSERT_EQ(ipDocAddColour(d, &green, 1), 0);
    ASSERT_EQ(ipDocAddColour(d, &green, 0), 0);
    EXPECT_EQ(ipDocFindColourId(d, &green, 0), 6);
    EXPECT_EQ(ipDocGetNextColourId(d), 7);

    // Swatches: highest family first, each colour once.
    int count = 0;
    IPColour* swatches = ipDocLoadColourSpaceArray(d, &count);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(swatches[0].family, IP_COLOUR_DEVICE_CMYK);
    EXPECT_EQ(swatches[5].family, IP_COLOUR_DEVICE_GRAY);
    std::free(swatches);

    ASSERT_NE(ipDocReloadColourArray(d, &count), nullptr);
    EXPECT_EQ(count, 5);
}

TEST_F(ColoursTest, BlackFallbackAndDocumentsWithoutColours)
{
    IPDoc* black
        = open(paintedPdf("BT /F1 12 Tf 72 700 Td (Black) Tj ET 1 0 0 rg 0 0 9 9 re f").build(), "black.pdf");
    ASSERT_NE(black, nullptr);
    IPColour blue;
    ASSERT_EQ(ipDocGetColourById(&blue, black, 2), 1);
    blue.components[0] = 0;
    blue.components[2] = 1;
    EXPECT_EQ(ipDocFindColourIdOrBlack(black, &blue), 1);

    // Patterns only: no array; adding a colour makes one.
    IPDoc* pattern = open(paintedPdf("/Pattern cs /P1 scn 0 0 100 100 re f").build(), "pattern.pdf");
    ASSERT_NE(pattern, nullptr);
    int count = 9;
    EXPECT_EQ(ipDocGetColourArray(pattern, &count), nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(ipDocAddColour(pattern, &blue, 0), 0);
    EXPECT_EQ(listing(pattern), "1=2:0 0 1:1\n");
}

TEST_F(ColoursTest, BaseColoursTakeTheComponentsTheirColourMapsTo)
{
    IPDoc* d = open(paintedPdf(kSpaces).build(), "spaces.pdf");
    ASSERT_NE(d, nullptr);
    // A Separation through its tint transform, DeviceN through a calculator
    // function, Indexed through its table, and Indexed over a Separation down
    // both steps; equal colours of text and paths are listed once.
    EXPECT_EQ(listing(d),
        "1=9:0.5:0 > 3:0 0.25 0.5 0\n"
        "2=10:0.4 0.8:0 > 2:0.4 0.4 0.1\n"
        "3=11:1:0 > 2:0 0.502 1\n"
        "4=11:1:0 > 9:0.502 > 3:0 0.251 0.502 0\n"
        "5=9:1:1 > 3:0 0.5 1 0\n");
    // A colour handed out by id carries the computed base with it, and the
    // entries hold no lookup table of the document.
    IPColour got;
    ASSERT_EQ(ipDocGetColourById(&got, d, 3), 1);
    ASSERT_NE(got.base, nullptr);
    EXPECT_EQ(got.base->lookup, nullptr);
    EXPECT_FLOAT_EQ(got.base->components[2], 1);
}

// An Indexed colour painted again (by a path or by text) is listed once; another
// entry of the same table is a colour of its own.
TEST_F(ColoursTest, IndexedColoursAreListedOncePerEntry)
{
    IPDoc* d = open(paintedPdf("/Pal cs 1 sc 10 300 50 50 re f /Pal cs 1 sc 100 300 50 50 re f\n"
                               "BT /F1 12 Tf /Pal cs 1 sc 72 700 Td (Pal) Tj ET /Pal cs 0 sc 200 300 50 50 re f\n")
                        .build(),
        "indexed.pdf");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(listing(d), "1=11:1:1 > 2:0 0.502 1\n2=11:0:0 > 2:1 0 0\n");
}

TEST_F(ColoursTest, GuidesAreNotListedButWhatFollowsThemIs)
{
    IPDoc* d = open(paintedPdf("0 0 1 rg 10 10 50 50 re f").build(), "guides.pdf");
    ASSERT_NE(d, nullptr);
    // The page stays loaded, so the array is built from this record: a user
    // guide and the margin frame, then the blue content path moved after them.
    IPPage* page = ipDocLoadPage(d, 0);
    ASSERT_NE(page, nullptr);
    ipPageAddVerticalGuide(page, 250);
    IPVis* content = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(ipVisIsGuide(content), 0);
    IPVis* last = content;
    int guides = 0;
    for (IPVis* v = content; v; v = ipVisGetNextInTree(v)) {
        guides += ipVisIsGuide(v) ? 1 : 0;
        last = v;
    }
    ASSERT_EQ(guides, 2);
    ipPageRemoveVis(page, content);
    content->next = content->prev = nullptr; // moved alone
    ipPageInsertVisAfter(page, last, content);
    ASSERT_NE(ipVisIsGuide(ipPageGetFirstVisObj(page, nullptr)), 0);
    EXPECT_EQ(listing(d), "1=2:0 0 1:0\n");
    ipPageRelease(page);
}

TEST_F(ColoursTest, ToolListsTheColoursMutoolTraces)
{
    struct Case {
        const char* name;
        const char* content;
        const char* listing;
    };
    const Case cases[] = {
        {"device.pdf", kMixed,
            "1\t2\t1 0 0\ttext=1\n2\t2\t0 0 1\ttext=1\n3\t1\t0.5\ttext=0\n4\t3\t0 1 0 0\ttext=0\n"
            "5\t2\t0.2 0.4 0.6\ttext=1\n"},
        {"spaces.pdf", kSpaces,
            "1\t9\t0.5\ttext=0\tbase=3:0 0.25 0.5 0\n2\t10\t0.4 0.8\ttext=0\tbase=2:0.4 0.4 0.1\n"
            "3\t11\t1\ttext=0\tbase=2:0 0.502 1\n"
            "4\t11\t1\ttext=0\tbase=9:0.502\tbase=3:0 0.251 0.502 0\n"
            "5\t9\t1\ttext=1\tbase=3:0 0.5 1 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(paintedPdf(c.content).build(), c.name);
        std::string out;
        ASSERT_EQ(tool({"colours", path, "--bases"}, &out), 0);
        EXPECT_EQ(out, c.listing);
        // Without --bases the lines keep their four fields.
        std::string plain;
        ASSERT_EQ(tool({"colours", path}, &plain), 0);
        EXPECT_EQ(plain, std::regex_replace(c.listing, std::regex("\tbase=[^\t\n]*"), ""));
        if (!quarntest::haveOracle("/usr/bin/mutool"))
            continue;
        std::string trace;
        ASSERT_EQ(run({"/usr/bin/mutool", "trace", path}, &trace), 0);
        // The colours of fill_path, stroke_path, fill_text and stroke_text, in
        // their own spaces (mutool gives an Indexed colour's index / 255).
        std::set<std::string> theirs;
        std::regex element("<(fill|stroke)_(path|text)[^>]*colorspace=\"(DeviceGray|DeviceRGB|DeviceCMYK|"
                           "Separation|DeviceN|Indexed)[^\"]*\" color=\"([^\"]*)\"");
        const std::map<std::string, std::string> families = {{"DeviceGray", "1"}, {"DeviceRGB", "2"},
            {"DeviceCMYK", "3"}, {"Separation", "9"}, {"DeviceN", "10"}, {"Indexed", "11"}};
        for (std::sregex_iterator it(trace.begin(), trace.end(), element), end; it != end; ++it) {
            std::string family = families.at((*it)[3]);
            std::string components;
            for (const std::string& v : filtertest::splitText((*it)[4], ' ')) {
                double value = std::atof(v.c_str()) * (family == "11" ? 255 : 1);
                components += (components.empty() ? "" : " ") + std::string(olkFloatToStr(float(value)));
            }
            theirs.insert(family + "\t" + components);
        }
        std::set<std::string> ours;
        for (const std::string& line : filtertest::splitText(out, '\n')) {
            std::vector<std::string> cols = filtertest::splitText(line, '\t');
            if (cols.size() >= 4)
                ours.insert(cols[1] + "\t" + cols[2]);
        }
        EXPECT_EQ(ours, theirs);
    }
}

} // namespace
