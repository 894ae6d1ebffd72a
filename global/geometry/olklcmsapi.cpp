// Little CMS's table, filled when profiles are first set up.
#include "global/geometry/olklcmsapi.h"

#include "global/core/olkdynlib.h"

#include <mutex>

namespace {

OLKLcmsApi g_api;
bool g_loaded = false;

void load()
{
    static const char* const kNames[] = {QUARN_LCMS_SONAME, "liblcms2.so"};
    void* library = olkDynOpen(kNames, 2, nullptr);
    g_loaded = library != nullptr;
    // The names reach the macro only through # and ##, which leave the
    // header's stand-ins for them unexpanded.
#define OLK_LCMS_BIND(name)                                                                            \
    g_api.name##Fn = reinterpret_cast<decltype(g_api.name##Fn)>(olkDynSymbol(library, #name));         \
    if (!g_api.name##Fn)                                                                               \
        g_api.name##Fn = &OLKDynStub<decltype(g_api.name##Fn)>::call;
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

bool olkLcmsLoaded()
{
    olkLcmsApi();
    return g_loaded;
}
