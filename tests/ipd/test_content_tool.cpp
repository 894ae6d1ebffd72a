// quarntool content: the display list of a page one line per object, as the
// tool's usage describes it, and pages counting the same objects; a read that
// fails is reported on stderr with the exit code 0.
#include "test_content_support.h"

namespace {

using namespace contenttest;

// Each test writes a small PDF to a file, runs the tool on it as a program, and judges it by exit
// code and exact text alone, so a change to the listing format has to be made in these strings
// too. With withErrors set, what the tool writes to stderr arrives in the same string as its
// listing.
class ContentToolTest : public OpenTest
{
protected:
    int tool(const std::vector<std::string>& args, std::string* out, bool withErrors = false)
    {
        std::vector<std::string> argv {filtertest::quarntoolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, out, "/dev/null", withErrors);
    }
};

TEST_F(ContentToolTest, PrintsTheDisplayListOneLinePerObject)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    // Form 12 has no Resources of its own, so its /Im is looked up in the page's. Image 13 packs
    // three 2-bit pixels into one byte: 0x1b is 00 01 10 11, giving palette indices 0, 1 and 2 and
    // two bits of padding.
    std::map<int, std::string> objects {
        {10, "<< /Type /OCG /Name (off) >>"},
        {11, streamBody("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ImageMask true ", "\xf0\x0f")},
        {12, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] ",
                 "0 0 1 rg 0 0 5 5 re f /Im Do")},
        {13, streamBody("/Type /XObject /Subtype /Image /Width 3 /Height 1 /BitsPerComponent 2"
                        " /ColorSpace [/Indexed /DeviceRGB 3 <000000FF0000 00FF000000FF>] ",
                 "\x1b")},
    };
    std::string resources = "<< /Properties << /L 10 0 R >> /XObject << /Mask 11 0 R /Fm 12 0 R /Im 13 0 R >>"
                            " /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK /Identity] >> >>";
    // The cm before /Fm doubles everything in the form: its 5 by 5 rectangle is listed as
    // 0,0,10,10 and the line width 2 as 4. Q undoes this, so the later rectangle has width 2
    // again.
    std::string content = "/OC /L BDC 0.5 g 0 0 10 20 re f EMC /P BMC 1 0 0 0 K 2 w 10 10 m 20 10 l S EMC"
                          " q 2 0 0 2 0 0 cm /Fm Do Q /Sep cs 0.5 sc 1 1 1 1 re f"
                          " q 8 0 0 4 30 30 cm /Mask Do BI /W 2 /H 1 /CS /RGB /BPC 8 ID abcdef EI Q";
    // Group 10 is switched off in the default configuration, yet its path must still be listed.
    PdfFile pdf = contentPdf(content, resources, objects, "/OCProperties << /OCGs [10 0 R] /D << /OFF [10 0 R] >> >>");
    std::string path = write(pdf.build());
    std::string out;
    ASSERT_EQ(tool({"content", path, "0"}, &out), 0);
    // The optional content pair leaves no mark lines, only a layer on its path, while /P gives
    // two. The stroke of width 2 along y=10 reaches from 9 to 11 but gains nothing at its ends.
    EXPECT_EQ(out,
        "path bbox=0,0,10,20 paint=5 fill=DeviceGray:0.5 stroke=DeviceGray:0 width=1 layer=10:off\n"
        "mark op=BMC tag=P\n"
        "path bbox=10,9,20,11 paint=15 fill=DeviceGray:0.5 stroke=DeviceCMYK:1,0,0,0 width=2\n"
        "mark op=EMC tag=P\n"
        "group kind=form bbox=0,0,20,20 name=Fm\n"
        "  group kind=clip bbox=0,0,20,20\n"
        "    path bbox=0,0,20,20 paint=19 fill=DeviceGray:0.5 stroke=DeviceCMYK:1,0,0,0 width=4\n"
        "    path bbox=0,0,10,10 paint=5 fill=DeviceRGB:0,0,1 stroke=DeviceCMYK:1,0,0,0 width=4\n"
        "    image bbox=0,0,2,2 w=3 h=1 bpc=2 cs=index comp=1\n"
        "path bbox=1,1,2,2 paint=5 fill=Separation:0.5 stroke=DeviceCMYK:1,0,0,0 width=2\n"
        "image bbox=30,30,38,34 w=4 h=2 bpc=1 cs=- comp=1\n"
        "inline-image bbox=30,30,38,34 w=2 h=1 bpc=8 cs=rgb comp=3\n");
    std::string pages;
    ASSERT_EQ(tool({"pages", path}, &pages), 0);
    // The 12 counts every line above, nested objects and marks included.
    EXPECT_NE(pages.find(" objects=12\n"), std::string::npos) << pages;
    // Pages count from 0, so 1 is past the end and exits 1; leaving the page out exits 2.
    EXPECT_EQ(tool({"content", path, "1"}, &out, true), 1);
    EXPECT_EQ(tool({"content", path}, &out, true), 2);
}

TEST_F(ContentToolTest, AReadThatFailsIsReportedOnStderr)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    PdfFile pdf = contentPdf("");
    // Contents is the plain number 7, not a reference, which makes the read fail.
    pdf.objects[4] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Contents 7 >>";
    std::string path = write(pdf.build());
    std::string out;
    ASSERT_EQ(tool({"content", path, "0"}, &out, true), 0);
    EXPECT_EQ(out, "quarntool: page 0: Page contents not a stream or array (35)\n");
}

// "all" lists every page of one opening in turn, each after its "page <index>"
// line, as the page's own listing does; a page whose read fails is reported
// and the pages after it are still listed.
TEST_F(ContentToolTest, AllListsEveryPageAfterItsHeader)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    PdfFile pdf = contentPdf("0 0 10 20 re f");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Contents 7 >>");
    pdf.object(8, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>");
    pdf.stream(9, "", "1 0 0 rg 5 5 2 2 re f");
    std::string path = write(pdf.build());
    std::string all, first, last;
    ASSERT_EQ(tool({"content", path, "0"}, &first), 0);
    ASSERT_EQ(tool({"content", path, "2"}, &last), 0);
    ASSERT_EQ(tool({"content", path, "all"}, &all, true), 0);
    // The message has to fall between the headers of pages 1 and 2, so the order of stdout and
    // stderr output matters here.
    EXPECT_EQ(all, "page 0\n" + first + "page 1\nquarntool: page 1: Page contents not a stream or array (35)\npage 2\n"
            + last);
    EXPECT_EQ(tool({"content", path, "al"}, &all, true), 2);
}

} // namespace
