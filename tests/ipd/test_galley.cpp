// Galleys on hand-built pages: linking saved chains across pages (and
// refusing links that would loop or share a chain), the last-line rule,
// guessing a galley's alignment, turning a rotated chain upright and back,
// new text boxes and their placeholder, copies and restored break marks.
#include "test_vis_support.h"

#include "global/files/file.h"
#include "ipfontlist.h"
#include "tests/common/files.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlstyle.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Puts three stand-alone pages into the document and builds lines and galleys on them by hand.
// Tests that run several cases set a page's galleys to null between them, so that a case does not
// meet the galleys of the one before.
class GalleyTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // A fatal failure inside install would merely return from install; the wrapper makes it
        // end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(pages.install(doc));
    }
    void TearDown() override
    {
        // The pages come off the document before the base class takes down its own state.
        pages.restore();
        IpdTest::TearDown();
    }

    // A paragraph mark of code 10 (or another marker code) at (x, y).
    IPVisText* mark(IPPage* page, float x, float y, int code = 10)
    {
        IPVisText* t = ipTextMakeParaMark(page, nullptr, nullptr, 12, x, y);
        EXPECT_NE(t, nullptr);
        if (t && code != 10) {
            t->chars->records()[0].code = static_cast<uint16_t>(code);
            t->chars->records()[0].unicode = static_cast<uint16_t>(code);
        }
        return t;
    }
    // A line of `count` marks with its baseline at y.
    TLine* line(IPPage* page, float y, int count = 1)
    {
        // The geometry is set before characters go in. The marks all sit at x = 72, one upon
        // another, so such a line is good for counting characters and reading their codes but not
        // for spacing. A count of 0 gives a line without characters.
        TLine* l = ipTLCreate(page);
        EXPECT_NE(l, nullptr);
        l->startX = l->origin.x = 72;
        l->endX = 300;
        l->baseline = l->origin.y = y;
        l->fontSize = 12;
        for (int i = 0; i < count; i++) {
            IPVisText* t = mark(page, 72, y);
            ipPageAppendVisObj(page, t);
            // Inserting at numChars appends, as the count grows with each insertion. The mark is
            // put among the page's objects first and then joined to the line.
            EXPECT_EQ(ipTLInsertCharObj(l, l->numChars, t), 0);
        }
        return l;
    }
    // A galley of one line on [72 300] x [top - 20, top], with a saved id.
    IPVis* galley(IPPage* page, float top, int32_t id, int chars = 1)
    {
        // The baseline lies 12 below the top, so a galley at 700 has its line at 688 and its box
        // from 700 down to 680. OLKRect takes top, left, bottom, right in that order.
        TLine* l = line(page, top - 12, chars);
        OLKRect box = {top, 72, top - 20, 300};
        EXPECT_NE(ipTLGalleyCreate(l, &box, id), nullptr) << olkGetErrorMessage();
        // The group is reached through the line, which points to its galley once the galley has
        // been created.
        return l->galley;
    }
    // The ids of the galleys met walking the chain from the galley's first
    // line, each change once; stops after 20 so that a loop shows as a long list.
    std::vector<int32_t> chain(IPVis* g)
    {
        std::vector<int32_t> ids;
        IPVis* current = nullptr;
        int steps = 0;
        // The limit counts lines, not galleys. An id is added whenever the galley changes, so one
        // that is met again after another appears twice: a loop of two one-line galleys would give
        // 1, 2, 1, 2 and so on, up to 20 entries.
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && steps < 20; l = l->next, steps++) {
            if (l->galley != current) {
                current = l->galley;
                ids.push_back(ipTLGalleyGetId(current));
            }
        }
        return ids;
    }

    FakePages<3> pages;
};

