// Export colour spaces: picture items and styles, the colour table of an
// Indexed picture, TIFF photometric codes, the row expansions the writers
// share, and the least macro expansion of picture texts.
#include "runway2/picture.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olkcolor.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipxref.h"
#include "runway2/entity.h"
#include "runway2/olkpage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


// Turns a page image into a picture item and prepares its pixels and colours for export.
// dItemFromImage wipes the item and fills in its place, image and component count. For an Indexed
// picture, loadColorLookUpTable builds from these a colour table that the item owns, and
// remapIndexes fits it to the picture's Decode. expandIndexedRow reads that table, so it needs a
// successful load first, and dItemFree ends the table's life. The photometric lookup and the grey
// and inverting row helpers keep no state.
int dItemFromImage(PictureInfo* item, OLKPage* page, IPVis* image, int number)
{
    // Any table pointer is wiped without being freed, so an item being reused must go through
    // dItemFree first.
    std::memset(item, 0, sizeof *item);
    IPImageInfo* info = ipImageGetInfo(image);
    if (!info || !info->data)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    pictureItemInit(item, page);
    item->number = number;
    OLKRect box = rectNormalised(&image->bbox);
    if (page && page->quadSpace)
        rectRotateForPage(page->quadSpace, &box);
    // Normalised again in case the rotation swapped the corners.
    item->rect = item->pictureRect = rectNormalised(&box);
    item->image = image;
    // The kind is tested before the cast; an image of another kind, such as an inline one, has no
    // stream here.
    item->stream = image->kind == IP_VIS_IMAGE ? static_cast<IPVisImage*>(image)->xobject : nullptr;
    item->info = info;
    // A stencil mask has one component whatever its colour space says.
    item->components = info->data->imageMask ? 1 : info->data->colourSpace.count;
    return 0;
}

void pictureItemInit(PictureInfo* item, OLKPage* page)
{
    item->kind = DITEM_PICTURE;
    item->page = page;
    item->entity = ENTITY_NONE;
    Runway* engine = olkPageEngine(page);
    // Without a "Photo" entity the lookup answers 0, which is Text's id.
    if (int photo = engine ? runwayEntityIdByName(engine, "Photo") : 0; photo > 0)
        item->entity = photo;
}

// Frees the table but not the item. The null pointer makes a second call, or a later load,
// harmless.
void dItemFree(PictureInfo* item)
{
    std::free(item->table);
    item->table = nullptr;
}

namespace {

// The table as the samples the feed reads index it: a Decode maps sample s
// to entry lo + s (hi - lo) / (2^bits - 1), rounded and clamped (samples in
// memory were inverted when loaded under a Decode of 1 0 at 1 and 8 bits), so
// the writers, which take samples as entries, are given the table reordered.
// A table longer than the bits can index is cut to what they can.
int remapIndexes(PictureInfo* item)
{
    IPImageData* data = item->info->data;
    int bits = data->bitsPerComponent;
    // At other depths the table stays as loaded, and expandIndexedRow clamps samples beyond its
    // end.
    if (bits < 1 || bits > 8)
        return 0;
    int slots = 1 << bits;
    float top = static_cast<float>(slots - 1);
    float lo = 0, hi = top;
    IPDict* dict = ipImageGetDict(item->image);
    IPObj* decode = dict ? ipDictGetQuietStr(dict, "Decode", IPOBJ_ARRAY) : nullptr;
    if (!decode && dict && item->image->kind == IP_VIS_INLINE_IMAGE)
        decode = ipDictGetQuietStr(dict, "D", IPOBJ_ARRAY);
    // Both ends must be finite numbers; otherwise the default range, 0 to top, stands.
    if (decode && ipArrayGetCount(decode->v.array) >= 2) {
        float a = 0, b = 0;
        if (ipObjToReal(&a, ipArrayGet(decode->v.array, 0)) == 0 && ipObjToReal(&b, ipArrayGet(decode->v.array, 1)) == 0
            && std::isfinite(a) && std::isfinite(b)) {
            lo = a;
            hi = b;
        }
    }
    // An unreadable Decode is no failure, so errors left by the lookups are dropped.
    olkClearError();
    bool applied = data->samples && data->decodePresent && (bits == 1 || bits == 8) && data->decode[0] == 1.0f
        && data->decode[1] == 0.0f;
    if (!applied && lo == 0 && hi == top) {
        if (item->entries > slots)
            item->entries = slots;
        return 0;
    }
    int n = item->baseComponents;
    auto* table = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(slots) * n, "loadColorLookUpTable clut"));
    if (!table)
        return olkGetError();
    for (int v = 0; v < slots; v++) {
        // Samples already inverted in memory are turned back first, as the Decode applies to the
        // stored value. With 4 bits and a Decode of 15 0, sample 3 gives 15 + 3 * -15 / 15 = entry
        // 12, or entry 9 if the table has just ten.
        float s = applied ? top - static_cast<float>(v) : static_cast<float>(v);
        double entry = std::floor(lo + s * (hi - lo) / top + 0.5);
        // Clamped while still a double, since converting an out-of-range value to int is
        // undefined.
        int index = entry <= 0 ? 0 : entry >= item->entries - 1 ? item->entries - 1 : static_cast<int>(entry);
        std::memcpy(table + static_cast<size_t>(v) * n, item->table + static_cast<size_t>(index) * n, static_cast<size_t>(n));
    }
    // The old table is released only now: it is the source of the copy, and it survives a failed
    // allocation.
    std::free(item->table);
    item->table = table;
    item->entries = slots;
    return 0;
}

} // namespace

