// Text undo on hand-built galleys: typed characters and deleted characters
// taken back with their line structure, character attributes restored from
// their typed records, saving rules, groups without a begin mark, steps whose
// layer is missing, and pages that go away under the store.
#include "test_tline_support.h"
#include "test_vis_support.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both counters are reset in SetUp. The first counts calls of the layout hook, the second adds up
// the flag handed to each call.
int g_tluLayouts = 0;
int g_tluWholeChain = 0;
// Stands in for the layout during undo. It moves nothing and returns 0 for success, so positions
// that match after an undo were put back by the undo itself and not by a fresh layout.
int tluCountLayout(TLine*, int wholeChain)
{
    g_tluLayouts++;
    g_tluWholeChain += wholeChain;
    return 0;
}

class TLUndoTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // A fatal failure inside a helper ends only that helper. The wrapper makes SetUp stop as
        // well, so the selection is not fetched from a document whose pages were not installed.
        ASSERT_NO_FATAL_FAILURE(pages.install(doc));
        sel = ipDocGetSelection(doc);
        ASSERT_NE(sel, nullptr);
        g_tluLayouts = g_tluWholeChain = 0;
        ipTLSetUndoLayoutHook(tluCountLayout);
    }
    void TearDown() override
    {
        // The hook is global and would stay set for later tests, so it is taken out first. The
        // undo records hold pointers to pages and objects, so they are cleared while the pages are
        // still in place.
        ipTLSetUndoLayoutHook(nullptr);
        ipSelectUndoClear(sel);
        pages.restore();
        IpdTest::TearDown();
    }

    IPVisText* glyph(IPPage* page, int code, float x, float y) { return quarntest::tlineGlyph(page, code, x, y); }
    // A galley whose lines hold the given texts ('#' is a paragraph mark),
    // baselines 20 apart from 700.
    IPVis* galley(IPPage* page, const std::vector<std::string>& texts)
    {
        // The first line is kept because the galley is created from it alone. The other lines are
        // reached through the links made in the loop, so linking has to be finished before
        // ipTLGalleyCreate.
        TLine* first = nullptr;
        TLine* prev = nullptr;
        float y = 700;
        // An empty text still gives a line, one with no characters, which the test of spare lines
        // relies on.
        for (const std::string& text : texts) {
            TLine* l = ipTLCreate(page);
            l->startX = l->origin.x = 72;
            l->endX = 300;
            l->baseline = l->origin.y = y;
            l->fontSize = 12;
            for (char ch : text) {
                IPVisText* t = glyph(page, ch == '#' ? 10 : ch, 72, y);
                ipPageAppendVisObj(page, t);
                // Inserting at numChars appends. The checks here are EXPECT and not ASSERT because
                // a fatal assertion can only be used in a function that returns void.
                EXPECT_EQ(ipTLInsertCharObj(l, l->numChars, t), 0);
            }
            ipTLComputeBBox(l);
            ipTLLink(prev, l);
            if (!first)
                first = l;
            prev = l;
            y -= 20;
        }
        // By now y lies one step under the last baseline. Two texts sit at 700 and 680 and leave
        // 660, so the box reaches 20 below the last line.
        OLKRect box = {720, 72, y, 300};
        EXPECT_NE(ipTLGalleyCreate(first, &box, 0), nullptr) << olkGetErrorMessage();
        return first->galley;
    }
    // Each line's text ('#' for a paragraph mark), lines joined by '|'.
    static std::string text(IPVis* g)
    {
        std::string out;
        // The line chain may run on into another galley, so the walk stops at the first line that
        // does not belong to g.
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next) {
            // The bar goes in only once something has been written. A line emptied after "acd#"
            // therefore shows as "acd#|", while empty lines at the very start would leave no
            // trace.
            if (!out.empty())
                out += '|';
            for (int i = 0; i < l->numChars; i++) {
                int c = l->chars[i]->chars->records()[0].code;
                out += c == 10 ? '#' : char(c);
            }
        }
        return out;
    }
    // The galley group's children in order, as text.
    static std::string children(IPVis* g)
    {
        std::string out;
        // This list is separate from the chars arrays that text() reads. A test that compares both
        // sees whether an undo repaired the lines and the group's order alike.
        for (IPVis* c = ipTLGalleyOf(g)->firstChild; c; c = c->next) {
            int code = static_cast<IPVisText*>(c)->chars->records()[0].code;
            out += code == 10 ? '#' : char(code);
        }
        return out;
    }
    // Every character's position, to a hundredth.
    static std::string places(IPVis* g)
    {
        std::string out;
        char buffer[64];
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next)
            for (int i = 0; i < l->numChars; i++) {
                // Adding 0.0 turns a negative zero into a plain zero. Otherwise equal positions
                // could print as "-0.00" and "0.00" and fail the string comparison.
                std::snprintf(buffer, sizeof buffer, "%.2f,%.2f ", l->chars[i]->textMatrix.e + 0.0,
                    l->chars[i]->textMatrix.f + 0.0);
                out += buffer;
            }
        return out;
    }
    // Takes a character out as deletion does: out of its line and the page's
    // list (kept in the arena), then the delete step.
    void removeChar(TLine* line, int index)
    {
        IPVisText* c = line->chars[index];
        // Source and target overlap, hence memmove. Taking index 1 out of three characters shifts
        // one pointer, and taking out the last character shifts none.
        std::memmove(line->chars + index, line->chars + index + 1,
            sizeof(IPVisText*) * size_t(line->numChars - index - 1));
        line->numChars--;
        ipPageRemoveVis(line->page, c);
        // The step keeps the index the character had before it was taken out. Undo runs from the
        // newest step to the oldest, so "b" and "#" both removed at index 1 go back as "#" at 1
        // and then "b" at 1, which gives "ab#" again.
        ASSERT_EQ(ipTLRecordEdit(TL_STEP_DELETE, line, index, c), 0);
    }
    // Undoes the top group; the stack must shrink by exactly `records`.
    IPUndoInfo* undoGroup(int records)
    {
        // undoTop counts the records on the stack, so the difference shows whether the undo
        // stopped exactly at the begin mark. The caller must test the result for null and release
        // it with ipSelectUndoInfoFree.
        int before = sel->undoTop;
        IPUndoInfo* info = ipSelectUndo(sel);
        EXPECT_NE(info, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(before - sel->undoTop, records);
        return info;
    }

    // Records name these pages by pointer. The test that frees a page sets its entry here to null.
    FakePages<2> pages;
    // Belongs to the document. The fixture only borrows it and clears its undo stack in TearDown.
    IPSelect* sel = nullptr;
};

