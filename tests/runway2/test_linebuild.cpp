// Line building on hand-made words and lines of a small page: the text and
// word limits of a line, table cells, the text-object tests, superscripts
// and subscripts kept on their line (and those refused), vertical rules
// crossed by bullets and dot leaders, accents drawn apart, text set along a
// curve, the gap limits with and without Article Sorting, a raised footnote
// number in front of its text, small raised words placed in front of a line,
// the scripts marked on a finished line, the modal baseline, and the leader
// and last-unit tests; then words of a generated page, and thin-image rules
// of a real page.
//
// Every word is a text object of one character record at the word's origin
// (its baseline), laid out in a box from 0.2 size below the baseline to 0.8
// size above it, 0.5 size wide per unit.
#include "analysis_test_support.h"

#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/fontstats.h"
#include "runway2/linebuild.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds a word record together with the text and text object its pointers lead to. The record's
// text pointer aims into the string beside it, so a HandWord must stay at one address once filled;
// the fixture therefore keeps each one behind a unique_ptr.
struct HandWord {
    WordRecord record {};
    std::u16string text;
    IPVisText* vis = nullptr;
    ~HandWord()
    {
        // The characters hang from the text object, so they have to go before the object that
        // holds their only pointer.
        if (vis)
            std::free(vis->chars);
        std::free(vis);
    }
};

// A small display tree linked by hand: a group's first child has the group
// as prev, the page's objects follow a head record.
struct HandTree {
    IPVis head {};
    // Only the groups and paths made here are listed. The words' text objects are linked into the
    // same tree but belong to their HandWord, which frees them; adding them here would free them
    // twice.
    std::vector<IPVis*> owned;
    ~HandTree()
    {
        for (IPVis* v : owned)
            std::free(v);
    }
    // Links the list in drawing order behind the given node. A group reaches its first child
    // through firstChild, so its next must stay free for its own sibling: chain(g, {a, b}) sets
    // a.prev = g, b.prev = a and a.next = b but leaves g.next alone, and a later chain(&head, {g,
    // c}) sets g.next = c.
    static void chain(IPVis* before, std::initializer_list<IPVis*> list)
    {
        for (IPVis* v : list) {
            v->prev = before;
            if (before->kind != IP_VIS_GROUP || static_cast<IPVisGroup*>(before)->firstChild != v)
                before->next = v;
            before = v;
        }
    }
    // The list must hold at least one child, since its first element is read without a test.
    IPVis* group(int kind, std::initializer_list<IPVis*> children)
    {
        auto* g = static_cast<IPVisGroup*>(ipVisCreate(nullptr, IP_VIS_GROUP, nullptr));
        owned.push_back(g);
        g->groupKind = static_cast<uint8_t>(kind);
        // This must be set before chain() runs, because chain() compares firstChild with the node
        // it links to decide whether the group's next is written.
        g->firstChild = *children.begin();
        chain(g, children);
        return g;
    }
    IPVis* path(int paintOp)
    {
        auto* p = static_cast<IPVisPath*>(ipVisCreate(nullptr, IP_VIS_PATH, nullptr));
        owned.push_back(p);
        p->paintOp = static_cast<int16_t>(paintOp);
        // Every path gets the same box, so two clips built by clip() have equal shapes. The case
        // that compares clipping and still expects a join depends on that.
        p->bbox = {110, 100, 90, 130};
        return p;
    }
    // A clip is a group whose first child is the clipping path and whose second is what it clips.
    IPVis* clip(IPVis* content) { return group(IP_GROUP_CLIP, {path(IP_PAINT_CLIP), content}); }
    void page(std::initializer_list<IPVis*> list) { chain(&head, list); }
};

// Owns the hand-made page and everything on it. A case calls word() for each word, line() or
// append() to put words on a line, and reset() before the next case. Words, lines and trees pile
// up until TearDown(), so pointers taken in one case stay valid through the rest of the test.
class LineBuildTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        reset();
    }
    void TearDown() override
    {
        // The trees free just their own nodes and do not follow links, so the words' text objects
        // are still there for words.clear() to free.
        trees.clear();
        words.clear();
        lines.clear();
        docStatsFree(doc.stats);
        OpenTest::TearDown();
    }
    // A fresh page and document state (the words and lines stay until the end).
    void reset()
    {
        DocStats* stats = doc.stats;
        // The footnote texts are separate allocations. They must be freed before the count drops
        // to 0, or nothing would lead to them any more. The statistics object itself is kept and
        // reused.
        for (int i = 0; i < stats->footnoteCount; i++)
            std::free(stats->footnotes[i].text);
        stats->footnoteCount = 0;
        // The size that a raised number is measured against: with 10 a number of size 6 can be
        // marked as a superscript, and one case lowers this to 5 to see the mark withheld.
        stats->bodySize = 10;
        doc.features = 0;
        doc.xFeatures = 0;
        ipDoc.galleyNode = 0;
        doc.ipDoc = &ipDoc;
        // A new page drops every pointer the last case may have left in it: the rule list, the two
        // cells, the line tail and the quarter-turn mapping. Settings of a case must therefore be
        // made after reset().
        page = OLKPage {};
        page.doc = &doc;
        // The order is top, left, bottom, right. The width of 4000 leaves room for the longest
        // lines: 490 units of size 10 run from 100 to 2550.
        page.mediaBox = {800, 0, 0, 4000};
        page.cropBox = page.mediaBox;
        rule = PageRule {};
    }

