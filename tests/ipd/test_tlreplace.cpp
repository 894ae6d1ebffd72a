// Inserting styled tokens, replacing a selection's text on its line (the old
// start, centre or end kept, the old spacing carried over), attribute-only
// requests, the request's log and the name converters of replace modes.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Deleter for what ipTLCreateSelection returns: the selection is one plain block given back with
// std::free, so no destructor runs and nothing it points to is released with it.
struct TlreplaceFree {
    void operator()(void* p) const { std::free(p); }
};
// A request is released through its own function, unlike a selection, so the two deleters must not
// be swapped.
struct TlreplaceInfoFree {
    void operator()(IPReplaceInfo* p) const { ipReplaceInfoFree(p); }
};
using TlreplaceRequest = std::unique_ptr<IPReplaceInfo, TlreplaceInfoFree>;

// Fixture for the tests that work on a page: chain() reads a small document and leaves its page in
// the member, so a test can reach page->doc afterwards. A second call to chain() moves the member
// on to the new page.
class TLReplaceTest : public ContentTest
{
protected:
    // The selection's undo data is cleared first, while the document can still be reached, and
    // only then does the base class tear down. The null checks cover a test whose chain() never
    // produced a page.
    void TearDown() override
    {
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }
    // One line per string (Helvetica 10, in a galley); '#' a paragraph mark.
    TLine* chain(const std::vector<std::string>& lines)
    {
        page = read(quarntest::tlineChainContent(lines), kHelveticaF1);
        EXPECT_NE(page, nullptr);
        // The ASSERT macros return void and cannot be used in a function with a result, so a
        // failed read is recorded with EXPECT and handed on as null. Callers assert on the
        // returned line before using it.
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    // Spells a line out for comparison, one letter per item. Paragraph marks are told by their
    // flag and not by their code, and the code is cut to a char, which is enough for the ASCII
    // text used here.
    static std::string text(TLine* line)
    {
        std::string out;
        for (int i = 0; i < line->numChars; i++) {
            const IPVisText* t = line->chars[i];
            int u = t->chars->records()[0].unicode;
            out += (t->textFlags & IP_TEXT_MARKER) ? '#' : static_cast<char>(u);
        }
        return out;
    }
    // Finds where the pen stands after an item by laying it out on a copy of its text matrix, so
    // the item itself does not move. The advance includes the item's charSpace; a caller that
    // wants the bare glyph's end must zero that first.
    static OLKPoint endOf(IPVisText* t)
    {
        IPMatrix end = t->textMatrix;
        ipTextLayout(reinterpret_cast<IPVis*>(t), nullptr, &end);
        return {end.e, end.f};
    }
    IPPage* page = nullptr;
};

// Builds one element of a token list. The whole struct is zeroed before the fields are set, and a
// token whose character is 0 ends a list, so each list passed to the insert functions needs one
// last.
ReplaceToken tlreplaceToken(uint16_t c, uint16_t flags = 0, float rise = 0)
{
    ReplaceToken t {};
    t.character = c;
    t.flags = flags;
    t.rise = rise;
    ipColourReset(&t.fill);
    t.fill.family = IP_COLOUR_DEVICE_GRAY;
    t.fill.count = 1;
    ipColourReset(&t.stroke);
    return t;
}

TEST_F(TLReplaceTest, TokensInsertCharactersAndParagraphAlignment)
{
    // Tokens go in at index 1 of "ab#", between the two letters. Character 10 becomes a paragraph
    // mark whose flags choose the alignment: 6 holds bits 2 and 4 and gives 'C', 12 holds 4 and 8
    // and gives 'R', 0 gives 'L'.
    struct Case {
        const char* name;
        std::vector<ReplaceToken> tokens;
        int added;
        const char* expected;
        int align; // of the first line's paragraph afterwards; 0: not checked
    } cases[] = {
        {"empty list", {tlreplaceToken(0)}, 0, "ab#", 0},
        {"plain", {tlreplaceToken('x'), tlreplaceToken('y'), tlreplaceToken(0)}, 2, "axyb#", 0},
        {"underline off where none", {tlreplaceToken('x'), tlreplaceToken(0)}, 1, "axb#", 0},
        // Bit 2 is tested before bit 4; no bit reads as start.
        {"paragraph end flags 6", {tlreplaceToken(10, 6), tlreplaceToken(0)}, 1, "a#b#", 'C'},
        {"paragraph end flags 0", {tlreplaceToken(10, 0), tlreplaceToken(0)}, 1, "a#b#", 'L'},
        {"paragraph end flags 12", {tlreplaceToken(10, 12), tlreplaceToken(0)}, 1, "a#b#", 'R'},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({"ab#"});
        ASSERT_NE(first, nullptr);
        // Zeroed so that the edit check below answers for the insertion and not for the building
        // of the lines. The check holds for the empty list too: a call that adds nothing still
        // leaves the page edited.
        page->editCount = 0;
        // The terminator is not counted: 'x', 'y', 0 is three elements and gives 2.
        EXPECT_EQ(ipTLTokenCount(c.tokens.data()), static_cast<int>(c.tokens.size()) - 1);
        EXPECT_EQ(ipTLInsertTokens(first, 1, c.tokens.data()), c.added) << olkGetErrorMessage();
        EXPECT_EQ(text(first), c.expected);
        EXPECT_TRUE(ipPageIsEdited(page));
        if (c.align) {
            // The inserted mark's paragraph takes the alignment.
            const IPVisText* mark = first->chars[1];
            // The value is read as a dictionary on the next line, which is valid only for this
            // type, hence an assertion that stops the test.
            ASSERT_EQ(mark->props.type, IPOBJ_DICT);
            IPDictEntry* align = ipDictFindEntryStr(mark->props.v.dict, "TextAlign");
            ASSERT_NE(align, nullptr);
            EXPECT_STREQ(ipNameGetStr(ipObjGetName(&align->value)), ipStyleAlignToName(c.align));
            EXPECT_EQ(ipTLGetAlign(first), 'L') << "the paragraph after it keeps its own";
        }
    }
    EXPECT_EQ(ipTLTokenCount(nullptr), 0);
    ReplaceToken end = tlreplaceToken(0);
    // A missing line is an error, -1, while a negative position on a real line further down is
    // merely 0 characters added.
    EXPECT_EQ(ipTLInsertTokens(nullptr, 0, &end), -1);
    TLine* line = chain({"ab#"});
    ASSERT_NE(line, nullptr);
    ReplaceToken xs[] = {tlreplaceToken('x'), tlreplaceToken(0)};
    EXPECT_EQ(ipTLInsertTokens(line, -1, xs), 0) << "a negative position inserts nothing";
    EXPECT_EQ(text(line), "ab#");
}

TEST_F(TLReplaceTest, RaisedSuperscriptTokenKeepsSizeAndRise)
{
    TLine* first = chain({"ab#"});
    ASSERT_NE(first, nullptr);
    IPVisText* b = first->chars[1];
    // The character is raised already. Neither the superscript flag nor, below, a token's own
    // positive rise of 2 may replace the 3 or shrink the font size again.
    b->rise = 3;
    float size = b->fontSize;
    ReplaceToken sup = tlreplaceToken('b', IP_RT_SUPERSCRIPT);
    EXPECT_EQ(ipTLApplyTokenStyle(first, b, &sup), 0) << olkGetErrorMessage();
    EXPECT_EQ(b->rise, 3);
    EXPECT_EQ(b->fontSize, size);
    ReplaceToken positive = tlreplaceToken('b', 0, 2.0f);
    EXPECT_EQ(ipTLApplyTokenStyle(first, b, &positive), 0);
    EXPECT_EQ(b->rise, 3);
}

TEST_F(TLReplaceTest, OneLineTextReplaceKeepsStartCentreOrEnd)
{
    // "abcd" of "xabcdy" replaced by "W" (wider than one letter, narrower
    // than four): align decides which point of the old text stays put.
    struct Case {
        const char* name;
        int align;
        int kept; // 0 start, 1 centre, 2 end
    } cases[] = {
        {"start", 'L', 0},
        {"centre", 'C', 1},
        {"no alignment is centre", 0, 1},
        {"end", 'R', 2},
        {"justify keeps the end", 'F', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({"xabcdy#"});
        ASSERT_NE(first, nullptr);
        // Both ends are measured before the call, because the replacement removes the items they
        // are read from.
        float oldStart = first->chars[1]->textMatrix.e;
        float oldEnd = endOf(first->chars[4]).x;
        std::unique_ptr<TLSelection, TlreplaceFree> sel(
            ipTLCreateSelection(first, first->chars[1], first->chars[4]));
        ASSERT_NE(sel, nullptr);
        TlreplaceRequest request(ipReplaceInfoCreate());
        ASSERT_NE(request, nullptr);
        request->text = u"W";
        request->align = c.align;
        ASSERT_EQ(ipTLSelectReplace(sel.get(), request.get()), 0) << olkGetErrorMessage();
        EXPECT_EQ(text(first), "xWy#");
        // The selection is updated in place to cover the new text, so sel->first is the inserted
        // "W" and can be measured.
        EXPECT_EQ(ipTLSelectGetLength(sel.get()), 1);
        IPVisText* w = sel->first;
        ASSERT_EQ(w, first->chars[1]);
        // The new end is where the glyph ends; the gap on to the text after
        // it has become its spacing.
        float newStart = w->textMatrix.e;
        float spacing = w->charSpace;
        w->charSpace = 0;
        float newEnd = endOf(w).x;
        w->charSpace = spacing;
        // Each case compares just one of the three points. If the old text ran from 20 to 40 and
        // the new glyph were 10 wide, it would start at 20 for the start, 25 for the centre and 30
        // for the end.
        float expected[] = {oldStart, (oldStart + oldEnd) / 2, oldEnd};
        float got[] = {newStart, (newStart + newEnd) / 2, newEnd};
        EXPECT_NEAR(got[c.kept], expected[c.kept], 0.01f);
        EXPECT_EQ(ipReplaceInfoGetCount(request.get()), 1);
        const ReplaceLogEntry* e = ipReplaceInfoGetEntry(request.get(), 0);
        ASSERT_NE(e, nullptr);
        // A replacement is logged as kind 1 with no count, shown as -1; entries added through
        // ipReplaceInfoAddFound have kind 2 and a real count.
        EXPECT_EQ(e->kind, 1);
        EXPECT_EQ(e->count, -1);
        EXPECT_EQ(e->selFirst, w);
        EXPECT_EQ(e->selLength, 1);
    }
}

TEST_F(TLReplaceTest, ReplacementTakesTheOldAverageSpacingOrTheRequested)
{
    struct Case {
        const char* name;
        bool useCharSpace;
        float expected; // thousandths of the size
    } cases[] = {
        {"average of the old text", false, 60},
        {"the request's", true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({"xaby#"});
        ASSERT_NE(first, nullptr);
        // 0.4 of a tenth of the size is 40 thousandths, and the next line gives 80, so the average
        // the new text should take is (40 + 80) / 2 = 60.
        first->chars[1]->charSpace = 0.4f * first->chars[1]->fontSize / 10;
        first->chars[2]->charSpace = 0.8f * first->chars[2]->fontSize / 10;
        std::unique_ptr<TLSelection, TlreplaceFree> sel(
            ipTLCreateSelection(first, first->chars[1], first->chars[2]));
        TlreplaceRequest request(ipReplaceInfoCreate());
        request->text = u"longer";
        request->reflowMode = IP_REPLACE_PARA; // the caller reflows: no respacing of the line here
        request->useCharSpace = c.useCharSpace;
        // Set in both cases, so that the useCharSpace flag alone decides: without it the 25 must
        // be ignored and the old average used.
        request->charSpace = 25;
        ASSERT_EQ(ipTLSelectReplace(sel.get(), request.get()), 0) << olkGetErrorMessage();
        EXPECT_EQ(text(first), "xlongery#");
        // Indexes 1 to 6 are the six letters of "longer"; the unselected "x" and "y" on either
        // side are not checked.
        for (int i = 1; i <= 6; i++)
            EXPECT_NEAR(first->chars[i]->charSpace * 1000 / first->chars[i]->fontSize, c.expected, 0.01f)
                << "character " << i;
    }
}

TEST_F(TLReplaceTest, RequestLogAndAttributeOnlyReplacement)
{
    TlreplaceRequest request(ipReplaceInfoCreate());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->weight, -1);
    EXPECT_EQ(ipReplaceInfoGetCount(request.get()), 0);
    EXPECT_EQ(ipReplaceInfoGetCount(nullptr), 0);
    EXPECT_EQ(ipReplaceInfoGetEntry(request.get(), 0), nullptr);

    // A request asking for nothing changes nothing and is still logged.
    TLine* first = chain({"abc#"});
    ASSERT_NE(first, nullptr);
    std::unique_ptr<TLSelection, TlreplaceFree> sel(
        ipTLCreateSelection(first, first->chars[0], first->chars[1]));
    float x = first->chars[1]->textMatrix.e;
    // The request's text was never set, which differs from setting it to an empty string: the
    // latter deletes the selected characters, as a later test shows.
    ASSERT_EQ(ipTLSelectReplace(sel.get(), request.get()), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(first), "abc#");
    EXPECT_NEAR(first->chars[1]->textMatrix.e, x, 0.001f);
    ASSERT_EQ(ipReplaceInfoGetCount(request.get()), 1);
    EXPECT_EQ(ipReplaceInfoGetEntry(request.get(), 0)->selFirst, first->chars[0]);

    // Only the address matters: the log keeps the pointer and hands the same one back.
    int item = 0;
    ASSERT_EQ(ipReplaceInfoAddFound(request.get(), first, &item, 2, 5), 0);
    ASSERT_EQ(ipReplaceInfoGetCount(request.get()), 2);
    const ReplaceLogEntry* found = ipReplaceInfoGetEntry(request.get(), 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, 2);
    EXPECT_EQ(found->startIndex, 2);
    EXPECT_EQ(found->count, 5);
    EXPECT_EQ(found->line, first);
    EXPECT_EQ(found->item, &item);
    EXPECT_EQ(ipReplaceInfoGetEntry(request.get(), 2), nullptr);
    EXPECT_EQ(ipReplaceInfoGetEntry(request.get(), -1), nullptr);
    ipReplaceInfoClear(request.get());
    EXPECT_EQ(ipReplaceInfoGetCount(request.get()), 0);

    // An attribute-only request changes the selected characters' attributes.
    request->size = 14;
    EXPECT_EQ(ipTLSelectReplace(sel.get(), request.get()), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(first), "abc#");
    ASSERT_NE(sel->first, nullptr);
    EXPECT_FLOAT_EQ(sel->first->fontSize, 14);
    // No selection at all counts as nothing to do and returns 0, whereas a selection that has lost
    // its characters is a failure.
    EXPECT_EQ(ipTLSelectReplace(nullptr, request.get()), 0);
}

TEST(TLReplaceNames, ConvertersFollowTheirTables)
{
    // The fallbacks need not mirror each other. For modes the unknown code 7 reads as "Text",
    // which is code 0, but an unknown or null name gives 2, the code of "Para".
    struct Case {
        const char* name;
        const char* (*toName)(int);
        int (*fromName)(const char*);
        std::vector<std::pair<int, const char*>> pairs;
        int unknownCode;
        const char* unknownCodeName;
        int unknownNameCode;
    } cases[] = {
        {"mode", ipReplaceModeName, ipReplaceModeFromName, {{0, "Text"}, {1, "Line"}, {2, "Para"}}, 7, "Text",
            2},
        {"case", ipReplaceCaseName, ipReplaceCaseFromName, {{0, "None"}, {1, "Upper"}, {2, "Lower"}}, 9,
            "None", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [code, name] : c.pairs) {
            EXPECT_STREQ(c.toName(code), name);
            EXPECT_EQ(c.fromName(name), code);
        }
        EXPECT_STREQ(c.toName(c.unknownCode), c.unknownCodeName);
        EXPECT_EQ(c.fromName("Other"), c.unknownNameCode);
        EXPECT_EQ(c.fromName(nullptr), c.unknownNameCode);
    }
    EXPECT_STREQ(ipReplaceEditTypeName(0), "Single");
    EXPECT_STREQ(ipReplaceEditTypeName(1), "Multiple");
    // Cleared first so that the code and message checked below can only come from the call with
    // type 2.
    olkClearError();
    EXPECT_EQ(ipReplaceEditTypeName(2), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_INVALID_ARGUMENT);
    EXPECT_STREQ(olkGetErrorMessage(), "Unknown edit type requested");
    // The second argument is the answer for an unknown name: "Multiple" gives 1 despite the 0,
    // "Other" gives back the 1 passed in.
    EXPECT_EQ(ipReplaceEditTypeFromName("Multiple", 0), 1);
    EXPECT_EQ(ipReplaceEditTypeFromName("Other", 1), 1);
}

TEST_F(TLReplaceTest, ModeAndAlignComeFromCharactersThatAgree)
{
    // A field is written only when both characters carry the same name. "Line" against "Text"
    // leaves the mode at 9 while the shared "End" still gives 'R'; an agreed but unknown name is
    // converted, to 2 and 0, and not skipped.
    struct Case {
        const char* name;
        const char* modes[2]; // ReflowMode of the two selected characters (NULL: none)
        const char* aligns[2];
        int reflowMode, align; // expected; the request starts at 9 and 'X'
    } cases[] = {
        {"both agree", {"Line", "Line"}, {"Center", "Center"}, 1, 'C'},
        {"modes differ", {"Line", "Text"}, {"End", "End"}, 9, 'R'},
        {"unknown names", {"Other", "Other"}, {"Other", "Other"}, 2, 0},
        {"no properties", {nullptr, nullptr}, {nullptr, nullptr}, 9, 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({"abc#"});
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 2; i++) {
            IPObj value;
            auto* vis = reinterpret_cast<IPVis*>(first->chars[i]);
            if (c.modes[i]) {
                ASSERT_EQ(ipVisSetProp(page->doc, vis, "ReflowMode", ipObjSetName(c.modes[i], &value)), 0);
            }
            if (c.aligns[i]) {
                ASSERT_EQ(ipVisSetProp(page->doc, vis, "Align", ipObjSetName(c.aligns[i], &value)), 0);
            }
        }
        std::unique_ptr<TLSelection, TlreplaceFree> sel(
            ipTLCreateSelection(first, first->chars[0], first->chars[1]));
        TlreplaceRequest request(ipReplaceInfoCreate());
        // Starting values that no name converts to, so a field left alone can be told from one
        // that was written.
        request->reflowMode = 9;
        request->align = 'X';
        ipReplaceInfoReadCharAttrs(sel.get(), request.get());
        EXPECT_EQ(request->reflowMode, c.reflowMode);
        EXPECT_EQ(request->align, c.align);
    }
}

TEST_F(TLReplaceTest, ReplacementAcrossLinesAndOfLostText)
{
    TLine* first = chain({"abc", "def#"});
    ASSERT_NE(first, nullptr);
    // Selects from "b" on the first line to "e" on the second, leaving "a" before and "f" after.
    // The new text lands on the second line, in front of "f".
    std::unique_ptr<TLSelection, TlreplaceFree> sel(
        ipTLCreateSelection(first, first->chars[1], first->next->chars[1]));
    TlreplaceRequest request(ipReplaceInfoCreate());
    request->text = u"XY";
    request->align = 'R';
    ASSERT_EQ(ipTLSelectReplace(sel.get(), request.get()), 0) << olkGetErrorMessage();
    // Lines are joined by the caller's reflow, not here.
    EXPECT_EQ(text(first) + "|" + text(first->next), "a|XYf#");
    EXPECT_EQ(ipTLSelectGetLength(sel.get()), 2);
    // An empty replacement deletes: the selection is left empty.
    TLine* other = chain({"xaby#"});
    ASSERT_NE(other, nullptr);
    std::unique_ptr<TLSelection, TlreplaceFree> gone(
        ipTLCreateSelection(other, other->chars[1], other->chars[2]));
    request->text = u"";
    ASSERT_EQ(ipTLSelectReplace(gone.get(), request.get()), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(other), "xy#");
    EXPECT_EQ(gone->first, nullptr);
    // The same request served both replacements and its log adds up: one entry for "XY", one for
    // the deletion.
    EXPECT_EQ(ipReplaceInfoGetCount(request.get()), 2);
    // A selection whose characters are gone fails and logs nothing.
    TLSelection stale = *sel;
    stale.line = nullptr;
    stale.first = stale.last = nullptr;
    EXPECT_NE(ipTLSelectReplace(&stale, request.get()), 0);
    EXPECT_EQ(ipReplaceInfoGetCount(request.get()), 2);
}

TEST_F(TLReplaceTest, KeptFontFamiliesNotInstalledAreNoted)
{
    TLine* first = chain({"ab#"});
    ASSERT_NE(first, nullptr);
    auto* font = static_cast<IPFont*>(first->chars[0]->font);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->dict, nullptr);
    ipTLNoteOffDiscFont(page->doc, font, "Zyzzyva-Bold");
    EXPECT_EQ(page->doc->fontNameCount, 0) << "a font not kept as it is";
    // The same call has an effect only once the font's dictionary carries this entry. It is then
    // made twice to show that a family is noted once, and the "-Bold" part is dropped from the
    // noted name.
    ASSERT_EQ(ipDictPutIntStr(font->dict, "OffDisc", 1), 0);
    ipTLNoteOffDiscFont(page->doc, font, "Zyzzyva-Bold");
    ipTLNoteOffDiscFont(page->doc, font, "Zyzzyva-Bold");
    ASSERT_EQ(page->doc->fontNameCount, 1);
    EXPECT_EQ(istrcmpc(page->doc->fontNames[0], "Zyzzyva"), 0);
}

} // namespace
