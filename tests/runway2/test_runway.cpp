// The layout engine: a fresh engine's defaults, LIMITS read from preferences,
// the nozzle stack's bounds, word maps replaced through a loader hook, the
// entity and pro-forma tables, display list and image names, macro expansion
// retried with a doubled buffer and failing past the largest one, crop boxes.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/lookup/lookup.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "runway2/annot.h"
#include "runway2/entity.h"
#include "runway2/macros.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Each test gets its own engine: SetUp starts the global library, then ipd, then creates the
// engine with no word list, and TearDown undoes these in reverse order. A test that creates a
// second engine has to free that one itself.
class RunwayEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        runwayFree(engine);
        ipdTerm();
        olkGlobalTerm();
    }
    // Null until SetUp gets as far as runwayCreate. TearDown hands over whatever is here, so the
    // initialiser must stay for the case where SetUp stops early.
    Runway* engine = nullptr;
};

TEST_F(RunwayEngine, FreshEngineHoldsTheDefaults)
{
    int count = 0;
    const RunwayLimitKey* keys = runwayLimitKeys(&count);
    ASSERT_EQ(count, RUNWAY_LIMIT_COUNT);
    // Limits are looked up through keys[i].slot rather than i, so the key table need not be in
    // slot order.
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(runwayGetLimit(engine, keys[i].slot), keys[i].defaultValue) << keys[i].key;
        EXPECT_EQ(engine->limitLoaded[keys[i].slot], 0) << keys[i].key;
    }
    // The loop above only compares the engine with the key table, so a default changed in the
    // table would still pass there. These literals pin two of the values; the expansion tests
    // below depend on 4096 as the first buffer size.
    EXPECT_EQ(runwayGetLimit(engine, RUNWAY_LIMIT_MIN_BUFF_SIZE), 4096);
    EXPECT_EQ(runwayGetLimit(engine, RUNWAY_LIMIT_PAGE_COMPLEXITY), 10000);
    EXPECT_EQ(runwayIsBigGapRatioSet(engine), 0);
    EXPECT_EQ(engine->nozzleTop, -1);
    EXPECT_EQ(runwayGetTopNozzle(engine), nullptr);
    EXPECT_EQ(engine->wordDictCount, 0);
    EXPECT_TRUE(engine->wordListPath.empty());
    EXPECT_EQ(engine->wordMapCount, 0);
    EXPECT_EQ(engine->wordCheck, nullptr);
    EXPECT_EQ(runwayGetCurrentProForma(engine), 0);
    EXPECT_EQ(runwayGetCurrentDoc(engine), nullptr);
    EXPECT_EQ(runwayGetOutputMode(engine), 0);
    // A null engine and a slot one past the last both answer 0, which a caller cannot tell from a
    // limit that really is 0.
    EXPECT_EQ(runwayGetLimit(nullptr, 1), 0);
    EXPECT_EQ(runwayGetLimit(engine, RUNWAY_LIMIT_COUNT), 0);
    // The default pro forma with its scheme, compiled: a node per entity
    // macro, the last first, with its repeat kind.
    ASSERT_EQ(runwayGetProFormaCount(engine), 1);
    EXPECT_EQ(runwayFindStoryProForma(engine), 0);
    const IChar* scheme = nullptr;
    ASSERT_EQ(olkProFormaGetScheme(engine, 0, &scheme), 0);
    // The scheme stays with the engine, while the UTF-8 copy is the caller's to free.
    char* text = istrtoUTF8Alloc(scheme);
    EXPECT_STREQ(text, "[Headline*][SubHead*][Byline][Text*][Photo*]");
    std::free(text);
    // The scheme reads Headline, SubHead, Byline, Text, Photo, so the list runs from Photo back to
    // Headline. A name with a star has kind 2; Byline, the one without a star, has kind 1.
    const struct {
        const char* entity;
        int kind;
    } compiled[] = {{"Photo", 2}, {"Text", 2}, {"Byline", 1}, {"SubHead", 2}, {"Headline", 2}};
    ProFormaNode* node = olkProFormaGetNodes(engine, 0);
    for (const auto& want : compiled) {
        ASSERT_NE(node, nullptr) << want.entity;
        EXPECT_EQ(node->entity, runwayFindEntity(engine, want.entity)) << want.entity;
        EXPECT_EQ(node->quantifier, want.kind) << want.entity;
        node = node->next;
    }
    // The loop would also pass on a longer list, so this checks that the fifth node is the last.
    EXPECT_EQ(node, nullptr);
}

