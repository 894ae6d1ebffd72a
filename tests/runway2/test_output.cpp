// The text layer of output: expansion retried with a larger buffer, section
// markup switched off and forced, the nozzle stack, word maps, the user's
// input map, the output macros and the compiled schemes.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/olknozzle.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipsettings.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/macros.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each byte passes through unsigned char before widening. Where plain char is signed, a byte such
// as 0xE9 would otherwise be sign-extended to 0xFFE9 instead of becoming U+00E9.
std::u16string u16(const char* text)
{
    std::u16string out;
    for (; *text; text++)
        out += (char16_t)(unsigned char)*text;
    return out;
}

// Takes an explicit count instead of looking for a terminator, so it fits the text and length
// pairs the output calls return. Units from 128 up become '?', which keeps comparisons and failure
// messages plain ASCII.
std::string narrow(const IChar* text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; i++)
        out += text[i] < 128 ? (char)text[i] : '?';
    return out;
}

// A test macro that marks the first item of the display list not yet
// written, moves the current page's output rectangle, counts a highlighted
// word written and writes the item's number ("-" when every item is written).
int markMatch(const IChar* name, void*)
{
    return istrcmpc(name, "MARK") == 0;
}

// The side effects come before the check for room, so a call that ends in "too small" has already
// marked an item, moved the rectangle and lowered the count. The retry test depends on this: the
// caller has to take those effects back before it expands the text again.
int markGenerate(IChar** position, IChar* limit, void* data)
{
    auto* engine = static_cast<Runway*>(data);
    char text[16] = "-";
    // The scan stops at the first item with output 0. With items 0 and 1 written and item 2 not,
    // it writes "2"; when the loop finds none, the initial "-" stands.
    for (int i = 0; i < engine->displayCount; i++) {
        if (!engine->displayList[i]->output) {
            engine->displayList[i]->output = 1;
            std::snprintf(text, sizeof text, "%d", i);
            break;
        }
    }
    // Without a current document, or with page -1 or an empty page slot, the rectangle is left
    // alone.
    OLKDoc* doc = engine->currentDoc;
    if (doc && doc->currentPage >= 0 && doc->pageMap[doc->currentPage])
        doc->pageMap[doc->currentPage]->outputRect.right += 1;
    if (engine->highlightCount > 0)
        engine->highlightCount--;
    size_t n = std::strlen(text);
    // Asks for one unit more than it writes: a one-digit number needs two free units although the
    // position advances by one.
    if ((size_t)(limit - *position) < n + 1)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    for (size_t i = 0; i < n; i++)
        *(*position)++ = (IChar)text[i];
    return 0;
}

// Answers "too small" whatever the room.
int neverFitsMatch(const IChar* name, void*)
{
    return istrcmpc(name, "NEVERFITS") == 0;
}

// Enlarging the buffer can never satisfy this macro, so an expansion that contains it ends only
// when the caller gives up.
int neverFitsGenerate(IChar**, IChar*, void*)
{
    return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
}

