// Named styles and paragraph attributes: inheritance through Parent, copy on
// write of shared styles, leading rules, generated style names, the
// space-after histogram, style objects read from page content and the
// paragraph points written back.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/files/olkbuffer.h"
#include "ipcolour.h"
#include "ipdocprivate.h"
#include "ipdocstyles.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipresdict.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <climits>
#include <cstdlib>

namespace {

using namespace contenttest;

class StyleTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        marker = {};
        marker.typeFlags = IP_FONT_UNUSABLE;
    }

    // One line per string, 20 points apart from y 700, size 10; in a string
    // '#' is a paragraph mark, '^' a line break, '1' a mark without attributes.
    TLine* chain(const std::vector<std::string>& lines, const std::string& resources = kHelveticaF1,
        const std::map<int, std::string>& objects = {}, const std::string& before = "")
    {
        page = read(quarntest::tlineChainContent(lines, before), resources, objects);
        if (!page)
            return nullptr;
        return quarntest::linesOfTextObjects(page, &marker);
    }
    static TLine* nth(TLine* line, int n)
    {
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    // A Para named style of the document with the given entries (PDF syntax
    // values by key).
    IPDict* namedPara(const char* name, const std::vector<std::pair<const char*, IPObj>>& entries = {})
    {
        IPDict* d = ipDictCreateIndirect(page->doc);
        ipStyleSetName(d, "Type", "Para");
        ipStyleSetName(d, "Name", name);
        for (const auto& [k, v] : entries)
            ipStyleSetObj(d, k, &v);
        EXPECT_EQ(ipStyleLoadPara(nullptr, d), 0);
        return d;
    }
    static IPObj real(float r)
    {
        IPObj v;
        return *ipObjSetReal(r, &v);
    }
    static IPObj name(const char* n)
    {
        IPObj v;
        return *ipObjSetName(n, &v);
    }
    static float realOf(const IPObj* v)
    {
        return v->type == IPOBJ_REAL ? v->v.r : static_cast<float>(v->v.i);
    }
    static void attach(IPVisText* mark, IPDict* dict) { ipObjSetDict(dict, &mark->props); }
    int undoDepth()
    {
        int n = 0;
        IPSelect* sel = ipDocGetSelection(page->doc);
        while (sel && ipSelectUndoPeekAt(sel, n))
            n++;
        return n;
    }

    IPFont marker;
    IPPage* page = nullptr;
};

TEST(StyleNames, AlignmentAndControlNames)
{
    const struct {
        const char* name;
        int code;
    } from[] = {{"Start", 'L'}, {nullptr, 'L'}, {"Center", 'C'}, {"End", 'R'}, {"Justify", 'F'}, {"Auto", 0},
        {"center", 0}};
    for (const auto& c : from)
        EXPECT_EQ(ipStyleAlignFromName(c.name), c.code) << (c.name ? c.name : "(null)");
    const struct {
        int code;
        const char* name;
        const char* css;
    } to[] = {{0, "Auto", "auto"}, {'C', "Center", "center"}, {'F', "Justify", "justify"},
        {'L', "Start", "left"}, {'R', "End", "right"}, {'X', "Start", "left"}};
    for (const auto& c : to) {
        EXPECT_STREQ(ipStyleAlignToName(c.code), c.name) << c.code;
        EXPECT_STREQ(ipStyleAlignToCssName(c.code), c.css) << c.code;
    }
    EXPECT_STREQ(ipStyleControlToName(1), "DeletePara");
    EXPECT_STREQ(ipStyleControlToName(7), "None");
    EXPECT_TRUE(ipStyleControlIsDeletePara("DeletePara"));
    EXPECT_FALSE(ipStyleControlIsDeletePara("None"));
    EXPECT_FALSE(ipStyleControlIsDeletePara(nullptr));
}

