// Output markup: the markup records and their preferences round, character
// markup written between pieces of text (properly nested whatever levels the
// style gives, starts held back in markup mode 0, colours, bands, links), the
// font bands of sizes, run colours with Crop white, font classes, the class
// table and tab tables built from a hand-made page.
#include "analysis_test_support.h"

#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipvisual.h"
#include "runway2/entity.h"
#include "runway2/markup.h"
#include "runway2/output.h"
#include "runway2/style.h"
#include "runway2/zones.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

std::string utf8(const IChar* s)
{
    if (!s)
        return "(null)";
    char* text = istrtoUTF8Alloc(s);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

IChar* u16(const char* s)
{
    return istrdupc(s);
}

// A style made by hand: the element markups, a band record and a plain output
// map; what character markup reads and nothing else.
struct HandStyle {
    OLKStyle style {};
    HandStyle(int bands = 1, int normal = 1)
    {
        style.elementMarkups = createMarkupTable(MARKUP_ELEMENT_COUNT);
        style.fontBands = static_cast<FontBands*>(std::calloc(1, sizeof(FontBands)));
        style.fontBands->count = bands;
        style.fontBands->normal = normal;
        for (Markup& m : style.linkMarkups)
            setMarkup(&m, nullptr, nullptr, 0);
        style.outputMap = olkOutputMapCreatePlain();
        style.charMarkupMode = 1;
        style.sectionOutput = 1;
        resetCharMarkupState(&style);
        style.markupState.entity = ENTITY_NONE;
    }
    ~HandStyle()
    {
        freeMarkupTable(style.elementMarkups, MARKUP_ELEMENT_COUNT);
        for (int b = 0; b <= STYLE_MAX_FONT_BANDS; b++)
            freeMarkup(&style.fontBands->bands[b]);
        std::free(style.fontBands);
        for (Markup& m : style.linkMarkups)
            freeMarkup(&m);
        olkOutputMapFree(style.outputMap);
    }
    void element(int index, const char* start, const char* end, int nesting)
    {
        ASSERT_EQ(setMarkup(&style.elementMarkups[index], start, end, nesting), 0);
    }
    void band(int band, const char* start, const char* end, int nesting)
    {
        ASSERT_EQ(setMarkup(&style.fontBands->bands[band], start, end, nesting), 0);
    }
};

// What the next piece of text looks like.
struct Piece {
    uint32_t attributes = 0;
    int stat = 0;
    uint32_t colour = 0;
    float size = 10;
    void* link = nullptr;
    int entity = ENTITY_NONE;
    int footnote = 0;
};

class MarkupTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(0);
        doc.stats->bodySize = 10;
        doc.stats->minSize = 6;
        doc.stats->maxSize = 20;
    }
    void TearDown() override
    {
        setMarkupLinkHooks(nullptr);
        olkPageFreeTables(&page);
        olkDocFreeMarkupState(&doc);
        releasePage();
        OpenTest::TearDown();
    }
    // The text written by closing and opening the character markups for the
    // piece, captured from a memory nozzle.
    std::string write(HandStyle& s, const Piece& p)
    {
        OLKNozzle* nozzle = olkMemNozzleCreate();
        EXPECT_EQ(runwayPushNozzle(engine, nozzle), 0);
        int rc = closeCharMarkups(
            &doc, &s.style, p.attributes, p.stat, p.colour, p.size, p.link, p.entity, p.footnote);
        if (!rc)
            rc = openCharMarkups(
                &doc, &s.style, p.attributes, p.stat, p.colour, p.size, p.link, p.entity, p.footnote);
        EXPECT_EQ(rc, 0) << olkGetErrorMessage();
        IChar* text = olkMemNozzleGetText(nozzle, nullptr);
        runwayPopNozzle(engine);
        std::string out = utf8(text);
        std::free(text);
        return out;
    }
    std::string closeAll(HandStyle& s)
    {
        OLKNozzle* nozzle = olkMemNozzleCreate();
        EXPECT_EQ(runwayPushNozzle(engine, nozzle), 0);
        EXPECT_EQ(closeAllCharMarkups(&doc, &s.style), 0) << olkGetErrorMessage();
        IChar* text = olkMemNozzleGetText(nozzle, nullptr);
        runwayPopNozzle(engine);
        std::string out = utf8(text);
        std::free(text);
        return out;
    }
    // Pieces written one after the other, then everything closed: the texts
    // between them joined by '|'.
    std::string sequence(HandStyle& s, const std::vector<Piece>& pieces)
    {
        std::string out;
        for (const Piece& p : pieces)
            out += write(s, p) + "|";
        return out + closeAll(s);
    }
};