public:
    // Builds a word whose quad, bounds and character origin agree. With u"text", x 112, baseline
    // 100 and size 12 the width is 0.5 * 12 * 4 = 24, so the box runs from 112 to 136 and from
    // 97.6 to 109.6. An angle turns the quad about the origin, and the bounds are then taken from
    // the turned quad.
    WordRecord* word(const std::u16string& text, float x, float baseline, float size, float angle = 0)
    {
        auto owned = std::make_unique<HandWord>();
        owned->text = text;
        auto* t = static_cast<IPVisText*>(ipVisCreate(nullptr, IP_VIS_TEXT, nullptr));
        EXPECT_NE(t, nullptr);
        owned->vis = t;
        t->chars = charStringCreate(1, nullptr);
        t->chars->count = 1;
        OLKPoint origin {x, baseline};
        float width = 0.5f * size * static_cast<float>(text.size());
        OLKPoint end {x + width, baseline};
        ipCharSetPoints(&t->chars->records()[0], &origin, &end);
        double radians = angle * M_PI / 180.0;
        float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
        // The matrix carries both size and angle: at angle 0 it scales by the size alone, at 90
        // degrees the text's direction points up the page. The last two numbers place the origin
        // on the baseline.
        t->textMatrix = {size * c, size * s, -size * s, size * c, x, baseline};
        OLKRect box {baseline + 0.8f * size, x, baseline - 0.2f * size, x + width};
        OLKQuad quad;
        quadFromRect(&quad, &box);
        ipQuadRotateAbout(&quad, angle, x, baseline);
        t->quad = quad;
        WordRecord& w = owned->record;
        w.vis = t;
        w.fontSize = size;
        w.quad = quad;
        quadGetBounds(&w.bounds, &quad);
        // Points into the string kept by the HandWord. Moving the unique_ptr into the list moves
        // no characters, so both this pointer and the returned record stay good.
        w.text = owned->text.data();
        words.push_back(std::move(owned));
        return &w;
    }

    // A line made as the word scan makes one: separators, sizes, quad union.
    AnalysisLine* line(std::initializer_list<WordRecord*> list)
    {
        lines.push_back(std::make_unique<AnalysisLine>());
        AnalysisLine* l = lines.back().get();
        // The line carries its page, through which the rules, cells and document settings of a
        // case are reached; wordFitsLine() gets no page of its own.
        l->page = &page;
        for (WordRecord* w : list)
            append(l, w);
        // markLineScripts() is handed the page and not a line, so the line under test has to be
        // the page's last one. Each call of line() replaces it.
        page.lineTail = l;
        return l;
    }
    // Adds a word and keeps the line's totals in step. It applies no limit on words or text, which
    // lets cases build lines right at the limits that wordFitsLine() and tryPrefixWord() enforce.
    static void append(AnalysisLine* l, WordRecord* w)
    {
        // Counts the units this word brings, its separator included, so that the size sum weighs
        // every unit of the text. "Note" and "text" at size 10 give 4 * 10 and then 5 * 10, a sum
        // of 90 over 9 units.
        int added = 0;
        if (l->wordCount > 0) {
            l->text[l->textLength++] = LINE_WORD_BREAK;
            added++;
        }
        for (const IChar* p = w->text; *p; p++, added++)
            l->text[l->textLength++] = *p;
        l->text[l->textLength] = 0;
        l->charSizeSum += static_cast<float>(added) * w->fontSize;
        if (l->wordCount == 0) {
            l->quad = w->quad;
            l->startFontSize = w->fontSize;
        } else {
            // The union is built aside because the line's quad is also one of its inputs.
            OLKQuad joined;
            quadUnion(&joined, &l->quad, &w->quad);
            l->quad = joined;
        }
        // A word already marked as a script leaves the line's size alone, so a small superscript
        // does not become the size that the next word is compared with. startFontSize, in
        // contrast, takes the first word's size whatever its mark.
        if (!w->scriptMark)
            l->fontSize = w->fontSize;
        // The marks run parallel to the words, so both are stored at the same index before the
        // count goes up.
        l->scriptMarks[l->wordCount] = w->scriptMark;
        l->words[l->wordCount++] = w;
    }
    static OLKRect boundsOf(const AnalysisLine* l)
    {
        OLKRect r;
        quadGetBounds(&r, &l->quad);
        return r;
    }
    // A vertical rule of the page from (x, top) down to (x, bottom).
    void verticalRule(float x, float top, float bottom)
    {
        // The page points at the fixture's one rule, so a second call replaces the first rule
        // instead of adding to it.
        rule = PageRule {x, top, x, bottom, 0, nullptr};
        page.verticalRules = &rule;
    }

    OLKDoc doc {};
    IPDoc ipDoc {};
    OLKPage page {};
    PageRule rule {};
    // Just the addresses of these matter: a case tells "same cell" from "other cell" by which
    // pointer it gives the page, and the contents stay zero.
    TableCell cells[2] {};
    std::vector<std::unique_ptr<HandWord>> words;
    std::vector<std::unique_ptr<AnalysisLine>> lines;
    std::vector<std::unique_ptr<HandTree>> trees;
};

// What a case sets up: the line, the word offered to it, and the word whose
// script mark is checked (the word itself unless named).
struct LineScene {
    AnalysisLine* line;
    WordRecord* word;
    // Needed where the test changes a word already on the line, as with a raised number that turns
    // out to stand in front of larger text.
    WordRecord* marked = nullptr;
};

// One row of a table. The function builds its scene when check() reaches it, not when the table is
// made, so it starts from a freshly reset page and may change the page, the document or the
// statistics first.
struct JoinCase {
    const char* name;
    std::function<LineScene(LineBuildTest&)> make;
    int joins;
    int mark; // of the marked word after the test
    int split; // the split-by-rule flag
};

class WordFitsLineTest : public LineBuildTest
{
protected:
    // Runs each row in a fixed order: reset, build the scene, measure the line, test the word,
    // then read the marks. The bounds are taken after the scene is complete because they must
    // cover every word appended.
    void check(const std::vector<JoinCase>& cases)
    {
        for (const JoinCase& c : cases) {
            reset();
            LineScene s = c.make(*this);
            OLKRect rect = boundsOf(s.line);
            // Starts at a value no row expects, so a path through wordFitsLine() that left the
            // flag unwritten would show up as a mismatch even where the answer is 0.
            int split = -1;
            EXPECT_EQ(wordFitsLine(s.line, &rect, s.word, &split), c.joins) << c.name;
            const WordRecord* marked = s.marked ? s.marked : s.word;
            EXPECT_EQ(marked->scriptMark, c.mark) << c.name;
            EXPECT_EQ(split, c.split) << c.name;
        }
    }
    // A line of one word "text" of size 12 on baseline 100 ending at x 136.
    AnalysisLine* textLine() { return line({word(u"text", 112, 100, 12)}); }
};