TEST(StyleLeading, ApplyLeadingRules)
{
    const struct {
        const char* mode;
        float natural, value, expected;
    } cases[] = {{"Auto", 10, 1.5f, 15}, {"Auto", 10, 0, 10}, {"AtLeast", 10, 12, 12},
        {"AtLeast", 14, 12, 14}, {"Exactly", 12, 10, 10}, {"Exactly", 8, 10, 10}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ipTLApplyLeading(c.mode, c.natural, c.value), c.expected)
            << c.mode << " " << c.natural;
}

TEST_F(StyleTest, ParagraphAttributesFromTheFirstOfItsMarks)
{
    // Two marks end the first paragraph (10 then 1): the first holds the attributes.
    TLine* first = chain({"ab", "cd#1", "ef#"});
    ASSERT_NE(first, nullptr);
    IPDict* own = namedPara("Body");
    attach(nth(first, 1)->chars[2], own);
    IPVisText* mark = nullptr;
    int before = 7;
    TLine* at = nullptr;
    EXPECT_EQ(ipTLGetParaAttribs(first, &mark, &before, &at), own);
    EXPECT_EQ(mark, nth(first, 1)->chars[2]);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(at, nth(first, 1));
    // A line of marks only: the index before them is -1; past the last mark nothing.
    TLine* lone = chain({"#"});
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(ipTLGetParaAttribs(lone, &mark, &before), nullptr);
    EXPECT_EQ(mark, lone->chars[0]);
    EXPECT_EQ(before, -1);
    TLine* open = chain({"ab", "cd"});
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(ipTLGetParaAttribs(open, &mark, &before), nullptr);
    EXPECT_EQ(mark, nullptr);
    EXPECT_EQ(before, -1);
    IPObj end = name("End");
    EXPECT_NE(ipTLSetParaAttrib(open, "TextAlign", &end), 0); // no dictionary: fails
    olkClearError();
}

TEST_F(StyleTest, InheritanceAndCopyOnWrite)
{
    TLine* first = chain({"ab#", "cd#"});
    ASSERT_NE(first, nullptr);
    IPDict* style = namedPara("Body", {{"TextAlign", name("Center")}, {"Leading", real(1.5f)}});
    IPVisText* mark = first->chars[2];
    attach(mark, style);
    attach(nth(first, 1)->chars[2], style);
    EXPECT_EQ(ipTLGetParaAlignCode(first), 'C');

    // The value it already has (found in the style): no copy, no undo step.
    int depth = undoDepth();
    IPObj same = real(1.5f);
    EXPECT_EQ(ipTLSetParaAttrib(first, "Leading", &same), 0);
    EXPECT_EQ(mark->props.v.dict, style);
    EXPECT_EQ(undoDepth(), depth);

    // A change gives this paragraph a private dictionary deriving from the
    // style; the style and the other paragraph keep theirs.
    IPObj end = name("End");
    ASSERT_EQ(ipTLSetParaAttrib(first, "TextAlign", &end), 0);
    IPDict* own = mark->props.v.dict;
    ASSERT_NE(own, style);
    EXPECT_EQ(ipStyleGetParent(own), style);
    EXPECT_EQ(ipTLGetParaAlignCode(first), 'R');
    EXPECT_EQ(ipTLGetParaAlignCode(nth(first, 1)), 'C');
    EXPECT_STREQ(ipStyleGetNameValue(style, "TextAlign"), "Center");
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "Leading"), 1.5f); // inherited
    EXPECT_EQ(undoDepth(), depth + 1);
    // The step puts the old state back: the private dictionary had no TextAlign.
    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_EQ(ipTLUndoParaAttrib(ipSelectUndoPeek(sel)), 0);
    EXPECT_EQ(ipTLGetParaAlignCode(first), 'C');

    // A further change goes into the same private dictionary.
    EXPECT_EQ(ipTLSetParaReal(first, "SpaceAfter", 1.23456f), 0);
    EXPECT_EQ(mark->props.v.dict, own);
    IPObj* stored = ipDictGetQuietStr(own, "SpaceAfter", IPOBJ_REAL);
    ASSERT_NE(stored, nullptr);
    EXPECT_FLOAT_EQ(stored->v.r, 1.235f);
    // A negative value rounds to the nearest thousandth too (-18 stays -18).
    EXPECT_EQ(ipTLSetParaReal(first, "TextIndent", -18.0f), 0);
    ASSERT_NE(ipDictGetQuietStr(own, "TextIndent", IPOBJ_REAL), nullptr);
    EXPECT_FLOAT_EQ(ipDictGetQuietStr(own, "TextIndent", IPOBJ_REAL)->v.r, -18.0f);

    // A copy of a derived dictionary keeps its parent and its own entries.
    IPDict* copy = ipStyleCopy(own);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    EXPECT_EQ(ipStyleGetParent(copy), style);
    EXPECT_FLOAT_EQ(ipStyleGetReal(copy, "SpaceAfter"), 1.235f);
}

