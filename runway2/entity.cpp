// The engine's table of output entities: adding, looking up, their markup,
// colours, flags and font patterns, and the name tests.
#include "runway2/entity.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "runway2/runway.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Only a terminator. The markup getter hands it out in place of a null pointer, so callers can
// read the text without a check; it is static and must not be freed.
const IChar kNoMarkup[] = {0};

struct DefaultEntity {
    const char* name;
    uint32_t colour;
    int styled;
    int plain;
    int caption;
};

// Order matters: in a fresh engine a row's position becomes its id. Text has to stay first,
// because runwayEntityIdByName answers 0 for an unknown name and so falls back to Text.
const DefaultEntity kDefaultEntities[] = {
    {"Text", 0x0000A0, 1, 1, 0},
    {"Headline", 0xD00000, 0, 0, 0},
    {"BreakOut", 0xD05000, 0, 0, 0},
    {"SubHead", 0xD05000, 0, 0, 0},
    {"Byline", 0x00D000, 0, 0, 0},
    {"Caption", 0xD030D0, 0, 0, 1},
    {"Photo", 0, 0, 0, 0},
};

// Null for a negative id, one at or past entityCount, and the empty slot at ENTITY_NONE, so
// callers need a single null check. Records no error itself.
Entity* entityAt(const Runway* engine, int id)
{
    return engine && id >= 0 && id < engine->entityCount ? engine->entities[id] : nullptr;
}

int entityOutOfRange()
{
    return OLK_SET_ERROR(OLK_E_RANGE, "Entity id out of range");
}

void freeEntityFonts(Entity* entity)
{
    EntityFont* font = entity->fonts;
    while (font) {
        // The link is read before its node is freed.
        EntityFont* next = font->next;
        std::free(font->pattern);
        std::free(font);
        font = next;
    }
    entity->fonts = nullptr;
}

// Case-insensitive substring search that tries part at each position: "SubHead" contains "head"
// from its fourth character.
bool entityNameContains(const char* text, const char* part)
{
    size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0)
            return true;
    return false;
}

// Unlike runwayGetEntityName it records no error, so the name tests can be asked about any id.
const char* entityNameAt(const Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    return entity && entity->name ? entity->name : nullptr;
}

} // namespace

int runwayAddEntity(Runway* engine, const char* name)
{
    if (!engine || !name) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No engine or no name for the entity");
        return -1;
    }
    // A known name returns its id with colour, flags and markup left as they are, so adding twice
    // is harmless.
    int found = runwayFindEntity(engine, name);
    if (found >= 0)
        return found;
    if (runwayGetEntityCount(engine) >= RUNWAY_MAX_ENTITIES) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Too many entities");
        return -1;
    }
    auto* entity = static_cast<Entity*>(olkcalloc(sizeof(Entity), "Entity"));
    if (!entity) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for new section");
        return -1;
    }
    size_t length = std::strlen(name);
    entity->name = static_cast<char*>(olkmalloc(length + 1, "Entity"));
    if (!entity->name) {
        std::free(entity);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for new section");
        return -1;
    }
    std::memcpy(entity->name, name, length + 1);
    entity->plain = 0;
    // Id 255 means no entity, so that slot gets a null placeholder: with 255 entries the count
    // goes to 256 and the new entity receives id 256.
    if (engine->entityCount == ENTITY_NONE)
        engine->entities[engine->entityCount++] = nullptr;
    // The id must equal the table index, since entityAt looks entities up by it.
    entity->id = engine->entityCount;
    engine->entities[engine->entityCount++] = entity;
    return entity->id;
}

// An answer of 0 is ambiguous, a missing name or the entity with id 0; runwayFindEntity tells them
// apart by a negative result.
int runwayEntityIdByName(const Runway* engine, const char* name)
{
    int id = runwayFindEntity(engine, name);
    return id < 0 ? 0 : id;
}

const char* runwayGetEntityName(const Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    if (!entity) {
        entityOutOfRange();
        return nullptr;
    }
    return entity->name;
}

int runwaySetEntityColour(Runway* engine, int id, uint32_t colour)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    entity->colour = colour;
    return 0;
}

int runwayClearEntityFonts(Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    freeEntityFonts(entity);
    return 0;
}

int runwaySetEntityStyled(Runway* engine, int id, int flag)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    entity->styled = flag;
    return 0;
}

