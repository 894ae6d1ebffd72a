// The document font list over a generated file: a dictionary shared by pages
// listed once, a second program under a taken name retagged (and logged),
// one program under two dictionaries kept twice, Type 3 fonts without a name
// named in walk order; a document without fonts has no list; a cancelled
// build gives 31 and no list.
#include "ipd_support.h"
#include "test_font_support.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfontlist.h"

#include <map>
#include <string>

using namespace fonttest;

namespace {

const char* const kFixture = R"(
def font(name, program=None, subtype="/TrueType"):
    d = Dictionary(Type=Name.Font, Subtype=Name(subtype))
    if name:
        d.BaseFont = Name("/" + name)
    if program is not None:
        d.FontDescriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontFile2=program))
    return pdf.make_indirect(d)
def type3():
    proc = pdf.make_stream(b"0 0 d0")
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 1, 1],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=Dictionary(a=proc),
        Encoding=Dictionary(Differences=[65, Name.a]), FirstChar=65, LastChar=65, Widths=[500]))
pdf.add_blank_page()
pdf.add_blank_page()
shared = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
one = pdf.make_stream(b"program one")
two = pdf.make_stream(b"program two")
both = pdf.make_stream(b"program both")
pdf.pages[0].Resources = Dictionary(Font=Dictionary(A=shared, B=font("ABCDEF+Clash", one), C=type3()))
pdf.pages[1].Resources = Dictionary(Font=Dictionary(A=shared, B=font("ABCDEF+Clash", two), C=type3()))
pdf.pages[2].Resources = Dictionary(Font=Dictionary(A=font("Same", both), B=font("Same", both)))
)";

class DocFontListTest : public IpdTest
{
};

TEST_F(DocFontListTest, ListedOnceRetaggedAndNamed)
{
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    quarntest::TempDir folder;
    std::string path = folder.file("fonts.pdf");
    ASSERT_TRUE(makePdf(path, kFixture));
    IPDoc* opened = ipDocCreate(path.c_str());
    ASSERT_NE(opened, nullptr) << olkGetErrorMessage();

    int count = 0;
    IPFontListEntry* list = ipDocGetFontList(opened, &count);
    ASSERT_NE(list, nullptr) << olkGetErrorMessage();
    std::map<std::string, int> names;
    for (int i = 0; i < count; i++)
        names[list[i].name]++;
    EXPECT_EQ(names["Helvetica"], 1); // one dictionary, two pages
    EXPECT_EQ(names["Same"], 2); // two dictionaries, one program
    EXPECT_EQ(names["type3Font0"], 1);
    EXPECT_EQ(names["type3Font1"], 1);
    // Two programs under one tagged name: one keeps it, the other is retagged.
    EXPECT_EQ(names["ABCDEF+Clash"], 1);
    int clash = 0;
    for (const auto& [name, n] : names)
        if (name.size() == 12 && name.compare(6, 6, "+Clash") == 0 && name != "ABCDEF+Clash")
            clash += n;
    EXPECT_EQ(clash, 1);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ipDocGetFontCount(opened), 7);
    int logged = 0;
    const IPFontRenameRecord* log = ipDocGetRenameLog(opened, &logged);
    ASSERT_EQ(logged, 1);
    EXPECT_STREQ(log[0].oldName, "ABCDEF+Clash");
    // The list is built once.
    EXPECT_EQ(ipDocGetFontList(opened, nullptr), list);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(list[i].fromResourcePage, 0) << list[i].name;
    ipDocFree(opened);
}

TEST_F(DocFontListTest, NoFontsNoListAndACancelledBuild)
{
    int count = -1;
    EXPECT_EQ(ipDocGetFontList(doc, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ipDocGetFontCount(nullptr), 0);

    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    quarntest::TempDir folder;
    std::string path = folder.file("fonts.pdf");
    ASSERT_TRUE(makePdf(path, kFixture));
    IPDoc* opened = ipDocCreate(path.c_str());
    ASSERT_NE(opened, nullptr);
    OLKProgress* progress = olkProgressCreate(100);
    olkProgressCancel(progress);
    ipSetProgress(progress);
    olkClearError();
    EXPECT_EQ(ipDocGetFontList(opened, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(olkGetError(), OLK_E_CANCEL);
    ipSetProgress(nullptr);
    olkProgressFree(progress);
    // Once the reporter lets it, the list is built.
    EXPECT_NE(ipDocGetFontList(opened, &count), nullptr);
    EXPECT_EQ(count, 7);
    ipDocFree(opened);
}

} // namespace