// Runs the text layer on a real engine with a hand-made document, page, style and display items,
// all members of the fixture. The engine and its lists only point at them, so a test can change a
// field directly and read the effect back from the same object.
class Output : public ::testing::Test
{
protected:
    // The global layer comes up first, then ipd, then the engine, and TearDown takes them down in
    // reverse. The style's section table points at the fixture's own array, so later setSection
    // calls take effect without touching the style.
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr) << olkGetErrorMessage();
        for (auto [matcher, generator] :
            {std::pair {&markMatch, &markGenerate}, std::pair {&neverFitsMatch, &neverFitsGenerate}}) {
            // The engine is the data handed to both generators. TearDown frees it separately, so
            // the target must not count it as its own.
            SrepTarget* target = srepCreateTarget(matcher, generator, nullptr, engine);
            ASSERT_NE(target, nullptr);
            target->ownsData = 0;
            target->mapOutput = 0;
            ASSERT_EQ(srepAddTarget(engine->srep, target), 0);
        }
        // A document record of one page, enough for the text layer.
        doc.engine = engine;
        // Only slot 0 of the page map is filled, and page and document point at each other. Tests
        // that raise pageCount to 9 still have null in the remaining slots.
        doc.pageCount = 1;
        doc.pageMap = pages;
        doc.currentPage = 0;
        doc.currentDest = -1;
        pages[0] = &page;
        page.doc = &doc;
        style.sectionMarkups = sections;
        style.sectionMask = 0xFFFFFFFFu;
        style.sectionOutput = 1;
        style.outputMap = olkOutputMapCreate();
        ASSERT_NE(style.outputMap, nullptr);
        // The items are prepared and collected here but not yet given to the engine; a test that
        // needs a display list calls listItems.
        for (DItem& item : items) {
            item.kind = DITEM_PICTURE;
            item.page = &page;
            item.entity = 255;
            listed.push_back(&item);
        }
    }
    // Nozzles and display list are cleared while the engine still exists. The font encoding map is
    // set outside the engine, so it is reset here too, in case a test stopped before its own reset
    // and would leave a map behind for the next one.
    void TearDown() override
    {
        runwayPopAllNozzles(engine);
        runwayResetDisplayList(engine);
        // Sections no test has set still hold null pointers, which free accepts.
        for (Markup& markup : sections) {
            std::free(markup.start);
            std::free(markup.end);
        }
        olkOutputMapFree(style.outputMap);
        ipSetFontEncodingMap(nullptr);
        runwayFree(engine);
        ipdTerm();
        olkGlobalTerm();
    }

    // Frees the previous strings first, so one test can set the same section repeatedly. The new
    // ones are heap copies that TearDown frees.
    void setSection(int kind, const char* start, const char* end, int forced = 0)
    {
        std::free(sections[kind].start);
        std::free(sections[kind].end);
        sections[kind].start = istrdupc(start);
        sections[kind].end = istrdupc(end);
        sections[kind].forceOutput = forced;
    }

    // Pushes a memory nozzle that collects what the call writes.
    template <typename Call> std::string captured(Call call, int* rc)
    {
        // The result code goes out through rc and the text is the return value, so a test can
        // check both. The text is fetched before the pop, after which the nozzle is not touched
        // again.
        OLKNozzle* nozzle = olkMemNozzleCreate();
        EXPECT_EQ(runwayPushNozzle(engine, nozzle), 0);
        *rc = call();
        size_t count = 0;
        IChar* text = olkMemNozzleGetText(nozzle, &count);
        std::string out = narrow(text, count);
        std::free(text);
        runwayPopNozzle(engine);
        return out;
    }

    // The engine receives pointers to the fixture's items, so an output flag set by a macro shows
    // up in items. The assertion here leaves only this helper, not the test that called it.
    void listItems() { ASSERT_EQ(runwayAppendDisplayItems(engine, listed.data(), (int)listed.size()), 0); }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    OLKPage* pages[9] = {}; // the macro cases number pages up to 9
    OLKStyle style {};
    Markup sections[SECTION_COUNT] = {};
    DItem items[3] = {};
    std::vector<DItem*> listed;
};

