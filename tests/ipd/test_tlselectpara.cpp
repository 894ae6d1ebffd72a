// Paragraph and line operations over text selections on hand-built galleys:
// paragraph attributes over the touched paragraphs (an equal inherited value
// left alone), common values, indents and their undo (a clamped indent undone
// by the change it made), list levels, line limits, change stamps and the
// galleys a selection runs through; and through quarntool edit on a
// reportlab page, a paragraph centred and the edits undone.
#include "test_filter_support.h"
#include "test_vis_support.h"

#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlfield.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptllist.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "iptlundo.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture for selection tests on one fake page. A test builds its lines with chain(), marks a
// range of characters with select(), runs an ipTLSelect or ipTL call on it and reads the lines
// back; where undo matters, the call stands between ipSelectUndoBegin and ipSelectUndoEnd on sel,
// and undo() then takes it back. Two selections are in play: selection is the range of text under
// test, while sel is the document's own and holds the undo stack.
class TLSelectParaTest : public IpdTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the pages are installed into doc and sel is looked
        // up from it.
        IpdTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(pages.install(doc));
        sel = ipDocGetSelection(doc);
        ASSERT_NE(sel, nullptr);
        // The bullet switch lives outside the fixture, so its value is kept here and put back by
        // TearDown; one test turns it off halfway.
        bullets = ipGetDoBullets();
        ipSetDoBullets(1);
    }
    void TearDown() override
    {
        ipSetDoBullets(bullets);
        std::free(selection);
        // The undo records are dropped while the pages and the document still stand, before either
        // is taken down.
        ipSelectUndoClear(sel);
        pages.restore();
        IpdTest::TearDown();
    }

    IPVisText* glyph(int code, float x, float y)
    {
        // Every character starts as a paragraph mark. For any code but 10 the record is
        // overwritten with that code and the marker flag cleared, which leaves a one-character
        // text; code 10 stays a mark.
        IPVisText* t = ipTextMakeParaMark(pages[0], nullptr, nullptr, 12, x, y);
        EXPECT_NE(t, nullptr);
        if (t && code != 10) {
            t->chars->records()[0].code = static_cast<uint16_t>(code);
            t->chars->records()[0].unicode = static_cast<uint16_t>(code);
            t->textFlags &= ~IP_TEXT_MARKER;
            t->charSpace = 6;
        }
        return t;
    }
    // Lines holding the texts ('#' a paragraph mark, each with its own
    // dictionary deriving from the Body style), 20 apart from 700, in one
    // galley of the given id.
    TLine* chain(const std::vector<std::string>& texts, int id = 0)
    {
        // Each call makes a new Body style and overwrites the body field, so after two calls body
        // belongs to the later chain. Its Center is the value paragraphs inherit when a test sets
        // nothing.
        body = ipDictCreateIndirect(doc);
        ipStyleSetName(body, "Type", "Para");
        ipStyleSetName(body, "Name", "Body");
        ipStyleSetName(body, "TextAlign", "Center");
        EXPECT_EQ(ipStyleLoadPara(nullptr, body), 0);
        TLine* first = nullptr;
        TLine* prev = nullptr;
        float y = 700;
        for (const std::string& text : texts) {
            TLine* l = ipTLCreate(pages[0]);
            l->startX = l->origin.x = 72;
            l->endX = 300;
            l->baseline = l->origin.y = y;
            l->fontSize = 12;
            for (char ch : text) {
                // All characters of a line sit at x 72, so the line boxes say nothing of a real
                // text width. Tests that need extents write them into bbox themselves.
                IPVisText* t = glyph(ch == '#' ? 10 : ch, 72, y);
                // Each mark has a derived dictionary of its own, so setting an attribute on one
                // paragraph leaves the others and Body alone.
                if (ch == '#')
                    ipObjSetDict(ipStyleDerive(body), &t->props);
                ipPageAppendVisObj(pages[0], t);
                // Inserting at numChars appends, which keeps the index in chars equal to the index
                // in the given string.
                EXPECT_EQ(ipTLInsertCharObj(l, l->numChars, t), 0);
            }
            ipTLComputeBBox(l);
            ipTLLink(prev, l);
            first = first ? first : l;
            prev = l;
            y -= 20;
        }
        // The order is top, left, bottom, right. After the loop y is one step below the last
        // baseline: four lines stand at 700, 680, 660 and 640, and the box ends at 620.
        OLKRect box = {720, 72, y, 300};
        EXPECT_NE(ipTLGalleyCreate(first, &box, id), nullptr) << olkGetErrorMessage();
        return first;
    }
    // The n-th line of the chain.
    static TLine* lineAt(TLine* first, int n)
    {
        while (first && n-- > 0)
            first = first->next;
        return first;
    }
    // Selects from character i of line a to character j of line b, both included. The selection
    // before it is freed, so a pointer kept from an earlier call must not be used again.
    TLSelection* select(TLine* a, int i, TLine* b, int j)
    {
        std::free(selection);
        selection = ipTLCreateSelection(a, a->chars[i], b->chars[j]);
        EXPECT_NE(selection, nullptr);
        return selection;
    }
    // Holds only for a line that ends in a paragraph mark, since the paragraph's dictionary hangs
    // on the mark. For a paragraph of two lines that is the second line.
    static IPDict* markDict(TLine* line) { return line->chars[line->numChars - 1]->props.v.dict; }
    // A null or a value of another type becomes "(none)", so a failed lookup shows up as a plain
    // mismatch of strings.
    static std::string name(IPObj* v) { return v && v->type == IPOBJ_NAME ? ipNameGetStr(ipObjGetName(v)) : "(none)"; }
    // Gives the paragraph a tab stop of its own at pos.
    void addTab(TLine* line, float pos, const char* stopName = nullptr)
    {
        IPDict* stop = ipDictCreate(doc);
        ipStyleSetReal(stop, "Pos", pos);
        if (stopName)
            ipStyleSetName(stop, "Name", stopName);
        IPDict* attrs = ipTLGetParaAttribs(line);
        IPObj* tabs = ipDictGetQuietStr(attrs, "Tabs", -1);
        if (!tabs) {
            IPObj array;
            ipObjSetArray(ipArrayCreate(doc, 0), &array);
            ASSERT_EQ(ipStyleSetObj(attrs, "Tabs", &array), 0);
            // Looked up again after being set, so the stop is appended to the array the paragraph
            // holds and not through the local object.
            tabs = ipDictGetQuietStr(attrs, "Tabs", -1);
        }
        IPObj item;
        // Stops are appended without sorting, so the index given to tabPos() is the order of the
        // addTab() calls.
        ASSERT_EQ(ipArrayAppend(ipObjGetArray(tabs), ipObjSetDict(stop, &item)), 0);
    }
    float tabPos(TLine* line, int n)
    {
        IPObj* tabs = ipDictGetQuietStr(ipTLGetParaAttribs(line), "Tabs", -1);
        return ipStyleGetReal(ipObjGetDictResolved(doc, ipObjGetArrayItem(tabs, n)), "Pos");
    }
    // Undoes the latest step on the document's stack. The caller frees the result with
    // ipSelectUndoInfoFree.
    IPUndoInfo* undo()
    {
        IPUndoInfo* info = ipSelectUndo(sel);
        EXPECT_NE(info, nullptr) << olkGetErrorMessage();
        return info;
    }

    FakePages<1> pages;
    // Obtained from the document and not freed here.
    IPSelect* sel = nullptr;
    IPDict* body = nullptr;
    // Owned by the fixture: freed by the next select() or by TearDown.
    TLSelection* selection = nullptr;
    int bullets = 0;
};