TEST_F(StyleTest, HostileParentChainsEndTheLookup)
{
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPDict* a = ipDictCreateIndirect(page->doc);
    IPDict* b = ipDictCreateIndirect(page->doc);
    IPObj ref;
    ipDictPut(a, ipNameIntern("Parent"), ipObjSetRef(b->ownRef, &ref));
    ipDictPut(b, ipNameIntern("Parent"), ipObjSetRef(a->ownRef, &ref));
    EXPECT_EQ(ipStyleGet(a, "TextAlign"), nullptr);
    IPDict* self = ipDictCreate(page->doc);
    IPObj v;
    ipDictPut(self, ipNameIntern("Parent"), ipObjSetDict(self, &v));
    EXPECT_EQ(ipStyleGet(self, "Leading"), nullptr);
    // Only integers answer as integers: a private pointer is no integer.
    ipStyleSetPtr(self, "Font", &v);
    EXPECT_EQ(ipStyleGetInt(self, "Font"), 0);
    EXPECT_EQ(ipStyleGetPtr(self, "Font"), &v);
}

TEST_F(StyleTest, LeadingOfLines)
{
    TLine* first = chain({"ab#", "cd#"});
    ASSERT_NE(first, nullptr);
    // No leading anywhere: Auto 1.2 of the size.
    int exact = 9;
    EXPECT_FLOAT_EQ(ipTLGetLineSpacing(first, &exact), 12);
    EXPECT_EQ(exact, 0);
    IPDict* style = namedPara("Body", {{"LeadingMode", name("Auto")}, {"Leading", real(1.2f)}});
    attach(first->chars[2], style);
    EXPECT_EQ(ipTLStepLeading(first, nullptr, 1), 0);
    EXPECT_NEAR(ipTLGetParaReal(first, "Leading"), 1.32, 1e-5);
    EXPECT_EQ(ipTLLeadingToExactly(first), 1);
    EXPECT_STREQ(ipTLGetLeadingMode(first), "Exactly");
    EXPECT_NEAR(ipTLGetParaReal(first, "Leading"), 13.2, 1e-4);
    EXPECT_NEAR(ipTLGetLineSpacing(first, &exact), 13.2, 1e-4);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(ipTLStepLeading(first, nullptr, 0), 0);
    EXPECT_NEAR(ipTLGetParaReal(first, "Leading"), 12.2, 1e-4);
    EXPECT_EQ(ipTLLeadingToAuto(first), 1);
    EXPECT_NEAR(ipTLGetParaReal(first, "Leading"), 1.22, 1e-5);
    EXPECT_EQ(ipTLLeadingToAuto(first), 0); // already Auto
    // The style itself never changed.
    EXPECT_FLOAT_EQ(ipStyleGetReal(style, "Leading"), 1.2f);
}

