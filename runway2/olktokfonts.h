// The fonts of tokenised text: every text between two delimiters (a field
// to be filled in, "[name]" say) is found, and the fonts it is set in are
// audited against the characters the values will need.
#pragma once
#include "ipcharset.h"

#include <vector>

struct OLKDoc;

struct OLKTokFieldResult {
    // The texts found, each with the sorted name keys of its fonts.
    std::vector<IPFontAuditToken> texts;
    IPFontAudit* records = nullptr; // NULL when every font shows the set
    int recordCount = 0;
};

// Finds every text from left to right (a wildcard find over all pages, case
// as matchCase says) and audits the fonts of the texts against the first
// page of charSetPath (the style variants too with checkStyles). NULL when
// nothing is found (always without a delimiter), or with *error and the
// thread's error when the find or the audit fails.
OLKTokFieldResult* olkDocCheckTokFieldFonts(OLKDoc* doc, const char* left, const char* right, int matchCase,
    const char* charSetPath, int checkStyles, int* error);
void olkTokFieldResultFree(OLKTokFieldResult* result);