TEST_F(TLSelectParaTest, ParagraphAttributeChangesOnlyWhereTheValueDiffers)
{
    TLine* first = chain({"ab#", "cd", "ef#", "gh#"});
    TLine* second = lineAt(first, 2);
    // The selection starts in the first paragraph and ends in the middle of
    // the second: both paragraphs are touched, the third is not.
    select(first, 1, lineAt(first, 1), 0);
    IPObj v;
    IPDict* before = markDict(second);
    ASSERT_EQ(ipSelectUndoBegin(sel, "Align"), 0);
    // Read after the step is opened, so whatever opening it pushes does not count as a recorded
    // change.
    int top = sel->undoTop;
    EXPECT_EQ(ipTLSelectSetParaAttr(selection, "TextAlign", ipObjSetName("Center", &v), 1), 0);
    // Inherited and equal: nothing recorded, the dictionaries kept.
    EXPECT_EQ(sel->undoTop, top);
    EXPECT_EQ(markDict(second), before);
    EXPECT_EQ(name(ipTLSelectGetCommonParaAttr(selection, "TextAlign", nullptr)), "Center");

    // A shared style on a mark is replaced by a private one deriving from it.
    ipObjSetDict(body, &first->chars[2]->props);
    // End differs from the inherited Center, so this time both touched paragraphs must change. For
    // the first one Body itself must stay as it is, or the third paragraph, which derives from it,
    // would turn right-aligned too.
    EXPECT_EQ(ipTLSelectSetParaAttr(selection, "TextAlign", ipObjSetName("End", &v), 1), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_NE(markDict(first), body);
    EXPECT_EQ(ipStyleGetParent(markDict(first)), body);
    EXPECT_EQ(ipTLGetParaAlignCode(first), 'R');
    EXPECT_EQ(ipTLGetParaAlignCode(second), 'R');
    EXPECT_EQ(ipTLGetParaAlignCode(lineAt(first, 3)), 'C');
    EXPECT_TRUE(first->needsLayout && second->needsLayout);
    EXPECT_EQ(name(ipTLSelectGetCommonParaAttr(selection, "TextAlign", nullptr)), "End");
    // The two dictionaries are different objects, yet the paragraphs count as having common
    // attributes, and the first paragraph's dictionary stands for both.
    EXPECT_EQ(ipTLSelectGetCommonParaAttribs(selection), markDict(first));
    // Into the untouched third paragraph the value is no longer common.
    select(first, 0, lineAt(first, 3), 0);
    EXPECT_EQ(ipTLSelectGetCommonParaAttr(selection, "TextAlign", nullptr), nullptr);

    // Undo works from the recorded step and not from the current selection, which by now reaches
    // into the third paragraph.
    IPUndoInfo* info = undo();
    EXPECT_TRUE(info->textChanged);
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(ipTLGetParaAlignCode(first), 'C');
    EXPECT_EQ(ipTLGetParaAlignCode(second), 'C');
}

TEST_F(TLSelectParaTest, CommonValuesCompareAsPdfObjectsOrFormattedText)
{
    TLine* first = chain({"ab#", "cd#"});
    IPObj v;
    ASSERT_EQ(ipTLSetParaAttrib(first, "SpaceAfter", ipObjSetReal(2.0001f, &v)), 0);
    ASSERT_EQ(ipTLSetParaAttrib(first->next, "SpaceAfter", ipObjSetReal(2, &v)), 0);
    select(first, 0, first->next, 0);
    // As objects 2.0001 and 2 differ, so there is no common value. With the format "%.1f" both
    // read "2.0" and the value is common.
    EXPECT_EQ(ipTLSelectGetCommonParaAttr(selection, "SpaceAfter", nullptr), nullptr);
    EXPECT_NE(ipTLSelectGetCommonParaAttr(selection, "SpaceAfter", "%.1f"), nullptr);
    EXPECT_EQ(ipTLSelectSetParaReal(selection, "SpaceAfter", 3.14159f), 0);
    // The value is stored rounded to three decimals: 3.14159 becomes 3.142.
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first->next, "SpaceAfter"), 3.142f);
    EXPECT_EQ(ipTLSelectSetLeadingMode(selection, "Exactly"), 0);
    EXPECT_STREQ(ipTLGetLeadingMode(first), "Exactly");
    // A paragraph of another style name has no common dictionary.
    IPDict* quote = ipDictCreateIndirect(doc);
    ipStyleSetName(quote, "Type", "Para");
    ipStyleSetName(quote, "Name", "Quote");
    ipObjSetDict(quote, &first->next->chars[2]->props);
    // The selection ends before the second paragraph's mark, yet the style on that mark decides:
    // touching a paragraph is enough for it to be compared.
    EXPECT_EQ(ipTLSelectGetCommonParaAttribs(selection), nullptr);
}