// Expands each text twice, with a minimum buffer of 16 and of 65536, and compares text and side
// effects. The small buffer forces failed attempts; whatever they changed must be gone from the
// final state.
TEST_F(Output, RetryWithSmallBufferEqualsLargeBuffer)
{
    listItems();
    // Forty units exceed the 16 of the small buffer, so every case that includes the filler
    // outgrows it.
    const std::string filler(40, 'x');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"plain", filler + filler},
        {"marks", "[MARK]" + filler + "[MARK][MARK][MARK]" + filler},
        {"page and highlight", "[HIGHLIGHT 2][PAGENUM]" + filler + "[HIGHLIGHT 3]" + filler},
    };
    for (const auto& c : cases) {
        std::u16string text = u16(c.text.c_str());
        std::string results[2];
        int marks[2][3];
        float rights[2];
        int highlights[2];
        for (int pass = 0; pass < 2; pass++) {
            runwaySetLimit(engine, RUNWAY_LIMIT_MIN_BUFF_SIZE, pass == 0 ? 16 : 1 << 16);
            // Item 0 was written before this expansion began: it stays written.
            for (DItem& item : items)
                item.output = 0;
            items[0].output = 1;
            // Both passes must start from the same state, or the comparison would show the first
            // pass's leftovers. In the case with four marks the macro lowers the count from 5 to 1
            // when each runs once; a failed attempt that was not undone would lower it further.
            page.outputRect = OLKRect {0, 0, 10, 10};
            engine->highlightCount = 5;
            int length = 0;
            IChar* out = olkOutputText(&doc, nullptr, text.c_str(), &length);
            ASSERT_NE(out, nullptr) << c.name << ": " << olkGetErrorMessage();
            results[pass] = narrow(out, (size_t)length);
            std::free(out);
            for (int i = 0; i < 3; i++)
                marks[pass][i] = items[i].output;
            rights[pass] = page.outputRect.right;
            highlights[pass] = engine->highlightCount;
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
        EXPECT_EQ(std::memcmp(marks[0], marks[1], sizeof marks[0]), 0) << c.name;
        // Item 0 was already written, so undoing an attempt has to bring back the saved flag.
        // Clearing all the flags would leave 0 here.
        EXPECT_EQ(marks[0][0], 1) << c.name;
        EXPECT_EQ(rights[0], rights[1]) << c.name;
        EXPECT_EQ(highlights[0], highlights[1]) << c.name;
    }
    // The marks macro saw item 0 written and wrote the others once each.
    runwaySetLimit(engine, RUNWAY_LIMIT_MIN_BUFF_SIZE, 16);
    for (DItem& item : items)
        item.output = 0;
    items[0].output = 1;
    std::u16string text = u16(("[MARK]" + filler + "[MARK][MARK]").c_str());
    int length = 0;
    IChar* out = olkOutputText(&doc, nullptr, text.c_str(), &length);
    ASSERT_NE(out, nullptr);
    // Item 0 is taken, so the first mark writes 1, the one after the filler writes 2 and the last
    // finds nothing and writes "-". Attempts that were not undone would use up items early and
    // produce dashes sooner.
    EXPECT_EQ(narrow(out, (size_t)length), "1" + filler + "2-");
    std::free(out);
}

