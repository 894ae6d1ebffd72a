// Fuzz target: the preferences reader. The input is a preferences file (read
// from a private temporary folder, so an include names a file there or
// elsewhere); every section and entry of what loads is walked and read back
// as text, number and flag.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/prefs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started)
        return 0;
    std::string path = fuzzing::writeInput("input.cfg", data, size);
    Prefs* prefs = nullptr;
    char owner[50];
    int version = 0;
    if (!path.empty() && olkPrefsLoad(&prefs, path.c_str(), owner, &version) == 0 && prefs) {
        char name[60];
        PrefsSection* section = olkPrefsFirstSection(prefs);
        while (olkPrefsNextSectionName(&section, name)) {
            char key[32];
            IChar* value = nullptr;
            PrefsSectionEntry* entry = olkPrefsFirstEntry(prefs, name);
            while (olkPrefsNextEntry(&entry, key, &value)) {
                std::free(value);
                std::free(olkPrefsGetC(prefs, name, key));
                olkPrefsGetInt(prefs, name, key);
                olkPrefsGetFlag(prefs, name, key);
            }
            std::free(olkPrefsGetPath(prefs, name));
            olkPrefsGetEntryCount(prefs, name);
        }
        olkPrefsHasLimits(prefs);
    }
    olkPrefsFree(prefs);
    olkClearError();
    return 0;
}
