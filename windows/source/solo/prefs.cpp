#include "windows/source/solo/prefs.h"

TembraPreferences* getTembraPreferences() { static TembraPreferences record; return &record; }
TembraPreferences* GetPreferences() { return nullptr; }
const char* GetBuiltInFontsDir() { return nullptr; }
int arePreferencesLoaded() { return 0; }
std::string preferencesFileName(const std::string&, const std::string&) { return {}; }
std::string dataFileName(const std::string&, const std::string&) { return {}; }
std::string preferencesUserFolder() { return {}; }
std::string preferencesProgramFolder() { return {}; }
std::string preferencesCommonFolder() { return {}; }
void setPreferencesFolders(const std::string&, const std::string&, const std::string&) {}
Prefs* readTembraPreferencesFile(char*, size_t, const char*) { return nullptr; }
TembraPreferences* initTembraPreferences() { return getTembraPreferences(); }
int writeTembraPreferencesFile() { return 0; }
int savePreferences() { return 0; }
void releasePreferences() {}
int reloadInputMap() { return 0; }
TembraCharacterEncoding* loadCharacterEncodings(int* count) { *count = 0; return nullptr; }
void freeCharacterEncodings(TembraCharacterEncoding*, int) {}
