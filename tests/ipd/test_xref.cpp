// The cross-reference: classic tables, cross-reference streams, object
// streams, hybrid files and incremental updates; offsets counted from the
// header; /Prev cycles; stream widths; growth of the table; the rebuild of
// damaged files and the table's order after it; new and deleted numbers,
// and references to a deleted generation.
#include "test_open_support.h"

using namespace opentest;

namespace {

class XRefTest : public OpenTest
{
};

TEST_F(XRefTest, EveryStructuralKindOpens)
{
    std::string classic = write(basicPdf(3).build(), "base.pdf");
    struct Case {
        const char* name;
        std::vector<std::string> qpdfArgs; // empty: the file as written here
        std::string bytes;
        int pages;
        const char* title;
    };
    std::vector<Case> cases = {
        {"hand-written classic table", {}, basicPdf(3).build(), 3, "Quarn test"},
        {"qpdf classic table", {"--object-streams=disable"}, "", 3, "Quarn test"},
        {"object streams", {"--object-streams=generate"}, "", 3, "Quarn test"},
        {"qdf", {"--qdf"}, "", 3, "Quarn test"},
        {"linearized", {"--linearize"}, "", 3, "Quarn test"},
        {"hybrid", {}, hybridPdf(), 3, "Quarn test"},
        {"incremental update", {}, incrementalPdf(), 4, "Updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.qpdfArgs.empty()) {
            path = write(c.bytes, "case.pdf");
        } else {
            path = qpdf(classic, c.qpdfArgs, "case.pdf");
            if (path.empty())
                continue; // no qpdf: the hand-written kinds still run
        }
        IPDoc* d = openPath(path);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->pageCount, c.pages);
        EXPECT_EQ(d->repaired, 0);
        EXPECT_EQ(title(d), c.title);
        EXPECT_EQ(unresolved(d), 0);
        for (int i = 0; i < d->pageCount; i++) {
            IPObj* page = ipDocResolveRef(d, ipDocGetPageRef(d, i));
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->type, IPOBJ_DICT);
        }
    }
}

TEST_F(XRefTest, HybridFileFindsObjectsListedOnlyInItsStream)
{
    IPDoc* d = open(hybridPdf());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    // Objects 2, 3 and 10 are free in the table and in use in the XRefStm stream.
    for (int n : {2, 3, 10}) {
        EXPECT_EQ(ipXRefInObjStream(d, ipRefMake(n, 0)), 1) << n;
        EXPECT_NE(resolve(d, n), nullptr) << n;
    }
    EXPECT_EQ(d->pageCount, 3);
    // The XRefStm entry is used up while loading.
    EXPECT_EQ(ipDictFindEntry(d->xref->trailer, ipNameIntern("XRefStm")), nullptr);
}

TEST_F(XRefTest, NewestSectionWinsOverOlderOnes)
{
    int64_t newest = 0, oldest = 0;
    IPDoc* d = open(incrementalPdf(&newest, &oldest));
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(title(d), "Updated");
    EXPECT_EQ(d->pageCount, 4);
    // Objects only the old section lists come from it.
    EXPECT_EQ(stringOf(d, 2, "Producer"), "<none>");
    EXPECT_NE(resolve(d, 10), nullptr);
    EXPECT_EQ(d->xref->prev, 0);
}

// A /Prev back to a section already read ends the chain there; what was read
// serves, or the file is rebuilt when it does not hold what the document needs.
TEST_F(XRefTest, PrevCyclesEndTheChain)
{
    int64_t newest = 0, oldest = 0;
    std::string file = incrementalPdf(&newest, &oldest);
    // The newest section names itself: the older one is never read, so its
    // objects are found by the rebuild (the update's objects, coming later in
    // the file, win).
    std::string self = replaceFirst(file, "/Prev " + std::to_string(oldest), "/Prev " + std::to_string(newest));
    IPDoc* d = open(self);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 4);
    EXPECT_EQ(title(d), "Updated");
    EXPECT_EQ(unresolved(d), 0);
    // The older section leads back to the newer one: both are read, nothing
    // needs a rebuild.
    PdfFile pdf = basicPdf(3);
    pdf.trailerExtra = "/Prev 0000000000 ";
    std::string base = pdf.build();
    std::string loop = base;
    int64_t older = pdf.xrefOffset;
    int64_t at = static_cast<int64_t>(loop.size());
    loop += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 11 /Root 1 0 R /Prev " + std::to_string(older)
        + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    loop = replaceFirst(loop, "/Prev 0000000000", "/Prev " + num10(at));
    IPDoc* back = open(loop);
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(back->repaired, 0);
    EXPECT_EQ(back->pageCount, 3);
    EXPECT_EQ(unresolved(back), 0);
}