Piece attrs(uint32_t a)
{
    Piece p;
    p.attributes = a;
    return p;
}

// The markups between pieces stay properly nested: a markup closes only after
// those opened inside it, and those still wanted open again.
TEST_F(MarkupTest, CharacterMarkupNesting)
{
    struct Case {
        const char* name;
        int boldNesting, italicNesting;
        std::vector<uint32_t> pieces;
        const char* expected;
    };
    const Case cases[] = {
        // Bold, then bold italic writes only the ITALIC start; plain text
        // closes ITALIC (the higher level) before BOLD.
        {"bold, bold italic, plain", 1, 2, {CHAR_BOLD, CHAR_BOLD | CHAR_ITALIC, 0}, "<b>|<i>|</i></b>|"},
        // BOLD (outer) closes while ITALIC stays wanted: ITALIC closes first
        // and opens again.
        {"outer closes, inner reopened", 1, 2, {CHAR_BOLD | CHAR_ITALIC, CHAR_ITALIC},
            "<b><i>|</i></b><i>|</i>"},
        // ITALIC is outer but opens while BOLD is open: BOLD closes, ITALIC
        // opens, BOLD opens inside it again.
        {"outer opens inside inner", 2, 1, {CHAR_BOLD, CHAR_BOLD | CHAR_ITALIC, CHAR_BOLD},
            "<b>|</b><i><b>|</b></i><b>|</b>"},
        // Equal levels: the one opened later closes first.
        {"equal levels", 0, 0, {CHAR_ITALIC, CHAR_ITALIC | CHAR_BOLD, CHAR_BOLD}, "<i>|</i><b><i>|</i>|</b>"},
        {"unchanged attributes write nothing", 1, 2, {CHAR_BOLD, CHAR_BOLD, CHAR_BOLD}, "<b>|||</b>"},
    };
    for (const Case& c : cases) {
        HandStyle s;
        s.element(MARKUP_BOLD, "<b>", "</b>", c.boldNesting);
        s.element(MARKUP_ITALIC, "<i>", "</i>", c.italicNesting);
        std::vector<Piece> pieces;
        for (uint32_t a : c.pieces)
            pieces.push_back(attrs(a));
        EXPECT_EQ(sequence(s, pieces), c.expected) << c.name;
    }
}

// Markup mode 0 writes no starts, but the ends of what is open are still
// written.
TEST_F(MarkupTest, MarkupModeZeroWritesEndsOnly)
{
    HandStyle s;
    s.element(MARKUP_BOLD, "<b>", "</b>", 1);
    s.element(MARKUP_ITALIC, "<i>", "</i>", 2);
    s.style.charMarkupMode = 0;
    EXPECT_EQ(sequence(s, {attrs(CHAR_BOLD), attrs(CHAR_BOLD | CHAR_ITALIC), attrs(0)}), "||</i></b>|");
}

