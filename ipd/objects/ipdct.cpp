// DCTDecode through libjpeg: rows of width x components bytes. YCbCr data
// come out as RGB and YCCK as CMYK, as the Adobe marker or ColorTransform
// says; CMYK samples are delivered as stored (a Decode array inverts them
// where the file needs it). Truncated data end as a complete image whose
// missing part libjpeg fills.
#include "ipfilterpriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfobject.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

constexpr size_t kDCTInputSize = 32768;

struct DCTFeed;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct SourceManager {
    jpeg_source_mgr pub;
    DCTFeed* feed;
    uint8_t* buffer;
    size_t size;
    JOCTET start[2]; // the start-of-image marker found, or the first bytes when there is none
};

struct DCTFeed {
    IPFilterFeed base;
    int colorTransform; // -1 when the parameters do not say
    uint8_t active; // a decompression is under way
    uint8_t created; // cinfo holds a decompression record
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    SourceManager source;
    uint8_t* row;
    int64_t rowLength;
    int64_t rowPos; // rowLength when the row is used up
};

DCTFeed* asDCT(IPFeed* feed)
{
    return reinterpret_cast<DCTFeed*>(feed);
}

void errorExit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    longjmp(error->jump, 1);
}

void emitMessage(j_common_ptr, int)
{
    // Warnings (a truncated stream among them) are not reported.
}

void recordError(DCTFeed* f)
{
    char text[JMSG_LENGTH_MAX] = "";
    if (f->created)
        f->error.pub.format_message(reinterpret_cast<j_common_ptr>(&f->cinfo), text);
    OLK_SET_ERROR(OLK_E_SYSTEM, "JPEG Engine error: %s", text);
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    IPFeed* source = src->feed->base.head.source;
    int n = ipFeedRead(source, src->buffer, static_cast<int>(src->size));
    if (n <= 0) {
        // The data end: an end-of-image marker completes what was read.
        static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
        src->pub.next_input_byte = eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->feed->base.delivered += n;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        src->pub.bytes_in_buffer = 0;
        fillInput(cinfo);
    }
    if (count > 0) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    }
}

void termSource(j_decompress_ptr) {}

// Some writers put bytes before the start-of-image marker, which readers skip:
// the source is read up to the marker, which then comes first. Data without
// one start with their first bytes, and libjpeg names them in its error.
void seekStart(DCTFeed* f)
{
    IPFeed* source = f->base.head.source;
    int64_t count = 0, consumed = 0;
    int previous = -1;
    f->source.start[0] = f->source.start[1] = 0;
    for (int c; (c = ipFeedGetc(source)) >= 0; previous = c) {
        if (count < 2)
            f->source.start[count] = static_cast<JOCTET>(c);
        count++;
        consumed++;
        if (previous == 0xFF && c == 0xD8) {
            f->source.start[0] = 0xFF;
            f->source.start[1] = 0xD8;
            count = 2;
            break;
        }
    }
    f->base.delivered += consumed;
    f->source.pub.next_input_byte = f->source.start;
    f->source.pub.bytes_in_buffer = static_cast<size_t>(count < 2 ? count : 2);
}

// Ends a decompression; what libjpeg reports while it is ended is ignored.
void release(DCTFeed* f)
{
    if (f->created) {
        if (!setjmp(f->error.jump))
            jpeg_destroy_decompress(&f->cinfo);
        f->created = 0;
    }
    f->active = 0;
    std::free(f->row);
    f->row = nullptr;
    f->rowLength = f->rowPos = 0;
}

