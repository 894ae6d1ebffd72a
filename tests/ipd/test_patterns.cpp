// Patterns and shadings: shading records loaded from shading patterns and
// shadings (coordinates under the pattern matrix, radii under a turn, short
// arrays, function arrays), evaluation, the tiling pattern's matrix on the
// transformed object's own copy, pattern cells read as lists of their own,
// and soft masks read as images.
#include "test_content_support.h"

#include "ipfunction.h"
#include "ippattern.h"

namespace {

using namespace contenttest;

class PatternTest : public ContentTest
{
protected:
    // Looks up an object by number with generation 0 and gives null when it does not resolve. A
    // stream yields its dictionary. Any other type is taken to be a dictionary without a check, so
    // pass only numbers of dictionaries or streams.
    IPDict* dictOf(int number)
    {
        IPObj* o = ipDocResolveRef(document, ipRefMake(number, 0));
        if (!o)
            return nullptr;
        return o->type == IPOBJ_STREAM ? ipStreamGetDict(o->v.stream) : o->v.dict;
    }
};

// A linear ramp from red to blue over 0 to 1; at 0.5 it gives 0.5, 0, 0.5. Tests paste it after a
// /Function key.
const char kRamp[] = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

TEST_F(PatternTest, ShadingPatternsLoadIntoPageSpace)
{
    // Objects 10 and 11 must load, although their arrays are too short or too long: Extend has one
    // entry in 10, and Coords, Domain and Function each have one too many in 11. Objects 12 to 15
    // each break a different thing and feed the failure table at the end.
    std::map<int, std::string> objects {
        {10, std::string("<< /PatternType 2 /Matrix [2 0 0 2 10 10] /Shading << /ShadingType 2 /ColorSpace"
                         " /DeviceRGB /Coords [0 0 100 0] /Extend [true] /Function ")
                + kRamp + " >> >>"},
        {11, "<< /PatternType 2 /Matrix [0 2 -2 0 0 0] /Shading << /ShadingType 3 /ColorSpace /DeviceRGB"
             " /Coords [0 0 5 10 10 20 99] /Domain [0 2 7] /Function [<< /FunctionType 2 /Domain [0 2] /C0 [0]"
             " /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 2] /C0 [1] /C1 [0] /N 1 >> << /FunctionType 2"
             " /Domain [0 2] /C0 [0.5] /C1 [0.5] /N 1 >> 5] >> >>"},
        {12, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] >> >>"},
        {13, std::string("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1]"
                         " /Domain [0 (x)] /Function ")
                + kRamp + " >> >>"},
        {14, "<< /PatternType 2 /Shading << /ShadingType 2 /Coords [0 0 1 1] >> >>"},
        {15, "<< /PatternType 2 /Matrix [1 2 3] /Shading << /ShadingType 2 >> >>"},
    };
    IPPage* page = read("", "<< >>", objects);
    ASSERT_NE(page, nullptr);
    IPColour colour {};
    // Braces alone would leave a matrix of zeros. With the identity, the expected points below
    // follow from each pattern's own /Matrix.
    ipMatrixSetIdentity(&colour.patternMatrix);

    IPT2P* axial = ipT2PCreate();
    IPDict* shading = nullptr;
    // Loading takes two steps: the first call reads the pattern's matrix and colour space and
    // hands back the shading dictionary, which the axial or radial loader then reads into the same
    // record.
    ASSERT_EQ(ipT2PLoadFromPattern(page, dictOf(10), &shading, axial, &colour), 0);
    ASSERT_EQ(ipT2PLoadAxial(page, shading, axial), 0) << olkGetErrorMessage();
    float start[3], end[3];
    ipT2PGetPoints(axial, start, end);
    // The matrix doubles and then moves by 10, so x 0 becomes 10 and x 100 becomes 2 * 100 + 10 =
    // 210, while y 0 becomes 10 at both ends.
    EXPECT_FLOAT_EQ(start[0], 10);
    EXPECT_FLOAT_EQ(start[1], 10);
    EXPECT_FLOAT_EQ(end[0], 210);
    EXPECT_FLOAT_EQ(end[1], 10);
    EXPECT_EQ(axial->extend[0], 1);
    EXPECT_EQ(axial->extend[1], 0); // a short Extend array gives 0
    EXPECT_EQ(ipT2PGetType(0x1200, axial), 0x1202);
    IPColour mid {};
    // Set beforehand to show that working out the middle colour fills in the colour but leaves the
    // pattern name alone.
    mid.patternName = ipNameIntern("P1");
    ASSERT_EQ(ipT2PMidColour(page, axial, &mid), 0);
    EXPECT_EQ(colourText(mid), "DeviceRGB:0.5,0,0.5");
    EXPECT_STREQ(mid.patternName->text, "P1");
    ipT2PFree(axial);

    // Radii scale by the matrix's area scale, 2 under a quarter turn; one
    // function per component, the extra ones not read.
    IPT2P* radial = ipT2PCreate();
    ASSERT_EQ(ipT2PLoadFromPattern(page, dictOf(11), &shading, radial, &colour), 0);
    ASSERT_EQ(ipT2PLoadRadial(page, shading, radial), 0) << olkGetErrorMessage();
    ipT2PGetPoints(radial, start, end);
    // The area scale is the square root of the determinant, 0 * 0 - 2 * -2 = 4, hence 2: radii 5
    // and 20 become 10 and 40. The matrix sends (x, y) to (-2y, 2x), so the end centre (10, 10)
    // lands on (-20, 20).
    EXPECT_FLOAT_EQ(start[2], 10);
    EXPECT_FLOAT_EQ(end[2], 40);
    EXPECT_FLOAT_EQ(end[0], -20);
    EXPECT_FLOAT_EQ(end[1], 20);
    // DeviceRGB has three components, so the fourth array entry, the number 5, is neither counted
    // nor rejected as a function.
    EXPECT_EQ(ipT2PGetFunctionCount(radial), 3);
    EXPECT_FLOAT_EQ(ipT2PGetDomainEnd(radial), 2);
    // The parameter is a value in the domain 0 to 2, not a fraction of it: 0.25 goes straight into
    // the functions and gives 0.25, 1 - 0.25 = 0.75 and the constant 0.5.
    ASSERT_EQ(ipT2PEvalColour(page->parseContext, radial, 0.25f), 0);
    EXPECT_EQ(colourText(radial->colour), "DeviceRGB:0.25,0.75,0.5");
    ASSERT_EQ(ipT2PEvalColour(page->parseContext, radial, 1), 0);
    EXPECT_EQ(colourText(radial->colour), "DeviceRGB:1,0,0.5");
    ipT2PFree(radial);

    // axialStep marks the records whose error comes from the second loading step; the others must
    // already fail in the first.
    struct Failure {
        int object;
        bool axialStep;
        const char* message;
    } failures[] = {
        {12, true, "t2 pattern: unable to get the coords array"},
        {13, true, "t2 pattern: unable to get domain array"},
        {14, false, "invalid type2 pattern: no colourspace"},
        {15, false, "an error occurred parsing the pattern matrix"},
    };
    for (const Failure& f : failures) {
        IPT2P* record = ipT2PCreate();
        int rc = ipT2PLoadFromPattern(page, dictOf(f.object), &shading, record, &colour);
        // Runs only after a successful first step, so an unexpected early failure keeps its own
        // message for the check below.
        if (f.axialStep && rc == 0)
            rc = ipT2PLoadAxial(page, shading, record);
        EXPECT_EQ(rc, 3) << f.object;
        EXPECT_STREQ(olkGetErrorMessage(), f.message) << f.object;
        ipT2PFree(record);
    }
}

TEST_F(PatternTest, TransformingATilingPatternGivesTheObjectItsOwnCopy)
{
    std::string cell = "0 0 5 5 re f";
    std::map<int, std::string> objects {{10,
        streamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                   " /Matrix [1 0 0 1 3 4] ",
            cell)}};
    // One scn serves both rectangles, so the two path objects start out with the same pattern,
    // which is what makes the copy observable.
    IPPage* page = read("/Pattern cs /P scn 0 0 50 50 re f 60 0 50 50 re f", "<< /Pattern << /P 10 0 R >> >>",
        objects);
    ASSERT_NE(page, nullptr);
    auto* first = static_cast<IPVisPath*>(ipPageGetFirstVisObj(page, nullptr));
    auto* second = static_cast<IPVisPath*>(first->next);
    ASSERT_TRUE(ipPathFillIsTilingPattern(first));
    EXPECT_TRUE(ipVisFillIsPattern(first));
    EXPECT_FALSE(ipVisStrokeIsPattern(first));
    IPMatrix move {1, 0, 0, 1, 10, 0};
    ASSERT_EQ(ipPatternTransformMatrix(&first->fillColour, &move), 0);
    float e = 0;
    // Entry 4 of the Matrix array is the horizontal shift: 3 in the file plus the move of 10 gives
    // 13.
    ipObjToReal(&e, ipArrayGet(ipDictGet(first->fillColour.patternDict, "Matrix", IPOBJ_ARRAY)->v.array, 4));
    EXPECT_FLOAT_EQ(e, 13);
    // The other object and the file's pattern keep their matrix.
    EXPECT_EQ(second->fillColour.patternDict, dictOf(10));
    // Read again through the document, since changing the shared dictionary in place would show up
    // here as 13.
    ipObjToReal(&e, ipArrayGet(ipDictGet(dictOf(10), "Matrix", IPOBJ_ARRAY)->v.array, 4));
    EXPECT_FLOAT_EQ(e, 3);
    // The copy still draws the pattern's cell.
    ASSERT_NE(first->fillColour.patternStream, nullptr);
    EXPECT_EQ(data(first->fillColour.patternStream), cell);
}

