// Character attributes over a text selection: common values over mixed
// characters, superscript sizes and models, spacing in thousandths of the
// size, the "no colour" state, private character attributes, synthetic bold
// and undo groups that record nothing.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfontlist.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlreplace.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// The selection block is released with plain free, so nothing it points to goes with it; the
// characters stay with their line.
struct TlselectattrFree {
    void operator()(void* p) const { std::free(p); }
};
using TlselectattrSel = std::unique_ptr<TLSelection, TlselectattrFree>;

// Each test builds one line of characters with chain, picks ranges of it with select and calls the
// attribute setters and queries on those ranges. The page pointer is the shared state: chain fills
// it, and store and TearDown reach the document's undo store through it.
class TLSelectAttrTest : public ContentTest
{
protected:
    // The undo store is emptied while the page and its document can still be reached, so this has
    // to come before the base class TearDown. The page is null when a test never called chain or
    // the read failed.
    void TearDown() override
    {
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }
    // One line per string (Helvetica 10, in a galley); '#' a paragraph mark.
    TLine* chain(const std::vector<std::string>& lines)
    {
        // A failed read is reported with EXPECT and a null return, because the fatal ASSERT macros
        // need a function returning void. Callers therefore check the line with ASSERT_NE before
        // they index its characters.
        page = read(quarntest::tlineChainContent(lines), kHelveticaF1);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    // Both ends are included: select(line, 0, 5) on "abcdef#" covers a to f and leaves out the
    // paragraph mark at index 6, and select(line, 1, 1) is the single character b. The indexes are
    // not checked against the length of the line.
    TlselectattrSel select(TLine* line, int from, int to)
    {
        return TlselectattrSel(ipTLCreateSelection(line, line->chars[from], line->chars[to]));
    }
    IPSelect* store() { return ipDocGetSelection(page->doc); }
    IPPage* page = nullptr;
};

TEST_F(TLSelectAttrTest, SuperscriptKeepsTheNominalSizeAndIsNotAppliedTwice)
{
    TLine* line = chain({"abcdef#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 5);
    ASSERT_EQ(ipTLSelectSetSize(all.get(), 12), 0) << olkGetErrorMessage();
    TlselectattrSel b = select(line, 1, 1);
    ASSERT_EQ(ipTLSelectSetTextPosition(b.get(), 1), 0) << olkGetErrorMessage();
    IPVisText* raised = line->chars[1];
    // The raised size is 0.625 of the nominal one: 12 * 0.625 = 7.5. The rise is stored as a
    // fraction of the character's own size, not in points.
    EXPECT_FLOAT_EQ(raised->fontSize, 7.5f);
    EXPECT_FLOAT_EQ(raised->rise, 0.5f);
    EXPECT_EQ(ipVisGetIntProp(raised, "SuperScript"), 1);
    float size = 0;
    // The query has to translate the raised 7.5 back to 12, otherwise b would differ from its
    // neighbours and the selection would have no common size.
    EXPECT_NE(ipTLSelectGetCommonFont(all.get(), &size), nullptr);
    EXPECT_FLOAT_EQ(size, 12) << "a 7.5 superscript stands for 12";
    float rise = 0;
    int position = 0;
    // A result of 0 means the characters disagree and 1 that they share a value. The full
    // selection mixes rises of 0 and 0.5, while b alone gives one answer.
    EXPECT_EQ(ipTLSelectGetTextRise(all.get(), &rise, &position), 0) << "the rises differ";
    EXPECT_EQ(ipTLSelectGetTextRise(b.get(), &rise, &position), 1);
    EXPECT_EQ(position, 1);

    // Again: back to normal first, so the size does not shrink twice.
    ASSERT_EQ(ipTLSelectSetTextPosition(b.get(), 1), 0);
    // Scaling the already raised size once more would give 7.5 * 0.625 = 4.6875.
    EXPECT_FLOAT_EQ(raised->fontSize, 7.5f);
    EXPECT_FLOAT_EQ(raised->rise, 0.5f);
    // Normal again: the size and baseline of the character before it.
    ASSERT_EQ(ipTLSelectSetTextPosition(b.get(), 0), 0);
    EXPECT_FLOAT_EQ(raised->fontSize, 12);
    EXPECT_FLOAT_EQ(raised->rise, 0);
    EXPECT_EQ(ipVisGetIntProp(raised, "SuperScript"), 0);
    // Raised characters are placed off the baseline by their rise.
    ASSERT_EQ(ipTLSelectSetTextPosition(b.get(), 1), 0);
    // The offset in points is size times rise, here 7.5 * 0.5 = 3.75, measured against the
    // unraised character a.
    EXPECT_NEAR(raised->textMatrix.f - line->chars[0]->textMatrix.f, 7.5f * 0.5f, 0.01f);
}

TEST_F(TLSelectAttrTest, SuperscriptTakesANearbyRaisedCharacterAsItsModel)
{
    TLine* line = chain({"abcdef#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 5);
    ASSERT_EQ(ipTLSelectSetSize(all.get(), 12), 0);
    // A raised character of a close size (7.4 against the target 7.5) and
    // another rise: the new superscript copies it exactly.
    IPVisText* model = line->chars[1];
    TlselectattrSel b = select(line, 1, 1);
    ASSERT_EQ(ipTLSelectSetTextPosition(b.get(), 1), 0);
    // The fields are written directly to give the model values that the default rule, 7.5 and 0.5,
    // would not produce. A copy can then be told apart from a computed superscript.
    model->fontSize = 7.4f;
    model->rise = 0.6f;
    EXPECT_EQ(ipTLFindPositionModel(line, 4, 1, 7.5f), model);
    EXPECT_EQ(ipTLFindPositionModel(line, 4, -1, 7.5f), nullptr) << "no lowered character";
    TlselectattrSel e = select(line, 4, 4);
    ASSERT_EQ(ipTLSelectSetTextPosition(e.get(), 1), 0);
    EXPECT_FLOAT_EQ(line->chars[4]->fontSize, 7.4f);
    EXPECT_FLOAT_EQ(line->chars[4]->rise, 0.6f);
    // Too far from the target: no model (the character just before would
    // be taken whatever its size).
    model->fontSize = 3;
    // This character became a raised 7.4 one in the step above, so it is shrunk too; otherwise a
    // raised character of a close size would still be in the line.
    line->chars[4]->fontSize = 3;
    EXPECT_EQ(ipTLFindPositionModel(line, 3, 1, 7.5f), nullptr);
    // Seen from index 2 the model is the character just before, so it is taken although 3 is far
    // from 7.5. Seen from index 3 the character just before is the unraised c.
    EXPECT_EQ(ipTLFindPositionModel(line, 2, 1, 7.5f), model);
}

TEST_F(TLSelectAttrTest, SpacingScaleAndAttributesRoundTripThroughTheQueries)
{
    TLine* line = chain({"abc def#"});
    ASSERT_NE(line, nullptr);
    // The range includes the space at index 3, which gives word spacing something to act on, and
    // stops before the mark at index 7.
    TlselectattrSel all = select(line, 0, 6);
    ASSERT_EQ(ipTLSelectSetSize(all.get(), 12), 0);
    // The spacing is given in thousandths of the size: 100 at size 12 is 12 * 100 / 1000 = 1.2.
    // The last argument is the relative amount, zero here.
    ASSERT_EQ(ipTLSelectSetCharSpace(all.get(), 2, 100, 0), 0) << olkGetErrorMessage();
    EXPECT_FLOAT_EQ(line->chars[0]->charSpace, 1.2f);
    EXPECT_FLOAT_EQ(line->chars[0]->savedCharSpace, 1.2f);
    float v = 0;
    EXPECT_EQ(ipTLSelectGetCharSpace(all.get(), &v), 1);
    EXPECT_FLOAT_EQ(v, 100);
    ASSERT_EQ(ipTLSelectSetWordSpace(all.get(), 2, 250), 0);
    EXPECT_EQ(ipTLSelectGetWordSpace(all.get(), &v), 1);
    EXPECT_FLOAT_EQ(v, 250);
    TlselectattrSel a = select(line, 0, 0);
    // The relative 50 adds 12 * 50 / 1000 = 0.6 to the stored 1.2, giving 1.8 for the first
    // character only. That is why the query over the whole selection then finds no common value.
    ASSERT_EQ(ipTLSelectSetCharSpace(a.get(), 2, 0, 50), 0) << "relative: added to the stored spacing";
    EXPECT_FLOAT_EQ(line->chars[0]->savedCharSpace, 1.8f);
    EXPECT_EQ(ipTLSelectGetCharSpace(all.get(), &v), 0) << "mixed";
    ASSERT_EQ(ipTLSelectSetHorizScale(all.get(), 80), 0);
    EXPECT_EQ(ipTLSelectGetHorizScale(all.get(), &v), 1);
    EXPECT_NEAR(v, 80, 0.001);

    // Private character attributes: a value is put, an empty one removes.
    auto value = [](int kind) {
        IPObj v {};
        switch (kind) {
        case 0: ipObjSetInt(7, &v); break;
        case 1: ipObjSetInt(0, &v); break;
        case 2: ipObjSetReal(0, &v); break;
        case 3: ipObjSetBool(0, &v); break;
        case 4: ipObjSetName("Mark", &v); break;
        default: ipObjSetNull(&v); break;
        }
        return v;
    };
    struct Case {
        const char* name;
        IPObj value;
        bool kept;
    } cases[] = {
        {"integer 7", value(0), true},
        {"integer 0 removes", value(1), false},
        {"real 0 removes", value(2), false},
        {"false removes", value(3), false},
        {"a name", value(4), true},
        {"null removes", value(5), false},
    };
    // The cases run in order on the same characters, so each starts from what the last one left.
    // Integer 0 removes the 7, real 0 and false start without a Tag and must not add one, and null
    // removes the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ipTLSelectSetCharAttr(all.get(), "Tag", &c.value), 0);
        IPObj* common = ipTLSelectGetCommonCharAttr(all.get(), "Tag");
        EXPECT_EQ(common != nullptr, c.kept);
        // The dictionary pointer is tested first because a character may have no attributes at
        // all.
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(line->chars[i]->attribs && ipDictFindEntryStr(line->chars[i]->attribs, "Tag"), c.kept);
    }
    // A different field id copies a shared dictionary first.
    IPObj one, two;
    ipObjSetInt(1, &one);
    ipObjSetInt(2, &two);
    ASSERT_EQ(ipTLSelectSetCharAttr(all.get(), "FID", &one), 0);
    IPDict* shared = ipDictCreate(page->doc);
    ASSERT_EQ(ipDictPut(shared, ipNameIntern("FID"), &one), 0);
    // Two characters are made to point at one dictionary by hand. Changing the field through a
    // selection of only the first must give it a dictionary of its own, or the second character
    // would change to 2 as well.
    line->chars[0]->attribs = line->chars[1]->attribs = shared;
    ASSERT_EQ(ipTLSelectSetCharAttr(a.get(), "FID", &two), 0);
    EXPECT_NE(line->chars[0]->attribs, shared);
    EXPECT_EQ(ipObjGetInt(ipDictGetQuietStr(shared, "FID", -1)), 1) << "the other character keeps its field";
}

TEST_F(TLSelectAttrTest, NoColourRemovesTheFillAndEmptyGroupsAreDropped)
{
    TLine* line = chain({"abc#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 2);
    IPColour red {};
    ipColourReset(&red);
    red.family = IP_COLOUR_DEVICE_RGB;
    red.count = 3;
    red.components[0] = 1;
    ASSERT_EQ(ipTLSelectSetFillColour(all.get(), &red, 0), 0);
    IPColour fill {}, stroke {};
    int fillState = 0, strokeState = 0, stroked = 0;
    ASSERT_EQ(ipTLSelectGetColours(all.get(), &fill, &stroke, &fillState, &strokeState, &stroked), 0);
    // In these results -3 comes with a fill colour common to the selection and -1 stands for no
    // colour, as for the stroke here and for the fill once it is removed below.
    EXPECT_EQ(fillState, -3);
    EXPECT_EQ(fill.family, IP_COLOUR_DEVICE_RGB);
    EXPECT_EQ(strokeState, -1);
    EXPECT_EQ(stroked, 0);

    IPColour none {};
    ipColourReset(&none);
    none.family = IP_COLOUR_NONE;
    // The same setter takes the "none" family as a request to stop filling, so the characters end
    // up unfilled rather than painted in some colour.
    ASSERT_EQ(ipTLSelectSetFillColour(all.get(), &none, 0), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(ipTextIsFilled(line->chars[i])) << i;
    ASSERT_EQ(ipTLSelectGetColours(all.get(), &fill, &stroke, &fillState, &strokeState, &stroked), 0);
    EXPECT_EQ(fillState, -1);

    // Nothing filled is left: removing the fill again leaves no group.
    int top = store()->undoTop;
    ASSERT_EQ(ipTLSelectRemoveFill(all.get()), 0);
    // An unchanged top shows that the group opened for the call was dropped again, so the user
    // gets no undo step that does nothing.
    EXPECT_EQ(store()->undoTop, top);
    TlselectattrSel mark = select(line, 3, 3);
    EXPECT_EQ(ipTLSelectGetColours(mark.get(), &fill, &stroke, &fillState, &strokeState, &stroked), 35)
        << "a paragraph mark alone has no colours";
    // The expected failure leaves an error behind, which is cleared so that it does not reach
    // later code.
    olkClearError();
}

TEST_F(TLSelectAttrTest, BoldWithoutABoldFaceIsSyntheticAndUndoneByNormal)
{
    TLine* line = chain({"abc#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 2);
    EXPECT_EQ(ipTLSelectIsBold(all.get()), 0);
    int ok = 0;
    // The document's only font is Helvetica and no installed faces are
    // listed here: no bold face to be found.
    ASSERT_EQ(ipTLSelectSetFontStyle(page->doc, all.get(), IP_STYLE_BOLD_ITALIC, IP_STYLE_BOLD, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(ipTLSelectIsBold(all.get()), 1);
    // Only the bold bit is compared, so other style bits in the result do not matter.
    EXPECT_EQ(ipTLSelectGetFontStyle(all.get()) & IP_STYLE_BOLD, IP_STYLE_BOLD);
    int fonts = 0;
    IPFontListEntry* list = ipTLSelectGetFontList(page->doc, all.get(), &fonts);
    ASSERT_EQ(fonts, 1) << "synthetic bold keeps the font";
    EXPECT_STREQ(list[0].name, "Helvetica");
    EXPECT_EQ(list[0].font, static_cast<IPFont*>(line->chars[0]->font));
    // The caller owns the list and gives it back together with its count.
    ipFontListFree(list, fonts);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(line->chars[i]->fakeBold, 1) << i;
    // The same style mask is passed with the normal style, which has to clear the synthetic flag
    // because there is no other face to switch back from.
    ASSERT_EQ(ipTLSelectSetFontStyle(page->doc, all.get(), IP_STYLE_BOLD_ITALIC, IP_STYLE_NORMAL, &ok), 0);
    EXPECT_EQ(ipTLSelectIsBold(all.get()), 0);
    EXPECT_EQ(line->chars[0]->fakeBold, 0);
}

// Requests have their own release function, unlike selections, which are released with plain free.
struct TlselectattrRequestFree {
    void operator()(IPReplaceInfo* p) const { ipReplaceInfoFree(p); }
};

TEST_F(TLSelectAttrTest, ReplacementAndTokenStylesGoThroughTheSetters)
{
    TLine* line = chain({"abc#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 2);
    std::unique_ptr<IPReplaceInfo, TlselectattrRequestFree> request(ipReplaceInfoCreate());
    ASSERT_NE(request, nullptr);
    request->size = 14;
    request->noFill = 1;
    request->weight = IP_STYLE_BOLD;
    // One request carries size, fill and weight together, and all three must arrive on each of the
    // three characters.
    ASSERT_EQ(ipTLSelectReplaceAttribs(all.get(), request.get()), 0) << olkGetErrorMessage();
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(line->chars[i]->fontSize, 14) << i;
        EXPECT_FALSE(ipTextIsFilled(line->chars[i])) << i;
        EXPECT_EQ(line->chars[i]->fakeBold, 1) << i;
    }
    std::unique_ptr<IPReplaceInfo, TlselectattrRequestFree> family(ipReplaceInfoCreate());
    char name[] = "No Such Family";
    family->familyName = name;
    // An unknown family is reported as error 50 instead of being passed over.
    EXPECT_EQ(ipTLSelectReplaceAttribs(all.get(), family.get()), 50);
    olkClearError();

    // A token's bold and superscript flags reach the inserted character.
    ReplaceToken token {};
    token.flags = IP_RT_BOLD | IP_RT_SUPERSCRIPT;
    token.character = 'b';
    IPVisText* b = line->chars[1];
    // The replacement above already set this flag, so it is cleared first; otherwise the check
    // below would pass even if the token's bold flag were ignored.
    b->fakeBold = 0;
    ASSERT_EQ(ipTLApplyTokenStyle(line, b, &token), 0) << olkGetErrorMessage();
    EXPECT_EQ(b->fakeBold, 1);
    EXPECT_EQ(ipVisGetIntProp(b, "SuperScript"), 1);
    EXPECT_GT(b->rise, 0);
}

// The hooks are plain functions without access to the test object, so the counts and the one
// accepted size live in statics. The counts are running totals that are not reset between steps.
struct TlselectattrStyles {
    static inline int asked = 0, cleared = 0;
    static inline float matchSize = 0;
    static int matches(void*, const char* name, float size)
    {
        asked++;
        // Helvetica within 0.2 points of matchSize counts as a style: with 14 set, 14 is accepted
        // and 8.75 is not.
        return std::string(name) == "Helvetica" && std::fabs(size - matchSize) < 0.2f;
    }
    static void clear(void*) { cleared++; }
};

TEST_F(TLSelectAttrTest, EditorSettersCheckTheOutputStyles)
{
    TLine* line = chain({"abc#"});
    ASSERT_NE(line, nullptr);
    TlselectattrSel all = select(line, 0, 2);
    static const IPTLOutputStyleHooks hooks {TlselectattrStyles::matches, TlselectattrStyles::clear};
    ipTLSetOutputStyleHooks(&hooks);
    // Only the address is used, as a non-null layout document; the hooks ignore the pointer they
    // are given.
    int layoutDoc = 0;
    TlselectattrStyles::matchSize = 14;
    ASSERT_EQ(ipTLSelectSetSizeChecked(all.get(), &layoutDoc, 14), 0);
    // One question per selected character, and since each finds a style at size 14 the table is
    // not cleared.
    EXPECT_EQ(TlselectattrStyles::asked, 3);
    EXPECT_EQ(TlselectattrStyles::cleared, 0);
    // Raised characters are 8.75 points: no style has that size; the walk
    // stops at the first and the table is cleared once.
    ASSERT_EQ(ipTLSelectSetPositionChecked(all.get(), 1, &layoutDoc), 0);
    // The raised size is 14 * 0.625 = 8.75. The first character already has no style, so the total
    // goes from 3 to 4 and not to 6.
    EXPECT_EQ(TlselectattrStyles::asked, 4);
    EXPECT_EQ(TlselectattrStyles::cleared, 1);
    ASSERT_EQ(ipTLSelectSetSizeChecked(all.get(), nullptr, 10), 0) << "no layout document: nothing checked";
    EXPECT_EQ(TlselectattrStyles::asked, 4);
    // The hooks are set for the whole program and not for one selection, so they are taken off
    // before other tests run.
    ipTLSetOutputStyleHooks(nullptr);
}

} // namespace
