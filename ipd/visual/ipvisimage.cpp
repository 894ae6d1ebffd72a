// Image objects: filling one from its dictionary (with the shared sample
// description of the XObject's PicInfo entry), inline images (BI ID EI), the
// PicInfo bookkeeping of a page, and the accessors of image objects.
#include "ipimage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipscan.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipvisualpriv.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ipvis;

namespace {

// Key under which an XObject's dictionary points to the IPImageInfo of the image object that first
// described it. ipImageInitFromDict writes and reads the entry, and forgetPicInfo takes it out.
// The pointer leads into that image object itself, so the entry must be gone before the object's
// storage is.
const char kPicInfo[] = "PicInfo";

// An image has its dictionary through the XObject stream or through the inline stream; ipOpID
// leaves xobject null for inline images, so the second case is theirs. Null when neither is set.
IPDict* imageDict(const IPVisImage* img)
{
    if (img->xobject)
        return ipStreamGetDict(img->xobject);
    return img->inlineStream ? ipStreamGetDict(img->inlineStream) : nullptr;
}

// The first of the keys present (references resolved), without leaving an error.
IPObj* firstOf(IPDict* dict, const char* key, const char* abbreviation, int type)
{
    if (IPObj* v = ipDictGetQuietStr(dict, key, type))
        return v;
    return abbreviation ? ipDictGetQuietStr(dict, abbreviation, type) : nullptr;
}

// Width or Height: the integer, else the real raised to the next whole
// number; 1 .. 2^31 - 1.
int readSize(IPDict* dict, const char* key, const char* abbreviation, int32_t* out)
{
    // An integer is looked for under both spellings before a real is tried under either.
    IPObj* v = firstOf(dict, key, abbreviation, IPOBJ_INT);
    double size = 0;
    if (v) {
        size = v->v.i;
    } else if ((v = firstOf(dict, key, abbreviation, IPOBJ_REAL)) != nullptr) {
        double whole = std::trunc(static_cast<double>(v->v.r));
        // 99.2 truncates to 99 and becomes 100, while 100.0 equals its truncation and stays 100.
        size = whole != v->v.r ? whole + 1 : whole;
    } else {
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", abbreviation);
    }
    // Written as a negated comparison so that a NaN fails it too. The upper bound must hold before
    // the cast to int32_t below.
    if (!(size >= 1) || size > INT_MAX)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    *out = static_cast<int32_t>(size);
    return 0;
}

// True when the filter, or any one filter of an array, has the given name. The abbreviation may be
// null, in which case just the full name counts.
bool filterIs(IPDoc* doc, IPStream* stream, const char* name, const char* abbreviation)
{
    IPObj* filter = ipStreamGetFilter(doc, stream);
    auto matches = [&](const IPObj* v) {
        if (!v || v->type != IPOBJ_NAME || !v->v.name)
            return false;
        return std::strcmp(v->v.name->text, name) == 0
            || (abbreviation && std::strcmp(v->v.name->text, abbreviation) == 0);
    };
    if (!filter)
        return false;
    if (filter->type == IPOBJ_ARRAY) {
        for (int i = 0; i < ipArrayGetCount(filter->v.array); i++)
            if (matches(ipArrayGet(filter->v.array, i)))
                return true;
        return false;
    }
    return matches(filter);
}

// An image paints the unit square, so its outline is that square taken through the matrix. With a
// matrix of 200 0 0 100 50 60 the corners become (50,60), (50,160), (250,160) and (250,60), and
// the bounding box spans 50 to 250 by 60 to 160. The matrix, quad and box are set together here so
// that they agree.
void placeUnitSquare(IPVisImage* img, const IPMatrix& ctm)
{
    img->info.matrix = ctm;
    OLKQuad unit {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    ipQuadTransform(&img->quad, &ctm, &unit);
    ipQuadGetBBox(&img->bbox, &img->quad);
}

// Records the fill colour current at the time of painting, which an image mask is painted with. A
// colour that can't be converted is no reason to refuse the image: the error is cleared and the
// packed value, which starts at 0, is used.
void takeFill(IPPage* page, IPVisImage* img)
{
    img->info.fillColour = page->gstate.fill;
    uint32_t rgb = 0;
    if (ipColourToRGBPacked(page, &rgb, &page->gstate.fill))
        olkClearError();
    img->info.fillRGB = rgb;
}

// Whether the page's objects may own PicInfo entries: not while its content
// is read into an arena of someone else's (pattern cells, appearances).
bool mayOwnPicInfo(IPPage* page)
{
    return page && !page->foreignArena;
}

// Removes the PicInfo entry if it points at this very object's info. An image that took a copy of
// the description has its own info at another address, so calling this for it leaves the owner's
// entry in place.
void forgetPicInfo(IPVisImage* img)
{
    IPDict* dict = img->xobject ? ipStreamGetDict(img->xobject) : nullptr;
    IPName* key = ipNameLookup(kPicInfo);
    IPDictEntry* e = dict && key ? ipDictFindEntry(dict, key) : nullptr;
    if (e && e->value.type == IPOBJ_OPERATOR && e->value.v.ptr == &img->info)
        ipDictDelete(dict, key);
}

} // namespace

// Fills an image object from its stream's dictionary and the page's current graphics state. An
// XObject with a PicInfo entry takes the short way: copy, place, return. Otherwise the dictionary
// is read and checked in full, and the result is published as a PicInfo entry at the very end, so
// a description that failed a check is never shared. Returns 0 or an error code; on an error the
// object may be partly filled and must not be used.
int ipImageInitFromDict(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* resourceName)
{
    IPVisImage* img = asImage(image);
    IPPage* page = ctx ? ctx->page : nullptr;
    if (!img || !stream || !page)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    bool inlineImage = image->kind == IP_VIS_INLINE_IMAGE;
    // The inline kind is noted first because it is overwritten here; ipOpID sets it back once the
    // samples are in.
    image->kind = IP_VIS_IMAGE;
    if (int rc = ipVisTakeParseState(page, image, nullptr))
        return rc;
    ipObjSetStream(stream, &img->imageStream);
    img->resName = resourceName;
    if (!inlineImage)
        img->xobject = stream;
    IPDict* dict = ipStreamGetDict(stream);
    IPDoc* doc = page->doc;
    const IPMatrix& ctm = page->gstate.ctm;

    // The same XObject painted again shares the first object's description.
    IPName* picKey = ipNameLookup(kPicInfo);
    IPDictEntry* pic = !inlineImage && picKey ? ipDictFindEntry(dict, picKey) : nullptr;
    // The pointer is followed just for an entry of operator type, the type the code below stores;
    // a PicInfo value of another type is passed over and the dictionary is read instead.
    if (pic && pic->value.type == IPOBJ_OPERATOR && pic->value.v.ptr) {
        // The copy includes the data pointer, so both objects use one IPImageData. Matrix, outline
        // and fill belong to the single painting and are set anew below.
        img->info = *static_cast<const IPImageInfo*>(pic->value.v.ptr);
        // A nonzero heldHeight or heldWidth replaces the height or width in the copy and is then
        // cleared there. The owner's fields stay as they are.
        if (img->info.heldHeight) {
            img->info.height = img->info.heldHeight;
            img->info.heldHeight = 0;
        }
        if (img->info.heldWidth) {
            img->info.width = img->info.heldWidth;
            img->info.heldWidth = 0;
        }
        placeUnitSquare(img, ctm);
        takeFill(page, img);
        return 0;
    }

    // A record that no PicInfo entry shares lives with its object.
    bool shared = !inlineImage && mayOwnPicInfo(page);
    // Shared data go into the document's arena because objects on other pages may copy the pointer
    // and outlast this page. Data of a single object can stay in the page's arena.
    OLKChain* arena = shared ? doc->arena : page->arena;
    IPImageData* data = olkChainNew<IPImageData>(arena);
    if (!data)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Image data");
    img->info.data = data;
    data->decode[0] = -1.0f;
    if (int rc = readSize(dict, "Width", "W", &img->info.width))
        return rc;
    if (int rc = readSize(dict, "Height", "H", &img->info.height))
        return rc;
    if (IPObj* oc = ipDictGetQuietStr(dict, "OC", IPOBJ_DICT))
        image->layer = oc->v.dict;
    IPObj* mask = firstOf(dict, "ImageMask", "IM", IPOBJ_BOOL);
    data->imageMask = mask && mask->v.i ? 1 : 0;
    bool jpx = !inlineImage && filterIs(doc, stream, "JPXDecode", nullptr);
    IPObj* bits = firstOf(dict, "BitsPerComponent", "BPC", IPOBJ_INT);
    // JPEG 2000 data say their own depth; 8 until their header is read.
    int bpc = bits ? (bits->v.i & 0xff) : jpx ? 8 : 1;
    // A mask has one bit per sample whatever the dictionary says. The check of the depth is
    // skipped for JPEG 2000, whose depth comes from the codestream.
    if (data->imageMask) {
        bpc = 1;
    } else if (!jpx && bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data: %d bits per component", bpc);
    }
    data->bitsPerComponent = static_cast<uint8_t>(bpc);
    IPObj* given = data->imageMask ? nullptr : firstOf(dict, "ColorSpace", "CS", -1);
    // A mask counts as one grey component, which gives the row size its component count and lets
    // the Decode branch below read the mask's array.
    if (data->imageMask) {
        takeFill(page, img);
        data->colourSpace.family = IP_COLOUR_DEVICE_GRAY;
        data->colourSpace.count = 1;
    } else {
        // The space is copied to a local so that a missing ColorSpace can be loaded the same way,
        // as DeviceGray. For JPEG 2000 this is a stand-by until the header is read.
        IPObj space;
        if (given)
            space = *given;
        else
            ipObjSetName("DeviceGray", &space);
        if (int rc = ipColourSpaceLoad(page, &space, &data->colourSpace))
            return rc;
        if (space.type == IPOBJ_NAME)
            data->colourSpace.spaceName = space.v.name;
        else if (space.type == IPOBJ_ARRAY)
            data->colourSpace.spaceArray = space.v.array;
        int family = data->colourSpace.family;
        // Pattern and shading spaces can't describe samples, and a count below 1 would leave a row
        // without any size.
        if (family == IP_COLOUR_NONE || family == IP_COLOUR_PATTERN || family == IP_COLOUR_SHADING
            || data->colourSpace.count < 1)
            return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data: colour space");
    }
    int family = data->colourSpace.family;
    if (IPObj* decode = firstOf(dict, "Decode", "D", IPOBJ_ARRAY)) {
        // Only the first two numbers are read, and only for grey images and masks: [1 0] gives
        // decode[0] = 1 and decode[1] = 0, which reverses black and white. For other families the
        // array is left unread and decodePresent isn't set here.
        if (family == IP_COLOUR_DEVICE_GRAY || family == IP_COLOUR_CAL_GRAY) {
            for (int i = 0; i < 2; i++) {
                IPObj* item = ipArrayGet(decode->v.array, i);
                // A grey image whose Decode array has fewer than two entries is refused.
                if (!item)
                    return olkErrorOr(OLK_E_RANGE);
                if (ipObjToReal(&data->decode[i], item))
                    return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "image decode array\n");
            }
            data->decodePresent = 1;
        }
    }
    // Only the array form, a range of colours to leave out, is kept here. A mask given as a stream
    // is looked up by ipImageGetMask when asked for.
    if (IPObj* key = ipDictGetQuietStr(dict, "Mask", IPOBJ_ARRAY))
        data->colourKeyMask = key->v.array;
    placeUnitSquare(img, ctm);
    if (jpx) {
        // The codestream's own description where it can be read; the
        // dictionary's otherwise.
        if (ipJPXReadImageInfo(ipStreamGetFeed(stream), &img->info, given != nullptr))
            olkClearError();
    }
    // Row and image sizes must be countable in 64 bits.
    if (ipImageRowBytes(&img->info) <= 0)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    // The entry holds the address of this object's info, so the object also joins the page's list
    // of owners, which ipPageForgetImages walks to take the entries out again. If the entry can't
    // be stored, the image is still good; it just isn't shared, and the error is cleared below.
    if (shared) {
        IPObj entry;
        entry.type = IPOBJ_OPERATOR;
        entry.v.ptr = &img->info;
        if (ipDictPut(dict, ipNameIntern(kPicInfo), &entry) == 0) {
            img->nextPicInfoOwner = page->picInfoOwners;
            page->picInfoOwners = img;
        }
    }
    olkClearError();
    return 0;
}

