// What the selection asks about objects painted with patterns and shadings,
// the images inside tiling patterns, and replacing a path's fill or stroke.
#include "ippattern.h"

#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipvisualpriv.h"

#include <cstring>

using namespace ipvis;

namespace {

// Shadings have a colour family of their own, so both families count as a pattern here.
bool isPatternFamily(int family)
{
    return family == IP_COLOUR_PATTERN || family == IP_COLOUR_SHADING;
}

struct ImageSearch {
    IPDoc* doc;
    IPStream* found;
};

} // namespace

// The colour's family counts only if the object really fills: a path that is just stroked may
// still carry a pattern as its unused fill colour. Objects other than paths and text give 0.
int ipVisFillIsPattern(const IPVis* vis)
{
    if (IPVisPath* p = asPath(vis))
        return ipPathIsFilled(p) && isPatternFamily(p->fillColour.family) ? 1 : 0;
    if (IPVisText* t = asText(vis))
        return textFills(t) && isPatternFamily(t->fillColour.family) ? 1 : 0;
    return 0;
}

int ipVisStrokeIsPattern(const IPVis* vis)
{
    if (IPVisPath* p = asPath(vis))
        return ipPathIsStroked(p, 1) && isPatternFamily(p->strokeColour.family) ? 1 : 0;
    if (IPVisText* t = asText(vis))
        return textStrokes(t) && isPatternFamily(t->strokeColour.family) ? 1 : 0;
    return 0;
}

// PatternType 1 is a tiling pattern in PDF; a shading pattern has type 2 and gives 0 here.
int ipPathFillIsTilingPattern(const IPVisPath* path)
{
    if (!path || !ipPathIsFilled(path) || path->fillColour.family != IP_COLOUR_PATTERN)
        return 0;
    IPObj* type = ipDictGetQuietStr(path->fillColour.patternDict, "PatternType", IPOBJ_INT);
    return type && type->v.i == 1 ? 1 : 0;
}

// Follows the pattern stream's Resources to its XObject dictionary and looks there for a stream of
// subtype Image. A missing link on the way gives null. The stream is handed out as found, not
// copied.
IPStream* ipPathFillPatternImageStream(IPPage* page, const IPVisPath* path)
{
    (void)page;
    if (!ipPathFillIsTilingPattern(path) || !path->fillColour.patternStream)
        return nullptr;
    IPDict* dict = ipStreamGetDict(path->fillColour.patternStream);
    IPObj* resources = ipDictGetQuietStr(dict, "Resources", IPOBJ_DICT);
    IPObj* xobjects = resources ? ipDictGetQuietStr(resources->v.dict, "XObject", IPOBJ_DICT) : nullptr;
    if (!xobjects)
        return nullptr;
    ImageSearch search {ipDictGetDoc(dict), nullptr};
    ipDictEnumResolved(
        xobjects->v.dict,
        [](const char*, IPObj* value, void* data) {
            auto* s = static_cast<ImageSearch*>(data);
            if (!value || value->type != IPOBJ_STREAM)
                return 0;
            // A form XObject is passed over, and images inside its own resources are not looked
            // for.
            IPObj* subtype = ipDictGetQuietStr(ipStreamGetDict(value->v.stream), "Subtype", IPOBJ_NAME);
            if (subtype && subtype->v.name && std::strcmp(subtype->v.name->text, "Image") == 0) {
                s->found = value->v.stream;
                return 1;
            }
            return 0;
        },
        &search);
    // Lookups that failed during the search are no error for the caller, who learns the outcome
    // from the returned pointer.
    olkClearError();
    return search.found;
}

int ipPathFillPatternHasImage(IPDoc* doc, const IPVisPath* path)
{
    (void)doc;
    // The null page does no harm, because the search does not use its page argument.
    return ipPathFillPatternImageStream(nullptr, path) ? 1 : 0;
}

// Builds a new image object from the stream found; null when the pattern has no image.
IPVis* ipPathFillPatternImage(IPPage* page, const IPVisPath* path)
{
    IPStream* stream = ipPathFillPatternImageStream(page, path);
    return stream ? ipImageCreateFromXObject(page, stream) : nullptr;
}

// The colour is also copied to out, if given. With a null path or colour nothing happens and out
// keeps its old value.
void ipPathReplaceFill(IPVisPath* path, IPPage* page, IPColour* out, const IPColour* colour)
{
    if (!path || !colour)
        return;
    ipVisReplaceFillColour(path, page, colour);
    if (out)
        *out = *colour;
}

void ipPathReplaceStroke(IPVis* vis, IPColour* out, const IPColour* colour)
{
    if (!vis || !colour)
        return;
    ipVisPutStrokeColour(colour, vis);
    if (out)
        *out = *colour;
}
