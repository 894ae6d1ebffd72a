// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/docinfo.h"

void runwayRegisterDocInfoMacros(Runway* /*engine*/)
{
}

int olkDocGetInfoBytes(IPDoc* /*doc*/, const char* /*key*/, char* /*buffer*/, int /*size*/)
{
    return {};
}
