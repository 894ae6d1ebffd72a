// Copying selected characters (line joins as null entries), pasting them back
// (clones, spaces between lines), deleting a selection across paragraphs (the
// first paragraph's attributes kept, undone as one group) and showing and
// hiding the marker characters of a chain.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Selections and copies are released with std::free, so a plain unique_ptr, which uses delete,
// would be wrong for them.
struct TlclipFree {
    void operator()(void* p) const { std::free(p); }
};

// Each test builds a chain of lines from page content, works on it through selections and copies,
// and compares the chain written out as a string. The fixture keeps the current page for the
// clean-up.
class TLClipTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // The setting is read without naming a document or page, so a test that changes it would
        // affect the ones that follow. It is remembered here and put back in TearDown, which also
        // runs after a failed assertion.
        savedShow = ipGetShowInvisibles();
    }
    void TearDown() override
    {
        ipSetShowInvisibles(savedShow);
        // The undo records are cleared while the document can still be reached through the page,
        // before the base class tears down. The page is null when a test never read one.
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }

    // One line per string (Helvetica 10, 20 points apart, in a galley): '#' a
    // paragraph mark with a dictionary of its own, '^' a line break, '-' a
    // hyphen carrying SoftHyphen when soft is set.
    TLine* chain(const std::vector<std::string>& lines, bool soft = false)
    {
        // Every call reads a new page and replaces the member, so a test that builds several
        // chains has to take its lines and dictionaries from the latest one.
        page = read(quarntest::tlineChainContent(lines), kHelveticaF1);
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the caller stops on the null result.
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.softHyphens = soft;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    static TLine* nth(TLine* line, int n)
    {
        // Counting starts at 0, and running off the end of the chain gives null. The select helper
        // does not check for that, so its positions must exist.
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    static char shown(const IPVisText* t)
    {
        if (!t)
            return '_';
        // Markers are told apart by character code, 10 for a paragraph mark and 13 for a line
        // break, and other letters by their Unicode value. That value is narrowed to a char, so
        // the test texts must stay within ASCII.
        int code = t->chars->records()[0].code;
        if (t->textFlags & IP_TEXT_MARKER)
            return code == 10 ? '#' : code == 13 ? '^' : '?';
        return static_cast<char>(t->chars->records()[0].unicode);
    }
    static std::string chainText(TLine* first)
    {
        std::string out;
        // Every line ends in "|", which keeps an emptied line visible: a chain whose first line
        // lost all its characters reads "|d#|".
        for (TLine* l = first; l; l = l->next) {
            for (int i = 0; i < l->numChars; i++)
                out += shown(l->chars[i]);
            out += "|";
        }
        return out;
    }
    // The selection from (line a, index i) to (line b, index j), inclusive.
    std::unique_ptr<TLSelection, TlclipFree> select(TLine* first, int a, int i, int b, int j)
    {
        return std::unique_ptr<TLSelection, TlclipFree>(
            ipTLCreateSelection(first, nth(first, a)->chars[i], nth(first, b)->chars[j]));
    }

    IPPage* page = nullptr;
    int savedShow = 0;
};

TEST_F(TLClipTest, CopyKeepsTheCharactersAndMarksLineJoins)
{
    // A null entry appears only where a line ends without anything that marks the join. A space,
    // an ordinary hyphen or a paragraph mark at the end is copied as it is and needs none, and a
    // soft hyphen is dropped so that the word closes up.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool soft;
        const char* entries; // '_' a null entry
    } cases[] = {
        {"ordinary line end", {"xxab", "cdyy"}, false, "ab_cd"},
        {"space at the end", {"xab ", "cdy"}, false, "ab cd"},
        {"hyphen at the end", {"xab-", "cdy"}, false, "ab-cd"},
        {"soft hyphen left out", {"xab-", "cdy"}, true, "abcd"},
        {"paragraph mark", {"xab#", "cdy"}, false, "ab#cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain(c.lines, c.soft);
        ASSERT_NE(first, nullptr);
        // From "a" to "d".
        auto selection = select(first, 0, static_cast<int>(c.lines[0].find('a')), 1, 1);
        ASSERT_NE(selection, nullptr);
        std::unique_ptr<TLCopy, TlclipFree> copy(ipTLCopy(selection.get()));
        ASSERT_NE(copy, nullptr);
        // Since the entries point at characters still in the chain, the copy asks for cloning.
        // Pasting the objects themselves would put one character in two lines.
        EXPECT_EQ(copy->kind, 1);
        EXPECT_EQ(copy->cloneOnPaste, 1);
        std::string got;
        // For "xxab" and "cdyy" the selection runs from index 2 of the first line to index 1 of
        // the second, giving a, b, a null entry, c and d, shown as "ab_cd".
        for (int i = 0; i < copy->count; i++)
            got += shown(copy->entries[i]);
        EXPECT_EQ(got, c.entries);
        // The entries are the objects themselves.
        EXPECT_EQ(copy->entries[0], selection->first);
    }
}

TEST_F(TLClipTest, PasteClonesWithSpacesBetweenLines)
{
    // The null entry at the line join is pasted as a space, so "ab" and "cd" become "ab cd" in
    // front of "xy#". After a copied paragraph mark there is no null entry and so no space. The
    // paste leaves everything on the target line, even past the mark.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* expected;
    } cases[] = {
        {"ordinary line end", {"ab", "cd", "xy#"}, "ab|cd|ab cdxy#|"},
        {"after a paragraph mark", {"ab#", "cd", "xy#"}, "ab#|cd|ab#cdxy#|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain(c.lines);
        ASSERT_NE(first, nullptr);
        std::unique_ptr<TLSelection, TlclipFree> selection(
            ipTLCreateSelection(first, first->chars[0], first->next->chars[1]));
        std::unique_ptr<TLCopy, TlclipFree> copy(ipTLCopy(selection.get()));
        ASSERT_NE(copy, nullptr);
        TLine* target = nth(first, 2);
        ASSERT_EQ(ipTLPasteChars(target, 0, copy.get()), 0) << olkGetErrorMessage();
        EXPECT_EQ(chainText(first), c.expected);
        // Clones, not the copied objects, in the page's arena.
        EXPECT_NE(target->chars[0], first->chars[0]);
        // The clones must belong to the page's arena, because they now live as long as the lines
        // that hold them.
        EXPECT_TRUE(olkChainContains(page->arena, target->chars[0]));
    }
    // Nothing for a negative index or no line.
    TLine* first = chain({"ab", "cd"});
    std::unique_ptr<TLSelection, TlclipFree> selection(
        ipTLCreateSelection(first, first->chars[0], first->chars[1]));
    std::unique_ptr<TLCopy, TlclipFree> copy(ipTLCopy(selection.get()));
    // Both calls return 0, the same as a successful paste, so the return value does not tell a
    // caller that nothing was inserted.
    EXPECT_EQ(ipTLPasteChars(first, -1, copy.get()), 0);
    EXPECT_EQ(ipTLPasteChars(nullptr, 0, copy.get()), 0);
    EXPECT_EQ(chainText(first), "ab|cd|");
}

TEST_F(TLClipTest, DeletionAcrossParagraphsKeepsTheFirstAttributesAndUndoes)
{
    TLine* first = chain({"ab#", "cd#"});
    ASSERT_NE(first, nullptr);
    IPDict* firstAttribs = first->chars[2]->props.v.dict;
    IPDict* secondAttribs = first->next->chars[2]->props.v.dict;
    // If both marks shared a dictionary, the checks below could not tell whose attributes were
    // kept.
    ASSERT_NE(firstAttribs, secondAttribs);
    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_NE(sel, nullptr);
    // The level of the undo stack before the deletion. Undo must bring it back to exactly this
    // value.
    int base = sel->undoTop;
    auto selection = select(first, 0, 1, 1, 0); // "b", the mark, "c"
    // Everything the deletion records between begin and end forms one group, so a single undo call
    // takes it all back.
    ASSERT_EQ(ipSelectUndoBegin(sel, "Delete"), 0);
    ASSERT_EQ(ipTLSelectDelete(selection.get()), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // The lines are not joined by the deletion: "a" stays on the first and "d" on the second. They
    // now form one paragraph, ended by the second line's mark, which is why the attributes have to
    // be carried over.
    EXPECT_EQ(chainText(first), "a|d#|");
    // The first paragraph's attributes, now holding the font typing there
    // would take (a private copy deriving from them).
    IPDict* kept = ipTLGetParaAttribs(first);
    EXPECT_TRUE(kept == firstAttribs || ipStyleGetParent(kept) == firstAttribs);
    EXPECT_NE(ipTLGetParaAttrib(first, "FontSize"), nullptr);
    EXPECT_GT(sel->undoTop, base);

    IPUndoInfo info {};
    ASSERT_EQ(ipTLUndo(sel, &info), 0) << olkGetErrorMessage();
    EXPECT_EQ(chainText(first), "ab#|cd#|");
    EXPECT_EQ(sel->undoTop, base);
    EXPECT_EQ(ipTLGetParaAttribs(first), firstAttribs);
    EXPECT_EQ(ipTLGetParaAttribs(first->next), secondAttribs);
    // The undo call hands its selection and page list to the caller, who frees them.
    std::free(info.selection);
    std::free(info.pages);

    // A deletion from a paragraph's start keeps the attributes it finds.
    first = chain({"ab#", "cd#"});
    // Read again from the new chain, because the dictionaries fetched earlier belong to the
    // previous one.
    secondAttribs = first->next->chars[2]->props.v.dict;
    selection = select(first, 0, 0, 1, 0);
    ASSERT_EQ(ipTLSelectDelete(selection.get()), 0) << olkGetErrorMessage();
    EXPECT_EQ(chainText(first), "|d#|");
    // Nothing of the first paragraph is left, so there is no text whose look its attributes would
    // have to keep. The remaining "d" stays with the attributes of its own mark.
    EXPECT_EQ(ipTLGetParaAttribs(first), secondAttribs);
}

TEST_F(TLClipTest, InvisiblesShownOnlyWithTheSettingAndAlwaysHidden)
{
    TLine* first = chain({"ab#", "c^"});
    ASSERT_NE(first, nullptr);
    IPVisText* mark = first->chars[2];
    IPVisText* brk = first->next->chars[1];
    IPVisText* letter = first->next->chars[0];
    // Render mode 3 neither fills nor strokes, so both markers start out invisible.
    ipTextSetRenderMode(mark, 3);
    ipTextSetRenderMode(brk, 3);
    ipSetShowInvisibles(0);
    ipTLShowInvisibles(first->next);
    // With the setting off, the call leaves the whole value alone, flag bits included.
    EXPECT_EQ(mark->renderMode, 3);
    EXPECT_EQ(letter->renderMode & IP_TEXT_MODE_KEEP, 0);

    ipSetShowInvisibles(1);
    // Starting from the second line must still reach the mark on the first, so the call has to
    // find the start of the chain itself.
    ipTLShowInvisibles(first->next); // any line of the chain
    EXPECT_EQ(mark->renderMode & IP_TEXT_MODE_MASK, 0);
    EXPECT_EQ(brk->renderMode & IP_TEXT_MODE_MASK, 0);
    EXPECT_EQ(letter->renderMode & IP_TEXT_MODE_MASK, 0);
    // The flag is set on ordinary letters as well as markers, although their mode does not change.
    // Hiding must clear it from all of them again.
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            EXPECT_NE(l->chars[i]->renderMode & IP_TEXT_MODE_KEEP, 0);

    ipTLHideInvisibles(first); // whatever the setting
    // The setting is still on here, yet the markers return to mode 3, while the letter keeps mode
    // 0.
    EXPECT_EQ(mark->renderMode & IP_TEXT_MODE_MASK, 3);
    EXPECT_EQ(brk->renderMode & IP_TEXT_MODE_MASK, 3);
    EXPECT_EQ(letter->renderMode & IP_TEXT_MODE_MASK, 0);
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            EXPECT_EQ(l->chars[i]->renderMode & IP_TEXT_MODE_KEEP, 0);
}

TEST_F(TLClipTest, StringInsertionCountsColoursAndMarksThePage)
{
    // An IP_COLOUR_NONE fill differs from a null pointer: it asks for characters without a fill,
    // while null gives no fill colour at all.
    IPColour none;
    ipColourReset(&none);
    none.family = IP_COLOUR_NONE;
    IPColour red;
    ipColourReset(&red);
    red.family = IP_COLOUR_DEVICE_RGB;
    red.count = 3;
    red.components[0] = 1;
    struct Case {
        const char* name;
        std::u16string text;
        const IPColour* fill;
        int added;
        const char* expected;
    } cases[] = {
        {"plain", u"xy", nullptr, 2, "axyb#|"},
        {"empty", u"", nullptr, 0, "ab#|"},
        {"fill of family 0 removes it", u"xy", &none, 2, "axyb#|"},
        {"fill given", u"xy", &red, 2, "axyb#|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({"ab#"});
        ASSERT_NE(first, nullptr);
        // Reset so that the edited state checked below comes from this insertion. Even the empty
        // string, which adds no characters, must leave the page marked as edited.
        page->editCount = 0;
        EXPECT_EQ(ipTLInsertStr(first, 1, c.text.c_str(), nullptr, 0, c.fill, nullptr), c.added)
            << olkGetErrorMessage();
        EXPECT_EQ(chainText(first), c.expected);
        EXPECT_TRUE(ipPageIsEdited(page));
        // The new characters sit at indexes 1 to the number added, since the text went in at index
        // 1. Without a given fill there is nothing to check.
        for (int i = 1; i <= c.added && c.fill; i++) {
            int mode = first->chars[i]->renderMode & IP_TEXT_MODE_MASK;
            // Of the PDF text render modes, the even ones 0, 2, 4 and 6 include filling. Removing
            // the fill must therefore lead to another mode, not just to a different colour.
            bool filled = mode == 0 || mode == 2 || mode == 4 || mode == 6;
            EXPECT_EQ(filled, c.fill->family != IP_COLOUR_NONE) << "character " << i << " mode " << mode;
            if (filled) {
                EXPECT_EQ(first->chars[i]->fillColour.family, IP_COLOUR_DEVICE_RGB);
            }
        }
    }
    // A missing line is an error and gives -1, while an empty string gives 0 because it is a valid
    // insertion of nothing.
    EXPECT_EQ(ipTLInsertStr(nullptr, 0, u"x", nullptr, 0, nullptr, nullptr), -1);
}

} // namespace