// Colour 0 (black) opens nothing; leaving a colour for black closes it and
// opens nothing; a change of colour closes and opens.
TEST_F(MarkupTest, ColourMarkup)
{
    HandStyle s;
    s.element(MARKUP_COLOUR, "<c>", "</c>", 3);
    s.element(MARKUP_BOLD, "<b>", "</b>", 1);
    Piece black, red, blue, boldRed;
    red.colour = 0xFF0000;
    blue.colour = 0x0000FF;
    boldRed.colour = 0xFF0000;
    boldRed.attributes = CHAR_BOLD;
    EXPECT_EQ(sequence(s, {black, red, black}), "|<c>|</c>|");
    EXPECT_EQ(sequence(s, {red, blue}), "<c>|</c><c>|</c>");
    // A colour inside bold: losing bold closes the colour first.
    EXPECT_EQ(sequence(s, {boldRed, red}), "<b><c>|</c></b><c>|</c>");
}

// A new font statistic closes the band and opens the band of the new size;
// a size of 0 closes it.
TEST_F(MarkupTest, BandMarkup)
{
    HandStyle s(3, 2);
    s.band(1, "<big>", "</big>", 0);
    s.band(2, "<n>", "</n>", 0);
    s.band(3, "<small>", "</small>", 0);
    Piece body, large, largeAgain;
    body.stat = 1;
    body.size = 10;
    large.stat = 2;
    large.size = 20;
    largeAgain = large;
    EXPECT_EQ(sequence(s, {body, large, largeAgain}), "<n>|</n><big>||</big>");

    // A band without markup (a style's normal band, usually) closes nothing
    // around it: the serif span stays open over a change of font.
    HandStyle quiet(3, 2);
    quiet.band(1, "<big>", "</big>", 0);
    quiet.element(MARKUP_SERIF, "<s>", "</s>", 1);
    quiet.element(MARKUP_BOLD, "<b>", "</b>", 2);
    Piece serif = body, boldSerif = body, bigSerif = large;
    serif.attributes = bigSerif.attributes = CHAR_SERIF;
    boldSerif.attributes = CHAR_SERIF | CHAR_BOLD;
    boldSerif.stat = 3;
    EXPECT_EQ(sequence(quiet, {serif, boldSerif, serif, bigSerif}), "<s>|<b>|</b>|</s><big><s>|</s></big>");
}

// A run inside a link writes the link's start before its text; the next run
// outside the link closes it first. A link opening around open markups of
// a higher level closes and reopens them inside it.
TEST_F(MarkupTest, LinksOpenAndClose)
{
    static int taken = 0;
    MarkupLinkHooks hooks {};
    hooks.linkKind = [](const void* link) { return *static_cast<const int*>(link); };
    hooks.takeLinkState = [](OLKDoc*, const void*) { taken++; };
    setMarkupLinkHooks(&hooks);
    taken = 0;
    HandStyle s;
    s.element(MARKUP_BOLD, "<b>", "</b>", 1);
    ASSERT_EQ(setMarkup(&s.style.linkMarkups[LINK_WEB], "<a>", "</a>", 0), 0);
    ASSERT_EQ(setMarkup(&s.style.linkMarkups[LINK_HYPERLINK_SOURCE], "<l>", "</l>", 0), 0);
    int web = 4, inDocument = 2;
    Piece plain, bold, boldLink, otherLink;
    bold.attributes = CHAR_BOLD;
    boldLink = bold;
    boldLink.link = &web;
    otherLink.link = &inDocument;
    EXPECT_EQ(sequence(s, {bold, boldLink, plain}), "<b>|</b><a><b>|</b></a>|");
    EXPECT_EQ(sequence(s, {boldLink, otherLink}), "<a><b>|</b></a><l>|</l>");
    EXPECT_GT(taken, 0); // the link's state is taken as it opens and closes
}