TEST_F(TLSelectParaTest, IndentIsClampedAtZeroAndUndoneByTheChangeMade)
{
    struct Case {
        // The paragraph's indent before, the amount asked for, the indent expected after, and
        // where the stop set at 100 should end up. The stop moves by the change really made: 12
        // less 20 is clamped to 0, a change of -12, so 100 becomes 88.
        float startIndent, amount, after, tabAfter;
    };
    const Case cases[] = {
        {12, -20, 0, 88}, // clamped: the change made is -12
        {12, 10, 22, 110},
        {0, -5, 0, 100}, // nothing to take away: no step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startIndent) + " by " + std::to_string(c.amount));
        TLine* first = chain({"ab#", "cd#"});
        IPObj v;
        ASSERT_EQ(ipTLSetParaAttrib(first, "StartIndent", ipObjSetReal(c.startIndent, &v)), 0);
        addTab(first, 100);
        addTab(first, 40, "Bullet");
        select(first, 0, first, 1);
        // Empties the stack of anything left from building the case, so the count below sees this
        // indent alone.
        ipSelectUndoClear(sel);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Indent"), 0);
        EXPECT_EQ(ipTLSelectIndent(selection, c.amount), 0);
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "StartIndent"), c.after);
        EXPECT_FLOAT_EQ(tabPos(first, 0), c.tabAfter);
        EXPECT_FLOAT_EQ(tabPos(first, 1), 40); // the bullet's stop stays
        EXPECT_FLOAT_EQ(ipTLGetParaReal(first->next, "StartIndent"), 0);
        // Exactly one indent step, holding the change made.
        int steps = 0;
        float recorded = 0;
        // Walks the whole stack, because opening and closing a step may leave records of their own
        // around the one looked for.
        for (int i = 0; i < sel->undoTop; i++) {
            IPUndoRecord* r = ipSelectUndoPeekAt(sel, i);
            if (r->kind == IP_TL_UNDO_STEP && static_cast<const TLUndoStep*>(r->payload)->type == TL_STEP_INDENT) {
                steps++;
                recorded = static_cast<const TLStepIndent*>(r->payload)->amount;
            }
            // An indent is kept as an amount to take back, not as saved copies of the paragraph's
            // attributes.
            EXPECT_NE(r->kind, IP_TL_UNDO_PARA_ATTRIB);
        }
        // One step when the indent really changed, none when it was at zero already.
        EXPECT_EQ(steps, c.after != c.startIndent ? 1 : 0);
        if (!steps) {
            ipSelectUndoClear(sel);
            continue; // nothing changed, nothing to undo
        }
        // The clamped case must record -12. Had it recorded the -20 asked for, undoing would give
        // 0 + 20 = 20 and not the 12 it began with.
        EXPECT_FLOAT_EQ(recorded, c.after - c.startIndent);
        IPUndoInfo* info = undo();
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->textChanged);
        ipSelectUndoInfoFree(info);
        EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "StartIndent"), c.startIndent);
        // Undo moves the tab stop back together with the indent.
        EXPECT_FLOAT_EQ(tabPos(first, 0), 100);
        ipSelectUndoClear(sel);
    }
}