TEST_F(RunwayEngine, LimitsFromPreferences)
{
    Prefs* prefs = olkPrefsCreate("test", 1);
    ASSERT_NE(prefs, nullptr);
    // Without a LIMITS section nothing changes.
    ASSERT_EQ(olkPrefsSetC(prefs, "OTHER", "MinFontSize", "7"), 0);
    runwayLoadLimits(engine, prefs);
    EXPECT_EQ(runwayGetLimit(engine, RUNWAY_LIMIT_MIN_FONT_SIZE), 40);
    // The values show how a number is read: text without digits gives 0, leading spaces are
    // skipped and reading stops at the first non-digit ("  12px" is 12), a minus sign counts, and
    // a number too large for an int is held at 2147483647. The lower-case key still finds its
    // slot.
    struct Case {
        const char* key;
        const char* value;
        int slot;
        int expected;
    } cases[] = {
        {"MinFontSize", "25", RUNWAY_LIMIT_MIN_FONT_SIZE, 25},
        {"BigGapRatio", "letters", RUNWAY_LIMIT_BIG_GAP_RATIO, 0},
        {"galleytolerance", "  12px", RUNWAY_LIMIT_GALLEY_TOLERANCE, 12},
        {"AngleDiffLimit", "-3", RUNWAY_LIMIT_ANGLE_DIFF_LIMIT, -3},
        {"PageComplexity", "99999999999", RUNWAY_LIMIT_PAGE_COMPLEXITY, 2147483647},
    };
    for (const Case& c : cases)
        ASSERT_EQ(olkPrefsSetC(prefs, "LIMITS", c.key, c.value), 0);
    // One load takes in all five keys. A key that is present is marked as loaded even when its
    // text is no number, as the BigGapRatio case shows.
    runwayLoadLimits(engine, prefs);
    for (const Case& c : cases) {
        EXPECT_EQ(runwayGetLimit(engine, c.slot), c.expected) << c.key << "=" << c.value;
        EXPECT_EQ(engine->limitLoaded[c.slot], 1) << c.key;
    }
    // This tells whether the key was given, not whether its value is non-zero: "letters" was read
    // as 0 and the answer is still 1.
    EXPECT_EQ(runwayIsBigGapRatioSet(engine), 1);
    // Absent keys keep their values and stay unmarked.
    EXPECT_EQ(runwayGetLimit(engine, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING), 30);
    EXPECT_EQ(engine->limitLoaded[RUNWAY_LIMIT_MAX_WORDS_IN_HEADING], 0);
    olkPrefsFree(prefs);
}

