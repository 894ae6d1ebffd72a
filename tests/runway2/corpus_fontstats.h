// The per-file acceptance check of the font statistics: on a file that the
// text bar holds (at least 20 words from pdftotext, no embedded font whose
// text needs its program) with at least 200 words, the body size that the
// statistics find after every page is gathered lies within 0.2 pt of the size
// setting most characters in `mutool draw -F stext` of the file without its
// annotations (sizes rounded to 0.1, characters inside the CropBox). A file
// whose most common size sets less than a tenth of its characters has no
// body size to compare and is skipped.
#pragma once
#include <string>

// The caller has started the libraries on the thread (olkGlobalInit,
// ipdInit). "" when both agree; "skip: <why>" for files outside the bar, a
// missing oracle or a file neither side can open; otherwise what differs.
// The values are reported in *values when given.
std::string corpusFontStatsCheck(
    const std::string& path, const char* password, std::string* values = nullptr);