TEST_F(TLSelectParaTest, ListParagraphIndentsByTheLevelsDifference)
{
    TLine* first = chain({"ab#"});
    IPDict* attrs = ipTLGetParaAttribs(first);
    // Made a list item: level 1 of a document without list styles.
    EXPECT_EQ(ipTLParaSetList(first, attrs, 2, 1), 1);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "StartIndent"), 36);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "TextIndent"), -18);
    addTab(first, 100);
    // In a list paragraph the amount gives only the direction: 5 raises the level by one, and the
    // indent grows by the 18 between levels, from 36 to 54. The call of 1 further down does the
    // same, from 54 to 72.
    EXPECT_EQ(ipTLLineIndent(first, 5), 0);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(first), "ListLevel"), 2);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "StartIndent"), 54);
    // The own stop moved by 18, not by 5 (the bullet's stop is the list's).
    EXPECT_NE(ipTLTabFindAt(ipTLGetParaAttribs(first), 118), nullptr);
    // 105 is where the stop would be had the amount of 5 been applied directly.
    EXPECT_EQ(ipTLTabFindAt(ipTLGetParaAttribs(first), 105), nullptr);
    EXPECT_EQ(ipTLLineIndent(first, 1), 0);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(first, "StartIndent"), 72);
    EXPECT_EQ(ipTLLineIndent(first, -1), 0);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(first), "ListLevel"), 2);
    // Bullet handling off: the list is not touched and 26 is recorded.
    ipSetDoBullets(0);
    // The refusal leaves an error code behind, which is cleared so that it does not outlast the
    // check.
    EXPECT_EQ(ipTLParaSetList(first, ipTLGetParaAttribs(first), 2, 3), 0);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
    olkClearError();
}

