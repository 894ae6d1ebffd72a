// Fields inside galleys on Helvetica lines read from content: ids from 1,
// generated colours, a selection made a field twice (one FIDArray entry, one
// shared dictionary), clearing part of a field, stepping through fields and
// starting over, the attribute runs the content writer puts around field
// text and how content gives them back (also past a placed form); which
// changed forms are written inline; and character styles of a paragraph.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipcolour.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipform.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptlfield.h"
#include "iptlselect.h"
#include "iptltranslate.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Both ipTLCreateSelection and ipDocSelectFieldText hand back a raw selection that the caller
// frees. This deleter lets a unique_ptr do it with std::free, where the default delete would not
// match. Only the selection block itself is released.
struct TLFieldFree {
    void operator()(void* p) const { std::free(p); }
};
using TLFieldSel = std::unique_ptr<TLSelection, TLFieldFree>;

// chain() or a load() assigned to page has to come first in each test, because fieldIds() and
// regenerate() read the page kept here without checking it for null.
class TLFieldTest : public ContentTest
{
protected:
    // One galley line per string (Helvetica 10); '#' a paragraph mark.
    TLine* chain(const std::vector<std::string>& lines, const std::string& before = "",
        const std::string& resources = kHelveticaF1)
    {
        // Text drawn by before also becomes part of the chain, ahead of the given lines: with "B#"
        // there, the first line returned is that one and the first given string is its next.
        page = read(quarntest::tlineChainContent(lines, before), resources);
        EXPECT_NE(page, nullptr);
        // The expectation above records the failure but does not stop, so null goes back to the
        // caller, whose own ASSERT_NE ends the test.
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    // Both ends are included: with "Hello#", select(first, 2, first, 3) covers exactly "ll". The
    // indexes are used unchecked, so they must lie inside their lines.
    TLFieldSel select(TLine* a, int i, TLine* b, int j)
    {
        return TLFieldSel(ipTLCreateSelection(a, a->chars[i], b->chars[j]));
    }
    // Lists the page's field ids in array order with single blanks between them, such as "1 2", so
    // that a duplicate entry or a wrong order shows up in a plain string comparison.
    std::string fieldIds()
    {
        std::string out;
        for (int i = 0; i < ipArrayGetCount(page->fieldIds); i++) {
            out += (i ? " " : "") + std::to_string(ipObjGetInt(ipArrayGet(page->fieldIds, i)));
        }
        return out;
    }
    // Writes the page's content through a file in the test's temporary directory and returns its
    // bytes. Binary mode keeps the line ends as they were written.
    std::string regenerate()
    {
        std::string path = dir.file("content");
        EXPECT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The search resumes one character after the start of a match, so overlapping matches count
    // too: "aa" is found twice in "aaa".
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    IPPage* page = nullptr;
    TempDir dir;
};

TEST_F(TLFieldTest, IdsStartAtOneAndColoursFollowTheId)
{
    // Only the page is wanted here, since the fields are created on it; the line itself is not
    // used again.
    ASSERT_NE(chain({"ab#"}), nullptr);
    IPDict* first = ipTLFieldCreate(page, "callout");
    IPDict* second = ipTLFieldCreate(page, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ipTLFieldGetId(first), 1);
    EXPECT_EQ(ipTLFieldGetId(second), 2);
    // The string returned belongs to the caller, hence the free below.
    char* name = ipStyleGetStr(first, "CalloutName");
    EXPECT_STREQ(name, "callout");
    std::free(name);
    // No field at all gives id 0, while a character outside fields gives -1 in the tests below.
    EXPECT_EQ(ipTLFieldGetId(nullptr), 0);

    // Strong components are 255 times x and weak ones 0.8 of that. For id 6, 255 * 5/6 = 212.5 and
    // 212.5 * 0.8 = 170; for id 13, 255 * 2/3 = 170 and 170 * 0.8 = 136.
    struct Case {
        int id;
        float rgb[3];
    } cases[] = {
        {1, {204, 255, 255}}, // odd: the main component 0 is the weak one
        {2, {204, 255, 204}}, // even: the main component 1 is the strong one
        {6, {212.5f, 170, 170}}, // x = 5/6 from id 6 on
        {13, {136, 170, 170}}, // x = 2/3 from id 12 on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A bare dictionary with nothing but an ID is enough, which shows that the colour comes
        // from the id alone and lets the cases use ids without creating the fields before them.
        IPDict* field = ipDictCreate(document);
        ipDictPutIntStr(field, "ID", c.id);
        IPColour colour;
        ipTLFieldGetColour(field, &colour);
        EXPECT_EQ(colour.family, IP_COLOUR_DEVICE_RGB);
        ASSERT_EQ(colour.count, 3);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(colour.components[i], c.rgb[i], 0.01f) << i;
    }
    // A Colour key of its own wins.
    IPArray* own = ipArrayCreate(document, 0);
    IPObj v;
    for (int x : {1, 2, 3})
        ipArrayAppend(own, ipObjSetInt(x, &v));
    ipDictPut(first, ipNameIntern("Colour"), ipObjSetArray(own, &v));
    IPColour colour;
    ipTLFieldGetColour(first, &colour);
    // The 3 comes back as stored, so an explicit colour is not put through the generated 0 to 255
    // scheme.
    EXPECT_FLOAT_EQ(colour.components[2], 3);
}

TEST_F(TLFieldTest, ASelectionMadeAFieldTwiceIsListedOnceAndSharesOneDictionary)
{
    TLine* first = chain({"Hello#", "world#"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    // The first character's own attributes are carried over to the copy.
    first->chars[0]->attribs = ipDictCreate(document);
    // The extra entry has nothing to do with fields. It serves to tell whether setting and
    // clearing a field preserve the other attributes.
    ipDictPutIntStr(first->chars[0]->attribs, "Keep", 5);
    IPDict* own = first->chars[0]->attribs;
    IPDict* field = ipTLFieldCreate(page, "callout");
    // Runs from the H to the d of "world", so it takes in the first line's paragraph mark but
    // stops before the second line's.
    TLFieldSel all = select(first, 0, second, 4);
    // The second round sets the field on characters that already carry it. Neither a second id in
    // the page's list nor a separate dictionary per character may result.
    for (int round = 0; round < 2; round++)
        ASSERT_EQ(ipTLSelectSetField(field, all.get()), 0) << olkGetErrorMessage();
    EXPECT_EQ(fieldIds(), "1");
    IPDict* shared = first->chars[1]->attribs;
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, own);
    EXPECT_EQ(ipDictGetQuietStr(own, "FID", -1), nullptr) << "the original stays as it was";
    // Pointers are compared, not entries: all ten letters must refer to the same dictionary
    // object, across the line boundary too.
    for (TLine* l : {first, second})
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(l->chars[i]->attribs, shared) << i;
    EXPECT_EQ(ipStyleGetInt(shared, "Keep"), 5);
    EXPECT_EQ(ipTLCharGetFieldId(first->chars[2]), 1);
    EXPECT_EQ(ipTLCharGetField(second->chars[3]), field);
    EXPECT_EQ(ipTLSelectGetField(all.get()), field);
    IPTextFieldInfo info;
    ASSERT_EQ(ipTextGetFieldInfo(first->chars[0], &info), 1);
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(info.name, "callout");

    // Clearing "ll": those characters leave, the others keep the field, and
    // a selection over both is in no one field.
    TLFieldSel part = select(first, 2, first, 3);
    ASSERT_EQ(ipTLSelectSetField(nullptr, part.get()), 0);
    EXPECT_EQ(ipTLCharGetFieldId(first->chars[2]), -1);
    EXPECT_EQ(ipTLCharGetFieldId(first->chars[4]), 1);
    // Clearing takes away the field only; the Keep entry carried over from the first character's
    // dictionary is still there.
    EXPECT_EQ(ipStyleGetInt(first->chars[2]->attribs, "Keep"), 5);
    // The wide selection now mixes characters with and without the field, and the narrow one has
    // none with it. Both answer null, so null does not tell the two situations apart.
    EXPECT_EQ(ipTLSelectGetField(all.get()), nullptr);
    EXPECT_EQ(ipTLSelectGetField(part.get()), nullptr);
    // A field without an id changes nothing.
    IPDict* empty = ipDictCreate(document);
    EXPECT_EQ(ipTLSelectSetField(empty, part.get()), 0);
    EXPECT_EQ(ipTLCharGetFieldId(first->chars[2]), -1);

    // The chain's closing paragraph mark belongs to no field.
    TLFieldSel withMark = select(second, 0, second, 5);
    // This selection reaches one character further than the first one, to index 5, and so puts the
    // closing mark into the field. The drop below then has something to remove, and must leave the
    // d at index 4 alone.
    ASSERT_EQ(ipTLSelectSetField(field, withMark.get()), 0);
    EXPECT_EQ(ipTLCharGetFieldId(second->chars[5]), 1);
    ipTLLineDropFieldAtEnd(second);
    EXPECT_EQ(ipTLCharGetFieldId(second->chars[5]), -1);
    EXPECT_EQ(ipTLCharGetFieldId(second->chars[4]), 1);
}

TEST_F(TLFieldTest, SteppingVisitsEachFieldOnceThenStartsOver)
{
    TLine* first = chain({"aaa#", "bbb#", "ccc#"});
    ASSERT_NE(first, nullptr);
    TLine* third = first->next->next;
    IPDict* one = ipTLFieldCreate(page, "one");
    IPDict* two = ipTLFieldCreate(page, "two");
    // The middle line stays without a field, so stepping has to pass over a whole line between the
    // two hits.
    TLFieldSel a = select(first, 1, first, 2), c = select(third, 0, third, 1);
    ASSERT_EQ(ipTLSelectSetField(one, a.get()), 0);
    ASSERT_EQ(ipTLSelectSetField(two, c.get()), 0);
    EXPECT_EQ(fieldIds(), "1 2");

    // Two hits, then a miss that ends the round, then the first field again: the miss itself
    // resets the visits, without a call to ipDocClearFieldVisits.
    struct Step {
        int found;
        TLine* line;
        int index;
    } steps[] = {{1, first, 1}, {1, third, 0}, {0, nullptr, 0}, {1, first, 1}};
    for (const Step& s : steps) {
        TLine* line = nullptr;
        // Starting at -1 proves that a miss writes the index as well, since 0 is expected
        // afterwards.
        int index = -1;
        EXPECT_EQ(ipPageNextUnvisitedField(page, &line, &index), s.found);
        EXPECT_EQ(line, s.line);
        EXPECT_EQ(index, s.line ? s.index : 0);
    }
    // The fourth step has just visited this field again, so there is a mark for the explicit
    // clearing to remove.
    EXPECT_EQ(ipTLFieldIsVisited(one), 1);
    ipDocClearFieldVisits(document);
    EXPECT_EQ(ipTLFieldIsVisited(one), 0);

    // The field's text is found and selected again, exactly.
    EXPECT_EQ(ipPageFindFieldChar(page, 2), third->chars[0]);
    EXPECT_EQ(ipPageFindFieldChar(page, 3), nullptr);
    // Page indexes count from 0, so 0 is a hit on the only page and -1, as for id 7 below, means
    // not found.
    EXPECT_EQ(ipDocFindFieldPage(document, two), 0);
    EXPECT_EQ(ipDocFindFieldPageFrom(page, 2), 0);
    EXPECT_EQ(ipDocFindFieldPageFrom(page, 7), -1);
    TLFieldSel found(ipDocSelectFieldText(page, 1, nullptr));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->first, first->chars[1]);
    EXPECT_EQ(found->last, first->chars[2]);
}

TEST_F(TLFieldTest, AttributeRunsAreWrittenOncePerChangeAndClosed)
{
    TLine* first = chain({"abcd#"});
    ASSERT_NE(first, nullptr);
    IPDict* field = ipTLFieldCreate(page, "x");
    // a and b: two dictionaries with the same entries; c none; d another.
    IPDict* equalA = ipDictCreate(document);
    // Separate objects with equal entries: the writer must compare contents, because comparing
    // pointers would close and reopen the run between a and b.
    IPDict* equalB = ipDictCreate(document);
    for (IPDict* d : {equalA, equalB})
        ipDictPutIntStr(d, "FID", ipTLFieldGetId(field));
    first->chars[0]->attribs = equalA;
    first->chars[1]->attribs = equalB;
    first->chars[3]->attribs = ipDictCreate(document);
    ipDictPutIntStr(first->chars[3]->attribs, "Other", 2);
    page->galleyWriter[2] = nullptr;
    // Emptied so that the "1" expected at the end can only have been put there by the writing.
    ipArrayClear(page->fieldIds);
    std::string out;
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(ipPageWriteTextAttribs(&out, page, first->chars[i]), 0);
    // A null character closes the run that d left open. The second call finds none open and must
    // add nothing.
    ASSERT_EQ(ipPageWriteTextAttribs(&out, page, nullptr), 0);
    ASSERT_EQ(ipPageWriteTextAttribs(&out, page, nullptr), 0);
    // Traced: a opens the FID run, b adds nothing, c closes it, d opens the Other run and the
    // first null closes that. Other is no field id, so the page's list holds just 1.
    EXPECT_EQ(out,
        "/OrlecObject <</Type /TextAttribs /FID 1 >> DP\n"
        "\n/TextAttribsEnd MP\n"
        "/OrlecObject <</Type /TextAttribs /Other 2 >> DP\n"
        "\n/TextAttribsEnd MP\n");
    EXPECT_EQ(fieldIds(), "1");
}

TEST_F(TLFieldTest, ContentGivesRunsBackAndTextAfterAFormKeepsThem)
{
    std::map<int, std::string> objects {
        {10, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Resources " + std::string(kHelveticaF1) + " ",
                 "BT /F1 10 Tf 5 5 Td (f) Tj ET")},
    };
    // Spelled out because the page needs the font and the form together; the form brings its own
    // font resources.
    std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                            "/XObject << /Fm 10 0 R >> >>";
    PdfFile pdf = contentPdf("/OrlecObject << /Type /Field /ID 3 /CalloutName (c) >> DP"
                             " /OrlecObject << /Type /TextAttribs /FID 3 >> DP BT /F1 10 Tf 100 700 Td (a) Tj ET"
                             " /Fm Do BT /F1 10 Tf 100 680 Td (b) Tj ET /TextAttribsEnd MP"
                             " BT /F1 10 Tf 100 660 Td (c) Tj ET",
        resources, objects);
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    document->structureValid = 1;
    page = load(document, 0);
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> texts;
    // This walk goes down into the form as well, which is why its f is among the four texts.
    // Following next alone would stay on one level.
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            texts.push_back(v);
    ASSERT_EQ(texts.size(), 4u);
    // The run is open while the form is placed, yet it does not reach the text inside. After the
    // form it still holds for b, and the end mark stops it before c.
    const int want[] = {3, -1, 3, -1}; // a, the form's f, b, c
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(ipTLCharGetFieldId(texts[i]), want[i]) << i;
    IPDict* field = ipTLCharGetField(texts[0]);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ipTLFieldGetId(field), 3);

