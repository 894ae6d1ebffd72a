// quarntool prefs <in.cfg> <out.cfg>: reads a preferences file with the files
// it includes and writes the record back; prints nothing on success.
#include "tools/commands.h"

#include "global/files/prefs.h"

int cmdPrefs(int argc, char** argv)
{
    static const ToolCommand self = {"prefs", "<in.cfg> <out.cfg>", cmdPrefs};
    if (argc != 3)
        return toolUsage(self);
    Prefs* prefs = nullptr;
    if (olkPrefsLoad(&prefs, argv[1], nullptr, nullptr) != 0)
        return toolLibraryError();
    int rc = olkPrefsWrite(prefs, argv[2]);
    olkPrefsFree(prefs);
    return rc == 0 ? 0 : toolLibraryError();
}
