// GNU Aspell's table, filled when a spelling checker is first made.
#include "global/language/olkaspellapi.h"

#include "global/core/diag.h"
#include "global/core/olkdynlib.h"

#include <mutex>
#include <string>

namespace {

OLKAspellApi g_api;
std::string g_failure; // why the library could not be loaded; empty when it was

// Every checker starts with a configuration: its stand-in says why there is none.
AspellConfig* refuseConfig()
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The spelling library cannot be loaded: %s", g_failure.c_str());
    return nullptr;
}

void load()
{
    static const char* const kNames[] = {QUARN_ASPELL_SONAME, "libaspell.so"};
    void* library = olkDynOpen(kNames, 2, &g_failure);
    // The names reach the macro only through # and ##, which leave the
    // header's stand-ins for them unexpanded.
#define OLK_ASPELL_BIND(name)                                                                          \
    g_api.name##Fn = reinterpret_cast<decltype(g_api.name##Fn)>(olkDynSymbol(library, #name));         \
    if (!g_api.name##Fn)                                                                               \
        g_api.name##Fn = &OLKDynStub<decltype(g_api.name##Fn)>::call;
    OLK_ASPELL_FUNCTIONS(OLK_ASPELL_BIND)
#undef OLK_ASPELL_BIND
    if (!library)
        g_api.new_aspell_configFn = refuseConfig;
}

} // namespace

const OLKAspellApi& olkAspellApi()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_api;
}
