// The per-file acceptance check of picture items: on every page of the copy
// of the file without annotations (made with pikepdf), the pictures that page
// analysis makes from the page's images against pdfimages -list's rows of
// that page (type image and type stencil, counted apart). Pages that may draw
// images outside their display list (tiling patterns, Type 3 glyphs, soft
// masks) or hide some (optional content) may have fewer; pages with more than
// 10,000 images have none.
#pragma once
#include <string>

// The caller has started the libraries on the thread (olkGlobalInit,
// ipdInit). "" when both agree; "skip: <why>" when pikepdf or the library
// cannot open the file (or an oracle is missing); otherwise what differs.
std::string corpusPicturesCheck(const std::string& path, const char* password);
