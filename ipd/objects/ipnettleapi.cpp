// Nettle's table, filled when a cipher or digest is first used.
#include "ipnettleapi.h"

#include "global/core/diag.h"
#include "global/core/olkdynlib.h"

#include <mutex>
#include <string>

namespace {

IPNettleApi g_api;
bool g_loaded = false;
std::string g_failure; // why the library could not be loaded; empty when it was

void load()
{
    static const char* const kNames[] = {QUARN_NETTLE_SONAME, "libnettle.so"};
    void* library = olkDynOpen(kNames, 2, &g_failure);
    g_loaded = library != nullptr;
    // The names reach the macro only through # and ##, which leave the
    // header's stand-ins for them unexpanded.
#define IP_NETTLE_BIND(name)                                                                           \
    g_api.name##Fn = reinterpret_cast<decltype(g_api.name##Fn)>(olkDynSymbol(library, #name));         \
    if (!g_api.name##Fn) {                                                                             \
        g_api.name##Fn = &OLKDynStub<decltype(g_api.name##Fn)>::call;                                  \
        if (library) {                                                                                 \
            g_loaded = false;                                                                          \
            g_failure = "no " #name;                                                                   \
        }                                                                                              \
    }
    IP_NETTLE_FUNCTIONS(IP_NETTLE_BIND)
#undef IP_NETTLE_BIND
}

std::once_flag g_once;

} // namespace

const IPNettleApi& ipNettleApi()
{
    std::call_once(g_once, load);
    return g_api;
}

int ipNettleRequire()
{
    std::call_once(g_once, load);
    if (g_loaded)
        return 0;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The cipher library cannot be loaded: %s", g_failure.c_str());
}
