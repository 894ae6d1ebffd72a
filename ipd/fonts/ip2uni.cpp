// PDFDocEncoding: the thread's table of the codes where that encoding differs
// from Latin-1, and the conversions of PDF text strings to 16-bit text.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipd.h"
#include "ipfontunicode.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <cstdlib>
#include <cstring>

namespace {

// Code and its text as hexadecimal units of four digits.
struct PdfDocEntry {
    // Used directly as the index into the 256-entry table, which a byte cannot overrun.
    uint8_t code;
    const char* hex;
};

// Codes not listed here keep a null entry in the built table, and the conversions pass them
// through unchanged: 0x41 stays 0x41, while 0x80 becomes 0x2022.
const PdfDocEntry kPdfDoc[] = {
    {0x18, "02D8"},
    {0x19, "02C7"},
    {0x1A, "02C6"},
    {0x1B, "02D9"},
    {0x1C, "02DD"},
    {0x1D, "02DB"},
    {0x1E, "02DA"},
    {0x1F, "007E"}, // 31 is kept as the tilde of ASCII
    {0x80, "2022"},
    {0x81, "2020"},
    {0x82, "2021"},
    {0x83, "2026"},
    {0x84, "2014"},
    {0x85, "2013"},
    {0x86, "0192"},
    {0x87, "2044"},
    {0x88, "2039"},
    {0x89, "203A"},
    {0x8A, "2212"},
    {0x8B, "2030"},
    {0x8C, "201E"},
    {0x8D, "201C"},
    {0x8E, "201D"},
    {0x8F, "2018"},
    {0x90, "2019"},
    {0x91, "201A"},
    {0x92, "2122"},
    {0x93, "FB01"},
    {0x94, "FB02"},
    {0x95, "0141"},
    {0x96, "0152"},
    {0x97, "0160"},
    {0x98, "0178"},
    {0x99, "017D"},
    {0x9A, "0131"},
    {0x9B, "0142"},
    {0x9C, "0153"},
    {0x9D, "0161"},
    {0x9E, "017E"},
    {0xA0, "20AC"},
};

// Turns the digits into a zero-terminated string that the caller frees: "20AC" gives one unit,
// 0x20AC, then 0. At most four units are taken, and digits short of a full group of four are
// dropped.
IChar* unitsOf(const char* hex)
{
    size_t n = std::strlen(hex) / 4;
    if (n > 4)
        n = 4;
    auto* out = static_cast<IChar*>(olkmalloc(sizeof(IChar) * (n + 1), "ipPdfDocTablesBuild"));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; i++) {
        char digits[5] = {hex[4 * i], hex[4 * i + 1], hex[4 * i + 2], hex[4 * i + 3], 0};
        out[i] = static_cast<IChar>(std::strtoul(digits, nullptr, 16));
    }
    out[n] = 0;
    return out;
}

// May be null when no table has been built, so each user tests it first.
IChar* const* table()
{
    return ipGetPdfDocTables();
}

} // namespace

int ipPdfDocTablesBuild()
{
    IPGlobal* g = ipGetGlobal();
    if (!g)
        return OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
    // A second call on the same thread keeps the table it finds.
    if (g->pdfDocTable)
        return 0;
    // Zeroed memory matters twice: null marks a code without an entry, and the cleanup below can
    // free all 256 slots however far the filling got.
    auto** t = static_cast<IChar**>(olkcalloc(256 * sizeof(IChar*), "ipPdfDocTablesBuild"));
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (const PdfDocEntry& e : kPdfDoc) {
        t[e.code] = unitsOf(e.hex);
        if (!t[e.code]) {
            for (int i = 0; i < 256; i++)
                std::free(t[i]);
            std::free(t);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    // The table is published only when complete, so a failed build leaves the thread without one
    // rather than with part of one.
    g->pdfDocTable = t;
    return 0;
}

void ipPdfDocTablesFree()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->pdfDocTable)
        return;
    for (int i = 0; i < 256; i++)
        std::free(g->pdfDocTable[i]);
    std::free(g->pdfDocTable);
    // Clearing the pointer makes a second call harmless and lets the table be built again.
    g->pdfDocTable = nullptr;
}

