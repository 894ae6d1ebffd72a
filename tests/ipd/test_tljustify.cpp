// Line breaking: the fill and score of a line, the search for breaks (greedy
// and exhaustive), hyphenation rules, tab segments and the search's guard.
// The states are hand-made: every character is 6 units wide, as a fixed-width
// font at size 10 draws it, so the breaks are exact.
#include "global/core/diag.h"
#include "ipd_support.h"
#include "ipdocinfo.h"
#include "ipsettings.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptljustify.h"
#include "iptlstyle.h"
#include "ipvisual.h"
#include "test_content_support.h"
#include "test_tline_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float kTljTestAdvance = 6;

// '^' is a line break, '#' a paragraph mark, '\t' a tab; markers measure 0.
void tljTestSetText(JustifyState* state, const std::string& text)
{
    state->numChars = static_cast<int32_t>(text.size());
    state->chars = static_cast<JChar*>(std::calloc(text.size() + 1, sizeof(JChar)));
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        JChar& j = state->chars[i];
        j.code = static_cast<uint16_t>(c == '^' ? 13 : c == '#' ? 10 : static_cast<unsigned char>(c));
        j.advance = (c == '^' || c == '#' || c == '\t') ? 0 : kTljTestAdvance;
    }
}

struct TljTestRun {
    float cost = 0;
    std::vector<std::string> lines; // the characters of each line
    int hyphens = 0;
    int64_t steps = 0;
    float lastWordRatio = 0, lastLetterRatio = 0;
};

std::string tljTestLineText(const JLine* line)
{
    std::string s;
    for (const JWord* w = line->head; w; w = w->next)
        for (int i = 0; i < w->count; i++) {
            int c = w->chars[i].code;
            s += c == 13 ? '^' : c == 10 ? '#' : static_cast<char>(c);
        }
    return s;
}

// Breaks the text into lines of the width with the alignment's parameters.
TljTestRun tljTestBreak(int align, const std::string& text, float width, bool exhaustive, int maxHyphens = -1)
{
    JustifyState state {};
    ipTLJustifyInitParams(&state, align);
    if (maxHyphens >= 0)
        state.maxHyphens = maxHyphens;
    state.lineWidth = width;
    state.exhaustive = exhaustive ? 1 : 0;
    tljTestSetText(&state, text);
    TljTestRun run;
    EXPECT_EQ(createJWords(&state), 0) << olkGetErrorMessage();
    JLine* first = createJLine(&state, nullptr, 0);
    state.sentinel.next = first;
    state.sentinel.first = &state.sentinel;
    first->prev = &state.sentinel;
    state.hyphensLeft = state.maxHyphens;
    run.cost = ipTLJustifySearch(&state, 0, first);
    const JLine* last = nullptr;
    for (const JLine* l = state.sentinel.next; l; l = l->next) {
        run.lines.push_back(tljTestLineText(l));
        run.hyphens += l->hyphenated;
        last = l;
    }
    if (last) {
        run.lastWordRatio = last->wordRatio;
        run.lastLetterRatio = last->letterRatio;
    }
    run.steps = state.steps;
    ipTLJustifyFreeState(&state);
    return run;
}

std::string tljTestJoin(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += (s.empty() ? "" : "|") + l;
    return s;
}

class TljTestHyphenation : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        std::string path = std::string(QUARN_TESTS_COMMON) + "/../fixtures/justify/hyph-test.tex";
        ASSERT_EQ(ipLoadHyphenation(path.c_str()), 0) << olkGetErrorMessage();
    }
};

} // namespace

