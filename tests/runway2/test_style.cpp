// Output styles: a fresh style's state, style files read into sections, font
// bands, Force Output values, link markups and RESET ON bits, picture styles
// (quality, colour format, captions, hook) and their sizing modes, the CSS
// definitions and the CSS file (kept inside its folder whatever a macro
// answers), and the LEADING macro in every unit.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/prefs.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "runway2/entity.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using quarntest::TempDir;

// Turns an engine string into a std::string that gtest can compare and print. A null pointer comes
// back as "<null>", so a missing text never passes for an empty one in the comparisons below.
std::string utf8(const IChar* text)
{
    if (!text)
        return "<null>";
    // The converted bytes belong to the caller. They are copied into the std::string before being
    // freed, and freeing null after a failed conversion does nothing.
    char* bytes = istrtoUTF8Alloc(text);
    std::string out = bytes ? bytes : "<no memory>";
    std::free(bytes);
    return out;
}

// The thread's error message without the working folder that codes 5 and 11 add.
std::string errorText()
{
    std::string message = olkGetErrorMessage();
    // Cutting at the marker keeps the comparison independent of the folder the tests run from; a
    // message without the marker is returned whole.
    size_t cwd = message.find(" [CWD:");
    return cwd == std::string::npos ? message : message.substr(0, cwd);
}

// Gives each test its own engine, an empty preference set and a fresh style made from that engine.
// Tests fill the preferences with set(), load them into the style and then read the style's fields
// directly.
class OutputStyle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr) << olkGetErrorMessage();
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr) << olkGetErrorMessage();
        prefs = olkPrefsCreate("Test", 1);
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of setup: the style was created from the engine and
        // goes before it, and the global state that was set up first goes last.
        olkPrefsFree(prefs);
        olkStyleFree(style);
        runwayFree(engine);
        ipdTerm();
        olkGlobalTerm();
    }
    void set(const char* section, const char* key, const char* value)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
        // failure recorded.
        ASSERT_EQ(olkPrefsSetC(prefs, section, key, value), 0);
    }
    // The style's text of a section (start or end).
    std::string section(int kind, int start) { return utf8(olkStyleGetSectionMarkup(style, kind, start)); }

    // gtest runs TearDown even when SetUp stops at a failed assertion, so these start as null
    // rather than holding indeterminate values.
    Runway* engine = nullptr;
    OLKStyle* style = nullptr;
    Prefs* prefs = nullptr;
};

TEST_F(OutputStyle, FreshStyleHoldsTheDefaults)
{
    EXPECT_EQ(style->sectionMask, 0xFFFFFFFFu);
    EXPECT_EQ(style->charMarkupMode, 1);
    EXPECT_EQ(style->sectionOutput, 1);
    EXPECT_EQ(style->paraSpacingMode, 0);
    EXPECT_EQ(utf8(style->lineEnd), "\n");
    EXPECT_EQ(olkStyleGetBandCount(style), 1);
    ASSERT_NE(style->fontBands, nullptr);
    EXPECT_EQ(style->fontBands->normal, 1);
    EXPECT_EQ(style->markupState.fontStat, -1);
    EXPECT_EQ(style->markupState.classIndex, -1);
    EXPECT_EQ(style->markupState.entity, ENTITY_NONE);
    EXPECT_NE(style->css, nullptr);
    EXPECT_EQ(style->picStyle, nullptr);
    for (int kind = 0; kind < SECTION_COUNT; kind++) {
        EXPECT_EQ(section(kind, 1), "") << sectionName(kind);
        // The paragraph is the one section whose default end text is not empty; it matches the
        // default line end checked above.
        EXPECT_EQ(section(kind, 0), kind == SECTION_PARA ? "\n" : "") << sectionName(kind);
    }
    for (int i = 0; i < LINK_MARKUP_COUNT; i++) {
        EXPECT_EQ(utf8(style->linkMarkups[i].start), "") << i;
        EXPECT_EQ(utf8(style->linkMarkups[i].end), "") << i;
    }
    // The names and mask bits the output reads by kind.
    EXPECT_STREQ(sectionName(SECTION_FOOTNOTE_DEF), "FOOTNOTE-DEF");
    // The count is one past the last kind, so it has no name and the lookup answers null instead
    // of reading beyond the table.
    EXPECT_EQ(sectionName(SECTION_COUNT), nullptr);
    EXPECT_EQ(sectionMaskBit(SECTION_PARA), 0x1u);
    // Footnote definitions share the paragraph's bit, so clearing 0x1 in a mask affects both
    // kinds. The document section has no bit at all and yields 0.
    EXPECT_EQ(sectionMaskBit(SECTION_FOOTNOTE_DEF), 0x1u);
    EXPECT_EQ(sectionMaskBit(SECTION_WIDGET_LIST), 0x80000u);
    EXPECT_EQ(sectionMaskBit(SECTION_DOCUMENT), 0u);
}

