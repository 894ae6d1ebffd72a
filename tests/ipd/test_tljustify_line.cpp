// Paragraph layout's line side: the advances it measures with (checked
// against where the text layer really puts the characters), the line
// snapshots a pass takes and restores, and the rule that says whether a
// laid-out line moved.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptljustify.h"
#include "ipvisual.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Courier is fixed-pitch, 600 units of a 1000-unit em, so at size 10 a glyph advances 6 and the
// expected positions below can be worked out by hand.
const char* const kJustLineCourier = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

class TLJustifyLineTest : public ContentTest
{
protected:
    // The arena exists only if positions() was called, hence the null check. Snapshots taken
    // through positions() live in it, so they stay usable until the end of the test.
    void TearDown() override
    {
        if (arena)
            olkChainFree(arena);
        ContentTest::TearDown();
    }
    // One line per string, Courier 10 (a glyph advances 6), from (100, 700).
    TLine* chain(const std::vector<std::string>& lines, const quarntest::TLineChainOptions& options = {})
    {
        // Each call replaces page with a newly read one, so a loop that calls chain() per row
        // starts from untouched characters and carries no spacing or matrix over from the row
        // before.
        page = read(quarntest::tlineChainContent(lines), kJustLineCourier);
        // EXPECT does not stop the test here, and a failed read gives back a null pointer, so
        // callers have to check the result with ASSERT_NE before using it.
        EXPECT_NE(page, nullptr);
        return page ? quarntest::tlineChainOfTextObjects(page, options) : nullptr;
    }
    // Creates the arena on first use and hands out the same one afterwards, so snapshots of
    // several lines in a test share it.
    OLKChain* positions()
    {
        if (!arena)
            arena = olkChainCreate(8192);
        return arena;
    }

    IPPage* page = nullptr;
    OLKChain* arena = nullptr;
};

// What the text layer itself does with a character's spacing: how far the
// pen moves over it.
float justLineLaidOutAdvance(TLine* line, int index)
{
    IPVisText* t = line->chars[index];
    OLKPoint pen = {t->textMatrix.e, t->textMatrix.f};
    OLKPoint start = pen;
    // The pen goes in at the character's own origin, so the character stays put, and comes back
    // moved past it. Limiting the range to one index leaves the rest of the line alone.
    ipTLRepositionRange(line, index, index, &pen);
    // Taking the length of the movement makes this work for turned text, where the pen moves in y.
    // The sign is lost, so it only suits advances that are not negative.
    return std::hypot(pen.x - start.x, pen.y - start.y);
}

