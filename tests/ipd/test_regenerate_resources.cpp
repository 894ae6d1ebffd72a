// Temporary resource names and the clean-up marks around a save: names made
// from the category and one counter per dictionary, kept in the dictionary
// until the flush stores them; what the clean-up leaves out of a file and
// gives back afterwards.
#include "ipd_support.h"
#include "test_content_support.h"

#include "ipcontentwriter.h"
#include "ipresdict.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipxref.h"

namespace {

using namespace contenttest;

class TempNamesTest : public IpdTest
{
protected:
    IPDict* indirect()
    {
        IPDict* d = ipDictCreateIndirect(doc);
        EXPECT_NE(d, nullptr);
        return d;
    }
    IPObj refTo(IPDict* d)
    {
        IPObj v;
        return *ipObjSetRef(ipDictGetObjRef(d), &v);
    }
    static std::string text(IPName* n) { return n ? ipNameGetStr(n) : "(none)"; }
};

TEST_F(TempNamesTest, NamesComeFromTheCategoryAndOneCounter)
{
    IPDict* res = ipDictCreate(doc);
    IPDict* font = indirect();
    IPDict* image = indirect();
    IPObj f = refTo(font), x = refTo(image);
    struct Step {
        const IPObj* value;
        const char* category;
        int page;
        const char* expected;
    };
    const Step steps[] = {
        {&f, "Font", 1, "Font1-0"}, // a page's names carry its number plus one
        {&x, "XObject", 1, "XObject1-1"}, // one counter serves every category
        {&f, "Font", 1, "Font1-0"}, // the same value, the same name
        {&f, "XObject", 1, "XObject1-2"}, // the same value in another category is another name
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        EXPECT_EQ(text(ipResDictAddTmpRes(res, doc, s.value, s.category, s.page)), s.expected);
    }
    EXPECT_EQ(text(ipResDictFindTmpRes(res, &x, "XObject")), "XObject1-1");
    EXPECT_EQ(ipResDictFindTmpRes(res, &x, "Font"), nullptr);
    // Nothing is stored before the flush; the private entries are never written.
    IPDict* fonts = ipDictGetQuietDict(res, "Font");
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(ipDictGetCount(fonts), 0);
    ASSERT_EQ(ipResDictFlushTmpRes(res), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipDictFindEntryStr(res, "tmpResMap"), nullptr);
    EXPECT_EQ(ipDictFindEntryStr(res, "tmpResCounter"), nullptr);
    IPObj* stored = ipDictGetQuietStr(fonts, "Font1-0", IPOBJ_REF);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->v.ref, ipDictGetObjRef(font));
    // After the flush the counter starts again; names the category now holds are passed.
    IPDict* other = indirect();
    IPObj o = refTo(other);
    EXPECT_EQ(text(ipResDictAddTmpRes(res, doc, &o, "Font", 1)), "Font1-1");
}

TEST_F(TempNamesTest, ANameTheCategoryHoldsIsSkipped)
{
    IPDict* res = ipDictCreate(doc);
    IPDict* fonts = ipDictCreate(doc);
    IPObj v;
    ipDictPut(fonts, ipNameIntern("Font0"), ipObjSetInt(1, &v));
    ipDictPut(res, ipNameIntern("Font"), ipObjSetDict(fonts, &v));
    IPObj f = refTo(indirect());
    EXPECT_EQ(text(ipResDictAddTmpRes(res, doc, &f, "Font", 0)), "Font1");
}

