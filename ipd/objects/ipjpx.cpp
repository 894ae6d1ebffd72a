// JPXDecode through OpenJPEG, decoded from memory: the stream's decoded bytes
// are read into a buffer sized by what arrives, and the codestream (with or
// without its JP2 wrapper) is decoded whole at the reset. Rows hold the colour
// channels of each pixel in turn (channels the JP2 header defines as opacity
// are left out) at the precision of the first, 8 bits at most: bytes at 8
// bits, packed bits below; deeper samples are rounded to bytes. Components
// coded at a coarser grid are repeated onto the image's grid. Data whose JP2
// header says sYCC or e-sYCC are delivered as RGB.
#include "ipfilterpriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openjpeg.h>

namespace {

struct JPXFeed {
    IPFilterFeed base;
    int reduce;
    uint8_t infoOnly;
    uint8_t keepIndices; // the stream's colour space is Indexed: the palette is not applied
    int paletteColours; // components of the JP2 header's palette, 0 without one
    int paletteDepth; // bits of its first component
    opj_image_t* image;
    int width;
    int height;
    int components; // delivered: the colour channels, opacity left out
    int precision; // delivered: the first channel's, 8 at most
    int channel[32]; // the image component of each delivered channel
    uint32_t enumcs; // the JP2 header's colour space, 0 when none
    int opacity; // channels its definitions name as opacity, -1 without
    uint8_t ycc; // the first three components are Y, Cb, Cr
    uint32_t rgb[3]; // the current pixel's converted samples
    uint8_t* row;
    int64_t rowLength;
    int64_t rowPos;
    int rowIndex; // next row to build
};

JPXFeed* asJPX(IPFeed* feed)
{
    return reinterpret_cast<JPXFeed*>(feed);
}

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

OPJ_SIZE_T opjMemoryRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    if (m->pos >= m->size)
        return static_cast<OPJ_SIZE_T>(-1);
    size_t take = m->size - m->pos < n ? m->size - m->pos : n;
    std::memcpy(buffer, m->data + m->pos, take);
    m->pos += take;
    return take;
}

OPJ_OFF_T opjMemorySkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    if (n < 0) {
        size_t back = static_cast<size_t>(-n);
        if (back > m->pos)
            return -1;
        m->pos -= back;
        return n;
    }
    size_t step = m->size - m->pos < static_cast<size_t>(n) ? m->size - m->pos : static_cast<size_t>(n);
    m->pos += step;
    return static_cast<OPJ_OFF_T>(step);
}

