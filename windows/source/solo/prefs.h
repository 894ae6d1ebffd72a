// The application's preferences: where the file lives ("Quarn.cfg", or
// "<product>.cfg" for another product, in the per-user data folder), how it is
// loaded, repaired from the copy installed in the program data folder and
// validated, the fields the application computes after loading, the table of
// character encodings, and writing the file back at exit.
#pragma once
#include "tembra3/tembraprefs.h"

#include <cstddef>
#include <string>

struct Prefs;

// The header name and the newest version of the preferences file.
constexpr const char* kPreferencesOwner = "QUARN";
constexpr int kPreferencesVersion = 100;

// The one record of the process (always the same address).
TembraPreferences* getTembraPreferences();
// The record once initTembraPreferences has succeeded (until releasePreferences), else null.
TembraPreferences* GetPreferences();
// The record's "fonts" folder of the program data (null before loading).
const char* GetBuiltInFontsDir();
// 1 after a successful initTembraPreferences.
int arePreferencesLoaded();

// The preferences file of a product in a folder: "Quarn.cfg" for an empty
// product name or "Quarn", else "<product>.cfg"; joined to the folder with '/'
// (the name alone for an empty folder). The data file follows the same rule
// with ".dat".
std::string preferencesFileName(const std::string& folder, const std::string& product);
std::string dataFileName(const std::string& folder, const std::string& product);

// The folders the preferences use: the per-user data folder, the program data
// folder (the installed copy, fonts, word map, translation configurations) and
// the all-users data folder (the data file). Tests point them elsewhere; ""
// restores the default.
std::string preferencesUserFolder();
std::string preferencesProgramFolder();
std::string preferencesCommonFolder();
void setPreferencesFolders(const std::string& user, const std::string& program, const std::string& common);

// Loads the per-user file (repairing it from the installed copy) into a new
// preferences object holding the declared defaults under what was read. The
// per-user file's path goes into path (pathBytes long) when given. Null with
// the library error set when the file cannot be read or is foreign or newer
// (6 "Tembra Prefs File Invalid").
Prefs* readTembraPreferencesFile(char* path, size_t pathBytes, const char* programFolder);
// Loads the record; null when the file cannot be read.
TembraPreferences* initTembraPreferences();
// Writes the record to the per-user file: 0, or the save's error.
int writeTembraPreferencesFile();
// Writes the file now (the preferences dialogs).
int savePreferences();
// Writes the file (when the record was loaded) and frees what the record owns,
// the layout engine and the thread output buffer among it.
void releasePreferences();
// Rereads the file and rebuilds the record's input map: the library error code (0 when none).
int reloadInputMap();
// The character encodings table from the string table (count rows, or -1
// when the allocation failed and null is returned).
TembraCharacterEncoding* loadCharacterEncodings(int* count);
void freeCharacterEncodings(TembraCharacterEncoding* table, int count);
