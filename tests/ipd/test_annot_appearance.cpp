// Annotation drawings from the shipped stamp and note-icon files: which file
// a name picks (never one a hostile name points at), the stamp slots with
// their fallback, and stamps turned for rotated pages.
#include "test_page_support.h"

#include "ipannotappearance.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "platform/folders.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace pagetest;

namespace {

using AnnotAppearanceTest = PageDocTest;

// Expected paths are built from the same data folder the library uses, so the tests hold wherever
// the program is installed.
std::string appearDataFile(const std::string& rel)
{
    return platformProgramDataFolder() + "/" + rel;
}

// A name outside the table gives the Note icon, and the down flag still counts for it: ".." with
// down set gives NoteDown.pdf. The name itself must never end up in the path.
TEST(AnnotAppearanceNames, IconFilesComeOnlyFromTheTable)
{
    struct Case {
        const char* name;
        int down;
        const char* file;
    } cases[] = {
        {"Note", 0, "icons/Note.pdf"},
        {"Paragraph", 1, "icons/ParagraphDown.pdf"},
        {"../secret", 0, "icons/Note.pdf"},
        {"/etc/passwd", 0, "icons/Note.pdf"},
        {"..", 1, "icons/NoteDown.pdf"},
        {"Key\\..\\x", 0, "icons/Note.pdf"},
        {"note", 0, "icons/Note.pdf"},
        {"", 0, "icons/Note.pdf"},
        {nullptr, 0, "icons/Note.pdf"},
    };
    for (const Case& c : cases) {
        char path[4096];
        // 0 is success even for a name that is unknown, empty or null: the fallback is not
        // reported as an error.
        ASSERT_EQ(ipAnnotIconFilePath(c.name, c.down, path, sizeof path), 0) << (c.name ? c.name : "(null)");
        EXPECT_EQ(std::string(path), appearDataFile(c.file)) << (c.name ? c.name : "(null)");
    }
    // Eight bytes cannot hold even "icons/Note.pdf", whatever folder comes before it, so the call
    // has to answer 1.
    char small[8];
    EXPECT_EQ(ipAnnotIconFilePath("Note", 0, small, sizeof small), 1);
}

// A code is used as given, with its case kept, when it has two or three letters. One letter, four
// letters, a digit, dots or null all give EN. Stamp number 0 is the Approved file.
TEST(AnnotAppearanceNames, StampLanguageIsTwoOrThreeLetters)
{
    struct Case {
        const char* code;
        const char* folder;
    } cases[] = {{"EN", "stamps-EN"}, {"fra", "stamps-fra"}, {"E", "stamps-EN"}, {"ENGL", "stamps-EN"},
        {"..", "stamps-EN"}, {"E1", "stamps-EN"}, {nullptr, "stamps-EN"}};
    for (const Case& c : cases) {
        char path[4096];
        ASSERT_EQ(ipAnnotStampFilePath(0, c.code, path, sizeof path), 0);
        EXPECT_EQ(std::string(path), appearDataFile(std::string(c.folder) + "/Approved.pdf"))
            << (c.code ? c.code : "(null)");
        // The setter must apply the same rule as the path function, so a refused code reads back
        // as EN and not as what was passed.
        ipAnnotSetStampLanguage(c.code);
        // "stamps-" is seven characters long, so substr(7) leaves the bare language code.
        EXPECT_STREQ(ipAnnotGetStampLanguage(), std::string(c.folder).substr(7).c_str());
    }
    // The language is held outside any document and outlives this test. Later tests load stamps
    // through it, so it is put back to EN here.
    ipAnnotSetStampLanguage("EN");
    char path[64];
    // Number 23 is refused with 1, the same answer the icon function gives for a buffer that is
    // too small.
    EXPECT_EQ(ipAnnotStampFilePath(23, "EN", path, sizeof path), 1);
}

// The name is reported as the dictionary has it, while the code falls back to 1 for names it does
// not know. So a decoded "../secret" may come back as a name, yet it selects nothing but the Note
// icon.
TEST_F(AnnotAppearanceTest, IconNameCodeAndStandardness)
{
    // #2E and #2F are the PDF escapes for a dot and a slash. Stamps lose an SB or SH prefix. In
    // these cases an icon is standard only on a Text annotation whose Name is known or missing:
    // Key on a Square has its code, 5, but is not standard.
    struct Case {
        const char* entries;
        const char* name;
        int code;
        int standard;
    } cases[] = {
        {"/Subtype /Text", "Note", 1, 1},
        {"/Subtype /Text /Name /Insert", "Insert", 4, 1},
        {"/Subtype /Text /Name /Custom", "Custom", 1, 0},
        {"/Subtype /Text /Name /#2E#2E#2Fsecret", "../secret", 1, 0},
        {"/Subtype /Stamp /Name /SBApproved", "Approved", 1, 0},
        {"/Subtype /Stamp /Name /SHDraft", "Draft", 1, 0},
        {"/Subtype /Square /Name /Key", "Key", 5, 0},
    };
    std::string objects;
    PdfFile pdf = onePage("/MediaBox [0 0 200 200]");
    // Case i becomes object 10 + i, and the loop below resolves the same numbers. A new case needs
    // only its row in the table.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        pdf.object(10 + static_cast<int>(i), std::string("<< /Type /Annot ") + cases[i].entries + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        IPObj* v = resolve(d, 10 + static_cast<int>(i));
        ASSERT_TRUE(v && v->type == IPOBJ_DICT) << cases[i].entries;
        char name[300];
        ipAnnotItemGetIconName(v->v.dict, name, static_cast<int>(sizeof name));
        EXPECT_STREQ(name, cases[i].name) << cases[i].entries;
        EXPECT_EQ(ipAnnotGetIconCode(v->v.dict), cases[i].code) << cases[i].entries;
        EXPECT_EQ(ipAnnotHasStandardIcon(v->v.dict), cases[i].standard) << cases[i].entries;
    }
    // The buffer starts as "x" to show that a null dictionary clears it and does not leave it
    // untouched.
    char name[8] = "x";
    ipAnnotItemGetIconName(nullptr, name, static_cast<int>(sizeof name));
    EXPECT_STREQ(name, "");
}

