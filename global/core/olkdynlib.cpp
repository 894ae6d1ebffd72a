// Opening libraries on first use.
#include "global/core/olkdynlib.h"

#include <dlfcn.h>

// Wraps dlopen and dlsym: names are tried in order, skipping NULL and empty ones, and RTLD_NOW
// makes a library with unresolved symbols fail here instead of at a later call.
void* olkDynOpen(const char* const* names, int count, std::string* why)
{
    for (int i = 0; i < count; i++) {
        if (!names[i] || !*names[i])
            continue;
        if (void* library = dlopen(names[i], RTLD_NOW | RTLD_LOCAL))
            return library;
        if (why) {
            const char* message = dlerror();
            *why = message ? message : names[i];
        }
    }
    return nullptr;
}

void* olkDynSymbol(void* library, const char* name)
{
    return library && name ? dlsym(library, name) : nullptr;
}