TEST_F(XRefTest, OffsetsCountFromTheHeader)
{
    std::string garbage;
    for (int i = 0; i < 30; i++)
        garbage += "garbage line\r\n";
    IPDoc* d = open(garbage + basicPdf(3).build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->headerOffset, static_cast<int64_t>(garbage.size()));
    EXPECT_EQ(d->repaired, 0);
    EXPECT_EQ(d->pageCount, 3);
    EXPECT_EQ(unresolved(d), 0);
}

TEST_F(XRefTest, TableLayouts)
{
    PdfFile pdf = basicPdf(3);
    std::string body = pdf.body();
    auto entry = [&](int n) { return num10(pdf.offsets[n]) + " 00000 n \n"; };
    std::string trailer = "trailer\n<< /Size 11 /Root 1 0 R /Info 2 0 R >>\n";
    struct Case {
        const char* name;
        std::string table;
    };
    std::string all;
    for (int n = 1; n <= 10; n++)
        all += entry(n);
    std::vector<Case> cases = {
        // The first entry shares the subsection header line.
        {"entry on the header line", "xref\n0 11 0000000000 65535 f \n" + all},
        // Several subsections, one of them empty.
        {"subsections", "xref\n0 1\n0000000000 65535 f \n1 4\n" + entry(1) + entry(2) + entry(3) + entry(4)
                + "20 0\n5 6\n" + entry(5) + entry(6) + entry(7) + entry(8) + entry(9) + entry(10)},
        // More entries announced than given: the trailer ends the subsection.
        {"short subsection", "xref\n0 20\n0000000000 65535 f \n" + all},
        // Entries ended by CR LF and the header on the xref line.
        {"xref line with numbers", "xref 0 11\n0000000000 65535 f\r\n" + all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = body + c.table + trailer + "startxref\n" + std::to_string(body.size()) + "\n%%EOF\n";
        IPDoc* d = open(file);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->repaired, 0);
        EXPECT_EQ(d->pageCount, 3);
        EXPECT_EQ(unresolved(d), 0);
    }
}

TEST_F(XRefTest, CrossReferenceStreamWidthsAreChecked)
{
    // Widths that are not three fields of at most eight bytes: the stream is
    // not read and the file is rebuilt from its object headers.
    for (const char* widths : {"[1 9 1]", "[1 2]", "[0 0 0]", "[1 2 -1]"}) {
        SCOPED_TRACE(widths);
        PdfFile pdf = basicPdf(1);
        std::string out = pdf.body();
        int64_t at = static_cast<int64_t>(out.size());
        std::string rows;
        for (int n = 0; n < 7; n++)
            rows += n == 0 ? xrefRow(0, 0, 255) : n == 6 ? xrefRow(1, at, 0) : xrefRow(1, pdf.offsets[n], 0);
        out += "6 0 obj\n<< /Type /XRef /Size 7 /W " + std::string(widths) + " /Root 1 0 R /Length "
            + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n"
            + std::to_string(at) + "\n%%EOF\n";
        IPDoc* d = open(out);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->repaired, 1);
        EXPECT_EQ(d->pageCount, 1);
    }
}

TEST_F(XRefTest, TableGrowsPastItsFirstCapacity)
{
    // Size says 3, the table lists 1200 objects: none is dropped.
    PdfFile pdf = basicPdf(1);
    for (int n = 7; n <= 1200; n++)
        pdf.object(n, std::to_string(n * 3));
    std::string file = pdf.build();
    file = replaceFirst(file, "/Size 1201", "/Size 3");
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->repaired, 0);
    EXPECT_GE(d->xref->capacity, 1201);
    for (int n : {7, 500, 999, 1000, 1200}) {
        IPObj* o = resolve(d, n);
        ASSERT_NE(o, nullptr) << n;
        EXPECT_EQ(o->v.i, n * 3);
    }
}

