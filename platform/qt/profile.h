// The application profile: integer and text values by section and key, kept
// in one INI file of the user's settings folder (<config>/<profile name>.ini),
// written at once so that a crash loses nothing stored. Sections and keys are
// used exactly as named ("TaskDialog", "cropTaskDlg", "Window Positions").
#pragma once
#include <string>

// "Quarn" until start-up sets the edition's name; a change starts a new file.
void profileSetName(const std::string& name);
std::string profileName();
// The INI file's path (the settings folder is made when written).
std::string profilePath();

int profileGetInt(const char* section, const char* key, int defaultValue);
std::string profileGetString(const char* section, const char* key, const char* defaultValue);
// true when the value was stored and written to the file.
bool profileWriteInt(const char* section, const char* key, int value);
bool profileWriteString(const char* section, const char* key, const char* value);
bool profileDeleteKey(const char* section, const char* key);
// Forgets the open file, so the next call reads the settings folder again
// (tests point XDG_CONFIG_HOME elsewhere).
void profileReset();
