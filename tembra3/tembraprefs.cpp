#include "tembra3/tembraprefs.h"

void tembraPrefsSetDefaults(Prefs*) {}
void tembraPrefsRead(TembraPreferences*, const Prefs*) {}
void tembraPrefsWrite(const TembraPreferences*, Prefs*) {}
void tembraPrefsFreeStrings(TembraPreferences*) {}
const TembraUnit tembraUnits[kTembraUnitCount] = {};
int tembraPrefsGetUnits(TembraPreferences*, int) { return 1; }
int tembraPrefsGetUnitCode(TembraPreferences*, int) { return 2; }
const TembraLanguage tembraLanguages[kTembraLanguageCount + 1] = {};
int tembraPrefsGetLanguage(const TembraPreferences*, const TembraLanguage**) { return -1; }
int tembraResampleDpi(int) { return 0; }
const char* tembraDepthText(int) { return ""; }