// Makes an image object for an XObject outside the running content: the page's graphics state is
// lent to ipImageInitFromDict with an identity matrix and put back whether or not that succeeds.
// The object is returned without being appended to the page; null on failure.
IPVis* ipImageCreateFromXObject(IPPage* page, IPStream* stream)
{
    if (!page || !stream) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
        return nullptr;
    }
    IPVis* vis = ipVisCreate(page->arena, IP_VIS_IMAGE, ipParseContextGetOC(page->parseContext));
    if (!vis)
        return nullptr;
    IPGState saved = page->gstate;
    ipMatrixSetIdentity(&page->gstate.ctm);
    int rc = ipImageInitFromDict(page->parseContext, vis, stream, ipNameIntern(ipGStr("THE NAME")));
    page->gstate = saved;
    if (rc)
        return nullptr;
    auto* img = static_cast<IPVisImage*>(vis);
    // One unit per pixel: a 640 by 480 image gets the outline (0,0) to (640,480). This has to wait
    // until the size is known, hence the second placing.
    IPMatrix m {static_cast<float>(img->info.width), 0, 0, static_cast<float>(img->info.height), 0, 0};
    placeUnitSquare(img, m);
    return vis;
}

// Takes out the PicInfo entries that point into this page's image objects. It must run while those
// objects still exist, since both the list links and the infos lie inside them; afterwards a
// dictionary that outlives the page no longer leads to them.
void ipPageForgetImages(IPPage* page)
{
    if (!page)
        return;
    for (IPVisImage* img = page->picInfoOwners; img; img = img->nextPicInfoOwner)
        forgetPicInfo(img);
    page->picInfoOwners = nullptr;
}