TEST_F(OutputStyle, FontBandsAreCheckedAndARefusalKeepsTheBands)
{
    struct Case {
        const char* count;
        const char* normal;
        int code;
        const char* message;
        int bands; // after the load
    };
    // In the refused rows, 19 is the error code as well as the largest band count. The normal band
    // must lie between 1 and the count: with 3 bands, 4 and 0 are refused, while 19 of 19 is the
    // highest accepted pair. With a count of 0 the normal band of 5 does not cause an error.
    const Case cases[] = {
        {"20", "1", 19, "Too many font bands - max 19", 1}, {"3", "4", 19, "Invalid normal band - 4", 1},
        {"3", "0", 19, "Invalid normal band - 0", 1}, {"19", "19", 0, "", 19},
        {"0", "5", 0, "", 1}, // no bands asked for: the style keeps its own
    };
    for (const Case& c : cases) {
        // Each case starts from a new style and new preferences. Otherwise a band count of 1 after
        // a refusal could not be told from a count left by an earlier row. The members are
        // replaced, so TearDown frees the last pair.
        olkStyleFree(style);
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        olkPrefsFree(prefs);
        prefs = olkPrefsCreate("Test", 1);
        set("FONT BANDS", "Number of Bands", c.count);
        set("FONT BANDS", "Normal Band", c.normal);
        // Clearing first keeps a message from the previous row from satisfying the comparison
        // below.
        olkClearError();
        EXPECT_EQ(olkStyleLoad(engine, style, prefs), c.code) << c.count << "/" << c.normal;
        if (c.code) {
            EXPECT_STREQ(olkGetErrorMessage(), c.message) << c.count << "/" << c.normal;
        }
        EXPECT_EQ(olkStyleGetBandCount(style), c.bands) << c.count << "/" << c.normal;
    }
    ASSERT_EQ(olkStyleSetFontBands(style, 3, 2), 0);
    // Bands are numbered from 1, so with three bands 0 and 4 are the nearest numbers outside the
    // range.
    for (int band : {0, 4}) {
        EXPECT_EQ(olkStyleSetBandMarkup(style, band, "<big>", "</big>", 1), 19) << band;
        EXPECT_STREQ(olkGetErrorMessage(), "Illegal band - max 3");
    }
    ASSERT_EQ(olkStyleSetBandMarkup(style, 3, "<small>", "</small>", 2), 0);
    // The band number is used directly as the array index, without subtracting 1.
    EXPECT_EQ(utf8(style->fontBands->bands[3].start), "<small>");
    EXPECT_EQ(style->fontBands->bands[3].nesting, 2);
}

TEST_F(OutputStyle, ForceOutputValues)
{
    // A number is kept as it is, so "2" stays 2 and does not become 1. The word true counts in
    // capitals and after a leading blank.
    const struct {
        const char* value;
        int flag;
    } cases[] = {{"2", 2}, {"TRUE", 1}, {" true", 1}, {"no", 0}, {"0", 0}, {"false", 0}};
    // One style and one preference set serve all rows, so every load must overwrite the flag of
    // the row before: the "no" row has to bring a 1 back down to 0.
    for (const auto& c : cases) {
        set("CAPTION", "Start", "<cap>");
        set("CAPTION", "Force Output", c.value);
        ASSERT_EQ(olkStyleLoad(engine, style, prefs), 0) << c.value << ": " << olkGetErrorMessage();
        EXPECT_EQ(style->sectionMarkups[SECTION_CAPTION].forceOutput, c.flag) << c.value;
    }
    // A section without "Force Output" keeps its flag; one without "Start" is left alone.
    EXPECT_EQ(style->sectionMarkups[SECTION_HEADLINE].forceOutput, 0);
}