int dctReset(IPFeed* feed)
{
    DCTFeed* f = asDCT(feed);
    release(f);
    ipFilterResetCounts(&f->base);
    if (!f->source.buffer) {
        f->source.size = feed->noReadAhead ? 1 : kDCTInputSize;
        f->source.buffer = static_cast<uint8_t*>(olkmalloc(f->source.size, "JPEG low level buffer"));
        if (!f->source.buffer)
            return olkGetError();
    }
    std::memset(&f->cinfo, 0, sizeof f->cinfo);
    f->cinfo.err = jpeg_std_error(&f->error.pub);
    f->error.pub.error_exit = errorExit;
    f->error.pub.emit_message = emitMessage;
    if (setjmp(f->error.jump)) {
        recordError(f);
        int rc = olkGetError();
        release(f);
        feed->atEnd = 1;
        return rc;
    }
    jpeg_create_decompress(&f->cinfo);
    f->created = 1;
    // libjpeg's working memory counts against the decode limit too.
    f->cinfo.mem->max_memory_to_use = static_cast<long>(f->base.decodeLimit);
    f->source.feed = f;
    f->source.pub.init_source = initSource;
    f->source.pub.fill_input_buffer = fillInput;
    f->source.pub.skip_input_data = skipInput;
    f->source.pub.resync_to_restart = jpeg_resync_to_restart;
    f->source.pub.term_source = termSource;
    f->cinfo.src = &f->source.pub;
    seekStart(f);
    jpeg_read_header(&f->cinfo, TRUE);
    if (!f->cinfo.saw_Adobe_marker && f->colorTransform >= 0) {
        if (f->cinfo.num_components == 3)
            f->cinfo.jpeg_color_space = f->colorTransform ? JCS_YCbCr : JCS_RGB;
        else if (f->cinfo.num_components == 4)
            f->cinfo.jpeg_color_space = f->colorTransform ? JCS_YCCK : JCS_CMYK;
    }
    if (f->cinfo.jpeg_color_space == JCS_YCCK || f->cinfo.jpeg_color_space == JCS_CMYK)
        f->cinfo.out_color_space = JCS_CMYK;
    else if (f->cinfo.num_components == 3)
        f->cinfo.out_color_space = JCS_RGB;
    // A size read from the header is checked before anything is allocated for it.
    int64_t total = static_cast<int64_t>(f->cinfo.image_width) * f->cinfo.image_height * f->cinfo.num_components;
    if (total > f->base.decodeLimit) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
            static_cast<long long>(f->base.decodeLimit));
        release(f);
        feed->atEnd = 1;
        return OLK_E_LIMIT;
    }
    jpeg_start_decompress(&f->cinfo);
    f->rowLength = static_cast<int64_t>(f->cinfo.output_width) * f->cinfo.output_components;
    f->row = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(f->rowLength), "DCT ScanBuff"));
    if (!f->row) {
        int rc = olkGetError();
        release(f);
        feed->atEnd = 1;
        return rc;
    }
    f->rowPos = f->rowLength;
    f->active = 1;
    return 0;
}

// Decodes the next scanline into the row; false at the end or on an error.
bool nextDCTRow(DCTFeed* f)
{
    if (!f->active || f->cinfo.output_scanline >= f->cinfo.output_height)
        return false;
    if (setjmp(f->error.jump)) {
        recordError(f);
        f->active = 0;
        return false;
    }
    JSAMPROW rows[1] = {f->row};
    if (jpeg_read_scanlines(&f->cinfo, rows, 1) != 1)
        return false;
    if (ipFilterCountOutput(&f->base, f->rowLength) < 0) {
        f->active = 0;
        return false;
    }
    f->rowPos = 0;
    return true;
}

int dctRead(IPFeed* feed, void* buffer, int n)
{
    return ipFilterReadRows(feed, asDCT(feed), buffer, n, nextDCTRow);
}

int dctGetc(IPFeed* feed)
{
    uint8_t b;
    return dctRead(feed, &b, 1) == 1 ? b : -1;
}

int dctEof(IPFeed* feed)
{
    return feed->atEnd;
}

void dctClose(IPFeed* feed)
{
    DCTFeed* f = asDCT(feed);
    release(f);
    std::free(f->source.buffer);
    std::free(f);
}

IPFeed* dctCreate(IPFeed* source, int64_t lengthLimit, int colorTransform);

IPFeed* dctClone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = dctCreate(source, feed->lengthLimit, asDCT(feed)->colorTransform);
    if (!copy)
        ipFeedClose(source);
    return copy;
}

IPFeed* dctCreate(IPFeed* source, int64_t lengthLimit, int colorTransform)
{
    IPFilterFeed* base = ipFilterFeedAlloc(sizeof(DCTFeed), "DCT Feed", IPFEED_DCT, source, lengthLimit);
    if (!base)
        return nullptr;
    DCTFeed* f = reinterpret_cast<DCTFeed*>(base);
    f->colorTransform = colorTransform;
    IPFeed* head = &base->head;
    head->opClose = dctClose;
    head->opClone = dctClone;
    head->opEof = dctEof;
    head->opGetc = dctGetc;
    head->opRead = dctRead;
    head->opReset = dctReset;
    return head;
}

} // namespace

IPFeed* ipDCTFeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms)
{
    int colorTransform = -1;
    if (parms) {
        IPObj* v = ipDictGetQuietStr(parms, "ColorTransform", -1);
        if (v && (v->type == IPOBJ_INT || v->type == IPOBJ_REAL))
            colorTransform = ipObjGetInt(v) ? 1 : 0;
        olkClearError();
    }
    return dctCreate(source, lengthLimit, colorTransform);
}
