// Id-keyed string tables, one per language: resources/ui/strings-<lang>.txt
// in the program-data folder, UTF-8, one "<id>\t<text>" line per id with the
// escapes \n, \t and \\. A missing id reads as empty. Lines that are not of
// that form (blank, comments, no tab, an id that is not a whole number, text
// that is not UTF-8) are passed over; of two lines with one id the later wins.
// A language tag is letters, digits, '-' and '_' (anything else is never
// looked for).
#pragma once
#include <string>

// Loads the language's table (replacing the current one); false when its file
// is missing or unreadable (the current table then stays).
bool stringsLoad(const std::string& language);
// The language of the loaded table ("en" until another is loaded; the "en"
// table is loaded on first use).
std::string stringsLanguage();
// Whether a language's table file exists.
bool stringsAvailable(const std::string& language);
// The file of a language's table.
std::string stringsPath(const std::string& language);
// The text of an id in the current table, UTF-8; "" when missing.
const std::string& stringsGet(int id);

// The folder holding the strings-<lang>.txt files: <program data>/ui unless
// another is set (tests point it at their own folder; "" restores the
// default). Setting it forgets the loaded table, so the next use loads "en"
// from there; texts already handed out stay valid.
void stringsSetFolder(const std::string& folder);
std::string stringsFolder();