TEST_F(OutputStyle, SectionsReadFromAFileAlsoStyleTheirEntities)
{
    TempDir dir;
    // The header carries the owner and version. Each section opens with its bracketed name and
    // closes with the END line, and each value runs from the equals sign to the semicolon. GALLEY
    // deliberately has an end text but no start text.
    std::string path = dir.write("style.cfg",
        "ORLEC PREFS\nOWNER:Test\nVERSION:1\n\n"
        "[HEADLINE]\nStart =<h1>;\nMiddle =|;\nEnd =</h1>;\n[-- END --]\n\n"
        "[PARA]\nStart =<p>;\nEnd =</p>;\nForced Break =<br/>;\n[-- END --]\n\n"
        "[GALLEY]\nEnd =</div>;\n[-- END --]\n\n"
        "[FONT BANDS]\nNumber of Bands =3;\nNormal Band =2;\nFont Band1 Start =<big>;\nFont Band1 End "
        "=</big>;\n"
        "Font Band1 Nesting =4;\nOne Size Per Word =true;\n[-- END --]\n\n"
        "[TABLE]\nColumn Span =true;\nRow Span =0;\n[-- END --]\n\n"
        "[CSS STYLE]\nPath =out.css;\nFormat =[FontDef];\nFontDef =f;\nColorDef =c;\nParaDef =p;\n"
        "PictureDef =i;\nGalleyDef =g;\nGenSetDef =s;\n[-- END --]\n\n");
    Prefs* file = nullptr;
    ASSERT_EQ(olkPrefsLoad(&file, path.c_str(), nullptr, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(olkStyleLoad(engine, style, file), 0) << olkGetErrorMessage();
    // The CSS definitions are read by a separate call from the same preferences.
    EXPECT_EQ(olkCSSStyleLoad(style, file), 0) << olkGetErrorMessage();
    // The preferences are freed before the checks, so the texts compared below must live on in the
    // style or the engine without them.
    olkPrefsFree(file);

    EXPECT_EQ(section(SECTION_HEADLINE, 1), "<h1>");
    EXPECT_EQ(section(SECTION_HEADLINE, 0), "</h1>");
    // The key "Middle" ends up in the field called prefix.
    EXPECT_EQ(utf8(style->sectionMarkups[SECTION_HEADLINE].prefix), "|");
    EXPECT_EQ(section(SECTION_PARA, 1), "<p>");
    // The line end is taken from the "Forced Break" key of the paragraph section.
    EXPECT_EQ(utf8(style->lineEnd), "<br/>");
    // No "Start": the section keeps what it had.
    EXPECT_EQ(section(SECTION_GALLEY, 0), "");
    EXPECT_EQ(olkStyleGetBandCount(style), 3);
    EXPECT_EQ(style->fontBands->normal, 2);
    EXPECT_EQ(utf8(style->fontBands->bands[1].end), "</big>");
    EXPECT_EQ(style->fontBands->bands[1].nesting, 4);
    EXPECT_EQ(style->oneSizePerWord, 1);
    EXPECT_EQ(style->tableColumnSpan, 1);
    EXPECT_EQ(style->tableRowSpan, 0);
    EXPECT_EQ(utf8(style->css->format), "[FontDef]");
    EXPECT_EQ(utf8(style->css->genSetDef), "s");
    EXPECT_STREQ(style->css->path, "out.css");

    // Loading the HEADLINE section also gave its markup to the engine's "Headline" entity. A
    // negative index would mean that the entity was not found.
    int headline = runwayFindEntity(engine, "Headline");
    ASSERT_GE(headline, 0);
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    ASSERT_EQ(runwayGetEntityMarkup(engine, headline, &start, &end), 0);
    EXPECT_EQ(utf8(start), "<h1>");
    EXPECT_EQ(utf8(end), "</h1>");
    EXPECT_EQ(runwayEntityIsStyled(engine, headline), 1);
}

TEST_F(OutputStyle, ResetOnKeysSetTheirBitsAndWidgetBitsStay)
{
    set("RESET ON", "Paragraph", "true");
    set("RESET ON", "Story", "0");
    set("RESET ON", "Page", "2");
    set("RESET ON", "Byline", "yes");
    ASSERT_EQ(olkStyleLoad(engine, style, prefs), 0) << olkGetErrorMessage();
    // The upper twenty bits stay set whatever the section says. Of the lower twelve only 0x1 and
    // 0x4 remain although four keys were given, which makes 0xFFFFF005.
    EXPECT_EQ(style->sectionMask, 0xFFFFF000u | 0x1u | 0x4u);
    olkStyleResetSectionMask(style);
    EXPECT_EQ(style->sectionMask, 0xFFFFFFFFu);
}

TEST_F(OutputStyle, LinkMarkups)
{
    set("HYPERLINKS", "Src Start", "<a>");
    set("HYPERLINKS", "Src End", "</a>");
    set("HYPERLINKS", "Web Start", "<w>");
    set("HYPERLINKS", "Nesting Level", "3");
    set("BOOKMARKS", "Tree Start", "<ul>");
    set("BOOKMARKS", "Start", "<list>");
    set("BOOKMARKS", "Bookmark Entries Nest", "true");
    ASSERT_EQ(olkStyleLoad(engine, style, prefs), 0) << olkGetErrorMessage();
    // The pointer is taken once and read again after the second load and after the setter, so the
    // markups have to stay in the same place.
    const Markup* links = style->linkMarkups;
    // No bookmark source text has been set yet, so this link borrows the start and end of the
    // hyperlink source.
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].start), "<a>");
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].end), "</a>");
    EXPECT_EQ(utf8(links[LINK_WEB].start), "<w>");
    EXPECT_EQ(utf8(links[LINK_WEB].end), "");
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_TREE].start), "<ul>");
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_LIST].start), "<list>");
    // The level from HYPERLINKS reaches the hyperlink source and the web link. The bookmark source
    // borrows the texts but not the level, and so stays at 0.
    EXPECT_EQ(links[LINK_HYPERLINK_SOURCE].nesting, 3);
    EXPECT_EQ(links[LINK_WEB].nesting, 3);
    EXPECT_EQ(links[LINK_BOOKMARK_TREE].nesting, 0); // BOOKMARKS has no level
    EXPECT_EQ(links[LINK_BOOKMARK_SOURCE].nesting, 0);
    EXPECT_EQ(style->bookmarkEntriesNest, 1);

    // An own bookmark source text wins over the hyperlink source's.
    set("HYPERLINKS", "Bookmark Src Start", "<b>");
    ASSERT_EQ(olkStyleLoad(engine, style, prefs), 0);
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].start), "<b>");
    // The fallback works text by text, not pair by pair: the start is now the bookmark's own,
    // while the end still comes from the hyperlink source.
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].end), "</a>");

    // The setter: kind 2 carries the bookmark source along; null keeps a text.
    ASSERT_EQ(olkStyleSetHyperlinkMarkup(style, 2, "<src>", nullptr, 1), 0);
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].start), "<src>");
    EXPECT_EQ(utf8(links[LINK_BOOKMARK_SOURCE].end), "</a>");
    IChar* start = nullptr;
    IChar* end = nullptr;
    // The getter hands out allocated strings that the caller must free.
    ASSERT_EQ(olkStyleGetHyperlinkMarkup(style, 2, &start, &end), 0);
    EXPECT_EQ(utf8(start), "<src>");
    EXPECT_EQ(utf8(end), "</a>");
    std::free(start);
    std::free(end);
    // These are the nearest values outside the kinds 0 to 5; the setter and the getter both refuse
    // them with code 19.
    for (int kind : {-1, 6}) {
        EXPECT_EQ(olkStyleSetHyperlinkMarkup(style, kind, "x", "y", 0), 19) << kind;
        EXPECT_STREQ(olkGetErrorMessage(), "Unknown HyperLink parameter");
        EXPECT_EQ(olkStyleGetHyperlinkMarkup(style, kind, &start, &end), 19) << kind;
    }
}