// Galleys are made first and linked in one pass afterwards, so a galley may name a next one that
// is made later or stands on an earlier page.
TEST_F(GalleyTest, LinkPassJoinsSavedChainsAndRefusesLoopsAndSharedChains)
{
    // The page is an index into pages, and a nextId of 0 means that no galley follows.
    struct Saved {
        int page;
        int32_t id;
        int32_t nextId;
    };
    // Galleys are made in the order listed, which matters when two of them name the same next one.
    // Of 1 and 2, both naming 3, the later made 2 gets the link. In the case of 1 and 2 naming
    // each other, the link from 1 to 2 stands and the one back is refused, so the chain from 1 is
    // 1, 2.
    struct Case {
        const char* name;
        std::vector<Saved> galleys;
        int32_t from; // id of the galley whose chain is checked
        std::vector<int32_t> chain;
    };
    const Case cases[] = {
        {"three pages, made last to first", {{2, 3, 0}, {1, 2, 3}, {0, 1, 2}}, 1, {1, 2, 3}},
        {"three pages, made first to last", {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}}, 1, {1, 2, 3}},
        {"self link", {{0, 5, 5}}, 5, {5}},
        {"two galleys naming each other", {{0, 1, 2}, {1, 2, 1}}, 1, {1, 2}},
        {"two galleys naming one next: the newer links", {{0, 1, 3}, {0, 2, 3}, {1, 3, 0}}, 2, {2, 3}},
        {"a next id naming no galley", {{0, 7, 9}}, 7, {7}},
        {"the smallest integer as next id", {{0, 4, INT_MIN}}, 4, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* from = nullptr;
        std::vector<IPVis*> made;
        for (const Saved& g : c.galleys) {
            // Tops step down by 30 from 700 while a box is 20 high, so galleys on the same page do
            // not overlap.
            IPVis* v = galley(pages[g.page], 700 - 30 * static_cast<float>(made.size()), g.id);
            ASSERT_NE(v, nullptr);
            // The pending id is all that a galley knows of its successor until the link pass looks
            // it up.
            ipTLGalleyOf(v)->pendingNextId = g.nextId;
            made.push_back(v);
            if (g.id == c.from)
                from = v;
        }
        ipDocLinkGalleys(doc);
        EXPECT_EQ(chain(from), c.chain);
        if (std::string(c.name) == "a next id naming no galley") {
            EXPECT_EQ(ipTLGalleyOf(from)->pendingNextId, 9); // stays pending, nothing fails
        }
        // The cases use the same small ids again, so a galley left on a page could be taken for
        // the target of a link in the next case.
        for (IPPage* p : pages)
            p->galleys = nullptr;
    }
}

// The /LastLine key tells how the text of a linked galley ended when it was saved, and the link
// pass adjusts the final paragraph mark to match.
TEST_F(GalleyTest, LastLineKeyOfALinkedGalley)
{
    // The last line starts with two marks of code 10. "LineWrap" removes the final one, as the
    // text runs on; "LineBreak" keeps it but turns its code into 13; "ParaBreak" and a missing key
    // leave both as they were.
    struct Case {
        const char* lastLine; // NULL: no key
        int chars; // left on the galley's last line
        int lastCode;
    };
    const Case cases[] = {{"LineWrap", 1, 10}, {"LineBreak", 2, 13}, {nullptr, 2, 10}, {"ParaBreak", 2, 10}};
    // The id is raised by 10 before use and each case takes two in a row, so the cases have 21 and
    // 22, 31 and 32, 41 and 42, 51 and 52.
    int32_t id = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLine ? c.lastLine : "(none)");
        // Ids of their own: a saved dictionary of an id is found again.
        id += 10;
        IPVis* a = galley(pages[0], 700, id, 2);
        galley(pages[1], 700, id + 1);
        if (c.lastLine) {
            // The key has to be in the galley's dictionary before the link pass runs, since the
            // mark is adjusted there.
            IPDict* dict = ipTLGalleyGetDict(a);
            ASSERT_NE(dict, nullptr);
            IPObj v;
            ASSERT_EQ(ipDictPut(dict, ipNameIntern("LastLine"), ipObjSetName(c.lastLine, &v)), 0);
        }
        ipTLGalleyOf(a)->pendingNextId = id + 1;
        ipDocLinkGalleys(doc);
        TLine* last = ipTLGalleyGetLastTextLine(a);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->numChars, c.chars);
        EXPECT_EQ(ipTLGetUnichar(last, last->numChars - 1), c.lastCode);
        // The link to the next galley hangs on the last line of all, which need not be the last
        // one with text. It must exist whatever the key did to the mark.
        TLine* end = ipTLGalleyGetLastLine(a);
        ASSERT_NE(end->next, nullptr);
        EXPECT_EQ(ipTLGalleyGetId(end->next->galley), id + 1);
        for (IPPage* p : pages)
            p->galleys = nullptr;
    }
}

