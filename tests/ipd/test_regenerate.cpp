// Content written anew from a page's display list: the text each construct
// produces, written by hand from the content formats (numbers "%.3f" without
// trailing zeros, operators each on a line of their own, only changed state).
#include "test_content_support.h"

#include "ipcontentwriter.h"
#include "ipresdict.h"
#include "ipserialise.h"
#include "iptext.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace contenttest;

class RegenerateTest : public ContentTest
{
protected:
    std::string regenerate(IPPage* page)
    {
        std::string path = dir.file("content");
        int rc = ipPageWriteContentFile(page, path.c_str());
        EXPECT_EQ(rc, 0) << olkGetErrorMessage();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    TempDir dir;
};

TEST_F(RegenerateTest, PathsWriteOnlyTheStateThatChanged)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        // the colour once for two paths that share it
        {"1 0 0 rg 0 0 10 10 re f 20 0 10 10 re f", "\n1 0 0 rg\n0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\nf\n20 0 m\n30 0 l\n30 10 l\n20 10 l\nh\nf"},
        // width 0, a dash with a blank before its bracket, then a solid line
        {"0 w [3 2] 0 d 0 0 m 10 0 l S [] 0 d 0 5 m 10 5 l S",
            "\n0 w\n[3 2 ] 0 d\n\n0 0 m\n10 0 l\nS[] 0 d\n\n0 5 m\n10 5 l\nS"},
        // an odd dash array is repeated whole, as viewers draw it
        {"[3 1 2] 0 d 0 0 m 10 0 l S", "\n[3 1 2 3 1 2 ] 0 d\n\n0 0 m\n10 0 l\nS"},
        // the miter limit each time it changes
        {"5 M 0 0 m 1 1 l S 10 M 0 0 m 2 2 l S", "\n5 M\n0 0 m\n1 1 l\nS\n10 M\n0 0 m\n2 2 l\nS"},
        // CalRGB by its component count
        {"/CS0 cs 0.5 0.25 1 sc 0 0 5 5 re f", "\n0.5 0.25 1 rg\n0 0 m\n5 0 l\n5 5 l\n0 5 l\nh\nf"},
        // a coordinate beyond a billion writes nothing
        {"0 0 m 2000000000 0 l S", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        IPPage* page = read(c.content, "<< /ColorSpace << /CS0 [/CalRGB << /WhitePoint [1 1 1] >>] >> >>");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(regenerate(page), c.expected);
    }
}

TEST_F(RegenerateTest, QuadraticSegmentsAreWrittenAsTheirCubics)
{
    // Each cubic control point lies two thirds of the way from an end of the
    // quadratic to its control point; the curve starts at the current point,
    // which a rectangle or a closepath moves.
    struct Seg {
        int kind;
        std::vector<float> data;
    };
    struct Case {
        const char* what;
        std::vector<Seg> segments;
        const char* expected;
    };
    const Case cases[] = {
        {"after a moveto", {{IP_SEG_MOVETO, {0, 0}}, {IP_SEG_QUAD, {15, 30, 30, 0}}},
            "\n0 0 m\n10 20 20 20 30 0 c\nS"},
        {"two in a row", {{IP_SEG_MOVETO, {0, 0}}, {IP_SEG_QUAD, {0, 3, 3, 3}}, {IP_SEG_QUAD, {6, 3, 6, 0}}},
            "\n0 0 m\n0 2 1 3 3 3 c\n5 3 6 2 6 0 c\nS"},
        {"after a closepath", {{IP_SEG_MOVETO, {3, 0}}, {IP_SEG_LINETO, {30, 0}}, {IP_SEG_CLOSEPATH, {}},
            {IP_SEG_QUAD, {3, 30, 33, 30}}},
            "\n3 0 m\n30 0 l\nh\n3 20 13 30 33 30 c\nS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPPage* page = read("0 0 m 1 1 l S");
        ASSERT_NE(page, nullptr);
        IPVis* v = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->kind, IP_VIS_PATH);
        auto* path = static_cast<IPVisPath*>(v);
        IPPathSegment* head = nullptr;
        IPPathSegment** tail = &head;
        for (const Seg& s : c.segments) {
            IPPathSegment* seg = ipPathNewSegment(page, s.kind, s.data.empty() ? nullptr : s.data.data(),
                static_cast<int>(s.data.size()));
            ASSERT_NE(seg, nullptr) << olkGetErrorMessage();
            *tail = seg;
            tail = &seg->next;
        }
        path->segments = head;
        EXPECT_EQ(regenerate(page), c.expected);
    }
}