TEST_F(TLJustifyLineTest, AdvancesMatchWhereTheTextLayerPutsCharacters)
{
    struct Row {
        const char* name;
        float a, b, c, d; // the character's text matrix (size 10 included)
        int index; // in "a b~#"
        float tc, tw; // character spacing and (saved) word spacing
        float expected; // page units; < 0: only compared with the layout
        float glyph; // advance without spacing
    };
    // Spacing scales with the matrix just as the glyph does. At matrix 20, twice the font size of
    // 10, the glyph gives 12 and a Tc of 1 gives 2, together 14; at horizontal scale 5 it is 3 +
    // 0.5 = 3.5. Only spaces add Tw: 6 + 0.5 + 2 = 8.5.
    const Row rows[] = {
        {"letter", 10, 0, 0, 10, 0, 0, 0, 6, 6},
        {"letter with Tc", 10, 0, 0, 10, 0, 1.5f, 0, 7.5f, 6},
        {"letter ignores Tw", 10, 0, 0, 10, 0, 0, 2, 6, 6},
        {"space takes Tw", 10, 0, 0, 10, 1, 0.5f, 2, 8.5f, 6},
        {"positioning space takes Tw", 10, 0, 0, 10, 3, 0, 2, -1, -1},
        {"scaled matrix", 20, 0, 0, 20, 0, 1, 0, 14, 12},
        {"scaled space", 20, 0, 0, 20, 1, 0, 1, 14, 12},
        {"horizontal scale", 5, 0, 0, 10, 0, 1, 0, 3.5f, 3},
        {"rotated", 0, 10, -10, 0, 2, 1, 0, 7, 6},
        {"paragraph mark takes no room", 10, 0, 0, 10, 4, 1, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* line = chain({"a b~#"});
        ASSERT_NE(line, nullptr);
        IPVisText* t = line->chars[r.index];
        t->textMatrix.a = r.a;
        t->textMatrix.b = r.b;
        t->textMatrix.c = r.c;
        t->textMatrix.d = r.d;
        auto* font = static_cast<IPFont*>(t->font);
        // The saved and the live spacing get the same values, because the measured advance and the
        // repositioned one can only be compared when both start from the same spacing.
        t->charSpace = t->savedCharSpace = r.tc;
        t->wordSpace = t->savedWordSpace = r.tw;
        float advance = ipTLCharAdvance(t, font, r.tc, -1);
        if (r.expected >= 0) {
            EXPECT_NEAR(advance, r.expected, 1e-4);
            EXPECT_NEAR(ipTLGlyphAdvance(t, -1), r.glyph, 1e-4);
        }
        // Index 4 is the paragraph mark. Its zero advance is checked through the table alone and
        // not against the text layer.
        if (r.index != 4) {
            EXPECT_NEAR(advance, justLineLaidOutAdvance(line, r.index), 1e-3);
        }
        // Without a font there is nothing to measure, and the result has to be 0 even for a
        // character with spacing of its own.
        EXPECT_EQ(ipTLCharAdvance(t, nullptr, r.tc, -1), 0);
    }
}

TEST_F(TLJustifyLineTest, PageDistanceBecomesSpacingThatMovesTheNextCharacterByIt)
{
    // Spacing written as the distance in text space times the Tf size moves
    // the following character by exactly that distance, at any matrix.
    const IPMatrix matrices[] = {{10, 0, 0, 10, 0, 0}, {30, 0, 0, 30, 0, 0}, {7.5f, 0, 0, 10, 0, 0}, {6, 8, -8, 6, 0, 0}};
    for (const IPMatrix& m : matrices) {
        SCOPED_TRACE(m.a);
        TLine* line = chain({"ab#"});
        ASSERT_NE(line, nullptr);
        IPVisText* t = line->chars[0];
        // Only the scale and rotation part is replaced. Keeping e and f leaves the character at
        // its origin, from which the advance is measured.
        t->textMatrix = {m.a, m.b, m.c, m.d, t->textMatrix.e, t->textMatrix.f};
        // Measured once, before any spacing is written. The loop assigns charSpace afresh instead
        // of adding to it, so both distances are compared with this same natural advance.
        float natural = justLineLaidOutAdvance(line, 0);
        for (float d : {2.5f, -1.25f}) {
            // With matrix 30 and a distance of 2.5, the text space distance is 2.5 / 30 = 0.0833,
            // and times the size 10 that is a charSpace of 0.833. The matrix enlarges it threefold
            // again, which gives the 2.5 back.
            float text = ipTLPageToTextDistance(t, d);
            // The sign has to survive the conversion, since a negative distance pulls the next
            // character closer.
            EXPECT_EQ(std::signbit(text), std::signbit(d));
            t->charSpace = text * t->tfSize;
            EXPECT_NEAR(justLineLaidOutAdvance(line, 0), natural + d, 1e-3);
        }
    }
}

TEST_F(TLJustifyLineTest, SnapshotPutsTheLineBackAsItWas)
{
    TLine* line = chain({"ab cd#"});
    ASSERT_NE(line, nullptr);
    // The pointers are copied out because the line is emptied further down; the restored array is
    // compared with this copy, object by object.
    std::vector<IPVisText*> objects(line->chars, line->chars + line->numChars);
    std::vector<OLKPoint> at;
    for (IPVisText* t : objects)
        at.push_back({t->textMatrix.e, t->textMatrix.f});
    ASSERT_EQ(ipTLJustifySavePositions(positions(), line), 0);
    EXPECT_EQ(ipTLJustifyLineChanged(line), 0);

    // What a pass does before it fails: spacing changed, characters moved
    // and the line emptied.
    objects[1]->charSpace = 3;
    // A pen far from the line's real start at (100, 700) makes sure every character is displaced,
    // so a restore that skipped one would show.
    OLKPoint pen = {50, 50};
    ipTLRepositionFrom(line, 0, &pen);
    // With the count at zero the line itself no longer says how many characters it had, so the
    // restore has to take the number from the snapshot.
    line->numChars = 0;
    ipTLJustifyRestoreLine(line);

    ASSERT_EQ(line->numChars, static_cast<int>(objects.size()));
    for (size_t i = 0; i < objects.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line->chars[i], objects[i]);
        EXPECT_FLOAT_EQ(objects[i]->textMatrix.e, at[i].x);
        EXPECT_FLOAT_EQ(objects[i]->textMatrix.f, at[i].y);
    }
    // Spacing belongs to the snapshot as well as position. Restoring only the matrices would leave
    // the 3 in place, and the next repositioning would spread the line again.
    EXPECT_EQ(objects[1]->charSpace, 0);
    EXPECT_EQ(ipTLJustifyLineChanged(line), 0);
}