TEST_F(AnnotAppearanceTest, StampSlotsAndFallback)
{
    IPDoc* d = open(onePage("/MediaBox [0 0 600 600]").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The boxes come back through the last rectangle, and that is the one these tests compare.
    OLKRect slot {}, out {};
    IPVis* approved = ipPageLoadStamp(page, nullptr, "Approved", &slot, &out, -1);
    ASSERT_NE(approved, nullptr);
    // A stamp's box starts at the origin, so its right and top are also its width and height.
    EXPECT_FLOAT_EQ(out.left, 0);
    EXPECT_FLOAT_EQ(out.bottom, 0);
    EXPECT_GT(out.right, 50);
    EXPECT_GT(out.top, 20);
    // "SB" and "SH" forms share the standard slot.
    EXPECT_EQ(ipPageLoadStamp(page, nullptr, "SBApproved", &slot, &out, -1), approved);
    EXPECT_EQ(ipPageLoadStamp(page, nullptr, "SHApproved", &slot, &out, -1), approved);
    // Anything else draws the Confidential stamp, from a slot of its own.
    OLKRect conf {}, fallback {};
    // Loaded by its proper name first, to have the box that the fallback is measured against.
    IPVis* confidential = ipPageLoadStamp(page, nullptr, "Confidential", &slot, &conf, -1);
    ASSERT_NE(confidential, nullptr);
    IPVis* unknown = ipPageLoadStamp(page, nullptr, "NoSuchStamp", &slot, &fallback, -1);
    ASSERT_NE(unknown, nullptr);
    // Different pointers with equal boxes: the fallback draws the same stamp but keeps it apart
    // from the one asked for by name.
    EXPECT_NE(unknown, confidential);
    // Another unknown name returns the very same drawing, so all unknown names share one slot and
    // the text of the name plays no part.
    EXPECT_EQ(ipPageLoadStamp(page, nullptr, "../../etc/passwd", &slot, &out, -1), unknown);
    EXPECT_FLOAT_EQ(fallback.right, conf.right);
    EXPECT_FLOAT_EQ(fallback.top, conf.top);
    // Without this, the two comparisons above would also pass if neither box had been filled in.
    EXPECT_NE(conf.right, 0);
    // Comes last, after the cached drawings have been compared.
    ipPageFreeStampCache(page);
}

TEST_F(AnnotAppearanceTest, StampsTurnWithThePage)
{
    // One box per quarter turn. The rectangles are plain values, so they can still be compared
    // after the page's stamp cache has been freed.
    OLKRect rects[4] {};
    for (int turn = 0; turn < 4; turn++) {
        // A new document for each turn, with /Rotate 0, 90, 180 and 270, so no stamp cached for
        // one rotation can answer for another.
        IPDoc* d = open(onePage("/MediaBox [0 0 600 600] /Rotate " + std::to_string(90 * turn)).build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        OLKRect slot {};
        ASSERT_NE(ipPageLoadStamp(page, nullptr, "Draft", &slot, &rects[turn], -1), nullptr) << turn;
        ipPageFreeStampCache(page);
    }
    float w = rects[0].right - rects[0].left;
    float h = rects[0].top - rects[0].bottom;
    // The unturned stamp must be wider than high. If it were square, the swap of sides checked
    // below would prove nothing.
    ASSERT_GT(w, h);
    for (int turn = 1; turn < 4; turn++) {
        // Turned about the origin and moved back into the positive quarter
        // (boxes of turned paths are measured afresh: half a point either way).
        const OLKRect& r = rects[turn];
        // At 90 and 270 degrees width and height change places, at 180 they do not. A stamp of 200
        // by 60 would be expected as 60 by 200 for turns 1 and 3.
        bool quarter = turn % 2 == 1;
        EXPECT_NEAR(r.left, 0, 0.6) << turn;
        EXPECT_NEAR(r.bottom, 0, 0.6) << turn;
        EXPECT_NEAR(r.right, quarter ? h : w, 0.6) << turn;
        EXPECT_NEAR(r.top, quarter ? w : h, 0.6) << turn;
    }
}

// A drawing file is accepted when its page has a single content stream. An array of streams is
// refused even though both of its streams are well formed, and so is a file that does not exist.
// Each refusal is a null result.
TEST_F(AnnotAppearanceTest, DrawingFileNeedsOneContentStream)
{
    // The page names streams 5 and 6 in an array, and stream 6 is added on the next line.
    PdfFile arrayed = onePage("/MediaBox [0 0 100 100] /Contents [5 0 R 6 0 R]", "", "0 0 10 10 re f");
    arrayed.stream(6, "", "20 20 10 10 re f");
    std::string arrayedPath = write(arrayed.build(), "arrayed.pdf");
    std::string singlePath = write(
        onePage("/MediaBox [0 0 100 100] /Contents 5 0 R", "", "0 0 10 10 re f").build(), "single.pdf");
    IPDoc* d = open(onePage("/MediaBox [0 0 600 600]").build());
    ASSERT_NE(d, nullptr);
    // The caller supplies the arena the drawing is read into, so the arena is freed only after the
    // last look at the drawing.
    OLKChain* arena = olkChainCreate(16384);
    EXPECT_EQ(ipDocLoadDrawingFromFile(d, arrayedPath.c_str(), arena), nullptr);
    IPVis* drawing = ipDocLoadDrawingFromFile(d, singlePath.c_str(), arena);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->kind, IP_VIS_PATH);
    // The returned object is the head of its list, so a caller can walk on from it through next.
    EXPECT_EQ(drawing->prev, nullptr);
    EXPECT_EQ(ipDocLoadDrawingFromFile(d, "/nonexistent/stamp.pdf", arena), nullptr);
    olkChainFree(arena);
}

// Reads number i of an array entry, following references both for the entry and for the element. A
// missing array or an index past its end leaves -1, which no expected value here uses, so an
// absent entry cannot pass as a colour or a size.
float appearArrayNumber(IPDoc* d, IPDict* dict, const char* key, int i)
{
    IPArray* a = ipDictGetQuietArray(dict, key);
    float out = -1;
    if (a && i < ipArrayGetCount(a))
        ipObjToReal(&out, ipDocResolveValueQuiet(d, ipArrayGet(a, i)));
    return out;
}

// The two colours passed are first the new one and then the old one. The drawing is written first
// with equal colours and then with different ones, to separate what writing always does from what
// a colour change adds.
TEST_F(AnnotAppearanceTest, WrittenAppearanceAndColourEntry)
{
    // On a colour change, a C with at least three numbers takes the new colour. A missing or
    // shorter one is expected to read 1 1 0 afterwards, or 0 0 0 when the down drawing is written.
    struct Case {
        const char* entries;
        int down;
        bool keepsAP; // a note with a standard icon loses AP instead
        float c[3];
    } cases[] = {
        {"/Subtype /Square", 0, true, {1, 1, 0}},
        {"/Subtype /Square", 1, true, {0, 0, 0}},
        {"/Subtype /Square /C [0 1]", 0, true, {1, 1, 0}},
        {"/Subtype /Square /C [0 1 0 0]", 0, true, {0, 0, 1}},
        {"/Subtype /Text /Name /Key /AP << >>", 0, false, {1, 1, 0}},
        {"/Subtype /Text /Name /Custom", 0, true, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        PdfFile pdf = onePage("/MediaBox [0 0 200 200] /Contents 5 0 R", "", "q Q");
        // The form is 5 by 5 on purpose. The written form is given 30 by 20, so the BBox checks
        // below show which of the two sizes is used.
        pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 0 5 5 re f");
        pdf.object(7, std::string("<< /Type /Annot /Rect [10 10 40 30] ") + c.entries + " >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        ipPageGetFirstVisObj(page, nullptr);
        OLKChain* arena = olkChainCreate(16384);
        IPVis* drawing = ipAnnotParseAppearance(page, resolve(d, 6)->v.stream, arena);
        ASSERT_NE(drawing, nullptr);
        IPDict* annot = resolve(d, 7)->v.dict;
        const float blue[3] = {0, 0, 1};
        const float red[3] = {1, 0, 0};
        // New and old colour are the same here, so nothing counts as changed.
        EXPECT_EQ(ipAnnotWriteAppearance(page, annot, blue, blue, drawing, c.down, 0, 30, 20), 0);
        // An annotation without C must not gain one from a plain write. The search text includes
        // the space and the bracket, because "/C" alone would also match /Custom.
        EXPECT_EQ(ipDictGetQuietArray(annot, "C") != nullptr, strstr(c.entries, "/C [") != nullptr)
            << c.entries;
        // New colour blue, old colour red: this call must update C.
        EXPECT_EQ(ipAnnotWriteAppearance(page, annot, blue, red, drawing, c.down, 0, 30, 20), 0) << c.entries;
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(appearArrayNumber(d, annot, "C", i), c.c[i]) << c.entries << " " << i;
        IPDict* ap = ipDictGetQuietDict(annot, "AP");
        // Text with the Key icon loses its AP, since its picture can be had from the icon file.
        // Text with the unknown name Custom keeps it, as no icon file stands for that name.
        EXPECT_EQ(ap != nullptr, c.keepsAP) << c.entries;
        if (ap) {
            // The down flag decides which entry is written, D or N. Reading only that one shows
            // that the drawing went to the right place.
            IPObj* stream = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ap, c.down ? "D" : "N", -1));
            ASSERT_TRUE(stream && stream->type == IPOBJ_STREAM) << c.entries;
            IPDict* form = ipStreamGetDict(stream->v.stream);
            // Width and height come from the arguments 30 and 20, not from the 5 by 5 drawing.
            EXPECT_FLOAT_EQ(appearArrayNumber(d, form, "BBox", 2), 30) << c.entries;
            EXPECT_FLOAT_EQ(appearArrayNumber(d, form, "BBox", 3), 20) << c.entries;
            // Reads the written stream again, to prove that it is valid content and not merely
            // present.
            IPVis* back = ipAnnotParseAppearance(page, stream->v.stream, arena);
            ASSERT_NE(back, nullptr) << c.entries;
            EXPECT_EQ(back->kind, IP_VIS_PATH);
        }
        olkChainFree(arena);
    }
}

// The form's Matrix is applied to the drawing's box: with [1 0 0 1 10 20] the corner 0 0 moves to
// 10 20. A matrix that is too short or holds a name counts as no matrix, and the form is still
// drawn.
TEST_F(AnnotAppearanceTest, AppearanceStreamReadThroughItsMatrix)
{
    struct Case {
        const char* matrix;
        float left, bottom;
    } cases[] = {{"", 0, 0}, {"/Matrix [1 0 0 1 10 20]", 10, 20}, {"/Matrix [1 0 /x]", 0, 0}};
    for (const Case& c : cases) {
        PdfFile pdf = onePage("/MediaBox [0 0 200 200] /Contents 5 0 R", "", "q Q");
        pdf.stream(
            6, std::string("/Type /XObject /Subtype /Form /BBox [0 0 5 5] ") + c.matrix, "0 0 5 5 re f");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        ipPageGetFirstVisObj(page, nullptr);
        IPObj* form = resolve(d, 6);
        ASSERT_TRUE(form && form->type == IPOBJ_STREAM);
        OLKChain* arena = olkChainCreate(16384);
        IPVis* drawing = ipAnnotParseAppearance(page, form->v.stream, arena);
        ASSERT_NE(drawing, nullptr) << c.matrix;
        EXPECT_EQ(drawing->prev, nullptr);
        // The path is filled and not stroked, so no line width enters the box and the tolerance
        // can be small.
        EXPECT_NEAR(drawing->bbox.left, c.left, 0.01) << c.matrix;
        EXPECT_NEAR(drawing->bbox.bottom, c.bottom, 0.01) << c.matrix;
        olkChainFree(arena);
    }
}

// The drawings an item is read with: its own appearance streams (the
// normal or the down one), the shipped stamp and note-icon files when it has
// none, with the adjustments each kind gets.
TEST_F(AnnotAppearanceTest, ItemDrawingsFromStreamsAndFiles)
{
    // Each row pairs annotation entries with the drawing asked for. Object 6 is a red stroked
    // frame of 30 by 20, object 7 a half-transparent fill of 10 by 10, and object 8 a bare number
    // that is no appearance at all. Line widths of 0 keep the boxes close to the bare geometry, so
    // 40 by 10 is simply the extent of the QuadPoints.
    struct Case {
        const char* entries;
        int normal;
        bool drawn;
        float width, height; // of the drawing's box; 0: not checked
        int paintOp; // of the first path; 0: not checked
        float opacity;
    } cases[] = {
        {"/Subtype /Square /AP << /N 6 0 R >>", 1, true, 30, 20, IP_PAINT_STROKE, 1},
        {"/Subtype /Square /AP << /N 6 0 R /D 7 0 R >>", 0, true, 10, 10, IP_PAINT_FILL, 0.5f},
        {"/Subtype /Highlight /AP << /N 6 0 R >>", 1, true, 30, 20, IP_PAINT_EOFILL, 1},
        {"/Subtype /Square /AP << /N 6 0 R >>", 0, false, 0, 0, 0, 1},
        {"/Subtype /Square /AP << /N << /On 6 0 R >> >>", 1, false, 0, 0, 0, 1},
        {"/Subtype /Square /AP << /N 8 0 R >>", 1, false, 0, 0, 0, 1},
        // A stamp's own appearance fills its rectangle (60 x 40: twice the form).
        {"/Subtype /Stamp /Rect [100 100 160 140] /AP << /N 6 0 R >>", 1, true, 60, 40, IP_PAINT_STROKE, 1},
        {"/Subtype /Text /Name /Comment", 1, true, 0, 0, 0, 1},
        {"/Subtype /Text /Name /Key", 0, true, 0, 0, 0, 1},
        {"/Subtype /Text", 1, true, 0, 0, 0, 1},
        // A note or stamp whose own normal appearance does not read is drawn
        // from the program's files rather than lost.
        {"/Subtype /Text /AP << /N << /On 6 0 R >> >>", 1, true, 0, 0, 0, 1},
        {"/Subtype /Stamp /Name /Draft /AP << /N 8 0 R >>", 1, true, 0, 0, 0, 1},
        {"/Subtype /Text /AP << /N 6 0 R >>", 0, false, 0, 0, 0, 1},
        // Markups without an appearance that a viewer draws from their
        // entries keep a drawing too (the item is not lost).
        {"/Subtype /Highlight /C [1 0 0] /CA 0.5 /QuadPoints [10 30 50 30 10 20 50 20]", 1, true, 40, 10,
            IP_PAINT_EOFILL, 1},
        {"/Subtype /Ink /InkList [[10 10 20 20 30 10] [40 40 50 50]] /BS << /W 0 >>", 1, true, 40, 40,
            IP_PAINT_STROKE, 1},
        {"/Subtype /Line /L [10 10 50 30] /Border [0 0 0]", 1, true, 40, 20, IP_PAINT_STROKE, 1},
        {"/Subtype /Polygon /Vertices [10 10 50 10 30 40] /IC [0 1 0] /BS << /W 0 >>", 1, true, 40, 30,
            IP_PAINT_EOFILL_STROKE, 1},
        {"/Subtype /Circle /BS << /W 0 >>", 1, true, 30, 20, IP_PAINT_STROKE, 1},
        {"/Subtype /Ink /InkList [[10 10] 5 /x]", 1, false, 0, 0, 0, 1},
        {"/Subtype /Highlight /QuadPoints [10 30 50]", 1, false, 0, 0, 0, 1},
        {"/Subtype /FreeText /DA (/Helv 12 Tf)", 1, false, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "q Q");
        pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 30 20]", "1 0 0 RG 0 w 0 0 30 20 re S");
        pdf.stream(7,
            "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ExtGState << /G << /ca 0.5 >> >> "
            ">>",
            "/G gs 0 0 10 10 re f");
        pdf.object(8, "42");
        // A row may bring its own Rect, which then stands after this one in the dictionary. The
        // stamp row relies on the later entry being used: 60 by 40 instead of 30 by 20.
        pdf.object(9, std::string("<< /Type /Annot /Rect [10 10 40 30] ") + c.entries + " >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        IPDict* annot = resolve(d, 9)->v.dict;
        OLKRect rect {};
        ASSERT_EQ(ipAnnotGetRect(annot, &rect), 0);
        IPAnnotItem item;
        item.kind = static_cast<uint8_t>(ipAnnotGetKind(annot));
        // The loader is given the item as well as the dictionary, so kind and colour are filled in
        // from the annotation before the call.
        ipAnnotGetColour(annot, &item.colour[0], &item.colour[1], &item.colour[2]);
        OLKChain* arena = olkChainCreate(16384);
        OLKRect box {};
        // Taken before the appearance is read, so that the check below can tell whether the page's
        // own list was changed.
        IPVis* pageFirst = ipPageGetFirstVisObj(page, nullptr);
        // The normal flag chooses between N and D. A Square with only N has no down drawing. A
        // note without any AP gets its down icon from the file, but once it has an N of its own
        // the file is not used for a missing D.
        IPVis* first = ipAnnotItemLoadAppearance(page, &item, annot, c.normal, arena, &rect, &box, -1);
        // Checked in both directions: rows that must not draw have to return null, not an empty
        // list.
        EXPECT_EQ(first != nullptr, c.drawn) << c.entries << " normal " << c.normal;
        // Reading a drawing leaves the page as it was.
        EXPECT_EQ(ipPageGetFirstVisObj(page, nullptr), pageFirst) << c.entries;
        EXPECT_EQ(ipPageIsEdited(page), 0) << c.entries;
        if (first && c.drawn) {
            // The result is a list of its own, not linked behind the page's objects.
            EXPECT_EQ(first->prev, nullptr) << c.entries;
            EXPECT_GT(ipVisListCount(first), 0) << c.entries;
            EXPECT_GT(box.right - box.left, 0) << c.entries;
            if (c.width > 0) {
                EXPECT_NEAR(box.right - box.left, c.width, 1.1) << c.entries; // strokes widen the box
                EXPECT_NEAR(box.top - box.bottom, c.height, 1.1) << c.entries;
            }
            // The first object may be a container, so the tree is walked down to the first path,
            // whose paint settings are then compared.
            IPVis* path = first;
            while (path && path->kind != IP_VIS_PATH)
                path = ipVisGetNextInTree(path);
            if (c.paintOp) {
                ASSERT_NE(path, nullptr) << c.entries;
                // The highlight row uses the same stroked stream as the first row but expects an
                // even-odd fill: a highlight's stroke is turned into a fill when it is loaded.
                EXPECT_EQ(static_cast<IPVisPath*>(path)->paintOp, c.paintOp) << c.entries;
                // The 0.5 of the down drawing comes from the ExtGState in its stream. The
                // highlight built from its entries expects 1 on the path although CA is 0.5, so
                // the CA entry is not applied to the path itself.
                EXPECT_NEAR(path->opacity, c.opacity, 0.001) << c.entries;
                // Both even-odd rows must be red. In the first one red is set only as a stroke
                // colour, so the fill has to have taken it over. In the second it comes from C.
                if (c.paintOp == IP_PAINT_EOFILL) {
                    IPColour rgb {};
                    ipColourToRGB(&rgb, &static_cast<IPVisPath*>(path)->fillColour);
                    EXPECT_FLOAT_EQ(rgb.components[0], 1) << c.entries;
                    EXPECT_FLOAT_EQ(rgb.components[1], 0) << c.entries;
                }
            }
        }
        olkChainFree(arena);
    }
}

// A note without an appearance is drawn from the icon file its Name picks
// through the fixed table, in the note's colour where the file draws yellow;
// names that try to reach another file draw the plain note.
TEST_F(AnnotAppearanceTest, NoteIconsTakeTheColourAndHostileNamesDrawNote)
{
    // The last string is a name followed by an empty C entry. It slips a colour array without
    // numbers into the same place of the dictionary.
    const char* names[] = {"/Note", "/#2E#2E#2Fsecret", "/#2E#2E", "/#2Fetc#2Fpasswd", "/Key#5C#2E#2E#5Cx",
        "/..#2F..#2Fresources#2Fstamps-EN#2FDraft", "/Note /C []"};
    // Filled from the first name, the plain Note, and used as the measure for the others. That
    // name therefore has to stay first in the list.
    int noteCount = -1;
    for (const char* name : names) {
        // Works because no other name in the list contains "/C". For the last entry it also keeps
        // a second C from being added.
        bool coloured = strstr(name, "/C") == nullptr;
        PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "q Q");
        pdf.object(9,
            std::string("<< /Type /Annot /Subtype /Text /Rect [10 10 40 30] /Name ") + name
                + (coloured ? " /C [0 0 1]" : "") + " >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        IPDict* annot = resolve(d, 9)->v.dict;
        IPAnnotItem item;
        item.kind = IP_ANNOT_KIND_TEXT;
        // The item's colour is blue on every pass, even for the entry with the empty C. That one
        // must still come out yellow, so it is the annotation's C entry that decides whether the
        // icon is recoloured.
        item.colour[2] = 1;
        OLKChain* arena = olkChainCreate(16384);
        // The order is top, left, bottom, right, so this is the annotation's Rect [10 10 40 30].
        OLKRect rect {30, 10, 10, 40}, box {};
        IPVis* first = ipAnnotItemLoadAppearance(page, &item, annot, 1, arena, &rect, &box, -1);
        ASSERT_NE(first, nullptr) << name;
        int count = ipVisListCount(first);
        EXPECT_GT(count, 0) << name;
        if (noteCount < 0)
            noteCount = count;
        // The same number of objects as the plain note is the sign that no other icon or stamp was
        // drawn.
        EXPECT_EQ(count, noteCount) << name;
        bool blue = false, yellow = false;
        for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
            // Paths without a fill are passed over, since their fill colour says nothing about
            // what is seen.
            if (v->kind != IP_VIS_PATH || !ipVisHasFill(v))
                continue;
            IPColour rgb {};
            ipColourToRGB(&rgb, &static_cast<IPVisPath*>(v)->fillColour);
            // Compared exactly: recolouring replaces the yellow as a whole, so no mixed tones are
            // expected. One matching path anywhere in the tree is enough.
            blue |= rgb.components[0] == 0 && rgb.components[1] == 0 && rgb.components[2] == 1;
            yellow |= rgb.components[0] == 1 && rgb.components[1] == 1 && rgb.components[2] == 0;
        }
        // Without a colour of its own the note keeps the file's yellow.
        EXPECT_EQ(blue, coloured) << name;
        // Blue and yellow exclude each other, so a note recoloured only in part fails here.
        EXPECT_EQ(yellow, !coloured) << name;
        olkChainFree(arena);
    }
}