TEST_F(TLSelectParaTest, ListTypeWidensTheSelectionToWholeParagraphs)
{
    TLine* first = chain({"ab#", "cd", "ef#", "gh#"});
    TLine* paraStart = lineAt(first, 1);
    TLine* paraEnd = lineAt(first, 2);
    // Starts at "d" and ends at "e", so both ends lie inside the second paragraph and the widening
    // can be seen at each.
    select(paraStart, 1, paraEnd, 0);
    ASSERT_EQ(ipTLSelectSetListType(selection, 2), 0);
    // The paragraph now starts with its generated bullet and tab.
    EXPECT_EQ(ipTLCharIsListMarker(paraStart, 0), 1);
    // The bullet and its tab take indexes 0 and 1, so "c", once the first character, is now at 2.
    // The last end moves forward from "e" to the paragraph's mark.
    EXPECT_EQ(selection->first, paraStart->chars[2]);
    EXPECT_EQ(selection->last, paraEnd->chars[2]);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(paraStart), "ListType"), 2);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(paraStart), "ListLevel"), 1);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(paraStart, "StartIndent"), 36);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(first), "ListType"), 0);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(lineAt(first, 3)), "ListType"), 0);
}

TEST_F(TLSelectParaTest, GalleyIdsListEachReturnToAGalley)
{
    IPVis* other = chain({"xy#"}, 2)->galley;
    TLine* first = chain({"ab", "cd", "ef#"}, 1);
    ASSERT_EQ(ipTLGalleyGetId(other), 2);
    TLine* middle = first->next;
    IPVis* own = middle->galley;
    // The middle line is pointed at the other galley by hand, which makes the lines run through
    // galleys 1, 2 and 1 again. An id is listed at each change of galley, so 1 appears twice.
    middle->galley = other;
    select(first, 1, lineAt(first, 2), 0);
    int count = 0;
    int32_t* ids = ipTLSelectGetGalleyIds(selection, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 1);
    // Both the id array and the string belong to the caller and are released with std::free.
    std::free(ids);
    char* text = ipTLSelectGalleyIdsString(selection);
    EXPECT_STREQ(text, "1,2,1");
    std::free(text);
    select(first, 0, first, 1);
    text = ipTLSelectGalleyIdsString(selection);
    EXPECT_STREQ(text, "1");
    std::free(text);
    // A null selection gives no array, and the count is set to 0 rather than left at the 3 from
    // before.
    EXPECT_EQ(ipTLSelectGetGalleyIds(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    // Put back so that line and galley agree again before the fixture is taken down.
    middle->galley = own;
}

TEST_F(TLSelectParaTest, LimitsStampsAndTextPlusOverTheSelectedLines)
{
    TLine* first = chain({"ab", "cd#", "ef#"});
    // From "b" to "c": two lines of one paragraph, each selected only in part. The third line is a
    // paragraph of its own and must stay untouched throughout.
    select(first, 1, first->next, 0);
    // Building the chain may have set these flags; cleared, they show only what the calls below
    // do.
    for (TLine* l = first; l; l = l->next)
        l->needsLayout = l->changed = 0;
    // Limits belong to whole lines, so a line with one selected character gets the new value.
    EXPECT_EQ(ipTLSelectSetStartX(selection, 90), 0);
    EXPECT_EQ(ipTLSelectSetEndX(selection, 250), 0);
    EXPECT_FLOAT_EQ(first->startX, 90);
    EXPECT_FLOAT_EQ(first->next->endX, 250);
    EXPECT_FLOAT_EQ(lineAt(first, 2)->startX, 72);
    EXPECT_TRUE(first->needsLayout && first->next->needsLayout);
    EXPECT_FALSE(lineAt(first, 2)->needsLayout);

    doc->changeNumber = 7;
    ASSERT_EQ(ipSelectUndoBegin(sel, "Change"), 0);
    EXPECT_EQ(ipTLSelectMarkChange(selection, 1), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // The paragraph is stamped as a whole through its CI attribute, while among characters only
    // the selected "b" and "c" carry the number 7.
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(first), "CI"), 7);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(lineAt(first, 2)), "CI"), 0);
    EXPECT_EQ(first->chars[0]->stamp, 0u);
    EXPECT_EQ(first->chars[1]->stamp, 7u);
    EXPECT_EQ(first->next->chars[0]->stamp, 7u);
    EXPECT_EQ(first->next->chars[1]->stamp, 0u);
    ipSelectUndoInfoFree(undo());
    EXPECT_EQ(first->chars[1]->stamp, 0u);
    EXPECT_EQ(ipStyleGetInt(ipTLGetParaAttribs(first), "CI"), 0);

    // Limits from the line boxes: with adjust, a paragraph's last line whose
    // neighbour below is as wide as the line above keeps that column width.
    TLine* third = lineAt(first, 2);
    // The middle line ends its paragraph and is short, 200 against 290 both above and below. With
    // adjust it takes 290 as its end; without, its own 200.
    const float rights[3] = {290, 200, 290}, lefts[3] = {72, 72, 90};
    for (int i = 0; i < 3; i++) {
        lineAt(first, i)->bbox.left = lefts[i];
        lineAt(first, i)->bbox.right = rights[i];
    }
    select(first, 0, third, 0);
    // Adjust comes first, so the second pass must also bring the middle line back from 290 to 200.
    for (int adjust : {1, 0}) {
        SCOPED_TRACE(adjust);
        EXPECT_EQ(ipTLSelectLimitsFromBoxes(selection, adjust), 0);
        EXPECT_EQ(first->runaroundLimits, adjust);
        EXPECT_FLOAT_EQ(first->endX, 290);
        EXPECT_FLOAT_EQ(first->next->endX, adjust ? 290 : 200);
        EXPECT_FLOAT_EQ(third->startX, 90);
        EXPECT_FLOAT_EQ(third->endX, 290);
    }

    EXPECT_EQ(ipTLSelectHasTextPlus(selection), 0);
    ipTLGalleySetTextPlus(first->galley, 1);
    EXPECT_EQ(ipTLSelectHasTextPlus(selection), 1);
    olkClearError();
    // Each touched paragraph in no field becomes a TRANSEG field described by its text.
    ASSERT_EQ(ipTLSelectMakeTranslationSegments(selection), 0) << olkGetErrorMessage();
    IPDict* segment = ipTLCharGetField(first->chars[0]);
    ASSERT_NE(segment, nullptr);
    char* callout = ipStyleGetStr(segment, "CalloutName");
    char* description = ipStyleGetStr(segment, "Description");
    EXPECT_STREQ(callout, "TRANSEG");
    // The description runs over both lines of the paragraph, "ab" and "cd" joined with nothing
    // between. Only the first four characters are compared.
    EXPECT_EQ(std::string(description ? description : "").substr(0, 4), "abcd");
    std::free(callout);
    std::free(description);
    EXPECT_EQ(ipTLCharGetField(first->next->chars[1]), segment);
    IPDict* next = ipTLCharGetField(third->chars[0]);
    ASSERT_NE(next, nullptr);
    // Paragraphs do not share a field: each gets a segment of its own.
    EXPECT_NE(next, segment);
    olkClearError();

    IChar text[] = {u'a', 9, u'b', 10, 13, 1, 31, u'c', 0};
    // Works in place and keeps the length. Tab, 1 and 31 become spaces, while 10 and 13 stay,
    // being the codes of paragraph marks and line breaks.
    istrBlankControls(text);
    const IChar want[] = {u'a', u' ', u'b', 10, 13, u' ', u' ', u'c', 0};
    EXPECT_EQ(std::u16string(text), std::u16string(want));
}

} // namespace