TEST_F(TLJustifyLineTest, ChangedRule)
{
    struct Row {
        const char* name;
        int changed;
        void (*edit)(TLine* line, TLine* other);
    };
    // The tolerance lies between 0.005 and 0.02 points on either axis. The y row moves index 2,
    // which is the soft hyphen, so a hyphen that shifts still counts as a change even though
    // swapping it for another one does not.
    const Row rows[] = {
        {"untouched", 0, [](TLine*, TLine*) {}},
        {"one character fewer", 1, [](TLine* l, TLine*) { l->numChars--; }},
        {"emptied", 1, [](TLine* l, TLine*) { l->numChars = 0; }},
        {"x off by 0.02", 1, [](TLine* l, TLine*) { l->chars[1]->textMatrix.e += 0.02f; }},
        {"y off by 0.02", 1, [](TLine* l, TLine*) { l->chars[2]->textMatrix.f -= 0.02f; }},
        {"x off by 0.005", 0, [](TLine* l, TLine*) { l->chars[1]->textMatrix.e += 0.005f; }},
        {"another letter in place", 1,
            [](TLine* l, TLine* o) {
                // The other line's letter first takes over the matrix of the one it replaces.
                // Position is then identical and only the character differs, which alone must
                // count as a change.
                o->chars[0]->textMatrix = l->chars[0]->textMatrix;
                l->chars[0] = o->chars[0];
            }},
        {"another soft hyphen in place", 0,
            [](TLine* l, TLine* o) {
                // Same swap with a soft hyphen: a different object at the same place leaves the
                // line unchanged, so a layout that replaces the hyphen does not report a move.
                o->chars[1]->textMatrix = l->chars[2]->textMatrix;
                l->chars[2] = o->chars[1];
            }},
    };
    quarntest::TLineChainOptions options;
    // Makes the '-' in the strings soft hyphens, which the hyphen rows depend on.
    options.softHyphens = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* line = chain({"ab-#", "c-#"}, options);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(ipTLJustifySavePositions(positions(), line), 0);
        // The second line of the chain only supplies the replacement objects; the snapshot and the
        // comparison concern the first.
        r.edit(line, line->next);
        EXPECT_EQ(ipTLJustifyLineChanged(line), r.changed);
    }
    TLine* line = chain({"ab#"});
    ASSERT_NE(line, nullptr);
    // A line without a snapshot has nothing to compare with and counts as changed, so a caller
    // does not mistake it for one that stayed in place.
    line->savedPositions = nullptr;
    EXPECT_EQ(ipTLJustifyLineChanged(line), 1) << "no snapshot";
}

} // namespace

namespace {

// A hand-made line of the layout over a TLine's characters, one word per
// run up to and including each space, the TLine emptied as a pass leaves it.
struct JustLineWords {
    // The words point into these inner vectors, and line points into words and at itself. Nothing
    // may be added after construction, and a copy of the struct would still point into the
    // original.
    std::vector<std::vector<JChar>> chars;
    std::vector<JWord> words;
    JLine line {};