// Covers the three ways to get no text: a macro that never fits, a null input and macros that
// report an error. They are told apart by the error code, since the return value is null each
// time.
TEST_F(Output, ExpansionFailures)
{
    runwaySetLimit(engine, RUNWAY_LIMIT_MIN_BUFF_SIZE, 16);
    // Starts at 7 so that the 0 expected below proves the failing call wrote the length.
    int length = 7;
    std::u16string never = u"a[NEVERFITS]";
    EXPECT_EQ(olkOutputText(&doc, nullptr, never.c_str(), &length), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_BUFFER_TOO_SMALL);
    // The growth of the buffer has an end: 8388608 is 2 to the power of 23, or 16 doubled nineteen
    // times.
    EXPECT_STREQ(olkGetErrorMessage(), "8388608 bytes required");
    EXPECT_EQ(length, 0);

    // A null text is no failure. The planted error must be cleared, or a caller that checks the
    // code after a null result would see the old one.
    olkSetError(__FILE__, __LINE__, 3, "stale");
    EXPECT_EQ(olkOutputText(&doc, nullptr, nullptr, &length), nullptr);
    EXPECT_EQ(olkGetError(), 0);

    // Macro errors name the macro's message and the text; scope first.
    const struct {
        const char* text;
        int currentPage;
        bool withStyle;
        int code;
        // Compared as a part of the whole message, because the text being expanded has to appear
        // in that message as well.
        const char* message;
    } cases[] = {
        {"[PAGENUM]", -1, true, OLK_E_NOT_IN_SCOPE, "PAGENUM macro out of scope, no active page"},
        {"[PAGENUM 1 2 3]", 0, true, OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for PAGENUM macro"},
        {"[SECTION on]", -1, true, OLK_E_NOT_IN_SCOPE, "SECTION macro out of scope, no active page"},
        {"[SECTION on]", 0, false, OLK_E_INVALID_ARGUMENT, "No active style for SECTION"},
        {"[SECTION maybe]", 0, true, OLK_E_INVALID_ARGUMENT, "SECTION macro requires 'on' or 'off'"},
        {"[SECTION on off]", 0, true, OLK_E_INVALID_ARGUMENT, "SECTION macro requires 'on' or 'off'"},
        {"[HIGHLIGHT 1 2]", 0, true, OLK_E_TOO_MANY_ARGUMENTS, "HIGHLIGHT"},
        {"[Caption]", 0, true, OLK_E_NOT_IN_SCOPE, "Entity 'Caption' not in scheme for 'Story'"},
    };
    for (const auto& c : cases) {
        doc.currentPage = c.currentPage;
        // The macros find the style through the engine, so setting null here is what produces the
        // "No active style" case.
        runwaySetCurrentStyle(engine, c.withStyle ? &style : nullptr);
        std::u16string text = u16(c.text);
        EXPECT_EQ(olkOutputText(&doc, nullptr, text.c_str(), &length), nullptr) << c.text;
        EXPECT_EQ(olkGetError(), c.code) << c.text;
        std::string message = olkGetErrorMessage();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.text << ": " << message;
    }
}

// Checks what PAGENUM writes and what HIGHLIGHT leaves in the engine's counter. HIGHLIGHT itself
// puts nothing in the text.
TEST_F(Output, OutputMacros)
{
    runwaySetCurrentStyle(engine, &style);
    style.charMarkupMode = 1;
    const struct {
        const char* text;
        // A zero-based index, while the macro prints from one: index 6 gives 0007. With offset 1
        // and width 2, index 2 gives 04; offset 10 would reach 13 and is held at 9, and offset -5
        // would reach -2 and is held at 1.
        int page;
        const char* written;
        // The counter after the expansion. Without an argument or with 0 it becomes 4, and a
        // second HIGHLIGHT replaces the first: 9 followed by 2 leaves 2, not 11.
        int highlight;
    } cases[] = {
        {"p[PAGENUM]", 0, "p0001", 0}, {"[PAGENUM]/x", 6, "0007/x", 0},
        // Offset and width; the number stays between 1 and the page count.
        {"[PAGENUM 1 2]", 2, "04", 0}, {"[PAGENUM 10]", 2, "0009", 0}, {"[PAGENUM -5]", 2, "0001", 0},
        {"[HIGHLIGHT]", 0, "", 4}, {"[HIGHLIGHT 0]", 0, "", 4}, {"[HIGHLIGHT 9][HIGHLIGHT 2]", 0, "", 2},
        {"[Byline]", 0, "", 0}, // in the scheme; no Byline item to write
    };
    for (const auto& c : cases) {
        doc.currentPage = c.page;
        doc.pageCount = 9;
        // Reset for each case, so a count left by the previous text cannot pass for this one's
        // result.
        engine->highlightCount = 0;
        std::u16string text = u16(c.text);
        int length = 0;
        IChar* out = olkOutputText(&doc, nullptr, text.c_str(), &length);
        ASSERT_NE(out, nullptr) << c.text << ": " << olkGetErrorMessage();
        EXPECT_EQ(narrow(out, (size_t)length), c.written) << c.text;
        EXPECT_EQ(engine->highlightCount, c.highlight) << c.text;
        std::free(out);
    }
    doc.pageCount = 1;
    doc.currentPage = 0;
    // A style that writes no character markup is not highlighted.
    style.charMarkupMode = 0;
    // Starting from 0, a macro that ignored the style's mode would leave 3 here.
    engine->highlightCount = 0;
    int length = 0;
    IChar* out = olkOutputText(&doc, nullptr, u"[HIGHLIGHT 3]", &length);
    std::free(out);
    EXPECT_EQ(engine->highlightCount, 0);
}

// The colour macro reads the style's current colour.
TEST_F(Output, ColourMacro)
{
    // The colour is taken from the current style's markup state, so the style must be set before
    // the first expansion.
    runwaySetCurrentStyle(engine, &style);
    doc.currentPage = 0;
    const struct {
        const char* text;
        // Red is the high byte, green the middle and blue the low one. For 0x00A000 the green part
        // is A0, written in hexadecimal as "a0" unless dec or % is given; red 0xFF is 255 in
        // decimal and 100 in percent.
        uint32_t colour;
        const char* written; // null: fails with code
        int code;
    } cases[] = {
        {"[COLOR]", 0xFF0000, "ff0000", 0},
        {"#[COLOUR]", 0x0080FF, "#0080ff", 0},
        {"[COLOR red dec]", 0xFF0000, "255", 0},
        {"[COLOR red %]", 0xFF0000, "100", 0},
        {"[COLOR grn]", 0x00A000, "a0", 0},
        {"[COLOR blu dec]", 0x000001, "1", 0},
        {"[COLOR %]", 0xFF0000, nullptr, OLK_E_SYNTAX},
        {"[COLOR red grn]", 0xFF0000, nullptr, OLK_E_SYNTAX},
        {"[COLOR purple]", 0xFF0000, nullptr, OLK_E_INVALID_ARGUMENT},
        {"[COLOR a b c d]", 0xFF0000, nullptr, OLK_E_TOO_MANY_ARGUMENTS},
    };
    for (const auto& c : cases) {
        style.markupState.colour = c.colour;
        std::u16string text = u16(c.text);
        int length = 0;
        IChar* out = olkOutputText(&doc, nullptr, text.c_str(), &length);
        // The failing cases have no written text. A percent sign without a colour part and two
        // colour parts together are syntax errors, an unknown word is an invalid argument, and
        // four arguments are too many.
        if (!c.written) {
            EXPECT_EQ(out, nullptr) << c.text;
            EXPECT_EQ(olkGetError(), c.code) << c.text;
            std::free(out);
            continue;
        }
        ASSERT_NE(out, nullptr) << c.text << ": " << olkGetErrorMessage();
        EXPECT_EQ(narrow(out, (size_t)length), c.written) << c.text;
        std::free(out);
    }
    style.markupState.colour = 0;
}

// Shows that switching a section off suppresses its text but not its expansion, so macros in the
// markup keep their effects, including a SECTION that changes the switch itself.
TEST_F(Output, SectionsSwitchedOffStillRunTheirMacros)
{
    const struct {
        const char* name;
        // The switch before the call, while outputAfter is the switch after it. The markup is
        // written whole when output is on at either end: "<a>[SECTION on]<b>" writes its "<a>"
        // too, and "<a>[SECTION off]<b>" still writes its "<b>". Forcing writes the text but
        // leaves the switch off.
        int outputOn;
        int forced;
        const char* start;
        const char* written;
        int outputAfter;
        int marked;
    } cases[] = {
        {"on", 1, 0, "<p>", "<p>", 1, 0},
        {"off", 0, 0, "<p>", "", 0, 0},
        {"off, forced", 0, 1, "<p>", "<p>", 0, 0},
        {"off, macros still run", 0, 0, "<p>[MARK]", "", 0, 1},
        {"switched on inside", 0, 0, "<a>[SECTION on]<b>", "<a><b>", 1, 0},
        {"switched off inside", 1, 0, "<a>[SECTION off]<b>", "<a><b>", 0, 0},
    };
    listItems();
    for (const auto& c : cases) {
        setSection(SECTION_PARA, c.start, "", c.forced);
        style.sectionOutput = c.outputOn;
        items[0].output = 0;
        int rc = -1;
        // The final argument 1 asks for the start markup; the end markup is empty in these cases.
        std::string written = captured([&] { return olkOutputSection(&doc, &style, SECTION_PARA, 1); }, &rc);
        EXPECT_EQ(rc, 0) << c.name << ": " << olkGetErrorMessage();
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(style.sectionOutput, c.outputAfter) << c.name;
        // The flag on item 0 is the only trace of a MARK whose text was dropped, so it proves that
        // the macro ran.
        EXPECT_EQ(items[0].output, c.marked) << c.name;
        // The helper pops one nozzle, its own. A top of -1 therefore also shows that the section
        // left no extra nozzle on the stack.
        EXPECT_EQ(engine->nozzleTop, -1) << c.name;
    }
    // Output stays off for later sections until a SECTION on.
    style.sectionOutput = 1;
    // The page markup expands to nothing but switches output off, and both paragraph markups after
    // it must then be suppressed. The page's end markup is not requested.
    setSection(SECTION_PAGE, "[SECTION off]", "</page>");
    setSection(SECTION_PARA, "<p>", "</p>");
    int rc = -1;
    std::string written = captured(
        [&] {
            // Each step runs only if the one before returned 0, so rc holds the first error.
            int r = olkOutputSection(&doc, &style, SECTION_PAGE, 1);
            r = r ? r : olkOutputSection(&doc, &style, SECTION_PARA, 1);
            return r ? r : olkOutputSection(&doc, &style, SECTION_PARA, 0);
        },
        &rc);
    EXPECT_EQ(rc, 0) << olkGetErrorMessage();
    EXPECT_EQ(written, "");
}

TEST_F(Output, NozzleStackAndStyleChecks)
{
    // Nothing is written without a nozzle: no file appears in the working folder.
    quarntest::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working folder becomes an empty temporary one, so a file created by a write without a
    // nozzle would be noticed. Results are only stored until the old folder is restored: a fatal
    // assertion in between would leave the process inside a folder that is about to go away.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int raw = olkOutputRaw(&doc, style.outputMap, u"text");
    int rc = raw == OLK_E_STACK_UNDERFLOW ? 0 : -1;
    // Copied at once, because the next output call fails as well and may replace the message.
    std::string message = olkGetErrorMessage();
    int viaString = olkOutputString(&doc, &style, u"text");
    bool fileMade = access("output.txt", F_OK) == 0;
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, 0) << raw;
    EXPECT_EQ(message, "Nozzle stack");
    EXPECT_EQ(viaString, OLK_E_STACK_UNDERFLOW);
    EXPECT_FALSE(fileMade);

    // Writing goes to the top nozzle only while it is open.
    OLKNozzle* below = olkMemNozzleCreate();
    OLKNozzle* top = olkMemNozzleCreate();
    ASSERT_EQ(runwayPushNozzle(engine, below), 0);
    ASSERT_EQ(runwayPushNozzle(engine, top), 0);
    // With the top nozzle closed, the text is expected in both: the top one receives it and it
    // also passes on to the one below.
    top->open = 0;
    // The literal is split because a hexadecimal escape takes every hex digit that follows; in one
    // piece, the b would become part of the escape.
    ASSERT_EQ(olkOutputRaw(&doc, style.outputMap,
                  u"a\xFFFE"
                  u"b"),
        0);
    for (OLKNozzle* nozzle : {top, below}) {
        size_t count = 0;
        IChar* text = olkMemNozzleGetText(nozzle, &count);
        EXPECT_EQ(narrow(text, count), "a b"); // the map writes U+FFFE as a space
        std::free(text);
    }

    // A style without an output map; an empty text writes nothing.
    OutputMap* map = style.outputMap;
    style.outputMap = nullptr;
    EXPECT_EQ(olkOutputString(&doc, &style, u"x"), OLK_E_SYNTAX);
    EXPECT_STREQ(olkGetErrorMessage(), "No output map set in style");
    style.outputMap = map;
    // The nozzles from above are still on the stack, so the 0 comes from a call that had somewhere
    // to write. TearDown pops them.
    EXPECT_EQ(olkOutputString(&doc, &style, u""), 0);
    EXPECT_EQ(olkOutputEntityMarkup(&doc, &style, 255, 1), 0);
}

