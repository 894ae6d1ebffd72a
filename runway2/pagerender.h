// A page or a rectangle of it into an image file through an output and
// picture style made for the call; the area under an image rendered at the
// image's size (redaction); the resolution at which a page's raster fits a
// memory limit (recognition of scans).
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct OLKProgress;
struct Runway;
struct IPVis;

struct OLKRenderRequest {
    OLKPage* page;
    const char* path;
    int32_t colourFormat; // 1 to 5
    int32_t formatFlags; // 0x4 TIFF, 0x10 PNG, ...
    uint8_t scaleMode; // 1 size in pixels, 4 resolution
    int32_t valueX; // width (mode 1) or resolution (mode 4)
    int32_t valueY; // height (mode 1)
    int32_t renderOption;
    const OLKRect* area; // null: the whole page
    const char* appDir;
};

int olkPageRenderToFile(Runway* engine, OLKRenderRequest* request, float scale, OLKProgress* progress);
// Path of the PNG (the caller frees it with std::free), or null.
char* createRedactedImage(Runway* engine, OLKPage* page, IPVis* image, const char* appDir);
int olkPageFitResolution(OLKPage* page, int dpi, int colourFormat);