TEST_F(XRefTest, DamagedFilesAreRebuilt)
{
    PdfFile pdf = basicPdf(3);
    std::string good = pdf.build();
    std::string noTable = good.substr(0, static_cast<size_t>(pdf.xrefOffset)) + pdf.trailer() + "%%EOF\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"startxref past the table", replaceFirst(good, "startxref\n" + std::to_string(pdf.xrefOffset),
                                         "startxref\n" + std::to_string(pdf.xrefOffset + 40))},
        {"startxref past the end", replaceFirst(good, "startxref\n" + std::to_string(pdf.xrefOffset), "startxref\n999999")},
        {"no table", noTable},
        {"no table and no trailer", good.substr(0, static_cast<size_t>(pdf.xrefOffset))},
        {"wrong entry offset", replaceFirst(good, num10(pdf.offsets[4]) + " 00000 n", num10(pdf.offsets[4] + 5) + " 00000 n")},
        {"bad entry line", replaceFirst(good, num10(pdf.offsets[6]) + " 00000 n", "garbage in the table")},
        {"truncated table", good.substr(0, static_cast<size_t>(pdf.xrefOffset) + 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ipSetWritePDF14(0);
        IPDoc* d = open(c.bytes);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->repaired, 1);
        EXPECT_EQ(d->pageCount, 3);
        EXPECT_EQ(unresolved(d), 0);
        EXPECT_EQ(streamData(d, 9), "BT /F1 24 Tf 72 700 Td (Page 3) Tj ET");
        // The next save writes a classic table.
        EXPECT_EQ(ipGetWritePDF14(), 1);
    }
}

TEST_F(XRefTest, RebuildTakesTheLaterOfTwoHeaders)
{
    PdfFile pdf = basicPdf(1);
    std::string file = pdf.body() + "7 0 obj\n(first)\nendobj\n7 0 obj\n(second)\nendobj\n" + pdf.trailer() + "%%EOF\n";
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->repaired, 1);
    IPObj* o = resolve(d, 7);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->type, IPOBJ_STRING);
    EXPECT_EQ(std::string(o->v.string->data(), static_cast<size_t>(o->v.string->length)), "second");
}

TEST_F(XRefTest, RebuiltFileIsEncryptedOnlyWhenItsFirstTrailerSaysSo)
{
    // An Encrypt dictionary no password opens, and trailers without a table.
    const std::string zeros(64, '0');
    const std::string encrypt = "20 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + zeros
        + "> /U <" + zeros + "> >>\nendobj\n";
    const std::string ids = "/ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>] ";
    PdfFile plain = basicPdf(1);
    PdfFile named = basicPdf(1);
    named.trailerExtra = "/Encrypt 20 0 R " + ids;
    const std::string later = "trailer\n<< /Size 21 /Root 1 0 R /Encrypt 20 0 R " + ids + ">>\n%%EOF\n";
    struct Case {
        const char* name;
        std::string bytes;
        int rc; // 0: opens unencrypted
    };
    const Case cases[] = {
        {"Encrypt only in a later trailer", plain.body() + plain.trailer() + "%%EOF\n" + encrypt + later, 0},
        {"Encrypt in the only trailer", named.body() + encrypt + named.trailer() + "%%EOF\n", OLK_E_MISMATCH},
        {"Encrypt in the first trailer too", named.body() + encrypt + named.trailer() + "%%EOF\n" + later,
            OLK_E_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(c.bytes);
        if (c.rc) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(olkGetError(), c.rc) << olkGetErrorMessage();
            continue;
        }
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->repaired, 1);
        EXPECT_STREQ(ipDocGetEncryptionKind(d), "none");
        EXPECT_EQ(d->pageCount, 1);
        EXPECT_EQ(streamData(d, 5), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
    }
}

TEST_F(XRefTest, RebuildDuringALookupKeepsTheTableSorted)
{
    // The table lists objects 1 to 10 (object 4 at a wrong place); objects 30,
    // 20 and 25 follow in the file without entries. Looking up 4 rebuilds the
    // table, appending them; lookups by number must still find every object.
    PdfFile pdf = basicPdf(3);
    std::string file = pdf.body();
    std::string extra = "30 0 obj\n(thirty)\nendobj\n20 0 obj\n(twenty)\nendobj\n25 0 obj\n(twenty-five)\nendobj\n";
    std::string table = "xref\n0 11\n0000000000 65535 f \n";
    for (int n = 1; n <= 10; n++)
        table += num10(n == 4 ? pdf.offsets[n] + 7 : pdf.offsets[n]) + " 00000 n \n";
    int64_t at = static_cast<int64_t>(file.size() + extra.size());
    file += extra + table + pdf.trailer() + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->repaired, 1); // the page tree walk met object 4
    IPXRef* x = d->xref;
    for (int i = 1; i < x->count; i++)
        EXPECT_LT(x->entries[i - 1].number, x->entries[i].number);
    EXPECT_EQ(stringOf(d, 2, "Title"), "Quarn test");
    for (int n : {20, 25, 30}) {
        IPObj* o = resolve(d, n);
        ASSERT_NE(o, nullptr) << n;
        EXPECT_EQ(o->type, IPOBJ_STRING);
    }
}

