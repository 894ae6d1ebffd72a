// Inserting and deleting characters of text lines: the font fallbacks
// (ligature expansion, positioning spaces, raw codes), smart quotes, index
// clamping, paragraph joins, the per-thread insertion settings, font sizes
// with the SuperScript rule and the small appenders.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlstyle.h"
#include "ipselect.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// A font no installed face or alias stands in for, whose encoding has
// letters but no space and no ligatures.
const char* const kTeditPlainFont
    = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Qzplainfont /FirstChar 32 /LastChar 255"
      " /Widths [" /* filled below */;

std::string teditPlainResources()
{
    std::string widths;
    for (int i = 32; i <= 255; i++)
        widths += "500 ";
    return std::string(kTeditPlainFont) + widths
        + "] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [32 /.notdef 160 /.notdef] >>"
          " >> >> >>";
}

class TLEditTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        savedSmart = ipGetSmartQuotes();
        savedRaw = ipGetRawCharCodes();
        ipSetCharsAdded(0);
        ipResetMissingChars(0);
    }
    void TearDown() override
    {
        ipSetSmartQuotes(savedSmart);
        ipSetRawCharCodes(savedRaw);
        ContentTest::TearDown();
    }

    // One line per string (size 10, 20 points apart); '#' a paragraph mark,
    // '^' a line break, '1' a mark without attributes, '~' a positioning
    // space (0xFFFE). Each text object's characters take its place in the
    // page's list.
    TLine* chain(const std::vector<std::string>& lines, const std::string& resources = kHelveticaF1)
    {
        page = read(quarntest::tlineChainContent(lines), resources);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        return quarntest::tlineChainOfTextObjects(page, {});
    }
    static TLine* nth(TLine* line, int n)
    {
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    // The line's characters as text: markers as in chain(), 0xFFFE as '~',
    // other values as UTF-8.
    static std::string text(TLine* line)
    {
        std::string out;
        for (int i = 0; i < line->numChars; i++) {
            int u = ipTLGetUnichar(line, i);
            int code = line->chars[i]->chars->records()[0].code;
            if (line->chars[i]->textFlags & IP_TEXT_MARKER)
                u = code == 10 ? '#' : code == 13 ? '^' : code == 1 ? '1' : '?';
            if (code == 0xFFFE)
                u = '~';
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }
    static std::string chainText(TLine* first)
    {
        std::string out;
        for (TLine* l = first; l; l = l->next)
            out += text(l) + "|";
        return out;
    }
    // The line's characters are in the page's list in line order, each
    // after the one before.
    static bool pageOrderFollowsLine(TLine* line)
    {
        for (int i = 1; i < line->numChars; i++) {
            bool found = false;
            for (IPVis* v = line->chars[i - 1]->next; v && !found; v = v->next)
                found = v == line->chars[i];
            if (!found)
                return false;
        }
        return true;
    }

    IPPage* page = nullptr;
    int savedSmart = 0;
    int savedRaw = 0;
};

TEST_F(TLEditTest, InsertPlacesCharactersWithQuotesClampingAndFallbacks)
{
    struct Case {
        const char* name;
        bool plainFont; // the font without space or ligatures
        const char* line;
        int index;
        int c;
        bool smart;
        const char* expected;
        int added;
        int missing;
    };
    const Case cases[] = {
        {"inside", false, "abc", 1, 'x', false, "axbc", 1, 0},
        {"beyond the end", false, "abc", 99, 'x', false, "abcx", 1, 0},
        {"negative index", false, "abc", -1, 'x', false, "abc", 0, 0},
        {"straight quote kept", false, "ab", 0, '"', false, "\"ab", 1, 0},
        {"quote at line start opens", false, "ab", 0, '"', true, "\xE2\x80\x9C" "ab", 1, 0},
        {"quote after a space opens", false, "a b", 2, '\'', true, "a \xE2\x80\x98" "b", 1, 0},
        {"quote after a letter closes", false, "ab", 2, '\'', true, "ab\xE2\x80\x99", 1, 0},
        {"double after a letter closes", false, "ab", 1, '"', true, "a\xE2\x80\x9D" "b", 1, 0},
        {"ligature expands in reading order", true, "ab", 1, 0xFB01, false, "afib", 2, 0},
        {"three-letter ligature", true, "ab", 2, 0xFB03, false, "abffi", 3, 0},
        {"space without a glyph reuses the chain's spacer", true, "a~b", 1, ' ', false, "a~~b", 1, 0},
        {"space without a glyph or spacer", true, "ab", 1, ' ', false, "a~b", 1, 0},
        {"a character nothing shows goes in raw", true, "ab", 1, 0x263A, false, "a\xE2\x98\xBA" "b", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* line = chain({c.line}, c.plainFont ? teditPlainResources() : kHelveticaF1);
        ASSERT_NE(line, nullptr);
        ipSetSmartQuotes(c.smart ? 1 : 0);
        ipSetCharsAdded(0);
        ipResetMissingChars(0);
        EXPECT_EQ(ipTLInsertChar(line, c.index, c.c, nullptr, 0, nullptr, nullptr), 0) << olkGetErrorMessage();
        EXPECT_EQ(text(line), c.expected);
        EXPECT_EQ(ipGetCharsAdded(), c.added);
        EXPECT_EQ(ipGetMissingChars(), c.missing);
        EXPECT_EQ(ipGetRawCharCodes(), 0); // raw codes were on for one character only
        EXPECT_TRUE(pageOrderFollowsLine(line));
        // Every character sits after the one before it.
        for (int i = 1; i < line->numChars; i++)
            EXPECT_GE(line->chars[i]->textMatrix.e, line->chars[i - 1]->textMatrix.e - 0.001f) << i;
    }
}

TEST_F(TLEditTest, InsertedCharacterTakesTheStyleAndSizeGiven)
{
    TLine* line = chain({"ab", "#"});
    ASSERT_NE(line, nullptr);
    IPVisText* a = line->chars[0];
    a->charSpace = 0.5f;
    IPColour red;
    ipColourReset(&red);
    ASSERT_EQ(ipTLInsertChar(line, 1, 'x', nullptr, 20, &red, nullptr), 0) << olkGetErrorMessage();
    IPVisText* x = line->chars[1];
    EXPECT_EQ(x->font, a->font);
    EXPECT_FLOAT_EQ(x->fontSize, 20);
    EXPECT_FLOAT_EQ(x->nominalSize, 20);
    EXPECT_FLOAT_EQ(x->textMatrix.f, line->origin.y);
    // Typing into an empty paragraph takes a text font (the paragraph's),
    // never the marker font of its mark.
    TLine* empty = line->next;
    ASSERT_NE(empty, nullptr);
    IPObj v;
    ASSERT_EQ(ipDictPut(empty->chars[0]->props.v.dict, ipNameIntern("FontName"), ipObjSetName("Helvetica", &v)), 0);
    ASSERT_EQ(ipTLInsertChar(empty, 0, 'y', nullptr, 0, nullptr, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(empty), "y#");
    EXPECT_EQ(empty->chars[0]->font, a->font);
    EXPECT_FALSE(empty->chars[0]->textFlags & IP_TEXT_MARKER);
    // A space clears its spacing; the neighbour keeps its own.
    ASSERT_EQ(ipTLInsertChar(line, 1, ' ', nullptr, 0, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(line->chars[1]->charSpace, 0);
    EXPECT_FLOAT_EQ(a->charSpace, 0.5f);
}

TEST_F(TLEditTest, SettingsAreRestoredWhenAnInsertionFails)
{
    TLine* line = chain({"ab"});
    ASSERT_NE(line, nullptr);
    // A line with no characters anywhere in its chain has no style to copy.
    TLine* lone = ipTLCreate(page);
    ASSERT_NE(lone, nullptr);
    ipSetRawCharCodes(1);
    ipResetMissingChars(1);
    ipSetCharsAdded(5);
    EXPECT_NE(ipTLInsertChar(lone, 0, 'x', nullptr, 0, nullptr, nullptr), 0);
    // Nor does a value beyond the 16 bits a character holds go in.
    EXPECT_EQ(ipTLInsertChar(line, 0, 0x1F600, nullptr, 0, nullptr, nullptr), OLK_E_RANGE);
    EXPECT_EQ(text(line), "ab");
    EXPECT_EQ(ipGetRawCharCodes(), 1);
    EXPECT_EQ(ipGetMissingChars(), 1);
    EXPECT_EQ(ipGetCharsAdded(), 5);
    // With raw codes on the stored code is the Unicode value.
    ASSERT_EQ(ipTLInsertChar(line, 0, 0x4E2D, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(line->chars[0]->chars->records()[0].code, 0x4E2D);
    EXPECT_TRUE(line->chars[0]->runFlags & IP_RUN_UNICODE);
    EXPECT_EQ(ipGetRawCharCodes(), 1);
}

TEST_F(TLEditTest, DeleteClampsJoinsParagraphsAndKeepsTheLastMark)
{
    struct Case {
        const char* name;
        int line;
        int index;
        int rc;
        const char* expected;
    };
    const Case cases[] = {
        {"inside", 0, 1, 0, "ac#|de#|"},
        {"at the count does nothing", 0, 4, 0, "abc#|de#|"},
        {"negative does nothing", 0, -1, 0, "abc#|de#|"},
        {"beyond the count", 0, 5, 19, "abc#|de#|"},
        {"the chain's last mark stays", 1, 2, 0, "abc#|de#|"},
        {"a mark in the middle joins", 0, 3, 0, "abc|de#|"},
        {"an empty paragraph goes", 1, 0, 0, "abc#||f#|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool empty = std::string(c.name) == "an empty paragraph goes";
        TLine* first = empty ? chain({"abc#", "#", "f#"}) : chain({"abc#", "de#"});
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ipTLDeleteChar(nth(first, c.line), c.index), c.rc);
        if (c.rc == 19) {
            EXPECT_STREQ(olkGetErrorMessage(), "ipTLDeleteChar");
        }
        EXPECT_EQ(chainText(first), c.expected);
    }
}

TEST_F(TLEditTest, JoinedParagraphKeepsTheFirstParagraphsAttributes)
{
    TLine* first = chain({"ab#", "cd#"});
    ASSERT_NE(first, nullptr);
    IPVisText* firstMark = first->chars[2];
    IPVisText* secondMark = first->next->chars[2];
    IPObj v;
    ASSERT_EQ(ipDictPut(firstMark->props.v.dict, ipNameIntern("TextAlign"), ipObjSetName("Center", &v)), 0);
    ASSERT_EQ(ipDictPut(secondMark->props.v.dict, ipNameIntern("TextAlign"), ipObjSetName("End", &v)), 0);
    ASSERT_EQ(ipTLDeleteChar(first, 2), 0) << olkGetErrorMessage();
    EXPECT_EQ(chainText(first), "ab|cd#|");
    ASSERT_EQ(secondMark->props.type, IPOBJ_DICT);
    IPObj* align = ipDictGetQuietStr(secondMark->props.v.dict, "TextAlign", -1);
    ASSERT_NE(align, nullptr);
    EXPECT_STREQ(ipNameGetStr(ipObjGetName(align)), "Center");
    // The deleted mark left the page's list but stays readable.
    EXPECT_EQ(firstMark->next, nullptr);
    EXPECT_EQ(firstMark->chars->records()[0].code, 10);
}

TEST_F(TLEditTest, FontSizeWithTheSuperScriptRule)
{
    TLine* line = chain({"ab"});
    ASSERT_NE(line, nullptr);
    IPVisText* a = line->chars[0];
    IPVisText* b = line->chars[1];
    a->charSpace = 1;
    ipTextSetFontSizeKeep(a, 20);
    EXPECT_FLOAT_EQ(a->fontSize, 20);
    EXPECT_FLOAT_EQ(a->nominalSize, 20);
    EXPECT_FLOAT_EQ(a->charSpace, 2);
    EXPECT_FLOAT_EQ(a->textMatrix.e, 100); // the position stays
    ASSERT_EQ(ipVisSetIntProp(page->doc, b, "SuperScript", 1), 0);
    ipTextSetFontSize(b, 10);
    EXPECT_FLOAT_EQ(b->fontSize, 6.25f);
    EXPECT_FLOAT_EQ(ipTextGetSizeOf(b), 10);
    EXPECT_FLOAT_EQ(ipTextGetHeight(b, 6.25f), 10);
    EXPECT_FLOAT_EQ(ipTextGetHeight(a, 5), 20);
}

TEST_F(TLEditTest, MarkersLineEndsAndAppenders)
{
    TLine* first = chain({"a~b^", "cd#", "e-"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    TLine* third = second->next;
    EXPECT_EQ(ipTLFindSpacer(third), first->chars[1]);
    EXPECT_EQ(ipTLGetTemplateChar(third), second->chars[1]); // 'd', the mark skipped
    EXPECT_EQ(ipTLGetTemplateChar(first), first->chars[0]);
    struct Ends {
        TLine* line;
        int lineBreak, paraMark, softHyphen;
    };
    for (const Ends& e : {Ends {first, 1, 0, 0}, Ends {second, 0, 1, 0}, Ends {third, 0, 0, 0}}) {
        EXPECT_EQ(ipTLEndsWithLineBreak(e.line), e.lineBreak) << text(e.line);
        EXPECT_EQ(ipTLEndsWithParaMark(e.line), e.paraMark) << text(e.line);
        EXPECT_EQ(ipTLEndsWithSoftHyphen(e.line), e.softHyphen) << text(e.line);
    }
    // A spacer goes before the final mark; a hyphen marks the trailing hyphens soft.
    ASSERT_EQ(ipTLAppendSpacer(second, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(second), "cd~#");
    ASSERT_EQ(ipTLAppendHyphen(third, nullptr, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(text(third), "e--");
    EXPECT_EQ(ipTLEndsWithSoftHyphen(third), 1);
    EXPECT_EQ(ipTLCharIsSoftHyphen(third, 1), 1);
    // A paragraph mark made by code takes the paragraph's attributes and the marker font.
    IPVisText* mark = ipTLMakeChar(second, second->chars[0], 10, nullptr, nullptr, nullptr);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->font, ipDocGetMarkerFont(page->doc));
    EXPECT_EQ(mark->props.type, IPOBJ_DICT);
}

TEST_F(TLEditTest, CodesOfUnicodeValues)
{
    TLine* line = chain({"ab"}, teditPlainResources());
    ASSERT_NE(line, nullptr);
    auto* plain = static_cast<IPFont*>(line->chars[0]->font);
    EXPECT_EQ(ipFontUnicodeToCode(nullptr, 0x263A), 0x263A);
    EXPECT_EQ(ipFontUnicodeToCode(plain, 'a'), 'a');
    EXPECT_EQ(ipFontUnicodeToCode(plain, ' '), 0xFFFE);
    EXPECT_EQ(ipFontUnicodeToCode(plain, 0x263A), -1);
    EXPECT_EQ(olkGetError(), 26);
    int failing = 0;
    const IChar good[] = {'a', 0xFB01, ' ', 0};
    EXPECT_EQ(ipTLCanShowStr(line, 0, good, plain, &failing), 1);
    const IChar bad[] = {'a', 0x263A, 'b', 0};
    EXPECT_EQ(ipTLCanShowStr(line, 0, bad, plain, &failing), 0);
    EXPECT_EQ(failing, 0x263A);
}

TEST_F(TLEditTest, RawCodesAndBulletRise)
{
    TLine* line = chain({"* abcdefghijk", "* abc"});
    ASSERT_NE(line, nullptr);
    // A code goes in as it is, with no font fallback.
    auto* font = static_cast<IPFont*>(line->chars[2]->font);
    ASSERT_EQ(ipTLInsertCode(line->next, 1, 0xAE, font, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(line->next->chars[1]->chars->records()[0].code, 0xAE);
    EXPECT_EQ(line->next->chars[1]->font, font);
    // A low code (a subset font's first glyph) is a glyph as well, never a
    // line marker, which would leave it undrawn and unsaved.
    ASSERT_EQ(ipTLInsertCode(line->next, 1, 1, font, 0), 0) << olkGetErrorMessage();
    IPVisText* low = line->next->chars[1];
    EXPECT_EQ(low->chars->records()[0].code, 1);
    EXPECT_EQ(low->font, font);
    EXPECT_FALSE(ipTLCharIsMarker(line->next, 1));
    EXPECT_NE(low->renderMode & IP_TEXT_MODE_MASK, 3);
    ASSERT_EQ(ipTLRemoveChar(line->next, 1), 0);
    // Text raised after a bullet loses its rise when the raised run is long
    // enough (at least 8, and longer than what comes before); a short run keeps it.
    struct Case {
        TLine* line;
        bool normalised;
    };
    for (const Case& c : {Case {line, true}, Case {line->next, false}}) {
        for (int i = 2; i < c.line->numChars; i++)
            c.line->chars[i]->rise = 1;
        ipTLNormaliseBulletRise(c.line);
        for (int i = 2; i < c.line->numChars; i++)
            EXPECT_FLOAT_EQ(c.line->chars[i]->rise, c.normalised ? 0 : 1) << text(c.line) << " " << i;
        EXPECT_LE(c.line->chars[0]->rise, 0) << text(c.line);
    }
}


TEST_F(TLEditTest, InsertionsAndDeletionsAreUndoneByTheirGroups)
{
    TLine* first = chain({"abc#", "de#"});
    ASSERT_NE(first, nullptr);
    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_NE(sel, nullptr);
    const std::string before = chainText(first);
    struct Case {
        const char* group;
        std::function<void()> edit;
        const char* edited;
        int records; // begin and end marks included
    };
    const Case cases[] = {
        {"Insert",
            [&] {
                EXPECT_EQ(ipTLInsertChar(first, 1, 'x', nullptr, 0, nullptr, nullptr), 0);
                EXPECT_EQ(ipTLInsertChar(first, 2, 'y', nullptr, 0, nullptr, nullptr), 0);
            },
            "axybc#|de#|", 4},
        {"Delete",
            [&] {
                EXPECT_EQ(ipTLDeleteChar(first, 1), 0);
                EXPECT_EQ(ipTLDeleteChar(first, 1), 0);
            },
            "a#|de#|", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        int base = sel->undoTop;
        ASSERT_EQ(ipSelectUndoBegin(sel, c.group), 0);
        c.edit();
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        EXPECT_EQ(chainText(first), c.edited);
        EXPECT_EQ(sel->undoTop - base, c.records);
        IPUndoInfo* info = ipSelectUndo(sel);
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(sel->undoTop, base);
        EXPECT_EQ(chainText(first), before);
        EXPECT_TRUE(pageOrderFollowsLine(first));
        ipSelectUndoInfoFree(info);
    }
    ipSelectUndoClear(sel);
}

TEST_F(TLEditTest, DeletingTheTrackedCharacterMovesItToANeighbour)
{
    struct Case {
        int line, index, after; // the tracked (and deleted) character
        int toLine, toIndex, toAfter; // where it goes, indexes after the deletion
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0}, // the one before
        {0, 2, 0, 0, 1, 1}, // the one before, now ending the line
        {1, 0, 0, 0, 2, 1}, // at a line's start: the previous line's last
        {0, 0, 0, 0, 0, 0}, // the chain's first: the next one
        {0, 0, 1, 0, 1, 1}, // standing after: the line's last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << ":" << c.index << " after " << c.after);
        TLine* first = chain({"abc", "de"});
        ASSERT_NE(first, nullptr);
        IPDoc* doc = page->doc;
        doc->trackedChar = nth(first, c.line)->chars[c.index];
        doc->trackedAfter = static_cast<uint8_t>(c.after);
        ASSERT_EQ(ipTLDeleteChar(nth(first, c.line), c.index), 0);
        EXPECT_EQ(doc->trackedChar, nth(first, c.toLine)->chars[c.toIndex]);
        EXPECT_EQ(doc->trackedAfter, c.toAfter);
        doc->trackedChar = nullptr;
    }
}

} // namespace
