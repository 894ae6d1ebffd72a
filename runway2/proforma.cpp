// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/proforma.h"

int olkProFormaCreate(Runway* /*engine*/)
{
    return {};
}

const char* olkProFormaGetName(Runway* /*engine*/, int /*id*/)
{
    return {};
}

int olkProFormaGetScheme(Runway* /*engine*/, int /*id*/, const IChar** /*scheme*/)
{
    return {};
}

int olkProFormaSetScheme(Runway* /*engine*/, int /*id*/, const IChar* /*scheme*/)
{
    return {};
}

int olkProFormaAddNode(Runway* /*engine*/, int /*id*/, ProFormaNode* /*node*/)
{
    return {};
}

ProFormaNode* olkProFormaGetNodes(Runway* /*engine*/, int /*id*/)
{
    return {};
}

void olkProFormaFree(ProForma* /*proForma*/)
{
}