// The guess is drawn from the left and right edges of the lines, which the test sets directly.
TEST_F(GalleyTest, AlignmentGuessedFromLineEdges)
{
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> edges; // left, right of each line; {0, 0}: a lone paragraph mark
        int align;
    };
    // Edges that differ by half a unit still count as equal and give 'F'. Lines of differing width
    // need a common centre for 'C': 0 to 100, 10 to 90 and 20 to 80 all centre on 50, while 0 to
    // 80 centres on 40, off by a tenth of the widest line, and the result falls back to 'L'.
    const Case cases[] = {
        {"one line", {{0, 100}}, 'L'},
        {"equal edges", {{0, 100}, {0, 100}, {0.5f, 100.5f}}, 'F'},
        {"differing widths about one centre", {{0, 100}, {10, 90}, {20, 80}}, 'C'},
        {"a line 10 per cent off centre", {{0, 100}, {10, 90}, {0, 80}}, 'L'},
        {"only lone paragraph marks after the first line", {{0, 100}, {0, 0}, {0, 0}}, 'L'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(pages[0], 700, 0, 2);
        TLine* prev = ipTLGalleyGetFirstLine(g);
        for (size_t i = 0; i < c.edges.size(); i++) {
            TLine* l = prev;
            if (i > 0) {
                // A right edge of 0 marks the lone paragraph mark. Such a line gets one character
                // and the others two, so that they hold something besides their final mark.
                bool lone = c.edges[i].second == 0;
                l = line(pages[0], 688 - 14 * static_cast<float>(i), lone ? 1 : 2);
                ipTLLink(prev, l);
                // The line joins an existing galley by hand, so its galley pointer is set here
                // along with the link.
                l->galley = g;
            }
            OLKRect r = {700 - 14 * static_cast<float>(i), 72 + c.edges[i].first,
                690 - 14 * static_cast<float>(i), 72 + c.edges[i].second};
            // This replaces the box that came from the marks, which all sit at x = 72 and would
            // give the lines the same left edge. It has to follow the insertion of the characters.
            quadFromRect(&l->quad, &r);
            prev = l;
        }
        EXPECT_EQ(ipTLGalleyGuessAlign(g), c.align);
        pages[0]->galleys = nullptr;
    }
}