    JustLineWords(TLine* tl, float left, float right)
    {
        std::vector<JChar> word;
        for (int i = 0; i < tl->numChars; i++) {
            IPVisText* t = tl->chars[i];
            int code = t->chars->records()[0].code;
            // The width is measured with the saved character spacing, not the live one, so
            // stretching left from an earlier layout does not count towards it.
            word.push_back({static_cast<uint16_t>(code), ipTLCharAdvance(t, static_cast<IPFont*>(t->font), t->savedCharSpace, -1), t});
            // The last character closes a word even when it is no space: "ab cd" becomes "ab " and
            // "cd". The line must hold at least one character, as front() and back() are taken
            // below.
            if (code == ' ' || i == tl->numChars - 1) {
                // A zero entry with no object ends each word. It is stored but not counted, so "ab
                // " has four entries and a count of 3.
                word.push_back({0, 0, nullptr});
                chars.push_back(word);
                word.clear();
            }
        }
        // Sized in one go before any address is taken, because growing the vector later would move
        // the words and leave next, head and tail dangling.
        words.resize(chars.size());
        for (size_t i = 0; i < chars.size(); i++) {
            words[i] = {};
            words[i].chars = chars[i].data();
            words[i].count = static_cast<int32_t>(chars[i].size() - 1);
            words[i].next = i + 1 < chars.size() ? &words[i + 1] : nullptr;
        }
        line.left = left;
        line.right = right;
        // Only the indent is counted here; no word's advance is added to the width.
        line.width = left;
        // Ten points below the line's present baseline, so that 700 becomes 690 and a commit that
        // failed to move the line would be noticed.
        line.baseline = tl->baseline - 10;
        line.head = &words.front();
        line.tail = &words.back();
        line.wordRatio = line.letterRatio = 1;
        line.line = tl;
        // A line without tab stops is its own first segment. The tab test builds a second segment
        // whose first points back to this one.
        line.first = &line;
        // Emptied last, since the loop above still reads the count. The characters remain
        // reachable through the JChar entries, from which the commit fills the line again.
        tl->numChars = 0;
    }
};

TEST_F(TLJustifyLineTest, CommittedLinePlacedAndSpacedByAlignment)
{
    // "ab cd" in Courier 10 in a box from x 100 to 500; the space has a
    // saved word spacing of 1 and a stretched one of 5 from an earlier layout.
    struct Row {
        const char* name;
        int align;
        float left, right;
        int noWrap, hyphenated;
        float a, c; // x of 'a' and of 'c' after spacing
    };
    // The natural width is 5 * 6 plus the saved word spacing of 1, so 31. Right alignment puts 'a'
    // at 500 - 31 = 469, centring at 100 + 369 / 2 = 284.5, and 'c' follows 19 later. In a box of
    // 20 the start would be 20 - 31 = -11: it is held at 0 when wrapping, and kept, giving 89,
    // with noWrap.
    const Row rows[] = {
        {"left", 'L', 0, 400, 0, 0, 100, 119},
        {"left indented", 'L', 15, 415, 0, 0, 115, 134},
        {"justified last line keeps natural spaces", 'F', 0, 400, 0, 0, 100, 118},
        {"right", 'R', 0, 400, 0, 0, 469, 488},
        {"centred", 'C', 0, 400, 0, 0, 284.5f, 303.5f},
        {"right too long stays at the left", 'R', 0, 20, 0, 0, 100, 119},
        {"right too long without wrap hangs left", 'R', 0, 20, 1, 0, 89, 108},
        {"hyphenated", 'L', 0, 400, 0, 1, 100, 119},
    };
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The paragraph mark sits in the second line, so the line under test holds exactly the
        // five characters of "ab cd" and no marker.
        TLine* tl = chain({"ab cd", "e#"}, options);
        ASSERT_NE(tl, nullptr);
        ASSERT_EQ(tl->numChars, 5);
        IPVisText* a = tl->chars[0];
        IPVisText* space = tl->chars[2];
        IPVisText* c = tl->chars[3];
        space->savedWordSpace = 1;
        space->wordSpace = 5;
        a->charSpace = 2; // stretched before; saved 0
        tl->noWrap = r.noWrap;
        JustLineWords words(tl, r.left, r.right);
        words.line.hyphenated = r.hyphenated;
        JustifyState state {};
        state.align = static_cast<uint8_t>(r.align);
        // The commit has to come first: it refills the line that JustLineWords emptied, and the
        // spacing step then works on those characters.
        ASSERT_EQ(ipTLJustifyCommitLine(&state, &words.line), 0) << olkGetErrorMessage();
        ipTLJustifySpaceLine(&state, &words.line);
        EXPECT_EQ(tl->chars[0], a);
        EXPECT_NEAR(a->textMatrix.e, r.a, 1e-3);
        EXPECT_NEAR(c->textMatrix.e, r.c, 1e-3);
        EXPECT_FLOAT_EQ(c->textMatrix.f, 690);
        EXPECT_FLOAT_EQ(tl->baseline, 690);
        EXPECT_EQ(a->charSpace, 0);
        // The stretched 5 must be gone in either case. A justified line at its natural width drops
        // the word spacing to 0, while the other alignments return to the saved 1.
        EXPECT_EQ(space->wordSpace, r.align == 'F' ? 0 : 1);
        // A hyphenated line gains one character in the commit, the soft hyphen at its end, so it
        // holds six.
        EXPECT_EQ(tl->numChars, 5 + r.hyphenated);
        EXPECT_EQ(ipTLEndsWithSoftHyphen(tl), r.hyphenated);
    }
}

} // namespace

namespace {

// Gives the line's text without markers, so paragraph marks and line breaks do not appear in the
// expected strings. Each character is narrowed to a char, which suits the plain ASCII used here.
std::string justLineText(TLine* line)
{
    std::string s;
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        if (!(t->textFlags & IP_TEXT_MARKER))
            s += static_cast<char>(t->chars->records()[0].unicode);
    }
    return s;
}