TEST_F(PatternTest, PatternCellsReadIntoListsOfTheirOwn)
{
    // Object 10 is both a pattern and a form, and the page names it P under both Pattern and
    // XObject. The cell's closing /P Do can therefore refer back to the cell itself, which would
    // recurse without end if it were followed.
    std::map<int, std::string> objects {
        {10, streamBody("/Subtype /Form /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10"
                        " /YStep 10 /Resources << /XObject << /Im 11 0 R >> >> ",
                 "0 0 5 5 re f q 5 0 0 5 0 0 cm /Im Do Q /P Do")},
        {11, streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 ",
                 "\x80")},
    };
    IPPage* page = read("/Pattern cs /P scn 0 0 50 50 re f", "<< /Pattern << /P 10 0 R >> /XObject << /P 10 0 R >> >>",
        objects);
    ASSERT_NE(page, nullptr);
    // Taken before the cell is read, to compare afterwards and show that the cell's objects did
    // not join the page's list.
    std::string own = list(page);
    auto* path = static_cast<IPVisPath*>(ipPageGetFirstVisObj(page, nullptr));
    IPStream* cell = path->fillColour.patternStream;
    // The objects read from the cell live in this arena, so it is freed only after the last look
    // at them.
    OLKChain* arena = olkChainCreate(4096);
    // Doubles the cell, so its 5 by 5 rectangle is listed with the box 0,0,10,10.
    IPMatrix m {2, 0, 0, 2, 0, 0};
    IPVis* first = ipPageParseContentList(page, cell, arena, nullptr, &m, nullptr);
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(first->prev, nullptr);
    // The cell's own Resources name the image; a cell that draws itself is not read again.
    EXPECT_EQ(listOf(first), "path 5 0,0,10,10\nimage 1x1\n");
    // The cell starts from the default black, not from the pattern colour that was current on the
    // page.
    EXPECT_EQ(colourText(static_cast<IPVisPath*>(first)->fillColour), "DeviceGray:0");
    EXPECT_EQ(list(page), own);
    // Reading the cell must take its Resources off the page's stack again; -1 means the stack is
    // empty.
    EXPECT_EQ(page->resourceTop, -1);
    // The selection's questions about the image inside the pattern.
    EXPECT_EQ(ipPathFillPatternHasImage(document, path), 1);
    IPVis* image = ipPathFillPatternImage(page, path);
    ASSERT_NE(image, nullptr);
    // A unit box: the cell's own scaling by 5 is not applied to the image returned here.
    EXPECT_EQ(bboxText(image->bbox), "0,0,1,1");
    EXPECT_STREQ(ipNameGetStr(ipImageGetResName(image)), "THE NAME");
    olkChainFree(arena);
}

