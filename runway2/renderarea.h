// Areas of a page rendered into image files for export: the renderer's
// request filled from the page, the picture style and the arguments; the
// smoothed form that renders at twice the size and halves with a Lanczos
// filter. The renderer sits above this layer and installs its export here at
// start-up; without it a render refuses with 26.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct OLKStyle;
struct OLKProgress;
struct RipRequest;

// The renderer's export of a page area into a file: 0 or its status.
typedef int (*RipExportFn)(const RipRequest* request);
void setRipExportHandler(RipExportFn handler);

// Renders rect of the page (page space) into path at width x height pixels.
int renderArea(OLKPage* page, const OLKRect* rect, float width, float height, float sizeLimit,
    OLKStyle* style, const char* path, int resolution, OLKProgress* progress, float progressTotal,
    int exportFlag, int noAnnotations, int identityMatrix, int systemSmoothing);

// A smoothed zone render (zeroed by the caller).
struct OLKZoneRender {
    OLKPage* page;
    const OLKRect* zone; // null: the page's crop box
    OLKStyle* style; // its picture style sets format and scaling
    const char* path;
    OLKProgress* progress; // passed to the area render
    double resolution; // dots per inch; 0 or less: 200
    int32_t exportFlag;
    int32_t noAnnotations;
    int32_t identityMatrix;
    int32_t smoothThreshold; // a size limit at or below it renders doubled and halves
    int32_t systemSmoothing;
    OLKRect outputRect; // filled by the call
};
int olkPageRenderZoneSmooth(OLKZoneRender* request);
int olkPageRenderSmooth(OLKZoneRender* request);
