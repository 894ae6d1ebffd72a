// EPUB packaging: the fixed parts of an EPUB 2 container written into a
// working folder the conversion filled, the folder packed into the book's ZIP
// archive, and the working folder deleted; the table of contents of a
// conversion by article threads.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>
#include <string>

struct OLKDoc;
struct OLKStyle;
struct PicStyle;
struct OLKProgress;
struct OLKRange;

int olkEpubCreatePackage(OLKDoc* doc, OLKStyle* style, PicStyle* picStyle, const IChar* packagePath,
    const IChar* imageNameTemplate, const IChar* workingFolder, int threadMode, const OLKRange* pages,
    int threadCount, const int* threads, OLKProgress* progress, float share);
int olkEpubWriteThreadToc(
    const char* path, OLKDoc* doc, OLKStyle* style, int threadCount, const int* threads);

// The working folder of a package: a new folder inside this process's private
// temporary folder, named after the expanded template cut to one file-name
// component and made unique; its path goes into the buffer. The conversion
// fills it and passes that path as the working folder template of
// olkEpubCreatePackage, which accepts no folder elsewhere. 0 or the code
// (16 when it cannot be made, 13 when the path does not fit).
int olkEpubMakeWorkingFolder(
    OLKDoc* doc, OLKStyle* style, const IChar* folderTemplate, char* path, size_t size);
// Deletes a working folder made by olkEpubMakeWorkingFolder (symbolic links
// inside are removed, never followed); any other path is refused with 24.
int olkEpubRemoveWorkingFolder(const char* path);
// The book's name as the package uses it for its files ("<name>.html",
// "<name>.ncx", "<name>.opf", "css/<name>.css"): [CLEAN_FILENAME] expanded
// and cut to one file-name component. 0 or the code (13 when it does not fit).
int olkEpubBookName(OLKDoc* doc, OLKStyle* style, char* buffer, size_t size);
// The style sheet the package's manifest names when the style has one:
// "OPS/css/<name>.css" of the working folder, the style's CSS text. Its URI
// relative to OPS goes into href ("" when the style names no style sheet and
// nothing is written). 0 or the code.
int olkEpubWriteCss(OLKDoc* doc, OLKStyle* style, const char* workingFolder, std::string* href);
// A file name as a relative URI of the package: bytes other than letters,
// digits and a few safe marks percent-encoded.
std::string olkEpubHref(const std::string& name);
