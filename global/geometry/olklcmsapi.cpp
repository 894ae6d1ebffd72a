// Little CMS's table, filled when profiles are first set up.
#define OLK_LCMS_API_TABLE
#include "global/geometry/olklcmsapi.h"

#include "global/core/olkdynlib.h"

#include <mutex>

namespace {

OLKLcmsApi g_api;

void load()
{
    static const char* const kNames[] = {QUARN_LCMS_SONAME, "liblcms2.so"};
    void* library = olkDynOpen(kNames, 2, nullptr);
#define OLK_LCMS_BIND(name)                                                                            \
    g_api.name = reinterpret_cast<decltype(g_api.name)>(olkDynSymbol(library, #name));                 \
    if (!g_api.name)                                                                                   \
        g_api.name = &OLKDynStub<decltype(g_api.name)>::call;
    OLK_LCMS_FUNCTIONS(OLK_LCMS_BIND)
#undef OLK_LCMS_BIND
}

} // namespace

const OLKLcmsApi& olkLcmsApi()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_api;
}