OPJ_BOOL opjMemorySeek(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<Memory*>(user);
    if (n < 0 || static_cast<size_t>(n) > m->size)
        return OPJ_FALSE;
    m->pos = static_cast<size_t>(n);
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

void releaseImage(JPXFeed* f)
{
    if (f->image)
        opj_image_destroy(f->image);
    f->image = nullptr;
    std::free(f->row);
    f->row = nullptr;
    f->rowLength = f->rowPos = 0;
    f->rowIndex = 0;
}

// Reads every byte the source gives into a buffer that grows with them.
uint8_t* readCodestream(JPXFeed* f, size_t* size)
{
    size_t capacity = 65536;
    size_t used = 0;
    auto* data = static_cast<uint8_t*>(olkmalloc(capacity, "ipJP2FeedReset"));
    if (!data)
        return nullptr;
    for (;;) {
        if (used == capacity) {
            if (static_cast<int64_t>(capacity) >= f->base.decodeLimit) {
                std::free(data);
                OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
                    static_cast<long long>(f->base.decodeLimit));
                return nullptr;
            }
            auto* grown = static_cast<uint8_t*>(std::realloc(data, capacity * 2));
            if (!grown) {
                std::free(data);
                OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipJP2FeedReset");
                return nullptr;
            }
            data = grown;
            capacity *= 2;
        }
        size_t room = capacity - used;
        int n = ipFeedRead(f->base.head.source, data + used, static_cast<int>(room < (1u << 20) ? room : (1u << 20)));
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
        f->base.delivered += n;
    }
    *size = used;
    return data;
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// What the JP2 header says of opacity before anything is decoded (the library
// applies it only when it decodes): the enumerated colour space (0 when none)
// and the number of channels the channel definitions name as opacity (-1
// without definitions).
void jp2HeaderOpacity(const uint8_t* data, size_t size, uint32_t* enumcs, int* opacity, int* paletteColours,
    int* paletteDepth)
{
    *enumcs = 0;
    *opacity = -1;
    *paletteColours = *paletteDepth = 0;
    size_t pos = 0;
    while (pos + 8 <= size) {
        uint64_t length = be32(data + pos);
        size_t head = 8;
        if (length == 1 && pos + 16 <= size) {
            length = static_cast<uint64_t>(be32(data + pos + 8)) << 32 | be32(data + pos + 12);
            head = 16;
        } else if (length == 0) {
            length = size - pos;
        }
        if (length < head || length > size - pos)
            return;
        if (std::memcmp(data + pos + 4, "jp2h", 4) == 0) {
            // The header's own boxes.
            size = pos + static_cast<size_t>(length);
            pos += head;
            continue;
        }
        const uint8_t* body = data + pos + head;
        size_t bodySize = static_cast<size_t>(length) - head;
        if (std::memcmp(data + pos + 4, "colr", 4) == 0 && bodySize >= 7 && body[0] == 1 && !*enumcs)
            *enumcs = be32(body + 3);
        if (std::memcmp(data + pos + 4, "pclr", 4) == 0 && bodySize >= 4 && body[2] > 0) {
            *paletteColours = body[2];
            *paletteDepth = (body[3] & 0x7F) + 1;
        }
        if (std::memcmp(data + pos + 4, "cdef", 4) == 0 && bodySize >= 2) {
            unsigned n = static_cast<unsigned>(body[0]) << 8 | body[1];
            *opacity = 0;
            for (unsigned i = 0; i < n && 2 + 6 * i + 6 <= bodySize; i++) {
                unsigned type = static_cast<unsigned>(body[2 + 6 * i + 2]) << 8 | body[2 + 6 * i + 3];
                if (type == 1 || type == 2)
                    ++*opacity;
            }
        }
        pos += static_cast<size_t>(length);
    }
}

bool versionAcceptable()
{
    int major = 0, minor = 0;
    std::sscanf(opj_version(), "%d.%d", &major, &minor);
    return major > 2 || (major == 2 && minor >= 3);
}

// Decodes (or, info only, reads the header of) the data into f->image with the
// first codec that takes them. 0, or the error recorded.
int decode(JPXFeed* f, const uint8_t* data, size_t size)
{
    static const uint8_t jp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    OPJ_CODEC_FORMAT order[2] = {OPJ_CODEC_JP2, OPJ_CODEC_J2K};
    if (size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51) {
        order[0] = OPJ_CODEC_J2K;
        order[1] = OPJ_CODEC_JP2;
    } else if (size < sizeof jp2Signature || std::memcmp(data, jp2Signature, sizeof jp2Signature) != 0) {
        order[1] = OPJ_CODEC_J2K;
    }
    bool tooLarge = false;
    for (OPJ_CODEC_FORMAT format : order) {
        Memory memory {data, size, 0};
        opj_stream_t* stream = opj_stream_create(65536, OPJ_TRUE);
        opj_codec_t* codec = stream ? opj_create_decompress(format) : nullptr;
        if (!codec) {
            if (stream)
                opj_stream_destroy(stream);
            continue;
        }
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_user_data_length(stream, size);
        opj_stream_set_read_function(stream, opjMemoryRead);
        opj_stream_set_skip_function(stream, opjMemorySkip);
        opj_stream_set_seek_function(stream, opjMemorySeek);
        opj_set_error_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_info_handler(codec, quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = static_cast<OPJ_UINT32>(f->reduce);
        if (f->keepIndices)
            parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        opj_image_t* image = nullptr;
        bool ok = opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) && image
            && image->numcomps > 0;
        if (ok && !f->infoOnly) {
            // OpenJPEG works on 4-byte samples: the whole image is checked
            // against the decode limit before it allocates them.
            int64_t bytes = 0;
            for (OPJ_UINT32 c = 0; c < image->numcomps; c++) {
                const opj_image_comp_t& comp = image->comps[c];
                bytes += static_cast<int64_t>(comp.w) * comp.h * 4;
            }
            int64_t grid = static_cast<int64_t>(image->x1 - image->x0) * (image->y1 - image->y0);
            if (bytes > f->base.decodeLimit || grid * image->numcomps > f->base.decodeLimit) {
                tooLarge = true;
                ok = false;
            }
        }
        if (ok && !f->infoOnly)
            ok = opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
        if (ok) {
            f->image = image;
            return 0;
        }
        if (image)
            opj_image_destroy(image);
        if (tooLarge)
            break;
    }
    if (tooLarge)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
            static_cast<long long>(f->base.decodeLimit));
    return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unsupported type of JPEG2000 image");
}