// An inline entity's own markup opens around its words and closes when a
// word of another entity follows; a footnote reference opens only for a
// number the document knows.
TEST_F(MarkupTest, EntityAndFootnoteMarkup)
{
    int id = runwayAddEntity(engine, "Quote");
    ASSERT_GE(id, 0);
    ASSERT_EQ(setMarkup(&engine->entities[id]->markup, "<q>", "</q>", 0), 0);
    HandStyle s;
    s.element(MARKUP_FOOTNOTE_REF, "<fn>", "</fn>", 5);
    IChar* note = u16("1");
    ASSERT_EQ(addFootnote(&doc, note), 1);
    std::free(note);
    Piece quoted, plain, noted, unknownNote;
    quoted.entity = id;
    noted.footnote = 1;
    unknownNote.footnote = 7;
    EXPECT_EQ(sequence(s, {quoted, quoted, plain}), "<q>||</q>|");
    EXPECT_EQ(sequence(s, {noted, plain, unknownNote}), "<fn>|</fn>||");
    // The footnote whose definition is being written gets no reference.
    s.style.markupState.footnoteDef = 1;
    EXPECT_EQ(sequence(s, {noted}), "|");
}

// 5 bands, normal band 3, body 10 points, sizes from 6 to 20.
TEST_F(MarkupTest, FontBandOfSize)
{
    HandStyle s(5, 3);
    struct Case {
        float size;
        int band;
    };
    const Case cases[] = {
        {20, 1}, // the largest size
        {30, 1}, // capped at the largest
        {15, 2},
        {10.4f, 3}, // within half a point of the body size
        {9.6f, 3},
        {8, 4},
        {6, 5}, // the smallest
        {2, 5},
        {NAN, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontBandForSize(&doc, &s.style, c.size), c.band) << c.size << " pt";
    // No spread of sizes: larger sizes keep the normal band, smaller take the
    // last.
    doc.stats->maxSize = doc.stats->minSize = 10;
    EXPECT_EQ(fontBandForSize(&doc, &s.style, 14), 3);
    EXPECT_EQ(fontBandForSize(&doc, &s.style, 8), 5);
}

// Fill colours of text runs, packed; softened under Crop white so that they
// stay readable on white.
TEST(MarkupColour, TextRunColour)
{
    struct Case {
        const char* name;
        uint8_t family;
        std::vector<float> components;
        int soften;
        uint32_t expected;
    };
    const Case cases[] = {
        {"black gray", IP_COLOUR_DEVICE_GRAY, {0}, 0, 0},
        {"red", IP_COLOUR_DEVICE_RGB, {1, 0, 0}, 0, 0xFF0000},
        {"white gray", IP_COLOUR_DEVICE_GRAY, {1}, 0, 0xFFFFFF},
        {"white gray under Crop white", IP_COLOUR_DEVICE_GRAY, {1}, 1, 0xBFBFBF},
        {"white RGB under Crop white", IP_COLOUR_DEVICE_RGB, {1, 1, 1}, 1, 0xBFBFBF},
        {"yellow keeps its blue low", IP_COLOUR_DEVICE_RGB, {1, 1, 0.5f}, 1, 0xFFFF80},
        {"CMYK red", IP_COLOUR_DEVICE_CMYK, {0, 1, 1, 0}, 0, 0xFF0000},
        {"CMYK paper under Crop white", IP_COLOUR_DEVICE_CMYK, {0, 0, 0, 0}, 1, 0x808080},
        {"negative component", IP_COLOUR_DEVICE_RGB, {1, -0.5f, 1}, 0, 0},
        {"pattern", IP_COLOUR_PATTERN, {}, 0, 0},
    };
    for (const Case& c : cases) {
        auto run = std::make_unique<IPVisText>();
        run->kind = IP_VIS_TEXT;
        run->fillColour.family = c.family;
        run->fillColour.count = static_cast<uint8_t>(c.components.size());
        for (size_t i = 0; i < c.components.size(); i++)
            run->fillColour.components[i] = c.components[i];
        EXPECT_EQ(textRunColour(nullptr, run.get(), c.soften), c.expected) << c.name;
    }
}

TEST(MarkupFonts, SerifMonoAndAttributes)
{
    struct Case {
        const char* name;
        uint32_t flags;
        int serif, mono;
    };
    const Case cases[] = {
        {"LiberationSerif", 0, 1, 0}, {"LiberationSans", 0, 0, 0},
        {"SansSerifCondensed", 0, 0, 0}, // "sans" wins over "serif" in the name
        {"Helvetica", 0x2, 1, 0}, // the descriptor's Serif flag
        {"LiberationMono", 0, 0, 1}, {"Courier", 0, 0, 1}, {"Anything", 0x1, 0, 1}, // FixedPitch
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fontIsSerif(c.flags, c.name), c.serif) << c.name;
        EXPECT_EQ(fontIsMono(c.flags, c.name), c.mono) << c.name;
    }
    // Without a font record, the name decides; exactly one of the three
    // font classes is set; highlight follows the engine's counter.
    Runway* engine = runwayCreate(nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(fontAttributes(nullptr, "Times-BoldItalic", engine) & (CHAR_BOLD | CHAR_ITALIC),
        CHAR_BOLD | CHAR_ITALIC);
    EXPECT_EQ(
        fontAttributes(nullptr, "LiberationMono", engine) & (CHAR_SERIF | CHAR_SANS | CHAR_MONO), CHAR_MONO);
    EXPECT_EQ(fontAttributes(nullptr, "Arial", engine) & (CHAR_SERIF | CHAR_SANS | CHAR_MONO), CHAR_SANS);
    EXPECT_EQ(fontAttributes(nullptr, "Arial", engine) & CHAR_HIGHLIGHT, 0u);
    engine->highlightCount = 2;
    EXPECT_EQ(fontAttributes(nullptr, "Arial", engine) & CHAR_HIGHLIGHT, CHAR_HIGHLIGHT);
    runwayFree(engine);
}

// The records carry the names of the table by index; the 30 character
// markups go to their preferences sections and come back the same.
TEST(MarkupRecords, TableAndPreferencesRound)
{
    EXPECT_STREQ(markupName(0), "BOLD MARKUP");
    EXPECT_STREQ(markupName(11), "CLASS SPAN");
    EXPECT_STREQ(markupName(29), "GALLEY_DEFS MARKUP");
    EXPECT_EQ(markupName(30), nullptr);
    EXPECT_EQ(markupName(-1), nullptr);

    Markup* table = createMarkupTable(MARKUP_ELEMENT_COUNT);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table[MARKUP_COLOUR].name, "COLOUR");
    EXPECT_EQ(utf8(table[MARKUP_COLOUR].start), "");
    EXPECT_EQ(utf8(table[MARKUP_COLOUR].end), "");
    ASSERT_EQ(setMarkup(&table[MARKUP_COLOUR], "\xC2\xAB", nullptr, 3), 0);
    EXPECT_EQ(istrlen(table[MARKUP_COLOUR].start), 1u) << "UTF-8 text";
    EXPECT_EQ(utf8(table[MARKUP_COLOUR].end), "");
    EXPECT_EQ(table[MARKUP_COLOUR].nesting, 3);
    ASSERT_EQ(setMarkup(&table[MARKUP_COLOUR], nullptr, nullptr, 0), 0);

    Prefs* prefs = olkPrefsCreate("test", 1);
    ASSERT_NE(prefs, nullptr);
    ASSERT_EQ(olkPrefsSetC(prefs, "BOLD MARKUP", "Start", "<b>"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "BOLD MARKUP", "End", "</b>"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "BOLD MARKUP", "Prefix", "["), 0);
    ASSERT_EQ(olkPrefsSetInt(prefs, "BOLD MARKUP", "Nesting Level", 4), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "COLOUR", "Start", "<span style=\"color:#[COLOUR]\">"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "COLOUR", "End", "</span>"), 0);
    // Without "Start" a section is left alone.
    ASSERT_EQ(olkPrefsSetC(prefs, "ITALIC MARKUP", "End", "</i>"), 0);
    ASSERT_EQ(loadCharMarkups(table, prefs), 0);
    EXPECT_EQ(utf8(table[MARKUP_BOLD].start), "<b>");
    EXPECT_EQ(utf8(table[MARKUP_BOLD].end), "</b>");
    EXPECT_EQ(utf8(table[MARKUP_BOLD].prefix), "[");
    EXPECT_EQ(utf8(table[MARKUP_BOLD].suffix), "");
    EXPECT_EQ(table[MARKUP_BOLD].nesting, 4);
    EXPECT_EQ(utf8(table[MARKUP_COLOUR].start), "<span style=\"color:#[COLOUR]\">");
    EXPECT_EQ(utf8(table[MARKUP_ITALIC].end), "");

    Prefs* saved = olkPrefsCreate("test", 1);
    ASSERT_EQ(saveCharMarkups(table, saved), 0);
    Markup* again = createMarkupTable(MARKUP_ELEMENT_COUNT);
    ASSERT_EQ(loadCharMarkups(again, saved), 0);
    for (int i = 0; i < MARKUP_ELEMENT_COUNT; i++) {
        EXPECT_EQ(utf8(again[i].start), utf8(table[i].start)) << markupName(i);
        EXPECT_EQ(utf8(again[i].end), utf8(table[i].end)) << markupName(i);
        EXPECT_EQ(again[i].nesting, table[i].nesting) << markupName(i);
    }
    freeMarkupTable(again, MARKUP_ELEMENT_COUNT);
    freeMarkupTable(table, MARKUP_ELEMENT_COUNT);
    olkPrefsFree(saved);
    olkPrefsFree(prefs);
}