// A global counter, because the close callback receives nothing but the hook itself.
int gHookClosed = 0;
void closeHook(PicOutputHook*)
{
    // Only counts. The hook in the test is a local variable, so it must not be freed here.
    gHookClosed++;
}

TEST_F(OutputStyle, PictureStyleSetters)
{
    PicStyle* pic = olkPicStyleCreate();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->flags, 0x3001u);
    EXPECT_EQ(pic->colourFormat, 4);
    EXPECT_EQ(pic->quality, 85);
    EXPECT_EQ(pic->options, 4);
    EXPECT_EQ(utf8(pic->caption), "Taken from page [PAGENUM] of [TITLE]");
    EXPECT_EQ(utf8(pic->credit), "[AUTHOR]");

    // Each pair is the value given and the value stored. Quality is clamped to the range 5 to 100
    // without an error: 3 and -7 become 5, 120 becomes 100, and both limits themselves pass
    // unchanged.
    const int qualities[][2] = {{3, 5}, {120, 100}, {5, 5}, {6, 6}, {100, 100}, {-7, 5}};
    for (const auto& q : qualities) {
        olkPicStyleSetQuality(pic, q[0]);
        EXPECT_EQ(pic->quality, q[1]) << q[0];
    }
    EXPECT_EQ(olkPicStyleSetColourFormat(pic, 6), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Render colour format");
    EXPECT_EQ(pic->colourFormat, 6); // stored all the same
    EXPECT_EQ(olkPicStyleSetColourFormat(pic, 1), 0);
    // The higher bits of the mode are dropped, so 0x102 is both returned and stored as 2.
    EXPECT_EQ(olkPicStyleSetScale(pic, 0x102, 10, 20), 2);
    EXPECT_EQ(pic->scaleMode, 2);

    std::string longText(150, 'x');
    olkPicStyleSetCaptions(pic, longText.c_str(), nullptr);
    // A caption is cut after 99 characters, here from 150, and no error is raised. The null credit
    // leaves the earlier text in place.
    EXPECT_EQ(utf8(pic->caption), std::string(99, 'x'));
    EXPECT_EQ(utf8(pic->credit), "[AUTHOR]");
    IChar* caption = nullptr;
    IChar* credit = nullptr;
    olkPicStyleGetCaptions(pic, &caption, &credit);
    EXPECT_EQ(utf8(credit), "[AUTHOR]");
    std::free(caption);
    std::free(credit);

    // The hook is closed once: by its release, or with the style that owns it.
    PicOutputHook hook {closeHook};
    gHookClosed = 0;
    pic->outputHook = &hook;
    EXPECT_EQ(olkPicStyleGetHook(pic), &hook);
    // Releasing closes the hook and clears the pointer, which brings the counter to 1.
    olkPicStyleReleaseHook(pic);
    EXPECT_EQ(olkPicStyleGetHook(pic), nullptr);
    pic->outputHook = &hook;
    // Ownership is set by hand. With the flag at 1, replacing the picture style frees the old one,
    // and that closes the hook a second time. The flag then drops to 0, so the style no longer
    // claims a picture style it has given up.
    style->picStyle = pic;
    style->ownsPicStyle = 1;
    olkStyleSetPicStyle(style, nullptr); // frees the owned one
    EXPECT_EQ(gHookClosed, 2);
    EXPECT_EQ(style->ownsPicStyle, 0);
}