TEST_F(WordFitsLineTest, LimitsCellsAndTextObjects)
{
    // One word of the given length, 5 points a unit: 490 units end at 2550 and 489 at 2545. The
    // words offered start 2 points further on, so distance is not what decides.
    auto longLine = [](LineBuildTest& t, int units) {
        return t.line({t.word(std::u16string(static_cast<size_t>(units), u'x'), 100, 100, 10)});
    };
    // Words 5 wide at a pitch of 7, which leaves gaps of 2. A line of n such words holds n letters
    // and n - 1 separators, that is 2n - 1 units of text.
    auto wordsLine = [](LineBuildTest& t, int count) {
        AnalysisLine* l = t.line({});
        for (int i = 0; i < count; i++)
            LineBuildTest::append(l, t.word(u"a", 100 + 7.0f * static_cast<float>(i), 100, 10));
        return l;
    };
    // "cell" ends at 120 and "next" starts at 122 on the same baseline, so the pair would join but
    // for the cells. The line's cell and the current word's cell are both read from the page.
    auto cellsScene = [](LineBuildTest& t, TableCell* lineCell, TableCell* wordCell) {
        t.page.lineCell = lineCell;
        t.page.currentCell = wordCell;
        return LineScene {t.line({t.word(u"cell", 100, 100, 10)}), t.word(u"next", 122, 100, 10)};
    };
    std::vector<JoinCase> cases = {
        {"490 units and a word of 10 reach 500",
            [&](LineBuildTest& t) {
                // 490 + 10 makes 500 and is refused, while the next row's 489 + 10 = 499 is taken.
                // The separator that would go between is not part of this sum.
                return LineScene {longLine(t, 490), t.word(u"0123456789", 2552, 100, 10)};
            },
            0, 0, 0},
        {"489 units and a word of 10 stay below 500",
            [&](LineBuildTest& t) {
                return LineScene {longLine(t, 489), t.word(u"0123456789", 2547, 100, 10)};
            },
            1, 0, 0},
        {"the 250th word",
            [&](LineBuildTest& t) {
                // 249 words make 497 units, and one more letter gives 498, still under the text
                // limit. The refusal therefore comes from the word count, and the next row with
                // 248 words confirms the edge.
                return LineScene {wordsLine(t, 249), t.word(u"b", 100 + 7.0f * 249, 100, 10)};
            },
            0, 0, 0},
        {"the 249th word",
            [&](LineBuildTest& t) {
                return LineScene {wordsLine(t, 248), t.word(u"b", 100 + 7.0f * 248, 100, 10)};
            },
            1, 0, 0},
        {"a superscript offered to a full line",
            [&](LineBuildTest& t) {
                // 248 single letters and "te" make 249 words and 498 units. The "2" sits half a
                // point past the end and 3.5 higher, where a superscript would be expected; it is
                // refused for the word count, and its mark must stay 0.
                AnalysisLine* l = wordsLine(t, 248);
                LineBuildTest::append(l, t.word(u"te", 100 + 7.0f * 248, 100, 10));
                return LineScene {l, t.word(u"2", 100 + 7.0f * 248 + 10.5f, 103.5f, 5)};
            },
            0, 0, 0},
        {"two cells", [&](LineBuildTest& t) { return cellsScene(t, &cells[0], &cells[1]); }, 0, 0, 0},
        {"a cell and none", [&](LineBuildTest& t) { return cellsScene(t, &cells[0], nullptr); }, 0, 0, 0},
        {"one cell", [&](LineBuildTest& t) { return cellsScene(t, &cells[1], &cells[1]); }, 1, 0, 0},
        {"a line-start mark",
            [&](LineBuildTest& t) {
                LineScene s {t.line({t.word(u"list", 100, 100, 10)}), t.word(u"item", 122, 100, 10)};
                // Position alone would let "item" join, as "next" does in the one-cell row; the
                // mark on its text object is what keeps it off the line.
                ipTextSetLineStart(s.word->vis, 1);
                return s;
            },
            0, 0, 0},
        {"a recorded line break",
            [&](LineBuildTest& t) {
                LineScene s {t.line({t.word(u"one", 100, 100, 10)}), t.word(u"two", 117, 100, 10)};
                // The break is recorded on the second word's object. The 2 point gap and shared
                // baseline would otherwise allow the join.
                static_cast<IPVisText*>(s.word->vis)->lineBreaks = 1;
                return s;
            },
            0, 0, 0},
        {"another saved text box",
            [&](LineBuildTest& t) {
                LineScene s {t.line({t.word(u"one", 100, 100, 10)}), t.word(u"two", 117, 100, 10)};
                // The word's id 7 is compared with the document's current node, here 3. The next
                // row gives both 7 and expects a join, so having an id is no obstacle in itself.
                static_cast<IPVisText*>(s.word->vis)->galleyId = 7;
                t.ipDoc.galleyNode = 3;
                return s;
            },
            0, 0, 0},
        {"the saved text box of the last word",
            [&](LineBuildTest& t) {
                LineScene s {t.line({t.word(u"one", 100, 100, 10)}), t.word(u"two", 117, 100, 10)};
                static_cast<IPVisText*>(s.word->vis)->galleyId = 7;
                t.ipDoc.galleyNode = 7;
                return s;
            },
            1, 0, 0},
        {"a word of size 0 at the line's end",
            [&](LineBuildTest& t) {
                // "text" ends at 124 and the word starts at 125, so it is near enough, but at size
                // 0 its box has neither width nor height.
                return LineScene {t.line({t.word(u"text", 100, 100, 12)}), t.word(u"x", 125, 100, 0)};
            },
            0, 0, 0},
    };
    check(cases);
}

