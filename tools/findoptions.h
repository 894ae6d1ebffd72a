// The search options find and replace share: parsed from the command line
// into a description, then turned into an OLKFind over a document.
#pragma once
#include "ipd/include/ipcolour.h"

#include <string>

struct OLKDoc;
struct OLKFind;

struct FindOptions {
    std::string pattern; // "-": by format alone
    bool matchCase = false, whole = false, wild = false, fields = false;
    bool even = false, odd = false;
    int startPage = -1, startBox = -1, startChar = 0; // 0-based
    int rangeFirst = -1, rangeLast = -1;
    float size = 0;
    std::string font;
    bool haveFill = false, noFill = false, haveStroke = false, noStroke = false;
    IPColour fill {}, stroke {};
    char fontBuffer[512] = {0};
};

// Takes the option at argv[*i] (and its value) when it is a find option:
// 1 taken, 0 not a find option, -1 bad value.
int findOptionParse(FindOptions& options, int argc, char** argv, int* i);
// The find over the document as the options say, or null with the error.
// Pages are made editable with installed fonts at hand.
OLKFind* findOptionsMake(FindOptions& options, OLKDoc* doc);
// A colour written gray:<g>, rgb:<r>,<g>,<b> or cmyk:<c>,<m>,<y>,<k> (0 to 1).
bool findColourParse(const std::string& text, IPColour* out);
// A text escaped for a quoted field ('"' and '\\' escaped, controls as \n etc.).
std::string findQuote(const std::u16string& text);