TEST_F(TLUndoTest, TypedCharactersGoAgainWithOneReflowAndTheirPlacesBack)
{
    IPVis* g = galley(pages[0], {"ab#", "cd#"});
    TLine* first = ipTLGalleyGetFirstLine(g);
    std::string placesBefore = places(g);
    int base = sel->undoTop;
    ASSERT_EQ(ipSelectUndoBegin(sel, "Insert"), 0);
    // The snapshot has to come before the first insertion, since it holds the line structure the
    // undo returns to. The 0 means it is not forced.
    ASSERT_EQ(ipTLRecordSnapShot(g, 0), 0);
    for (int i = 0; i < 3; i++) {
        IPVisText* t = glyph(pages[0], 'x' + i, 0, 0);
        // The index grows with each character, so x, y and z land at 1, 2 and 3 between "a" and
        // "b". Every insertion is followed by its own step with the same index.
        ASSERT_EQ(ipTLInsertCharObj(first, 1 + i, t), 0);
        ASSERT_EQ(ipTLRecordEdit(TL_STEP_INSERT, first, 1 + i, t), 0);
    }
    // A second snapshot of the same galley is not taken unless forced.
    ASSERT_EQ(ipTLRecordSnapShot(g, 0), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(text(g), "axyzb#|cd#");
    EXPECT_EQ(ipTLGalleyOf(g)->snapshotCount, 1);
    // begin, snapshot step, two line records, three inserts, end
    int records = sel->undoTop - base;
    EXPECT_EQ(records, 8);

    // The whole group goes in one call, all eight records from the end mark down to the begin
    // mark.
    IPUndoInfo* info = undoGroup(records);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text(g), "ab#|cd#");
    EXPECT_EQ(children(g), "ab#cd#");
    EXPECT_EQ(places(g), placesBefore);
    // Three insert steps were undone, but the layout hook may run only once for the whole run of
    // them.
    EXPECT_EQ(g_tluLayouts, 1);
    EXPECT_TRUE(info->textChanged);
    EXPECT_EQ(ipTLGalleyOf(g)->snapshotCount, 0);
    EXPECT_GT(info->area.top - info->area.bottom, 0);
    EXPECT_EQ(info->pageNum, 0);
    // The caret stands where the first typed character was.
    ASSERT_TRUE(info->hasSelection);
    auto* caret = static_cast<TLSelection*>(info->selection);
    EXPECT_EQ(caret->line, first);
    // With the typed characters gone, index 1 holds "b" again, so the caret must name "b" and none
    // of the removed characters.
    EXPECT_EQ(caret->first, first->chars[1]);
    ipSelectUndoInfoFree(info);
}