// The words' positions are the same in every row here; only the links between their objects, the
// render mode and the clip group differ. Whatever changes the answer must come from the display
// tree or those fields.
TEST_F(WordFitsLineTest, GroupsAndClipOnlyText)
{
    // "one" and "two" side by side; the tree is laid out by the case.
    using Layout = std::function<void(HandTree&, IPVis * one, IPVis * two)>;
    // mode7: bit 1 makes "one" clip-only text, bit 2 "two". Clipping is
    // ignored unless asked for.
    auto scene = [](LineBuildTest& t, Layout layout, int mode7 = 0, bool clips = false) {
        // The flag is set for most rows, so a join there says nothing about whether the clips
        // match. Rows that pass clips = true leave it off and have the clipping compared.
        t.doc.xFeatures = clips ? 0u : static_cast<uint32_t>(OLK_XFEATURE_IGNORE_CLIPS);
        // The fixture keeps the tree until TearDown(), because the words' objects hold links into
        // it while wordFitsLine() walks them.
        t.trees.push_back(std::make_unique<HandTree>());
        LineScene s {t.line({t.word(u"one", 100, 100, 10)}), t.word(u"two", 117, 100, 10)};
        IPVis* one = s.line->words[0]->vis;
        // The layout can run only now: it links the text objects of words that must already exist.
        // The line's first word is "one", the offered word "two".
        layout(*t.trees.back(), one, s.word->vis);
        for (IPVis* v : {one, s.word->vis})
            if (mode7 & (v == one ? 1 : 2))
                static_cast<IPVisText*>(v)->renderMode = 7;
        return s;
    };
    std::vector<JoinCase> cases = {
        {"words in clips side by side",
            [&](LineBuildTest& t) {
                // The two words have different parents, but both parents are clips on the page
                // itself, so with clipping ignored they count as being at the same place.
                return scene(t, [](HandTree& h, IPVis* one, IPVis* two) {
                    h.page({h.clip(one), h.clip(two)});
                });
            },
            1, 0, 0},
        {"a word in a form and one after it",
            [&](LineBuildTest& t) {
                // The clip inside the form may be looked through, the form may not: its contents
                // and the page's own text stay apart even when clipping is ignored.
                return scene(t, [](HandTree& h, IPVis* one, IPVis* two) {
                    h.page({h.group(IP_GROUP_FORM, {h.clip(one)}), two});
                });
            },
            0, 0, 0},
        {"words in two clips of one form",
            [&](LineBuildTest& t) {
                return scene(t, [](HandTree& h, IPVis* one, IPVis* two) {
                    // Here the form is common to both words, so only the clips lie between them.
                    // The fill ahead of the form gives the walk an object to pass that has no
                    // bearing on the answer.
                    h.page({h.path(IP_PAINT_FILL), h.group(IP_GROUP_FORM, {h.clip(one), h.clip(two)})});
                });
            },
            1, 0, 0},
        {"a word in a clip and a word of the page",
            [&](LineBuildTest& t) {
                return scene(t, [](HandTree& h, IPVis* one, IPVis* two) { h.page({h.clip(one), two}); });
            },
            1, 0, 0},
        {"a word in a clip and a word of the page, clipping compared",
            [&](LineBuildTest& t) {
                // The same tree as in the row before, with the flag off: one word is clipped and
                // the other is not, and that is now enough to part them.
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        h.page({h.clip(one), two});
                    },
                    0, true);
            },
            0, 0, 0},
        {"words in clips of one shape side by side, clipping compared",
            [&](LineBuildTest& t) {
                // The clips are separate groups, but their paths have the same box and paint
                // operation, so comparing them finds no difference. It is the shape that counts,
                // not the group's identity.
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        h.page({h.clip(one), h.clip(two)});
                    },
                    0, true);
            },
            1, 0, 0},
        {"clip-only words with nothing drawn between",
            [&](LineBuildTest& t) {
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        // A path that paints nothing stands between the words, which shows that an
                        // object in between is no obstacle by itself. The next row swaps in a fill
                        // and expects a refusal.
                        h.page({one, h.path(IP_PAINT_NONE), two});
                    },
                    3);
            },
            1, 0, 0},
        {"clip-only words with a fill drawn between",
            [&](LineBuildTest& t) {
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        h.page({one, h.path(IP_PAINT_FILL), two});
                    },
                    3);
            },
            0, 0, 0},
        {"clip-only words in reverse drawing order with a fill between",
            [&](LineBuildTest& t) {
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        // The offered word now comes first in drawing order. A search that only
                        // went forward from the line's word would miss the fill, so this row
                        // covers the other direction.
                        h.page({two, h.path(IP_PAINT_FILL), one});
                    },
                    3);
            },
            0, 0, 0},
        {"clip-only words of two text clips",
            [&](LineBuildTest& t) {
                LineScene s = scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        h.page({one, two});
                    },
                    3);
                // The other word keeps clip group 0. Both are clip-only with nothing between them,
                // so the differing group is the sole reason to refuse.
                static_cast<IPVisText*>(s.word->vis)->clipGroup = 1;
                return s;
            },
            0, 0, 0},
        {"a clip-only word and a filled one",
            [&](LineBuildTest& t) {
                // Mode bit 1 alone turns "one" into clip-only text and leaves "two" as it was, so
                // the pair disagrees on how it is drawn.
                return scene(
                    t,
                    [](HandTree& h, IPVis* one, IPVis* two) {
                        h.page({one, two});
                    },
                    1);
            },
            0, 0, 0},
    };
    check(cases);
}