TEST_F(Output, WordMapReplacesWholeWords)
{
    quarntest::TempDir dir;
    // One pair per line, the word to find before the colon and its replacement after it. The last
    // replacement contains a macro, which the cases use to tell the two values of raw apart.
    std::string path = dir.write("words.map", "colour:color\ndogs:dog\nkm/h:kph\npage:p[PAGENUM]\n");
    ASSERT_EQ(runwayLoadWordMap(engine, path.c_str()), 0) << olkGetErrorMessage();
    const struct {
        const char* text;
        // With 0 the replacement goes out as it stands, so "[PAGENUM]" appears in the text; with 1
        // its macros are expanded, giving 0001 on page index 0.
        int raw;
        // A capital first letter carries over to the replacement, so "Colour" becomes "Color" and
        // "Page" becomes "P0001". Punctuation around a word does not stop a match, and a plural s
        // stays: "colours" becomes "colors" although only the singular is in the map.
        const char* written;
    } cases[] = {
        {"The colour red", 0, "The color red"},
        {"Colour first", 0, "Color first"},
        {"(colours) and dogs.", 0, "(colors) and dog."},
        {"at 50 km/h", 0, "at 50 kph"},
        {"no match here", 0, "no match here"},
        {"this page", 0, "this p[PAGENUM]"},
        {"this page", 1, "this p0001"},
        {"Page", 1, "P0001"},
    };
    for (const auto& c : cases) {
        int rc = -1;
        std::u16string text = u16(c.text);
        std::string written
            = captured([&] { return outputViaWordMap(&doc, &style, text.c_str(), c.raw); }, &rc);
        EXPECT_EQ(rc, 0) << c.text << ": " << olkGetErrorMessage();
        EXPECT_EQ(written, c.written) << c.text << " raw " << c.raw;
    }
    // A text far longer than any work buffer, without a match.
    std::string longText(3000, 'z');
    std::u16string text = u16(longText.c_str());
    int rc = -1;
    std::string written = captured([&] { return outputViaWordMap(&doc, &style, text.c_str(), 0); }, &rc);
    EXPECT_EQ(rc, 0);
    // Comparing the whole text shows that no unit is lost or doubled where the work is divided.
    EXPECT_EQ(written, longText);
}

