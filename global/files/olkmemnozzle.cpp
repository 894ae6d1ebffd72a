// Memory nozzles: collect the text in a buffer.
#include "global/files/olknozzle.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Appends n units; n, or -1 when memory runs out (error 4).
int memWrite(OLKNozzle* nozzle, const IChar* units, size_t n)
{
    auto* m = reinterpret_cast<OLKMemNozzle*>(nozzle);
    // The sink remembers a failure, so once memory has run out each later write to this nozzle
    // fails too.
    if (olkSinkWrite(&m->sink, units, n * sizeof(IChar)))
        return -1;
    // The sink counts bytes while the nozzle counts units: 10 bytes of 16-bit units give 5.
    nozzle->count = m->sink.count / static_cast<int64_t>(sizeof(IChar));
    return static_cast<int>(n);
}

int memWriteText(OLKNozzle* nozzle, const IChar* text)
{
    return memWrite(nozzle, text, istrlen(text));
}

int memWriteUnit(OLKNozzle* nozzle, IChar unit)
{
    // The length is given explicitly, so a zero unit is stored like any other.
    return memWrite(nozzle, &unit, 1);
}

void memClose(OLKNozzle* nozzle)
{
    auto* m = reinterpret_cast<OLKMemNozzle*>(nozzle);
    // The buffer goes first, since its address is held in the struct freed next.
    olkBufferFree(m->buffer);
    std::free(m);
}

} // namespace

OLKNozzle* olkMemNozzleCreate()
{
    auto* m = static_cast<OLKMemNozzle*>(olkcalloc(sizeof(OLKMemNozzle), "Mem Nozzle"));
    if (!m)
        return nullptr;
    m->buffer = olkBufferCreate();
    if (!m->buffer) {
        std::free(m);
        return nullptr;
    }
    olkSinkInit(&m->sink, nullptr, m->buffer);
    m->header.kind = OLK_NOZZLE_MEMORY;
    m->header.open = 1;
    m->header.writeText = memWriteText;
    m->header.writeUnit = memWriteUnit;
    m->header.close = memClose;
    return &m->header;
}

IChar* olkMemNozzleGetText(OLKNozzle* nozzle, size_t* count)
{
    if (!nozzle || nozzle->kind != OLK_NOZZLE_MEMORY) {
        OLK_SET_ERROR(OLK_E_BAD_NOZZLE, "Not a memory nozzle");
        return nullptr;
    }
    auto* m = reinterpret_cast<OLKMemNozzle*>(nozzle);
    size_t bytes = olkBufferGetLength(m->buffer);
    size_t units = bytes / sizeof(IChar);
    // The extra unit is for the terminator, so a nozzle with no text yields an empty string,
    // leaving NULL to mean failure. The collected text stays in the nozzle, and later writes add
    // to it.
    auto* text = static_cast<IChar*>(olkcallocArray(units + 1, sizeof(IChar), "NozzleGetText"));
    if (!text) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "olkMemNozzleGetText");
        return nullptr;
    }
    // Before the first write the buffer has no data block to copy from.
    if (units)
        std::memcpy(text, olkBufferGetData(m->buffer), units * sizeof(IChar));
    text[units] = 0;
    // Stored only on success; after a failure the caller's variable keeps its old value.
    if (count)
        *count = units;
    return text;
}