// Joining and marking are separate results, and several rows expect a join with no mark. Most rows
// offer a word to "text" at size 12, whose box ends at 136 and spans 97.6 to 109.6.
TEST_F(WordFitsLineTest, SuperscriptsAndSubscriptsStayOnTheLine)
{
    std::vector<JoinCase> cases = {
        {"raised by a third of the size",
            [&](LineBuildTest& t) {
                // 104 - 100 = 4 is a third of the line's 12, and the word starts half a point past
                // the end. At a rise of 9.6, or 0.8 of the size, the next row expects the word to
                // be refused outright.
                return LineScene {textLine(), t.word(u"2", 136.5f, 104, 6)};
            },
            1, WORD_SCRIPT_SUPER, 0},
        {"raised by 0.8 of the size",
            [&](LineBuildTest& t) {
                return LineScene {textLine(), t.word(u"2", 136.5f, 109.6f, 6)};
            },
            0, 0, 0},
        {"raised by a third, 6 points right of the line's end",
            [&](LineBuildTest& t) {
                // The same rise as the first row, but starting 6 points away. The word still
                // belongs to the line, yet it is too far from the text to count as its
                // superscript.
                return LineScene {textLine(), t.word(u"2", 142, 104, 6)};
            },
            1, 0, 0},
        {"1 point below, 7 units",
            [&](LineBuildTest& t) {
                // Seven units pass as a subscript and eight do not, as the last row of this group
                // shows; the longer word joins as ordinary text. Distance matters too: 30 points
                // off, the same seven units go unmarked.
                return LineScene {textLine(), t.word(u"abcdefg", 136.5f, 99, 8)};
            },
            1, WORD_SCRIPT_SUB, 0},
        {"1 point below, 7 units, 30 points right of the line's end",
            [&](LineBuildTest& t) {
                return LineScene {textLine(), t.word(u"abcdefg", 166.5f, 99, 8)};
            },
            1, 0, 0},
        {"1 point below, 8 units",
            [&](LineBuildTest& t) {
                return LineScene {textLine(), t.word(u"abcdefgh", 136.5f, 99, 8)};
            },
            1, 0, 0},
        {"a raised number in front of larger text",
            [&](LineBuildTest& t) {
                // The number is on the line before anything shows that it is raised. Only when
                // "Note" is offered does the comparison work, so the mark lands on the earlier
                // word and the scene names it as the one to check.
                WordRecord* number = t.word(u"1", 100, 102.2f, 6); // bottom 101, 3 above the next word's
                LineScene s {t.line({number}), t.word(u"Note", 108, 100, 10), number};
                return s;
            },
            1, WORD_SCRIPT_SUPER, 0},
        {"a raised number larger than the body size",
            [&](LineBuildTest& t) {
                // Size 6 is now above the body size of 5, so the number is no longer small for
                // this document. The join is unaffected.
                t.doc.stats->bodySize = 5;
                WordRecord* number = t.word(u"1", 100, 102.2f, 6);
                return LineScene {t.line({number}), t.word(u"Note", 108, 100, 10), number};
            },
            1, 0, 0},
    };
    check(cases);

    // A superscript's text goes to the footnote-marker table; a raised number
    // found there marks its line.
    reset();
    // reset() has emptied the footnote table, so the entry counted below can only come from this
    // call. Entries are numbered from 1, which leaves 0 for a word without one.
    AnalysisLine* l = textLine();
    WordRecord* two = word(u"2", 136.5f, 104, 6);
    OLKRect rect = boundsOf(l);
    // The split flag is optional, and these calls pass none.
    ASSERT_EQ(wordFitsLine(l, &rect, two, nullptr), 1);
    ASSERT_EQ(doc.stats->footnoteCount, 1);
    EXPECT_EQ(two->footnote, 1);

    reset();
    // The marker must be in the table before the line is tested: the line's footnote flag rests on
    // finding the number's text there.
    ASSERT_EQ(addFootnote(&doc, u"1"), 1);
    WordRecord* number = word(u"1", 100, 102.2f, 6);
    l = line({number});
    rect = boundsOf(l);
    ASSERT_EQ(wordFitsLine(l, &rect, word(u"Note", 108, 100, 10), nullptr), 1);
    EXPECT_EQ(l->flags & LINE_FOOTNOTE_PREFIX, LINE_FOOTNOTE_PREFIX);
    EXPECT_EQ(number->footnote, 1);
    // The number was appended while its mark was still 0, so marking it late has to update the
    // line's own copy as well as the word.
    EXPECT_EQ(l->scriptMarks[0], WORD_SCRIPT_SUPER);
}