TEST_F(RunwayEngine, NozzleStackBounds)
{
    OLKNozzle* pushed[RUNWAY_MAX_NOZZLES];
    for (int i = 0; i < RUNWAY_MAX_NOZZLES; i++) {
        pushed[i] = olkMemNozzleCreate();
        ASSERT_NE(pushed[i], nullptr);
        ASSERT_EQ(runwayPushNozzle(engine, pushed[i]), 0) << i;
    }
    OLKNozzle* extra = olkMemNozzleCreate();
    // A refused push does not take the nozzle over, so the test still owns extra and closes it
    // below. The stack keeps its old top.
    EXPECT_EQ(runwayPushNozzle(engine, extra), OLK_E_STACK_OVERFLOW);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many nozzles");
    EXPECT_EQ(engine->nozzleTop, RUNWAY_MAX_NOZZLES - 1);
    EXPECT_EQ(runwayGetTopNozzle(engine), pushed[RUNWAY_MAX_NOZZLES - 1]);
    olkNozzleClose(extra);
    // Popping closes: the sanitizer tree reports any nozzle left open.
    EXPECT_EQ(runwayPopNozzle(engine), 0);
    EXPECT_EQ(runwayGetTopNozzle(engine), pushed[RUNWAY_MAX_NOZZLES - 2]);
    // Empties what is left after the single pop, and nozzleTop returns to -1, its value in a fresh
    // engine. The next pop therefore reports underflow.
    runwayPopAllNozzles(engine);
    EXPECT_EQ(engine->nozzleTop, -1);
    EXPECT_EQ(runwayPopNozzle(engine), OLK_E_STACK_UNDERFLOW);
    EXPECT_STREQ(olkGetErrorMessage(), "Nozzle stack");
    // Nozzles left on the stack go with the engine.
    ASSERT_EQ(runwayPushNozzle(engine, olkMemNozzleCreate()), 0);
    ASSERT_EQ(runwayPushNozzle(engine, olkMemNozzleCreate()), 0);
}