TEST_F(StyleTest, SqueezeLimitsWidenOnly)
{
    TLine* first = chain({"ab#"});
    ASSERT_NE(first, nullptr);
    attach(first->chars[2], namedPara("Body"));
    float limits[4] = {-1, -1, -1, -1};
    ipTLGetSqueezeLimits(first, &limits[0], &limits[1], &limits[2], &limits[3]);
    EXPECT_EQ(limits[0], -1); // absent: untouched
    ASSERT_EQ(ipTLWidenSqueezeLimits(first, 0.9f, 1.1f, 1.2f, 0.8f), 0);
    ASSERT_EQ(ipTLWidenSqueezeLimits(first, 0.95f, 1.3f, 0.5f, 2.0f), 0);
    ipTLGetSqueezeLimits(first, &limits[0], &limits[1], &limits[2], &limits[3]);
    EXPECT_FLOAT_EQ(limits[0], 0.9f);
    EXPECT_FLOAT_EQ(limits[1], 1.3f);
    EXPECT_FLOAT_EQ(limits[2], 0.5f);
    EXPECT_FLOAT_EQ(limits[3], 2.0f);
}

TEST_F(StyleTest, StyleIdsNamesAndMatching)
{
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPDoc* doc = page->doc;
    EXPECT_EQ(ipStyleNextId(doc, "Galley"), 1);
    EXPECT_EQ(ipStyleNextId(doc, nullptr), -1);
    for (int id : {3, 7}) {
        IPDict* g = ipDictCreate(doc);
        ipStyleSetName(g, "Type", "Galley");
        ipStyleSetInt(g, "ID", id);
        ASSERT_EQ(ipStyleAddToKind("Galley", g), 0);
    }
    EXPECT_EQ(ipStyleNextId(doc, "Galley"), 8);
    EXPECT_NE(ipStyleFindGalley(doc, -7), nullptr);
    EXPECT_EQ(ipStyleFindGalley(doc, INT_MIN), nullptr);
    IPDict* made = ipStyleCreate(doc, "Galley");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(ipStyleGetNameValue(made, "Name"), "Galley8");

    // Generated Para styles: the same style again for the same font and size;
    // a name already taken is skipped.
    IPFont* font = ipDocFindFontByName(doc, "Helvetica", 0, 0);
    ASSERT_NE(font, nullptr);
    namedPara("PStyle1");
    IPDict* p = ipStyleFindOrCreatePara(doc, 11, font);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(ipStyleGetNameValue(p, "Name"), "PStyle2");
    EXPECT_EQ(ipStyleFindOrCreatePara(doc, 11, font), p);
    EXPECT_EQ(ipStyleGetFont(p), font);
    EXPECT_STREQ(ipStyleGetNameValue(p, "LeadingMode"), "Auto");
    IPDict* q = ipStyleFindOrCreatePara(doc, 12, font);
    EXPECT_STREQ(ipStyleGetNameValue(q, "Name"), "PStyle3");
    // A style read back from a file names its font: it is found again.
    IPDict* saved = namedPara("Saved", {{"FontName", name("Helvetica")}, {"FontSize", real(14)}});
    EXPECT_EQ(ipStyleFindOrCreatePara(doc, 14, font), saved);
    EXPECT_EQ(ipStyleGetFontPtr(saved), font);

    // Matching entries: reals within 1, names exactly.
    IPDict* target = ipDictCreate(doc);
    IPDict* candidate = ipDictCreate(doc);
    ipStyleSetReal(target, "Leading", 1.2f);
    ipStyleSetReal(candidate, "Leading", 1.9f);
    ipStyleSetName(candidate, "Name", "Other");
    EXPECT_TRUE(ipStyleEntriesMatch(target, candidate));
    ipStyleSetReal(candidate, "Leading", 2.5f);
    EXPECT_FALSE(ipStyleEntriesMatch(target, candidate));
}

TEST_F(StyleTest, FirstPageStyleCounterStartsAtOne)
{
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPFont* font = ipDocFindFontByName(page->doc, "Helvetica", 0, 0);
    IPDict* p = ipStyleFindOrCreatePara(page->doc, 10, font);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(ipStyleGetNameValue(p, "Name"), "PStyle1");
    IPObj* kind = ipDictGetQuietStr(page->doc->namedStyles, "Para", IPOBJ_ARRAY);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->v.array->count, 1);
}