TEST(PictureSizing, ScaleModes)
{
    struct Case {
        int mode;
        float scale1, scale2;
        int64_t w, h;
        float rx, ry;
        int64_t width, height;
        int resolution;
    };
    // The native size is scaled and the resolution follows the same factor. Fitting 400 by 200
    // into a width of 100 gives a factor of 0.25: 100 by 50 at 72 * 0.25 = 18. Where the axes
    // differ, the resolution is their mean: 72 and 96 give 84, and 50 and 25 percent give 36 and
    // 18, hence 27. In mode 4 the factor is the wanted resolution over the placed one, 144 / 72 =
    // 2.
    const Case cases[] = {
        {2, 100, 0, 400, 200, 72, 72, 100, 50, 18}, // fit a 100-wide box
        {2, 1000, 1000, 400, 200, 72, 72, 400, 200, 72}, // a larger box keeps the size
        {2, 0, 0, 400, 200, 72, 96, 400, 200, 84}, // no box: native
        {0, 50, 50, 400, 200, 72, 96, 400, 200, 84},
        {1, 200, 0, 400, 200, 72, 72, 200, 100, 36}, // height from the width
        {1, 0, 50, 400, 200, 72, 72, 100, 50, 18}, // width from the height
        {3, 50, 0, 400, 200, 72, 72, 200, 100, 36}, // percent, one value for both
        {3, 50, 25, 400, 200, 72, 72, 200, 50, 27},
        {4, 144, 0, 400, 200, 72, 72, 800, 400, 144}, // resolution
        {4, 144, 0, 400, 200, 0, 0, 800, 400, 144}, // no placement resolution: 72
    };
    for (const Case& c : cases) {
        PicStyle pic;
        // The structure lives on the stack and holds indeterminate values until the defaults are
        // filled in, so this has to come before the scale is set.
        picStyleDefaults(&pic);
        olkPicStyleSetScale(&pic, c.mode, c.scale1, c.scale2);
        // No row expects -1, so an output that the function leaves untouched shows up as a
        // failure.
        int64_t width = -1, height = -1;
        int resolution = -1;
        picStyleScale(&pic, c.w, c.h, c.rx, c.ry, &width, &height, &resolution);
        EXPECT_EQ(width, c.width) << "mode " << c.mode << " " << c.scale1 << "/" << c.scale2;
        EXPECT_EQ(height, c.height) << "mode " << c.mode << " " << c.scale1 << "/" << c.scale2;
        EXPECT_EQ(resolution, c.resolution) << "mode " << c.mode << " " << c.scale1 << "/" << c.scale2;
    }
}