TEST_F(PatternTest, SoftMasksReadAsImagesAndExportMasks)
{
    // Two RGB pixels. None of the bytes is zero, because a string built from a literal ends at the
    // first zero byte.
    std::string pixels = "\x10\x20\x30\x40\x50\x60";
    // The mask, object 11, claims DeviceRGB but holds two bytes, one for each of its two pixels,
    // which only fits grey. Object 12 has no Resources, so its /Im has to come from the page's.
    std::map<int, std::string> objects {
        {10, streamBody("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8"
                        " /SMask 11 0 R ",
                 pixels)},
        {11, streamBody("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
                 "\x7f\xff")},
        {12, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> ",
                 "q 1 0 0 1 0 0 cm /Im Do Q")},
    };
    std::string resources = "<< /XObject << /Im 10 0 R /G 12 0 R >> /ExtGState << /Mask << /SMask << /S /Luminosity"
                            " /G 12 0 R >> >> >> >>";
    IPPage* page = read("/Im Do /Mask gs 0 0 5 5 re f", resources, objects);
    ASSERT_NE(page, nullptr);
    IPVis* image = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_TRUE(ipVisIsImage(image));
    OLKChain* arena = nullptr;
    int luminosity = 0, notImage = 0;
    IPMatrix m {2, 0, 0, 1, 0, 0};
    // The call hands back an arena along with the mask, and the caller frees it once done with the
    // mask.
    IPVis* mask = ipVisMakeSoftMaskImage(page, image, &luminosity, &arena, &m, &notImage);
    ASSERT_NE(mask, nullptr) << olkGetErrorMessage();
    IPImageData* data = ipImageGetInfo(mask)->data;
    EXPECT_EQ(data->colourSpace.family, IP_COLOUR_DEVICE_GRAY); // whatever the mask's dictionary says
    // Two pixels of one 8-bit grey sample each.
    ASSERT_EQ(data->byteCount, 2);
    EXPECT_EQ(data->samples[1], 0xff);
    EXPECT_EQ(document->imageBytes, 0); // the mask's samples live in its arena
    olkChainFree(arena);
    // The group of an ExtGState's soft mask is read as a list.
    IPVis* filled = image->next;
    ASSERT_NE(filled, nullptr);
    mask = ipVisMakeSoftMaskImage(page, filled, &luminosity, &arena, &m, &notImage);
    ASSERT_NE(mask, nullptr) << olkGetErrorMessage();
    // Comes from /S /Luminosity in the graphics state's mask dictionary.
    EXPECT_EQ(luminosity, 1);
    EXPECT_EQ(notImage, 0);
    olkChainFree(arena);
    // RGB samples with the mask as a fourth channel.
    IPExportMask exported;
    ASSERT_EQ(ipImagePrepareExportMask(page, image, 0, &exported), 1);
    EXPECT_EQ(exported.channels, 4);
    // Two pixels of four channels: each pixel's three colour bytes are followed by its mask byte,
    // so 10 20 30 is followed by 7f and 40 50 60 by ff.
    ASSERT_EQ(exported.bufferSize, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exported.buffer), 8), "\x10\x20\x30\x7f\x40\x50\x60\xff");
    // The same interleaved bytes are also written to a file at the record's path.
    EXPECT_EQ(readFile(exported.path), std::string(reinterpret_cast<char*>(exported.buffer), 8));
    // Copied out first, because the path is still needed after the record is released.
    std::string path = exported.path;
    ipImageReleaseExportMask(&exported, ipImageGetInfo(image)->data);
    // Releasing also disposes of the exported file, so nothing can be read from that path any
    // more.
    EXPECT_EQ(readFile(path), "");
    // The saved file keeps the mask's dictionary as it was.
    EXPECT_EQ(ipDictGetQuietStr(dictOf(11), "ColorSpace", IPOBJ_NAME)->v.name->text, std::string("DeviceRGB"));
}

} // namespace
