// The document colour array: which colours of text and paths are listed, the
// ids, look-ups and swatches, and the colours tool against mutool's trace.
#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "test_docops_support.h"

#include <set>

using namespace docops;

namespace {

// One page whose content is the given operators, with the font F1 and a
// tiling pattern P1.
PdfFile paintedPdf(const std::string& content)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 "
        "R "
        ">> /Pattern << /P1 7 0 R >> >> >>");
    pdf.stream(5, "", content);
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.stream(7,
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
        "0 0 5 5 re f");
    return pdf;
}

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
            out += ":" + std::to_string(entries[i].usedByText) + "\n";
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
    EXPECT_EQ(ipDocGetNextColourId(d), 5);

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

TEST_F(ColoursTest, ToolListsTheColoursMutoolTraces)
{
    std::string path = write(paintedPdf(kMixed).build(), "mixed.pdf");
    std::string out;
    ASSERT_EQ(tool({"colours", path}, &out), 0);
    EXPECT_EQ(out,
        "1\t2\t1 0 0\ttext=1\n2\t2\t0 0 1\ttext=1\n3\t1\t0.5\ttext=0\n4\t3\t0 1 0 0\ttext=0\n"
        "5\t2\t0.2 0.4 0.6\ttext=1\n");
    QUARN_NEED_PROGRAM("/usr/bin/mutool");
    std::string trace;
    ASSERT_EQ(run({"/usr/bin/mutool", "trace", path}, &trace), 0);
    // The device colours of fill_path, stroke_path, fill_text and stroke_text.
    std::set<std::string> theirs;
    std::regex element(
        "<(fill|stroke)_(path|text)[^>]*colorspace=\"Device(Gray|RGB|CMYK)\" color=\"([^\"]*)\"");
    for (std::sregex_iterator it(trace.begin(), trace.end(), element), end; it != end; ++it) {
        std::string family = (*it)[3] == "Gray" ? "1" : (*it)[3] == "RGB" ? "2" : "3";
        std::string components;
        for (const std::string& c : filtertest::splitText((*it)[4], ' '))
            components += (components.empty() ? "" : " ") + std::string(olkFloatToStr(std::atof(c.c_str())));
        theirs.insert(family + "\t" + components);
    }
    std::set<std::string> ours;
    for (const std::string& line : filtertest::splitText(out, '\n')) {
        std::vector<std::string> cols = filtertest::splitText(line, '\t');
        if (cols.size() == 4)
            ours.insert(cols[1] + "\t" + cols[2]);
    }
    EXPECT_EQ(ours, theirs);
}

} // namespace
