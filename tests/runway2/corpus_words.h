// The per-file acceptance checks of the page word list: every page's list
// (statistics gathered first, default features) against pdftotext on the
// file without its annotations (words_agreement.py).
#pragma once
#include <string>

// The caller has started the libraries on the thread (olkGlobalInit,
// ipdInit). Each returns "" when the file passes, "skip: <why>" when it is
// not held (fewer than 20 oracle words, fonts whose text needs the program,
// optional content) or cannot be read, otherwise what fails. The values found
// are printed on stdout either way.
// Words: agreement of the word multisets at 0.97 or more (a lower floor,
// with its reason, for files the oracle reads differently). Records that a
// page draws touching on one line (kerned or glyph-by-glyph text) are read
// as one text before it is split at spaces (words_agreement.py).
std::string corpusWordsCheck(const std::string& path, const char* password);
// Boxes: on rotation-0 pages, at least 98 % of the words found once on a page
// by both sides have the oracle's left and right edges within 1.0 pt and
// overlap it vertically by half the smaller height.
std::string corpusWordBoxesCheck(const std::string& path, const char* password);
