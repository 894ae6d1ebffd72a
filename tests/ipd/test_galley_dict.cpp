// The Galley dictionary and its saved form: names and ids, what a saved
// dictionary from a file may bring in (hostile ids and page numbers), the
// stamps tools set, the dictionary brought up to date when a page is written
// (VAlign, TS, links, LastLine), where its point goes in the content (once per
// change of galley, galleys without text after the objects with negative ids
// in GIDArray), the page keys, and the pages a chain's saved links reach.
#include "test_content_support.h"

#include "ipcontentwriter.h"
#include "ipdocprivate.h"
#include "ipgroup.h"
#include "ipsettings.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptlinsert.h"
#include "iptline.h"
#include "iptlpage.h"

#include <climits>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace contenttest;

std::string fixture(const char* name)
{
    return std::string(QUARN_TESTS_COMMON) + "/../fixtures/galley/" + name;
}

int countOf(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}

// The integers of an array, as "3 -5".
std::string idsOf(const IPArray* a)
{
    std::string out;
    for (int i = 0; a && i < a->count; i++)
        out += (i ? " " : "") + (a->items[i].type == IPOBJ_INT ? std::to_string(a->items[i].v.i) : "?");
    return out;
}

TEST(GalleyDictNames, VerticalAlignmentNamesAndCodes)
{
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {{"Top", 'T'}, {"Middle", 'M'}, {"Bottom", 'B'}, {"Full", 'F'}, {nullptr, 'T'},
        {"Centre", 'T'}, {"middle", 'T'}, {"", 'T'}};
    for (const Case& c : cases)
        EXPECT_EQ(ipTLVAlignFromName(c.name), c.code) << (c.name ? c.name : "(null)");
    EXPECT_STREQ(ipTLVAlignToName('B'), "Bottom");
    EXPECT_STREQ(ipTLVAlignToName('F'), "Full");
    EXPECT_STREQ(ipTLVAlignToName('M'), "Middle");
    EXPECT_STREQ(ipTLVAlignToName('T'), "Top");
    EXPECT_STREQ(ipTLVAlignToName(0), "Top");
    EXPECT_STREQ(ipTLVAlignToName('X'), "Top");
}

