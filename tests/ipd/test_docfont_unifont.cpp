// The last resort of the document font list: with no installed faces and an
// empty built-in folder, a font without a program that has a Unicode source
// gets the document's UniFont (one program for all of them, its file kept),
// and its characters have outlines; a font without a Unicode source keeps
// none.
#include "ipdocfontlist.h"
#include "ipfontlist.h"
#include "ipglyph.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "ipunifont.h"
#include "test_docops_support.h"

#include "global/core/olkchainbuff.h"

using namespace docops;

namespace {

PdfFile unservedPdf()
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /A 6 0 R "
        "/B 7 0 R /C 8 0 R >> >> >>");
    pdf.stream(5, "", "BT /A 12 Tf 72 700 Td (Hi) Tj /B 12 Tf (Hi) Tj /C 12 Tf (Hi) Tj ET");
    pdf.object(6, "<< /Type /Font /Subtype /TrueType /BaseFont /NoSuchFace /ToUnicode 9 0 R >>");
    pdf.object(7, "<< /Type /Font /Subtype /TrueType /BaseFont /OtherFace /ToUnicode 9 0 R >>");
    pdf.object(8, "<< /Type /Font /Subtype /TrueType /BaseFont /ThirdFace >>");
    pdf.stream(9, "",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange "
        "<00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange endcmap CMapName currentdict "
        "/CMap defineresource pop end end");
    return pdf;
}

class UniFontProgramTest : public DocOpsTest
{
};

TEST_F(UniFontProgramTest, FontsNothingElseServesGetTheUniFont)
{
    ASSERT_EQ(ipSetDefaultResourceFolders(), 0);
    ASSERT_EQ(ipSetBuiltInFontsDir(dir.path().c_str()), 0); // nothing built in
    ipSetNoSystemFonts(1);
    IPDoc* d = open(unservedPdf().build());
    ASSERT_NE(d, nullptr);
    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(d, &count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(ipDocFontListEnsurePrograms(d), list);
    int served = 0;
    IPRawFont* shared = nullptr;
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(list[i].name);
        IPFont* font = list[i].font;
        ASSERT_NE(font, nullptr);
        if (std::string(list[i].name) == "ThirdFace") {
            EXPECT_EQ(font->program, nullptr); // no Unicode source
            continue;
        }
        ASSERT_NE(font->program, nullptr);
        EXPECT_EQ(font->program->type, IP_PROGRAM_UNIFONT);
        EXPECT_STREQ(ipFontListGetProgramFontName(list, i), "Orlec unicode font");
        EXPECT_EQ(font->keepFile, 1);
        if (shared) {
            EXPECT_EQ(font->program, shared);
        }
        shared = font->program;
        served++;
    }
    EXPECT_EQ(served, 2);
    // Its characters have outlines (thousandths of an em, an 'H' of the
    // UniFont's bitmap rows above the baseline).
    OLKChain* arena = olkChainCreate(4096);
    IPFontPath* path = ipFontPathCreate(d, arena);
    IPVisPath* outline = ipUniFontGetCharPath(d, path, 'H');
    EXPECT_NE(outline, nullptr);
    ipFontPathFree(path);
    olkChainFree(arena);
    ipSetNoSystemFonts(0);
}

} // namespace
