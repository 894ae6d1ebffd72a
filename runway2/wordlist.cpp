// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/wordlist.h"

char* olkLoadWordList(const char* /*path*/)
{
    return {};
}

char** olkWordListCreate(int* /*count*/, const char* /*path*/)
{
    return {};
}

void olkWordListFree(char** /*dict*/, int /*count*/)
{
}

int olkWordListFind(const char* /*word*/, char* const* /*dict*/, int /*count*/)
{
    return {};
}

int olkWordListFindStem(const char* /*text*/, char* const* /*dict*/, int /*count*/)
{
    return {};
}

int olkDehyphenate(OLKDoc* /*doc*/, const IChar* /*fragment*/, const IChar* /*next*/, const FontMap* /*map*/)
{
    return {};
}