// Left edge of the first and right edge of the last visible character.
void justLineEdges(TLine* line, float* left, float* right)
{
    *left = 1e9f;
    *right = -1e9f;
    // Spaces are skipped because a wrapped line keeps its trailing one, which may hang out of the
    // box: "aaa bbb ccc " is 72 wide from its first word to its last stretched one, plus that
    // space. With nothing visible, left stays above right.
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        int u = t->chars->records()[0].unicode;
        if ((t->textFlags & IP_TEXT_MARKER) || u == ' ')
            continue;
        *left = std::min(*left, t->quad.ll.x);
        *right = std::max(*right, t->quad.lr.x);
    }
}

TEST_F(TLJustifyLineTest, ParagraphLaidOutInItsBoxByAlignment)
{
    // Words of three Courier 10 letters (18 points, spaces 6) in a box from
    // x 100 to 172: three words to a line, which a justified line reaches by
    // stretching within its limits. The next paragraph moves down below.
    struct Row {
        const char* name;
        int (*pass)(TLine**, IPTLHyphenFontHook, void*);
        int align;
        const char* text;
        std::vector<std::string> lines;
    };
    // Three words take 3 * 18 + 2 * 6 = 66 of the 72 points, and a fourth would need 90. A
    // justified full line therefore has 6 points to spread, while the last line and one ended by a
    // break keep their natural width.
    const Row rows[] = {
        {"left", ipTLLayoutLeft, 'L', "aaa bbb ccc ddd eee fff ggg#", {"aaa bbb ccc ", "ddd eee fff ", "ggg"}},
        {"right", ipTLLayoutRight, 'R', "aaa bbb ccc ddd eee fff ggg#", {"aaa bbb ccc ", "ddd eee fff ", "ggg"}},
        {"centred", ipTLLayoutCentred, 'C', "aaa bbb ccc ddd eee fff ggg#", {"aaa bbb ccc ", "ddd eee fff ", "ggg"}},
        {"justified", ipTLLayoutJustified, 'F', "aaa bbb ccc ddd eee fff ggg#",
            {"aaa bbb ccc ", "ddd eee fff ", "ggg"}},
        {"justified with a line break", ipTLLayoutJustified, 'F', "aaa bbb^ccc ddd eee fff ggg#",
            {"aaa bbb", "ccc ddd eee ", "fff ggg"}},
    };
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    const float left = 100, right = 172;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* first = chain({r.text, "zz#"}, options);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->galley, nullptr);
        OLKQuad box = {{left, 400}, {left, 720}, {right, 720}, {right, 400}};
        ipTLGalleySetQuad(first->galley, &box);
        IPVisText* mark = first->chars[first->numChars - 1];
        // The mark gets a size different from its line's, so that the check for 10 after the
        // layout proves the pass adjusted it.
        ipTextSetFontSize(mark, 20);
        // The second round lays out a paragraph that already fits. It must give the same lines
        // without setting any changed flag, which is why the flags are cleared before each pass.
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round ? "laid out again" : "first layout");
            for (TLine* l = first; l; l = l->next)
                l->changed = 0;
            // The pass takes the line through a pointer and writes its result there, so a separate
            // variable keeps first available for walking the chain.
            TLine* at = first;
            ASSERT_EQ(r.pass(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
            TLine* l = first;
            for (size_t i = 0; i < r.lines.size(); i++, l = l->next) {
                SCOPED_TRACE(r.lines[i]);
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(justLineText(l), r.lines[i]);
                float x0 = 0, x1 = 0;
                justLineEdges(l, &x0, &x1);
                bool last = i + 1 == r.lines.size();
                bool natural = last || ipTLEndsWithLineBreak(l);
                switch (r.align) {
                case 'L':
                    EXPECT_NEAR(x0, left, 0.01);
                    break;
                case 'R':
                    EXPECT_NEAR(x1, right, 0.01);
                    break;
                case 'C':
                    EXPECT_NEAR(x0 - left, right - x1, 0.01);
                    break;
                default:
                    EXPECT_NEAR(x0, left, 0.01);
                    if (!natural) {
                        EXPECT_NEAR(x1, right, 0.05);
                    }
                    // The condition includes natural, so the loop does nothing for stretched
                    // lines. Lines left at their natural width must carry no spacing at all.
                    for (int k = 0; natural && k < l->numChars; k++) {
                        EXPECT_EQ(l->chars[k]->wordSpace, 0);
                        EXPECT_EQ(l->chars[k]->charSpace, 0);
                    }
                }
                for (int k = 0; k < l->numChars; k++)
                    EXPECT_FLOAT_EQ(l->chars[k]->textMatrix.f, l->baseline);
                if (round == 1) {
                    EXPECT_EQ(l->changed, 0) << "an unchanged paragraph laid out again moves nothing";
                }
            }
            // The loop leaves l one line past the paragraph, so its prev is the last line, the one
            // the pass should have returned.
            EXPECT_EQ(at, l ? l->prev : nullptr) << "the pass returns the paragraph's last line";
            // The mark started in the first line and must have travelled with the text to the end
            // of the last one.
            EXPECT_EQ(at->chars[at->numChars - 1], mark);
            EXPECT_FLOAT_EQ(mark->fontSize, 10) << "the mark takes its line's size";
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(justLineText(l), "zz");
            EXPECT_LT(l->baseline, l->prev->baseline);
        }
    }
}

} // namespace

