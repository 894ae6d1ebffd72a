// quarntool images <pdf> [--password P] [--decode]: one line per image painted
// on each page, in painting order with forms entered, the /SMask and /Mask
// streams of an image after it, and the images a soft-mask group draws before
// the first object painted under its gs (images in optional content that is
// off, and images that do not give their depth, are not painted by the peers
// and not listed):
//   <page> <type> <width> <height> <colour> <comp> <bpc> <enc> <object>
// page 0-based; type image, mask, smask or stencil; colour gray, rgb, cmyk,
// lab, icc, index, sep, devn or - (Cal spaces as gray and rgb); enc jpeg, jpx,
// jbig2 or ccitt after the last image filter (inline images' abbreviated
// names too), else image; object the stream's
// number or "inline". --decode loads each image and adds
// "decoded=<bytes> md5=<hex>"; an image that fails adds "decoded=error", its
// message goes to stderr, and the command exits 1 after the list.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipcontent.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipmd5.h"
#include "ipnametree.h"
#include "ippage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char* familyWord(int family)
{
    switch (family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: return "gray";
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: return "rgb";
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: return "cmyk";
    case IP_COLOUR_LAB: return "lab";
    case IP_COLOUR_ICC: return "icc";
    case IP_COLOUR_INDEXED: return "index";
    case IP_COLOUR_SEPARATION: return "sep";
    case IP_COLOUR_DEVICE_N: return "devn";
    default: return "-";
    }
}

// The encoding word of the last image filter of a stream's Filter.
const char* encoding(IPDoc* doc, IPStream* stream)
{
    IPObj* filter = ipStreamGetFilter(doc, stream);
    const char* word = "image";
    auto take = [&](const IPObj* name) {
        if (!name || name->type != IPOBJ_NAME || !name->v.name)
            return;
        const char* n = name->v.name->text;
        if (!std::strcmp(n, "DCTDecode") || !std::strcmp(n, "DCT"))
            word = "jpeg";
        else if (!std::strcmp(n, "JPXDecode"))
            word = "jpx";
        else if (!std::strcmp(n, "JBIG2Decode"))
            word = "jbig2";
        else if (!std::strcmp(n, "CCITTFaxDecode") || !std::strcmp(n, "CCF"))
            word = "ccitt";
    };
    if (filter && filter->type == IPOBJ_ARRAY) {
        for (int i = 0; i < ipArrayGetCount(filter->v.array); i++)
            take(ipArrayGet(filter->v.array, i));
    } else {
        take(filter);
    }
    return word;
}

// Whether an image says its depth: a BitsPerComponent number or JPEG 2000
// data, which carry it. The peers leave out an image that does not (a broken
// one: the depth 1 it is drawn with here is a guess); stencils need none.
bool givesDepth(IPDoc* doc, IPStream* stream)
{
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    bool given = dict
        && (ipDictGetQuietStr(dict, "BitsPerComponent", IPOBJ_INT) || ipDictGetQuietStr(dict, "BPC", IPOBJ_INT));
    olkClearError();
    return given || !std::strcmp(encoding(doc, stream), "jpx");
}

std::string md5Hex(const uint8_t* data, int64_t n)
{
    MD5 md5;
    md5.update(data, static_cast<size_t>(n));
    md5.finalize();
    char* hex = md5.hex_digest();
    std::string text = hex ? hex : "";
    std::free(hex);
    return text;
}

struct Lister {
    IPDoc* doc = nullptr;
    bool decode = false;
    bool failed = false;
    int page = 0;

    void line(const char* type, long long width, long long height, const char* colour, int comp, int bpc,
        const char* enc, const std::string& object, const std::string& decoded)
    {
        std::printf("%d %s %lld %lld %s %d %d %s %s%s\n", page, type, width, height, colour, comp, bpc, enc,
            object.c_str(), decoded.c_str());
    }

    std::string failure()
    {
        failed = true;
        const char* message = olkGetErrorMessage();
        std::fflush(stdout);
        std::fprintf(stderr, "quarntool: page %d: %s (%d)\n", page,
            message && *message ? message : olkErrorCodeText(olkGetError()), olkGetError());
        olkClearError();
        return " decoded=error";
    }