// An unknown id reads as 0 without an error being recorded.
int runwayEntityIsStyled(const Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    return entity ? entity->styled : 0;
}

int runwaySetEntityCaption(Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    entity->caption = 1;
    return 0;
}

int runwayGetEntityCaption(const Runway* engine, int id, int* flag)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    // With a null flag the call is just a range check on the id.
    if (flag)
        *flag = entity->caption;
    return 0;
}

int runwayEntityIsCaption(const Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    return entity ? entity->caption : 0;
}

int runwaySetEntityPlain(Runway* engine, int id)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    entity->plain = 1;
    return 0;
}

int runwayEntityIsPlain(const Runway* engine, int id)
{
    // Tested before the lookup, which finds no entity for 255 and would answer 0.
    if (id == ENTITY_NONE)
        return 1;
    Entity* entity = entityAt(engine, id);
    return entity ? entity->plain : 0;
}

int runwaySetEntityMarkup(Runway* engine, int id, const char* start, const char* end)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    // All three copies are made before the old ones are freed, so a memory failure leaves the
    // entity's markup unchanged. A null argument becomes empty text.
    IChar* newStart = utf8toistrAlloc(start ? start : "");
    IChar* newEnd = utf8toistrAlloc(end ? end : "");
    IChar* newSuffix = utf8toistrAlloc("");
    if (!newStart || !newEnd || !newSuffix) {
        std::free(newStart);
        std::free(newEnd);
        std::free(newSuffix);
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Entity markup");
    }
    // Pointers obtained earlier from runwayGetEntityMarkup dangle from here on. The suffix is
    // reset to empty, while the prefix is kept.
    std::free(entity->markup.start);
    std::free(entity->markup.end);
    std::free(entity->markup.suffix);
    entity->markup.start = newStart;
    entity->markup.end = newEnd;
    entity->markup.suffix = newSuffix;
    return 0;
}

// The texts stay owned by the entity and last until its markup is set again or it is freed. Either
// output pointer may be null.
int runwayGetEntityMarkup(const Runway* engine, int id, const IChar** start, const IChar** end)
{
    Entity* entity = entityAt(engine, id);
    if (!entity)
        return entityOutOfRange();
    if (start)
        *start = entity->markup.start ? entity->markup.start : kNoMarkup;
    if (end)
        *end = entity->markup.end ? entity->markup.end : kNoMarkup;
    return 0;
}

// Entities that already exist under these names get their colour and flags reset to the defaults.
// A failure midway keeps the ones already added.
int runwayCreateDefaultEntities(Runway* engine)
{
    for (const DefaultEntity& d : kDefaultEntities) {
        int id = runwayAddEntity(engine, d.name);
        if (id < 0)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        Entity* entity = engine->entities[id];
        entity->colour = d.colour;
        entity->styled = d.styled;
        entity->plain = d.plain;
        entity->caption = d.caption;
    }
    return 0;
}

// Does not touch the engine's table, so the caller must drop its pointer there.
void runwayFreeEntity(Entity* entity)
{
    if (!entity)
        return;
    std::free(entity->markup.prefix);
    std::free(entity->markup.start);
    std::free(entity->markup.end);
    std::free(entity->markup.suffix);
    std::free(entity->name);
    freeEntityFonts(entity);
    std::free(entity);
}

// Compares the whole name, ignoring case: "PHOTO" passes, "Photos" does not.
int entityIsPhoto(const Runway* engine, int id)
{
    const char* name = entityNameAt(engine, id);
    return name && strcasecmp(name, "Photo") == 0;
}

// Matches "head" anywhere in the name, so Headline and SubHead both count.
int entityIsHead(const Runway* engine, int id)
{
    const char* name = entityNameAt(engine, id);
    return name && entityNameContains(name, "head");
}

int entityIsByline(const Runway* engine, int id)
{
    const char* name = entityNameAt(engine, id);
    return name && entityNameContains(name, "byline");
}

int entityIsBody(const Runway* engine, int id)
{
    const char* name = entityNameAt(engine, id);
    // "Text" must be the whole name but "body" may stand anywhere: "BodyCopy" passes, "TextBox"
    // does not.
    return name && (strcasecmp(name, "Text") == 0 || entityNameContains(name, "body"));
}