// One content stream with the resources every case below can name.
PdfFile sampleDoc(const std::string& content)
{
    PdfFile pdf = contentPdf(content,
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
        " /XObject << /Im1 6 0 R /Fm1 7 0 R >> /ExtGState << /GS1 << /ca 0.5 >> >>"
        " /Properties << /oc1 8 0 R >> /ColorSpace << /Sep [/Separation /Spot /DeviceGray 9 0 R] >>"
        " /Pattern << /P1 10 0 R >> /Shading << /Sh1 11 0 R >> >>");
    pdf.stream(6, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string(1, '\x80'));
    pdf.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ", "0 0 5 5 re f");
    pdf.object(8, "<< /Type /OCG /Name (Layer) >>");
    pdf.object(9, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
    pdf.stream(10, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                   "/Resources << >> ",
        "0 0 2 2 re f");
    pdf.object(11, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function 9 0 R >>");
    return pdf;
}

TEST_F(RegenerateTest, EachConstructHasItsText)
{
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"text run", "BT /F1 12 Tf 10 20 Td (AB) Tj ET",
            "\nBT\n/F1 1 Tf\n\n12 0 0 12 10 20 Tm\n[(AB)] TJ\nET\n"},
        {"common spacing folded into Tc", "BT /F1 10 Tf 2 Tc (AAA) Tj ET",
            "\nBT\n/F1 1 Tf\n\n10 0 0 10 0 0 Tm\n0.2 Tc\n[(AAA)] TJ\nET\n"},
        {"word spacing as adjustments", "BT /F1 10 Tf 1 Tw (A A A) Tj ET",
            "\nBT\n/F1 1 Tf\n\n0 Tw\n10 0 0 10 0 0 Tm\n[(A ) -100 (A ) -100 (A)] TJ\nET\n"},
        // pieces read apart on one baseline are written as one string operation
        {"pieces kerned apart", "BT /F1 10 Tf 0 0 Td [(A) -300 (B)] TJ ET",
            "\nBT\n/F1 1 Tf\n\n10 0 0 10 0 0 Tm\n[(A) -300 (B)] TJ\nET\n"},
        // adjustments to a tenth, without trailing zeros
        {"fractional kerning", "BT /F1 10 Tf 0 0 Td [(A) -12.34 (B) 7.5 (C)] TJ ET",
            "\nBT\n/F1 1 Tf\n\n10 0 0 10 0 0 Tm\n[(A) -12.3 (B) 7.5 (C)] TJ\nET\n"},
        // a piece off the baseline gets a Tm of its own
        {"pieces on two lines", "BT /F1 10 Tf 0 0 Td (A) Tj 0 -12 Td (B) Tj ET",
            "\nBT\n/F1 1 Tf\n\n10 0 0 10 0 0 Tm\n[(A)] TJ\n10 0 0 10 0 -12 Tm\n[(B)] TJ\nET\n"},
        {"image XObject", "q 100 0 0 50 10 20 cm /Im1 Do Q", "\nq\n100 0 0 50 10 20 cm\n/Im1 Do\nQ"},
        {"inline image", std::string("q 10 0 0 10 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID ") + '\0' + "\xff EI Q",
            std::string("\nq\n10 0 0 10 0 0 cm\nBI /BPC 8 /H 1 /W 2 /CS /DeviceGray\nID ") + '\0'
                + "\xff\nEI\nQ"},
        {"unchanged form", "q 1 0 0 1 5 5 cm /Fm1 Do Q", "\nq\n1 0 0 1 5 5 cm\n0 g\n0 G\n/Fm1 Do\nQ"},
        // a scale three decimals would misplace keeps its digits
        {"form turned and scaled by two thirds", "q 0 0.66667 -0.66667 0 612 0 cm /Fm1 Do Q",
            "\nq\n0 0.66667 -0.66667 0 612 0 cm\n0 g\n0 G\n/Fm1 Do\nQ"},
        {"clip group", "q 0 0 50 50 re W n 0 0 100 100 re f Q", " q\n0 0 m\n50 0 l\n50 50 l\n0 50 l\nh\nW\nn\n0 0 m\n100 0 l\n100 100 l\n0 100 l\nh\nf Q"},
        {"optional content", "/OC /oc1 BDC 0 0 1 1 re f EMC", "\n/OC /oc1 BDC\n\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf\nEMC\n"},
        {"marked content", "/Span <</MCID 0>> BDC 0 0 1 1 re f EMC",
            "\n/Span << /MCID 0 >>\n\nBDC\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf\nEMC"},
        {"empty marked content", "/Span BMC EMC 0 0 1 1 re f", "\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf"},
        {"graphics-state wrapper", "/GS1 gs 0 0 1 1 re f 0 0 2 2 re f",
            "\nq\n/GS1 gs \n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf\nQ\nq\n/GS1 gs \n0 0 m\n2 0 l\n2 2 l\n0 2 l\nh\nf\n Q"},
        // a graphics state without a soft mask needs no matrix around it
        {"image under a graphics state", "/GS1 gs q 100 0 0 50 10 20 cm /Im1 Do Q",
            "\nq\n/GS1 gs \nq\n100 0 0 50 10 20 cm\n/Im1 Do\nQ\n Q"},
        {"separation colour", "/Sep cs 0.25 sc 0 0 1 1 re f", "\n/Sep cs\n 0.25 sc\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf"},
        {"tiling pattern", "/Pattern cs /P1 scn 0 0 1 1 re f", "\n/Pattern cs\n /P1 scn\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf"},
        {"shading", "/Sh1 sh", "\nq\n1 0 0 1 0 0 cm\n/Sh1 sh\nQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read(sampleDoc(c.content));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(regenerate(page), c.expected);
    }
}

// Glyphs a producer placed one by one come back where they were read: the
// adjustments are measured against the widths a viewer advances by (a CID
// font's W keeps its fraction), and what rounding to a tenth leaves over is
// carried to the next adjustment rather than lost.
TEST_F(RegenerateTest, PlacedGlyphsKeepTheirPositions)
{
    const std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
                                  " /C << /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H"
                                  " /DescendantFonts [10 0 R] >>"
                                  " /V << /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-V"
                                  " /DescendantFonts [10 0 R] >> >> >>";
    const std::map<int, std::string> objects = {
        {10, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDToGIDMap /Identity"
             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
             " /DW 1000 /W [1 [666.99219 500.5]] >>"},
    };
    struct Case {
        const char* name;
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        // each glyph moved on by its W width to the thousandth: one string
        {"fractional CID widths", "BT /C 10 Tf 0 0 Td <0001> Tj 6.6699219 0 Td <0002> Tj 5.005 0 Td <0001> Tj ET",
            "\nBT\n/C 1 Tf\n\n10 0 0 10 0 0 Tm\n[<000100020001>] TJ\nET\n"},
        // a producer's own advance, 650 against W's 666.99219
        {"advance shorter than W", "BT /C 10 Tf 0 0 Td <0001> Tj 6.5 0 Td <0002> Tj ET",
            "\nBT\n/C 1 Tf\n\n10 0 0 10 0 0 Tm\n[<0001> 17 <0002>] TJ\nET\n"},
        // vertical writing: the text matrix at the pen, not at the glyph's origin
        {"vertical glyphs", "BT /V 10 Tf 100 200 Td <0001> Tj ET",
            "\nBT\n/V 1 Tf\n\n10 0 0 10 100 200 Tm\n[<0001>] TJ\nET\n"},
        // kerns below a twentieth each add up to adjustments of a tenth
        {"small kerns carried", "BT /F1 10 Tf [(A) -0.04 (A) -0.04 (A) -0.04 (A) -0.04 (A)] TJ ET",
            "\nBT\n/F1 1 Tf\n\n10 0 0 10 0 0 Tm\n[(AA) -0.1 (AA) -0.1 (A)] TJ\nET\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read(c.content, resources, objects);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(regenerate(page), c.expected);
    }
}

// Text hidden because it runs past its last box (overset) is kept in the
// page but written invisible, and the runs around it stay drawn.
TEST_F(RegenerateTest, HiddenTextIsWrittenInvisible)
{
    IPPage* page = read(sampleDoc("BT /F1 12 Tf 10 20 Td (AB) Tj 0 -14 Td (CD) Tj ET"));
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> runs;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            runs.push_back(v);
    ASSERT_EQ(runs.size(), 2u);
    ipTextSetHidden(page, runs[1], 1);
    std::string out = regenerate(page);
    size_t ab = out.find("[(AB)] TJ"), cd = out.find("[(CD)] TJ"), mode = out.find("3 Tr");
    ASSERT_NE(ab, std::string::npos) << out;
    ASSERT_NE(cd, std::string::npos) << out;
    ASSERT_NE(mode, std::string::npos) << out;
    EXPECT_LT(ab, mode) << out;
    EXPECT_LT(mode, cd) << out;
}

} // namespace
