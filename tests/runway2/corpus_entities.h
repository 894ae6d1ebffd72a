// The per-file acceptance check of the entities of structure types: after the
// document's statistics are gathered over all pages, every /S name of the
// structure tree (walked by pikepdf) has an entity in the engine's table, and
// those made for the document carry their name in angle brackets as markup.
#pragma once
#include <string>

// The caller has started the libraries on the thread (olkGlobalInit,
// ipdInit). "" when all agree; "skip: <why>" when the oracle or the library
// cannot open the file (or the oracle is missing); otherwise what differs.
std::string corpusEntitiesCheck(const std::string& path, const char* password);