TEST_F(TLUndoTest, DeletedCharactersAndAJoinedParagraphComeBack)
{
    IPVis* g = galley(pages[0], {"ab#", "cd#"});
    TLine* first = ipTLGalleyGetFirstLine(g);
    TLine* second = first->next;
    std::string placesBefore = places(g);
    int base = sel->undoTop;
    ASSERT_EQ(ipSelectUndoBegin(sel, "Delete"), 0);
    // Both lines lose or gain characters below, so the snapshots of the whole chain are taken
    // before the first change.
    ASSERT_EQ(ipTLRecordChainSnapShots(first), 0);
    // "b" and the paragraph mark go; the second line's characters join the first.
    removeChar(first, 1);
    removeChar(first, 1);
    // Takes the front character until the line is empty. These moves record no step of their own,
    // so only the snapshots can bring the characters back to the second line.
    while (second->numChars > 0) {
        IPVisText* c = second->chars[0];
        std::memmove(second->chars, second->chars + 1, sizeof(IPVisText*) * size_t(second->numChars - 1));
        second->numChars--;
        ASSERT_EQ(ipTLInsertCharObj(first, first->numChars, c), 0);
    }
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // The second line stays in the chain without characters, which is what the closing bar shows.
    EXPECT_EQ(text(g), "acd#|");
    int records = sel->undoTop - base;

    IPUndoInfo* info = undoGroup(records);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text(g), "ab#|cd#");
    EXPECT_EQ(children(g), "ab#cd#");
    EXPECT_EQ(places(g), placesBefore);
    // Two delete steps in a row: the chain is laid out once, after the last.
    EXPECT_EQ(g_tluLayouts, 1);
    // The link is checked from both ends, because a chain repaired in one direction only would
    // still give the right text.
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(first->next, second);
    ipSelectUndoInfoFree(info);
}

