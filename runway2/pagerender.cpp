// A page or a rectangle of it into an image file, the area under an image at
// the image's size, and the resolution at which a page fits a memory limit.
#include "runway2/pagerender.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/quad.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "ippage.h"
#include "ipvisual.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/renderarea.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const size_t kPathBlock = 512;

float roundHalfAway(float v)
{
    return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
}

} // namespace

int olkPageRenderToFile(Runway* engine, OLKRenderRequest* request, float scale, OLKProgress* progress)
{
    if (!request || !request->page || !request->page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageRenderToFile");
    if (engine)
        runwaySetAppDir(engine, request->appDir);
    OLKStyle* style = olkStyleCreate(engine);
    PicStyle* picStyle = style ? olkPicStyleCreate() : nullptr;
    if (!style || !picStyle) {
        int code = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        olkStyleFree(style);
        return code;
    }
    olkPicStyleSetFlags(picStyle, static_cast<uint32_t>(request->formatFlags));
    // An out-of-range colour format records the picture style's own error;
    // the render goes on with the format the style keeps.
    olkPicStyleSetColourFormat(picStyle, request->colourFormat);
    olkPicStyleSetOptions(picStyle, 0);
    olkStyleSetOutputFlag(style, 1);
    olkStyleSetPicStyle(style, picStyle);

    // Text is drawn for the call only: the document's feature word is put
    // back afterwards, so that a later conversion still leaves text out of
    // its pictures.
    OLKDoc* doc = request->page->doc;
    uint32_t features = 0, xFeatures = 0;
    olkDocGetFeatures(doc, &features, &xFeatures);
    olkDocSetFeatures(doc, features | OLK_FEATURE_RENDER_TEXT, xFeatures);
    olkPicStyleSetScale(picStyle, request->scaleMode, static_cast<float>(request->valueX),
        static_cast<float>(request->valueY));

    OLKRect area {};
    if (request->area)
        area = *request->area;
    else if (request->page->ipPage)
        ipPageGetCropBox(request->page->ipPage, &area);

    OLKZoneRender render;
    std::memset(&render, 0, sizeof render);
    render.page = request->page;
    render.zone = &area;
    render.style = style;
    render.path = request->path;
    render.progress = progress;
    render.resolution = scale;
    render.exportFlag = 1;
    render.noAnnotations = request->renderOption;
    render.identityMatrix = 1;
    int rc = olkPageRenderSmooth(&render);
    olkDocSetFeatures(doc, features, xFeatures);
    // The output style owns the picture style it was given.
    if (!style->ownsPicStyle)
        olkPicStyleFree(picStyle);
    olkStyleFree(style);
    return rc;
}

char* createRedactedImage(Runway* engine, OLKPage* page, IPVis* image, const char* appDir)
{
    if (!engine || !page || !image || !page->ipPage || ipVisGetType(image) != IP_VIS_IMAGE)
        return nullptr;
    IPImageInfo* info = ipImageGetInfo(image);
    OLKRect* box = ipVisGetBBox(image);
    if (!info || !box)
        return nullptr;
    char* path = static_cast<char*>(std::calloc(1, kPathBlock));
    if (!path)
        return nullptr;
    if (olkTempFileName(path, kPathBlock - 4) != 0) {
        std::free(path);
        return nullptr;
    }
    // The empty file olkTempFileName made keeps the name; the image goes
    // beside it with the extension.
    std::strcat(path, ".png");

    OLKRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.page = page;
    request.path = path;
    request.formatFlags = 0x10;
    request.scaleMode = 1;
    request.valueX = info->width;
    request.valueY = info->height;
    request.renderOption = 1;
    request.appDir = appDir;
    OLKRect area = rectNormalised(box);
    request.area = &area;
    IPImageData* samples = ipImageGetSamples(info);
    bool gray = samples && samples->colourSpace.family == IP_COLOUR_DEVICE_GRAY;
    request.colourFormat = gray ? 3 : 4;
    // The area is drawn as the page is shown, turned by its rotation; on a
    // page turned a quarter the image's rows run down the picture, so the
    // picture's sides are the image's exchanged, for every kind of image.
    int quarter = ipPageGetRotation(page->ipPage);
    if (quarter == 1 || quarter == 3) {
        request.valueX = info->height;
        request.valueY = info->width;
    }
    // The image itself is drawn, whatever mark it carried; that mark is put
    // back afterwards.
    int noDraw = ipVisGetNoDraw(image);
    ipVisSetNoDraw(image, 0);
    int rc = olkPageRenderToFile(engine, &request, -1.0f, nullptr);
    ipVisSetNoDraw(image, noDraw);
    IPDoc* doc = ipPageGetDoc(page->ipPage);
    if (doc)
        ipDocAddTempFile(doc, path);
    if (rc) {
        std::free(path);
        return nullptr;
    }
    return path;
}

int olkPageFitResolution(OLKPage* page, int dpi, int colourFormat)
{
    if (!page || !page->ipPage)
        return dpi;
    OLKRect crop {};
    ipPageGetCropBox(page->ipPage, &crop);
    rectNormalise(&crop);
    double h = roundHalfAway(crop.top - crop.bottom);
    double w = roundHalfAway(crop.right - crop.left);
    for (int guard = 0; dpi > 0 && guard < 200; guard++) {
        double cols = roundHalfAway(static_cast<float>(w * dpi / 72));
        double rows = roundHalfAway(static_cast<float>(h * dpi / 72));
        double rowBytes;
        switch (colourFormat) {
        case 1: rowBytes = std::floor((cols + 7) / 8); break;
        case 4: rowBytes = cols * 3; break;
        case 5:
        case 6: rowBytes = cols * 4; break;
        default: rowBytes = cols; break;
        }
        if (rowBytes * rows <= 104857600.0)
            return dpi;
        dpi = static_cast<int>(roundHalfAway(static_cast<float>(dpi * 0.8)));
    }
    return dpi;
}
