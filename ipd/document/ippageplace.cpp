// Placing a page of another PDF onto a page, as a form over the content or as
// editable objects.
#include "ippageplace.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipcompressfile.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipdoclists.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfield.h"
#include "ipfontmerge.h"
#include "ipform.h"
#include "ipmemfeed.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipscan.h"
#include "ipselect.h"
#include "ipselectappearance.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipvisual.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Works out how a source page's box maps into an area of the target page, then puts the page there
// by one of two paths sharing that geometry. ipPagePlaceFromFile turns the source's content into a
// form XObject and sets the target's Contents between two new streams; ipPagePlaceObjects copies
// the parsed objects into the target's object list, then fits and groups them unless it is told
// just to insert. IPPlaceSettings carries the request and collects results, so ipPagePlaceMatrix
// must run before the steps that read placedBox. The form path writes pending edits first and
// drops the parsed list afterwards, while the object path marks the page edited. The remaining
// functions turn a whole page's objects and deal with form-field names.
const char kFormPrefix[] = "OrlecForm";
const size_t kFormPrefixLength = sizeof kFormPrefix - 1;

float rectWidth(const OLKRect& r)
{
    return r.right - r.left;
}

float rectHeight(const OLKRect& r)
{
    return r.top - r.bottom;
}

// Code 0, an alignment left unset, counts as centred just like 'C' and 'M', so zeroed settings
// centre the page.
bool alignCentre(int code)
{
    return code == 0 || code == 'C' || code == 'M';
}

// Where a length goes in the room along one direction: the offset from the
// area's low edge by the alignment code.
float alignedOffset(int code, float room, int low, int high)
{
    if (alignCentre(code))
        return room / 2;
    if (code == high)
        return room;
    (void)low;
    // The low edge is the fallback: its own code and unknown codes both give no offset.
    return 0;
}

// Writes a text into a new temporary file registered with the document and
// makes a deflated stream of it; NULL with the error.
IPStream* streamFromText(IPDoc* doc, const std::string& text, const char* caller)
{
    char path[4096];
    if (olkTempFileName(path, sizeof path)) {
        OLK_ERROR_OR(OLK_E_OPEN_FAILED, "%s: %s", caller, std::strerror(errno));
        return nullptr;
    }
    // Registration comes before the file is opened, so the failures further down can return
    // without unlinking: the document already knows the path. Here it does not yet, hence the
    // unlink.
    if (ipDocAddTempFile(doc, path)) {
        unlink(path);
        return nullptr;
    }
    FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk as late as the close, so a failing fclose counts as a
    // failed write even when fwrite took the whole text.
    if (file && std::fclose(file))
        written = false;
    if (!written) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "%s: %s", caller, std::strerror(errno));
        return nullptr;
    }
    return _compressFile(doc, path, caller);
}

// The stream a value of Contents names (references followed), or NULL.
IPStream* contentStream(IPDoc* doc, IPObj* value)
{
    IPObj* resolved = value ? ipDocResolveValueQuiet(doc, value) : nullptr;
    return resolved && resolved->type == IPOBJ_STREAM ? resolved->v.stream : nullptr;
}

// The bounding box of the source's objects, cut to its CropBox unless a stamp
// is fitted inside (then the whole drawing counts); the CropBox when the page
// draws nothing.
OLKRect contentsBoxOf(IPPage* source, const IPPlaceSettings* settings)
{
    // The CropBox is read first because it is the answer in both fallbacks: a page that cannot be
    // parsed, and a page whose bounds are empty or not finite.
    OLKRect crop;
    ipPageGetCropBox(source, &crop);
    rectNormalise(&crop);
    // A parse error is tolerated as long as the page ended up parsed; the objects that were read
    // still give usable bounds.
    if (int rc = ipPageParse(source); rc && !source->parsed)
        return crop;
    OLKRect bounds;
    if (settings->stampMode && settings->fit == IP_PLACE_FIT_INSIDE) {
        rectClear(&bounds);
        ipVisListUnionBounds(source, source->head.next, &bounds);
    } else {
        ipPageGetObjectBounds(source, &bounds);
    }
    rectNormalise(&bounds);
    if (rectIsEmpty(&bounds) || !rectIsFinite(&bounds))
        return crop;
    return bounds;
}

// Two settings ask for the contents box. Both the measuring in sourceBoxOf and the cutting in
// ipPagePlaceObjects go through this test, so the box that is fitted and the objects that are kept
// agree.
bool usesContentsBox(const IPPlaceSettings* settings)
{
    return settings->contentsBBox || settings->sourceBox == IP_PLACE_BOX_CONTENTS;
}

// Gives the source box in the source page's own unrotated coordinates; turnedSourceBox applies the
// rotations later. An unknown box kind falls back to the CropBox.
OLKRect sourceBoxOf(IPPage* source, const IPPlaceSettings* settings)
{
    if (usesContentsBox(settings))
        return contentsBoxOf(source, settings);
    OLKRect box;
    switch (settings->sourceBox) {
    case IP_PLACE_BOX_MEDIA: ipPageGetMediaBox(source, &box); break;
    case IP_PLACE_BOX_BLEED: ipPageGetBleedBox(source, &box); break;
    case IP_PLACE_BOX_TRIM: ipPageGetTrimBox(source, &box); break;
    default: ipPageGetCropBox(source, &box); break;
    }
    rectNormalise(&box);
    return box;
}

// An array of four reals.
IPArray* rectArray(IPDoc* doc, const OLKRect& r)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return nullptr;
    IPObj value;
    for (float x : {r.left, r.bottom, r.right, r.top})
        if (ipArrayAppend(array, ipObjSetReal(x, &value)))
            return nullptr;
    return array;
}

// The page's own Resources, made when missing.
IPDict* ownResources(IPPage* page)
{
    IPDict* resources = ipPageGetResources(page);
    if (resources)
        return resources;
    // Resources inherited from the page tree go along, so that the old
    // content still finds its names.
    IPDict* inherited = ipPageInheritedResources(page);
    // The page gets a copy of the inherited dictionary because the callers add entries to it, and
    // additions to the shared one would show up on the other pages that inherit it.
    resources = inherited ? ipDictCopy(inherited) : ipDictCreate(page->doc);
    IPObj value;
    if (!resources || ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(resources, &value)))
        return nullptr;
    // The page's cached pointer has to follow the dictionary entry, otherwise later lookups
    // through the page would miss the new Resources.
    page->resources = resources;
    return resources;
}

