// Preferences files: named sections of key and value entries, stored as UTF-8
// text with a few escapes; files may pull in others with "#include".
//
// In memory a file is a Prefs record. Sections are kept newest first; section
// names compare exactly, keys ignoring ASCII case. In every section but
// "FILTER:" a new entry replaces an earlier one with the same key (the new one
// goes to the end). Values are istr texts owned by their entries.
#pragma once
#include "global/core/olktypes.h"

#include <string>

struct PrefsIndex;

struct PrefsSectionEntry {
    char key[32]; // at most 31 characters kept
    IChar* value;
    PrefsSectionEntry* next;
    PrefsSectionEntry* previous;
};

struct PrefsSection {
    char name[60]; // at most 59 characters kept
    PrefsSectionEntry* entries; // in order
    PrefsSectionEntry* lastEntry;
    int entryCount;
    PrefsSection* next;
    PrefsIndex* index; // keys to entries
};

struct Prefs {
    int version;
    char owner[50]; // at most 49 characters kept
    char path[4096]; // the file the record was loaded from
    PrefsSection* sections; // newest first
    PrefsIndex* index; // names to sections
};

Prefs* olkPrefsCreate(const char* owner, int version);
// Reads a file (and the files it includes) into *prefs, creating the record
// from the file's header when *prefs is NULL. owner (50 bytes) and version
// receive the header's values when not NULL. 0, or 4, 5, 12, 14 or 20 (include
// cycle or nesting deeper than 16 files); on failure *prefs is set to NULL, and
// a record the caller passed in is left for the caller to free.
int olkPrefsLoad(Prefs** prefs, const char* path, char* owner, int* version);
// Writes the record to the path (to standard output for a NULL or empty path);
// the file is replaced only when everything was written. 0, 5 (cannot create)
// or 22 (write failed).
int olkPrefsWrite(const Prefs* prefs, const char* path);
void olkPrefsFree(Prefs* prefs);
// Deciphers the text of a file marked "<:ORLEC ENCRYPTED:>" in place: the
// marker, when present, is skipped, and every following byte but the last
// becomes ~(byte + its index from the first deciphered byte). Returns the
// offset at which the text starts (19 with the marker, else 0).
size_t olkPrefsUnscramble(unsigned char* bytes, size_t length);
// Where a file named in an "#include" line is: as named, in the including
// file's folder, the name's file part alone, the file part in the including
// file's folder (an empty including path skips the folder candidates). false
// when none of them is a file.
bool olkPrefsFindInclude(const std::string& name, const std::string& including, std::string& found);

// Setting values; a missing section is created at the head of the list. A NULL
// value sets nothing. 0, or 4 when memory runs out.
// Takes over the value; with a NULL key only makes sure the section exists.
int olkPrefsAddEntry(Prefs* prefs, const char* section, const char* key, IChar* value);
int olkPrefsSetIstr(Prefs* prefs, const char* section, const char* key, const IChar* value);
int olkPrefsSetC(Prefs* prefs, const char* section, const char* key, const char* utf8);
int olkPrefsSetInt(Prefs* prefs, const char* section, const char* key, int value);
int olkPrefsSetBool(Prefs* prefs, const char* section, const char* key, int value);

// Getting values.
// The stored value itself, or NULL.
const IChar* olkPrefsGetValue(const Prefs* prefs, const char* section, const char* key);
IChar* olkPrefsGetIstr(const Prefs* prefs, const char* section, const char* key);
char* olkPrefsGetC(const Prefs* prefs, const char* section, const char* key);
// The value read as C's "%i" does (decimal, 0x hexadecimal, 0 octal); 0 when missing.
int olkPrefsGetInt(const Prefs* prefs, const char* section, const char* key);
// The value read as a decimal integer (blanks, sign, digits up to the first
// other character; none gives 0); 0 when missing.
int olkPrefsGetDecimal(const Prefs* prefs, const char* section, const char* key);
// After blanks and tabs: a number when the value starts with a digit, else 1
// for "true" (any case) and 0 for anything else; 0 when missing.
int olkPrefsGetFlag(const Prefs* prefs, const char* section, const char* key);
int olkPrefsGetFlagDefault(const Prefs* prefs, const char* section, const char* key, int defaultValue);
// The section's "Path" value as a new string, without leading spaces, with '\\' turned into '/'.
char* olkPrefsGetPath(const Prefs* prefs, const char* section);
int olkPrefsGetEntryCount(const Prefs* prefs, const char* section);
int olkPrefsHasLimits(const Prefs* prefs);

// Walking the record.
PrefsSection* olkPrefsFirstSection(const Prefs* prefs);
// Copies the section's name (60 bytes) and steps to the next; 0 at the end.
int olkPrefsNextSectionName(PrefsSection** section, char* name);
PrefsSectionEntry* olkPrefsFirstEntry(const Prefs* prefs, const char* section);
// Copies the entry's key (32 bytes) and a copy of its value (the caller frees
// it) and steps to the next; 0 at the end.
int olkPrefsNextEntry(PrefsSectionEntry** entry, char* key, IChar** value);

// Shared by the reader and the writer.
PrefsSection* olkPrefsFindSection(const Prefs* prefs, const char* name);
PrefsSection* olkPrefsGetSection(Prefs* prefs, const char* name);