// Stamps without an appearance come from the page's stamp files: "SB" and
// "SH" prefixes are dropped, unknown names draw the Confidential stamp, no
// Name the Draft stamp, and each item has a copy of its own.
TEST_F(AnnotAppearanceTest, StampItemsDrawnFromTheFiles)
{
    // The four stamps have the same rectangle and differ only in Name, so a different box can come
    // only from the stamp that was chosen.
    PdfFile pdf = onePage("/MediaBox [0 0 600 600] /Contents 5 0 R", "", "q Q");
    pdf.object(9, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 40 30] /Name /SBApproved >>");
    pdf.object(10, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 40 30] /Name /NoSuchStamp >>");
    pdf.object(11, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 40 30] /Name /Approved >>");
    pdf.object(12, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 40 30] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    OLKRect slot {}, approved {}, confidential {}, draft {};
    // Loaded directly from the page to learn the size of each stamp, which then serves as the
    // expected box for the items.
    ASSERT_NE(ipPageLoadStamp(page, nullptr, "Approved", &slot, &approved, -1), nullptr);
    ASSERT_NE(ipPageLoadStamp(page, nullptr, "Draft", &slot, &draft, -1), nullptr);
    ASSERT_NE(ipPageLoadStamp(page, nullptr, "Confidential", &slot, &confidential, -1), nullptr);
    struct Case {
        int obj;
        const OLKRect* expect;
    } cases[] = {{9, &approved}, {10, &confidential}, {11, &approved}, {12, &draft}};
    OLKChain* arena = olkChainCreate(16384);
    IPVis* previous = nullptr;
    for (const Case& c : cases) {
        IPDict* annot = resolve(d, c.obj)->v.dict;
        IPAnnotItem item;
        item.kind = IP_ANNOT_KIND_STAMP;
        OLKRect rect {30, 10, 10, 40}, box {};
        IPVis* first = ipAnnotItemLoadAppearance(page, &item, annot, 1, arena, &rect, &box, -1);
        ASSERT_NE(first, nullptr) << c.obj;
        EXPECT_NE(first, previous) << c.obj;
        previous = first;
        // The box is the size of the stamp as its file draws it, not the 30 by 20 of the
        // annotation's Rect.
        EXPECT_FLOAT_EQ(box.right, c.expect->right) << c.obj;
        EXPECT_FLOAT_EQ(box.top, c.expect->top) << c.obj;
        // Writing and reading back is tried on the first stamp alone. The other rows end here.
        if (c.obj != 9)
            continue;
        // The file's drawing (its text in the file's font) is written into
        // this document as the stamp's appearance and reads back.
        const float none[3] = {0, 0, 0};
        // New and old colour are equal, so the stamp keeps its colours. Its box gives the form's
        // size.
        ASSERT_EQ(ipAnnotWriteAppearance(page, annot, none, none, first, 0, 1, box.right, box.top), 0)
            << olkGetErrorMessage();
        // The inner call finds AP, the next one N, and the outer one follows the reference, as the
        // written stream is looked up through the document.
        IPObj* n = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ipDictGetQuietDict(annot, "AP"), "N", -1));
        ASSERT_TRUE(n && n->type == IPOBJ_STREAM);
        // Its font is this document's: each Font resource is a font dictionary.
        IPDict* resources = ipDictGetQuietDict(ipStreamGetDict(n->v.stream), "Resources");
        IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
        ASSERT_NE(fonts, nullptr);
        int fontCount = 0;
        for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e), fontCount++) {
            IPObj* font = ipDocResolveValueQuiet(d, &e->value);
            ASSERT_TRUE(font && font->type == IPOBJ_DICT);
            // BaseFont has to be there as a name, so an empty dictionary under the right key would
            // not do.
            EXPECT_NE(ipDictGetQuietStr(font->v.dict, "BaseFont", IPOBJ_NAME), nullptr);
        }
        // Needed because the loop above checks nothing when the Font dictionary is empty.
        EXPECT_GT(fontCount, 0);
        IPVis* back = ipAnnotParseAppearance(page, n->v.stream, arena);
        int texts = 0;
        for (IPVis* v = back; v; v = ipVisGetNextInTree(v))
            texts += v->kind == IP_VIS_TEXT;
        // The stamp's lettering must come back as text objects. If it had been lost in writing, or
        // turned into paths, the count would be zero.
        EXPECT_GT(texts, 0);
    }
    olkChainFree(arena);
    ipPageFreeStampCache(page);
}