TEST_F(MarkupTest, ClassTable)
{
    EXPECT_EQ(findClass(&doc, 0, 0, CHAR_SERIF), -1);
    ASSERT_EQ(addClass(&doc, 0, 0, CHAR_SERIF), 0);
    ASSERT_EQ(addClass(&doc, 1, 0xFF0000, CHAR_SERIF | CHAR_BOLD), 0);
    ASSERT_EQ(addClass(&doc, 0, 0, CHAR_SERIF), 0); // already there
    EXPECT_EQ(doc.classCount, 2);
    EXPECT_EQ(findClass(&doc, 1, 0xFF0000, CHAR_SERIF | CHAR_BOLD), 1);
    EXPECT_EQ(findClass(&doc, 1, 0xFF0000, CHAR_SERIF), -1);

    // In class mode the class span carries the appearance; super and
    // subscript keep their own markups around it.
    doc.features |= OLK_FEATURE_CLASS_MARKUP;
    HandStyle s;
    s.element(MARKUP_CLASS_SPAN, "<s>", "</s>", 1);
    s.element(MARKUP_SUPER, "<sup>", "</sup>", 2);
    s.element(MARKUP_BOLD, "<b>", "</b>", 1);
    Piece plain, red, redSuper;
    plain.attributes = CHAR_SERIF;
    red.stat = 1;
    red.colour = 0xFF0000;
    red.attributes = CHAR_SERIF | CHAR_BOLD;
    redSuper = red;
    redSuper.attributes |= CHAR_SUPER;
    EXPECT_EQ(sequence(s, {plain, red, redSuper}), "<s>|</s><s>|<sup>|</sup></s>");
}