// Releases the image's sample data and withdraws its PicInfo entry, if the entry is this object's.
// The next painting of that XObject then reads the dictionary afresh.
void ipImageVisFreeData(IPDoc* doc, IPVis* image)
{
    IPVisImage* img = asImage(image);
    if (!img)
        return;
    // Inline images' samples are held by the document too once drawn.
    ipImageDataRelease(doc, img->info.data);
    forgetPicInfo(img);
}

// ---------------------------------------------------------------------------
// Inline images

namespace {

bool isAsciiFilter(const IPObj* v)
{
    if (!v || v->type != IPOBJ_NAME || !v->v.name)
        return false;
    const char* t = v->v.name->text;
    return !std::strcmp(t, "AHx") || !std::strcmp(t, "ASCIIHexDecode") || !std::strcmp(t, "A85")
        || !std::strcmp(t, "ASCII85Decode");
}

// One ASCII filter anywhere in the array is enough. ipOpID uses the answer to decide how much of
// the line end after ID may be skipped.
bool hasAsciiFilter(const IPObj* filter)
{
    if (!filter)
        return false;
    if (filter->type != IPOBJ_ARRAY)
        return isAsciiFilter(filter);
    for (int i = 0; i < ipArrayGetCount(filter->v.array); i++)
        if (isAsciiFilter(&filter->v.array->items[i]))
            return true;
    return false;
}

// Reads up to `want` bytes into a buffer that grows with what arrives (never
// sized from the header), refusing more than the decode limit.
int readInline(IPFeed* feed, int64_t want, std::vector<uint8_t>* out)
{
    // The size asked for is checked before a byte is read, so an oversized image costs no memory.
    int64_t limit = ipGetDecodeLimit();
    if (want > limit)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: inline image of %lld bytes", static_cast<long long>(want));
    uint8_t chunk[4096];
    while (static_cast<int64_t>(out->size()) < want) {
        // Each read asks for no more than is still wanted: 10000 bytes come as at most 4096, 4096
        // and 1808. That keeps an unfiltered read from running past the image into the content
        // after it.
        int64_t left = want - static_cast<int64_t>(out->size());
        int n = ipFeedRead(feed, chunk, static_cast<int>(left < 4096 ? left : 4096));
        // Data that end early are not an error; the caller sees from the vector's size how much
        // came.
        if (n <= 0)
            break;
        out->insert(out->end(), chunk, chunk + n);
    }
    return 0;
}

// Consumes the content up to and including the EI that ends the data: "EI"
// after white space or the data, then white space or the end.
void skipToEI(IPFeed* feed)
{
    for (;;) {
        int c = ipFeedGetc(feed);
        if (c < 0)
            return;
        if (c == 'E') {
            int d = ipFeedGetc(feed);
            if (d < 0)
                return;
            if (d == 'I') {
                int after = ipFeedGetc(feed);
                if (after < 0 || ipIsWhiteSpace(after))
                    return;
                // "EI" followed by another byte is still data. That byte goes back because it may
                // be the E of the real end, as in "EIEI ".
                ipFeedUnget(feed, after);
                continue;
            }
            // The byte after a failed 'E' may itself begin "EI".
            ipFeedUnget(feed, d);
        }
    }
}

} // namespace