TEST_F(XRefTest, ObjectStreamsThatHoldThemselvesEndInAnError)
{
    // Object 7 is said to lie in object stream 7; objects 8 and 9 in each other.
    PdfFile pdf = basicPdf(1);
    pdf.objects[1] = "<< /Type /Catalog /Pages 3 0 R /A 7 0 R /B 8 0 R >>";
    std::string out = pdf.body();
    int64_t at = static_cast<int64_t>(out.size());
    std::string rows = xrefRow(0, 0, 255);
    for (int n = 1; n <= 6; n++)
        rows += xrefRow(1, pdf.offsets[n], 0);
    rows += xrefRow(2, 7, 0) + xrefRow(2, 9, 0) + xrefRow(2, 8, 0) + xrefRow(1, at, 0);
    out += "10 0 obj\n<< /Type /XRef /Size 11 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size())
        + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    IPDoc* d = open(out);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    for (int n : {7, 8, 9}) {
        olkClearError();
        EXPECT_EQ(resolve(d, n), nullptr) << n;
        EXPECT_NE(olkGetError(), 0) << n;
    }
    EXPECT_EQ(d->pageCount, 1);
}

TEST_F(XRefTest, ObjectStreamPlacesAreCheckedAgainstTheirNumbers)
{
    // Object stream 7 holds objects 8 and 9; the cross-reference gives 8 the
    // place of 9 and 9 a place the stream does not have.
    PdfFile pdf = basicPdf(1);
    std::string head = "8 0 9 7 ";
    pdf.stream(7, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " ", head + "(eight)(nine)");
    std::string out = pdf.body();
    int64_t at = static_cast<int64_t>(out.size());
    std::string rows = xrefRow(0, 0, 255);
    for (int n = 1; n <= 7; n++)
        rows += xrefRow(1, pdf.offsets[n], 0);
    rows += xrefRow(2, 7, 1) + xrefRow(2, 7, 5) + xrefRow(1, at, 0);
    out += "10 0 obj\n<< /Type /XRef /Size 11 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size())
        + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    IPDoc* d = open(out);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    for (auto [n, text] : {std::pair<int, const char*> {8, "eight"}, {9, "nine"}}) {
        IPObj* o = resolve(d, n);
        ASSERT_NE(o, nullptr) << n;
        ASSERT_EQ(o->type, IPOBJ_STRING);
        EXPECT_EQ(std::string(o->v.string->data(), static_cast<size_t>(o->v.string->length)), text);
    }
    EXPECT_EQ(d->repaired, 0);
}

TEST_F(XRefTest, NewNumbersReuseDeletedOnes)
{
    // Object 11 is missing from the file: its free entry is handed out first.
    PdfFile pdf = basicPdf(3);
    pdf.object(12, "(last)");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    uint32_t first = ipXRefNewObj(d);
    EXPECT_EQ(ipRefNumber(first), 11);
    // A deleted object's number comes back with the next generation.
    EXPECT_EQ(ipXRefDeleteObj(d, ipRefMake(7, 0)), 0);
    EXPECT_EQ(ipXRefIsInUse(d, ipRefMake(7, 0)), 0);
    EXPECT_EQ(ipXRefNewObj(d), ipRefMake(7, 1));
    // Then numbers after the last.
    EXPECT_EQ(ipXRefNewObj(d), ipRefMake(13, 0));
    EXPECT_EQ(ipXRefDeleteObj(d, ipRefMake(99, 0)), 3);
    EXPECT_EQ(ipXRefGetOffset(d, ipRefMake(7, 1)), IP_XREF_IN_MEMORY);
    // A reference to the deleted generation finds nothing, and no rebuild
    // of the table brings the deleted object back from the file.
    EXPECT_EQ(ipDocResolveRef(d, ipRefMake(7, 0)), nullptr);
    olkClearError();
    EXPECT_EQ(d->repaired, 0);
    EXPECT_EQ(ipXRefGetOffset(d, ipRefMake(7, 1)), IP_XREF_IN_MEMORY);
}

} // namespace