int loadColorLookUpTable(PictureInfo* item)
{
    IPImageData* data = item->info->data;
    if (data->colourSpace.family != IP_COLOUR_INDEXED)
        return 0;
    IPDoc* doc = item->page && item->page->doc ? item->page->doc->ipDoc : nullptr;
    IPPage* page = doc ? ipDocGetPage(doc, item->page->pageIndex) : nullptr;
    IPColour colour = data->colourSpace;
    olkClearError();
    IPColour* holder = ipColourGetIndexedBase(page, &colour);
    if (!holder || !holder->lookup)
        return olkGetError();
    int entries = colour.entries;
    // The smaller count wins: 200 declared entries over a base holding 128 give 128.
    if (holder->entries && holder->entries < entries)
        entries = holder->entries;
    int count = holder->count;
    if (entries < 1 || count < 1)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data: colour table");
    std::free(item->table);
    bool cmyk = count == 4;
    bool lab = holder->family == IP_COLOUR_LAB;
    int outCount = cmyk || lab ? 3 : count;
    // CMYK gets four bytes an entry, as in its source, though entries are later read as three-byte
    // RGB.
    item->table = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(entries) * (cmyk ? 4 : outCount), "loadColorLookUpTable clut"));
    if (!item->table)
        return olkGetError();
    if (cmyk) {
        convertCMYKtoRGB(item->table, holder->lookup, static_cast<size_t>(entries) * 4);
    } else if (lab) {
        for (int i = 0; i < entries; i++) {
            float in[3], rgb[3];
            for (int c = 0; c < 3; c++)
                in[c] = holder->lookup[i * 3 + c] / 255.0f;
            ipColourLabToRGB(in, rgb);
            // Clamped before rounding so the byte cannot wrap; 0.5 becomes 128.
            for (int c = 0; c < 3; c++)
                item->table[i * 3 + c] = static_cast<uint8_t>(rgb[c] <= 0 ? 0 : rgb[c] >= 1 ? 255 : rgb[c] * 255 + 0.5f);
        }
    } else {
        std::memcpy(item->table, holder->lookup, static_cast<size_t>(entries) * count);
    }
    item->baseComponents = outCount;
    // The name describes the converted table, so CMYK and Lab bases become DeviceRGB.
    item->baseName = ipColourSpaceGetNameAtom(outCount == 1 ? IP_COLOUR_DEVICE_GRAY : IP_COLOUR_DEVICE_RGB);
    item->entries = entries;
    return remapIndexes(item);
}

int colourSpaceToPhotometric(const IPName* name, int components)
{
    if (!name)
        return -1;
    const char* n = name->text;
    auto is = [&](const char* s) { return std::strcmp(n, s) == 0; };
    // Tints count ink, so 0 is white, which is TIFF's WhiteIsZero.
    if (is("DeviceN") || is("Separation"))
        return 0;
    if (is("DeviceGray") || is("Mask") || is("CalGray"))
        return 1;
    if (is("DeviceRGB") || is("CalRGB"))
        return 2;
    if (is("Indexed"))
        return 3;
    if (is("DeviceCMYK"))
        return 5;
    if (is("Lab"))
        return 8;
    // An ICC profile's family is told by its component count alone; other names ignore that
    // argument.
    if (is("ICCBased"))
        return components == 1 ? 1 : components == 3 ? 2 : components == 4 ? 5 : -1;
    return -1;
}

// Every sample of every input byte is written, row padding included, so out needs inBytes * 8 /
// bits bytes. Other depths write nothing.
void expandGrayTo8Bit(uint8_t* out, const uint8_t* in, int64_t inBytes, int bits)
{
    if (bits != 1 && bits != 2 && bits != 4)
        return;
    // Spreads the samples over 0 to 255: at 2 bits the factor is 85, so sample 2 becomes 170.
    float factor = 255.0f / static_cast<float>((1 << bits) - 1);
    int perByte = 8 / bits;
    int mask = (1 << bits) - 1;
    for (int64_t i = 0; i < inBytes; i++)
        for (int k = 0; k < perByte; k++) {
            int v = (in[i] >> (8 - bits * (k + 1))) & mask;
            *out++ = static_cast<uint8_t>(static_cast<int>(static_cast<float>(v) * factor + 0.5f));
        }
}

void expandIndexedRow(uint8_t* out, const uint8_t* in, int64_t pixels, const PictureInfo* item, int bits)
{
    int n = item->baseComponents;
    for (int64_t x = 0; x < pixels; x++) {
        int index;
        if (bits == 8) {
            index = in[x];
        } else if (bits == 16) {
            // 16-bit samples are stored high byte first.
            index = in[2 * x] << 8 | in[2 * x + 1];
        } else {
            // Samples are packed from the high bits down: at 4 bits, pixel 3 starts at bit 12, the
            // low half of byte 1.
            int64_t bit = x * bits;
            index = (in[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        }
        // Samples past the table take its last entry, which keeps the copy in bounds as long as
        // the table has one.
        if (index > item->entries - 1)
            index = item->entries - 1;
        std::memcpy(out + x * n, item->table + static_cast<int64_t>(index) * n, static_cast<size_t>(n));
    }
}

// Works in place and flips padding bits too; a second call restores the row.
void invertRow(uint8_t* row, int64_t bytes)
{
    for (int64_t i = 0; i < bytes; i++)
        row[i] = static_cast<uint8_t>(~row[i]);
}