int jpxReset(IPFeed* feed)
{
    JPXFeed* f = asJPX(feed);
    releaseImage(f);
    ipFilterResetCounts(&f->base);
    if (!versionAcceptable()) {
        feed->atEnd = 1;
        return OLK_SET_ERROR(OLK_E_SYSTEM, "OpenJpeg library is not '%s' but '%s'", "2.3.0", opj_version());
    }
    size_t size = 0;
    uint8_t* data = readCodestream(f, &size);
    if (!data) {
        feed->atEnd = 1;
        return olkGetError();
    }
    jp2HeaderOpacity(data, size, &f->enumcs, &f->opacity, &f->paletteColours, &f->paletteDepth);
    if (f->keepIndices)
        f->paletteColours = 0;
    int rc = decode(f, data, size);
    std::free(data);
    if (rc) {
        feed->atEnd = 1;
        return rc;
    }
    opj_image_t* image = f->image;
    // Channels the JP2 header defines as opacity are not colour: the image's
    // colour space counts the others, and rows holding them too would shear.
    // Without such a definition, a fourth component of sRGB or sYCC data and
    // the second of two components are that opacity too.
    // The library marks those channels only when it decodes: before, the
    // header read here counts them.
    OPJ_UINT32 colour = image->numcomps;
    bool srgb = image->color_space == OPJ_CLRSPC_SRGB || image->color_space == OPJ_CLRSPC_SYCC || f->enumcs == 16
        || f->enumcs == 18;
    if (f->infoOnly && f->opacity > 0 && static_cast<OPJ_UINT32>(f->opacity) < colour)
        colour -= static_cast<OPJ_UINT32>(f->opacity);
    else if (image->numcomps == 4 && srgb)
        colour = 3;
    else if (image->numcomps == 2)
        colour = 1;
    f->components = 0;
    for (OPJ_UINT32 c = 0; c < colour && f->components < 32; c++)
        if (!image->comps[c].alpha)
            f->channel[f->components++] = static_cast<int>(c);
    if (f->components == 0)
        for (OPJ_UINT32 c = 0; c < image->numcomps && c < 32; c++)
            f->channel[f->components++] = static_cast<int>(c);
    int coded = static_cast<int>(image->comps[f->channel[0]].prec);
    // The library applies a palette only when it decodes: before, the header
    // read here counts the indices, where the decoded rows hold its colours.
    if (f->infoOnly && f->paletteColours > 0 && image->numcomps == 1) {
        f->components = f->paletteColours > 4 ? 4 : f->paletteColours;
        coded = f->paletteDepth;
    }
    // Deeper samples come out as bytes, rounded to the nearest.
    f->precision = coded > 8 ? 8 : coded;
    if (coded < 1 || coded > 16) {
        releaseImage(f);
        feed->atEnd = 1;
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unsupported type of JPEG2000 image");
    }
    uint32_t scale = 1u << f->reduce;
    f->width = static_cast<int>((image->x1 - image->x0 + scale - 1) / scale);
    f->height = static_cast<int>((image->y1 - image->y0 + scale - 1) / scale);
    if (f->infoOnly)
        return 0;
    for (int i = 0; i < f->components; i++) {
        int c = f->channel[i];
        if (!image->comps[c].data || image->comps[c].w == 0 || image->comps[c].h == 0) {
            releaseImage(f);
            feed->atEnd = 1;
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unsupported type of JPEG2000 image");
        }
    }
    f->rowLength = (static_cast<int64_t>(f->components) * f->precision * f->width + 7) / 8;
    f->row = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(f->rowLength), "JP2 ScanBuff"));
    if (!f->row) {
        releaseImage(f);
        feed->atEnd = 1;
        return olkGetError();
    }
    f->rowPos = f->rowLength;
    f->ycc = f->components >= 3
        && (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC);
    return 0;
}

