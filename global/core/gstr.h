// The message table: every English text a user may see passes through ipGStr,
// which returns the translation of the current language or the text itself.
#pragma once
#include "global/core/olktypes.h"

struct GStrEntry {
    const char* key;
    const char* value;
};

struct GStrTable {
    char* text; // the whole file, keys and values terminated in place
    GStrEntry* entries;
    int count;
    int capacity;
};

// Reads and parses a table file ("gstr-<language>.txt").
GStrTable* ipGStrInit(const char* path);
// Splits the file text into entries; called by ipGStrInit.
int parseGStr(GStrTable* table);
const char* ipGStr(const char* english) OLK_FORMAT_ARG(1);
void ipGStrFree(GStrTable* table);
