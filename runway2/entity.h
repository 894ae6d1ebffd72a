// Output entities: named classes of display items (Text, Headline, Caption …)
// kept in the engine's table; ids are the table's indexes, 255 stands for none.
#pragma once
#include "global/core/olktypes.h"
#include "runway2/markup.h"

struct Runway;

enum { ENTITY_NONE = 255 };

struct EntityFont {
    char* pattern; // font name with wildcards
    float size; // 0 matches every size
    EntityFont* next;
};

struct Entity {
    int32_t id;
    char* name;
    Markup markup;
    uint32_t colour; // 0xRRGGBB shown for the entity's items
    int32_t styled; // an output style defined its markup
    int32_t plain; // no start and end markup around galleys and paragraphs
    int32_t caption; // items stand apart from the text flow
    EntityFont* fonts;
};

// The id of the entity of that name, created when missing; -1 on failure
// (28 "Too many entities", 4 "No memory for new section").
int runwayAddEntity(Runway* engine, const char* name);
// The id of that name, or 0 when there is none.
int runwayEntityIdByName(const Runway* engine, const char* name);
// The getters and setters below fail with 19 "Entity id out of range".
const char* runwayGetEntityName(const Runway* engine, int id);
int runwaySetEntityColour(Runway* engine, int id, uint32_t colour);
int runwayClearEntityFonts(Runway* engine, int id);
int runwaySetEntityStyled(Runway* engine, int id, int flag);
int runwayEntityIsStyled(const Runway* engine, int id);
int runwaySetEntityCaption(Runway* engine, int id);
int runwayGetEntityCaption(const Runway* engine, int id, int* flag);
int runwayEntityIsCaption(const Runway* engine, int id);
int runwaySetEntityPlain(Runway* engine, int id);
int runwayEntityIsPlain(const Runway* engine, int id);
// start and end are UTF-8.
int runwaySetEntityMarkup(Runway* engine, int id, const char* start, const char* end);
int runwayGetEntityMarkup(const Runway* engine, int id, const IChar** start, const IChar** end);
// Text, Headline, BreakOut, SubHead, Byline, Caption, Photo (ids 0 to 6 in a
// fresh engine).
int runwayCreateDefaultEntities(Runway* engine);
void runwayFreeEntity(Entity* entity);

// Name tests, 0 for an id out of range.
int entityIsPhoto(const Runway* engine, int id);
int entityIsHead(const Runway* engine, int id);
int entityIsByline(const Runway* engine, int id);
int entityIsBody(const Runway* engine, int id);