    // Written again with editing data: one run around a and b (the form is
    // placed as it was), closed before c.
    int saved = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(1);
    ipPageSetEdited(page);
    std::string content = regenerate();
    ipSetAddQuarnInfo(saved);
    EXPECT_EQ(count(content, "/Type /TextAttribs"), 1u) << content;
    EXPECT_EQ(count(content, "/TextAttribsEnd MP"), 1u) << content;
    // Had the marker been missing, find would give npos, the largest size_t, and the comparison
    // would fail as well.
    EXPECT_LT(content.find("/Type /TextAttribs /FID 3"), content.find("(a)")) << content;
    EXPECT_LT(content.find("(b)"), content.find("/TextAttribsEnd MP")) << content;
    EXPECT_LT(content.find("/TextAttribsEnd MP"), content.find("(c)")) << content;
}

TEST_F(TLFieldTest, ChangedPlainFormsAreWrittenInline)
{
    // One plain form, then four variations that each change a single thing and thereby keep the
    // form a placed object: a header key, a transparency group, an opacity set before the Do, and
    // field text inside.
    struct Case {
        const char* name;
        const char* before; // content before the Do
        const char* formExtra;
        const char* formContent;
        int inlined;
    } cases[] = {
        {"plain", "", "", "0 0 5 5 re f", 1},
        {"header", "", "/OrlecHeader /Top ", "0 0 5 5 re f", 0},
        {"transparency group", "", "/Group << /S /Transparency >> ", "0 0 5 5 re f", 0},
        {"half opacity", "/Half gs ", "", "0 0 5 5 re f", 0},
        {"field text", "", "",
            "/OrlecObject << /Type /TextAttribs /FID 1 >> DP BT /F1 10 Tf 1 1 Td (x) Tj ET 0 0 5 5 re f", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects {
            {10, streamBody(std::string("/Type /XObject /Subtype /Form /BBox [0 0 50 50] ") + c.formExtra
                         + "/Resources " + kHelveticaF1 + " ",
                     c.formContent)},
            {11, "<< /Type /ExtGState /ca 0.5 >>"},
        };
        PdfFile pdf = contentPdf(std::string(c.before) + "/Fm Do",
            std::string("<< /XObject << /Fm 10 0 R >> /ExtGState << /Half 11 0 R >> >>"), objects);
        document = open(pdf.build());
        ASSERT_NE(document, nullptr);
        document->structureValid = 1;
        page = load(document, 0);
        ASSERT_NE(page, nullptr);
        // The loop steps over objects that are not forms; the assertion after it catches a page
        // without one, before the cast.
        IPVis* form = ipPageGetFirstVisObj(page, nullptr);
        while (form && !ipVisIsFormGroup(form))
            form = form->next;
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(ipFormIsInline(static_cast<IPVisForm*>(form)), c.inlined);
        // Set by hand in place of a real edit to the form's contents. The answer of ipFormIsInline
        // was checked before this, so it does not depend on the flag.
        static_cast<IPVisForm*>(form)->formModified = 1;
        ipPageSetEdited(page);
        std::string content = regenerate();
        // The page has a single Do, so its absence means the form's contents were written into the
        // page. Both sides are made boolean to cover the two outcomes in one check.
        EXPECT_EQ(content.find(" Do") == std::string::npos, c.inlined != 0) << content;
    }
}

TEST_F(TLFieldTest, CharacterStylesGroupAParagraphsCharacters)
{
    // The first line, in Helvetica-Bold, lends its font to "bold" below.
    TLine* first = chain({"Hello bold world#"}, "BT /F2 10 Tf 300 300 Td (B#) Tj ET ",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>");
    ASSERT_NE(first, nullptr);
    TLine* line = first->next;
    ASSERT_NE(line, nullptr);
    // Turns the per-character style indexes into a string, with "-" for the negative value of a
    // character without a style, here the paragraph mark.
    auto indexes = [](CharStyleTable* table) {
        std::string out;
        for (int i = 0; i < table->charCount; i++)
            out += (i ? " " : "") + (table->charStyles[i] < 0 ? std::string("-") : std::to_string(table->charStyles[i]));
        return out;
    };

    // Positions in the line: Hello 0 to 4, a space at 5, bold 6 to 9, a space at 10, world 11 to
    // 15 and the mark at 16. In the second case "world" returns to style 0 rather than starting a
    // third.
    struct Case {
        const char* name;
        bool bold;
        int count;
        const char* indexes;
        std::vector<std::u16string> names;
    } cases[] = {
        // One font, size and colour: one style named after the first word,
        // the spaces included.
        {"plain", false, 1, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -", {u"Hello"}},
        // The space after the bold word is alike in size, rise, scaling and
        // underline: it stays in the bold style.
        {"bold word", true, 2, "0 0 0 0 0 0 1 1 1 1 1 0 0 0 0 0 -", {u"Hello", u"bold"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fonts are changed on the line both cases share and are not put back, so the bold
        // case has to stay last.
        if (c.bold)
            for (int i = 6; i < 10; i++)
                line->chars[i]->font = first->chars[0]->font;
        int count = -1;
        CharStyleTable* table = ipTLComputeCharStyles(line, &count);
        ASSERT_NE(table, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(indexes(table), c.indexes);
        // Bounded by both counts, so a wrong number of styles fails above without reading past
        // either list.
        for (int i = 0; i < count && i < int(c.names.size()); i++)
            EXPECT_TRUE(std::u16string(table->styles[i]->name) == c.names[i]) << i;
        ipCharStyleFreeAll(table, count);
    }

    // Matching: sizes within 0.0005, Pattern colours never alike.
    CharStyle a, b;
    ipCharStyleFill(&a, line->chars[0]);
    // The last two columns are the results with 0 and 1 as third argument. With 1, the comparison
    // used for spaces, the colour is left out, so two patterns match; the size still counts, so
    // 10.001 fails both ways.
    struct Match {
        const char* name;
        float size;
        uint8_t family;
        int full;
        int space;
    } matches[] = {
        {"10.0004", 10.0004f, IP_COLOUR_DEVICE_GRAY, 1, 1},
        {"10.001", 10.001f, IP_COLOUR_DEVICE_GRAY, 0, 0},
        {"pattern", 10, IP_COLOUR_PATTERN, 0, 1},
    };
    for (const Match& m : matches) {
        SCOPED_TRACE(m.name);
        // Size and colour family are set anew on both styles in each round, so no case inherits
        // values from the one before.
        a.fontSize = 10;
        b = a;
        b.fontSize = m.size;
        a.paintColour.family = b.paintColour.family = m.family;
        EXPECT_EQ(ipCharStyleMatches(&a, &b, 0), m.full);
        EXPECT_EQ(ipCharStyleMatches(&a, &b, 1), m.space);
    }
    EXPECT_EQ(ipCharStyleMatches(&a, nullptr, 1), 0);
}

// With 300 styles the indexes pass 255, so an index cut down to one byte would show up as wrong.
TEST_F(TLFieldTest, ThreeHundredStylesKeepTheirIndexes)
{
    TLine* line = chain({std::string(300, 'a') + "#"});
    ASSERT_NE(line, nullptr);
    // Neighbouring sizes differ by 0.01, twenty times the 0.0005 within which sizes match, so no
    // two letters from 10 to 12.99 may share a style.
    for (int i = 0; i < 300; i++)
        line->chars[i]->fontSize = 10 + 0.01f * static_cast<float>(i);
    int count = 0;
    CharStyleTable* table = ipTLComputeCharStyles(line, &count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, 300);
    ASSERT_EQ(table->charCount, 301);
    // Mismatches are counted, so a failure reports one number instead of up to 300 messages.
    int wrong = 0;
    for (int i = 0; i < 300; i++)
        wrong += table->charStyles[i] != i;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(table->charStyles[300], -1);
    ipCharStyleFreeAll(table, count);
}

} // namespace