// The item's quad: the union of a markup's QuadPoints (stored upper-left,
// upper-right, lower-left, lower-right; a quad holding a non-number is left
// out), else its rectangle.
TEST_F(AnnotAppearanceTest, ItemQuadFromQuadPointsElseRect)
{
    // In the first row the quads span 10 to 50 by 20 to 30 and 60 to 90 by 40 to 50, so the union
    // is left 10, bottom 20, right 90, top 50. In the second the quad holding /x drops out and the
    // first remains. Six numbers make no quad, and a Square does not use QuadPoints, so the last
    // two rows give the rectangle.
    struct Case {
        const char* entries;
        OLKRect bounds; // top, left, bottom, right
    } cases[] = {
        {"/Subtype /Highlight /QuadPoints [10 30 50 30 10 20 50 20 60 50 90 50 60 40 90 40]",
            {50, 10, 20, 90}},
        {"/Subtype /Underline /QuadPoints [10 30 50 30 10 20 50 20 /x 1 2 3 4 5 6 7]", {30, 10, 20, 50}},
        {"/Subtype /StrikeOut /QuadPoints [10 30 50 30 10 20]", {120, 100, 100, 140}},
        {"/Subtype /Square /QuadPoints [10 30 50 30 10 20 50 20]", {120, 100, 100, 140}},
    };
    for (const Case& c : cases) {
        PdfFile pdf = onePage("/MediaBox [0 0 300 300]");
        pdf.object(9, std::string("<< /Type /Annot /Rect [100 100 140 120] ") + c.entries + " >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        IPAnnotItem item;
        item.dict = resolve(d, 9)->v.dict;
        item.kind = static_cast<uint8_t>(ipAnnotGetKind(item.dict));
        // Set by hand to the same values as Rect, because the item is built here and not read from
        // a page.
        item.rect = {120, 100, 100, 140};
        OLKQuad quad {};
        ASSERT_EQ(ipAnnotItemGetQuad(&item, &quad), 0) << c.entries;
        OLKRect b {};
        // The quad is compared through its bounds, so the order of its corners is not part of what
        // is tested.
        quadGetBounds(&b, &quad);
        EXPECT_FLOAT_EQ(b.left, c.bounds.left) << c.entries;
        EXPECT_FLOAT_EQ(b.bottom, c.bounds.bottom) << c.entries;
        EXPECT_FLOAT_EQ(b.right, c.bounds.right) << c.entries;
        EXPECT_FLOAT_EQ(b.top, c.bounds.top) << c.entries;
    }
    OLKQuad quad;
    EXPECT_NE(ipAnnotItemGetQuad(nullptr, &quad), 0);
}

// Opacity, scale, rectangle, icon code and the list as an array.
TEST_F(AnnotAppearanceTest, ItemEntriesAndList)
{
    PdfFile pdf = onePage("/MediaBox [0 0 300 300]");
    pdf.object(9, "<< /Type /Annot /Subtype /Text /Rect [100 100 140 120] /Name /Insert >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    // The items live on the stack and are chained by hand, a to b to c. Only a has a dictionary,
    // so the calls on b show what works from the item alone.
    IPAnnotItem a, b, c;
    a.dict = resolve(d, 9)->v.dict;
    a.iconName = "Insert";
    b.iconName = "../Key";
    a.next = &b;
    b.next = &c;
    EXPECT_EQ(ipAnnotItemGetIconCode(&a), 4);
    // A name outside the table gives code 1, the Note icon, and so does a null item.
    EXPECT_EQ(ipAnnotItemGetIconCode(&b), 1);
    EXPECT_EQ(ipAnnotItemGetIconCode(nullptr), 1);

    EXPECT_EQ(ipAnnotItemSetOpacity(&a, 0.25f), 0);
    EXPECT_FLOAT_EQ(ipAnnotItemGetOpacity(&a), 0.25f);
    // A change must mark the display as dirty as well as store the value.
    EXPECT_EQ(a.display.dirty, 1);
    // The opacity goes into the annotation's CA as a real number, not just into the item.
    IPObj* ca = ipDictGetQuietStr(a.dict, "CA", -1);
    ASSERT_TRUE(ca && ca->type == IPOBJ_REAL);
    EXPECT_FLOAT_EQ(ca->v.r, 0.25f);
    // A value that is not a number is refused, and the earlier 0.25 must survive the attempt.
    EXPECT_NE(ipAnnotItemSetOpacity(&a, NAN), 0);
    EXPECT_FLOAT_EQ(ipAnnotItemGetOpacity(&a), 0.25f);
    // With no item the answer is fully opaque.
    EXPECT_FLOAT_EQ(ipAnnotItemGetOpacity(nullptr), 1.0f);

    float sx = 0, sy = 0;
    EXPECT_EQ(ipAnnotItemSetScale(&b, 2, 0.5f), 0);
    EXPECT_EQ(ipAnnotItemGetScale(&b, &sx, &sy), 0);
    EXPECT_FLOAT_EQ(sx, 2);
    EXPECT_FLOAT_EQ(sy, 0.5f);
    EXPECT_EQ(b.display.dirty, 1);

    OLKRect r {};
    a.rect = {120, 100, 100, 140};
    // The result runs the other way round from the setters above: 1 means the rectangle was filled
    // in, 0 that the item or the target is null.
    EXPECT_EQ(ipAnnotItemGetRect(&a, &r), 1);
    EXPECT_FLOAT_EQ(r.right, 140);
    EXPECT_EQ(ipAnnotItemGetRect(nullptr, &r), 0);
    EXPECT_EQ(ipAnnotItemGetRect(&a, nullptr), 0);

    int count = -1;
    IPAnnotItem** array = ipAnnotListGetArray(&a, &count);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(array[0], &a);
    EXPECT_EQ(array[2], &c);
    // The caller owns the array and frees it with free. The entries are pointers to the items
    // themselves, which are not copied and must not be freed with it.
    free(array);
    EXPECT_EQ(ipAnnotListGetArray(nullptr, &count), nullptr);
    // The count is still 3 from the call before, so 0 proves that it is written even when null is
    // returned.
    EXPECT_EQ(count, 0);
}

// A new icon: Name set (NM kept), AP gone, both drawings rebuilt from the
// icon files and the box the icon's size at the rectangle's corner.
TEST_F(AnnotAppearanceTest, SetIconRebuildsTheDrawings)
{
    // The note starts with an icon name outside the table and an appearance of its own, so the
    // first rebuilds use the 30 by 20 form and the later icon change has something to replace.
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "q Q");
    pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 30 20]", "0 0 30 20 re f");
    pdf.object(9,
        "<< /Type /Annot /Subtype /Text /Rect [100 200 140 230] /NM (n1) /Name /Custom /AP << /N 6 0 R >> "
        ">>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPAnnotItem item;
    item.dict = resolve(d, 9)->v.dict;
    item.kind = IP_ANNOT_KIND_TEXT;
    item.rect = {230, 100, 200, 140};
    // The test supplies this arena and frees it at the end. Both rebuilds run with it in place.
    item.display.arena = olkChainCreate(16384);
    ASSERT_EQ(ipAnnotItemRebuildAppearance(page, &item), 0);
    ASSERT_NE(item.display.list, nullptr);
    EXPECT_NEAR(item.display.box.right, 30, 0.01);
    // Read again, the old drawing stays readable while the item lives (an
    // edit may still hold it).
    IPVis* old = item.display.list;
    ASSERT_EQ(ipAnnotItemRebuildAppearance(page, &item), 0);
    // A rebuild makes new objects and does not reuse the old ones, so the arena cannot be emptied
    // in between: the old list is still read below.
    EXPECT_NE(item.display.list, old);
    EXPECT_EQ(old->kind, IP_VIS_PATH);
    EXPECT_NEAR(old->bbox.right, 30, 0.01);
    // The annotation has no D, so the down state shares the normal drawing. Code that frees or
    // changes one of them has to allow for this.
    EXPECT_EQ(item.down.list, item.display.list);

    // The name goes to the item and to the dictionary, AP is removed, and both drawings are built
    // again. AP has to go, or the old form would be read in place of the new icon.
    ASSERT_EQ(ipAnnotItemSetIcon(page, &item, "Insert", nullptr, 0), 0);
    EXPECT_EQ(item.iconName, "Insert");
    EXPECT_EQ(ipDictGetQuietStr(item.dict, "AP", -1), nullptr);
    // NM identifies the annotation and is not part of its look, so it must survive the removal of
    // AP.
    EXPECT_NE(ipDictGetQuietStr(item.dict, "NM", -1), nullptr);
    char name[32];
    ipAnnotItemGetIconName(item.dict, name, static_cast<int>(sizeof name));
    EXPECT_STREQ(name, "Insert");
    ASSERT_NE(item.display.list, nullptr);
    ASSERT_NE(item.down.list, nullptr);
    EXPECT_GT(ipVisListCount(item.display.list), 0);
    EXPECT_EQ(item.display.dirty, 1);
    // Icon code 4: 12 wide, 13 high from the rectangle's lower-left corner.
    EXPECT_FLOAT_EQ(item.display.box.left, 100);
    EXPECT_FLOAT_EQ(item.display.box.bottom, 200);
    EXPECT_FLOAT_EQ(item.display.box.right, 112);
    EXPECT_FLOAT_EQ(item.display.box.top, 213);
    EXPECT_FLOAT_EQ(item.down.box.right, 112);
    // Both states may share one arena or have one each. Freeing without this comparison would free
    // a shared arena twice.
    if (item.down.arena != item.display.arena)
        olkChainFree(item.down.arena);
    olkChainFree(item.display.arena);
}

// Transforming an item's drawing moves its box; lines keep their width.
TEST_F(AnnotAppearanceTest, TransformMovesTheDrawingAndItsBox)
{
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "q Q");
    pdf.stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 30 20]", "3 w 0 0 30 20 re S");
    pdf.object(9, "<< /Type /Annot /Subtype /Square /Rect [100 200 140 230] /AP << /N 6 0 R >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPAnnotItem item;
    item.dict = resolve(d, 9)->v.dict;
    item.kind = IP_ANNOT_KIND_SQUARE;
    item.rect = {230, 100, 200, 140};
    // No arena is supplied this time. The rebuild has to provide one in the item, and the test
    // frees it at the end.
    ASSERT_EQ(ipAnnotItemRebuildAppearance(page, &item), 0);
    OLKRect before = item.display.box;
    // Doubles and then shifts: x becomes 2x + 10 and y becomes 2y + 5.
    const IPMatrix m = {2, 0, 0, 2, 10, 5};
    ASSERT_EQ(ipAnnotTransformDisplayList(page, &item, &m), 0);
    // The tolerance of 2 allows for the line width, which is not scaled. With half of a 3 unit
    // line in the box, left is -1.5: doubling that and adding 10 gives 7, while the moved path
    // with its unchanged line reaches 8.5.
    EXPECT_NEAR(item.display.box.left, before.left * 2 + 10, 2);
    EXPECT_NEAR(item.display.box.bottom, before.bottom * 2 + 5, 2);
    // Still 3 and not 6, although the matrix doubles everything else.
    EXPECT_FLOAT_EQ(ipVisGetLineWidth(item.display.list), 3);
    EXPECT_EQ(item.display.dirty, 1);
    // The down state shares the drawing, so its box must move too, or the two would no longer
    // agree.
    EXPECT_FLOAT_EQ(item.down.box.left, item.display.box.left);
    // A missing page is reported by a code and by a message that names the function.
    EXPECT_EQ(ipAnnotTransformDisplayList(nullptr, &item, &m), OLK_E_MISSING_ARGUMENTS);
    EXPECT_STREQ(olkGetErrorMessage(), "Page missing for ipAnnotTransformDisplayList");
    olkChainFree(item.display.arena);
}