// Handles ID: closes the dictionary begun at BI, reads the samples through their filters straight
// from the content feed, moves past EI and appends the image to the page. Once the dictionary and
// feed are in hand, each way out first runs skipToEI, so that the parser never takes sample bytes
// for operators.
int ipOpID(IPParseContext* ctx)
{
    // The dictionary, closed as >> closes one.
    if (int rc = ipOpEndDict(ctx))
        return rc;
    IPObj dictValue;
    {
        IPObj* top = ipParseContextPop(ctx);
        if (!top)
            return olkGetError();
        dictValue = *top;
    }
    IPStream* content = ipParseContextCurrentStream(ctx);
    IPFeed* feed = ipStreamGetFeed(content);
    if (!feed)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Inline image outside a content stream");
    IPPage* page = ctx->page;
    IPDict* dict = dictValue.type == IPOBJ_DICT ? dictValue.v.dict : nullptr;
    IPDoc* doc = ctx->doc;
    // A throwaway stream, just enough for ipStreamGetFilter to find the filter of an inline image.
    // The filter is needed now because it decides how the end of the ID line is read, before the
    // real stream exists.
    IPStream temp {};
    temp.owner = doc;
    temp.dict = dict;
    temp.inlineImage = 1;
    IPObj* filter = dict ? ipStreamGetFilter(doc, &temp) : nullptr;

    // The end of the ID line.
    if (hasAsciiFilter(filter)) {
        // In ASCII data line ends carry no meaning, so all of them are skipped and the first other
        // byte is put back.
        int c;
        while ((c = ipFeedGetc(feed)) == '\r' || c == '\n') {
        }
        if (c >= 0)
            ipFeedUnget(feed, c);
    } else {
        // Binary data may begin with any byte, so just one separator is taken, or the pair CR LF.
        // After "ID " a first sample byte of 0x0A is kept.
        int c = ipFeedGetc(feed);
        if (c == '\r') {
            int d = ipFeedGetc(feed);
            if (d >= 0 && d != '\n')
                ipFeedUnget(feed, d);
        }
    }
    if (!page || !dict) {
        skipToEI(feed);
        return page ? OLK_SET_ERROR(OLK_E_SYNTAX, "Inline image without a dictionary")
                    : OLK_SET_ERROR(OLK_E_PARSE, "Inline image without a page");
    }

    auto* img = static_cast<IPVisImage*>(ipVisCreate(ctx->currentArena, IP_VIS_INLINE_IMAGE, ipParseContextGetOC(ctx)));
    if (!img) {
        skipToEI(feed);
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Inline image data");
    }
    IPStream* stream = ipStreamCreate(doc, page->arena);
    if (!stream) {
        skipToEI(feed);
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Inline image data");
    }
    ipStreamSetDict(stream, dict);
    ipStreamSetInline(stream, 1);
    // The object still has the inline kind here, which keeps ipImageInitFromDict from looking for
    // or leaving a PicInfo entry.
    int rc = ipImageInitFromDict(ctx, img, stream, nullptr);
    // With xobject null, the mask accessors return null for inline images and putPrivate refuses
    // them.
    img->xobject = nullptr;
    img->inlineStream = stream;
    int64_t row = rc == 0 ? ipImageRowBytes(&img->info) : 0;
    int64_t size = 0;
    // Tests that row times height fits in 64 bits before multiplying. The division is reached only
    // after a successful init, which guarantees a height of at least 1.
    if (rc == 0 && (row <= 0 || row > INT64_MAX / img->info.height))
        rc = OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    if (rc) {
        skipToEI(feed);
        return rc;
    }
    size = row * img->info.height;
    // The filters read from the content feed, taking no byte more than they use.
    ipStreamSetFeed(stream, feed);
    if (filter)
        rc = ipStreamAddFilters(stream, filter);
    ipStreamSetLength(stream, size);
    // A decoder this library does not have yet: the object stands without samples.
    bool unreadable = rc == 0 && stream->chainError == OLK_E_NOT_AVAILABLE;
    if (rc == 0 && stream->chainError && !unreadable)
        rc = ipStreamRewind(stream);
    stream->chainError = 0;
    stream->unavailableFilter = nullptr;
    IPFeed* top = ipStreamGetFeed(stream);
    // Walks from the last filter down to the content feed, leaving that one out. A decoder that
    // read ahead would swallow the EI and the operators after it, which are read from the same
    // feed.
    for (IPFeed* f = top; f && f != feed; f = f->source)
        ipFeedSetNoReadAhead(f, 1);
    // Only filter feeds are rewound. Without filters the top is the content feed itself, which
    // must keep its position.
    if (rc == 0 && top != feed)
        rc = ipFeedRewind(top, feed);
    std::vector<uint8_t> bytes;
    if (rc == 0 && !unreadable) {
        olkClearError();
        rc = readInline(top, size, &bytes);
        // A decoder that stops on bad data keeps what it gave.
        if (rc == 0)
            olkClearError();
    }
    // The filter feeds go, but the content feed stays, as the parser goes on reading from it.
    // Detaching it next keeps the image's stream from holding a feed that isn't its own.
    ipStreamFreeFeedsTo(stream, feed);
    ipStreamSetFeed(stream, nullptr);
    // Comes before the result is looked at, so that a failed read also leaves the feed after EI.
    skipToEI(feed);
    if (rc)
        return rc;
    IPImageData* data = img->info.data;
    if (!bytes.empty()) {
        // The vector ends with this call, so the samples are copied into the page's arena. With no
        // bytes at all, samples is left unset.
        data->samples = static_cast<uint8_t*>(olkChainMemdup(page->arena, bytes.data(), bytes.size()));
        if (!data->samples)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Inline image data");
    }
    data->byteCount = static_cast<int64_t>(bytes.size());
    ipImageApplyDecode(img, data->byteCount);
    // Restores the kind that ipImageInitFromDict changed; ipVisIsInlineImage goes by it. Appending
    // comes last, so a failed image never reaches the page.
    img->kind = IP_VIS_INLINE_IMAGE;
    return ipPageAppendVisObj(page, img);
}

