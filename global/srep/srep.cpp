// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "global/srep/srep.h"

Srep* srepCreate()
{
    return {};
}

void srepFree(Srep* /*engine*/)
{
}

SrepTarget* srepCreateTarget(SrepMatcher /*matcher*/, SrepGenerator /*generator*/, SrepExpander /*expander*/, void* /*data*/)
{
    return {};
}

int srepAddTarget(Srep* /*engine*/, SrepTarget* /*target*/)
{
    return {};
}

int srepExpand(Srep* /*engine*/, IChar* /*output*/, int* /*length*/, const IChar* /*text*/, OutputMap* /*map*/)
{
    return {};
}