// A highlight is one Multiply-blended form per quad, the first with the
// given opacity; written as an appearance and read back, the blend and the
// opacity come from the written ExtGState.
TEST_F(AnnotAppearanceTest, HighlightFormsAreMultiplied)
{
    PdfFile pdf = onePage("/MediaBox [0 0 300 300] /Contents 5 0 R", "", "q Q");
    pdf.object(9, "<< /Type /Annot /Subtype /Highlight /Rect [10 10 90 50] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    ipPageGetFirstVisObj(page, nullptr);
    // Here the corners run round the quad, unlike the row by row order of QuadPoints. The first is
    // 40 by 10, the second 80 by 20.
    const OLKQuad quads[2]
        = {{{10, 10}, {10, 20}, {50, 20}, {50, 10}}, {{10, 30}, {10, 50}, {90, 50}, {90, 30}}};
    IPGState state {};
    ipGStateInit(&state, nullptr);
    state.fill.family = IP_COLOUR_DEVICE_RGB;
    state.fill.count = 3;
    state.fill.components[0] = state.fill.components[1] = 1;
    // No stroke colour, so the shapes are filled only and their boxes stay close to the quads.
    state.stroke.family = IP_COLOUR_NONE;
    IPVis* first = ipPageDrawHighlight(page, quads, 2, &state, 0, 0.4f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    // Exactly two objects in the list, one for each quad.
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    // The opacity passed in goes to the first form only, the second stays at 1. The same pair is
    // expected again after writing and reading back.
    float opacities[2] = {0.4f, 1.0f};
    int i = 0;
    for (IPVis* v = first; v; v = v->next, i++) {
        ASSERT_TRUE(ipVisIsFormGroup(v));
        EXPECT_EQ(v->blendMode, IP_BLEND_MULTIPLY);
        EXPECT_FLOAT_EQ(v->opacity, opacities[i]);
        // The quad's shape is a filled path inside the form. Blend mode and opacity sit on the
        // form around it.
        IPVis* shape = ipGroupGetFirstChild(v);
        ASSERT_TRUE(shape && shape->kind == IP_VIS_PATH);
        EXPECT_TRUE(ipVisHasFill(shape));
    }
    EXPECT_NEAR(first->bbox.right, 50, 1);
    EXPECT_NEAR(first->next->bbox.top, 50, 1);
    // No quads, no list: the result is null and not an empty form.
    EXPECT_EQ(ipPageDrawHighlight(page, quads, 0, &state, 0, 1), nullptr);

    IPDict* annot = resolve(d, 9)->v.dict;
    const float yellow[3] = {1, 1, 0};
    // Both colours are yellow, so nothing is recoloured. 80 by 40 is the size of the annotation's
    // Rect.
    ASSERT_EQ(ipAnnotWriteAppearance(page, annot, yellow, yellow, first, 0, 1, 80, 40), 0);
    IPDict* ap = ipDictGetQuietDict(annot, "AP");
    ASSERT_NE(ap, nullptr);
    IPObj* n = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ap, "N", -1));
    ASSERT_TRUE(n && n->type == IPOBJ_STREAM);
    OLKChain* arena = olkChainCreate(16384);
    IPVis* back = ipAnnotParseAppearance(page, n->v.stream, arena);
    ASSERT_NE(back, nullptr);
    // Run on the list that was read back before its opacity fields are compared.
    ipVisListUpdateOpacity(back);
    i = 0;
    for (IPVis* v = back; v; v = v->next) {
        // Other objects on the top level are passed over, so i counts forms only.
        if (!ipVisIsFormGroup(v))
            continue;
        // Stops the test before a third form would read past the end of opacities.
        ASSERT_LT(i, 2);
        EXPECT_EQ(ipVisGetBlendMode(v), IP_BLEND_MULTIPLY) << i;
        EXPECT_NEAR(v->opacity, opacities[i], 0.001) << i;
        i++;
    }
    // Guards against forms that were lost, which the loop alone would not notice.
    EXPECT_EQ(i, 2);
    olkChainFree(arena);
}