TEST_F(WordFitsLineTest, RulesAccentsCurvesAndGaps)
{
    // Line and word on baseline 100 at size 10 with a rule at x 60 between them.
    auto across = [](LineBuildTest& t, const std::u16string& lineText, float lineSize) {
        // The rule covers heights 120 to 90, more than the boxes of either word. A bullet at size
        // 10 ends at 55, one at size 13 at 56.5 and "No" at 60, all at or left of the rule, while
        // "Item" starts at 65.
        t.verticalRule(60, 120, 90);
        return LineScene {t.line({t.word(lineText, 50, 100, lineSize)}), t.word(u"Item", 65, 100, 10)};
    };
    auto gapped = [](LineBuildTest& t, uint32_t features, float size, float gap) {
        t.doc.features = features;
        WordRecord* first = t.word(u"Left", 100, 100, size);
        // The second word is placed from the first one's measured right edge, so the gap is exact
        // whatever the size.
        return LineScene {t.line({first}), t.word(u"Right", first->bounds.right + gap, 100, size)};
    };
    // "curve" at size 12, then a word 6 points higher at the given angle.
    auto curve = [](LineBuildTest& t, float angle) {
        // "curve" ends at 130 and the next word starts at 131, raised by half the size. That step
        // is accepted at 0.05 degrees but refused at 0.2 and also at 0, so the turn must be
        // present and very small.
        return LineScene {t.line({t.word(u"curve", 100, 100, 12)}), t.word(u"text", 131, 106, 12, angle)};
    };
    // The gap rows bracket a limit from both sides. Without Article Sorting at size 10, 59 points
    // join and 65 do not. With it, size 12 takes 71 and refuses 73, while size 10 still takes 65,
    // so there the limit does not simply shrink with the size.
    const uint32_t sorting = OLK_FEATURE_ARTICLE_SORTING;
    std::vector<JoinCase> cases = {
        {"a bullet across a rule", [&](LineBuildTest& t) { return across(t, u"\u2022", 10); }, 1, 0, 0},
        {"a bullet 1.3 times the size across a rule",
            [&](LineBuildTest& t) { return across(t, u"\u2022", 13); }, 0, 0, 1},
        {"a word across a rule", [&](LineBuildTest& t) { return across(t, u"No", 10); }, 0, 0, 1},
        {"a dot leader across a rule",
            [&](LineBuildTest& t) {
                // The leader runs from 77 to 112 and the page number starts at 135, with the rule
                // at 130 between them. Four spaced stops carry the line over the rule; the two in
                // the next row do not, and the split is reported.
                t.verticalRule(130, 120, 90);
                AnalysisLine* l = t.line({t.word(u"Intro", 50, 100, 10), t.word(u". . . .", 77, 100, 10)});
                return LineScene {l, t.word(u"12", 135, 100, 10)};
            },
            1, 0, 0},
        {"two full stops across a rule",
            [&](LineBuildTest& t) {
                t.verticalRule(130, 120, 90);
                AnalysisLine* l = t.line({t.word(u"Intro", 50, 100, 10), t.word(u"..", 77, 100, 10)});
                return LineScene {l, t.word(u"12", 135, 100, 10)};
            },
            0, 0, 1},
        {"a rule through the line itself",
            [&](LineBuildTest& t) {
                // "Longer" runs from 50 to 80, so the rule at 70 lies inside it and not between
                // the two words. Such a rule must not split them.
                t.verticalRule(70, 120, 90);
                return LineScene {t.line({t.word(u"Longer", 50, 100, 10)}), t.word(u"Item", 82, 100, 10)};
            },
            1, 0, 0},
        {"an accent starting left of the last letter",
            [&](LineBuildTest& t) {
                // "e" starts at 115 and the accent at 114.5. Stepping back like this is allowed
                // for an accent drawn over its letter; the next row puts an "x" at the same place
                // and is refused.
                AnalysisLine* l = t.line({t.word(u"caf", 100, 100, 10), t.word(u"e", 115, 100, 10)});
                return LineScene {l, t.word(u"\u00B4", 114.5f, 100, 10)};
            },
            1, 0, 0},
        {"a letter starting left of the last letter",
            [&](LineBuildTest& t) {
                AnalysisLine* l = t.line({t.word(u"caf", 100, 100, 10), t.word(u"e", 115, 100, 10)});
                return LineScene {l, t.word(u"x", 114.5f, 100, 10)};
            },
            0, 0, 0},
        {"text on a path at 0.05 degrees", [&](LineBuildTest& t) { return curve(t, 0.05f); }, 1, 0, 0},
        {"text on a path at 0.2 degrees", [&](LineBuildTest& t) { return curve(t, 0.2f); }, 0, 0, 0},
        {"the same step at no angle", [&](LineBuildTest& t) { return curve(t, 0); }, 0, 0, 0},
        {"Article Sorting, size 12, 73 points", [&](LineBuildTest& t) { return gapped(t, sorting, 12, 73); },
            0, 0, 0},
        {"Article Sorting, size 12, 71 points", [&](LineBuildTest& t) { return gapped(t, sorting, 12, 71); },
            1, 0, 0},
        {"Article Sorting, size 10, 65 points", [&](LineBuildTest& t) { return gapped(t, sorting, 10, 65); },
            1, 0, 0},
        {"size 10, 65 points", [&](LineBuildTest& t) { return gapped(t, 0, 10, 65); }, 0, 0, 0},
        {"size 10, 59 points", [&](LineBuildTest& t) { return gapped(t, 0, 10, 59); }, 1, 0, 0},
        {"Article Sorting, a bullet across a rule",
            [&](LineBuildTest& t) {
                // The setting alone reverses the first row's answer. The split flag stays 0, so
                // this refusal is not reported as a split by the rule.
                t.doc.features = sorting;
                return across(t, u"\u2022", 10);
            },
            0, 0, 0},
    };
    check(cases);
}

TEST_F(WordFitsLineTest, ScriptsOnATurnedPage)
{
    // A page shown turned by a quarter: its text runs up the page space, and
    // baselines are compared once mapped as the words' quads are.
    IPPageRotation turn {600, 800, quadRotate90ForPage, nullptr, 1};
    struct Case {
        const char* name;
        std::u16string text;
        float rise, size;
        int mark;
    } cases[] = {
        {"raised by a third", u"2", 4, 6, WORD_SCRIPT_SUPER},
        {"1 point below, 7 units", u"abcdefg", -1, 8, WORD_SCRIPT_SUB},
    };
    for (const Case& c : cases) {
        reset();
        // Set after reset(), which gives every case a page without a mapping.
        page.quadSpace = &turn;
        // The word is built in page space, then its quad is mapped and its bounds are taken again
        // from the mapped quad. Without the second step, the bounds would still describe the
        // unmapped box.
        auto turned = [&](WordRecord* w) {
            refreshWordQuad(&page, w);
            quadGetBounds(&w->bounds, &w->quad);
            return w;
        };
        AnalysisLine* l = line({turned(word(u"text", 300, 112, 12, 90))});
        // At 90 degrees the text runs up the page and its upper side faces smaller x, so a rise is
        // subtracted: 4 points up puts the origin at x 296. The 136.5 is the position along the
        // text, half a point after the line's end at 112 + 24.
        WordRecord* w = turned(word(c.text, 300 - c.rise, 136.5f, c.size, 90));
        // Confirms that the mapping turned height into distance along the line, which the placing
        // of the word above relies on.
        EXPECT_NEAR(w->bounds.left, 136.5f, 0.01f) << c.name;
        OLKRect rect = boundsOf(l);
        EXPECT_EQ(wordFitsLine(l, &rect, w, nullptr), 1) << c.name;
        EXPECT_EQ(w->scriptMark, c.mark) << c.name;
    }
}