// A page laid out on tab stops becomes one table: a row per line, a cell per
// column, and each galley in its cell.
TEST_F(MarkupTest, TabTableOfTwoColumns)
{
    std::vector<GalleyItem*> left, right;
    for (int i = 0; i < 4; i++) {
        float top = 700 - 20.0f * i;
        left.push_back(newGalleyOf(run({line(pageRect(72, top - 10, 200, top), "name", 10, "F")})));
        right.push_back(newGalleyOf(run({line(pageRect(300, top - 10, 420, top), "value", 10, "F")})));
    }
    // A galley whose rectangle is not finite takes no row or cell.
    GalleyItem* broken = newGalleyOf(run({line(pageRect(72, 500, 200, 510), "broken", 10, "F")}));
    broken->rect.top = NAN;
    ASSERT_EQ(buildTabTable(&page, 0), 0) << olkGetErrorMessage();
    ASSERT_EQ(tableCount(&page), 1);
    TableItem* table = page.tables;
    EXPECT_EQ(table->rowCount, 4);
    int r = 0;
    for (TableRow* row = table->firstRow; row; row = row->next, r++) {
        ASSERT_EQ(row->cellCount, 2) << "row " << r;
        EXPECT_EQ(row->firstCell->firstItem, left[r]) << "row " << r;
        EXPECT_EQ(row->firstCell->next->firstItem, right[r]) << "row " << r;
    }
}

