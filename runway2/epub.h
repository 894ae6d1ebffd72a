// EPUB packaging: the fixed parts of an EPUB 2 container written into a
// working folder the conversion filled, the folder packed into the book's ZIP
// archive, and the working folder deleted; the table of contents of a
// conversion by article threads.
#pragma once
#include "global/core/olktypes.h"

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