TEST_F(StyleTest, SpaceAfterFromTheMostCommonGap)
{
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPDict* d = ipDictCreate(page->doc);
    for (float v : {6.0f, 12.0f, 6.0003f, 12.0f, 3.0f})
        ASSERT_EQ(ipStyleAddSpaceAfterStat(d, v), 0);
    ASSERT_EQ(ipStyleSpaceAfterFromStats(d), 0); // 6 and 12 tie: the first wins
    EXPECT_FLOAT_EQ(ipStyleGetReal(d, "SpaceAfter"), 6);
    EXPECT_EQ(ipDictFindEntryStr(d, "StatRecord"), nullptr);
    EXPECT_EQ(ipStyleSpaceAfterFromStats(d), 0); // nothing counted: unchanged
    EXPECT_FLOAT_EQ(ipStyleGetReal(d, "SpaceAfter"), 6);
}

TEST_F(StyleTest, CollectSpaceAfterOverAChain)
{
    // Lines 20 apart at size 10 (spacing 12): each paragraph end counts 8.
    TLine* first = chain({"ab#", "cd#", "ef#", "gh"});
    ASSERT_NE(first, nullptr);
    IPDict* style = namedPara("Body");
    for (int i = 0; i < 3; i++)
        attach(nth(first, i)->chars[2], style);
    ASSERT_EQ(ipTLCollectSpaceAfter(first), 0);
    EXPECT_NEAR(ipStyleGetReal(style, "SpaceAfter"), 8, 0.011);
    EXPECT_EQ(ipDictFindEntryStr(style, "StatRecord"), nullptr);
}

TEST_F(StyleTest, GalleyObjectsFromContent)
{
    ASSERT_NE(chain({"ab#", "cd#"}), nullptr);
    IPDoc* doc = page->doc;
    IPParseContext* ctx = page->parseContext;
    auto galley = [&](const std::vector<std::pair<const char*, int>>& ints) {
        IPDict* g = ipDictCreate(doc);
        ipStyleSetName(g, "Type", "Galley");
        for (const auto& [k, v] : ints)
            ipStyleSetInt(g, k, v);
        EXPECT_EQ(ipStyleReadObject(ctx, g), 0);
        return g;
    };
    int before = doc->nextGlyphRunId;
    // Page numbers become page references; one outside the document goes.
    IPDict* g = galley({{"ID", 40}, {"NextID", 41}, {"NextPg", 0}, {"PrevPg", 9999}, {"PrevID", 0}});
    EXPECT_EQ(ctx->galleyNumber, 40);
    EXPECT_EQ(doc->nextGlyphRunId, std::max(before, 40));
    IPObj* next = ipDictGetQuietStr(g, "NextPg", IPOBJ_REF);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->v.ref, doc->pageRefs[0]);
    EXPECT_EQ(ipDictFindEntryStr(g, "PrevPg"), nullptr);
    EXPECT_EQ(ipDictFindEntryStr(g, "PrevID"), nullptr);
    EXPECT_NE(ipDictFindEntryStr(g, "NextID"), nullptr);
    EXPECT_EQ(ipStyleFindGalley(doc, 40), g);
    // Ids no galley can have are ignored.
    for (int bad : {-2, INT_MIN, INT_MAX}) {
        ctx->galleyNumber = 0;
        IPDict* h = galley({{"ID", bad}, {"NextID", bad}});
        EXPECT_EQ(ctx->galleyNumber, 0) << bad;
        EXPECT_EQ(ipDictFindEntryStr(h, "NextID"), nullptr) << bad;
        EXPECT_EQ(doc->nextGlyphRunId, std::max(before, 40)) << bad;
    }
    // The page read again: the newer dictionary of id 40 takes its place.
    IPDict* again = galley({{"ID", 40}});
    EXPECT_EQ(ipStyleFindGalley(doc, 40), again);
    // Pages imported: the id is renewed and the links go.
    doc->importingPages = 1;
    IPDict* imported = galley({{"ID", 40}, {"NextID", 41}});
    doc->importingPages = 0;
    EXPECT_GT(ipStyleGetInt(imported, "ID"), 40);
    EXPECT_EQ(ctx->galleyNumber, ipStyleGetInt(imported, "ID"));
    EXPECT_EQ(ipDictFindEntryStr(imported, "NextID"), nullptr);
}