// The category of the resources, made when missing.
IPDict* resourceCategory(IPDoc* doc, IPDict* resources, const char* category)
{
    IPDict* found = ipObjGetDictResolved(doc, ipDictGetQuietStr(resources, category, -1));
    // A missing category is an ordinary case here, so the error the lookup may have left is
    // dropped before the category is made.
    olkClearError();
    if (found)
        return found;
    found = ipDictCreate(doc);
    IPObj value;
    if (!found || ipDictPut(resources, ipNameIntern(category), ipObjSetDict(found, &value)))
        return nullptr;
    return found;
}

const char* num(double x)
{
    return olkFloatToStr(x);
}

// "x y m" and four "x y l" around the rectangle from its lower-left corner.
std::string rectPath(const OLKRect& r)
{
    // The path is closed with h and ends in a newline, so callers append the painting or clipping
    // operator directly: W* for the crop, S for the border.
    std::string s;
    s += std::string(num(r.left)) + " " + num(r.bottom) + " m\n";
    s += std::string(num(r.left)) + " " + num(r.top) + " l\n";
    s += std::string(num(r.right)) + " " + num(r.top) + " l\n";
    s += std::string(num(r.right)) + " " + num(r.bottom) + " l\n";
    s += std::string(num(r.left)) + " " + num(r.bottom) + " l\nh\n";
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Geometry

void ipRectRotationMatrix(IPMatrix* out, const OLKRect* rect, int degrees)
{
    // The turn is about the rectangle's centre, which therefore stays where it is. The angle's
    // sign is flipped here as in ipPageRotateObjects, so both read degrees in the same sense.
    OLKPoint centre;
    rectGetCentre(&centre, rect);
    ipMatrixMakeRotation(out, degToRad(-degrees), &centre);
}

// Computes the scale and shift that take the source rectangle into the area; there is no rotation
// in it, since the caller passes a box already turned. A missing rectangle or a source without
// extent leaves the identity and still returns 0. Both the area and settings->fit may be changed
// on the way.
int ipPlaceFitMatrix(IPMatrix* out, IPPage* page, OLKRect* area, const OLKRect* source, int fit,
    IPPlaceSettings* settings)
{
    ipMatrixSetIdentity(out);
    if (!area || !source)
        return 0;
    // An area with no extent at all stands for the whole page. The CropBox is written into the
    // caller's rectangle, so the caller sees the area that was used.
    if (page && fit != 0 && rectIsEmpty(area) && rectWidth(*area) == 0 && rectHeight(*area) == 0)
        ipPageGetCropBox(page, area);
    OLKRect a = rectNormalised(area);
    OLKRect s = rectNormalised(source);
    float w = rectWidth(s);
    float h = rectHeight(s);
    if (w <= 0 || h <= 0)
        return 0;
    float W = rectWidth(a);
    float H = rectHeight(a);
    // A zero extent follows the source's proportions.
    if (H == 0 && W != 0) {
        // With a source of 200 by 100 and an area 100 wide and 0 high, H becomes 100 * 100 / 200 =
        // 50, and the area grows upwards from its bottom edge.
        H = W * h / w;
        a.top = a.bottom + H;
    } else if (W == 0 && H != 0) {
        W = H * w / h;
        a.right = a.left + W;
    }
    // These are the factors that would fill the area exactly in each direction; the fit kinds
    // differ in which of them they take.
    float sx = W / w;
    float sy = H / h;
    int alignH = settings ? settings->alignH : 0;
    int alignV = settings ? settings->alignV : 0;
    // Both factors must exceed 1. If one is 1 or less, the page does not fit with room to spare on
    // both sides and the requested fit stays in force.
    bool noEnlarge =
        settings && settings->dontEnlarge && !settings->stampMode && !settings->contentsBBox && sx > 1.0f && sy > 1.0f;
    if (noEnlarge) {
        fit = IP_PLACE_FIT_NOT_ENLARGED;
        // The changed fit is stored in the settings as well, so the caller can tell that the page
        // was kept at its own size; objectPlaceMatrix passes it on.
        settings->fit = IP_PLACE_FIT_NOT_ENLARGED;
    }
    // x and y are the point where the source's lower-left corner must land. The matrix shift
    // subtracts the scaled source corner from them, so a source box that does not start at the
    // origin is still placed correctly.
    float scaleX = 1, scaleY = 1, x = 0, y = 0;
    switch (fit) {
    case IP_PLACE_FIT_COVER: {
        // The larger factor covers the area and the surplus is split evenly. A source of 100 by
        // 200 in an area of 200 by 200 has factors 2 and 1, is drawn 200 by 400, and starts 100
        // below the area's bottom.
        float scale = std::max(sx, sy);
        scaleX = scaleY = scale;
        if (sx >= sy) {
            x = a.left;
            y = a.bottom + (H - h * scale) / 2;
        } else {
            y = a.bottom;
            x = a.left + (W - w * scale) / 2;
        }
        break;
    }
    case IP_PLACE_FIT_INSIDE: {
        // The smaller factor keeps the whole source inside. A source of 100 by 200 in an area of
        // 200 by 200 is drawn at scale 1, leaving 100 of free width: the centre codes shift it by
        // 50, 'R' by 100.
        float scale = std::min(sx, sy);
        scaleX = scaleY = scale;
        x = a.left;
        y = a.bottom;
        // Just one direction has room left over, the one with the larger factor, so one alignment
        // code applies and the other has no effect.
        if (sx > sy)
            x += alignedOffset(alignH, W - w * scale, 'L', 'R');
        else
            y += alignedOffset(alignV, H - h * scale, 'B', 'T');
        break;
    }
    case IP_PLACE_FIT_STRETCH:
        scaleX = sx;
        scaleY = sy;
        x = a.left;
        y = a.bottom;
        break;
    default: {
        // At natural size the page hangs from the area's top-left corner, except when dontEnlarge
        // is set for a plain placement; then it is centred. Stamps and contents-box placements
        // keep the corner even with dontEnlarge.
        bool keepCorner = !(settings && settings->dontEnlarge) || (settings && (settings->stampMode || settings->contentsBBox));
        if (keepCorner) {
            x = a.left;
            y = a.top - h;
        } else {
            x = a.left + (W - w) / 2;
            y = a.bottom + (H - h) / 2;
        }
        break;
    }
    }
    *out = IPMatrix {scaleX, 0, 0, scaleY, x - s.left * scaleX, y - s.bottom * scaleY};
    return 0;
}

namespace {

// The source box turned by the source rotation, the extra rotation and back
// by the target's rotation, and the turn itself.
int turnedSourceBox(IPPage* target, IPPage* source, IPPlaceSettings* settings, IPMatrix* turn, OLKRect* turned)
{
    OLKRect box = sourceBoxOf(source, settings);
    ipPageGetRotationMatrix(source, turn);
    // Whole turns are skipped. The extra turn is taken about the centre of the box as it stands
    // after the source's own rotation, so that box is computed first.
    if (settings->rotation % 360 != 0) {
        OLKRect upright;
        ipRectTransform(&upright, turn, &box);
        rectNormalise(&upright);
        IPMatrix extra;
        ipRectRotationMatrix(&extra, &upright, settings->rotation);
        ipMatrixMultiply(turn, turn, &extra);
    }
    IPMatrix targetTurn;
    ipPageGetRotationMatrix(target, &targetTurn);
    IPMatrix back;
    // The target's rotation will be applied again when the page is shown, so its inverse goes in
    // last and the placed page appears upright to the viewer. A matrix without an inverse ends the
    // placing with its error.
    if (int rc = calcInverseMatrix(&back, &targetTurn))
        return rc;
    ipMatrixMultiply(turn, turn, &back);
    ipRectTransform(turned, turn, &box);
    rectNormalise(turned);
    return 0;
}

} // namespace

// Builds the full matrix from source page space to target page space: the turn first, then the fit
// of the turned box. It also stores the resulting rectangle in settings->placedBox, which the
// border, the clip and the caller's area depend on later.
int ipPagePlaceMatrix(IPMatrix* out, IPPage* target, IPPage* source, IPPlaceSettings* settings)
{
    IPMatrix turn;
    OLKRect turned;
    if (int rc = turnedSourceBox(target, source, settings, &turn, &turned))
        return rc;
    OLKRect area;
    // A caller's area is passed on by pointer, so that ipPlaceFitMatrix can fill in an empty one.
    // Without an area the target's CropBox is used through a local copy.
    OLKRect* areaPtr = settings->targetArea;
    if (!areaPtr) {
        ipPageGetCropBox(target, &area);
        areaPtr = &area;
    }
    IPMatrix fit;
    ipPlaceFitMatrix(&fit, target, areaPtr, &turned, settings->fit, settings);
    ipMatrixMultiply(out, &turn, &fit);
    ipRectTransform(&settings->placedBox, &fit, &turned);
    rectNormalise(&settings->placedBox);
    return 0;
}

// Makes a rectangle with the source's proportions, centred on the CropBox and half as long as its
// longer side, or half its shorter side where that would overflow. A CropBox of 600 by 800 and a
// source of 300 by 300 give 400 by 400, from x 100 to 500 and y 200 to 600 with the box at the
// origin.
void ipPlaceFitRect(OLKRect* out, const OLKRect* cropBox, const OLKRect* sourceBox)
{
    OLKRect c = rectNormalised(cropBox);
    OLKRect s = rectNormalised(sourceBox);
    OLKPoint centre;
    rectGetCentre(&centre, &c);
    float W = rectWidth(c), H = rectHeight(c);
    float w = rectWidth(s), h = rectHeight(s);
    float width = w, height = h;
    // A source box that nearly matches the CropBox keeps its full size, so a page placed on one of
    // the same format covers it. A box without extent also skips the scaling, which would divide
    // by zero.
    bool within = rectsAlmostSame(&s, &c);
    if (!within && w > 0 && h > 0) {
        // Two candidates: the width that goes with half the CropBox's height, and the height that
        // goes with half its width.
        float heightLedW = w * H / (2 * h);
        float widthLedH = h * W / (2 * w);
        bool heightLed = H > W ? heightLedW <= W : widthLedH > H;
        if (heightLed) {
            height = H / 2;
            width = heightLedW;
        } else {
            width = W / 2;
            height = widthLedH;
        }
    }
    out->left = centre.x - width / 2;
    out->right = centre.x + width / 2;
    out->bottom = centre.y - height / 2;
    out->top = centre.y + height / 2;
}

// ---------------------------------------------------------------------------
// The form way

uint8_t* loadStreamToBuffer(IPStream* stream, int64_t* size)
{
    // Gives the decoded bytes, bounded by the decode limit, in a buffer the caller releases with
    // free.
    return ipStreamReadAll(stream, nullptr, ipGetDecodeLimit(), size);
}

// Joins the decoded parts into one new stream, since a form XObject is a single stream while a
// page's Contents may be an array. An empty array gives an empty stream; an element that is not a
// stream fails the whole join.
IPStream* placePageCombineContentsArray(IPDoc* doc, IPArray* contents)
{
    std::string joined;
    int count = ipArrayGetCount(contents);
    for (int i = 0; i < count; i++) {
        IPStream* part = contentStream(doc, ipArrayGet(contents, i));
        if (!part) {
            OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams");
            return nullptr;
        }
        int64_t size = 0;
        uint8_t* data = loadStreamToBuffer(part, &size);
        if (!data)
            return nullptr;
        joined.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        // The newline keeps the last token of one part from running into the first of the next.
        joined += '\n';
        std::free(data);
    }
    return streamFromText(doc, joined, "placePageCombineContentsArray");
}

// Picks a name one above the highest number in use, so gaps are not filled: with OrlecForm2 and
// OrlecForm7 present the result is OrlecForm8. A missing or empty dictionary gives OrlecForm1.
std::string ipPlaceNextFormName(IPDict* xobjects)
{
    long highest = 0;
    bool any = false;
    for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
        const char* key = ipDictEntryGetKey(e);
        // The prefix is looked for anywhere in the key, not just at its start, so keys with
        // something in front of it also count.
        const char* at = key ? std::strstr(key, kFormPrefix) : nullptr;
        if (!at)
            continue;
        any = true;
        // A key with no digits after the prefix reads as 0, which leaves 1 as the lowest number
        // handed out.
        long n = std::strtol(at + kFormPrefixLength, nullptr, 10);
        highest = std::max(highest, n);
    }
    return std::string(kFormPrefix) + std::to_string(any ? highest + 1 : 1);
}