// A changed colour is carried into the written drawing: exactly the old
// colour takes the new one, others stay; the names the content uses are in
// the form's own resources, so the appearance reads back.
TEST_F(AnnotAppearanceTest, WrittenAppearanceRecoloursTheOldColour)
{
    PdfFile pdf = onePage("/MediaBox [0 0 200 200] /Contents 5 0 R", "", "q Q");
    // Red is used twice, as the fill of the first path and as the stroke of the second, with green
    // beside it as the colour that must stay. The G entry makes the content depend on a named
    // resource.
    pdf.stream(6,
        "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /ExtGState << /G << /ca 0.5 >> >> >>",
        "/G gs 1 0 0 rg 0 0 5 5 re f 0 1 0 rg 1 0 0 RG 5 5 5 5 re B");
    pdf.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 1 re f");
    // The annotation starts with another appearance, object 7. Reading the two expected paths back
    // shows that N was replaced.
    pdf.object(9, "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /AP << /N 7 0 R >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    ipPageGetFirstVisObj(page, nullptr);
    OLKChain* arena = olkChainCreate(16384);
    IPVis* drawing = ipAnnotParseAppearance(page, resolve(d, 6)->v.stream, arena);
    ASSERT_NE(drawing, nullptr);
    IPDict* annot = resolve(d, 9)->v.dict;
    const float red[3] = {1, 0, 0};
    const float blue[3] = {0, 0, 1};
    // Blue is the new colour and red the old one, so red in the drawing turns blue.
    ASSERT_EQ(ipAnnotWriteAppearance(page, annot, blue, red, drawing, 0, 0, 20, 20), 0);
    IPObj* n = ipDocResolveValueQuiet(d, ipDictGetQuietStr(ipDictGetQuietDict(annot, "AP"), "N", -1));
    ASSERT_TRUE(n && n->type == IPOBJ_STREAM);
    IPVis* back = ipAnnotParseAppearance(page, n->v.stream, arena);
    ASSERT_NE(back, nullptr);
    ipVisListUpdateOpacity(back);
    std::vector<std::string> colours;
    for (IPVis* v = back; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_PATH)
            continue;
        auto* path = static_cast<IPVisPath*>(v);
        // One line of text per path: fill, a slash, stroke, then the opacity with two decimals. A
        // mismatch then shows all the values at once.
        char text[200];
        snprintf(text, sizeof text, "%g %g %g/%g %g %g %.2f", path->fillColour.components[0],
            path->fillColour.components[1], path->fillColour.components[2], path->strokeColour.components[0],
            path->strokeColour.components[1], path->strokeColour.components[2], v->opacity);
        colours.push_back(text);
    }
    ASSERT_EQ(colours.size(), 2u);
    // Only the fill is compared, as the first path is not stroked and its stroke colour does not
    // matter.
    EXPECT_EQ(colours[0].substr(0, 5), "0 0 1");
    // The green fill stays, the red stroke has become blue, and the 0.50 shows that the G state
    // was found through the written form's own resources.
    EXPECT_EQ(colours[1], "0 1 0/0 0 1 0.50");
    olkChainFree(arena);
}