TEST_F(StyleTest, ParaObjectsFromContent)
{
    TLine* first = chain({"ab#"},
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/Para << /Named 10 0 R /Own << /Parent 10 0 R /EditCount 3 /TextAlign /End >> >> >>",
        {{10, "<< /Type /Para /Name /Body /TextAlign /Center >>"}});
    ASSERT_NE(first, nullptr);
    (void)first;
    IPParseContext* ctx = page->parseContext;
    IPDoc* doc = page->doc;
    auto para = [&](const char* nameText) {
        IPDict* d = ipDictCreate(doc);
        ipStyleSetName(d, "Type", "Para");
        if (nameText)
            ipStyleSetName(d, "Name", nameText);
        return ipStyleReadObject(ctx, d);
    };
    // A private dictionary becomes the paragraph of the text that follows.
    ctx->paragraph = nullptr;
    EXPECT_EQ(para("Own"), 0);
    ASSERT_NE(ctx->paragraph, nullptr);
    EXPECT_EQ(ipDictFindEntryStr(ctx->paragraph, "EditCount"), nullptr);
    EXPECT_STREQ(ipStyleGetNameValue(ctx->paragraph, "TextAlign"), "End");
    EXPECT_EQ(ipStyleEnsureParent(ctx, ctx->paragraph), 0);
    IPObj* kind = ipDictGetQuietStr(doc->namedStyles, "Para", IPOBJ_ARRAY);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->v.array->count, 1);
    // Read again, the parent is not listed twice.
    EXPECT_EQ(ipStyleEnsureParent(ctx, ctx->paragraph), 0);
    EXPECT_EQ(kind->v.array->count, 1);
    ipDocSetStructureValid(doc, 1);
    EXPECT_EQ(para("Missing"), OLK_E_NO_SUCH_OBJECT);
    EXPECT_FALSE(ipDocIsStructureValid(doc));
    ipDocSetStructureValid(doc, 1);
    EXPECT_EQ(para(nullptr), OLK_E_NO_SUCH_OBJECT);
    EXPECT_FALSE(ipDocIsStructureValid(doc));
    olkClearError();
}

TEST_F(StyleTest, NamedStylesAtOpenKeepNoGalleys)
{
    PdfFile pdf = contentPdf("", "<< >>",
        {{10,
            "<< /NamedStyles << /Galley [<< /Type /Galley /ID 12 >> "
            "<< /Type /Galley /ID 2147483647 >>] /Para [] >> >>"}},
        "/Quarn 10 0 R");
    page = read(pdf);
    ASSERT_NE(page, nullptr);
    ipDocLoadNamedStyles(page->doc);
    EXPECT_EQ(page->doc->nextGlyphRunId, 12);
    IPObj* galleys = ipDictGetQuietStr(page->doc->namedStyles, "Galley", IPOBJ_ARRAY);
    ASSERT_NE(galleys, nullptr);
    EXPECT_EQ(galleys->v.array->count, 0);
    EXPECT_NE(ipDictGetQuietStr(page->doc->namedStyles, "Para", IPOBJ_ARRAY), nullptr);
}