TEST_F(OutputStyle, CSSDefinitionsLoadInOrderAndStopAtTheFirstMissing)
{
    EXPECT_EQ(olkCSSStyleLoad(style, prefs), 0); // no section: nothing to read
    // The accepted key is spelled "ColorDef". The spelling "ColourDef" is refused here, although
    // the load error further down uses it.
    EXPECT_EQ(olkCSSStyleSet(style, "ColourDef", "x"), 24);
    EXPECT_STREQ(olkGetErrorMessage(), "Unknown CSS Style key");
    EXPECT_EQ(olkCSSStyleSet(style, "ColorDef", "c"), 0);
    EXPECT_EQ(utf8(style->css->colorDef), "c");

    const char* keys[]
        = {"Path", "Format", "FontDef", "ColorDef", "ParaDef", "PictureDef", "GalleyDef", "GenSetDef"};
    // Runs parallel to the keys, index by index. The wording differs from the key for the format
    // and the colour definition, so both arrays must be kept in the same order.
    const char* messages[] = {
        "Path", "Format String", "FontDef", "ColourDef", "ParaDef", "PictureDef", "GalleyDef", "GenSetDef"};
    // Leaves out one key per round and sets the other seven, so the error has to name exactly the
    // missing one. New preferences each time ensure that no key survives from the round before.
    for (size_t missing = 0; missing < 8; missing++) {
        olkPrefsFree(prefs);
        prefs = olkPrefsCreate("Test", 1);
        for (size_t k = 0; k < 8; k++)
            if (k != missing)
                set("CSS STYLE", keys[k], "v");
        EXPECT_EQ(olkCSSStyleLoad(style, prefs), 11) << keys[missing];
        EXPECT_EQ(errorText(), std::string("Error loading CSS preferences: ") + messages[missing]);
    }
}

// A macro that answers with a path that climbs out of its folder, standing for
// a document title such as "../x".
int climbMatch(const IChar* name, void*)
{
    // The comparison returns 0 for equal texts, and the null check comes first so that a null name
    // simply does not match.
    return name && istrcmpc(name, "CLIMB") == 0;
}
int climbGenerate(IChar** position, IChar* limit, void*)
{
    const char* text = "../x";
    size_t n = std::strlen(text);
    // The copy also writes a terminator, so four characters need at least five free places; with
    // exactly four left the macro reports a short buffer. The position then moves on by four only,
    // to the terminator.
    if (limit - *position <= static_cast<ptrdiff_t>(n))
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "CLIMB");
    istrcpyc(*position, text);
    *position += n;
    return 0;
}

