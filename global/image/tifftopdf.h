// TIFF to PDF conversion: a PDF file with one page per page directory of a
// TIFF file, each page showing the directory's image at its physical size.
//
// Compressed data that PDF can use as it is (CCITT Group 4, Deflate, JPEG) is
// passed through; anything else is decoded and written uncompressed, or CCITT
// Group 4 encoded for bilevel images. The converter writes the PDF bytes
// itself (a small sequential writer that counts every byte for the
// cross-reference table); it needs nothing of the PDF library.
#pragma once
#include "global/core/olktypes.h"

// 0, or -1 after an error: the message (with the reason) is in the error
// slot and no output file is left. The output is written under a temporary
// name and renamed over the target when complete.
int tiffToPDF(const char* inputPath, const char* outputPath);