// A stamp file that does not load (missing, or one whose page is drawn by
// an array of streams: see DrawingFileNeedsOneContentStream) is answered by
// the Confidential stamp, the English one when the language has none.
TEST_F(AnnotAppearanceTest, StampThatDoesNotLoadFallsBack)
{
    // The expected size is measured in a first document. The fallback then runs in a second one,
    // so no stamp cached by the first can answer for it.
    OLKRect slot {}, confidential {}, out {};
    {
        IPDoc* d = open(onePage("/MediaBox [0 0 600 600]").build());
        ASSERT_NE(d, nullptr);
        IPPage* page = load(d, 0);
        ASSERT_NE(ipPageLoadStamp(page, nullptr, "Confidential", &slot, &confidential, -1), nullptr);
        ASSERT_NE(ipPageLoadStamp(page, nullptr, "Approved", &slot, &out, -1), nullptr);
        ASSERT_NE(out.right, confidential.right); // the two are told apart by size
        ipPageFreeStampCache(page);
    }
    IPDoc* d = open(onePage("/MediaBox [0 0 600 600]").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    // Two letters, so the code passes the language rule, but the test counts on there being no
    // stamps for it. Both the Approved file and the Confidential one of that language then fail,
    // which leaves the English one.
    ipAnnotSetStampLanguage("XQ");
    IPVis* drawn = ipPageLoadStamp(page, nullptr, "Approved", &slot, &out, -1);
    // Put back before the ASSERT below, which would leave the test early on a failure and hand XQ
    // on to the tests that follow.
    ipAnnotSetStampLanguage("EN");
    ASSERT_NE(drawn, nullptr);
    // The box matches Confidential and not Approved, so the fallback was drawn and not the English
    // version of the stamp asked for.
    EXPECT_FLOAT_EQ(out.right, confidential.right);
    EXPECT_FLOAT_EQ(out.top, confidential.top);
    ipPageFreeStampCache(page);
}

} // namespace