// Turns the content stream itself into a form by adding the form keys to its dictionary, then
// enters it under XObject in the target's Resources. The chosen name is handed back for the Do
// operator that plagePageCreateContentsStream writes.
int ipPagePlaceFormXObject(IPPage* target, IPPage* source, IPStream* form, IPPlaceSettings* settings,
    std::string* name)
{
    IPDoc* doc = target->doc;
    IPDict* dict = ipStreamGetDict(form);
    if (!dict)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams");
    OLKRect bbox;
    // The MediaBox is taken just when the page dictionary has its own MediaBox and no CropBox of
    // its own. In the other cases the CropBox lookup decides.
    if (ipDictFindEntryStr(source->dict, "CropBox") || !ipDictFindEntryStr(source->dict, "MediaBox"))
        ipPageGetCropBox(source, &bbox);
    else
        ipPageGetMediaBox(source, &bbox);
    IPArray* box = rectArray(doc, bbox);
    IPArray* matrix = ipArrayCreate(doc, 0);
    IPObj value;
    if (!box || !matrix)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The form's own matrix is the identity because the placing is done by the cm operator in the
    // page content.
    for (float x : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
        if (int rc = ipArrayAppend(matrix, ipObjSetReal(x, &value)))
            return rc;
    if (int rc = ipDictPutNameStr(dict, "Type", "XObject"))
        return rc;
    if (int rc = ipDictPutNameStr(dict, "Subtype", "Form"))
        return rc;
    if (int rc = ipDictPut(dict, ipNameIntern("BBox"), ipObjSetArray(box, &value)))
        return rc;
    if (int rc = ipDictPut(dict, ipNameIntern("Matrix"), ipObjSetArray(matrix, &value)))
        return rc;
    // A form looks up names in its own Resources, so it needs the ones its page used: the page's
    // entry if present, otherwise what the page inherited.
    if (IPObj* resources = ipDictGetQuietStr(source->dict, "Resources", -1)) {
        if (int rc = ipDictPut(dict, ipNameIntern("Resources"), resources))
            return rc;
    } else if (IPDict* inherited = ipPageInheritedResources(source)) {
        if (int rc = ipDictPut(dict, ipNameIntern("Resources"), ipObjSetDict(inherited, &value)))
            return rc;
    }
    if (settings->header)
        if (int rc = ipDictPutNameStr(dict, "OrlecHeader", "HeaderMain"))
            return rc;
    IPDict* resources = ownResources(target);
    IPDict* xobjects = resources ? resourceCategory(doc, resources, "XObject") : nullptr;
    if (!xobjects)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    *name = settings->formName.empty() ? ipPlaceNextFormName(xobjects) : settings->formName;
    // XObject entries are stored as references, so a stream that is not an indirect object cannot
    // be entered.
    uint32_t ref = ipStreamGetObjRef(form);
    if (!ref)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams");
    return ipDictPut(xobjects, ipNameIntern(name->c_str()), ipObjSetRef(ref, &value));
}

// How content leaves the graphics-state stack: the saves it lacks (restores
// met with nothing saved) and the saves still open at its end once those are
// put in front. Inline image data are passed over; tokens never span streams.
struct SaveBalance {
    int missing = 0;
    int open = 0;
};

// Reads on from just after the ID operator. The image bytes may contain lone q and Q characters,
// which would upset the count if they were scanned as tokens.
void skipInlineImageData(IPFeed* feed)
{
    // The data run to an EI that stands between white space (or the end).
    int previous = ' ';
    for (int c = ipFeedGetc(feed); c >= 0; previous = c, c = ipFeedGetc(feed)) {
        if (c != 'E' || !ipIsWhiteSpace(previous))
            continue;
        int d = ipFeedGetc(feed);
        if (d < 0)
            return;
        if (d != 'I') {
            // The character is put back because it may itself be the E of the real end mark.
            ipFeedUnget(feed, d);
            continue;
        }
        int after = ipFeedGetc(feed);
        if (after < 0 || ipIsWhiteSpace(after))
            return;
        ipFeedUnget(feed, after);
        c = 'I';
    }
}

// Counts the q and Q operators over the streams as one sequence, with the depth carried from one
// stream to the next. Array elements that are not streams are passed over here;
// plagePageCreateContentsStream rejects them when it builds the new array.
SaveBalance contentSaveBalance(IPDoc* doc, IPObj* contents)
{
    SaveBalance balance;
    IPObj* resolved = contents ? ipDocResolveValueQuiet(doc, contents) : nullptr;
    std::vector<IPStream*> streams;
    if (resolved && resolved->type == IPOBJ_STREAM)
        streams.push_back(resolved->v.stream);
    else if (resolved && resolved->type == IPOBJ_ARRAY)
        for (int i = 0; i < ipArrayGetCount(resolved->v.array); i++)
            if (IPStream* part = contentStream(doc, ipArrayGet(resolved->v.array, i)))
                streams.push_back(part);
    IPParseContext* ctx = ipDocGetParseContext(doc);
    // The depth may go below zero, and its lowest value tells how many restores found nothing
    // saved.
    long depth = 0, lowest = 0;
    for (IPStream* stream : streams) {
        int64_t size = 0;
        uint8_t* data = loadStreamToBuffer(stream, &size);
        IPFeed* feed = data ? ipMemFeedCreateBytes(data, static_cast<size_t>(size)) : nullptr;
        std::free(data);
        for (int length; feed && ctx && (length = ipScanToken(ctx, feed)) > 0;) {
            const char* token = ctx->scratch;
            if (length == 1 && token[0] == 'q')
                depth++;
            else if (length == 1 && token[0] == 'Q')
                lowest = std::min(lowest, --depth);
            else if (length == 2 && token[0] == 'I' && token[1] == 'D')
                skipInlineImageData(feed);
        }
        if (feed)
            ipFeedClose(feed);
    }
    // The count is best effort: a stream that cannot be read adds nothing, and its error is
    // dropped.
    olkClearError();
    // For the operators Q q q the depth runs -1, 0, 1 with a lowest of -1, giving 1 missing and 2
    // open. The upper bound keeps both counts within int.
    balance.missing = static_cast<int>(std::min(-lowest, long(INT_MAX / 4)));
    balance.open = static_cast<int>(std::min(depth - lowest, long(INT_MAX / 4)));
    return balance;
}

// Rebuilds Contents as a stream of saves, the old streams, and a stream that restores, then draws
// the form. Needs settings->placedBox from ipPagePlaceMatrix when a border is wanted, and the form
// already entered under formName.
int plagePageCreateContentsStream(IPPage* target, const IPMatrix* m, const std::string& formName,
    IPPlaceSettings* settings)
{
    IPDoc* doc = target->doc;
    // The old content runs between saves and restores of its own, with the
    // saves it lacks added in front, so that whatever it leaves on the stack
    // is undone and the placed form starts from the page's default state.
    SaveBalance balance = contentSaveBalance(doc, ipDictGetQuietStr(target->dict, "Contents", -1));
    std::string first, second;
    // Both loops run once more than the count, for the pair that encloses the old content. With 1
    // missing and 2 open, two q go in front and three Q behind: 2 - 1 + 2 - 3 = 0.
    for (int i = 0; i <= balance.missing; i++)
        first += "q\n";
    for (int i = 0; i <= balance.open; i++)
        second += "Q\n";
    bool crop = !rectIsEmpty(&settings->crop);
    if (crop) {
        OLKRect c = rectNormalised(&settings->crop);
        // The clip gets a save of its own around everything drawn after it, border included; n
        // ends the path without painting it. The matching Q is the last thing in the stream.
        second += "q\n" + rectPath(c) + "W*\nn\n";
    }
    second += "q\n";
    second += std::string(olkFloatToStrPrecise(m->a)) + " " + num(m->b) + " " + num(m->c) + " " +
        olkFloatToStrPrecise(m->d) + " " + num(m->e) + " " + num(m->f) + " cm";
    float opacity = settings->opacity;
    // An opacity near 1 needs no graphics state, and one near 0 is treated as not set, so the page
    // is then drawn opaque.
    if (std::fabs(opacity - 1.0f) >= 0.0005f && std::fabs(opacity) >= 0.0005f) {
        IPDict* gs = ipDocCreateOpacityExtGState(target, 0, opacity);
        IPDict* resources = gs ? ownResources(target) : nullptr;
        IPObj value;
        IPName* name = resources
            ? ipResDictAddTmpRes(resources, doc, ipObjSetRef(ipDictGetObjRef(gs), &value), "ExtGState", 0)
            : nullptr;
        // The temporary entry must be flushed into the resources, because the gs operator written
        // next refers to it by name.
        if (!name || ipResDictFlushTmpRes(resources))
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "plagePageCreateContentsStream gSaveDict: %s",
                "no graphics-state name");
        second += std::string("\n/") + ipNameGetStr(name) + " gs";
    }
    // The inner pair encloses the Do, and the last Q undoes the placing matrix and the opacity.
    second += "\nq\n/" + formName + " Do\nQ\nQ\n";
    // The border follows the restores, so its width and rectangle are in page units and are not
    // scaled with the placed page.
    if (settings->border) {
        second += std::string("q\n0 G\n") + num(settings->borderWidth) + " w\n" +
            rectPath(rectNormalised(&settings->placedBox)) + "S\nQ\n";
    }
    if (crop)
        second += "Q\n";
    IPStream* before = streamFromText(doc, first, "plagePageCreateContentsStream");
    IPStream* after = before ? streamFromText(doc, second, "plagePageCreateContentsStream") : nullptr;
    if (!after)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPArray* contents = ipArrayCreate(doc, 0);
    if (!contents)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    if (int rc = ipArrayAppend(contents, ipObjSetRef(ipStreamGetObjRef(before), &value)))
        return rc;
    IPObj* old = ipDictGetQuietStr(target->dict, "Contents", -1);
    IPObj* resolved = old ? ipDocResolveValueQuiet(doc, old) : nullptr;
    if (resolved && resolved->type == IPOBJ_STREAM) {
        // An old stream of length zero is left out of the new array.
        if (resolved->v.stream->length > 0)
            if (int rc = ipArrayAppend(contents, old))
                return rc;
    } else if (resolved && resolved->type == IPOBJ_ARRAY) {
        int count = ipArrayGetCount(resolved->v.array);
        for (int i = 0; i < count; i++) {
            IPObj* item = ipArrayGet(resolved->v.array, i);
            if (!contentStream(doc, item))
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams");
            if (int rc = ipArrayAppend(contents, item))
                return rc;
        }
    }
    if (int rc = ipArrayAppend(contents, ipObjSetRef(ipStreamGetObjRef(after), &value)))
        return rc;
    // The entry is replaced last; a failure in the steps above leaves the page with its old
    // Contents.
    if (int rc = ipDictPut(target->dict, ipNameIntern("Contents"), ipObjSetArray(contents, &value)))
        return rc;
    target->placementWord = 1;
    ipDocSetModified(doc);
    return 0;
}