TEST_F(OutputStyle, CSSFileIsWrittenOnlyInsideItsFolder)
{
    TempDir dir;
    std::string folder = dir.file("out");
    OLKDoc doc {};
    doc.engine = engine;
    // Zero would mean the first page, as in the LEADING tests, and this document has no page map.
    doc.currentPage = -1;
    ASSERT_EQ(olkCSSStyleSetFormat(style, "body { margin: 0 }\n"), 0);

    struct Case {
        const char* path;
        int code;
        const char* message;
        const char* written; // relative to the folder, or null
    };
    // "none" in either case counts as no path. A subfolder in the path itself is allowed, but a
    // path that climbs out is refused with code 5. Text from a macro is treated differently:
    // "../x" has its two dots and its slash replaced by underscores, so "[CLIMB].css" becomes
    // "___x.css" inside the folder.
    const Case cases[] = {
        {"none", 3, " CSS Style path uninitialized", nullptr},
        {"NONE", 3, " CSS Style path uninitialized", nullptr},
        {"style.css", 0, "", "style.css"},
        {"css/site.css", 0, "", "css/site.css"},
        {"../outside.css", 5, "External Style file cannot be opened", nullptr},
        {"[CLIMB].css", 0, "", "___x.css"},
    };
    SrepTarget* climb = srepCreateTarget(climbMatch, climbGenerate, nullptr, nullptr);
    // The macro must be known to the engine before the loop, because the path is expanded during
    // the write.
    ASSERT_EQ(srepAddTarget(engine->srep, climb), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(olkCSSStyleSetPath(style, c.path), 0);
        olkClearError();
        EXPECT_EQ(CSSStyleWrite(&doc, style, folder.c_str()), c.code)
            << c.path << ": " << olkGetErrorMessage();
        if (c.code) {
            // The refused path reports code 5, whose message carries the working folder, so the
            // shortened text is compared.
            EXPECT_EQ(errorText(), c.message) << c.path;
        }
        if (c.written) {
            EXPECT_EQ(quarntest::readFile(folder + "/" + c.written), "body { margin: 0 }\n") << c.path;
        }
    }
    // A link inside the folder that leads out of it is not followed.
    std::filesystem::create_directory(dir.file("elsewhere"));
    // The link's target is a real folder, so a write that followed the link would have somewhere
    // to land and the check below would notice the file.
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), folder + "/link");
    ASSERT_EQ(olkCSSStyleSetPath(style, "link/x.css"), 0);
    EXPECT_EQ(CSSStyleWrite(&doc, style, folder.c_str()), 5);
    EXPECT_FALSE(quarntest::pathExists(dir.file("elsewhere/x.css")));
    // The folder is "out" within the temporary one, so "../outside.css" and "../x.css" would land
    // at these two places.
    EXPECT_FALSE(quarntest::pathExists(dir.file("outside.css")));
    EXPECT_FALSE(quarntest::pathExists(dir.file("x.css")));
    EXPECT_EQ(engine->currentStyle, nullptr); // put back

    ASSERT_EQ(olkCSSStyleSetPath(style, nullptr), 0);
    EXPECT_EQ(CSSStyleWrite(&doc, style, folder.c_str()), 3);
    EXPECT_STREQ(olkGetErrorMessage(), " CSS Style path uninitialized");
}