TEST_F(TempNamesTest, TheFlushRefusesAValueOfAnotherDocumentThatHoldsReferences)
{
    IPDoc* other = ipDocCreateEmpty();
    ASSERT_NE(other, nullptr);
    IPDict* res = ipDictCreate(doc);
    IPDict* theirs = ipDictCreateIndirect(other);
    IPObj ref;
    ipObjSetRef(ipDictGetObjRef(theirs), &ref);
    IPObj number;
    ipObjSetInt(7, &number);
    ASSERT_NE(ipResDictAddTmpRes(res, other, &number, "Properties", 0), nullptr);
    ASSERT_NE(ipResDictAddTmpRes(res, other, &ref, "Font", 0), nullptr);
    EXPECT_EQ(ipResDictFlushTmpRes(res), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Resource of another document");
    // The map stays for a later flush.
    EXPECT_TRUE(ipResDictHasTmpRes(res));
    ipDocFree(other);
}

TEST_F(TempNamesTest, WithCleanUpOnAnObjectMarkedForRemovalIsNotStored)
{
    IPDict* res = ipDictCreate(doc);
    IPDict* gone = indirect();
    IPObj g = refTo(gone);
    ASSERT_NE(ipResDictAddTmpRes(res, doc, &g, "XObject", 0), nullptr);
    ipXRefSetMark(doc, ipDictGetObjRef(gone), 1);
    ASSERT_EQ(ipResDictFlushTmpRes(res), 0);
    IPDict* xobjects = ipDictGetQuietDict(res, "XObject");
    EXPECT_EQ(xobjects ? ipDictGetCount(xobjects) : 0, 0);
}

class SharedResourcesTest : public ContentTest
{
};

TEST_F(SharedResourcesTest, AnEditedPageThatSharesItsResourcesGetsItsOwn)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources 7 0 R >>");
    pdf.stream(5, "", "0 0 10 10 re f");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources 7 0 R >>");
    pdf.object(7, "<< /XObject 8 0 R /Font 9 0 R >>");
    pdf.object(8, "<< >>");
    pdf.object(9, "<< >>");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    IPPage* page = load(document, 0);
    ASSERT_NE(page, nullptr);
    IPDict* before = page->resources;
    ASSERT_EQ(ipPageOwnsResources(page, nullptr), 0);
    ASSERT_EQ(ipPageOwnResources(page), 0);
    EXPECT_NE(page->resources, before);
    EXPECT_NE(ipDictGetQuietDict(page->resources, "XObject"), ipDictGetQuietDict(before, "XObject"));
    EXPECT_EQ(ipDictGetQuietDict(page->resources, "Font"), ipDictGetQuietDict(before, "Font"));
    EXPECT_EQ(ipPageOwnsResources(page, nullptr), 1);
    EXPECT_EQ(ipPageOwnsResources(page, "Font"), 0);
}

} // namespace

namespace {

class CleanUpTest : public ContentTest
{
};

// What the clean-up walk leaves out of a saved file, and what the document
// holds again afterwards.
TEST_F(CleanUpTest, UnreachedHiddenAndStrayObjectsAreLeftOutAndTheDocumentRestored)
{
    PdfFile pdf = contentPdf("0 0 1 1 re f", "<< >>",
        {{20, "<< /Sub 21 0 R >>"}, {21, "<< /Leaf true >>"}, {30, "<< /Type /Page /Contents 31 0 R >>"},
            {31, "<< /Length 0 >>\nstream\n\nendstream"}, {40, "<< /Unused 1 >>"}, {41, "<< /Kept 1 >>"}},
        "/CleanUp << /Extra true >> /Extra 20 0 R /Stray 30 0 R /Kept 41 0 R ");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    std::string path = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSerialise(path.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    std::string saved = readFile(path);
    struct Row {
        int number;
        bool written;
    };
    const Row rows[] = {{20, false}, {21, false}, {30, false}, {31, false}, {40, false}, {41, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(saved.find("\n" + std::to_string(r.number) + " 0 obj") != std::string::npos, r.written);
    }
    EXPECT_EQ(saved.find("/CleanUp"), std::string::npos);
    // In memory the hidden entry is back in the catalogue, CleanUp asks for it again.
    IPDict* catalog = document->catalog;
    IPObj* extra = ipDictGetQuietStr(catalog, "Extra", IPOBJ_REF);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->v.ref, ipRefMake(20, 0));
    IPDict* cleanUp = ipDictGetQuietDict(catalog, "CleanUp");
    ASSERT_NE(cleanUp, nullptr);
    IPObj* flag = ipDictGetQuietStr(cleanUp, "Extra", IPOBJ_BOOL);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->v.i, 1);
    // The marks belong to that save only.
    for (int n : {21, 40})
        EXPECT_EQ(ipXRefGetMark(document, ipRefMake(n, 0)), 0) << n;
    // A second save leaves out the same.
    std::string again = dir.file("again.pdf");
    ASSERT_EQ(ipDocSerialise(again.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(readFile(again).find("\n21 0 obj"), std::string::npos);
}

} // namespace