// The sample of component c at pixel (x, y), at the precision of the first
// component and unsigned.
uint32_t sample(const JPXFeed* f, int channel, int x, int y)
{
    const opj_image_comp_t& comp = f->image->comps[f->channel[channel]];
    uint32_t cx = comp.w == static_cast<uint32_t>(f->width) ? static_cast<uint32_t>(x)
                                                             : static_cast<uint32_t>(x) * comp.w / f->width;
    uint32_t cy = comp.h == static_cast<uint32_t>(f->height) ? static_cast<uint32_t>(y)
                                                              : static_cast<uint32_t>(y) * comp.h / f->height;
    if (cx >= comp.w)
        cx = comp.w - 1;
    if (cy >= comp.h)
        cy = comp.h - 1;
    int64_t v = comp.data[static_cast<size_t>(cy) * comp.w + cx];
    int prec = static_cast<int>(comp.prec);
    if (prec < 1 || prec > 31)
        prec = f->precision;
    if (comp.sgnd)
        v += int64_t {1} << (prec - 1);
    int64_t top = (int64_t {1} << prec) - 1;
    v = v < 0 ? 0 : v > top ? top : v;
    if (prec > 8 && f->precision == 8) {
        int shift = prec - 8;
        v = (v >> shift) + (v >> (shift - 1) & 1);
        v = v > 255 ? 255 : v;
    } else if (prec != f->precision) {
        v = v * ((int64_t {1} << f->precision) - 1) / top;
    }
    return static_cast<uint32_t>(v);
}

// The samples of component c at pixel (x, y) as sample() gives them, the first
// three turned from YCbCr into RGB when the data are YCC.
uint32_t pixelSample(JPXFeed* f, int c, int x, int y)
{
    if (!f->ycc || c > 2)
        return sample(f, c, x, y);
    if (c == 0) {
        uint32_t ycc[3] = {sample(f, 0, x, y), sample(f, 1, x, y), sample(f, 2, x, y)};
        ipJPXYccToRgb(ycc, f->precision, f->rgb);
    }
    return f->rgb[c]; // components are asked in order, the first one first
}

bool buildRow(JPXFeed* f)
{
    if (!f->image || f->rowIndex >= f->height)
        return false;
    if (ipFilterCountOutput(&f->base, f->rowLength) < 0)
        return false;
    int y = f->rowIndex++;
    uint8_t* out = f->row;
    if (f->precision == 8) {
        for (int x = 0; x < f->width; x++)
            for (int c = 0; c < f->components; c++)
                *out++ = static_cast<uint8_t>(pixelSample(f, c, x, y));
    } else if (f->precision == 16) {
        for (int x = 0; x < f->width; x++)
            for (int c = 0; c < f->components; c++) {
                uint32_t v = pixelSample(f, c, x, y);
                *out++ = static_cast<uint8_t>(v >> 8);
                *out++ = static_cast<uint8_t>(v);
            }
    } else {
        std::memset(out, 0, static_cast<size_t>(f->rowLength));
        int64_t bit = 0;
        for (int x = 0; x < f->width; x++)
            for (int c = 0; c < f->components; c++) {
                uint32_t v = pixelSample(f, c, x, y);
                for (int b = f->precision - 1; b >= 0; b--, bit++)
                    if (v >> b & 1)
                        out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
            }
    }
    f->rowPos = 0;
    return true;
}