// Returns a newly allocated, zero-terminated string that the caller frees, or null when memory
// runs out.
IChar* ipICharFromPDFDoc(const char* bytes, int count)
{
    // Unusable input is treated as empty and gives an empty string, not null.
    if (count < 0 || (!bytes && count > 0))
        count = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    bool be = count >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    bool le = count >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    // The two bytes of the mark are not text, and an odd last byte is dropped: FE FF 00 41 00 has
    // (5 - 2) / 2 = 1 unit.
    size_t units = be || le ? static_cast<size_t>(count - 2) / 2 : static_cast<size_t>(count);
    auto* raw = static_cast<IChar*>(olkmalloc(sizeof(IChar) * (units + 1), "ICharFromPDFDoc"));
    if (!raw) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ICharFromPDFDoc");
        return nullptr;
    }
    for (size_t i = 0; i < units; i++) {
        if (be)
            raw[i] = static_cast<IChar>((b[2 + 2 * i] << 8) | b[3 + 2 * i]);
        else if (le)
            raw[i] = static_cast<IChar>((b[3 + 2 * i] << 8) | b[2 + 2 * i]);
        else
            raw[i] = b[i];
    }
    raw[units] = 0;
    IChar* const* t = table();
    if (be || !t)
        return raw;
    // The first pass only measures. The copying loop below must use the same test for an entry, or
    // it would write past the buffer.
    size_t length = 0;
    for (size_t i = 0; i < units; i++)
        length += raw[i] < 256 && t[raw[i]] ? istrlen(t[raw[i]]) : 1;
    auto* out = static_cast<IChar*>(olkmalloc(sizeof(IChar) * (length + 1), "ICharFromPDFDoc"));
    if (!out) {
        std::free(raw);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ICharFromPDFDoc");
        return nullptr;
    }
    size_t k = 0;
    for (size_t i = 0; i < units; i++) {
        if (raw[i] < 256 && t[raw[i]])
            for (const IChar* u = t[raw[i]]; *u; u++)
                out[k++] = *u;
        else
            out[k++] = raw[i];
    }
    out[k] = 0;
    std::free(raw);
    return out;
}

// Returns the lowest code whose entry starts with the unit: 0x2022 gives 0x80. Characters without
// an entry give -1, even those whose code equals their value, such as 'A', so the caller must
// handle these itself.
int ipPDFDocFromUnicode(int unit)
{
    IChar* const* t = table();
    if (!t)
        return -1;
    for (int code = 0; code < 256; code++)
        if (t[code] && t[code][0] == unit)
            return code;
    return -1;
}

CharString* ipCharStringFromPDFDoc(const CharString* chars)
{
    if (!chars)
        return nullptr;
    IChar* const* t = table();
    // An empty string still gets room for one record, so the doubling below never starts from 0.
    int capacity = chars->count > 0 ? chars->count : 1;
    CharString* out = ipCharStringAlloc(nullptr, capacity);
    if (!out)
        return nullptr;
    out->count = 0;
    for (int i = 0; i < chars->count; i++) {
        const CharRecord& r = chars->records()[i];
        const IChar* entry = t && r.code < 256 ? t[r.code] : nullptr;
        int n = entry ? static_cast<int>(istrlen(entry)) : 1;
        if (out->count + n > out->capacity) {
            // Doubles the room, or takes exactly what is needed if that is more. It matters only
            // for entries longer than one unit; with one unit each the first capacity is enough.
            int bigger = out->capacity * 2 > out->count + n ? out->capacity * 2 : out->count + n;
            CharString* grown = ipCharStringAlloc(nullptr, bigger);
            if (!grown) {
                std::free(out);
                return nullptr;
            }
            std::memcpy(
                grown->records(), out->records(), sizeof(CharRecord) * static_cast<size_t>(out->count));
            grown->count = out->count;
            std::free(out);
            out = grown;
        }
        for (int k = 0; k < n; k++) {
            // Each unit gets a full copy of the source record, so its other fields survive; only
            // code and unicode change, and without an entry nothing does.
            CharRecord copy = r;
            if (entry)
                copy.unicode = copy.code = entry[k];
            out->records()[out->count++] = copy;
        }
    }
    return out;
}