namespace {

TEST_F(TLJustifyLineTest, UnwrappedLineCroppedToThePageWrapsInTheCroppedBox)
{
    // A one-line box too low for a second line lets its unwrapped line run
    // past its right edge; the box reaching past the page (612 wide) is
    // cropped, and the line is laid out again with wrapping.
    std::string text;
    // Thirty times four characters make 120 * 6 = 720 points. Starting at x 100, the unwrapped
    // line ends well past both the box edge at 700 and the page edge at 612.
    for (int i = 0; i < 30; i++)
        text += "aaa ";
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    TLine* first = chain({text + "#"}, options);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->galley, nullptr);
    OLKQuad box = {{100, 690}, {100, 700}, {700, 700}, {700, 690}};
    ipTLGalleySetQuad(first->galley, &box);
    first->noWrap = 1;
    TLine* at = first;
    ASSERT_EQ(ipTLLayoutLeft(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
    // The box is cropped to 5 points inside the page, 612 - 5 = 607.
    EXPECT_NEAR(first->galley->bbox.right, 607, 0.01);
    // The flag survives although the text was wrapped this time, so wrapping here does not turn
    // the line into a wrapping one for later.
    EXPECT_EQ(first->noWrap, 1);
    EXPECT_NE(at, first) << "wrapped into more lines";
    float x0 = 0, x1 = 0;
    justLineEdges(first, &x0, &x1);
    EXPECT_LE(x1, 607.01f);
}

} // namespace

namespace {

TEST_F(TLJustifyLineTest, TabSegmentsPlacedAtTheirStops)
{
    // "ab " and then a segment "cd" at a stop 200 points into the box (x 100):
    // a left segment starts there, a right one ends there, a centred one
    // centres on it; spacing keeps every segment where it was put.
    struct Row {
        int kind;
        float left; // the segment's own start
        float c; // x of 'c'
    };
    // The stop lies at x 100 + 200 = 300 and "cd" is 12 wide. A right segment thus starts at 300 -
    // 12 = 288 and a centred one at 300 - 6 = 294.
    const Row rows[] = {{'L', 200, 300}, {'R', 0, 288}, {'C', 0, 294}};
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<char>(r.kind));
        TLine* tl = chain({"ab cd", "e#"}, options);
        ASSERT_NE(tl, nullptr);
        IPVisText* a = tl->chars[0];
        IPVisText* c = tl->chars[3];
        JustLineWords words(tl, 0, 400);
        ASSERT_EQ(words.words.size(), 2u);
        // Copied before the tail is cut, so both segments share the same TLine, baseline and right
        // edge. The first then keeps only "ab " and the copy only "cd".
        JLine segment = words.line;
        words.line.tail = &words.words[0];
        words.line.next = &segment;
        segment.head = segment.tail = &words.words[1];
        segment.prev = &words.line;
        segment.next = nullptr;
        segment.first = &words.line;
        segment.tabKind = r.kind;
        segment.tabPos = 200;
        segment.left = r.left;
        JustifyState state {};
        // Right alignment is set on purpose: 'a' is still expected at 100, so the alignment must
        // not shift a line that is divided by a tab.
        state.align = 'R';
        ASSERT_EQ(ipTLJustifyCommitLine(&state, &words.line), 0) << olkGetErrorMessage();
        // Both segments go into the same emptied TLine, so they are committed in reading order;
        // the second appends to the first and together they give five characters.
        ASSERT_EQ(ipTLJustifyCommitLine(&state, &segment), 0) << olkGetErrorMessage();
        ASSERT_EQ(tl->numChars, 5);
        ipTLJustifySpaceLine(&state, &words.line);
        ipTLJustifySpaceLine(&state, &segment);
        EXPECT_NEAR(a->textMatrix.e, 100, 1e-3);
        EXPECT_NEAR(c->textMatrix.e, r.c, 1e-3);
        EXPECT_NEAR(tl->chars[4]->textMatrix.e, r.c + 6, 1e-3);
        // The line's origin stays with its first segment and is not taken over by the one at the
        // stop.
        EXPECT_FLOAT_EQ(tl->origin.x, 100);
    }
}

} // namespace

