// Interactive-form appearances: writing a widget's (or a free-text
// annotation's) normal appearance from a drawing.
#include "ipinteractiveform.h"

#include "global/core/diag.h"
#include "ipannotappearance.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipform.h"
#include "ipfstream.h"
#include "ipmatrix.h"
#include "ipobjarray.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <cmath>

namespace {

int formPutReals(IPDoc* doc, IPDict* dict, const char* key, const float* values, int count)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < count; i++)
        if (int rc = ipArrayAppend(array, ipObjSetReal(values[i], &v)))
            return rc;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

// The stream's own Resources, made when missing: the content writer would
// otherwise put the names it needs into the page's resources.
IPDict* formOwnResources(IPDoc* doc, IPDict* streamDict)
{
    if (IPDict* res = ipDictGetQuietDict(streamDict, "Resources"))
        return res;
    IPDict* res = ipDictCreateIndirect(doc);
    IPObj v;
    if (!res || ipDictPut(streamDict, ipNameIntern("Resources"), ipObjSetRef(ipDictGetObjRef(res), &v)))
        return nullptr;
    return res;
}

int formPutFont(IPDoc* doc, IPDict* resources, IPFont* font, const char* fontName)
{
    IPObj v;
    IPDict* fonts = ipDictGetQuietDict(resources, "Font");
    if (!fonts) {
        fonts = ipDictCreate(doc);
        if (!fonts)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(resources, ipNameIntern("Font"), ipObjSetDict(fonts, &v)))
            return rc;
    }
    uint32_t ref = ipDictGetObjRef(font->dict);
    return ipDictPut(fonts, ipNameIntern(fontName), ref ? ipObjSetRef(ref, &v) : ipObjSetDict(font->dict, &v));
}

} // namespace

int ipFieldWriteAppearance(IPDoc* doc, IPPage* page, IPDict* widget, const OLKRect* rect, IPVis* list,
    IPFont* font, const char* fontName, int moveIntoForm, int pageSpace)
{
    if (!doc || !page || !widget || !rect)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipFieldWriteAppearance: missing argument");
    float left = std::fmin(rect->left, rect->right), bottom = std::fmin(rect->bottom, rect->top);
    float width = std::fabs(std::trunc(rect->right - rect->left));
    float height = std::fabs(std::trunc(rect->top - rect->bottom));
    if (!std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(width) || !std::isfinite(height))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "ipFieldWriteAppearance: rectangle out of range");

    IPObj v;
    IPDict* ap = ipDictGetQuietDict(widget, "AP");
    if (!ap) {
        ap = ipDictCreateIndirect(doc);
        if (!ap)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(widget, ipNameIntern("AP"), ipObjSetRef(ipDictGetObjRef(ap), &v)))
            return rc;
    }
    // An existing N stream is written in place: it keeps its dictionary and
    // object number and takes the new data.
    IPObj* old = ipDictGetQuietStr(ap, "N", IPOBJ_STREAM);
    IPStream* stream = old ? old->v.stream : nullptr;
    if (!stream) {
        stream = ipStreamCreate(doc, doc->arena);
        if (!stream || !ipDocNewAppearanceDict(doc, stream, width, height))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(ap, ipNameIntern("N"), ipObjSetRef(ipStreamGetObjRef(stream), &v)))
            return rc;
    }
    IPDict* streamDict = ipStreamGetDict(stream);
    IPDict* resources = streamDict ? formOwnResources(doc, streamDict) : nullptr;
    if (!resources)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (font && font->dict && fontName && *fontName)
        if (int rc = formPutFont(doc, resources, font, fontName))
            return rc;

    if (list && (moveIntoForm || pageSpace)) {
        float dx = pageSpace ? left : -left, dy = pageSpace ? bottom : -bottom;
        if (moveIntoForm && pageSpace)
            dx = dy = 0;
        if (dx != 0 || dy != 0) {
            const IPMatrix shift = {1, 0, 0, 1, dx, dy};
            if (int rc = ipVisListTransform(page, list, nullptr, &shift, 1.0f))
                return rc;
        }
    }

    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(0);
    int rc = ipFormCreateContentStream(page, stream, list, nullptr);
    ipSetAddQuarnInfo(addInfo);
    if (rc)
        return rc;

    if (pageSpace) {
        const float box[4] = {left, bottom, std::fmax(rect->left, rect->right), std::fmax(rect->bottom, rect->top)};
        const float matrix[6] = {1, 0, 0, 1, -left, -bottom};
        if ((rc = formPutReals(doc, streamDict, "BBox", box, 4)) || (rc = formPutReals(doc, streamDict, "Matrix", matrix, 6)))
            return rc;
    }
    return 0;
}