TEST_F(StyleTest, GivingAParagraphItsDictionary)
{
    TLine* first = chain({"ab", "cd^", "ef"});
    ASSERT_NE(first, nullptr);
    IPDict* a = namedPara("A");
    IPDict* b = namedPara("B");
    IPDict* c = namedPara("C");
    // No mark in the rest of the chain: the line gets one of code 1 (its own
    // line break becomes it); the chain's last line ends with a full mark.
    struct Case {
        int line;
        IPDict* dict;
        int chars; // of the line afterwards
        int code; // of its mark
    };
    const Case cases[] = {{0, a, 3, 1}, {1, b, 3, 1}, {2, c, 3, 10}};
    for (const Case& k : cases) {
        TLine* line = nth(first, k.line);
        ASSERT_EQ(ipTLSetParaDict(line, k.dict), 0) << k.line;
        ASSERT_EQ(ipTLGetNumChars(line), k.chars) << k.line;
        IPVisText* mark = nullptr;
        EXPECT_EQ(ipTLGetParaAttribs(line, &mark), k.dict) << k.line;
        EXPECT_EQ(mark, line->chars[2]) << k.line;
        EXPECT_EQ(mark->chars->records()[0].code, k.code) << k.line;
    }
    EXPECT_TRUE(nth(first, 2)->needsLayout);
    EXPECT_EQ(ipTLGetParaAttribs(first), a);
    // A paragraph with its mark: the dictionary is replaced.
    ASSERT_EQ(ipTLSetParaDict(first, b), 0);
    EXPECT_EQ(ipTLGetParaAttribs(first), b);
    EXPECT_EQ(ipTLGetNumChars(first), 3);
}

TEST_F(StyleTest, GalleyBoxesFollowATransformOncePerChange)
{
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPDoc* doc = page->doc;
    IPDict* g = ipDictCreate(doc);
    ipStyleSetName(g, "Type", "Galley");
    ipStyleSetInt(g, "ID", 5);
    const OLKQuad q {{10, 20}, {10, 40}, {30, 40}, {30, 20}};
    ASSERT_EQ(ipStyleSetQuad(g, &q), 0);
    ASSERT_EQ(ipStyleSetQuad(g, &q), 0); // the array is reused, still 8 numbers
    ASSERT_EQ(ipStyleAddToKind("Galley", g), 0);
    IPMatrix shift {1, 0, 0, 1, 100, 5};
    ASSERT_EQ(ipStyleTransformGalleyById(doc, 5, &shift), 0);
    // Within one change count the box moves once.
    ASSERT_EQ(ipStyleTransformGalleyById(doc, 5, &shift), 0);
    IPObj* quad = ipDictGetQuietStr(g, "Quad", IPOBJ_ARRAY);
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->v.array->count, 8);
    const float moved[8] = {110, 25, 110, 45, 130, 45, 130, 25};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(realOf(&quad->v.array->items[i]), moved[i]) << i;
    EXPECT_EQ(ipStyleTransformGalleyById(doc, 0, &shift), 0);
    // A malformed box stops the transform and leaves the count alone.
    IPDict* bad = ipDictCreate(doc);
    IPObj v;
    ipDictPut(bad, ipNameIntern("BBox"), ipObjSetArray(ipArrayCreate(doc, 2), &v));
    EXPECT_EQ(ipStyleTransformGalley(doc, bad, &shift), 0);
    EXPECT_EQ(ipDictFindEntryStr(bad, "ModCount"), nullptr);
}

TEST_F(StyleTest, ParagraphColoursFromSwatches)
{
    TLine* first = chain({"ab#"}, kHelveticaF1, {}, "0 0 1 rg ");
    ASSERT_NE(first, nullptr);
    IPDict* style = namedPara("Body");
    attach(first->chars[2], style);
    IPColour fill, stroke;
    fill.family = IP_COLOUR_DEVICE_RGB;
    EXPECT_EQ(ipTLGetParaColours(first, &fill, &stroke), 0);
    EXPECT_EQ(fill.family, IP_COLOUR_DEVICE_GRAY); // none resolves: black
    // The characters' own swatches go into the paragraph with the font.
    ASSERT_EQ(ipTLSetParaFontFromText(first), 0);
    IPDict* own = ipTLGetParaAttribs(first);
    EXPECT_NE(own, style);
    EXPECT_FLOAT_EQ(ipStyleGetReal(own, "FontSize"), 10);
    EXPECT_NE(ipStyleGetFontPtr(own), nullptr);
    EXPECT_STREQ(ipStyleGetNameValue(own, "FontName"), "Helvetica");
    int swatch = ipStyleGetInt(own, "FSwatch");
    EXPECT_GT(swatch, 0);
    EXPECT_EQ(ipStyleGetInt(own, "SSwatch"), -1);
    EXPECT_EQ(ipTLGetParaColours(first, &fill, nullptr), 1);
    EXPECT_EQ(fill.family, IP_COLOUR_DEVICE_RGB);
    EXPECT_FLOAT_EQ(fill.components[2], 1);
}