// Null from the conversion means two things, no text or a failure, and only the error code
// separates them. The test goes from no map, to a map without rules, to a map that ignores every
// font.
TEST_F(Output, InputMapIgnoredFontsGiveNoText)
{
    WordRecord word {};
    const IChar* piece = u"Abc";
    // Without a user map the piece is written as it is.
    IChar* out = convertPieceThroughInputMap(&page, &style, &word, nullptr, piece, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(istrcmp(out, piece), 0);
    // The result is a separate allocation that the caller frees, even when the text is unchanged.
    std::free(out);

    InputMap* map = olkInputMapCreate();
    ASSERT_NE(map, nullptr);
    ipSetFontEncodingMap(map);
    // A map that says nothing about the font leaves the piece alone.
    out = convertPieceThroughInputMap(&page, &style, &word, nullptr, piece, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(istrcmp(out, piece), 0);
    std::free(out);
    // Every font ignored: no text, and no error.
    ASSERT_EQ(olkInputMapSetIgnore(map, "*", 1), 0);
    // The stale error makes the check meaningful: the call has to clear the code itself for "no
    // text" to be read correctly.
    olkSetError(__FILE__, __LINE__, 3, "stale");
    EXPECT_EQ(convertPieceThroughInputMap(&page, &style, &word, nullptr, piece, 1), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(convertPieceThroughInputMap(&page, &style, &word, nullptr, u"", 1), nullptr);
    // Detached before it is freed, so the global setting never points at a released map.
    ipSetFontEncodingMap(nullptr);
    olkInputMapFree(map);
}

// The entry points set the current page, document and style for one call. Each part plants values
// beforehand and checks what remains in the engine and document afterwards.
TEST_F(Output, PageAndDocumentEntryPointsRestoreTheirState)
{
    OLKStyle other {};
    runwaySetCurrentStyle(engine, &other);
    // The number comes from the page record: index 4 prints as 0005, although the document's
    // current page is still 0 and its slot is empty.
    page.pageIndex = 4;
    doc.pageCount = 9;
    pages[0] = nullptr;
    int length = 0;
    IChar* out = olkPageOutputStringC(&page, &style, "p[PAGENUM]", &length);
    ASSERT_NE(out, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(narrow(out, (size_t)length), "p0005");
    std::free(out);
    // Afterwards no page is current; the 0 from SetUp is not put back.
    EXPECT_EQ(doc.currentPage, -1);
    EXPECT_EQ(engine->currentDoc, nullptr);
    EXPECT_EQ(engine->currentStyle, &other);

    // The document entry: written through the nozzle, the engine's document put back.
    OLKDoc elsewhere {};
    // A second document makes the restore visible, since with null a call that merely cleared the
    // pointer would pass too.
    runwaySetCurrentDoc(engine, &elsewhere);
    int rc = -1;
    std::string written = captured([&] { return olkDocOutputString(&doc, &style, "a[HIGHLIGHT]b"); }, &rc);
    EXPECT_EQ(rc, 0) << olkGetErrorMessage();
    EXPECT_EQ(written, "ab");
    EXPECT_EQ(engine->currentDoc, &elsewhere);
    // The document's own text output resets the page and the output mode.
    runwaySetOutputMode(engine, 1);
    // If page 3 survived into the call, the macro would write 0004. The expected scope error shows
    // that this entry point works without a current page.
    doc.currentPage = 3;
    out = olkDocOutputTextC(&doc, &style, "x[PAGENUM]", &length);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_IN_SCOPE);
    EXPECT_EQ(runwayGetMacroScanOnly(engine), 0);
    // The other document is local to this test, so the engine must let go of it before TearDown
    // uses the engine.
    runwaySetCurrentDoc(engine, nullptr);
}

// Compiles a scheme into a linked list of nodes, one for each entity it names, and checks that the
// engine's modes are back at 0 after success and after failure.
TEST_F(Output, SchemesCompileIntoNodes)
{
    // A second pro forma beside "Story" (every new one is "Story" at first).
    engine->proFormas[0]->name[0] = 'X';
    int story = olkProFormaCreate(engine);
    ASSERT_EQ(story, 1);
    // Entities may be shortened, so "Head" finds Headline and "Byl" finds Byline. The literal
    // "<br>" gives no node.
    ASSERT_EQ(olkProFormaSetScheme(engine, 0, u"[Head][Text*]<br>[Photo?][Byl+]"), 0);
    const struct {
        const char* entity;
        // The suffix decides the quantifier: "?" gives 0, none gives 1, "*" gives 2 and "+" gives
        // 3. The expected order is the reverse of the scheme, with its last entity at the head of
        // the list.
        int kind;
    } expected[] = {{"Byline", 3}, {"Photo", 0}, {"Text", 2}, {"Headline", 1}};
    // The second round compiles the same scheme again and must replace the nodes. If they were
    // added to the old ones, the list would not end after four.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(runwayInitProFormas(engine), 0) << olkGetErrorMessage();
        ProFormaNode* node = olkProFormaGetNodes(engine, 0);
        for (const auto& want : expected) {
            ASSERT_NE(node, nullptr) << "round " << round << " " << want.entity;
            EXPECT_EQ(node->entity, runwayFindEntity(engine, want.entity)) << want.entity;
            EXPECT_EQ(node->quantifier, want.kind) << want.entity;
            EXPECT_EQ(node->output, 0);
            node = node->next;
        }
        EXPECT_EQ(node, nullptr) << "round " << round;
        EXPECT_EQ(engine->currentDoc, nullptr);
        EXPECT_EQ(runwayGetOutputMode(engine), 0);
        EXPECT_EQ(runwayGetMacroScanOnly(engine), 0);
    }

    // A scheme naming no entity, and an entity whose markup is broken.
    const struct {
        const char16_t* scheme;
        // Empty in the first case, so only the unknown name in the scheme can fail. In the second
        // the scheme is valid and the error comes from the entity's own markup.
        const char* headlineStart;
        int code;
    } failing[] = {
        {u"[Nothing]", "", OLK_E_UNKNOWN_MACRO},
        {u"[Headline]", "<h1>[NOSUCHMACRO]", OLK_E_UNKNOWN_MACRO},
    };
    int headline = runwayFindEntity(engine, "Headline");
    for (const auto& c : failing) {
        ASSERT_EQ(olkProFormaSetScheme(engine, 0, c.scheme), 0);
        Markup& markup = engine->entities[headline]->markup;
        // The entity's string is replaced in place by a heap copy, so the old one is freed first.
        std::free(markup.start);
        markup.start = istrdupc(c.headlineStart);
        EXPECT_EQ(runwayInitProFormas(engine), c.code) << c.headlineStart;
        // A reverse search limited to position 0 tests for a prefix; the detail after the
        // semicolon is left open.
        EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Scheme failed in 'Xtory'; ", 0), 0u)
            << olkGetErrorMessage();
        EXPECT_EQ(runwayGetMacroScanOnly(engine), 0);
    }
}

} // namespace
