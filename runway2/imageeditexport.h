// Images written to temporary files for an external editor: one file per
// image object of a page, written once and remembered in the page's list.
#pragma once
#include "ipimageedit.h"

#include <string>
#include <vector>

struct OLKPage;
struct IPVis;

// One record per image, in the order given: the page's record when the image
// was exported before (nothing is written again), else a new one whose file
// is written now and added to the page's list. The first failure ends the
// loop; the records made so far are returned (*count their number).
std::vector<IPImageEditRecord> ipImageExportForEdit(OLKPage* page, IPVis** images, int imageCount, int* count);
// Writes the image into path with the extension of its data appended to
// path: ".jpg" (JPEG) for JPEG and JPEG 2000 coded XObjects, ".png" for
// anything else. 0 or the writer's error.
int ipImageExportOneForEdit(OLKPage* page, IPVis* image, std::string* path);