// ---------------------------------------------------------------------------
// Accessors

IPImageInfo* ipImageGetInfo(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? &img->info : nullptr;
}

IPObj* ipImageGetStreamObj(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? &img->imageStream : nullptr;
}

IPDict* ipImageGetDict(const IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? imageDict(img) : nullptr;
}

// Prefers the converted samples where there are some. ipImageGetBPC reads the unconverted record,
// so take the depth from the record returned here when working with its samples.
IPImageData* ipImageGetSamples(IPImageInfo* info)
{
    if (!info || !info->data)
        return nullptr;
    return info->data->converted ? info->data->converted : info->data;
}

// 0 means that the object is no image or has no data yet.
int ipImageGetBPC(const IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img && img->info.data ? img->info.data->bitsPerComponent : 0;
}

IPObj* ipImageGetOPIDict(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? img->opiDict : nullptr;
}

IPName* ipImageGetResName(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? img->resName : nullptr;
}

IPVis* ipImageGetNextPiece(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img ? img->nextPiece : nullptr;
}

int ipVisIsInlineImage(const IPVis* vis)
{
    return vis && vis->kind == IP_VIS_INLINE_IMAGE ? 1 : 0;
}

// Gives the printed size in inches and the pixels per inch along the image's own sides. Each
// output pointer may be null; for an object that isn't an image all values are 0.
void ipImageGetResolution(IPVis* image, float* xdpi, float* ydpi, float* widthInches, float* heightInches)
{
    float xd = 0, yd = 0, wi = 0, hi = 0;
    if (IPVisImage* img = asImage(image)) {
        OLKRect box;
        if (img->nextPiece) {
            box = img->bbox;
        } else {
            OLKQuad q = img->quad;
            // A turned image has a bounding box larger than itself, so a copy of its quad is
            // turned back by its angle before it is measured. An image with further pieces is
            // measured by its box as it stands.
            double angle = quadGetAngle(&q);
            ipQuadRotateAbout(&q, -angle, 0, 0);
            ipQuadGetBBox(&box, &q);
        }
        wi = (box.right - box.left) / 72.0f;
        hi = (box.top - box.bottom) / 72.0f;
        // The full size counts where it is larger than the current one. 600 pixels over 144 units,
        // which is 2 inches, give 300 dpi; a side of no length gives 0 instead of a division by
        // zero.
        float w = static_cast<float>(img->info.fullWidth > img->info.width ? img->info.fullWidth : img->info.width);
        float h
            = static_cast<float>(img->info.fullHeight > img->info.height ? img->info.fullHeight : img->info.height);
        xd = wi != 0 ? w / wi : 0;
        yd = hi != 0 ? h / hi : 0;
    }
    if (xdpi)
        *xdpi = xd;
    if (ydpi)
        *ydpi = yd;
    if (widthInches)
        *widthInches = wi;
    if (heightInches)
        *heightInches = hi;
}