// A line with only its second column keeps the column: an empty cell stands
// before it; a gap of several rows leaves empty rows.
TEST_F(MarkupTest, TabTableEmptyCellsAndRows)
{
    GalleyItem* a = newGalleyOf(run({line(pageRect(72, 690, 200, 700), "a", 10, "F")}));
    GalleyItem* b = newGalleyOf(run({line(pageRect(300, 690, 420, 700), "b", 10, "F")}));
    GalleyItem* c = newGalleyOf(run({line(pageRect(300, 630, 420, 640), "c", 10, "F")}));
    ASSERT_EQ(buildTabTable(&page, 0), 0) << olkGetErrorMessage();
    TableItem* table = page.tables;
    ASSERT_NE(table, nullptr);
    TableRow* first = table->firstRow;
    ASSERT_EQ(first->cellCount, 2);
    EXPECT_EQ(first->firstCell->firstItem, a);
    EXPECT_EQ(first->firstCell->next->firstItem, b);
    TableRow* last = first;
    int rows = 1;
    while (last->next) {
        last = last->next;
        rows++;
    }
    EXPECT_GT(rows, 2); // empty rows stand for the 50-point gap
    EXPECT_LT(rows, 10);
    ASSERT_EQ(last->cellCount, 2);
    EXPECT_EQ(last->firstCell->firstItem, nullptr);
    EXPECT_EQ(last->firstCell->next->firstItem, c);
}

// Rows are never merged however many lines a page has (more than 256).
TEST_F(MarkupTest, TabTableOfManyLines)
{
    const int lines = 300;
    for (int i = 0; i < lines; i++) {
        float top = 790 - 2.5f * i;
        newGalleyOf(run({line(pageRect(72, top - 2, 200, top), "x", 2, "F")}));
    }
    ASSERT_EQ(buildTabTable(&page, 0), 0) << olkGetErrorMessage();
    ASSERT_NE(page.tables, nullptr);
    EXPECT_EQ(page.tables->rowCount, lines);
}

// Bold, italic, red, plain and white words in 12 points, and a tiny word.
std::string formattedWordsPdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Markup) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 6 0 R /F2 7 0 R /F3 8 0 R >> >> >>");
    pdf.stream(5, "",
        "BT /F1 12 Tf 72 700 Td (Bold) Tj ET BT /F2 12 Tf 130 700 Td (Italic) Tj ET "
        "q 1 0 0 rg BT /F3 12 Tf 190 700 Td (Red) Tj ET Q BT /F3 12 Tf 240 700 Td (Plain) Tj ET "
        "q 1 g BT /F3 12 Tf 300 700 Td (White) Tj ET Q BT /F3 3 Tf 72 600 Td (tiny) Tj ET");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    pdf.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
    pdf.object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf.build();
}