int jpxRead(IPFeed* feed, void* buffer, int n)
{
    return ipFilterReadRows(feed, asJPX(feed), buffer, n, buildRow);
}

int jpxGetc(IPFeed* feed)
{
    uint8_t b;
    return jpxRead(feed, &b, 1) == 1 ? b : -1;
}

int jpxEof(IPFeed* feed)
{
    return feed->atEnd;
}

void jpxClose(IPFeed* feed)
{
    releaseImage(asJPX(feed));
    std::free(feed);
}

IPFeed* jpxClone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    JPXFeed* f = asJPX(feed);
    IPFeed* copy = ipJP2FeedCreate(source, feed->lengthLimit, f->reduce, f->infoOnly);
    if (!copy)
        ipFeedClose(source);
    else
        asJPX(copy)->keepIndices = f->keepIndices;
    return copy;
}

} // namespace

void ipJPXYccToRgb(const uint32_t ycc[3], int precision, uint32_t rgb[3])
{
    // Full-range YCbCr with the chroma centred on half the range.
    double half = static_cast<double>(1u << (precision - 1));
    double top = static_cast<double>((1u << precision) - 1);
    double y = ycc[0], cb = ycc[1] - half, cr = ycc[2] - half;
    double v[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
    for (int i = 0; i < 3; i++) {
        double r = std::floor(v[i] + 0.5);
        rgb[i] = static_cast<uint32_t>(r < 0 ? 0 : r > top ? top : r);
    }
}

IPFeed* ipJP2FeedCreate(IPFeed* source, int64_t lengthLimit, int reduce, int infoOnly)
{
    IPFilterFeed* base = ipFilterFeedAlloc(sizeof(JPXFeed), "JP2 Feed", IPFEED_JPX, source, lengthLimit);
    if (!base)
        return nullptr;
    JPXFeed* f = reinterpret_cast<JPXFeed*>(base);
    f->reduce = reduce > 0 && reduce < 32 ? reduce : 0;
    f->infoOnly = infoOnly ? 1 : 0;
    IPFeed* head = &base->head;
    head->opClose = jpxClose;
    head->opClone = jpxClone;
    head->opEof = jpxEof;
    head->opGetc = jpxGetc;
    head->opRead = jpxRead;
    head->opReset = jpxReset;
    return head;
}

void ipJP2FeedKeepIndices(IPFeed* feed)
{
    if (feed && feed->kind == IPFEED_JPX)
        asJPX(feed)->keepIndices = 1;
}

int ipJP2FeedReset(IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_JPX)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not a JPEG 2000 feed");
    return jpxReset(feed);
}

int ipJP2FeedGetImageInfo(IPFeed* feed, IPJPXInfo* out)
{
    if (!feed || feed->kind != IPFEED_JPX || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not a JPEG 2000 feed");
    JPXFeed* f = asJPX(feed);
    uint8_t wasInfoOnly = f->infoOnly;
    f->infoOnly = 1;
    int rc = ipFeedReset(feed);
    f->infoOnly = wasInfoOnly;
    if (rc || !f->image) {
        releaseImage(f);
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unable to load image");
    }
    std::memset(out, 0, sizeof *out);
    out->precision = static_cast<uint8_t>(f->precision);
    out->components = static_cast<uint8_t>(f->components);
    out->width = f->width;
    out->height = f->height;
    out->x1 = static_cast<int32_t>(f->image->x1);
    out->y1 = static_cast<int32_t>(f->image->y1);
    out->family = f->components == 1 ? 1 : f->components == 3 ? 2 : f->components == 4 ? 3 : 0;
    releaseImage(f);
    // The feed's next reset decodes from the start again.
    feed->atEnd = 1;
    if (!out->family)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unsupported image type");
    return 0;
}

int ipFeedGetJPXInfo(IPFeed* feed, IPJPXInfo* out)
{
    for (IPFeed* f = feed; f; f = f->source)
        if (f->kind == IPFEED_JPX)
            return ipJP2FeedGetImageInfo(f, out);
    return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not a JPEG 2000 feed");
}