namespace {

class ParaToolTest : public filtertest::GalleyFixtureSuite<ParaToolTest>
{
protected:
    // Runs the Python script once for all tests of the suite. Without reportlab nothing is made
    // and made stays false.
    static void SetUpTestSuite()
    {
        if (!quarntest::havePythonModule("reportlab"))
            return;
        fixtures = new quarntest::TempDir;
        std::string out;
        made = quarntest::run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "left",
                   fixtures->path()},
                   &out)
            == 0;
    }
    // Writes the script to a file and returns the tool's arguments without running them, so that
    // several edits can go into one batch.
    std::vector<std::string> edit(const std::string& name, const std::string& script, const std::string& out)
    {
        std::string path = dir.file(name + ".txt");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the tool reads it.
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        return {"edit", fixture("left-box.pdf"), path, "--out", out};
    }
    static inline bool made = false;
};

// pdftotext -bbox words grouped into lines, top down: each line's left and
// right edge and its words.
struct TLParaToolLine {
    // The edges start reversed, so the first word sets both and later ones only widen them.
    double left = 1e9, right = -1e9;
    std::vector<std::string> words;
};
std::vector<TLParaToolLine> tlparaBboxLines(const std::string& html)
{
    // Keyed by the rounded top, so words whose tops round to the same unit share a line. pdftotext
    // measures downwards from the page's top, so the map's rising order is top down.
    std::map<long, TLParaToolLine> byTop;
    size_t at = 0;
    while ((at = html.find("<word ", at)) != std::string::npos) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        char word[256] = {};
        // The 255 leaves room for the closing zero in word. All five fields must be read, so a
        // word element without text is skipped.
        if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &x0,
                &y0, &x1, &y1, word)
            == 5) {
            TLParaToolLine& line = byTop[std::lround(y0)];
            line.left = std::min(line.left, x0);
            line.right = std::max(line.right, x1);
            line.words.push_back(word);
        }
        // Steps past the start of this match; without it find() would return the same word for
        // ever.
        at++;
    }
    std::vector<TLParaToolLine> lines;
    for (auto& entry : byTop)
        lines.push_back(entry.second);
    return lines;
}