namespace {

TEST_F(TLJustifyLineTest, ParagraphFlowsBackIntoTheEarlierGalleyWithRoom)
{
    // The second paragraph sits in a galley of its own below; the first
    // galley, whose last line holds the first paragraph, has room left.
    TLine* first = chain({"aaa#", "bbb ccc#"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    first->baseline = 700;
    second->baseline = 500;
    for (TLine* l : {first, second}) {
        l->startX = 100;
        l->endX = 300;
    }
    // Each galley made over its own line, then the chain joined again.
    first->next = nullptr;
    // Both links are cut so that each galley is created over a single line; ipTLLink joins them
    // again afterwards.
    second->prev = nullptr;
    // The rectangle is given as top, left, bottom, right, unlike the quads below, which list their
    // corners starting from the lower left.
    OLKRect lower = {520, 100, 400, 300};
    ASSERT_NE(ipTLGalleyCreate(second, &lower, 0), nullptr) << olkGetErrorMessage();
    OLKRect upper = {720, 100, 600, 300};
    ASSERT_NE(ipTLGalleyCreate(first, &upper, 0), nullptr) << olkGetErrorMessage();
    ipTLLink(first, second);
    // The boxes as drawn, not shrunk to their text.
    OLKQuad upperBox = {{100, 600}, {100, 720}, {300, 720}, {300, 600}};
    OLKQuad lowerBox = {{100, 400}, {100, 520}, {300, 520}, {300, 400}};
    ipTLGalleySetQuad(first->galley, &upperBox);
    ipTLGalleySetQuad(second->galley, &lowerBox);
    IPVis* top = first->galley;
    ASSERT_NE(top, nullptr);
    ASSERT_NE(second->galley, top);
    // The starting point matters: if the lines already shared a galley, or the first were not the
    // last line of the upper one, the checks after the layout would prove nothing.
    ASSERT_EQ(ipTLGalleyGetLastLine(top), first);

    TLine* at = second;
    ASSERT_EQ(ipTLLayoutLeft(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(justLineText(at), "bbb ccc");
    EXPECT_EQ(at->galley, top) << "laid out in the galley that had room";
    EXPECT_EQ(at->prev, first);
    // The new baseline must lie inside the upper box, whose bottom is 600, and below the paragraph
    // already there.
    EXPECT_GT(at->baseline, 600);
    EXPECT_LT(at->baseline, first->baseline);
}

} // namespace

namespace {

TEST_F(TLJustifyLineTest, ChainReadsAsBeforeWhenNoLayoutIsPossible)
{
    // Indents that leave no room at all: no layout exists. The paragraph's
    // characters, its soft hyphen from an earlier layout among them, are
    // back in their lines where they stood.
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    options.softHyphens = true;
    TLine* first = chain({"aaa bb-", "b ccc#", "zz#"}, options);
    ASSERT_NE(first, nullptr);
    OLKQuad box = {{100, 400}, {100, 720}, {172, 720}, {172, 400}};
    ipTLGalleySetQuad(first->galley, &box);
    // The paragraph's settings are read from the mark at its end, which is in the second line, so
    // the indents go into that character's dictionary.
    IPVisText* mark = first->next->chars[first->next->numChars - 1];
    ASSERT_EQ(mark->props.type, IPOBJ_DICT);
    IPObj v;
    ipDictPut(mark->props.v.dict, ipNameIntern("StartIndent"), ipObjSetReal(-100, &v));
    // The box is 72 wide. Even with the negative start indent adding 100, an end indent of 500
    // leaves 72 + 100 - 500 = -328.
    ipDictPut(mark->props.v.dict, ipNameIntern("EndIndent"), ipObjSetReal(500, &v));
    // The next paragraph too: the end indent is read from the emptied lines.
    IPVisText* nextMark = first->next->next->chars[first->next->next->numChars - 1];
    ASSERT_EQ(nextMark->props.type, IPOBJ_DICT);
    ipDictPut(nextMark->props.v.dict, ipNameIntern("EndIndent"), ipObjSetReal(500, &v));
    struct Was {
        std::vector<IPVisText*> objects;
        std::vector<OLKPoint> at;
    };
    // Objects and positions are kept per line, so a character that came back in the wrong line
    // would be found as well as one that came back in the wrong place.
    std::vector<Was> before;
    for (TLine* l = first; l; l = l->next) {
        Was w;
        for (int i = 0; i < l->numChars; i++) {
            w.objects.push_back(l->chars[i]);
            w.at.push_back({l->chars[i]->textMatrix.e, l->chars[i]->textMatrix.f});
        }
        before.push_back(w);
    }
    // Both passes run on the same chain without rebuilding it, so the second one also depends on
    // the first having put everything back.
    for (auto pass : {ipTLLayoutLeft, ipTLLayoutJustified}) {
        // Starts from the paragraph's second line, so the restore has to reach lines before the
        // one passed in too. On failure the pointer must stay as given.
        TLine* at = first->next;
        EXPECT_EQ(pass(&at, nullptr, nullptr), OLK_E_RANGE);
        EXPECT_STREQ(olkGetErrorMessage(), "Cannot justify text");
        EXPECT_EQ(at, first->next);
        size_t n = 0;
        for (TLine* l = first; l; l = l->next, n++) {
            SCOPED_TRACE(n);
            // Stops before indexing past the saved lines if the failed pass left extra ones in the
            // chain; the count after the loop catches missing ones.
            ASSERT_LT(n, before.size());
            ASSERT_EQ(l->numChars, static_cast<int>(before[n].objects.size()));
            for (int i = 0; i < l->numChars; i++) {
                EXPECT_EQ(l->chars[i], before[n].objects[i]);
                EXPECT_FLOAT_EQ(l->chars[i]->textMatrix.e, before[n].at[i].x);
                EXPECT_FLOAT_EQ(l->chars[i]->textMatrix.f, before[n].at[i].y);
            }
            // No snapshot may remain attached after a failure, or a later comparison would be made
            // against outdated positions.
            EXPECT_EQ(l->savedPositions, nullptr);
        }
        EXPECT_EQ(n, before.size());
    }
}

} // namespace

namespace {

TEST_F(TLJustifyLineTest, UndoOfALayoutPutsTheChainAndTheMarkBack)
{
    quarntest::TLineChainOptions options;
    options.inGalley = true;
    TLine* first = chain({"aaa bbb ccc ddd#", "zz#"}, options);
    ASSERT_NE(first, nullptr);
    OLKQuad box = {{100, 400}, {100, 720}, {172, 720}, {172, 400}};
    ipTLGalleySetQuad(first->galley, &box);
    IPVisText* mark = first->chars[first->numChars - 1];
    // A size other than the line's 10 gives the layout something to change on the mark itself, so
    // the undo has to bring back a property as well as positions.
    ipTextSetFontSize(mark, 20);
    std::vector<std::string> texts;
    std::vector<OLKPoint> at;
    for (TLine* l = first; l; l = l->next) {
        texts.push_back(justLineText(l));
        for (int i = 0; i < l->numChars; i++)
            at.push_back({l->chars[i]->textMatrix.e, l->chars[i]->textMatrix.f});
    }
    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_NE(sel, nullptr);
    // The layout runs between begin and end so that its changes are recorded together and a single
    // undo call takes them all back.
    ASSERT_EQ(ipSelectUndoBegin(sel, "Layout"), 0);
    TLine* last = first;
    ASSERT_EQ(ipTLLayoutLeft(&last, nullptr, nullptr), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // Confirms that the layout really wrapped "ddd" into a new line and resized the mark; without
    // this the undo could pass by having nothing to do.
    ASSERT_EQ(justLineText(first->next), "ddd");
    ASSERT_FLOAT_EQ(mark->fontSize, 10);

    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    // The caller owns the information returned by the undo and has to free it.
    ipSelectUndoInfoFree(info);
    EXPECT_FLOAT_EQ(mark->fontSize, 20);
    std::vector<std::string> textsAfter;
    std::vector<OLKPoint> atAfter;
    // The walk starts from the chain's first line as it is after the undo, and does not assume
    // that this is still the pointer taken at the start.
    for (TLine* l = ipTLGetFirst(first); l; l = l->next) {
        // The undo may leave an emptied line in the chain. It shows no text, so it is passed over
        // and not counted as a difference.
        if (l->numChars == 0)
            continue;
        textsAfter.push_back(justLineText(l));
        for (int i = 0; i < l->numChars; i++)
            atAfter.push_back({l->chars[i]->textMatrix.e, l->chars[i]->textMatrix.f});
    }
    EXPECT_EQ(textsAfter, texts);
    // The sizes have to match before the loop indexes both lists; a lost or doubled character ends
    // the test here.
    ASSERT_EQ(atAfter.size(), at.size());
    for (size_t i = 0; i < at.size(); i++) {
        EXPECT_FLOAT_EQ(atAfter[i].x, at[i].x) << i;
        EXPECT_FLOAT_EQ(atAfter[i].y, at[i].y) << i;
    }
}

} // namespace