// The file name from the OPI dictionary without its folders and without a final ".lay". The string
// is sought in the file specification's F, then in F itself, then in ID. The caller owns the
// returned buffer, which comes from olkmalloc; null when there is no name.
char* ipImageGetOPIName(IPVis* image)
{
    IPObj* opi = ipImageGetOPIDict(image);
    if (!opi || opi->type != IPOBJ_DICT)
        return nullptr;
    IPObj* text = nullptr;
    if (IPObj* spec = ipDictGetQuietStr(opi->v.dict, "F", IPOBJ_DICT))
        text = ipDictGetQuietStr(spec->v.dict, "F", IPOBJ_STRING);
    if (!text)
        text = ipDictGetQuietStr(opi->v.dict, "F", IPOBJ_STRING);
    if (!text)
        text = ipDictGetQuietStr(opi->v.dict, "ID", IPOBJ_STRING);
    int length = text && text->v.string ? ipStringGetLength(text->v.string) : 0;
    if (length <= 0)
        return nullptr;
    std::string name(ipStringGetData(text->v.string), static_cast<size_t>(length));
    // Cuts at whichever separator comes last, so "Disk:art/photo.lay" leaves "photo.lay".
    size_t cut = name.find_last_of("/:\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        // Compares all that follows from the dot, so only an ending matches: "photo.v2.lay"
        // becomes "photo.v2", while "photo.lay.tif" stays whole.
        if (name.compare(dot, std::string::npos, ".lay") == 0) {
            name.resize(dot);
            break;
        }
    }
    if (name.empty())
        return nullptr;
    char* out = static_cast<char*>(olkmalloc(name.size() + 1, "opi image name"));
    if (out)
        std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

// A mask stream is returned for any image XObject. A colour key array is returned only for 1-bit
// images, unless wantArray asks for it at every depth.
IPObj* ipImageGetMask(IPVis* image, int wantArray)
{
    IPVisImage* img = asImage(image);
    if (!img || !img->xobject)
        return nullptr;
    IPDict* dict = ipStreamGetDict(img->xobject);
    if (IPObj* m = ipDictGetQuietStr(dict, "Mask", IPOBJ_STREAM))
        return m;
    IPObj* m = ipDictGetQuietStr(dict, "Mask", IPOBJ_ARRAY);
    if (m && (ipImageGetBPC(image) == 1 || wantArray))
        return m;
    return nullptr;
}

IPObj* ipImageGetSMask(IPVis* image)
{
    IPVisImage* img = asImage(image);
    return img && img->xobject ? ipDictGetQuietStr(ipStreamGetDict(img->xobject), "SMask", IPOBJ_STREAM) : nullptr;
}

const char* ipImageGetName(IPVis* image)
{
    IPObj* v = ipDictGetQuietStr(ipImageGetDict(image), "OrlecName", IPOBJ_NAME);
    return v && v->v.name ? v->v.name->text : nullptr;
}

// 1 stands for a dictionary without the key.
int ipImageGetScale(IPVis* image)
{
    IPObj* v = ipDictGetQuietStr(ipImageGetDict(image), "OrlecScale", IPOBJ_INT);
    return v ? v->v.i : 1;
}

// The value is a character code held as an integer; 'M' stands in when the key is absent, as 'C'
// does in ipImageGetAlignH.
int ipImageGetAlignV(IPVis* image)
{
    IPObj* v = ipDictGetQuietStr(ipImageGetDict(image), "OrlecAlignV", IPOBJ_INT);
    return v ? v->v.i : 'M';
}

int ipImageGetAlignH(IPVis* image)
{
    IPObj* v = ipDictGetQuietStr(ipImageGetDict(image), "OrlecAlignH", IPOBJ_INT);
    return v ? v->v.i : 'C';
}

// Builds a name from the page number and the image's place among the page's images, inline ones
// included: the third image of the page with index 0 is "image1-3". The buffer must hold 32 bytes.
// It is left empty when the object isn't an image found on the page. The name depends on position,
// so it changes when images are added or removed before this one.
void ipImageMakeDefaultName(IPPage* page, IPVis* image, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    if (!page || !asImage(image))
        return;
    int n = 0;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_IMAGE || v->kind == IP_VIS_INLINE_IMAGE) {
            n++;
            if (v == image) {
                std::snprintf(out, 32, "%s%d-%d", "image", page->pageIndex + 1, n);
                return;
            }
        }
    }
}

