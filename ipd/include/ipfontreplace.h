// The document's font replacement table as the text layer reads it: the
// ReplaceFonts dictionary of the private catalogue dictionary maps a font's
// name key to the name of the font to use instead (an array whose first
// element is that name, or the name itself). Replacements are followed
// through the table, so A -> B and B -> C map A to C.
#pragma once

struct IPDoc;
struct IPDict;
struct IPObj;

// Longest chain of replacements followed; a loop stops there.
constexpr int IP_REPLACE_FONTS_MAX_STEPS = 100;

// The ReplaceFonts dictionary when the private dictionary holds it (never
// created here); NULL otherwise.
IPDict* ipReplaceFontsTable(IPDoc* doc);
// The replacement a table value names: the first element of an array, or the
// name itself; NULL for other values.
const char* ipReplaceFontsValueName(IPObj* value);

// The replacement name for the font name's family (the last of the chain),
// or NULL when the document has no table, the name has no entry, or the name
// is longer than a PDF name can be. The text lives in the document's name
// atoms. shortName, when given, is a 512-byte buffer that receives the name
// key of the result ("" when NULL is returned).
const char* ipReplaceFontsMap(IPDoc* doc, const char* fontName, char* shortName);
// Non-zero when the table holds the key SubstituteAllChars: replacements then
// apply to every character, not only to those the replaced font lacks.
int ipReplaceFontsSubstituteAll(IPDoc* doc);
