// ICU's table, filled when a character is first classified, cased, broken or
// converted.
#define OLK_ICU_API_TABLE
#include "global/text/olkicuapi.h"

#include "global/core/olkdynlib.h"

#include <mutex>

namespace {

OLKIcuApi g_api;

#define OLK_ICU_SPELLING(name) #name
#define OLK_ICU_SYMBOL(name) OLK_ICU_SPELLING(name)

void load()
{
    static const char* const kNames[] = {QUARN_ICU_SONAME, "libicuuc.so"};
    void* library = olkDynOpen(kNames, 2, nullptr);
#define OLK_ICU_BIND(name)                                                                             \
    g_api.name = reinterpret_cast<decltype(g_api.name)>(olkDynSymbol(library, OLK_ICU_SYMBOL(name)));  \
    if (!g_api.name)                                                                                   \
        g_api.name = &OLKDynStub<decltype(g_api.name)>::call;
    OLK_ICU_FUNCTIONS(OLK_ICU_BIND)
#undef OLK_ICU_BIND
}

} // namespace

const OLKIcuApi& olkIcuApi()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_api;
}
