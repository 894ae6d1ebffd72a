// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/entity.h"

int runwayAddEntity(Runway* /*engine*/, const char* /*name*/)
{
    return {};
}

int runwayEntityIdByName(const Runway* /*engine*/, const char* /*name*/)
{
    return {};
}

const char* runwayGetEntityName(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwaySetEntityColour(Runway* /*engine*/, int /*id*/, uint32_t /*colour*/)
{
    return {};
}

int runwayClearEntityFonts(Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwaySetEntityStyled(Runway* /*engine*/, int /*id*/, int /*flag*/)
{
    return {};
}

int runwayEntityIsStyled(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwaySetEntityCaption(Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwayGetEntityCaption(const Runway* /*engine*/, int /*id*/, int* /*flag*/)
{
    return {};
}

int runwayEntityIsCaption(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwaySetEntityPlain(Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwayEntityIsPlain(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int runwaySetEntityMarkup(Runway* /*engine*/, int /*id*/, const char* /*start*/, const char* /*end*/)
{
    return {};
}

int runwayGetEntityMarkup(const Runway* /*engine*/, int /*id*/, const IChar** /*start*/, const IChar** /*end*/)
{
    return {};
}

int runwayCreateDefaultEntities(Runway* /*engine*/)
{
    return {};
}

void runwayFreeEntity(Entity* /*entity*/)
{
}

int entityIsPhoto(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int entityIsHead(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int entityIsByline(const Runway* /*engine*/, int /*id*/)
{
    return {};
}

int entityIsBody(const Runway* /*engine*/, int /*id*/)
{
    return {};
}
