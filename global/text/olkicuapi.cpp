// ICU's table, filled when a character is first classified, cased, broken or
// converted.
#include "global/text/olkicuapi.h"

#include "global/core/olkdynlib.h"

#include <mutex>
#include <string_view>

namespace {

OLKIcuApi g_api;

// The library's spelling of a function: its name and ICU's version suffix.
#define OLK_ICU_TEXT(text) #text
#define OLK_ICU_EXPANDED_TEXT(text) OLK_ICU_TEXT(text)
#define OLK_ICU_SUFFIX OLK_ICU_EXPANDED_TEXT(U_ICU_VERSION_SUFFIX)
static_assert(std::string_view(OLK_ICU_EXPANDED_TEXT(U_ICU_ENTRY_POINT_RENAME(olk_icu_name)))
        == "olk_icu_name" OLK_ICU_SUFFIX,
    "ICU renames its functions by appending the version suffix alone");

void load()
{
    static const char* const kNames[] = {QUARN_ICU_SONAME, "libicuuc.so"};
    void* library = olkDynOpen(kNames, 2, nullptr);
    // The names reach the macro only through # and ##, which leave the
    // header's stand-ins for them unexpanded.
#define OLK_ICU_BIND(name)                                                                             \
    g_api.name##Fn                                                                                     \
        = reinterpret_cast<decltype(g_api.name##Fn)>(olkDynSymbol(library, #name OLK_ICU_SUFFIX));     \
    if (!g_api.name##Fn)                                                                               \
        g_api.name##Fn = &OLKDynStub<decltype(g_api.name##Fn)>::call;
    OLK_ICU_FUNCTIONS(OLK_ICU_BIND)
#undef OLK_ICU_BIND
}

#undef OLK_ICU_SUFFIX
#undef OLK_ICU_EXPANDED_TEXT
#undef OLK_ICU_TEXT

} // namespace

const OLKIcuApi& olkIcuApi()
{
    static std::once_flag once;
    std::call_once(once, load);
    return g_api;
}
