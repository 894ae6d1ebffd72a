// Id-keyed string tables, one per language: resources/ui/strings-<lang>.txt
// in the program-data folder, UTF-8, one "<id>\t<text>" line per id with the
// escapes \n, \t and \\. A missing id reads as empty.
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