TEST_F(LineBuildTest, PrefixWordGoesInFrontOfItsLine)
{
    // The "3" is 3 points wide, so at 93 it ends at 96, 4 short of the line's start at 100; at 95
    // the gap is 2 and at 77 it is 20.
    struct Case {
        const char* name;
        int lineUnits; // 0: the words "Note" and "text"
        float wordX; // the raised "3" (size 6, 3 wide) on baseline 103
        int placed;
    } cases[] = {
        {"4 points left", 0, 93, 1},
        {"2 points left", 0, 95, 1},
        {"20 points left", 0, 77, 0},
        {"starting right of the line's start", 0, 101, 0},
        {"497 units", 497, 95, 1},
        {"498 units", 498, 95, 0},
    };
    for (const Case& c : cases) {
        reset();
        AnalysisLine* l = c.lineUnits
            ? line({word(std::u16string(static_cast<size_t>(c.lineUnits), u'x'), 100, 100, 10)})
            : line({word(u"Note", 100, 100, 10), word(u"text", 123, 100, 10)});
        // Copies are taken first because a refused word must leave the line exactly as it was, and
        // a placed one shifts the old contents behind it.
        const int beforeCount = l->wordCount;
        WordRecord* beforeFirst = l->words[0];
        const std::u16string beforeText = l->text;
        WordRecord* three = word(u"3", c.wordX, 103, 6);
        ASSERT_EQ(tryPrefixWord(l, three), c.placed) << c.name;
        if (!c.placed) {
            EXPECT_EQ(l->wordCount, beforeCount) << c.name;
            EXPECT_EQ(l->words[0], beforeFirst) << c.name;
            EXPECT_EQ(std::u16string(l->text), beforeText) << c.name;
            EXPECT_EQ(l->textLength, static_cast<int>(beforeText.size())) << c.name;
            EXPECT_EQ(three->scriptMark, 0) << c.name;
            continue;
        }
        EXPECT_EQ(l->wordCount, beforeCount + 1) << c.name;
        EXPECT_EQ(l->words[0], three) << c.name;
        EXPECT_EQ(l->words[1], beforeFirst) << c.name;
        EXPECT_EQ(l->scriptMarks[0], WORD_SCRIPT_SUPER) << c.name;
        EXPECT_EQ(l->flags & LINE_NEW_PARA, LINE_NEW_PARA) << c.name;
        // A gap wider than half the word's size keeps a space after it.
        bool space = 100 - (c.wordX + 3) > 3;
        // Half of size 6 is 3. A gap of 4 sets the flag and puts a blank before the separator, "3
        // " ahead of the old text; a gap of 2 leaves just the digit and the separator.
        EXPECT_EQ(three->spaceAfter, space ? 1 : 0) << c.name;
        std::u16string expected = std::u16string(u"3") + (space ? u" " : u"") + u"\uFFFB" + beforeText;
        EXPECT_EQ(std::u16string(l->text), expected) << c.name;
        EXPECT_EQ(l->textLength, static_cast<int>(expected.size())) << c.name;
        // The 497-unit line reaches this figure exactly: 497 plus the digit and the separator,
        // with no blank since the gap is 2. One unit more would make 500, which is why the
        // 498-unit line is refused.
        EXPECT_LE(l->textLength, 499) << c.name;
        EXPECT_FLOAT_EQ(boundsOf(l).left, c.wordX) << c.name;
    }
}

// Covers what is worked out once a line has all its words: the marks, the baseline that most words
// share, and the word that stands for the line.
TEST_F(LineBuildTest, FinishedLineMarksItsScriptsAndFindsItsBaseline)
{
    // E = m c², then H₂O: the small words are marked, the others are not.
    WordRecord* super = word(u"2", 143, 104, 7);
    WordRecord* sub = word(u"2", 213, 98.9f, 7);
    // The raised "2" is 4 above the baseline and the lowered one 1.1 below it, each within a point
    // or two of the full-size word before it. All marks are 0 at this point.
    AnalysisLine* l = line({word(u"E=mc", 118, 100, 12), super, word(u"holds", 150, 100, 12),
        word(u"H", 205, 100, 12), sub, word(u"O", 217, 100, 12)});
    markLineScripts(&page);
    const int expected[] = {0, WORD_SCRIPT_SUPER, 0, 0, WORD_SCRIPT_SUB, 0};
    // The mark is kept on the word and again on the line, and the two must agree.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(l->words[i]->scriptMark, expected[i]) << "word " << i;
        EXPECT_EQ(l->scriptMarks[i], expected[i]) << "word " << i;
    }

    // Baselines 100, 104, 100, 104: the tie keeps the baseline that got there first.
    AnalysisLine* tie = line({word(u"a", 100, 100, 10), word(u"b", 110, 104, 10), word(u"c", 120, 100, 10),
        word(u"d", 130, 104, 10)});
    float baseline = 0;
    ASSERT_EQ(getModalBaseLine(&baseline, tie), 0);
    // Both heights occur twice. 100 reaches its second word at "c" and 104 only at "d", so 100
    // wins; an average would have given 102.
    EXPECT_FLOAT_EQ(baseline, 100);

    // Words without characters have no baseline: the first word stands in.
    AnalysisLine* bare = line({word(u"p", 100, 100, 10), word(u"q", 110, 100, 10)});
    // Changing the kind makes the objects pass for paths, which have no character records to take
    // an origin from. It is put back afterwards so that the objects again match how they were
    // allocated.
    for (int i = 0; i < 2; i++)
        bare->words[i]->vis->kind = IP_VIS_PATH;
    EXPECT_EQ(getModalBaseLine(&baseline, bare), OLK_E_NO_SUCH_OBJECT);
    EXPECT_EQ(getLineRefWord(bare), bare->words[0]);
    for (int i = 0; i < 2; i++)
        bare->words[i]->vis->kind = IP_VIS_TEXT;
    // With no words there is nothing to fall back on either, so the result is null.
    EXPECT_EQ(getLineRefWord(line({})), nullptr);
}

// A leader needs at least three stops at the very end of the text; blanks between them do not
// break the run, and stops at the start do not count. The last unit is found by stepping back over
// blanks and separators, so "end", a blank and a separator give 'd', while a text of blanks alone
// gives a blank.
TEST_F(LineBuildTest, LeadersAndLastUnits)
{
    struct Case {
        const char16_t* text;
        int leader;
        char16_t last;
    } cases[] = {
        {u"Intro\uFFFB. . . .", 1, u'.'},
        {u"Intro...", 1, u'.'},
        {u"Intro..", 0, u'.'},
        {u"...Intro", 0, u'o'},
        {u"end \uFFFB", 0, u'd'},
        {u"   ", 0, u' '},
    };
    for (const Case& c : cases) {
        // The line starts zeroed, so the text is terminated even though just its characters are
        // copied in.
        AnalysisLine l {};
        std::u16string text = c.text;
        std::copy(text.begin(), text.end(), l.text);
        l.textLength = static_cast<int32_t>(text.size());
        EXPECT_EQ(lineEndsWithLeader(&l), c.leader) << istrDebugStr(l.text);
        EXPECT_EQ(lineLastChar(&l), c.last) << istrDebugStr(l.text);
    }
}

} // namespace