// Each row saves one typed record of a character, changes the character and
// checks the undo of the group put back what the row expects.
TEST_F(TLUndoTest, CharacterAttributesComeBackFromTheirRecords)
{
    // save may first give the character its starting values, then writes one record and returns
    // its status. std::function is used because one row captures the fixture to reach the
    // document, which a plain function pointer cannot do.
    struct Case {
        const char* name;
        std::function<int(IPSelect*, IPVisText*)> save;
        std::function<void(IPVisText*)> change;
        std::function<void(IPVisText*)> check;
    };
    const Case cases[] = {
        {"size, then spacing set after it",
            [](IPSelect* s, IPVisText* t) {
                // Only the size goes into the payload. The two spacings set after it are not
                // recorded, yet the check expects them to change too.
                TLUndoSize v {t->fontSize};
                return ipTLUndoSave(s, t, &v, sizeof v, IP_TL_UNDO_SIZE, 0);
            },
            [](IPVisText* t) {
                t->fontSize = 24;
                t->charSpace = 4;
                t->savedWordSpace = 8;
            },
            [](IPVisText* t) {
                EXPECT_FLOAT_EQ(t->fontSize, 12);
                // Going from 24 back to 12 halves what was set at the larger size, so the spacing
                // of 4 becomes 2 and the word spacing of 8 becomes 4.
                EXPECT_FLOAT_EQ(t->charSpace, 2);
                EXPECT_FLOAT_EQ(t->savedWordSpace, 4);
            }},
        {"character spacing, stored and effective",
            [](IPSelect* s, IPVisText* t) {
                t->charSpace = 1;
                t->savedCharSpace = 3;
                // This payload carries the character's pointer beside the values, and the call
                // takes a count, here 1.
                TLUndoCharSpace e {t->charSpace, t->savedCharSpace, t};
                return ipTLUndoSaveCharSpaces(s, &e, 1);
            },
            [](IPVisText* t) { t->charSpace = t->savedCharSpace = 7; },
            [](IPVisText* t) {
                EXPECT_FLOAT_EQ(t->charSpace, 1);
                EXPECT_FLOAT_EQ(t->savedCharSpace, 3);
            }},
        {"word spacing",
            [](IPSelect* s, IPVisText* t) {
                // The values 2 and 5 are not read from the character, so the check proves that the
                // undo writes what the record holds, the first to savedWordSpace and the second to
                // wordSpace.
                TLUndoWordSpace v {2, 5};
                return ipTLUndoSave(s, t, &v, sizeof v, IP_TL_UNDO_WORD_SPACE, 0);
            },
            [](IPVisText* t) { t->savedWordSpace = t->wordSpace = 9; },
            [](IPVisText* t) {
                EXPECT_FLOAT_EQ(t->savedWordSpace, 2);
                EXPECT_FLOAT_EQ(t->wordSpace, 5);
            }},
        {"rise and matrix",
            [](IPSelect* s, IPVisText* t) {
                // The payload is given the rise alone. The undo must still lower the matrix by the
                // same 3 units, from 703 to 700.
                TLUndoRise v {t->rise};
                return ipTLUndoSave(s, t, &v, sizeof v, IP_TL_UNDO_RISE, 0);
            },
            [](IPVisText* t) {
                t->rise = 3;
                t->textMatrix.f += 3;
            },
            [](IPVisText* t) {
                EXPECT_FLOAT_EQ(t->rise, 0);
                EXPECT_FLOAT_EQ(t->textMatrix.f, 700);
            }},
        {"change stamp",
            [](IPSelect* s, IPVisText* t) {
                t->stamp = 5;
                // No payload is passed, so the value to restore is taken from the character
                // itself. The stamp must therefore hold its old value at the moment of the call.
                return ipTLUndoSave(s, t, nullptr, 0, IP_TL_UNDO_STAMP, 0);
            },
            [](IPVisText* t) { t->stamp = 6; }, [](IPVisText* t) { EXPECT_EQ(t->stamp, 5u); }},
        {"paragraph mark's dictionary",
            [this](IPSelect* s, IPVisText* t) {
                // As with the stamp, the save call gets no payload, so the dictionary and its
                // ownership flag have to be in place before it.
                ipObjSetDict(ipDictCreate(doc), &t->props);
                t->propsOwned = 1;
                return ipTLUndoSave(s, t, nullptr, 0, IP_TL_UNDO_PARA_DICT, 0);
            },
            [](IPVisText* t) {
                ipObjSetNull(&t->props);
                t->propsOwned = 0;
            },
            [](IPVisText* t) {
                EXPECT_EQ(t->props.type, IPOBJ_DICT);
                EXPECT_EQ(t->propsOwned, 1);
            }},
        {"horizontal scale",
            [](IPSelect* s, IPVisText* t) {
                TLUndoHorizScale e {100, 0, t};
                return ipTLUndoSaveHorizScales(s, &e, 1);
            },
            [](IPVisText* t) { ipTextSetHorizScale(t, 150); },
            [](IPVisText* t) { EXPECT_NEAR(ipTextGetHorizScale(t), 100, 0.01); }},
        {"first code and font",
            [](IPSelect* s, IPVisText* t) {
                // Code, flags, font and font name travel in one record. The row changes the code
                // and the font, and both must come back from it.
                TLUndoFont v {t->chars->records()[0].code, t->textFlags, t->font, t->fontName};
                return ipTLUndoSave(s, t, &v, sizeof v, IP_TL_UNDO_FONT, 0);
            },
            [](IPVisText* t) {
                t->chars->records()[0].code = 'q';
                t->font = nullptr;
            },
            [](IPVisText* t) {
                EXPECT_EQ(t->chars->records()[0].code, 'a');
                EXPECT_NE(t->font, nullptr);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh character, so values left over from one row cannot make the next
        // one pass.
        IPVisText* t = glyph(pages[0], 'a', 72, 700);
        ipPageAppendVisObj(pages[0], t);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Attribute"), 0);
        ASSERT_EQ(c.save(sel, t), 0);
        c.change(t);
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        // Three records: the begin mark, the one typed record and the end mark.
        IPUndoInfo* info = undoGroup(3);
        ASSERT_NE(info, nullptr);
        c.check(t);
        EXPECT_EQ(info->pageNum, 0);
        ipSelectUndoInfoFree(info);
    }
}

// The first change of a paragraph with a named style gives it a private
// dictionary deriving from the style; undoing that change lets the paragraph
// take the style again unless something else was set in it.
TEST_F(TLUndoTest, ParagraphAttributeUndoFallsBackToTheParentStyle)
{
    for (bool otherKey : {false, true}) {
        SCOPED_TRACE(otherKey ? "another key set before" : "nothing else set");
        IPVis* g = galley(pages[0], {"ab#"});
        TLine* first = ipTLGalleyGetFirstLine(g);
        IPVisText* mark = first->chars[2];
        IPDict* style = ipDictCreateIndirect(doc);
        ipStyleSetName(style, "Type", "Para");
        ipStyleSetName(style, "Name", otherKey ? "Quote" : "Body");
        ipStyleSetName(style, "TextAlign", "Center");
        ASSERT_EQ(ipStyleLoadPara(nullptr, style), 0);
        // The mark now refers to the style dictionary itself. A change written straight into it
        // would alter the style, which is why the first change must give the mark another
        // dictionary.
        ipObjSetDict(style, &mark->props);
        IPObj v;
        // This runs before the group begins, so undoing the group must not take SpaceAfter away.
        // The private dictionary then exists already when the alignment is set.
        if (otherKey) {
            ASSERT_EQ(ipTLSetParaAttrib(first, "SpaceAfter", ipObjSetReal(2, &v)), 0);
        }
        ASSERT_EQ(ipSelectUndoBegin(sel, "Align"), 0);
        ASSERT_EQ(ipTLSetParaAttrib(first, "TextAlign", ipObjSetName("End", &v)), 0);
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        // The mark must have left the shared style. The alignment code is then R for "End", and
        // the undo has to bring it back to C for the style's "Center".
        ASSERT_NE(mark->props.v.dict, style);
        EXPECT_EQ(ipTLGetParaAlignCode(first), 'R');

        IPUndoInfo* info = undoGroup(3);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(ipTLGetParaAlignCode(first), 'C');
        EXPECT_TRUE(info->textChanged);
        if (otherKey) {
            // SpaceAfter still lives in the private dictionary, so it has to stay. The centred
            // alignment is found through its parent, the style.
            ASSERT_NE(mark->props.v.dict, style);
            EXPECT_EQ(ipStyleGetParent(mark->props.v.dict), style);
        } else {
            EXPECT_EQ(mark->props.v.dict, style);
        }
        ipSelectUndoInfoFree(info);
    }
}

TEST_F(TLUndoTest, SparedLinesGoBackAfterTheGalleysLastLine)
{
    IPVis* g = galley(pages[0], {"a#", "b#", "", ""});
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The pointers are kept aside because dropping the lines cuts the chain, after which the last
    // two can no longer be reached from the first.
    std::vector<TLine*> lines;
    for (TLine* l = first; l && l->galley == g; l = l->next)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(ipSelectUndoBegin(sel, "Trim"), 0);
    // The step is recorded while both lines are still linked in, and only then are they dropped.
    ASSERT_EQ(ipTLRecordMakeSpares(lines[2], lines[3]), 0);
    ASSERT_EQ(ipTLGalleyDropLines(lines[2]), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(lines[1]->next, nullptr);
    EXPECT_EQ(ipTLGalleyOf(g)->spareLines, lines[2]);

    IPUndoInfo* info = undoGroup(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ipTLGalleyOf(g)->spareLines, nullptr);
    EXPECT_EQ(lines[1]->next, lines[2]);
    EXPECT_EQ(lines[2]->prev, lines[1]);
    EXPECT_EQ(lines[3]->next, nullptr);
    EXPECT_EQ(ipTLGalleyGetLastLine(g), lines[3]);
    ipSelectUndoInfoFree(info);
}

TEST_F(TLUndoTest, SelectionAndReflowStepsAnswerInTheInformation)
{
    IPVis* g = galley(pages[0], {"abc#"});
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The selection covers "bc": its line, its first and last characters, and a length of 2.
    TLSelection chosen {first, first->chars[1], first->chars[2], 2};
    ASSERT_EQ(ipSelectUndoBegin(sel, "Respace"), 0);
    ASSERT_EQ(ipTLRecordSelection(&chosen), 0);
    ASSERT_EQ(ipTLRecordReflow(&chosen, 2), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // Cleared by hand so that the flag seen after the undo can only have been set by the undo.
    first->changed = 0;
    IPUndoInfo* info = undoGroup(4);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->reflowMode, 2);
    EXPECT_TRUE(info->textChanged);
    EXPECT_TRUE(first->changed);
    ASSERT_TRUE(info->hasSelection);
    auto* back = static_cast<TLSelection*>(info->selection);
    EXPECT_EQ(back->line, first);
    EXPECT_EQ(back->first, chosen.first);
    EXPECT_EQ(back->last, chosen.last);
    EXPECT_EQ(back->length, 2);
    ipSelectUndoInfoFree(info);
}

TEST_F(TLUndoTest, SavingRules)
{
    IPVisText* t = glyph(pages[0], 'a', 72, 700);
    TLUndoSize size {12};
    // Suspended: nothing written, no failure.
    ipSelectUndoSuspend(1, sel);
    EXPECT_EQ(ipTLUndoSave(sel, t, &size, sizeof size, IP_TL_UNDO_SIZE, 0), 0);
    IPVis* g = galley(pages[0], {"a#"});
    // Forcing the snapshot does not override the suspension.
    EXPECT_EQ(ipTLRecordSnapShot(g, 1), 0);
    EXPECT_EQ(ipTLRecordEdit(TL_STEP_INSERT, ipTLGalleyGetFirstLine(g), 0, t), 0);
    ipSelectUndoSuspend(0, sel);
    EXPECT_EQ(sel->undoTop, 0);
    EXPECT_EQ(ipTLGalleyOf(g)->snapshotCount, 0);
    // No store: nothing; no object: 3 with its message; a payload of the
    // wrong size for its kind is refused.
    EXPECT_EQ(ipTLUndoSave(nullptr, t, &size, sizeof size, IP_TL_UNDO_SIZE, 0), 0);
    EXPECT_EQ(ipTLUndoSave(sel, nullptr, &size, sizeof size, IP_TL_UNDO_SIZE, 0), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "No Vis object array for ipTLUndoSave");
    // The size is compared with what the kind requires, so 2 bytes are refused and nothing reaches
    // the stack.
    EXPECT_EQ(ipTLUndoSave(sel, t, &size, 2, IP_TL_UNDO_SIZE, 0), OLK_E_INVALID_ARGUMENT);
    EXPECT_EQ(sel->undoTop, 0);
    // A saved record carries its page, number and the object's box.
    ASSERT_EQ(ipTLUndoSave(sel, t, &size, sizeof size, IP_TL_UNDO_SIZE, 0), 0);
    IPUndoRecord* r = ipSelectUndoPeek(sel);
    EXPECT_EQ(r->page, pages[0]);
    EXPECT_EQ(r->pageNum, 0);
    EXPECT_EQ(r->object, t);
    EXPECT_FLOAT_EQ(static_cast<TLUndoSize*>(r->payload)->size, 12);
    // A wrong page number still gives the page that holds the object.
    ASSERT_EQ(ipTLUndoSave(sel, t, &size, sizeof size, IP_TL_UNDO_SIZE, 1), 0);
    EXPECT_EQ(ipSelectUndoPeek(sel)->page, pages[0]);
}

TEST_F(TLUndoTest, GroupWithoutBeginMarkEmptiesTheStackThenFails)
{
    IPVisText* t = glyph(pages[0], 'a', 72, 700);
    // Three values take part: 1 and 2 are saved in turn and 3 is the current one. The undo goes
    // from 3 to 2 to 1, finds no begin mark and runs out of records, so both changes are undone
    // although the call fails.
    t->stamp = 1;
    ASSERT_EQ(ipTLUndoSave(sel, t, nullptr, 0, IP_TL_UNDO_STAMP, 0), 0);
    t->stamp = 2;
    ASSERT_EQ(ipTLUndoSave(sel, t, nullptr, 0, IP_TL_UNDO_STAMP, 0), 0);
    t->stamp = 3;
    EXPECT_EQ(ipSelectUndo(sel), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_STACK_UNDERFLOW);
    EXPECT_STREQ(olkGetErrorMessage(), "No undos left");
    EXPECT_EQ(sel->undoTop, 0);
    EXPECT_EQ(t->stamp, 1u);
}

TEST_F(TLUndoTest, StepOfAMissingLayerStopsTheGroupWithTheRestKept)
{
    IPVis* g = galley(pages[0], {"ab#"});
    TLine* first = ipTLGalleyGetFirstLine(g);
    IPVisText* t = first->chars[0];
    // As if the layer of tab stops were not there.
    ipTLSetUndoStepHook(TL_STEP_TAB_STOP, nullptr);
    ASSERT_EQ(ipSelectUndoBegin(sel, "Tab"), 0);
    t->stamp = 1;
    ASSERT_EQ(ipTLUndoSave(sel, t, nullptr, 0, IP_TL_UNDO_STAMP, 0), 0);
    // The position 10 is a marker that the hook installed further down looks for.
    ASSERT_EQ(ipTLRecordTabStop(first, nullptr, 10, 0, 0), 0);
    t->stamp = 2;
    ASSERT_EQ(ipTLUndoSave(sel, t, nullptr, 0, IP_TL_UNDO_STAMP, 0), 0);
    t->stamp = 3;
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // From the bottom: begin mark, stamp 1, tab step, stamp 2, end mark.
    EXPECT_EQ(sel->undoTop, 5);
    EXPECT_EQ(ipSelectUndo(sel), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
    // The end mark and the stamp above the step were undone; the step, the
    // stamp below it and the begin mark stay.
    EXPECT_EQ(t->stamp, 2u);
    EXPECT_EQ(sel->undoTop, 3);
    EXPECT_EQ(ipSelectUndoPeek(sel)->kind, IP_TL_UNDO_STEP);
    // Once the layer fills the hook the rest of the group undoes.
    ipTLSetUndoStepHook(TL_STEP_TAB_STOP, [](IPSelect*, const TLUndoStep* s, IPUndoRecord*, IPUndoInfo*) {
        return static_cast<const TLStepTabStop*>(s)->position == 10 ? 0 : 1;
    });
    IPUndoInfo* info = ipSelectUndo(sel);
    ipTLSetUndoStepHook(TL_STEP_TAB_STOP, nullptr);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(sel->undoTop, 0);
    EXPECT_EQ(t->stamp, 1u);
    ipSelectUndoInfoFree(info);
}

TEST_F(TLUndoTest, RecordsOfAReleasedPageAreForgotten)
{
    IPVis* g = galley(pages[1], {"ab#"});
    TLine* first = ipTLGalleyGetFirstLine(g);
    ASSERT_EQ(ipSelectUndoBegin(sel, "Insert"), 0);
    ASSERT_EQ(ipTLRecordSnapShot(g, 0), 0);
    IPVisText* t = glyph(pages[1], 'x', 0, 0);
    ASSERT_EQ(ipTLInsertCharObj(first, 1, t), 0);
    ASSERT_EQ(ipTLRecordEdit(TL_STEP_INSERT, first, 1, t), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    int records = sel->undoTop;
    // This must come before the page is freed, since the records still point to it and its
    // objects.
    ipSelectUndoForgetPage(sel, pages[1]);
    for (int i = 0; i < sel->undoTop; i++) {
        IPUndoRecord* r = sel->undoSlots[i];
        // Forgotten records keep their slots and the marks keep their kind. The stack therefore
        // stays as high as before, and the undo below still counts the full number of records.
        if (r->kind != IP_UNDO_BEGIN && r->kind != IP_UNDO_END) {
            EXPECT_EQ(r->kind, IP_UNDO_FORGOTTEN) << "record " << i;
        }
    }
    ipPageRecordFree(pages[1]);
    // The entry is emptied and the page count lowered so that neither goes on naming the freed
    // page.
    pages[1] = nullptr;
    doc->pageCount = 1;
    // The group undoes without reaching the freed page (ASan would tell).
    IPUndoInfo* info = undoGroup(records);
    ipSelectUndoInfoFree(info);
}

TEST_F(TLUndoTest, StepNames)
{
    const std::pair<int, const char*> cases[] = {{1, "reflow"}, {2, "delete"}, {3, "insert"},
        {4, "snap-shot"}, {5, "selection"}, {6, "galley-bbox"}, {9, "galley-link"}, {10, "new-galley"},
        {11, "make spares"}, {12, "split-galleys"}, {13, "join-galleys"}, {18, "rebuild-galley"},
        {19, "indent"}, {7, "<unknown>"}, {255, "<unknown>"}};
    for (auto [type, name] : cases) {
        // The cast is needed because narrowing an int to uint8_t inside braces does not compile.
        // The values 7 and 255 stand for types without a name.
        TLUndoStep s {static_cast<uint8_t>(type)};
        EXPECT_STREQ(ipTLUndoStepName(&s), name) << type;
    }
    EXPECT_STREQ(ipTLUndoStepName(nullptr), "<NULL>");
}

} // namespace