TEST_F(StyleTest, ParagraphPointsWrittenIntoContent)
{
    TLine* first = chain({"ab^", "cd#", "ef#"});
    ASSERT_NE(first, nullptr);
    // One galley holds the three lines (its group holds their characters).
    auto* g = static_cast<IPVisGalley*>(ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr));
    auto* entry = static_cast<Galley*>(olkChainAlloc(page->arena, sizeof(Galley)));
    ASSERT_TRUE(g && entry);
    *entry = Galley {};
    entry->group = g;
    entry->firstLine = first;
    g->galley = entry;
    std::vector<IPVisText*> runs;
    for (TLine* l = first; l; l = l->next) {
        l->galley = g;
        for (int i = 0; i < l->numChars; i++) {
            runs.push_back(l->chars[i]);
            l->chars[i]->next = nullptr;
            ipGroupAppendChild(g, l->chars[i]);
        }
    }
    IPDict* style = namedPara("Body");
    IPDict* own = ipStyleDerive(style);
    ipStyleAddSpaceAfterStat(own, 4);
    attach(nth(first, 1)->chars[2], own);
    attach(nth(first, 2)->chars[2], style);
    IPDict* resources = ipDictCreate(page->doc);
    for (void*& slot : page->galleyWriter)
        slot = nullptr;
    std::vector<std::string> written;
    std::vector<int> results;
    for (IPVisText* t : runs) {
        std::string out;
        results.push_back(ipTLWriteParaMarks(&out, page, resources, t));
        written.push_back(out);
    }
    // a b ^ | c d # | e f #: a point where the paragraph changes, the line
    // break read back at the next line's start, nothing elsewhere.
    const std::string dp = "/OrlecObject <<\n/Type /Para\n/Name /";
    ASSERT_EQ(written.size(), 9u);
    EXPECT_EQ(results, (std::vector<int> {1, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(written[0].rfind(dp, 0), 0u) << written[0];
    EXPECT_EQ(written[0].substr(written[0].size() - 7), "\n>> DP\n") << written[0];
    EXPECT_EQ(written[3], "/LineBreak MP\n");
    EXPECT_EQ(written[6].rfind(dp, 0), 0u) << written[6];
    EXPECT_NE(written[0], written[6]); // two dictionaries, two names
    for (int i : {1, 2, 4, 5, 7, 8})
        EXPECT_EQ(written[i], "") << i;
    // The statistics are not saved; the parent style is registered.
    EXPECT_EQ(ipDictFindEntryStr(own, "StatRecord"), nullptr);
    EXPECT_TRUE(ipResDictHasTmpRes(resources));
    // The same dictionary again: after a paragraph mark no joint is written.
    std::string again;
    EXPECT_EQ(ipTLWriteParaMarks(&again, page, resources, runs[6]), 0);
    EXPECT_EQ(again, "");
    // A new writing of the page (its writer clears the slots) starts with the point.
    for (void*& slot : page->galleyWriter)
        slot = nullptr;
    EXPECT_EQ(ipTLWriteParaMarks(&again, page, resources, runs[6]), 1);
    EXPECT_EQ(again.rfind(dp, 0), 0u) << again;
}

} // namespace