// The fill of one line of width 60 ('F' limits): letters 6, spaces 6.
TEST(TLJustifyFill, RatiosClampsAndFailures)
{
    struct Row {
        const char* name;
        std::vector<std::string> words;
        float width;
        int ok;
        float letterRatio, wordRatio;
    };
    const Row rows[] = {
        // 8 letters, one space of 6: letters take their 1.1, then the space
        // takes the rest (far beyond its maximum).
        {"loose", {"aaaa ", "aaaa"}, 80, 1, 52.2f / 48, 0},
        {"exact", {"aaaa ", "aaaaa"}, 60, 1, 1, 1},
        // 10 letters and a space in 64: the space at its minimum, the
        // letters take the rest; in 60 the letters cannot squeeze enough.
        {"squeezed", {"aaaaa ", "aaaaa"}, 64, 1, (64 - 6 * 0.95f) / 60, 0.95f},
        {"overfull", {"aaaaa ", "aaaaa"}, 60, 0, 0, 0},
        {"only spaces", {"   "}, 60, 0, 1, 1},
        {"one letter fits", {"a"}, 60, 1, 1, 1},
        {"one letter too wide", {"a"}, 5, 0, 1, 1},
        // A word alone is spread letter by letter, unclamped.
        {"word alone", {"aaaa"}, 60, 1, 60.0f / 24, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JustifyState state {};
        ipTLJustifyInitParams(&state, 'F');
        state.lineWidth = row.width;
        JLine* line = createJLine(&state, nullptr, 0);
        ASSERT_NE(line, nullptr);
        EXPECT_FLOAT_EQ(line->right - line->left, row.width);
        std::vector<std::vector<JChar>> keep;
        for (const std::string& w : row.words) {
            keep.emplace_back();
            for (char c : w)
                keep.back().push_back({static_cast<uint16_t>(c), kTljTestAdvance, nullptr});
            keep.back().push_back({0, 0, nullptr});
            JWord word {};
            word.chars = keep.back().data();
            word.count = static_cast<int32_t>(w.size());
            ASSERT_EQ(addJCWordToLine(&state, line, &word, 0), 0);
        }
        float la = 0, wa = 0, lr = 0, wr = 0;
        int ok = ipTLJustifyFill(&state, line, &la, &wa, &lr, &wr);
        EXPECT_EQ(ok, row.ok);
        if (row.ok || row.letterRatio != 0) {
            EXPECT_NEAR(lr, row.letterRatio, 1e-3);
            if (std::string(row.name) != "loose") {
                EXPECT_NEAR(wr, row.wordRatio, 1e-3);
            }
        }
        if (std::string(row.name) == "loose") {
            // Letters at their maximum, the space takes the rest: 80 - 8 x 6.6 + 0.6.
            EXPECT_NEAR(wr, (80 - (7 * 0.6f + 48)) / 6, 1e-3);
            EXPECT_NEAR(la, 0.6f, 1e-4);
            EXPECT_NEAR(wa, (80 - (7 * 0.6f + 48)) - 6, 1e-3);
        }
        ipTLJustifyFreeLines(&state, line);
    }
}

TEST(TLJustifyScore, TermsByRatioHyphenSlackAndEmptyLines)
{
    struct Row {
        const char* name;
        float wordRatio, letterRatio, width;
        int hyphenated, hyphensBefore, hasWords, isLast;
        float carry;
        float expected;
    };
    // 'F': Dw 0.05 below 1, 0.5 above; Dl 0.085 below, 0.11 above; penalty 110.
    const Row rows[] = {
        {"natural full line", 1, 1, 100, 0, 0, 1, 0, 0, 0.5f},
        {"word spaces wide", 1.25f, 1, 100, 0, 0, 1, 0, 0, 12.5f + 0.5f},
        {"word spaces narrow", 0.975f, 1, 100, 0, 0, 1, 0, 0, 12.5f + 0.5f},
        {"letters wide", 1, 1.055f, 100, 0, 0, 1, 0, 0, 25.0f + 0.5f},
        {"letters narrow", 1, 0.9575f, 100, 0, 0, 1, 0, 0, 25.0f + 0.5f},
        {"hyphenated", 1, 1, 100, 1, 0, 1, 0, 0, 110.5f},
        {"hyphen beyond the most", 1, 1, 100, 1, 8, 1, 0, 0, IP_TL_COST_IMPOSSIBLE},
        {"overfull", 1, 1, 101, 0, 0, 1, 0, 0, 5.5f},
        {"half empty", 1, 1, 50, 0, 0, 1, 0, 0, 55.5f},
        {"half empty last line", 1, 1, 50, 0, 0, 1, 1, 0, 0.5f},
        {"carry of an empty line paid", 1, 1, 100, 0, 0, 1, 0, 50, 50.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JustifyState state {};
        ipTLJustifyInitParams(&state, 'F');
        state.lineWidth = 100;
        JLine* line = createJLine(&state, nullptr, 0);
        JChar chars[2] = {{'a', 6, nullptr}, {0, 0, nullptr}};
        JWord word {};
        word.chars = chars;
        word.count = 1;
        if (row.hasWords)
            addJCWordToLine(&state, line, &word, 0);
        line->wordRatio = row.wordRatio;
        line->letterRatio = row.letterRatio;
        line->width = row.width;
        line->hyphenated = row.hyphenated;
        int hyphens = row.hyphensBefore;
        float carry = row.carry;
        float s = ipTLJustifyLineScore(&state, line, &hyphens, &carry, row.isLast);
        EXPECT_NEAR(s, row.expected, 1e-3);
        if (s < IP_TL_COST_IMPOSSIBLE) {
            EXPECT_EQ(hyphens, row.hyphensBefore + row.hyphenated);
        }
        EXPECT_EQ(carry, 0);
        ipTLJustifyFreeLines(&state, line);
    }
    // An empty line adds nothing and carries 50 to the next line with words.
    JustifyState state {};
    ipTLJustifyInitParams(&state, 'F');
    state.lineWidth = 100;
    JLine* empty = createJLine(&state, nullptr, 0);
    int hyphens = 0;
    float carry = 0;
    EXPECT_EQ(ipTLJustifyLineScore(&state, empty, &hyphens, &carry, 0), 0);
    EXPECT_EQ(carry, 50);
    ipTLJustifyFreeLines(&state, empty);
}

TEST(TLJustifySearch, BreaksByAlignment)
{
    struct Row {
        const char* name;
        int align;
        bool exhaustive;
        const char* text;
        float width;
        const char* lines;
    };
    const Row rows[] = {
        {"left greedy", 'L', false, "aaa bbb ccc ddd", 48, "aaa bbb |ccc ddd"},
        {"right greedy", 'R', false, "aaa bbb ccc ddd", 48, "aaa bbb |ccc ddd"},
        {"centred greedy", 'C', false, "aaa bbb ccc ddd", 48, "aaa bbb |ccc ddd"},
        {"long word alone", 'L', false, "aa bbbbbbbbbbbb cc", 48, "aa |bbbbbbbbbbbb |cc"},
        {"long word alone justified", 'F', true, "aa bbbbbbbbbbbb cc", 48, "aa |bbbbbbbbbbbb |cc"},
        {"line break", 'L', false, "aa^bb cc#", 48, "aa^|bb cc#"},
        {"line break justified", 'F', true, "aa^bb cc#", 48, "aa^|bb cc#"},
        // 102 wide naturally: squeezed into 100 rather than a loose line.
        {"justified squeeze", 'F', true, "aaaa bbbbbb ccccc dd", 100, "aaaa bbbbbb ccccc |dd"},
        {"justified exact", 'F', true, "aaaa bbbbbb ccccc dd", 102, "aaaa bbbbbb ccccc |dd"},
        {"justified balance", 'F', true, "aaaaa bbbbb ccccc ddddd eeeee", 66,
            "aaaaa bbbbb |ccccc ddddd |eeeee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TljTestRun run = tljTestBreak(row.align, row.text, row.width, row.exhaustive, 0);
        EXPECT_LT(run.cost, IP_TL_COST_IMPOSSIBLE);
        EXPECT_EQ(tljTestJoin(run.lines), row.lines);
        // The last line is never stretched.
        EXPECT_LE(run.lastWordRatio, 1);
        EXPECT_LE(run.lastLetterRatio, 1);
    }
}

TEST(TLJustifySearch, LongLooseParagraphsStayPossible)
{
    // Hundreds of lines that each cost much (words alone, spread) or lines
    // cut short by line breaks never add up to an impossible paragraph.
    std::string broken, loose;
    for (int i = 0; i < 300; i++) {
        broken += "aa^";
        loose += "aaaaaaaaaa ";
    }
    broken += "aa";
    TljTestRun a = tljTestBreak('F', broken, 300, true, 0);
    TljTestRun b = tljTestBreak('F', loose, 100, false, 0);
    EXPECT_LT(a.cost, 300 * 0.5f + 1);
    EXPECT_EQ(a.lines.size(), 301u);
    EXPECT_LT(b.cost, IP_TL_COST_IMPOSSIBLE);
    EXPECT_EQ(b.lines.size(), 300u);
}

TEST_F(TljTestHyphenation, RulesAndLimits)
{
    struct Row {
        const char* name;
        int align;
        bool exhaustive;
        std::string text;
        float width;
        int hyphens; // expected count, -1: at most one
    };
    const Row rows[] = {
        {"justified hyphenates", 'F', true, "aaaaaa aaxaaaaaa aaaa", 66, 1},
        {"justified greedy hyphenates", 'F', false, "aaaaaa aaxaaaaaa aaaa", 66, 1},
        {"capitals may be", 'F', true, "aaaaaa AAXAAAAAA aaaa", 66, 1},
        {"second capital, then lower case", 'F', true, "aaaaaa aAxaaaaaa aaaa", 66, 0},
        {"capital further on", 'F', true, "aaaaaa aaxaAaaaa aaaa", 66, 0},
        {"digit", 'F', true, "aaaaaa aaxaa1aaa aaaa", 66, 0},
        {"centred never", 'C', false, "aaaaaa aaxaaaaaa aaaa", 66, 0},
        {"left at most one", 'L', false, "aaaaaa aaxaaaaaa aaxaaaaaa aaxaaaaaa aaxaaaaaa aaxaaaaaa", 66, -1},
        // 255 units reach the dictionary, 256 never do.
        {"255-unit word", 'F', true, "aaaaaa aax" + std::string(252, 'a'), 66, 1},
        {"256-unit word", 'F', true, "aaaaaa aax" + std::string(253, 'a'), 66, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TljTestRun run = tljTestBreak(row.align, row.text, row.width, row.exhaustive);
        EXPECT_LT(run.cost, IP_TL_COST_IMPOSSIBLE);
        if (row.hyphens < 0) {
            EXPECT_LE(run.hyphens, 1);
        } else {
            EXPECT_EQ(run.hyphens, row.hyphens) << tljTestJoin(run.lines);
        }
        if (row.hyphens == 1 && !run.lines.empty()) {
            EXPECT_EQ(run.lines[0], "aaaaaa " + row.text.substr(7, 3) + "-");
        }
    }
    // With hyphenation off the same paragraph keeps its words whole.
    TljTestRun off = tljTestBreak('F', "aaaaaa aaxaaaaaa aaaa", 66, true, 0);
    EXPECT_EQ(off.hyphens, 0);
    EXPECT_EQ(tljTestJoin(off.lines).find('-'), std::string::npos);
}

namespace {

// A left stop at 60 near the start of a line and decimal stops further on.
int tljTestHasStops(TLine*, IPDict*)
{
    return 1;
}
int tljTestNextStop(TLine*, IPDict*, float x, float* position, int* kind, int* leader)
{
    *leader = 0;
    if (x < 50) {
        *position = 60;
        *kind = 'L';
    } else {
        *position = x + 10;
        *kind = 'D';
    }
    return 1;
}

} // namespace

TEST(TLJustifySearch, TabSegments)
{
    IPTLTabHooks hooks {};
    hooks.hasStops = tljTestHasStops;
    hooks.nextStop = tljTestNextStop;
    ipTLSetTabHooks(&hooks);
    // A tab after 2 letters reaches the left stop at 60; one after 10
    // letters meets a decimal stop, which cannot hold text: the tab starts
    // a new line and reaches the left stop there.
    TljTestRun early = tljTestBreak('L', "aa\tbb", 200, false, 0);
    TljTestRun late = tljTestBreak('L', "aaaaaaaaaa\tbb", 200, false, 0);
    ipTLSetTabHooks(nullptr);
    EXPECT_EQ(tljTestJoin(early.lines), "aa\t|bb");
    EXPECT_EQ(tljTestJoin(late.lines), "aaaaaaaaaa|\t|bb");
    // Without stops a tab is a word of no width.
    TljTestRun none = tljTestBreak('L', "aa\tbb", 200, false, 0);
    EXPECT_EQ(tljTestJoin(none.lines), "aa\tbb");
}

namespace {
int64_t gTljTestTicks = 0;
int64_t tljTestClock()
{
    return gTljTestTicks;
}
} // namespace

class TljTestGuard : public IpdTest
{
};

TEST_F(TljTestGuard, FollowsStepBudget)
{
    std::string text;
    for (int i = 0; i < 30; i++)
        text += std::string(3 + (i * 7) % 5, 'a') + " ";
    ipSetJustifyStepBudget(0);
    ipSetJustifyClock(tljTestClock);
    gTljTestTicks = 0;
    TljTestRun full = tljTestBreak('F', text, 90, true, 0);
    // A budget of one step a "second": the guard fires as soon as the
    // search goes two steps without improving its best.
    ipSetJustifyStepBudget(1);
    TljTestRun cut = tljTestBreak('F', text, 90, true, 0);
    TljTestRun again = tljTestBreak('F', text, 90, true, 0);
    ipSetJustifyStepBudget(0);
    ipSetJustifyClock(nullptr);
    EXPECT_LT(full.cost, IP_TL_COST_IMPOSSIBLE);
    EXPECT_LT(cut.cost, IP_TL_COST_IMPOSSIBLE);
    EXPECT_LT(cut.steps, full.steps);
    EXPECT_GE(cut.cost, full.cost - IP_TL_COST_EPSILON);
    EXPECT_EQ(tljTestJoin(cut.lines), tljTestJoin(again.lines));
    EXPECT_EQ(cut.steps, again.steps);
}

// ---------------------------------------------------------------------------
// Whole passes over a chain of lines in a box (Courier 10: 6 a character).

namespace {

class TljTestPass : public contenttest::ContentTest
{
protected:
    // One paragraph per string in a box from x 100, width wide, 720 to 400.
    TLine* chain(const std::vector<std::string>& lines, float width, float bottom = 400)
    {
        page = read(quarntest::tlineChainContent(lines),
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        if (first && first->galley) {
            OLKQuad box = {{100, bottom}, {100, 720}, {100 + width, 720}, {100 + width, bottom}};
            ipTLGalleySetQuad(first->galley, &box);
        }
        return first;
    }
    static std::string text(TLine* line)
    {
        std::string s;
        for (int i = 0; line && i < line->numChars; i++) {
            IPVisText* t = line->chars[i];
            if (!(t->textFlags & IP_TEXT_MARKER))
                s += static_cast<char>(t->chars->records()[0].unicode);
        }
        return s;
    }
    void loadPatterns()
    {
        std::string path = std::string(QUARN_TESTS_COMMON) + "/../fixtures/justify/hyph-test.tex";
        ASSERT_EQ(ipLoadHyphenation(path.c_str()), 0) << olkGetErrorMessage();
    }
    IPPage* page = nullptr;
};

int gTljTestClockReads = 0;
int64_t tljTestCountingClock()
{
    gTljTestClockReads++;
    return 0;
}

} // namespace

TEST_F(TljTestPass, HyphenationFollowsDocumentAndParagraph)
{
    struct Row {
        const char* name;
        int docOn, noHyphenate;
        const char* firstLine;
    };
    const Row rows[] = {
        {"hyphenated", 1, 0, "aaaaaa aax-"},
        {"document hyphenation off", 0, 0, "aaaaaa "},
        {"NoHyphenate", 1, 1, "aaaaaa "},
    };
    loadPatterns();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* first = chain({"aaaaaa aaxaaaaaa aaaa#"}, 66);
        ASSERT_NE(first, nullptr);
        ipDocSetHyphenation(page->doc, r.docOn);
        if (r.noHyphenate) {
            IPObj one;
            ASSERT_EQ(ipTLSetParaAttrib(first, "NoHyphenate", ipObjSetInt(1, &one)), 0)
                << olkGetErrorMessage();
        }
        TLine* at = first;
        ASSERT_EQ(ipTLLayoutJustified(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
        EXPECT_EQ(text(first), r.firstLine);
        EXPECT_EQ(ipTLEndsWithSoftHyphen(first), r.docOn && !r.noHyphenate ? 1 : 0);
    }
}

TEST_F(TljTestPass, ExhaustiveBelowAThousandCharacters)
{
    // Only the exhaustive search reads the guard's clock.
    for (int length : {999, 1000}) {
        SCOPED_TRACE(length);
        // Words of 2 to 9 letters: many ways to break 40-odd lines.
        std::string para;
        for (int i = 0; static_cast<int>(para.size()) < length - 1; i++)
            para += std::string(static_cast<size_t>(2 + (i * 5) % 8), 'a') + " ";
        para.resize(static_cast<size_t>(length - 1));
        if (para.back() == ' ')
            para.back() = 'a';
        TLine* first = chain({para + "#"}, 150);
        ASSERT_NE(first, nullptr);
        gTljTestClockReads = 0;
        ipSetJustifyClock(tljTestCountingClock);
        TLine* at = first;
        int rc = ipTLLayoutJustified(&at, nullptr, nullptr);
        ipSetJustifyClock(nullptr);
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        if (length < IP_TL_EXHAUSTIVE_LIMIT) {
            EXPECT_GT(gTljTestClockReads, 0);
        } else {
            EXPECT_EQ(gTljTestClockReads, 0);
        }
        // Either way every line but the last spans the box, words in order.
        std::string words;
        int lines = 0;
        for (TLine* l = first; l && l->numChars > 0; l = l->next, lines++) {
            words += text(l);
            if (!l->next || l->next->numChars == 0 || (l->next->numChars == 1 && text(l->next) == "zz"))
                break;
            float x0 = 1e9f, x1 = -1e9f;
            for (int i = 0; i < l->numChars; i++) {
                IPVisText* t = l->chars[i];
                if ((t->textFlags & IP_TEXT_MARKER) || t->chars->records()[0].unicode == ' ')
                    continue;
                x0 = std::min(x0, t->quad.ll.x);
                x1 = std::max(x1, t->quad.lr.x);
            }
            EXPECT_NEAR(x0, 100, 0.5) << lines;
            EXPECT_NEAR(x1, 250, 0.5) << lines;
        }
        EXPECT_EQ(words, para);
        EXPECT_GT(lines, 30);
    }
}

TEST_F(TljTestPass, NoWrapRetriedBeforeFailing)
{
    // A no-wrap line wider than its box has no justified layout; wrapping is
    // tried before the pass gives up.
    TLine* first = chain({"aaa bbb ccc ddd eee#", "zz#"}, 48);
    ASSERT_NE(first, nullptr);
    first->noWrap = 1;
    TLine* at = first;
    ASSERT_EQ(ipTLLayoutJustified(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(first), "aaa bbb ");
    EXPECT_EQ(first->noWrap, 0);
}

TEST_F(TljTestPass, SingleLineBoxWidensUnlessItWraps)
{
    // A one-line box: its no-wrap paragraph runs past the box, which widens
    // to the text, unless single-line paragraphs are to wrap.
    for (int wrap : {0, 1}) {
        SCOPED_TRACE(wrap);
        TLine* first = chain({"aaa bbb ccc ddd#"}, 48, 708);
        ASSERT_NE(first, nullptr);
        first->noWrap = 1;
        ipSetWordWrapSingleLineParas(wrap);
        TLine* at = first;
        int rc = ipTLLayoutLeft(&at, nullptr, nullptr);
        ipSetWordWrapSingleLineParas(0);
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        EXPECT_EQ(text(first), wrap ? "aaa bbb " : "aaa bbb ccc ddd");
        if (!wrap) {
            EXPECT_GE(ipTLGalleyGetWidth(first->galley), 90 - 0.5);
        }
    }
}

TEST_F(TljTestPass, LineEndsKeepWordsApart)
{
    // Joined into one line of a wide box: a word ending a line stays apart
    // from the next line's first word, unless a hyphen or space is there.
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        const char* joined; // 0xFFFE shown as '_'
    };
    const Row rows[] = {
        {"no space at the end", {"aaa bbb", "ccc#"}, "aaa bbb_ccc"},
        {"space at the end", {"aaa bbb ", "ccc#"}, "aaa bbb ccc"},
        {"hyphen at the end", {"aaa well-", "known#"}, "aaa well-known"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLine* first = chain(r.lines, 300);
        ASSERT_NE(first, nullptr);
        TLine* at = first;
        ASSERT_EQ(ipTLLayoutLeft(&at, nullptr, nullptr), 0) << olkGetErrorMessage();
        std::string joined = text(first);
        for (char& c : joined)
            if (c == '\xFE')
                c = '_';
        EXPECT_EQ(joined, r.joined);
        EXPECT_EQ(first->next ? first->next->numChars : 0, 0);
    }
}

TEST_F(TljTestPass, CannotJustifyPutsTheLinesBack)
{
    // Indents that leave no room on any line: the pass fails and the chain
    // reads and sits as it did before.
    TLine* first = chain({"aaa bbb ccc", "ddd eee#", "zz#"}, 72);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ipTLSetParaReal(first, "StartIndent", -500), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipTLSetParaReal(first, "EndIndent", 1000), 0) << olkGetErrorMessage();
    struct Seen {
        std::string text;
        std::vector<IPVisText*> objects;
        std::vector<float> x, y;
    };
    auto look = [&]() {
        std::vector<Seen> seen;
        for (TLine* l = first; l; l = l->next) {
            Seen s {text(l), {}, {}, {}};
            for (int i = 0; i < l->numChars; i++) {
                s.objects.push_back(l->chars[i]);
                s.x.push_back(l->chars[i]->textMatrix.e);
                s.y.push_back(l->chars[i]->textMatrix.f);
            }
            seen.push_back(s);
        }
        return seen;
    };
    std::vector<Seen> before = look();
    for (int (*pass)(TLine**, IPTLHyphenFontHook, void*) : {ipTLLayoutJustified, ipTLLayoutLeft}) {
        TLine* at = first;
        olkClearError();
        EXPECT_EQ(pass(&at, nullptr, nullptr), OLK_E_RANGE);
        EXPECT_STREQ(olkGetErrorMessage(), "Cannot justify text");
        std::vector<Seen> after = look();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); i++) {
            SCOPED_TRACE(before[i].text);
            EXPECT_EQ(after[i].text, before[i].text);
            EXPECT_EQ(after[i].objects, before[i].objects);
            EXPECT_EQ(after[i].x, before[i].x);
            EXPECT_EQ(after[i].y, before[i].y);
        }
        EXPECT_EQ(first->savedPositions, nullptr);
    }
}