namespace {

// Words of a real page (linebuild_fixtures.py) through the word list: the
// baseline of a character's origin, the text angle of a turned text matrix.
class PageLineBuildTest : public analysistest::ScriptFixtures<PageLineBuildTest, LineBuildTest>
{
protected:
    static void SetUpTestSuite()
    {
        makeFixtures("pikepdf", "linebuild_fixtures.py");
    }
    void SetUp() override
    {
        // The hand-made page is set up as well, since the thin-rule test offers words from word()
        // to lines of the real page.
        LineBuildTest::SetUp();
        if (!made)
            GTEST_SKIP() << "linebuild_fixtures.py needs python3-pikepdf";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        realDoc = olkDocCreate(engine, fixtures->file("lines.pdf").c_str(), 0);
        ASSERT_NE(realDoc, nullptr) << olkGetErrorMessage();
        // Each step works on the result of the one before: the document's page statistics are
        // gathered first, then the page is fetched and its word list built.
        ASSERT_EQ(olkDocGatherPageStats(realDoc, 0), 0) << olkGetErrorMessage();
        realPage = olkDocGetPage(realDoc, 0);
        ASSERT_NE(realPage, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(buildWordList(realPage, 0), 0) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        // Freed in the reverse of the order they were made: page, document, engine.
        if (realPage)
            olkPageFree(realPage);
        olkDocFree(realDoc);
        runwayFree(engine);
        LineBuildTest::TearDown();
    }
    // The word of the text whose bounds hold the height y.
    WordRecord* find(const std::u16string& text, float y)
    {
        // The height is needed because the same text stands at several places, such as the two
        // "2"s and the two "curve"s. The match allows 2 points beyond the word's bounds either way
        // and takes the first hit.
        for (uint32_t i = 0; i < realPage->wordCount; i++) {
            WordRecord* w = &realPage->words[i];
            if (w->text && std::u16string(w->text) == text && w->bounds.bottom - 2 <= y
                && y <= w->bounds.top + 2)
                return w;
        }
        ADD_FAILURE() << "no word " << istrDebugStr(reinterpret_cast<const IChar*>(text.c_str())) << " at "
                      << y;
        // The failure recorded above does not stop the test, so callers must check for null before
        // using the word.
        return nullptr;
    }

    Runway* engine = nullptr;
    OLKDoc* realDoc = nullptr;
    OLKPage* realPage = nullptr;
};

TEST_F(PageLineBuildTest, ScriptsAndCurvesOfARealPage)
{
    struct Case {
        const char* name;
        const char16_t* first;
        const char16_t* second;
        float y, secondY;
        int joins;
        int mark;
    } cases[] = {
        {"a superscript placed 4 higher", u"Body", u"2", 600, 606, 1, WORD_SCRIPT_SUPER},
        {"a superscript raised 4 by text rise", u"Body", u"2", 500, 506, 1, WORD_SCRIPT_SUPER},
        {"a subscript 1 lower", u"water", u"abcdefg", 400, 401, 1, WORD_SCRIPT_SUB},
        {"text on a path at 0.05 degree", u"curve", u"text", 300, 310, 1, 0},
        {"text on a path at 0.2 degree", u"curve", u"text", 200, 210, 0, 0},
    };
    for (const Case& c : cases) {
        WordRecord* first = find(c.first, c.y);
        WordRecord* second = find(c.second, c.secondY);
        ASSERT_TRUE(first && second) << c.name;
        // The line is not made with line(), which would tie it to the hand-made page; the words
        // here belong to the real one.
        lines.push_back(std::make_unique<AnalysisLine>());
        AnalysisLine* l = lines.back().get();
        l->page = realPage;
        append(l, first);
        OLKRect rect = boundsOf(l);
        EXPECT_EQ(wordFitsLine(l, &rect, second, nullptr), c.joins) << c.name;
        // The mark is written to the page's own word record and is not reset between cases, so
        // each case looks up words at heights of its own.
        EXPECT_EQ(second->scriptMark, c.mark) << c.name;
    }
}

// A thin-image rule can be dropped while the word is being tested, so each case checks the page's
// rule list as well as the join. A rule that parts two words is kept and reported as a split.
TEST_F(PageLineBuildTest, ThinImageRules)
{
    // A thin-image rule from (x, 120) down to (x, 90) between a line and a
    // word of size 10 on baseline 100.
    struct Case {
        const char* name;
        const char16_t* lineText;
        float lineX, ruleX, wordX;
        int joins, split, removed;
    } cases[] = {
        {"a word that touches the line's end", u"Item", 100, 120.05f, 120.1f, 1, 0, 1},
        {"a bullet and its text", u"\u2022", 50, 60, 65, 1, 0, 1},
        {"a word and the next", u"No", 50, 62, 65, 0, 1, 0},
    };
    for (const Case& c : cases) {
        OLKPoint top {c.ruleX, 120}, bottom {c.ruleX, 90};
        // Each case adds a rule to the same page, and those of earlier cases stay in the list.
        ASSERT_EQ(ipPageAddThinRule(realPage->ipPage, &top, &bottom), 0) << c.name;
        lines.push_back(std::make_unique<AnalysisLine>());
        AnalysisLine* l = lines.back().get();
        l->page = realPage;
        append(l, word(c.lineText, c.lineX, 100, 10));
        OLKRect rect = boundsOf(l);
        int split = -1;
        EXPECT_EQ(wordFitsLine(l, &rect, word(u"Item", c.wordX, 100, 10), &split), c.joins) << c.name;
        EXPECT_EQ(split, c.split) << c.name;
        int32_t count = 0;
        const OLKPoint* thin = ipPageGetThinRules(realPage->ipPage, &count);
        ASSERT_GE(count, 2) << c.name;
        // Every rule takes two points, so the newest one starts at count - 2. A dropped rule keeps
        // its place in the list and is recognised by a special x value, so the count cannot tell
        // whether it was removed.
        EXPECT_EQ(thin[count - 2].x == IP_THIN_RULE_REMOVED, c.removed == 1) << c.name;
    }
}

} // namespace