// Words of a written page: each word's run gets the markup text that leads
// from the previous word's appearance to its own.
class PreparedMarkupTest : public analysistest::WrittenPageTest
{
protected:
    void TearDown() override
    {
        olkDocFreeMarkupState(od);
        WrittenPageTest::TearDown();
    }
    // The page of formattedWordsPdf under Crop white (and the extra
    // features), its statistics gathered and its words listed.
    void openAnalysed(uint32_t features)
    {
        openPage(open(formattedWordsPdf()), olkDocDefaultFeatures() | OLK_FEATURE_CROP_WHITE | features);
        ASSERT_EQ(olkDocGatherPageStats(od, 0), 0) << olkGetErrorMessage();
        olkDocComputeFontStats(od);
        ASSERT_EQ(buildWordList(page, 0), 0) << olkGetErrorMessage();
        od->currentPage = 0;
    }
    WordRecord* wordOf(const char* text)
    {
        for (uint32_t i = 0; i < page->wordCount; i++)
            if (utf8(page->words[i].text) == text)
                return &page->words[i];
        return nullptr;
    }
};

TEST_F(PreparedMarkupTest, WordsOfAPage)
{
    ASSERT_NO_FATAL_FAILURE(openAnalysed(0));

    HandStyle s;
    s.element(MARKUP_BOLD, "<b>", "</b>", 1);
    s.element(MARKUP_ITALIC, "<i>", "</i>", 1);
    ASSERT_EQ(setMarkup(&s.style.elementMarkups[MARKUP_COLOUR], "<c>", "</c>", 2), 0);
    const char* order[] = {"Bold", "Italic", "Red", "Plain", "White"};
    const char* expected[] = {"<b>", "</b><i>", "</i><c>", "</c>", "<c>"};
    std::vector<uint32_t> colours;
    for (int k = 0; k < 5; k++) {
        WordRecord* word = wordOf(order[k]);
        ASSERT_NE(word, nullptr) << order[k];
        IChar** entries = prepareCharMarkup(od, &s.style, word, 0);
        ASSERT_NE(entries, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(utf8(entries[0]), expected[k]) << order[k];
        colours.push_back(s.style.markupState.colour);
    }
    // Under Crop white the white word is written light gray.
    EXPECT_EQ(colours[2], 0xFF0000u);
    EXPECT_EQ(colours[4], 0xBFBFBFu);
}

// Class mode: one class per appearance of the page's words (statistic,
// colour, attributes), words below the least font size left out.
TEST_F(PreparedMarkupTest, ClassesOfAPage)
{
    ASSERT_NO_FATAL_FAILURE(openAnalysed(OLK_FEATURE_CLASS_MARKUP));
    ASSERT_EQ(collectPageClasses(page, 0), 0) << olkGetErrorMessage();
    // Bold, italic, red, plain and light gray: five classes.
    EXPECT_EQ(od->classCount, 5);
    ASSERT_EQ(collectPageClasses(page, 0), 0);
    EXPECT_EQ(od->classCount, 5) << "classes are not added twice";
    WordRecord* tiny = wordOf("tiny");
    ASSERT_NE(tiny, nullptr);
    int stat = findFontStat(od, "Helvetica", 3);
    EXPECT_EQ(findClass(od, stat, 0, fontAttributes(tiny->font, "Helvetica", engine)), -1);

    // The classes open as class spans in output.
    HandStyle s;
    s.element(MARKUP_CLASS_SPAN, "<s>", "</s>", 1);
    WordRecord* red = wordOf("Red");
    WordRecord* plain = wordOf("Plain");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(plain, nullptr);
    IChar** entries = prepareCharMarkup(od, &s.style, red, 0);
    ASSERT_NE(entries, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(utf8(entries[0]), "<s>");
    entries = prepareCharMarkup(od, &s.style, plain, 0);
    ASSERT_NE(entries, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(utf8(entries[0]), "</s><s>");
}

TEST_F(MarkupTest, TabTableOfEmptyPage)
{
    EXPECT_EQ(buildTabTable(&page, 1), 0);
    EXPECT_EQ(page.tables, nullptr);
}

} // namespace