namespace {

// Searches a list of siblings and, through recursion, the select, clip and form groups among them.
// Groups of other kinds are not entered, and the depth limit bounds the recursion.
bool namedIn(IPVis* first, const char* name, int depth)
{
    for (IPVis* v = first; v; v = v->next) {
        if (asImage(v)) {
            const char* own = ipImageGetName(v);
            if (own && std::strcmp(own, name) == 0)
                return true;
        } else if (IPVisGroup* g = asGroup(v)) {
            int k = g->groupKind;
            if ((k == IP_GROUP_SELECT || k == IP_GROUP_CLIP || k == IP_GROUP_FORM) && depth < IP_PAGE_GROUP_STACK_MAX
                && namedIn(g->firstChild, name, depth + 1))
                return true;
        }
    }
    return false;
}

// Stores a value in the XObject's own dictionary, so every object that paints the same XObject
// sees it. Inline images are refused because they have no XObject.
int putPrivate(IPVis* image, const char* key, const IPObj& value)
{
    IPVisImage* img = asImage(image);
    IPDict* dict = img && img->xobject ? ipStreamGetDict(img->xobject) : nullptr;
    if (!dict)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    return ipDictPut(dict, ipNameIntern(key), &value);
}

} // namespace

int ipPageHasImageNamed(IPPage* page, const char* name)
{
    if (!page || !name)
        return 0;
    return namedIn(page->head.next, name, 0) ? 1 : 0;
}

// Sets the name that ipImageGetName returns and ipPageHasImageNamed looks for. It isn't checked
// for being unique; a caller that needs that asks ipPageHasImageNamed first.
int ipImageSetName(IPVis* image, const char* name)
{
    IPObj v;
    if (!name || !ipObjSetName(name, &v) || v.type != IPOBJ_NAME)
        return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    return putPrivate(image, "OrlecName", v);
}

int ipImageSetScale(IPVis* image, int scale)
{
    IPObj v;
    return putPrivate(image, "OrlecScale", *ipObjSetInt(scale, &v));
}