TEST_F(RunwayEngine, WordMapIsReplacedOnEachLoad)
{
    quarntest::TempDir dir;
    // A map file holds one "from:to" pair per line, so the first file gives a count of 1 and the
    // second a count of 2.
    std::string first = dir.write("a.map", "colour:color\n");
    std::string second = dir.write("b.map", "dogs:dog\nkm/h:kph\n");
    EXPECT_EQ(runwayLoadWordMap(engine, ""), 0);
    EXPECT_EQ(engine->wordMapCount, 0);

    ASSERT_EQ(runwayLoadWordMap(engine, first.c_str()), 0) << olkGetErrorMessage();
    auto* map = static_cast<LookupList*>(runwayFindWordMap(engine, "WordMap"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, 1);
    // Both loads store their map under the name "WordMap". One map with a count of 2, not 3, shows
    // that the second file replaces the first instead of being merged into it. The pointer is
    // fetched again because the earlier one belongs to the replaced map.
    ASSERT_EQ(runwayLoadWordMap(engine, second.c_str()), 0) << olkGetErrorMessage();
    EXPECT_EQ(engine->wordMapCount, 1);
    map = static_cast<LookupList*>(runwayFindWordMap(engine, "WordMap"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, 2);
    EXPECT_EQ(runwayFindWordMap(engine, "Other"), nullptr);
    // A failed load keeps the map there is.
    olkClearError();
    EXPECT_EQ(runwayLoadWordMap(engine, dir.file("missing.map").c_str()), OLK_E_OPEN_FAILED);
    EXPECT_EQ(engine->wordMapCount, 1);
    EXPECT_EQ(static_cast<LookupList*>(runwayFindWordMap(engine, "WordMap"))->count, 2);
    runwayFreeWordMaps(engine);
    EXPECT_EQ(engine->wordMapCount, 0);
    EXPECT_EQ(runwayFindWordMap(engine, "WordMap"), nullptr);
}

TEST_F(RunwayEngine, EntityTable)
{
    // The position in both arrays is the entity id, so the order of the names is part of what is
    // tested.
    const char* names[] = {"Text", "Headline", "BreakOut", "SubHead", "Byline", "Caption", "Photo"};
    const uint32_t colours[] = {0x0000A0, 0xD00000, 0xD05000, 0xD05000, 0x00D000, 0xD030D0, 0};
    ASSERT_EQ(runwayGetEntityCount(engine), 7);
    for (int id = 0; id < 7; id++) {
        EXPECT_STREQ(runwayGetEntityName(engine, id), names[id]);
        EXPECT_EQ(runwayFindEntity(engine, names[id]), id);
        EXPECT_EQ(engine->entities[id]->colour, colours[id]) << names[id];
        EXPECT_EQ(runwayEntityIsStyled(engine, id), id == 0) << names[id];
        EXPECT_EQ(runwayEntityIsPlain(engine, id), id == 0) << names[id];
        EXPECT_EQ(runwayEntityIsCaption(engine, id), id == 5) << names[id];
    }
    // Entity names are matched with their case, unlike the LIMITS keys.
    EXPECT_EQ(runwayFindEntity(engine, "text"), -1);
    // An unknown name gives 0 here, which is also the id of "Text". A caller that must notice a
    // missing name needs runwayFindEntity, which gives -1.
    EXPECT_EQ(runwayEntityIdByName(engine, "Missing"), 0);
    // Name tests.
    EXPECT_TRUE(entityIsPhoto(engine, 6));
    EXPECT_TRUE(entityIsHead(engine, 1) && entityIsHead(engine, 3));
    EXPECT_TRUE(entityIsByline(engine, 4));
    EXPECT_TRUE(entityIsBody(engine, 0));
    EXPECT_FALSE(entityIsBody(engine, 1) || entityIsHead(engine, 0) || entityIsPhoto(engine, 99));
    // Neutral answers for ids out of range; 19 from those that report.
    EXPECT_EQ(runwayEntityIsPlain(engine, ENTITY_NONE), 1);
    EXPECT_EQ(runwayEntityIsStyled(engine, ENTITY_NONE), 0);
    EXPECT_EQ(runwayEntityIsCaption(engine, -1), 0);
    EXPECT_EQ(runwayGetEntityName(engine, 7), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "Entity id out of range");
    int flag = 0;
    EXPECT_EQ(runwaySetEntityColour(engine, -1, 1), OLK_E_RANGE);
    EXPECT_EQ(runwayGetEntityCaption(engine, 7, &flag), OLK_E_RANGE);
    EXPECT_EQ(runwaySetEntityMarkup(engine, 7, "a", "b"), OLK_E_RANGE);

    // Adding a known name changes nothing.
    EXPECT_EQ(runwayAddEntity(engine, "Caption"), 5);
    EXPECT_EQ(runwayGetEntityCount(engine), 7);
    // A new entity takes the next id, here 7, equal to the count before it was added.
    int sect = runwayAddEntity(engine, "Sect");
    EXPECT_EQ(sect, 7);
    // The accented letter checks that text beyond ASCII survives the way from UTF-8 to IChar and
    // back.
    ASSERT_EQ(runwaySetEntityMarkup(engine, sect, "<Sect>\n", "</Sect>\u00e9"), 0);
    const IChar* start = nullptr;
    const IChar* end = nullptr;
    ASSERT_EQ(runwayGetEntityMarkup(engine, sect, &start, &end), 0);
    char* s = istrtoUTF8Alloc(start);
    char* e = istrtoUTF8Alloc(end);
    EXPECT_STREQ(s, "<Sect>\n");
    EXPECT_STREQ(e, "</Sect>\u00e9");
    std::free(s);
    std::free(e);
    // Clearing empties the markup but keeps the entity: sect is still a valid id afterwards, and
    // its start and end are empty strings rather than null.
    ASSERT_EQ(runwayClearEntities(engine), 0);
    ASSERT_EQ(runwayGetEntityMarkup(engine, sect, &start, &end), 0);
    EXPECT_EQ(start[0], 0);
    EXPECT_EQ(end[0], 0);

    // 999 entities at most; id 255 means "none" wherever an id is stored, so
    // no entity gets it (its slot stays empty and the names go on at 256).
    for (int i = runwayGetEntityCount(engine); i < RUNWAY_MAX_ENTITIES; i++) {
        // i counts entities and id is the number expected. They agree up to 254; then i = 255
        // gives id 256, and the last one, i = 998, gives id 999. The highest id is therefore one
        // more than the highest index a count would suggest.
        int id = i < ENTITY_NONE ? i : i + 1;
        ASSERT_EQ(runwayAddEntity(engine, ("E" + std::to_string(id)).c_str()), id);
    }
    EXPECT_EQ(runwayGetEntityName(engine, ENTITY_NONE), nullptr);
    EXPECT_EQ(runwayAddEntity(engine, "OneTooMany"), -1);
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many entities");
    EXPECT_EQ(runwayGetEntityCount(engine), RUNWAY_MAX_ENTITIES);
    // A name already in the table is found even when the table is full, so the limit stops only
    // new names.
    EXPECT_EQ(runwayAddEntity(engine, "E500"), 500);
    EXPECT_EQ(runwayAddEntity(engine, "E999"), 999);
    EXPECT_EQ(runwayClearEntities(engine), 0);
}

TEST_F(RunwayEngine, ProFormaTable)
{
    // The engine already has a pro forma named "Story", so creating one returns its id 0 and adds
    // nothing.
    EXPECT_EQ(olkProFormaCreate(engine), 0);
    EXPECT_EQ(runwayGetProFormaCount(engine), 1);
    EXPECT_EQ(olkProFormaCreate(nullptr), -1);
    EXPECT_EQ(olkGetError(), OLK_E_MISSING_ARGUMENTS);
    EXPECT_EQ(olkProFormaGetName(engine, 1), nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "ProForma id out of range");
    EXPECT_EQ(olkProFormaGetNodes(engine, -1), nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid proforma id");
    EXPECT_EQ(olkProFormaAddNode(engine, 3, nullptr), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid ProForma id");

    // Nodes go in front; the pro forma owns them.
    schemeNodeListFree(engine->proFormas[0]->nodes);
    engine->proFormas[0]->nodes = nullptr;
    for (int entity : {1, 2}) {
        // The zeroed node has a null next. Entity 1 goes in first and entity 2 in front of it, so
        // the list reads 2, 1.
        auto* node = static_cast<ProFormaNode*>(std::calloc(1, sizeof(ProFormaNode)));
        node->entity = entity;
        ASSERT_EQ(olkProFormaAddNode(engine, 0, node), 0);
    }
    ProFormaNode* nodes = olkProFormaGetNodes(engine, 0);
    ASSERT_TRUE(nodes && nodes->next && !nodes->next->next);
    EXPECT_EQ(nodes->entity, 2);

    // Every pro forma made is "Story": rename the ones there are to fill the table.
    while (runwayGetProFormaCount(engine) < RUNWAY_MAX_PRO_FORMAS - 1) {
        int id = olkProFormaCreate(engine);
        ASSERT_GE(id, 0);
        // "Story" becomes "Xtory", so the next create finds no "Story" and has to make a new
        // entry. Without this the count would not grow and the loop would never end.
        engine->proFormas[id]->name[0] = 'X';
    }
    EXPECT_EQ(runwayFindStoryProForma(engine), -1);
    EXPECT_EQ(olkProFormaCreate(engine), -1);
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many proFormas");
    // The table counts as full one entry below RUNWAY_MAX_PRO_FORMAS.
    EXPECT_EQ(runwayGetProFormaCount(engine), RUNWAY_MAX_PRO_FORMAS - 1);
    // Entry 7 is "Story" again, and creating returns it although the table is full: the search by
    // name comes before the limit check.
    engine->proFormas[7]->name[0] = 'S';
    EXPECT_EQ(olkProFormaCreate(engine), 7);
    EXPECT_EQ(runwayFindStoryProForma(engine), 7);
}

TEST_F(RunwayEngine, DisplayListAndImageNames)
{
    // Plain ints on the stack stand in for display items. This works only while appending and
    // resetting handle the pointers alone and neither read nor free the items.
    int items[3];
    DItem* list[3] = {reinterpret_cast<DItem*>(&items[0]), reinterpret_cast<DItem*>(&items[1]),
        reinterpret_cast<DItem*>(&items[2])};
    ASSERT_EQ(runwayAppendDisplayItems(engine, list, 2), 0);
    ASSERT_EQ(runwayAppendDisplayItems(engine, list + 2, 1), 0);
    ASSERT_EQ(engine->displayCount, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(engine->displayList[i], list[i]);
    runwayResetDisplayList(engine);
    EXPECT_EQ(engine->displayCount, 0);
    EXPECT_EQ(engine->displayList, nullptr);

    // Starts at -1 so that the 0 below is known to have been written by the call.
    int count = -1;
    EXPECT_EQ(runwayGetImageNames(engine, &count), nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(runwayAddImageName(engine, "a.png"), 0);
    ASSERT_EQ(runwayAddImageName(engine, "pictures/b.jpg"), 0);
    const char* names = runwayGetImageNames(engine, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names, "a.png");
    // The names lie one after another in a single block, each with its terminator: "a.png" takes 5
    // + 1 bytes, so the second name starts at offset 6.
    EXPECT_STREQ(names + 6, "pictures/b.jpg");
    runwayResetImageNames(engine);
    EXPECT_EQ(runwayGetImageNames(engine, &count), nullptr);
}

TEST_F(RunwayEngine, WordListThatCannotBeResolved)
{
    EXPECT_EQ(runwayCreate("/nonexistent/folder/words.lst"), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_OPEN_FAILED);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "Wordlist '/nonexistent/folder/words.lst'"), nullptr);
}

// A macro that writes its count of 'x' units, counting its calls.
struct FillMacro {
    int units;
    int calls;
};

int fillMatches(const IChar* name, void*)
{
    static const IChar kFill[] = u"FILL";
    // The length test must come first. It ensures four units and a terminator in name, and sizeof
    // kFill covers just those five, so the comparison stays inside the string.
    return istrlen(name) == 4 && std::memcmp(name, kFill, sizeof kFill) == 0;
}

// Writes at *position and moves it past the last unit written. When the space is too small it
// returns before writing anything, but the call has been counted by then, so calls equals the
// number of buffers tried.
int fillWrites(IChar** position, IChar* limit, void* data)
{
    auto* fill = static_cast<FillMacro*>(data);
    fill->calls++;
    // One unit more than the text must be free: 10 units need at least 11 between the position and
    // the limit.
    if (limit - *position <= fill->units)
        return OLK_E_BUFFER_TOO_SMALL;
    for (int i = 0; i < fill->units; i++)
        *(*position)++ = 'x';
    return 0;
}

class RunwayExpansion : public RunwayEngine
{
protected:
    void SetUp() override
    {
        RunwayEngine::SetUp();
        int length = 0;
        // Plain text without a macro shows whether expansion works at all; if it reports
        // OLK_E_NOT_AVAILABLE, the tests of this fixture are skipped.
        char* probe = runwayExpandMacros(engine, "plain", &length);
        if (!probe && olkGetError() == OLK_E_NOT_AVAILABLE)
            GTEST_SKIP() << "the macro engine does not expand yet";
        ASSERT_NE(probe, nullptr) << olkGetErrorMessage();
        EXPECT_STREQ(probe, "plain");
        EXPECT_EQ(length, 5);
        std::free(probe);
        SrepTarget* target = srepCreateTarget(fillMatches, fillWrites, nullptr, &fill);
        ASSERT_NE(target, nullptr);
        // The target's data is the fixture's own fill member, not a heap block, so the target must
        // not free it. The member outlives the engine, which TearDown frees before the fixture
        // object is destroyed.
        target->ownsData = 0;
        ASSERT_EQ(srepAddTarget(engine->srep, target), 0);
    }
    FillMacro fill {0, 0};
};

TEST_F(RunwayExpansion, RetriedWithTwiceTheBuffer)
{
    struct Case {
        int units;
        // Buffers start at 4096 units and double: 10 units fit the first, 5000 need the second of
        // 8192, and 9000 need the third of 16384.
        int calls; // buffers tried
    } cases[] = {{10, 1}, {5000, 2}, {9000, 3}};
    for (const Case& c : cases) {
        // Assigned in place, because the target registered in SetUp points at this same object.
        // The call count starts again at 0 for each case.
        fill = {c.units, 0};
        int length = 0;
        char* text = runwayExpandMacros(engine, "<[FILL]>", &length);
        ASSERT_NE(text, nullptr) << c.units << ": " << olkGetErrorMessage();
        // The two extra units are the angle brackets around the macro, which are copied as they
        // are.
        EXPECT_EQ(length, c.units + 2) << c.units;
        EXPECT_EQ(std::strlen(text), size_t(c.units + 2)) << c.units;
        EXPECT_EQ(text[0], '<');
        EXPECT_EQ(text[c.units + 1], '>');
        EXPECT_EQ(fill.calls, c.calls) << c.units;
        EXPECT_EQ(olkGetError(), 0) << c.units << ": a retry is no failure";
        std::free(text);
    }
}

TEST_F(RunwayExpansion, TooLargeForTheLargestBufferIsAnError)
{
    // As many units as the limit itself cannot fit even the largest buffer, since fillWrites wants
    // one unit to spare.
    fill = {RUNWAY_EXPAND_LIMIT, 0};
    // Any value but 0 will do here, to show that a failed expansion resets the length.
    int length = 7;
    EXPECT_EQ(runwayExpandMacros(engine, "[FILL]", &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(olkGetError(), OLK_E_BUFFER_TOO_SMALL);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "bytes required"), nullptr) << olkGetErrorMessage();
    // 4096, 8192 ... 1048576 units: nine tries.
    EXPECT_EQ(fill.calls, 9);
}

TEST_F(RunwayExpansion, WordListPathWithAMacro)
{
    // A one-byte list: its only byte is the last, stored as it is.
    quarntest::TempDir dir;
    time_t now = time(nullptr);
    char year[8];
    strftime(year, sizeof year, "%Y", localtime(&now));
    // The file name carries the current year, the same text that [TODAY %Y] should expand to. The
    // engine can open the list only if the macro is expanded before the path is used.
    std::string listed = dir.write(std::string("w") + year + ".lst", "x");
    Runway* other = runwayCreate((dir.path() + "/w[TODAY %Y].lst").c_str());
    ASSERT_NE(other, nullptr) << olkGetErrorMessage();
    // The engine keeps the expanded path, not the one with the macro in it.
    EXPECT_EQ(other->wordListPath, listed);
    ASSERT_EQ(other->wordDictCount, 1);
    EXPECT_STREQ(other->wordDict[0], "x");
    runwayFree(other);
}

TEST_F(RunwayEngine, CropBoxesInFrontOfTheEngineItems)
{
    OLKZoneRect rect {};
    // Cleared first so that a zero error code after a null result speaks of this call alone; that
    // pair is what leads to the skip.
    olkClearError();
    OLKAnnot* probe = olkAnnotCreate("Orlec Crop Box", "1-2", &rect);
    if (!probe && olkGetError() == 0)
        GTEST_SKIP() << "annotation items are not made yet";
    olkAnnotFreeOne(probe);
    ASSERT_EQ(runwayAddCropBox(engine, "1-3", &rect), 0) << olkGetErrorMessage();
    OLKAnnot* first = engine->annots;
    // The newer crop box goes to the head of the list and its next is the older one.
    ASSERT_EQ(runwayAddCropBox(engine, "4", &rect), 0) << olkGetErrorMessage();
    ASSERT_NE(engine->annots, first);
    EXPECT_EQ(engine->annots->next, first);
    // An item that cannot be made leaves the list as it is, with the cause.
    olkClearError();
    EXPECT_EQ(runwayAddCropBox(engine, "0", &rect), OLK_E_SYNTAX);
    EXPECT_EQ(engine->annots->next, first);
    // With two items on the list, this frees the front one, "4", and leaves "1-3" as the head. The
    // list is not emptied, despite the name.
    runwayFreeAnnots(engine);
    EXPECT_EQ(engine->annots, first);
    // The one left goes with the engine.
}

} // namespace