// Runs the form path from start to end. The steps are chained through rc, each skipped once an
// earlier one has failed, so that the source record and the target page are released at one place
// whatever happened.
int ipPagePlaceFromFile(IPPlaceSettings* settings)
{
    if (!settings || !settings->doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipPagePlaceFromFile");
    IPDoc* doc = settings->doc;
    IPPage* target = ipDocLoadPage(doc, settings->pageIndex);
    if (!target)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int rc = 0;
    // Edits waiting in the object list are written first: the placing works
    // on the page's content streams.
    if (ipPageIsEdited(target))
        rc = ipPageStreamModify(target);
    IPPage* source = nullptr;
    if (!rc) {
        // The error is cleared first so that one left from earlier work is not taken for a failure
        // of this load.
        olkClearError();
        source = ipDocLoadPageFromFile(doc, settings->sourcePath.c_str(), settings->sourcePage, 1);
        if (!source)
            rc = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot open %s", settings->sourcePath.c_str());
    }
    IPMatrix m;
    if (!rc)
        rc = ipPagePlaceMatrix(&m, target, source, settings);
    IPStream* form = nullptr;
    if (!rc) {
        IPObj* contents = ipDictGetQuietStr(source->dict, "Contents", -1);
        IPObj* resolved = contents ? ipDocResolveValueQuiet(doc, contents) : nullptr;
        if (resolved && resolved->type == IPOBJ_STREAM) {
            form = resolved->v.stream;
        } else if (resolved && resolved->type == IPOBJ_ARRAY) {
            IPArray* parts = resolved->v.array;
            // A single part is used as it stands; decoding and writing it anew is needed just for
            // joining.
            if (ipArrayGetCount(parts) == 1) {
                form = contentStream(doc, ipArrayGet(parts, 0));
                if (!form)
                    rc = OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams");
            } else {
                form = placePageCombineContentsArray(doc, parts);
            }
        } else {
            // A page without content places an empty form.
            form = streamFromText(doc, "", "placePageCombineContentsArray");
            if (!form && !olkGetError())
                form = placePageCombineContentsArray(doc, ipArrayCreate(doc, 0));
        }
        if (!form && !rc)
            rc = olkErrorOr(OLK_E_SYNTAX);
    }
    std::string name;
    if (!rc)
        rc = ipPagePlaceFormXObject(target, source, form, settings, &name);
    if (!rc)
        rc = plagePageCreateContentsStream(target, &m, name, settings);
    // The parsed object list describes the old content and no longer matches the new Contents, so
    // it is dropped and the page will be parsed again when needed.
    if (!rc && target->parsed)
        ipPageUnparse(target);
    if (source)
        ipPageRecordFree(source);
    ipPageRelease(target);
    return rc;
}

// ---------------------------------------------------------------------------
// The object way

void ipPageMarkPatternPaths(IPPage* page, IPVis* first)
{
    (void)first;
    // Paths painted with patterns are rewritten with the page: marking the
    // page edited covers them.
    if (page)
        ipPageSetEdited(page);
}

// Wraps the run of placed objects first to last in one form object and leaves it in
// target->watermarkForm. For stamps the form is cached in the settings, so that stamping many
// pages with the same settings can share one form instead of making one per page.
int ipPlaceMakeWatermarkForm(IPPage* target, IPVis* first, IPVis* last, IPPlaceSettings* settings)
{
    IPDoc* doc = target->doc;
    OLKRect crop;
    ipPageGetCropBox(target, &crop);
    int rotation = ipPageGetRotation(target);
    IPStream* existing = nullptr;
    // The cached form fits just pages with the same CropBox, within 0.0005, and the same rotation.
    // On a mismatch a new form is made and takes its place in the cache.
    if (settings->stampMode && settings->cachedForm && settings->cachedValid) {
        const OLKRect& c = settings->cachedCropBox;
        bool stale = std::fabs(c.left - crop.left) >= 0.0005f || std::fabs(c.right - crop.right) >= 0.0005f ||
            std::fabs(c.top - crop.top) >= 0.0005f || std::fabs(c.bottom - crop.bottom) >= 0.0005f ||
            settings->cachedRotation != rotation;
        if (!stale)
            existing = settings->cachedForm;
    }
    // The key is overwritten after the comparison above; doing it earlier would make the cached
    // form match whatever page is at hand.
    settings->cachedCropBox = crop;
    settings->cachedRotation = rotation;
    settings->cachedValid = 1;
    IPDict* resources = ownResources(target);
    if (!resources)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPVisForm* group = ipFormCreateFromVisRun(doc, target, resources, first, last, existing, settings->stampMode != 0);
    if (!group)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Unlike the form path, an opacity of 0 is applied here as given.
    if (std::fabs(settings->opacity - 1.0f) >= 0.0005f)
        if (int rc = ipVisSetOpacity(target, group, settings->opacity))
            return rc;
    // A reused form already carries the mark, so just a new one is marked and cached.
    if (settings->stampMode && !existing) {
        IPObj* formValue = ipDocResolveRef(doc, group->formRef);
        if (formValue && formValue->type == IPOBJ_STREAM) {
            if (int rc = ipDictPutNameStr(ipStreamGetDict(formValue->v.stream), "OrlecWatermark", "OrlecWatermark"))
                return rc;
            settings->cachedForm = formValue->v.stream;
        }
    }
    if (settings->stampMode)
        group->locked = 1;
    target->watermarkForm = group;
    // The caller's area is updated to the box the form really covers, except for tiling.
    if (settings->targetArea && settings->fit != IP_PLACE_FIT_TILE)
        *settings->targetArea = *ipVisGetBBox(group);
    return 0;
}

namespace {

// Fit kind 4 without an area: the tile of the source box's size on the grid
// through the tile origin whose lower-left corner is the last one at or
// before the CropBox's.
OLKRect firstTile(IPPage* target, const OLKRect& turned, const IPPlaceSettings* settings)
{
    OLKRect crop;
    ipPageGetCropBox(target, &crop);
    rectNormalise(&crop);
    // The grid is computed in double, so that many tile steps from the origin do not add up
    // rounding errors before the result goes back to float.
    double w = rectWidth(turned), h = rectHeight(turned);
    double left = crop.left, bottom = crop.bottom;
    if (w > 0 && h > 0 && rectIsFinite(&crop)) {
        // floor rounds down for negative values too, which keeps the corner at or before the
        // CropBox's. With origin 10 and width 100, a CropBox edge at 250 gives 10 + 2 * 100 = 210,
        // and an edge at 0 gives 10 - 100 = -90.
        left = settings->tileX + std::floor((crop.left - settings->tileX) / w) * w;
        bottom = settings->tileY + std::floor((crop.bottom - settings->tileY) / h) * h;
    }
    return OLKRect {static_cast<float>(bottom + h), static_cast<float>(left), static_cast<float>(bottom),
        static_cast<float>(left + w)};
}

// Unlinks, from the unlinked chain first .. *last, the objects drawn wholly
// outside the box; the chain's new first object (*last follows), NULL when
// nothing is left.
IPVis* cutOutside(IPVis* first, IPVis** last, const OLKRect& box)
{
    IPVis* head = nullptr;
    IPVis* tail = nullptr;
    for (IPVis* v = first; v;) {
        IPVis* next = v->next;
        OLKRect b = rectNormalised(&v->bbox);
        // Objects that do not count for bounds have no meaningful position to test, so they are
        // kept wherever they are.
        bool keep = !ipVisCountsForBounds(v) || (rectsOverlapHorizontally(&b, &box) && rectsOverlapVertically(&b, &box));
        if (keep) {
            v->prev = tail;
            if (tail)
                tail->next = v;
            else
                head = v;
            tail = v;
        }
        // The link is cut for kept and dropped objects alike; a kept one is linked again when the
        // next kept one is found, so the chain ends properly at the tail.
        v->next = nullptr;
        v = next;
    }
    *last = tail;
    return head;
}

bool isSelectGroup(const IPVis* vis)
{
    return ipVisIsGroup(vis) && static_cast<const IPVisGroup*>(vis)->groupKind == IP_GROUP_SELECT;
}

// The source page's transparency group goes along with its objects when the
// target has none: their blending then means what it meant on their page.
int copyPageGroup(IPPage* target, IPPage* source)
{
    if (ipDictFindEntryStr(target->dict, "Group"))
        return 0;
    IPObj* group = ipDictGetQuietStr(source->dict, "Group", -1);
    olkClearError();
    return group ? ipDictPut(target->dict, ipNameIntern("Group"), group) : 0;
}

// The placing matrix of the object way and the area it fills: the caller's
// area, the first tile, or a rectangle of the source's proportions centred
// on the CropBox.
int objectPlaceMatrix(IPMatrix* m, IPPage* target, IPPage* source, IPPlaceSettings* settings, OLKRect* area)
{
    // The defaults for a missing area are set in a copy, so the caller's fit, alignment and area
    // pointer do not change because of them.
    IPPlaceSettings fitted = *settings;
    if (!settings->targetArea) {
        IPMatrix turn;
        OLKRect turned, crop;
        if (int rc = turnedSourceBox(target, source, settings, &turn, &turned))
            return rc;
        if (settings->fit == IP_PLACE_FIT_TILE) {
            *area = firstTile(target, turned, settings);
        } else {
            ipPlaceFitRect(area, ipPageGetCropBox(target, &crop), &turned);
            // The rectangle already has the source's proportions, so fitting inside fills it.
            // dontEnlarge is switched off because it could keep a small page at its own size
            // instead.
            fitted.fit = IP_PLACE_FIT_INSIDE;
            fitted.alignH = fitted.alignV = 0;
            fitted.dontEnlarge = 0;
        }
        fitted.targetArea = area;
    }
    if (int rc = ipPagePlaceMatrix(m, target, source, &fitted))
        return rc;
    settings->placedBox = fitted.placedBox;
    if (settings->targetArea)
        settings->fit = fitted.fit;
    return 0;
}

} // namespace

// Copies the source's objects into the target's list, then moves them into place and makes them
// one object. With insertOnly they stay at their source coordinates and are not grouped, and the
// placed results other than placedGroup are left as they were.
int ipPagePlaceObjects(IPPage* target, IPPage* source, IPPlaceSettings* settings, int insertOnly)
{
    if (!target || !source || !settings)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipPagePlaceObjects");
    settings->placedGroup = nullptr;
    int status = 0;
    IPVis* sourceFirst = ipPageGetFirstVisObj(source, &status);
    if (status)
        return status;
    if (int rc = ipPageParse(target); rc && !target->parsed)
        return rc;
    IPMatrix m;
    ipMatrixSetIdentity(&m);
    OLKRect area {};
    if (!insertOnly)
        if (int rc = objectPlaceMatrix(&m, target, source, settings, &area))
            return rc;
    // Cancelling is asked about before the objects are copied and linked in, so a cancelled call
    // adds nothing to the page.
    if (settings->cancel && settings->cancel(settings->cancelArgument))
        return olkErrorOr(OLK_E_CANCEL);
    // A page that draws nothing is a success with placedGroup left NULL.
    if (!sourceFirst)
        return 0;
    // The copies are made in the target's arena, so that they last as long as the page they now
    // belong to.
    IPVis* copy = ipVisListCopy(target, target->arena, sourceFirst);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Off their page, Type 3 glyphs no longer find the page's resources.
    if (int rc = ipDocGiveType3Resources(source, copy, nullptr))
        return rc;
    IPVis* last = copy;
    while (last->next)
        last = last->next;
    if (usesContentsBox(settings)) {
        // The cut happens before the transform, while the copies and the box are both still in
        // source coordinates. When nothing is left the call ends successfully.
        copy = cutOutside(copy, &last, sourceBoxOf(source, settings));
        if (!copy)
            return 0;
    }
    // This will be the object just in front of the inserted run; the clip further down needs it as
    // the run's lower boundary.
    IPVis* before = nullptr;
    if (settings->replace) {
        before = settings->replace->prev;
        // The new chain goes in behind the replaced object before that is deleted, so it takes
        // over the same place in the drawing order. The pointer in the settings is then cleared,
        // as its object is gone.
        ipPageInsertVisChainAfter(target, settings->replace, copy, last);
        ipPageDeleteVisObj(target, settings->replace);
        settings->replace = nullptr;
    } else if (settings->behind) {
        // Earlier objects are drawn first, so inserting right after the list head puts the page
        // behind the existing content.
        before = &target->head;
        ipPageInsertVisChainAfter(target, &target->head, copy, last);
    } else {
        before = ipPageGetLastTopObj(target);
        if (!before)
            before = &target->head;
        ipPageInsertVisChainAfter(target, before, copy, last);
    }
    if (settings->mergeFonts)
        ipDocRelinkTextFonts(target, copy);
    olkClearError();
    if (int rc = ipDocMergeFontList(target, copy))
        return rc;
    ipPageSetEdited(target);
    if (int rc = copyPageGroup(target, source))
        return rc;
    if (!insertOnly) {
        float sx = 1, sy = 1;
        // The transform takes a single scale number next to the matrix. The geometric mean serves
        // for uneven scales: 2 and 8 give 4.
        ipMatrixGetScale(&m, &sx, &sy);
        // The object after the run is noted now, because the clip may replace the run and change
        // its last object.
        IPVis* stop = last->next;
        if (int rc = ipVisListTransform(target, copy, stop, &m, std::sqrt(std::fabs(sx * sy))))
            return rc;
        OLKRect box;
        ipVisListGetBBox(target, copy, stop, &box, nullptr, 1, 1);
        const OLKRect& placed = settings->placedBox;
        // Objects can reach past the page box they came from, and a difference over 0.1 in one
        // edge calls for a clip to the placed box. Stamps and contents-box placements are left
        // unclipped.
        bool differs = std::fabs(box.left - placed.left) > 0.1f || std::fabs(box.right - placed.right) > 0.1f ||
            std::fabs(box.top - placed.top) > 0.1f || std::fabs(box.bottom - placed.bottom) > 0.1f;
        if (differs && !settings->stampMode && !settings->contentsBBox) {
            IPVis* clip = ipVisListClipToRect(target, before, stop, &placed, 0);
            // The clip object now stands for the whole run, so both ends point to it. If no clip
            // is made the run stays as it is.
            if (clip)
                copy = last = clip;
        }
        // The run is recorded before it is grouped or wrapped in a form.
        settings->firstInserted = copy;
        settings->lastInserted = last;
        if (settings->asForm || settings->stampMode) {
            if (int rc = ipPlaceMakeWatermarkForm(target, copy, last, settings))
                return rc;
            settings->placedGroup = target->watermarkForm;
        } else {
            // The placed objects move and select as one.
            IPVis* group = copy == last && isSelectGroup(copy) ? copy : ipPageGroupRun(target, copy, last);
            if (!group)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // A run that is already one selection group is used as it is, which avoids a group
            // holding nothing but another group.
            settings->placedGroup = group;
            if (settings->targetArea)
                *settings->targetArea = placed;
        }
    }
    ipPageMarkPatternPaths(target, copy);
    return 0;
}

// Hands the source page to the document after its objects were placed, in place of freeing it,
// because the copies still depend on it.
void ipPageKeepPlacedSource(IPDoc* doc, IPPage* source)
{
    if (!source)
        return;
    source->useCount = 1;
    // Without room to keep it the record is left (a leak) rather than freed
    // under the copies.
    if (ipDocKeepPage(doc, source))
        olkClearError();
}

// Behaves exactly like ipPagePlaceObjects, with the same arguments and result.
int ipPagePlaceObjectsNoGuides(IPPage* target, IPPage* source, IPPlaceSettings* settings, int insertOnly)
{
    return ipPagePlaceObjects(target, source, settings, insertOnly);
}

// Turns a page's content by moving its objects rather than by setting a page rotation. The
// selection passed in is used as a tool: what it held is dropped and it comes back empty once the
// objects have been selected, even if the turn fails.
int ipPageRotateObjects(IPSelect* sel, IPPage* page, int degrees)
{
    if (!sel || !page)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipPageRotateObjects");
    OLKRect crop, media;
    ipPageGetCropBox(page, &crop);
    ipPageGetMediaBox(page, &media);
    if (int rc = ipPageParse(page); rc && !page->parsed)
        return rc;
    ipSelectClear(sel);
    if (int rc = ipSelectAll(sel, page))
        return rc;
    OLKPoint centre;
    rectGetCentre(&centre, &crop);
    // The objects turn about the CropBox's centre; a page without objects skips the turn but still
    // gets its boxes changed.
    int rc = ipSelectGetCount(sel) ? ipSelectRotate(sel, &centre, degToRad(-degrees), page) : 0;
    ipSelectClear(sel);
    if (rc)
        return rc;
    // Half turns leave the boxes' shape as it was, so just other angles exchange width and height.
    if (degrees % 180 != 0) {
        for (OLKRect* box : {&crop, &media}) {
            OLKPoint c;
            rectGetCentre(&c, box);
            // The box keeps its centre and swaps its sides: 600 by 800 at the origin has its
            // centre at 300, 400 and becomes left -100, right 700, bottom 100, top 700.
            float halfW = rectWidth(*box) / 2, halfH = rectHeight(*box) / 2;
            *box = OLKRect {c.y + halfW, c.x - halfH, c.y - halfW, c.x + halfH};
        }
        if (int r = ipPageStoreMediaBox(page, &media))
            return r;
        if (int r = ipPageStoreCropBox(page, &crop))
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Form-field names

char* ipFieldCopyName(IPField* field, char* buffer, size_t size)
{
    // Without a buffer nothing is written. Otherwise the buffer is emptied first, so a missing
    // field gives an empty string and the result is a terminated string in that case too.
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    if (!field)
        return buffer;
    // The stored name is preferred and is cut to the buffer's size; an empty one means the name
    // has to be worked out from the widget.
    if (field->name[0])
        std::snprintf(buffer, size, "%s", field->name);
    else
        ipFieldGetNameInto(field->widget, buffer, size);
    return buffer;
}

// Returns a heap copy that the caller releases with free; a missing field gives an empty string,
// not NULL.
char* ipFieldDupName(IPField* field)
{
    char buffer[IP_FIELD_NAME_MAX + 1];
    return strdup(ipFieldCopyName(field, buffer, sizeof buffer));
}

// Tells whether a list of names and references selects the field. With exclude set the list names
// the fields to leave out and the answer is turned round, so an empty or missing list gives 0
// without exclude and 1 with it.
int ipFieldListHas(IPDict* field, const char* name, IPArray* list, int count, int exclude)
{
    uint32_t ref = field ? ipDictGetObjRef(field) : 0;
    bool listed = false;
    // The count given is cut to the array's real length, so a larger count does no harm.
    int n = list ? std::min(count, ipArrayGetCount(list)) : 0;
    for (int i = 0; i < n && !listed; i++) {
        IPObj* item = ipArrayGet(list, i);
        if (!item)
            continue;
        // Strings are compared by whole length and bytes, so an entry for a parent name does not
        // match its children. References are compared by object number, and a field without one
        // matches no reference.
        if (item->type == IPOBJ_STRING && name) {
            int length = 0;
            const char* text = ipObjGetString(item, &length);
            listed = text && static_cast<size_t>(length) == std::strlen(name) && std::memcmp(text, name, length) == 0;
        } else if (item->type == IPOBJ_REF) {
            listed = ref && item->v.ref == ref;
        }
    }
    return listed != (exclude != 0) ? 1 : 0;
}
