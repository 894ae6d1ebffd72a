// The TIFF library's table, filled when a TIFF is first handled.
#include "global/image/olktiffapi.h"

#include "global/core/diag.h"
#include "global/core/olkdynlib.h"

#include <mutex>
#include <string>

namespace {

OLKTiffApi g_api;
std::string g_failure; // why the library could not be loaded; empty when it was

// Stand-ins of the opening functions record why they give NULL.
TIFF* refuseOpen(const char*, const char*)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The TIFF library cannot be loaded: %s", g_failure.c_str());
    return nullptr;
}

TIFF* refuseFdOpen(int, const char*, const char*)
{
    return refuseOpen(nullptr, nullptr);
}

TIFF* refuseOpenExt(const char*, const char*, TIFFOpenOptions*)
{
    return refuseOpen(nullptr, nullptr);
}

TIFFOpenOptions* refuseOptions()
{
    refuseOpen(nullptr, nullptr);
    return nullptr;
}

TIFF* refuseClientOpen(const char*, const char*, thandle_t, TIFFReadWriteProc, TIFFReadWriteProc,
    TIFFSeekProc, TIFFCloseProc, TIFFSizeProc, TIFFMapFileProc, TIFFUnmapFileProc)
{
    return refuseOpen(nullptr, nullptr);
}

void load()
{
    static const char* const kNames[] = {QUARN_TIFF_SONAME, "libtiff.so"};
    void* library = olkDynOpen(kNames, 2, &g_failure);
    // The names reach the macro only through # and ##, which leave the
    // header's stand-ins for them unexpanded.
#define OLK_TIFF_BIND(name)                                                                            \
    g_api.name##Fn = reinterpret_cast<decltype(g_api.name##Fn)>(olkDynSymbol(library, #name));         \
    if (!g_api.name##Fn)                                                                               \
        g_api.name##Fn = &OLKDynStub<decltype(g_api.name##Fn)>::call;
    OLK_TIFF_FUNCTIONS(OLK_TIFF_BIND)
#undef OLK_TIFF_BIND
    if (!library) {
        g_api.TIFFOpenFn = refuseOpen;
        g_api.TIFFFdOpenFn = refuseFdOpen;
        g_api.TIFFClientOpenFn = refuseClientOpen;
        g_api.TIFFOpenExtFn = refuseOpenExt;
        g_api.TIFFOpenOptionsAllocFn = refuseOptions;
    }
}

} // namespace

const OLKTiffApi& olkTiffApi()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_api;
}