TEST(GalleyDictNames, IdsAFileMayGiveAndFindingThemInAnArray)
{
    struct Case {
        int64_t id;
        int valid;
    };
    const Case cases[] = {{1, 1}, {-1, 1}, {2147483646, 1}, {-2147483646, 1}, {0, 0}, {2147483647, 0},
        {-2147483647, 0}, {INT_MIN, 0}, {int64_t(1) << 40, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ipTLGalleyIdIsValid(c.id), c.valid) << c.id;

    IPObj items[] = {{}, {}, {}, {}};
    ipObjSetInt(3, &items[0]);
    ipObjSetReal(5, &items[1]); // a real is never an id
    ipObjSetInt(-5, &items[2]);
    ipObjSetInt(INT_MIN, &items[3]);
    IPArray array {};
    array.count = 4;
    array.capacity = 4;
    array.items = items;
    struct Find {
        int id;
        int index;
    };
    const Find finds[] = {{3, 0}, {-3, 0}, {5, 2}, {-5, 2}, {7, -1}, {INT_MIN, 3}, {0, -1}};
    for (const Find& f : finds)
        EXPECT_EQ(ipArrayFindId(&array, f.id), f.index) << f.id;
    EXPECT_EQ(ipArrayFindId(nullptr, 3), -1);
}

class GalleyDictTest : public ContentTest
{
protected:
    void TearDown() override
    {
        ipSetAddQuarnInfo(0);
        ipSetSaveAsFinal(0);
        ContentTest::TearDown();
    }

    // The text objects of the page's top level, in order.
    std::vector<IPVisText*> texts(IPPage* page)
    {
        std::vector<IPVisText*> out;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                out.push_back(static_cast<IPVisText*>(v));
        return out;
    }

    // A galley group on the page's list with the given id and box, holding
    // one line per run given (lines chained only within this galley).
    IPVis* makeGalley(IPPage* page, int id, const std::vector<std::vector<IPVisText*>>& lines,
        const OLKRect& box = OLKRect {700, 72, 600, 300})
    {
        auto* g = static_cast<IPVisGalley*>(ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr));
        auto* entry = static_cast<Galley*>(olkChainAlloc(page->arena, sizeof(Galley)));
        *entry = Galley {};
        entry->group = g;
        entry->next = page->galleys;
        page->galleys = entry;
        g->galley = entry;
        g->id = id;
        g->bbox = box;
        g->quad.ll = OLKPoint {box.left, box.bottom};
        g->quad.ul = OLKPoint {box.left, box.top};
        g->quad.ur = OLKPoint {box.right, box.top};
        g->quad.lr = OLKPoint {box.right, box.bottom};
        TLine* prev = nullptr;
        for (const auto& runs : lines) {
            TLine* line = ipTLCreate(page);
            for (IPVisText* t : runs)
                EXPECT_EQ(ipTLAppendChar(line, t), 0);
            line->galley = g;
            ipTLComputeBBox(line);
            if (prev)
                ipTLLink(prev, line);
            else
                entry->firstLine = line;
            prev = line;
        }
        if (lines.empty()) {
            TLine* line = ipTLCreate(page);
            line->galley = g;
            entry->firstLine = line;
        }
        return g;
    }

    // Puts the objects under the group as its children, in order.
    static void adopt(IPVis* group, const std::vector<IPVis*>& children)
    {
        auto* g = static_cast<IPVisGroup*>(group);
        g->firstChild = nullptr;
        for (IPVis* c : children) {
            c->next = nullptr;
            ipGroupAppendChild(group, c);
        }
    }

    // Makes the objects the page's whole top level.
    static void topLevel(IPPage* page, const std::vector<IPVis*>& objects)
    {
        IPVis* prev = &page->head;
        page->head.next = nullptr;
        for (IPVis* v : objects) {
            prev->next = v;
            v->prev = prev;
            v->next = nullptr;
            prev = v;
        }
        page->lastVis = prev == &page->head ? nullptr : prev;
    }

    // The page's content as the writer makes it, with editing data on.
    std::string content(IPPage* page)
    {
        ipSetAddQuarnInfo(1);
        std::string path = dir.file("content-" + std::to_string(++writes) + ".txt");
        EXPECT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The galley points of a content, in order: "ID" and its dictionary text.
    static std::vector<std::string> galleyPoints(const std::string& text)
    {
        std::vector<std::string> out;
        std::regex point("/OrlecObject (<</Type /Galley[^\\n]*>>) DP");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }

    // Four runs of text on a page read with Helvetica.
    IPPage* fourRuns()
    {
        IPPage* page = read("BT /F1 12 Tf 1 0 0 1 72 680 Tm (Alpha) Tj 1 0 0 1 72 666 Tm (Beta) Tj"
                            " 1 0 0 1 320 680 Tm (Gamma) Tj 1 0 0 1 72 652 Tm (Delta) Tj ET",
            kHelveticaF1);
        if (page) {
            EXPECT_EQ(texts(page).size(), 4u);
        }
        return page;
    }

    int writes = 0;
};

TEST_F(GalleyDictTest, ASavedDictionaryKeepsOnlyIdsAndPagesAFileMayGive)
{
    PdfFile pdf = contentPdf("");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    const int absent = 12345;
    struct Case {
        const char* what;
        int id, nextId, prevId, nextPg, prevPg;
        int taken; // the point is taken in
        const char* kept; // keys left of NextID PrevID NextPg PrevPg
    };
    const Case cases[] = {
        {"plain", 7, 8, 6, 0, 0, 1, "NextID PrevID NextPg PrevPg"},
        {"no id", absent, 8, absent, absent, absent, 0, ""},
        {"id 0", 0, absent, absent, absent, absent, 0, ""},
        {"INT_MIN id", INT_MIN, absent, absent, absent, absent, 0, ""},
        {"top id", INT_MAX, absent, absent, absent, absent, 0, ""},
        {"negative id", -7, absent, absent, absent, absent, 1, ""},
        {"bad links", 7, INT_MIN, INT_MAX, absent, absent, 1, ""},
        {"self link", 7, 7, 7, absent, absent, 1, "NextID PrevID"},
        {"far pages", 7, absent, absent, 9999, -1, 1, ""},
        {"page 1 of 1", 7, absent, absent, 1, 0, 1, "PrevPg"},
    };
    for (const Case& c : cases) {
        IPDict* dict = ipDictCreate(document);
        IPObj v;
        ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("Galley", &v));
        const std::pair<const char*, int> keys[]
            = {{"ID", c.id}, {"NextID", c.nextId}, {"PrevID", c.prevId}, {"NextPg", c.nextPg}, {"PrevPg", c.prevPg}};
        for (const auto& [key, value] : keys)
            if (value != absent)
                ipDictPut(dict, ipNameIntern(key), ipObjSetInt(value, &v));
        EXPECT_EQ(ipTLGalleyCheckSavedDict(document, dict), c.taken) << c.what;
        if (!c.taken)
            continue;
        std::string kept;
        for (const char* key : {"NextID", "PrevID", "NextPg", "PrevPg"})
            if (ipDictFindEntryStr(dict, key))
                kept += (kept.empty() ? "" : " ") + std::string(key);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // Other program dictionaries pass unchecked.
    IPDict* para = ipDictCreate(document);
    IPObj v;
    ipDictPut(para, ipNameIntern("Type"), ipObjSetName("Para", &v));
    EXPECT_EQ(ipTLGalleyCheckSavedDict(document, para), 1);
}

TEST_F(GalleyDictTest, HostileMarksReadWithoutHarm)
{
    document = openPath(fixture("hostile-marks.pdf"));
    ASSERT_NE(document, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(ipDocIsStructureValid(document), 1);
    // A MaxGID the next id could not follow is not taken.
    EXPECT_LE(document->nextGlyphRunId, IP_GALLEY_ID_MAX);
    IPPage* page = load(document, 0);
    ASSERT_NE(page, nullptr);
    ipPageGetFirstVisObj(page, nullptr);
    std::map<std::string, uint32_t> galleyOf;
    for (IPVisText* t : texts(page)) {
        std::string s;
        for (int i = 0; t->chars && i < t->chars->count; i++)
            s += static_cast<char>(t->chars->records()[i].unicode);
        galleyOf[s] = t->galleyId;
    }
    EXPECT_EQ(galleyOf["self"], 6u);
    EXPECT_EQ(galleyOf["cycle one"], 7u);
    EXPECT_EQ(galleyOf["cycle two"], 8u);
    EXPECT_EQ(galleyOf["far page"], 9u);
    // Ids no file may give: the text after them is in no saved galley.
    EXPECT_EQ(galleyOf["bad id"], 0u);
    EXPECT_EQ(galleyOf["top id"], 0u);
}

TEST_F(GalleyDictTest, EveryPrivateMarkIsReadBack)
{
    document = openPath(fixture("private-marks.pdf"));
    ASSERT_NE(document, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(ipDocIsStructureValid(document), 1);
    const uint32_t expected[] = {3, 4};
    for (int index = 0; index < 2; index++) {
        IPPage* page = load(document, index);
        ASSERT_NE(page, nullptr);
        int status = 0;
        ipPageGetFirstVisObj(page, &status);
        std::vector<IPVisText*> runs = texts(page);
        ASSERT_FALSE(runs.empty()) << "page " << index;
        for (IPVisText* t : runs)
            EXPECT_EQ(t->galleyId, expected[index]) << "page " << index;
        EXPECT_EQ(idsOf(page->galleyIds), index == 0 ? "3 -5" : "4");
    }
}

TEST_F(GalleyDictTest, SavedDictionariesAreReadIntoTheirGalleys)
{
    struct Case {
        const char* file;
        int id;
        int vAlign;
        double textScale;
        int next, prev;
        OLKRect box; // top, left, bottom, right
    };
    const Case cases[] = {
        {"private-marks.pdf", 3, 'M', 0.9, 4, 0, OLKRect {700, 72, 600, 300}}, // Quad
        {"private-marks.pdf", 5, 'T', 0, 0, 0, OLKRect {200, 350, 100, 500}}, // BBox; VAlign /Centre
        {"hostile-marks.pdf", 6, 'T', 0, 6, 6, OLKRect {}}, // a self link waits for the link pass to refuse it
        {"hostile-marks.pdf", 9, 'T', 0, 0, 0, OLKRect {}}, // ids no file may give do not wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " galley " + std::to_string(c.id));
        IPDoc* doc = openPath(fixture(c.file));
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        IPPage* page = load(doc, 0);
        ASSERT_NE(page, nullptr);
        ipPageGetFirstVisObj(page, nullptr);
        IPVis* galley = makeGalley(page, c.id, {}, OLKRect {});
        IPVisGalley* g = ipTLGalleyOf(galley);
        ipTLGalleyReadDict(doc, galley);
        ASSERT_NE(g->dict, nullptr);
        EXPECT_EQ(g->vAlign, c.vAlign);
        EXPECT_NEAR(g->textScale, c.textScale, 1e-6);
        EXPECT_EQ(g->pendingNextId, c.next);
        EXPECT_EQ(g->pendingPrevId, c.prev);
        EXPECT_EQ(bboxText(galley->bbox), bboxText(c.box));
        EXPECT_EQ(galley->quad.ul.x, c.box.left);
        EXPECT_EQ(galley->quad.ul.y, c.box.top);
        EXPECT_EQ(galley->quad.lr.x, c.box.right);
        EXPECT_EQ(galley->quad.lr.y, c.box.bottom);
    }
}

TEST_F(GalleyDictTest, OnePointPerChangeOfGalleyAndEmptyGalleysAfterTheObjects)
{
    IPPage* page = fourRuns();
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    // Galley 11 holds Alpha, Beta and Delta; galley 12 (Gamma) lies between
    // Beta and Delta in the drawing order; galley 13 has no text.
    IPVis* a = makeGalley(page, 11, {{t[0]}, {t[1]}, {t[3]}});
    IPVis* b = makeGalley(page, 12, {{t[2]}}, OLKRect {700, 320, 600, 500});
    IPVis* empty = makeGalley(page, 13, {}, OLKRect {200, 72, 100, 300});
    adopt(b, {t[2]});
    adopt(a, {t[0], t[1], b, t[3]});
    topLevel(page, {a, empty});
    std::string text = content(page);
    std::vector<std::string> points = galleyPoints(text);
    ASSERT_EQ(points.size(), 4u) << text;
    EXPECT_NE(points[0].find("/ID 11 "), std::string::npos) << points[0];
    EXPECT_NE(points[1].find("/ID 12 "), std::string::npos) << points[1];
    EXPECT_NE(points[2].find("/ID 11 "), std::string::npos) << points[2];
    EXPECT_NE(points[3].find("/ID 13 "), std::string::npos) << points[3];
    // Each point stands before its galley's text; the empty galley's comes last.
    EXPECT_LT(text.find("/ID 11 "), text.find("(Alpha)"));
    EXPECT_LT(text.find("(Beta)"), text.find("/ID 12 "));
    EXPECT_LT(text.find("/ID 12 "), text.find("(Gamma)"));
    EXPECT_GT(text.rfind("/ID 13 "), text.find("(Delta)"));
    EXPECT_EQ(idsOf(page->galleyIds), "11 12 -13");
    // The saved quad is the galley's; a point is one line of content syntax.
    EXPECT_NE(points[3].find("/Quad [72 100 72 200 300 200 300 100]"), std::string::npos) << points[3];
    EXPECT_EQ(countOf(text, "/Type /Galley"), 4);
    EXPECT_EQ(countOf(text, "/OrlecObject <</Type /Galley"), 4);

    // Without editing data nothing of it is written.
    ipSetAddQuarnInfo(0);
    std::string path = dir.file("plain.txt");
    ASSERT_EQ(ipPageWriteContentFile(page, path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream plain;
    plain << in.rdbuf();
    EXPECT_EQ(plain.str().find("OrlecObject"), std::string::npos);
    EXPECT_NE(plain.str().find("(Gamma)"), std::string::npos);
}

TEST_F(GalleyDictTest, MarkerCharactersLeavePointsNotText)
{
    IPPage* page = fourRuns();
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    auto marker = [](IPVisText* m, int code) {
        m->textFlags = static_cast<uint8_t>(m->textFlags | IP_TEXT_MARKER);
        m->markerChar = static_cast<uint16_t>(code);
    };
    // Alpha, two paragraph marks in a row, a tab.
    marker(t[1], 10);
    marker(t[2], 10);
    marker(t[3], 9);
    IPVis* a = makeGalley(page, 61, {{t[0], t[1]}, {t[2], t[3]}});
    adopt(a, {t[0], t[1], t[2], t[3]});
    topLevel(page, {a});
    std::string text = content(page);
    EXPECT_EQ(countOf(text, "/ParaBreak MP\n"), 2) << text;
    EXPECT_EQ(countOf(text, "/Tab MP\n"), 1) << text;
    EXPECT_EQ(countOf(text, "/Type /Galley"), 1) << text;
    EXPECT_EQ(text.find("(Beta)"), std::string::npos);
    EXPECT_LT(text.find("(Alpha)"), text.find("/ParaBreak"));

    // A galley of markers only (a tab would count as text) has no text: its
    // marks say nothing, and it is written as a dictionary alone.
    marker(t[0], 13);
    marker(t[3], 13);
    text = content(page);
    EXPECT_EQ(countOf(text, "/ParaBreak MP"), 0) << text;
    EXPECT_EQ(countOf(text, "/LineBreak MP"), 0) << text;
    EXPECT_EQ(idsOf(page->galleyIds), "-61");
}

TEST_F(GalleyDictTest, EachBreakIsToldOnceBesideTheParagraphPoint)
{
    IPPage* page = read("BT /F1 12 Tf 1 0 0 1 72 680 Tm (Alpha) Tj 1 0 0 1 72 666 Tm (Gamma) Tj"
                        " 1 0 0 1 72 652 Tm (Delta) Tj ET",
        kHelveticaF1);
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    ASSERT_EQ(t.size(), 3u);
    IPDict* attributes = ipDictCreate(page->doc);
    IPObj v;
    ipDictPut(attributes, ipNameIntern("Type"), ipObjSetName("Para", &v));
    ipDictPut(attributes, ipNameIntern("SpaceAfter"), ipObjSetInt(3, &v));
    auto* font = static_cast<IPFont*>(t[0]->font);
    // Alpha, a line break; Gamma, a line break; an empty line's break;
    // Delta and the paragraph's mark.
    IPVisText* breaks[3];
    for (IPVisText*& b : breaks) {
        b = ipTextMakeParaMark(page, nullptr, font, 12, 100, 680);
        ASSERT_NE(b, nullptr) << olkGetErrorMessage();
        b->chars->records()[0].code = 13;
        b->chars->records()[0].unicode = 13;
        b->markerChar = 13;
    }
    IPVisText* mark = ipTextMakeParaMark(page, attributes, font, 12, 100, 652);
    ASSERT_NE(mark, nullptr) << olkGetErrorMessage();
    IPVis* a = makeGalley(page, 71, {{t[0], breaks[0]}, {t[1], breaks[1]}, {breaks[2]}, {t[2], mark}});
    adopt(a, {t[0], breaks[0], t[1], breaks[1], breaks[2], t[2], mark});
    topLevel(page, {a});
    std::string text = content(page);
    EXPECT_EQ(countOf(text, "/Type /Para"), 1) << text;
    EXPECT_EQ(countOf(text, "/LineBreak MP"), 3) << text;
    EXPECT_EQ(countOf(text, "/ParaBreak MP"), 1) << text;
    EXPECT_EQ(countOf(text, "/Type /Galley"), 1) << text;
}

TEST_F(GalleyDictTest, APageWhoseGalleysWereNeverMadeKeepsTheSavedOnes)
{
    document = openPath(fixture("private-marks.pdf"));
    ASSERT_NE(document, nullptr) << olkGetErrorMessage();
    IPPage* page = load(document, 0);
    ASSERT_NE(page, nullptr);
    ipPageGetFirstVisObj(page, nullptr);
    ASSERT_EQ(page->linesBuilt, 0);
    std::string text = content(page);
    std::vector<std::string> points = galleyPoints(text);
    ASSERT_EQ(points.size(), 2u) << text;
    EXPECT_NE(points[0].find("/ID 3 "), std::string::npos) << points[0];
    EXPECT_NE(points[0].find("/VAlign /Middle"), std::string::npos) << points[0];
    // The page reference NextPg became at reading is a page number again:
    // content has no references.
    EXPECT_NE(points[0].find("/NextPg 1 "), std::string::npos) << points[0];
    EXPECT_EQ(points[0].find(" R "), std::string::npos) << points[0];
    EXPECT_LT(text.find("/ID 3 "), text.find("(Hello there)"));
    EXPECT_NE(points[1].find("/ID 5 "), std::string::npos) << points[1];
    EXPECT_GT(text.find("/ID 5 "), text.find("(fourth)"));
    EXPECT_EQ(idsOf(page->galleyIds), "3 -5");
}

TEST_F(GalleyDictTest, AlignmentAndTextScaleAreSavedOnlyWhenTheyMatter)
{
    IPPage* page = fourRuns();
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    IPVis* a = makeGalley(page, 21, {{t[0]}});
    adopt(a, {t[0]});
    topLevel(page, {a});
    IPVisGalley* g = ipTLGalleyOf(a);
    // Steps in order on one galley: each writes the page again.
    struct Step {
        const char* what;
        int vAlign;
        double textScale;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Step steps[] = {
        {"top, never aligned", 'T', 0, {"/Quad ["}, {"/VAlign", "/TS"}},
        {"0 reads as top; scale within 0.0005 of 1", 0, 1.0002, {}, {"/VAlign", "/TS"}},
        {"middle", 'M', 0.95, {"/VAlign /Middle", "/TS 0.95"}, {}},
        {"back to top: said, and the scale goes", 'T', 1.0002, {"/VAlign /Top"}, {"/TS"}},
        {"full", 'F', 1.25, {"/VAlign /Full", "/TS 1.25"}, {}},
    };
    for (const Step& s : steps) {
        g->vAlign = static_cast<uint8_t>(s.vAlign);
        g->textScale = s.textScale;
        std::vector<std::string> points = galleyPoints(content(page));
        ASSERT_EQ(points.size(), 1u) << s.what;
        for (const std::string& piece : s.present)
            EXPECT_NE(points[0].find(piece), std::string::npos) << s.what << ": " << points[0];
        for (const std::string& piece : s.absent)
            EXPECT_EQ(points[0].find(piece), std::string::npos) << s.what << ": " << points[0];
    }
}

TEST_F(GalleyDictTest, LinksToTheNeighbouringGalleysAcrossPages)
{
    document = openPath(fixture("private-marks.pdf"));
    ASSERT_NE(document, nullptr) << olkGetErrorMessage();
    IPPage* first = load(document, 0);
    IPPage* second = load(document, 1);
    ASSERT_TRUE(first && second);
    ipPageGetFirstVisObj(first, nullptr);
    ipPageGetFirstVisObj(second, nullptr);
    std::vector<IPVisText*> t1 = texts(first), t2 = texts(second);
    ASSERT_GE(t1.size(), 3u);
    ASSERT_GE(t2.size(), 1u);
    // Galleys 31 and 32 on the first page, 33 on the second, one chain.
    IPVis* a = makeGalley(first, 31, {{t1[0]}});
    IPVis* b = makeGalley(first, 32, {{t1[1]}, {t1[2]}});
    IPVis* c = makeGalley(second, 33, {{t2[0]}});
    TLine* aLast = ipTLGalleyGetFirstLine(a);
    TLine* bFirst = ipTLGalleyGetFirstLine(b);
    TLine* bLast = ipTLGalleyGetLastLine(b);
    TLine* cFirst = ipTLGalleyGetFirstLine(c);
    ipTLLink(aLast, bFirst);
    ipTLLink(bLast, cFirst);
    first->galleyIds = ipArrayCreate(document, 0);
    std::string out;
    auto dictOf = [](IPVis* galley) { return ipTLGalleyOf(galley)->dict; };
    auto intKey = [](IPDict* d, const char* key) {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_INT);
        olkClearError();
        return v ? v->v.i : -999;
    };
    auto nameKey = [](IPDict* d, const char* key) {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_NAME);
        olkClearError();
        return std::string(v ? ipNameGetStr(v->v.name) : "-");
    };
    ASSERT_EQ(ipTLGalleyWrite(&out, first, a), 1);
    ASSERT_EQ(ipTLGalleyWrite(&out, first, b), 1);
    ASSERT_EQ(ipTLGalleyWrite(&out, second, c), 1);
    // Within a page: no page numbers; across pages: the other page's number.
    EXPECT_EQ(intKey(dictOf(a), "NextID"), 32);
    EXPECT_EQ(intKey(dictOf(a), "NextPg"), -999);
    EXPECT_EQ(intKey(dictOf(a), "PrevID"), -999);
    EXPECT_EQ(intKey(dictOf(b), "PrevID"), 31);
    EXPECT_EQ(intKey(dictOf(b), "PrevPg"), -999);
    EXPECT_EQ(intKey(dictOf(b), "NextID"), 33);
    EXPECT_EQ(intKey(dictOf(b), "NextPg"), 1);
    EXPECT_EQ(intKey(dictOf(c), "PrevID"), 32);
    EXPECT_EQ(intKey(dictOf(c), "PrevPg"), 0);
    // Text running on into the next galley is a wrap.
    EXPECT_EQ(nameKey(dictOf(a), "LastLine"), "LineWrap");
    EXPECT_EQ(nameKey(dictOf(c), "LastLine"), "-");
    EXPECT_EQ(idsOf(first->galleyIds), "31 32");
    EXPECT_EQ(countOf(out, " DP\n"), 3);

    // The last galley of the chain keeps the NextID it had but loses NextPg.
    bLast->next = nullptr;
    cFirst->prev = nullptr;
    ASSERT_EQ(ipTLGalleyWrite(&out, first, b), 1);
    EXPECT_EQ(intKey(dictOf(b), "NextID"), 33);
    EXPECT_EQ(intKey(dictOf(b), "NextPg"), -999);
    ASSERT_EQ(ipTLGalleyWrite(&out, second, c), 1);
    EXPECT_EQ(intKey(dictOf(c), "PrevID"), 32);
    EXPECT_EQ(intKey(dictOf(c), "PrevPg"), -999);

    // A saved link leads to the other page whose GIDArray lists the id: the
    // first page lists 31 and 32 now, the second 4.
    document->structureValid = 1;
    IPObj v;
    ipTLLink(bLast, cFirst);
    ipDictPut(dictOf(c), ipNameIntern("NextID"), ipObjSetInt(4, &v));
    EXPECT_EQ(ipTLLineGetLinkedPage(aLast, "NextID"), -1); // the chain's last galley's own page
    ipDictPut(dictOf(c), ipNameIntern("NextID"), ipObjSetInt(-31, &v));
    EXPECT_EQ(ipTLLineGetLinkedPage(aLast, "NextID"), 0);
    ipDictPut(dictOf(a), ipNameIntern("PrevID"), ipObjSetInt(99, &v));
    EXPECT_EQ(ipTLLineGetLinkedPage(cFirst, "PrevID"), -1); // listed nowhere
    EXPECT_EQ(ipTLChainGetLinkedPage(bFirst), 0); // PrevID leads nowhere: NextID's page
    ipDictPut(dictOf(a), ipNameIntern("PrevID"), ipObjSetInt(4, &v));
    EXPECT_EQ(ipTLChainGetLinkedPage(bFirst), 1);
    document->structureValid = 0;
    EXPECT_EQ(ipTLChainGetLinkedPage(bFirst), -1);
}

TEST_F(GalleyDictTest, StampsTextPlusAndOverset)
{
    IPPage* page = fourRuns();
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    IPVis* a = makeGalley(page, 41, {{t[0]}, {t[1]}});
    page->editCount = 0;
    // Two stamps within one second differ in their low byte (0, then 1 ...).
    uint32_t s1 = 0, s2 = 0;
    for (int tries = 0; tries < 5; tries++) {
        s1 = ipTLGalleySetStamp(a, "GalleyColumn", 1);
        s2 = ipTLGalleySetStamp(a, "GalleyColumn", 1);
        if ((s1 >> 8) == (s2 >> 8))
            break;
    }
    ASSERT_EQ(s1 >> 8, s2 >> 8);
    EXPECT_EQ((s1 & 0xFF) + 1, s2 & 0xFF);
    EXPECT_NE(s2, 0u);
    EXPECT_EQ(ipTLGalleyGetIntKey(a, "GalleyColumn"), static_cast<int32_t>(s2));
    EXPECT_GT(page->editCount, 0);
    EXPECT_EQ(ipTLGalleySetStamp(a, "GalleyColumn", 0), 0u);
    EXPECT_EQ(ipTLGalleyGetIntKey(a, "GalleyColumn"), 0);
    EXPECT_EQ(ipTLGalleyGetIntKey(a, "Missing"), 0);

    // Text Plus stops the lines wrapping; the document answers by id.
    EXPECT_EQ(ipTLGalleyGetTextPlus(a), 0);
    ASSERT_EQ(ipTLGalleySetTextPlus(a, 1), 0);
    EXPECT_EQ(ipTLGalleyGetTextPlus(a), 1);
    for (TLine* l = ipTLGalleyGetFirstLine(a); l; l = l->next)
        EXPECT_EQ(l->noWrap, 1);
    ASSERT_EQ(ipTLGalleySetCheckBox(a), 0);
    EXPECT_EQ(ipTLGalleyGetCheckBox(a), 1);
    EXPECT_EQ(ipDocGalleyIsTextPlus(page->doc, INT_MIN), 0);

    // Overset: the key, or a chain that does not fit.
    EXPECT_EQ(ipTLGalleyIsOverset(a), 0);
    ASSERT_EQ(ipTLGalleySetOverset(a, 1), 0);
    EXPECT_EQ(ipTLGalleyIsOverset(a), 1);
    ASSERT_EQ(ipTLGalleySetOverset(a, 0), 0);
    ipTLGalleyGetFirstLine(a)->tight = 1;
    EXPECT_EQ(ipTLGalleyIsOverset(a), 1);

    // A galley with no line has no dictionary; nothing answers for NULL.
    EXPECT_EQ(ipTLGalleyGetDict(nullptr), nullptr);
    EXPECT_EQ(ipTLGalleySetStamp(nullptr, "X", 1), 0u);
    EXPECT_EQ(ipTLGalleyWrite(nullptr, page, a), 0);
}

TEST_F(GalleyDictTest, PageKeysFollowTheEditingDataSetting)
{
    IPPage* page = fourRuns();
    ASSERT_NE(page, nullptr);
    std::vector<IPVisText*> t = texts(page);
    IPVis* a = makeGalley(page, 51, {{t[0]}, {t[1]}, {t[2]}, {t[3]}});
    adopt(a, {t[0], t[1], t[2], t[3]});
    topLevel(page, {a});
    ASSERT_EQ(ipTLGalleySetOverset(a, 1), 0);
    auto regenerate = [&](int addInfo, int final) {
        ipSetAddQuarnInfo(addInfo);
        ipSetSaveAsFinal(final);
        ipPageSetEdited(page);
        EXPECT_EQ(ipPageStreamModify(page), 0) << olkGetErrorMessage();
        std::string keys;
        for (const char* key : {"GIDArray", "Overset"}) {
            IPObj* v = ipDictGetQuietStr(page->dict, key, -1);
            olkClearError();
            if (v)
                keys += std::string(keys.empty() ? "" : " ") + key + "="
                    + (v->type == IPOBJ_ARRAY ? "[" + idsOf(v->v.array) + "]" : v->type == IPOBJ_BOOL ? (v->v.i ? "true" : "false") : "?");
        }
        return keys;
    };
    EXPECT_EQ(regenerate(1, 0), "GIDArray=[51] Overset=true");
    ASSERT_EQ(ipTLGalleySetOverset(a, 0), 0);
    EXPECT_EQ(regenerate(1, 0), "GIDArray=[51] Overset=false");
    EXPECT_EQ(regenerate(0, 0), "");
    EXPECT_EQ(regenerate(1, 1), "");
}

} // namespace