TEST_F(ParaToolTest, CentredParagraphAndItsUndo)
{
    if (stopped())
        return;
    ASSERT_TRUE(made) << "galley_fixtures.py left failed";
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    const std::string regen = dir.file("regen.pdf"), centred = dir.file("centred.pdf"), undone = dir.file("undone.pdf");
    // The first paragraph centred; then the second indented, both undone.
    const std::string centre = "page 0;editable;select-para 1:5;para-common TextAlign;para-attr TextAlign /Center;"
                               "para-common TextAlign;galleys";
    std::vector<std::vector<std::string>> commands {
        edit("regen", "page 0;editable;touch", regen),
        edit("centred", centre + ";touch", centred),
        edit("undone", centre + ";select-text 1:380 5;indent 20;para-common StartIndent;undo;undo;touch", undone),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (const quarntest::ToolBatchRun& r : runs)
        ASSERT_EQ(r.rc, 0) << r.errors;
    // The same question before and after the change: the fixture's paragraph starts as Start, then
    // reads Center.
    EXPECT_NE(runs[1].out.find("para-common /Start\npara-common /Center\n"), std::string::npos) << runs[1].out;
    EXPECT_NE(runs[2].out.find("para-common 20\n"), std::string::npos) << runs[2].out;
    double l = 0, b = 0, r = 0, t = 0;
    size_t at = runs[1].out.find("galley 1 ");
    ASSERT_NE(at, std::string::npos) << runs[1].out;
    // The galley is printed as left, bottom, right, top; only the left and right edges are used
    // below.
    ASSERT_EQ(std::sscanf(runs[1].out.c_str() + at, "galley 1 %lf %lf %lf %lf", &l, &b, &r, &t), 4);

    // The first paragraph's lines (down to the one ending it) are centred in
    // the box; the second paragraph's still start at its left edge.
    std::string html;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-bbox", centred, "-"}, &html), 0);
    std::vector<TLParaToolLine> lines = tlparaBboxLines(html);
    ASSERT_GE(lines.size(), 8u) << html;
    bool inFirst = true;
    int centredLines = 0;
    for (const TLParaToolLine& line : lines) {
        std::string text;
        for (const std::string& w : line.words)
            text += w + " ";
        SCOPED_TRACE(text);
        if (inFirst) {
            // A centred line has its middle on the box's middle, whatever its length.
            EXPECT_NEAR((line.left + line.right) / 2, (l + r) / 2, 1.5);
            centredLines++;
        } else {
            EXPECT_NEAR(line.left, l, 0.5);
        }
        // Cleared after the check, so the line ending in "paragraph." is still tested as part of
        // the first paragraph.
        if (!line.words.empty() && line.words.back() == "paragraph.")
            inFirst = false;
    }
    // The exact count shows that the end of the first paragraph was found; otherwise the loop
    // would go on treating every line as centred.
    EXPECT_EQ(centredLines, 7);

    // Undone, the page's text is the unedited save's.
    std::string undoneText, regenText;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", undone, "-"}, &undoneText), 0);
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", regen, "-"}, &regenText), 0);
    EXPECT_EQ(undoneText, regenText);
    // With -layout the spacing follows the position on the page, so a line left shifted would show
    // here even where the words alone agree.
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-layout", undone, "-"}, &undoneText), 0);
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-layout", regen, "-"}, &regenText), 0);
    EXPECT_EQ(undoneText, regenText);
}

} // namespace