// Unrotate and rerotate calls come in pairs that may nest, with a depth counter in the galley; the
// outermost pair alone turns anything.
TEST_F(GalleyTest, RotatedChainIsTurnedUprightOnceForNestedPairs)
{
    // An angle of half a degree is left as it is, so for that row the angle stays at 0.5 through
    // the whole sequence.
    struct Case {
        double angle;
        bool turned;
    };
    const Case cases[] = {{30, true}, {0.5, false}, {90, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        IPVis* g = galley(pages[0], 700, 0);
        IPMatrix m;
        OLKPoint origin = {0, 0};
        // The turn is about the page's origin, not the galley's corner, so the galley moves as
        // well as tilts. The check of the corners at the end therefore covers position and angle.
        ipMatrixMakeRotation(&m, degToRad(c.angle), &origin);
        ASSERT_EQ(ipTLGalleyTransform(pages[0], g, 1.0f, &m), 0);
        OLKQuad before = g->quad;
        TLine* first = ipTLGalleyGetFirstLine(g);
        // The second call finds the chain upright and must leave the remembered angle alone. Were
        // it to store the current angle of 0, the 30 or 90 degrees could not be restored.
        ipTLChainUnrotate(first);
        ipTLChainUnrotate(first);
        double upright = c.turned ? 0 : c.angle;
        EXPECT_NEAR(quadGetAngle(&g->quad), upright, 0.01);
        // The galley keeps the angle it was turned by, which the closing rerotate needs; 0 stands
        // for a chain that was not turned.
        EXPECT_NEAR(ipTLGalleyOf(g)->unrotatedAngle, c.turned ? c.angle : 0, 0.01);
        ipTLChainRerotate(first);
        EXPECT_NEAR(quadGetAngle(&g->quad), upright, 0.01); // the inner pair turns nothing
        ipTLChainRerotate(first);
        EXPECT_NEAR(quadGetAngle(&g->quad), c.angle, 0.01);
        EXPECT_EQ(ipTLGalleyOf(g)->unrotateDepth, 0);
        // Two opposite corners must return to where they were before the first call, within the
        // rounding of two rotations.
        EXPECT_NEAR(g->quad.ll.x, before.ll.x, 0.01);
        EXPECT_NEAR(g->quad.ur.y, before.ur.y, 0.01);
        // An unpaired rerotate does nothing.
        ipTLChainRerotate(first);
        EXPECT_NEAR(quadGetAngle(&g->quad), c.angle, 0.01);
        pages[0]->galleys = nullptr;
    }
}

// A new box has to be ready for typing: one invisible mark to carry the attributes, and enough
// empty lines to fill its height.
TEST_F(GalleyTest, NewTextBoxHoldsOneParagraphMarkAndLinesToItsBottom)
{
    OLKRect rect = {700, 72, 600, 300};
    // The rectangle runs from 700 down to 600 and from 72 to 300; the box must keep these numbers
    // exactly, as checked below.
    TLine* first = ipTLCreateTextBox(pages[0], &rect, 0, nullptr, nullptr);
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    IPVis* g = first->galley;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(pages[0]->galleys->group, g); // the newest galley heads the list
    EXPECT_GT(ipTLGalleyGetId(g), 0);
    OLKRect box;
    ASSERT_EQ(ipTLGalleyGetBBox(g, &box), 1);
    EXPECT_FLOAT_EQ(box.top, 700);
    EXPECT_FLOAT_EQ(box.bottom, 600);
    EXPECT_FLOAT_EQ(box.left, 72);
    EXPECT_FLOAT_EQ(box.right, 300);
    EXPECT_EQ(first->numChars, 1);
    EXPECT_TRUE(ipTLEndsPara(first));
    // No font was passed in, and the font of the mark carries the flag for one that cannot be
    // used.
    EXPECT_NE(ipFontGetTypeFlags(static_cast<IPFont*>(first->chars[0]->font)) & IP_FONT_UNUSABLE, 0);
    // Baselines from 688 down by 14.4 while above the bottom: 7 lines.
    EXPECT_EQ(ipTLGalleyCountAllLines(g), 7);
    EXPECT_FLOAT_EQ(first->baseline, 688);
    // The mark counts as a character, so the galley is not empty, but it does not count as a
    // visible one.
    EXPECT_TRUE(ipTLGalleyIsEmpty(g) == 0);
    EXPECT_EQ(ipTLGalleyCountVisibleChars(g), 0);
    EXPECT_EQ(ipTLGetAlign(first), 'L');
    // The mark is the galley group's child.
    EXPECT_EQ(ipVisGetParent(first->chars[0]), g);
}

// An empty line at the head of a chain gets a paragraph mark if Times New Roman can be found among
// the installed fonts, and otherwise stays without characters.
TEST_F(GalleyTest, PlaceholderOfAnEmptyChainHeadNeedsTimesNewRoman)
{
    // The installed faces: Liberation (Times New Roman's metric twin, through
    // the machine's aliases) or DejaVu alone (nothing answers to the name).
    struct Case {
        const char* folder;
        int chars;
    };
    const Case cases[]
        = {{"/usr/share/fonts/truetype/liberation2", 1}, {"/usr/share/fonts/truetype/dejavu", 0}};
    // The folder is declared outside the loop because the font cache directory is set once and
    // used by both cases.
    quarntest::TempDir cache;
    ASSERT_EQ(ipSetFontCacheDir(cache.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The skip leaves the whole test, so a missing first folder means that the second case
        // does not run either.
        if (!olkFileExists(c.folder))
            GTEST_SKIP() << c.folder << " is not installed";
        const char* folders[] = {c.folder};
        int count = 0;
        // The list of the case before is dropped first; otherwise its Liberation faces could still
        // answer to the name in the DejaVu case.
        ipDocSetInstalledFontList(doc, nullptr, 0);
        ASSERT_NE(ipCreateInstalledFontList(folders, 1, doc, &count, nullptr), nullptr);
        TLine* l = line(pages[0], 688, 0);
        // The galley is put together by hand so that its chain has no characters at all. Group,
        // entry and line must point to one another before the placeholder is added.
        IPVisGalley* g = ipTLGalleyOf(ipVisCreate(pages[0]->arena, IP_VIS_TEXT_GALLEY, nullptr));
        ASSERT_NE(g, nullptr);
        Galley entry {};
        entry.group = g;
        entry.firstLine = l;
        g->galley = &entry;
        l->galley = g;
        ipTLGalleyAddPlaceholder(l);
        ASSERT_EQ(l->numChars, c.chars);
        if (c.chars) {
            EXPECT_TRUE(ipTLEndsPara(l));
            // An added mark must also hang under the galley's group and bring paragraph attributes
            // with it, which the line had no character to hold before.
            EXPECT_EQ(g->firstChild, l->chars[0]);
            EXPECT_NE(ipTLGetParaAttribs(l), nullptr);
        }
        // The entry is a local of this pass through the loop, so the group must let go of it
        // before it goes out of scope.
        g->galley = nullptr;
    }
}

// A copy is a galley in its own right, with its own id, characters and dictionary, and it is
// listed on the page it was copied to.
TEST_F(GalleyTest, CopiesGetNewIdsAndEmptyGalleysAreRefused)
{
    IPVis* g = galley(pages[0], 700, 0, 2);
    ASSERT_NE(ipTLGalleyGetDict(g), nullptr);
    IPVis* copy = ipTLGalleyCopy(pages[1], pages[1]->arena, g, 0);
    ASSERT_NE(copy, nullptr) << olkGetErrorMessage();
    EXPECT_NE(ipTLGalleyGetId(copy), ipTLGalleyGetId(g));
    EXPECT_GT(ipTLGalleyGetId(copy), 0);
    TLine* l = ipTLGalleyGetFirstLine(copy);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->numChars, 2);
    // The characters must be new objects; sharing them would let an edit of the copy change the
    // source.
    EXPECT_NE(l->chars[0], ipTLGalleyGetFirstLine(g)->chars[0]);
    EXPECT_EQ(l->page, pages[1]);
    EXPECT_EQ(pages[1]->galleys->group, copy);
    // The id in the copied dictionary has to follow the new one, or the copy would be saved under
    // the id of its source.
    IPObj* id = ipDictGetQuietStr(ipTLGalleyOf(copy)->dict, "ID", IPOBJ_INT);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->v.i, ipTLGalleyGetId(copy));

    OLKRect rect = {500, 72, 400, 300};
    TLine* box = ipTLCreateTextBox(pages[0], &rect, 12, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    // A new box always comes with its paragraph mark, so the count is set to 0 by hand to get a
    // galley without characters.
    box->numChars = 0; // a galley without characters
    // Clearing the error first makes sure that the code and message checked below come from the
    // refused copy.
    olkClearError();
    EXPECT_EQ(ipTLGalleyCopy(pages[1], pages[1]->arena, box->galley, 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Cannot copy empty galley");
}

// While text is read, a break is noted on the first character after it. Creating the galley turns
// such notes into real marks at the end of the line before.
TEST_F(GalleyTest, BreakMarksReadBeforeALineBecomeLineEnds)
{
    // The previous line starts with one character. Two line breaks add two marks and make it 3
    // characters long; a positioning space at the end is turned into the mark instead, so the line
    // stays at 1.
    struct Case {
        const char* name;
        uint16_t flags;
        int breaks;
        bool spacerEnd; // the previous line ends in a 0xFFFE space
        int chars; // of the previous line afterwards
        int lastCode;
    };
    const Case cases[] = {
        {"paragraph break", IP_RUN_PARA_BREAK, 1, false, 2, 10},
        {"line break", IP_RUN_LINE_BREAK, 1, false, 2, 13},
        {"two line breaks", IP_RUN_LINE_BREAK, 2, false, 3, 13},
        {"positioning space turns into the mark", IP_RUN_PARA_BREAK, 1, true, 1, 10},
        {"no break", 0, 0, false, 1, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* a = line(pages[0], 688, 1);
        CharRecord& r = a->chars[0]->chars->records()[0];
        // The mark that the helper made becomes an ordinary letter or the positioning space. Its
        // text flags are cleared too, so that nothing left from the paragraph mark says that the
        // line already ends a paragraph.
        r.code = r.unicode = c.spacerEnd ? 0xFFFE : 'x';
        a->chars[0]->textFlags = 0;
        TLine* b = line(pages[0], 674, 1);
        ipTLLink(a, b);
        // The break is recorded on the second line's first character, with the kind in the run
        // flags and the number in lineBreaks.
        b->chars[0]->runFlags = c.flags;
        b->chars[0]->lineBreaks = static_cast<uint8_t>(c.breaks);
        OLKRect box = {700, 72, 660, 300};
        ASSERT_NE(ipTLGalleyCreate(a, &box, 0), nullptr);
        EXPECT_EQ(a->numChars, c.chars);
        EXPECT_EQ(ipTLGetUnichar(a, a->numChars - 1), c.lastCode);
        // The notes must be gone once the marks exist, otherwise a later pass over the lines could
        // add the marks again.
        EXPECT_EQ(b->chars[0]->runFlags & (IP_RUN_PARA_BREAK | IP_RUN_LINE_BREAK), 0);
        pages[0]->galleys = nullptr;
    }
}

// Ids come from the document, so they may be any 32-bit integer. The smallest one has no positive
// counterpart in 32 bits, which matters because a page refers to its galleys by negated id.
TEST_F(GalleyTest, HostileIdsAreNeitherFoundNorMade)
{
    galley(pages[0], 700, 0);
    EXPECT_EQ(ipPageHasGalleyId(pages[0], INT_MIN), 0);
    EXPECT_EQ(ipTLGalleyCreateEmpty(pages[0], INT_MIN), nullptr);
    EXPECT_EQ(ipTLGalleyCreateEmpty(pages[0], 77), nullptr); // no saved dictionary
    int32_t id = ipTLGalleyGetId(pages[0]->galleys->group);
    // The negated id of a galley that is on the page must be found, which shows that the refusals
    // above are not just a lookup that fails for everything.
    EXPECT_EQ(ipPageHasGalleyId(pages[0], -id), 1);
}

} // namespace

namespace {

// Creating a galley walks on through the linked lines, so it must end up with its own column even
// though the second column is already chained to it.
TEST_F(GalleyTest, ChainedRunsMadeFirstToLastKeepTheirOwnBoxes)
{
    // Two columns of one chain: the first galley is made while every line of
    // the chain still counts as its own.
    TLine* a1 = line(pages[0], 688, 2);
    TLine* a2 = line(pages[0], 674, 2);
    TLine* b1 = line(pages[0], 688, 2);
    ipTLLink(a1, a2);
    ipTLLink(a2, b1);
    // The second column starts as a copy of the first in place. Shifting the text matrix by 300
    // takes its marks from x = 72 to 372; they are laid out again, and after that the line's box
    // is computed from them.
    for (IPVisText* t : {b1->chars[0], b1->chars[1]}) {
        t->textMatrix.e += 300;
        ipTextLayout(t, nullptr, nullptr);
    }
    ipTLComputeBBox(b1);
    OLKRect left = {700, 72, 670, 200}, right = {700, 372, 670, 500};
    // The order is the point of the case: when the first galley is made, b1 has no galley of its
    // own yet. The second creation has to take b1 over from the chain and leave a2 with the first.
    ASSERT_NE(ipTLGalleyCreate(a1, &left, 0), nullptr);
    ASSERT_NE(ipTLGalleyCreate(b1, &right, 0), nullptr);
    EXPECT_NE(a1->galley, b1->galley);
    EXPECT_EQ(a2->galley, a1->galley);
    EXPECT_LT(a1->galley->bbox.right, 300); // not stretched over the second column
    EXPECT_GT(b1->galley->bbox.left, 300);
    EXPECT_EQ(
        chain(a1->galley), (std::vector<int32_t> {ipTLGalleyGetId(a1->galley), ipTLGalleyGetId(b1->galley)}));
    // The second galley's characters are its own group's children.
    EXPECT_EQ(ipVisGetParent(b1->chars[0]), b1->galley);
    EXPECT_EQ(ipVisGetParent(a2->chars[1]), a1->galley);
}

// A galley without text leaves nothing on the page to rebuild it from, so it is restored from its
// saved dictionary through the page's list of ids.
TEST_F(GalleyTest, SavedEmptyGalleysComeBackOnceFromTheirDictionaries)
{
    doc->structureValid = 1;
    IPDict* dict = ipDictCreate(doc);
    IPObj v;
    ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("Galley", &v));
    ipDictPut(dict, ipNameIntern("ID"), ipObjSetInt(5, &v));
    // The saved box is a PDF rectangle in the order left, bottom, right, top, unlike OLKRect,
    // which starts with the top.
    IPArray* box = ipArrayCreate(doc, 0);
    for (float f : {72.0f, 600.0f, 300.0f, 700.0f})
        ipArrayAppend(box, ipObjSetReal(f, &v));
    ipDictPut(dict, ipNameIntern("BBox"), ipObjSetArray(box, &v));
    // The dictionary has to be registered under its kind before the page is asked for its galleys,
    // because the id is resolved through that collection.
    ASSERT_EQ(ipStyleAddToKind("Galley", dict), 0);
    ASSERT_EQ(ipStyleFindGalley(doc, 5), dict);
    // GIDArray: the empty galley twice, a hostile id, and an id with no dictionary.
    IPArray* ids = ipArrayCreate(doc, 0);
    // An empty galley is listed by its negated id, so -5 stands for the dictionary with /ID 5.
    for (int id : {-5, -5, INT_MIN, -9})
        ipArrayAppend(ids, ipObjSetInt(id, &v));
    pages[0]->galleyIds = ids;
    ipPageCreateEmptyGalleys(pages[0]);
    int count = 0;
    for (Galley* e = pages[0]->galleys; e; e = e->next)
        count++;
    // One galley comes from four entries: the second -5 finds the galley already there, the
    // smallest integer is refused, and -9 has no dictionary to build from.
    ASSERT_EQ(count, 1);
    IPVis* g = pages[0]->galleys->group;
    EXPECT_EQ(ipTLGalleyGetId(g), 5);
    EXPECT_TRUE(ipTLGalleyIsEmpty(g));
    EXPECT_EQ(ipTLGalleyOf(g)->fromSaved, 1);
    OLKRect r;
    ASSERT_EQ(ipTLGalleyGetBBox(g, &r), 1);
    EXPECT_FLOAT_EQ(r.top, 700);
    EXPECT_FLOAT_EQ(r.bottom, 600);
    // Filled with lines 1.2 x 12 apart from 688 while above the bottom.
    TLine* last = ipTLGalleyGetLastLine(g);
    // The baselines run 688, 673.6, 659.2, 644.8, 630.4, 616, 601.6 and 587.2. The eighth is the
    // first one under the bottom at 600 and is kept, which makes one line more than a new text box
    // of the same size has.
    EXPECT_EQ(ipTLGalleyCountAllLines(g), 8);
    EXPECT_LE(last->baseline, 600);
    EXPECT_GT(last->prev->baseline, 600);
    pages[0]->galleyIds = nullptr;
}

// Lines under the galley's box are taken out of the chain and kept as spares, and text on them
// moves to what follows in the chain.
TEST_F(GalleyTest, TrimmingKeepsTextAndSparesEmptyLines)
{
    // With one mark below the box, the line after the galley ends up with 2 characters, its own
    // and the one pushed on; with none it keeps its 1. Both cases drop the same two lines.
    struct Case {
        const char* name;
        int belowChars; // characters of the line below the box
        int linesLeft;
        int spares;
        int nextChars; // characters of the chain after the galley afterwards
    };
    // Text below the box is pushed on to the line after the galley, so the
    // chain keeps it when the lines are dropped.
    const Case cases[] = {{"empty lines below the box go", 0, 1, 2, 1}, {"text below the box goes on", 1, 1, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(pages[0], 700, 0);
        TLine* first = ipTLGalleyGetFirstLine(g);
        // The box ends at 680, so the first line at 688 stays while those at 650 and 636 lie under
        // it.
        TLine* below = line(pages[0], 650, c.belowChars);
        TLine* further = line(pages[0], 636, 0);
        ipTLLink(first, below);
        ipTLLink(below, further);
        // Lines linked by hand do not yet belong to the galley, and trimming concerns the galley's
        // own lines, so both are assigned to it. The line on the second page stays outside.
        below->galley = further->galley = g;
        TLine* next = line(pages[1], 700, 1);
        ipTLLink(further, next);
        ipTLGalleyTrimToBox(g);
        EXPECT_EQ(ipTLGalleyCountAllLines(g), c.linesLeft);
        EXPECT_EQ(ipTLGalleyOf(g)->spareCount, c.spares);
        // With the two lines gone, the links must close over the gap in both directions, or a walk
        // along the chain would stop or stray into a spare line.
        EXPECT_EQ(ipTLGalleyGetLastLine(g)->next, next);
        EXPECT_EQ(next->prev, ipTLGalleyGetLastLine(g));
        int after = 0;
        for (TLine* l = ipTLGalleyGetLastLine(g)->next; l; l = l->next)
            after += l->numChars;
        EXPECT_EQ(after, c.nextChars);
        if (c.spares) {
            // A new line reuses a spare one.
            TLine* spare = ipTLGalleyOf(g)->spareLines;
            // The head of the spare list was noted before the call, because adding the line takes
            // it off that list. It must go in between the galley's last line and the chain that
            // follows.
            ASSERT_EQ(ipTLGalleyAddLine(g), 0);
            EXPECT_EQ(ipTLGalleyGetLastLine(g), spare);
            EXPECT_EQ(spare->next, next);
        }
        pages[0]->galleys = nullptr;
    }
}

// When a galley is scaled, lengths in the paragraph attributes have to grow with the text, while
// values that are ratios must not.
TEST_F(GalleyTest, ScalingAGalleyScalesItsParagraphMeasures)
{
    // "Exactly" and "AtLeast" hold a length, so 14 becomes 28 at factor 2. "Auto" holds a multiple
    // of the font size, so 1.2 stays 1.2.
    struct Case {
        const char* leadingMode;
        float leading; // afterwards
    };
    const Case cases[] = {{"Exactly", 28}, {"AtLeast", 28}, {"Auto", 1.2f}};
    // The counter is static so that the lambda can reach it without a capture.
    static int tabScales = 0;
    ipTLSetScaleTabsHook([](IPVis*, float) { tabScales++; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leadingMode);
        IPVis* g = galley(pages[0], 700, 0);
        TLine* first = ipTLGalleyGetFirstLine(g);
        IPDict* para = ipDictCreate(doc);
        IPObj v;
        ipDictPut(para, ipNameIntern("StartIndent"), ipObjSetReal(10, &v));
        // This one is stored as an integer on purpose, to check that integers scale as reals do,
        // from 3 to 6.
        ipDictPut(para, ipNameIntern("SpaceAfter"), ipObjSetInt(3, &v));
        ipDictPut(para, ipNameIntern("LeadingMode"), ipObjSetName(c.leadingMode, &v));
        ipDictPut(para, ipNameIntern("Leading"),
            ipObjSetReal(std::string(c.leadingMode) == "Auto" ? 1.2f : 14, &v));
        ipObjSetDict(para, &first->chars[0]->props);
        OLKRect box = {700, 72, 680, 300};
        // The box computed from the mark is replaced by round numbers, in the quad as well as the
        // bounding box, so that the doubled edges are known: 700 becomes 1400 and 300 becomes 600.
        quadFromRect(&g->quad, &box);
        g->bbox = box;
        IPMatrix m = {2, 0, 0, 2, 0, 0};
        tabScales = 0;
        // The factor for the measures is passed apart from the matrix, and the two must agree; the
        // rotation test passes 1 with a matrix that does not scale.
        ASSERT_EQ(ipTLGalleyTransform(pages[0], g, 2, &m), 0);
        EXPECT_EQ(tabScales, 1);
        EXPECT_NEAR(ipTLGetParaReal(first, "StartIndent"), 20, 0.001);
        EXPECT_NEAR(ipTLGetParaReal(first, "SpaceAfter"), 6, 0.001);
        EXPECT_NEAR(ipTLGetParaReal(first, "Leading"), c.leading, 0.001);
        EXPECT_FLOAT_EQ(g->bbox.top, 1400);
        EXPECT_FLOAT_EQ(g->bbox.right, 600);
        // The line's origin must still coincide with its first character after both have moved.
        EXPECT_FLOAT_EQ(first->origin.x, first->chars[0]->textMatrix.e);
        pages[0]->galleys = nullptr;
    }
    // The hook is global, so it is removed here, or galleys scaled by later tests would still call
    // the lambda.
    ipTLSetScaleTabsHook(nullptr);
}

} // namespace

namespace {

// Builds one chain over three pages, then asks for its galleys, for the pages it links to, and for
// it to be cut at a page.
TEST_F(GalleyTest, PageHooksFollowAChainAcrossPages)
{
    IPVis* g1 = galley(pages[0], 700, 31);
    IPVis* g2 = galley(pages[1], 700, 32);
    IPVis* g3 = galley(pages[2], 700, 33);
    ipTLGalleyOf(g1)->pendingNextId = 32;
    ipTLGalleyOf(g2)->pendingNextId = 33;
    ipDocLinkGalleys(doc);
    ASSERT_EQ(chain(g1), (std::vector<int32_t> {31, 32, 33}));
    int n = 0;
    // The walk starts from the last galley on purpose: the result must still begin with the head
    // of the chain. The page argument -1 asks for galleys on all pages.
    IPVis** list = ipTLGetGalleys(ipTLGalleyGetFirstLine(g3), -1, &n, 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(list[0], g1);
    EXPECT_EQ(list[2], g3);
    // The returned array belongs to the caller and is released with free; the galleys in it are
    // not.
    std::free(list);
    list = ipTLGetGalleysOnPage(ipTLGalleyGetFirstLine(g1), 1, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], g2);
    std::free(list);
    // The middle galley heads its chain on its page and links to both neighbours' pages.
    ipTLGalleyNumberChains(pages[1]);
    EXPECT_EQ(pages[1]->galleys->chainMark, -1);
    int32_t linked[3] = {-1, -1, -1};
    // The next page comes first and the previous one second, so the middle galley reports 2 and
    // then 0.
    ASSERT_EQ(ipTLGalleyGetLinkedPages(pages[1]->galleys, linked), 2);
    EXPECT_EQ(linked[0], 2);
    EXPECT_EQ(linked[1], 0);
    // Deleting the last page cuts the chain there.
    ipPageTrimGalleyLinks(pages[1], 2);
    EXPECT_EQ(chain(g1), (std::vector<int32_t> {31, 32}));
    // The cut must be made on both sides; a line on the removed page that still pointed back would
    // lead into a chain that no longer knows it.
    EXPECT_EQ(ipTLGalleyGetFirstLine(g3)->prev, nullptr);
}

} // namespace