// The LEADING macro on a page whose output line is set by the test.
class LeadingMacro : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        // The engine is built by hand with only a macro expander, unlike in the other fixture, and
        // TearDown therefore frees the expander and deletes the engine itself.
        engine = new Runway();
        engine->srep = srepCreate();
        ASSERT_NE(engine->srep, nullptr);
        olkRegisterLeadingMacro(engine);
        // The macro finds its line by way of the engine's current document, the page map at the
        // current page, and that page's output line. Each test only has to change the last of
        // these.
        pages[0] = &page;
        doc.pageMap = pages;
        doc.pageCount = 1;
        doc.currentPage = 0;
        engine->currentDoc = &doc;
        page.doc = &doc;
        para.firstLine = &first;
        // Two lines of a paragraph, 12 points apart, in 10-point type.
        for (AnalysisLine* line : {&first, &second}) {
            line->paraInfo = &para;
            line->fontSize = 10;
        }
        // The bottoms at 700 and 688 give the 12 points. Heights grow upwards, so the second line
        // lies below the first.
        setQuad(&first, 700);
        setQuad(&second, 688);
        // Only the forward link is set. Starting from the second line, the line above it has to be
        // reached through the paragraph's first line.
        first.next = &second;
    }
    void TearDown() override
    {
        srepFree(engine->srep);
        delete engine;
        olkGlobalTerm();
    }
    static void setQuad(AnalysisLine* line, float bottom)
    {
        // The box is always 10 high, like the type size, so tops and bottoms are the same distance
        // apart from line to line.
        line->quad.ll = {72, bottom};
        line->quad.ul = {72, bottom + 10};
        line->quad.ur = {300, bottom + 10};
        line->quad.lr = {300, bottom};
    }
    // The expansion of text, or "error <code>".
    std::string expand(const char* text, int room = 100)
    {
        IChar* source = utf8toistrAlloc(text);
        std::vector<IChar> out(static_cast<size_t>(room));
        // Passes the room in, counted in characters rather than bytes, and is handed over by
        // address.
        int length = room;
        int code = srepExpand(engine->srep, out.data(), &length, source, nullptr);
        // Freed before the code is examined, so the failing path releases the source too.
        std::free(source);
        if (code)
            return "error " + std::to_string(code);
        return utf8(out.data());
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    OLKPage* pages[1] = {};
    DItem para {};
    AnalysisLine first {};
    AnalysisLine second {};
};

TEST_F(LeadingMacro, UnitsOnExactAndAutomaticLeading)
{
    struct Case {
        AnalysisLine* line;
        const char* text;
        const char* result;
    };
    // All results come from 12 points: 12 / 72 = 0.17 inches, times 2.54 is 0.42 centimetres, and
    // 12 * 20 = 240 twips. Against 10-point type that is 120 percent or 1.20 em. RTF marks exact
    // spacing with a negative value, hence -240. A bare number multiplies: 2.5 * 12 = 30.00. An
    // unknown unit, a second argument and a page without an output line each have their own error
    // code.
    const Case cases[] = {
        {&second, "[LEADING]", "12.0"},
        {&second, "[LEADING cm]", "0.42"},
        {&second, "[LEADING in]", "0.17"},
        {&second, "[LEADING mm]", "4.23"},
        {&first, "[LEADING tw]", "240"}, // measured to the next line
        {&second, "[LEADING per]", "120"},
        {&second, "[LEADING em]", "1.20"},
        {&second, "[LEADING rtf]", "-240"},
        {&second, "[LEADING 2.5]", "30.00"},
        {&second, "[LEADING abc]", "error 12"},
        {&second, "[LEADING cm mm]", "error 7"},
        {nullptr, "[LEADING cm]", "error 25"},
    };
    for (const Case& c : cases) {
        page.outputLine = c.line;
        EXPECT_EQ(expand(c.text), c.result) << c.text;
    }
    // A line alone in its paragraph has automatic leading.
    AnalysisLine alone {};
    // With no paragraph and no next line there is no distance to measure. The point value then
    // fits 1.2 times the type size, 10 * 1.2 = 12.0, while em and rtf both report a plain 1.
    alone.fontSize = 10;
    setQuad(&alone, 500);
    page.outputLine = &alone;
    EXPECT_EQ(expand("[LEADING rtf]"), "1");
    EXPECT_EQ(expand("[LEADING em]"), "1.00");
    EXPECT_EQ(expand("[LEADING]"), "12.0");
    // Room for fewer than 21 units asks for a larger buffer.
    page.outputLine = &second;
    // The result "0.42" would fit into 15 places; the macro asks for its fixed minimum of room
    // whatever the length of the text.
    EXPECT_EQ(expand("[LEADING cm]", 15), "error 1");
    engine->currentDoc = nullptr;
}

} // namespace