    // A mask stream of an image: its rows read through its filters.
    void maskStream(IPStream* stream, bool smask)
    {
        IPDict* dict = ipStreamGetDict(stream);
        auto number = [&](const char* key, long long fallback) {
            IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_INT);
            return v ? static_cast<long long>(v->v.i) : fallback;
        };
        long long width = number("Width", 0), height = number("Height", 0);
        int bpc = smask ? static_cast<int>(number("BitsPerComponent", 8)) : 1;
        olkClearError();
        std::string decoded;
        if (decode) {
            int64_t row = (width * bpc + 7) / 8;
            if (width <= 0 || height <= 0 || bpc <= 0 || bpc > 16 || row > (int64_t {1} << 31) / height) {
                OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
                decoded = failure();
            } else {
                std::vector<uint8_t> data(static_cast<size_t>(row * height));
                int64_t got = 0;
                if (ipStreamRewind(stream) == 0) {
                    while (got < static_cast<int64_t>(data.size())) {
                        int64_t want = static_cast<int64_t>(data.size()) - got;
                        int n = ipStreamRead(stream, data.data() + got, static_cast<int>(want < (1 << 20) ? want : (1 << 20)));
                        if (n <= 0)
                            break;
                        got += n;
                    }
                }
                ipStreamCloseFiles(stream);
                if (got < static_cast<int64_t>(data.size()) && olkGetError())
                    decoded = failure();
                else
                    decoded = " decoded=" + std::to_string(got) + " md5=" + md5Hex(data.data(), got);
            }
        }
        line(smask ? "smask" : "mask", width, height, smask ? "gray" : "-", 1, bpc, encoding(doc, stream),
            std::to_string(ipRefNumber(ipStreamGetObjRef(stream))), decoded);
    }

    void image(IPPage* pg, IPVis* v)
    {
        IPImageInfo* info = ipImageGetInfo(v);
        IPImageData* data = info ? info->data : nullptr;
        if (!data)
            return;
        bool isInline = v->kind == IP_VIS_INLINE_IMAGE;
        auto* img = static_cast<IPVisImage*>(v);
        IPStream* stream = isInline ? nullptr : img->xobject;
        if (!data->imageMask && !givesDepth(doc, isInline ? img->inlineStream : stream))
            return;
        long long width = info->width, height = info->height;
        std::string decoded;
        if (decode) {
            olkClearError();
            if (ipImagePreLoad(pg, v, nullptr) != 0 || !data->samples) {
                if (!olkGetError())
                    OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
                decoded = failure();
            } else {
                decoded = " decoded=" + std::to_string(data->byteCount) + " md5=" + md5Hex(data->samples, data->byteCount);
            }
        }
        int comp = data->imageMask ? 1 : data->colourSpace.count;
        const char* colour = data->imageMask ? "-" : familyWord(data->colourSpace.family);
        // A device space stands for the page's default space of its family.
        static const char* const defaults[] = {nullptr, "DefaultGray", "DefaultRGB", "DefaultCMYK"};
        int family = data->colourSpace.family;
        if (!data->imageMask && family >= IP_COLOUR_DEVICE_GRAY && family <= IP_COLOUR_DEVICE_CMYK && pg->resources) {
            IPDict* spaces = ipDictGetQuietDict(pg->resources, "ColorSpace");
            IPObj* space = spaces ? ipDictGetQuietStr(spaces, defaults[family], -1) : nullptr;
            if (space && space->type == IPOBJ_ARRAY && ipArrayGetCount(space->v.array) >= 1) {
                IPObj* kind = ipArrayGet(space->v.array, 0);
                if (kind && kind->type == IPOBJ_NAME && kind->v.name && !std::strcmp(kind->v.name->text, "ICCBased"))
                    colour = "icc";
            }
            olkClearError();
        }
        line(data->imageMask ? "stencil" : "image", width, height, colour,
            comp, data->imageMask ? 1 : data->bitsPerComponent, encoding(doc, isInline ? img->inlineStream : stream),
            isInline ? std::string("inline") : std::to_string(ipRefNumber(ipStreamGetObjRef(stream))), decoded);
        if (decode && !isInline)
            ipImageDataRelease(doc, data); // the next image need not share memory with this one
        if (IPObj* smask = ipImageGetSMask(v))
            maskStream(smask->v.stream, true);
        if (IPObj* mask = ipImageGetMask(v, 0); mask && mask->type == IPOBJ_STREAM)
            maskStream(mask->v.stream, false);
    }

    // The soft masks whose groups were listed on this page (or in this group),
    // each as the ExtGState dictionaries in force, outermost first, down to the
    // one that sets it. The display list keeps no record of each gs, so the
    // objects painted while one is in force (before and after the q/Q pairs
    // inside) are taken as one application of it, listed once.
    std::set<std::vector<IPDict*>> masksListed;
    std::vector<IPStream*> maskGroups; // the soft-mask groups being walked
    int maskWalks = 0; // groups read on this page: a file of masks within masks ends

    // The images drawn by the soft-mask group in force for a painted object.
    void softMask(IPPage* pg, IPVis* v)
    {
        int level = v->extGStates ? v->extGStateTop : -1;
        IPObj* mask = nullptr;
        for (; level >= 0; level--) {
            if ((mask = ipDictGetQuietStr(v->extGStates[level], "SMask", -1)))
                break;
        }
        olkClearError();
        if (level < 0 || !masksListed.insert(std::vector<IPDict*>(v->extGStates, v->extGStates + level + 1)).second)
            return;
        IPObj* group = mask->type == IPOBJ_DICT ? ipDictGetQuietStr(mask->v.dict, "G", IPOBJ_STREAM) : nullptr;
        olkClearError();
        if (!group || !group->v.stream || maskGroups.size() >= 8 || maskWalks >= 1000)
            return;
        for (IPStream* open : maskGroups)
            if (open == group->v.stream)
                return; // a group masked by itself
        maskWalks++;
        OLKChain* arena = olkChainCreate(16384);
        if (!arena)
            return;
        IPVis* first = ipPageParseContentList(pg, group->v.stream, arena, nullptr, nullptr, nullptr);
        olkClearError();
        if (first) {
            maskGroups.push_back(group->v.stream);
            std::set<std::vector<IPDict*>> outer;
            outer.swap(masksListed);
            walk(pg, first);
            masksListed.swap(outer);
            maskGroups.pop_back();
            ipVisListFreeImageData(pg, first, doc);
        }
        olkChainFree(arena);
    }

    void walk(IPPage* pg, IPVis* first)
    {
        for (IPVis* v = first; v; v = v->next) {
            bool painted = v->kind == IP_VIS_TEXT || v->kind == IP_VIS_PATH || v->kind == IP_VIS_IMAGE
                || v->kind == IP_VIS_INLINE_IMAGE || ipVisIsFormGroup(v);
            if (painted)
                softMask(pg, v);
            // An image in optional content that is off is not painted, so not listed.
            if ((v->kind == IP_VIS_IMAGE || v->kind == IP_VIS_INLINE_IMAGE) && !ipVisIsHidden(pg, v))
                image(pg, v);
            if (IPVis* child = ipGroupGetFirstChild(v))
                walk(pg, child);
        }
    }
};

} // namespace

int cmdImages(int argc, char** argv)
{
    static const ToolCommand self = {"images", "<pdf> [--password P] [--decode]", cmdImages};
    bool decode = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--decode") == 0)
            decode = true;
        else
            rest.push_back(argv[i]);
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(static_cast<int>(rest.size()), rest.data(), 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [decode](IPDoc* doc) {
        Lister lister;
        lister.doc = doc;
        lister.decode = decode;
        for (int index = 0; index < doc->pageCount; index++) {
            lister.page = index;
            lister.masksListed.clear();
            lister.maskWalks = 0;
            IPPage* page = ipDocLoadPage(doc, index);
            if (!page) {
                lister.failure();
                continue;
            }
            int status = 0;
            IPVis* first = ipPageGetFirstVisObj(page, &status);
            lister.walk(page, first);
            if (status) {
                const char* message = olkGetErrorMessage();
                std::fflush(stdout);
                std::fprintf(stderr, "quarntool: page %d: %s (%d)\n", index,
                    message && *message ? message : olkErrorCodeText(status), status);
            }
            ipPageRelease(page);
        }
        std::fflush(stdout);
        return lister.failed ? 1 : 0;
    });
}
