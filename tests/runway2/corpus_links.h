// The per-file acceptance check of hyperlink gathering: `quarntool links`
// against the Link annotations qpdf --json shows and the destinations pikepdf
// walks (links_acceptance.py says which links count and how).
#pragma once
#include <string>

// "" when both agree; "skip: <why>" when qpdf or quarntool cannot open the
// file (or an oracle is missing); otherwise what differs.
std::string corpusLinksCheck(const std::string& path, const char* password);
