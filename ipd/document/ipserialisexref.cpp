// The end of a written file: the cross-reference as a classic table with a
// trailer or as a cross-reference stream, the trailer's entries, and the close
// of the job (the new file is renamed over the target only when every step
// succeeded).
#include "ipserialise.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipserialisepriv.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipxref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The written objects in number order.
std::vector<SerialisationOffset> sortedOffsets(SerialisationInfo* job)
{
    // The buffer holds the records back to back, so its byte length divided by the record size
    // gives their count.
    auto* first = static_cast<SerialisationOffset*>(olkBufferGetData(job->offsets));
    size_t n = olkBufferGetLength(job->offsets) / sizeof(SerialisationOffset);
    std::vector<SerialisationOffset> out(first, first + n);
    // Records with the same number keep the order in which they were added, so the later one wins
    // when Layout fills its slots.
    std::stable_sort(out.begin(), out.end(),
        [](const SerialisationOffset& a, const SerialisationOffset& b) { return a.number < b.number; });
    return out;
}

// For every number from 0 to last: the written object of that number (or
// NULL) and, for free numbers, the next free number (0 at the end of the list).
struct Layout {
    int last = 0;
    // These pointers lead into the vector passed to the constructor, which must outlive the Layout
    // and stay unchanged.
    std::vector<const SerialisationOffset*> object;
    std::vector<int> nextFree;
    int firstFree = 0;

    Layout(const std::vector<SerialisationOffset>& written, int extraNumber)
    {
        // The input must be sorted by number, because its last element is taken as the highest. An
        // extraNumber of 0 means there is none.
        last = written.empty() ? 0 : written.back().number;
        if (extraNumber > last)
            last = extraNumber;
        object.assign(static_cast<size_t>(last) + 1, nullptr);
        // Number 0 is skipped because it is reserved for the head of the free list.
        for (const SerialisationOffset& o : written)
            if (o.number > 0 && o.number <= last)
                object[static_cast<size_t>(o.number)] = &o;
        nextFree.assign(static_cast<size_t>(last) + 1, 0);
        int following = 0;
        // Going downwards lets each free number point to the next higher one. With objects 1, 3
        // and 6 written, 5 gets 0, 4 gets 5, 2 gets 4, and firstFree ends as 2.
        for (int n = last; n >= 1; n--) {
            // The extra number has no record yet but is about to be used, so it must stay out of
            // the free list.
            if (object[static_cast<size_t>(n)] || n == extraNumber)
                continue;
            nextFree[static_cast<size_t>(n)] = following;
            following = n;
        }
        firstFree = following;
    }
};

// The trailer's ID: the source's first element (it keys the encryption) and a
// new second one; a new pair when the document has none. Kept in the document.
IPArray* trailerId(SerialisationInfo* job)
{
    IPDoc* doc = job->doc;
    IPXRef* xref = doc->xref;
    if (!xref->trailer) {
        xref->trailer = ipDictCreate(doc);
        if (!xref->trailer)
            return nullptr;
    }
    IPObj first;
    // The null type doubles as the sign that no usable first element has been found.
    ipObjSetNull(&first);
    IPObj* id = ipDictGetQuietStr(xref->trailer, "ID", IPOBJ_ARRAY);
    if (id && id->v.array && ipArrayGetCount(id->v.array) >= 1) {
        // The element may be stored as a reference, so it is resolved before its type is tested.
        IPObj* item = &id->v.array->items[0];
        if (item->type == IPOBJ_REF)
            item = ipDocResolveRef(doc, item->v.ref);
        if (item && item->type == IPOBJ_STRING && item->v.string)
            first = *item;
    }
    // A missing or malformed ID is an ordinary case here, so an error left by the lookups must not
    // reach the caller.
    olkClearError();
    if (first.type != IPOBJ_STRING) {
        if (!ipObjSetRandomString(doc->arena, &first))
            return nullptr;
        first.type = IPOBJ_STRING;
    }
    IPObj second;
    ipObjSetNull(&second);
    if (!ipObjSetRandomString(doc->arena, &second))
        return nullptr;
    second.type = IPOBJ_STRING;
    // The array goes into the document's own trailer and is used after the job has been freed, so
    // it comes from the document's arena and not from the job's.
    IPArray* array = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!array || ipArrayAppend(array, &first) || ipArrayAppend(array, &second))
        return nullptr;
    IPObj value;
    ipObjSetArray(array, &value);
    if (ipDictPut(xref->trailer, ipNameIntern("ID"), &value))
        return nullptr;
    return array;
}

// The trailer's entries into a dictionary: Size, Info, Root, ID and Encrypt.
int fillTrailer(SerialisationInfo* job, IPDict* trailer, int size)
{
    IPDoc* doc = job->doc;
    uint32_t root = ipXRefGetRoot(doc);
    // A file without a reachable catalogue cannot be opened, so this is checked before the trailer
    // receives an entry.
    if (!root || !szpriv::refWritable(doc, root))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "/Root missing from Catalogue");
    IPArray* id = trailerId(job);
    if (!id)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "trailer");
    IPObj value;
    // From here the first failing put leaves its code in rc and the later puts are skipped.
    int rc = ipDictPut(trailer, ipNameIntern("Size"), ipObjSetInt(size, &value));
    if (!rc)
        rc = ipDictPut(trailer, ipNameIntern("Root"), ipObjSetRef(root, &value));
    if (!rc)
        rc = ipDictPut(trailer, ipNameIntern("ID"), ipObjSetArray(id, &value));
    uint32_t info = doc->xref->info;
    // Info is optional: when its object is not writable the entry is left out instead of failing
    // the save.
    if (!rc && info && szpriv::refWritable(doc, info))
        rc = ipDictPut(trailer, ipNameIntern("Info"), ipObjSetRef(info, &value));
    uint32_t encrypt = ipXRefGetEncrypt(doc);
    const IPSecurity& settings = doc->saveSecurity;
    // The document may still hold an encryption dictionary while the save settings turn encryption
    // off. Naming it then would make readers decrypt plain data.
    if (!rc && encrypt && settings.encryptOn && settings.V && szpriv::refWritable(doc, encrypt))
        rc = ipDictPut(trailer, ipNameIntern("Encrypt"), ipObjSetRef(encrypt, &value));
    return rc;
}

// The argument is the byte offset of the cross-reference section, which readers find by searching
// back from the end of the file.
void writeStartXRef(SerialisationInfo* job, int64_t at)
{
    szEndLine(job, 0);
    std::string tail = "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    szpriv::rawWrite(job, tail.data(), tail.size());
}

// Appends the lowest width bytes of the value, highest byte first: 0x1234 with width 4 gives 00 00
// 12 34.
void putBigEndian(std::string& out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; i--)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// Writes one entry for each number from 0 to the highest written one as a single section, then the
// trailer dictionary and the startxref lines. Returns 0 or an error code, and a null job counts as
// success.
int szWriteXRefTable(SerialisationInfo* job)
{
    if (!job)
        return 0;
    szEndLine(job, 0);
    // Taken after the line end, so that the offset points exactly at the word xref.
    int64_t startxref = job->out.count;
    std::vector<SerialisationOffset> written = sortedOffsets(job);
    Layout layout(written, 0);
    std::string out = "xref\n0 " + std::to_string(layout.last + 1) + "\n";
    char line[40];
    // Entry 0 heads the free list with generation 65535. Each entry is 20 bytes long (10 + 1 + 5 +
    // 1 + 1 + 2), because readers find an entry by multiplying its number by 20.
    std::snprintf(line, sizeof line, "%010d 65535 f \n", layout.firstFree);
    out += line;
    for (int n = 1; n <= layout.last; n++) {
        if (const SerialisationOffset* o = layout.object[static_cast<size_t>(n)])
            std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(o->offset), o->generation);
        else
            std::snprintf(line, sizeof line, "%010d 00001 f \n", layout.nextFree[static_cast<size_t>(n)]);
        out += line;
        // Output is handed over in pieces of about 1 MiB, some 52,000 entries, so a huge table is
        // not held in memory whole.
        if (out.size() > 1 << 20) {
            szpriv::rawWrite(job, out.data(), out.size());
            out.clear();
        }
    }
    out += "trailer\n";
    szpriv::rawWrite(job, out.data(), out.size());
    IPDict* trailer = ipDictCreateInArena(job->doc, job->arena);
    if (!trailer)
        return olkGetError();
    if (int rc = fillTrailer(job, trailer, layout.last + 1))
        return rc;
    // Readers need the ID before they can derive the key, so the trailer must be written
    // unencrypted.
    job->encryptOn = 0;
    job->objectOpen = 0;
    if (int rc = szWriteDict(job, trailer))
        return rc;
    szEndLine(job, 1);
    writeStartXRef(job, startxref);
    return 0;
}

// Builds the rows in memory, compresses them, and writes them as one stream object whose
// dictionary also serves as the trailer. Output starts only once the dictionary is complete, so
// earlier failures write no part of the object.
int szBuildXRefStream(SerialisationInfo* job)
{
    if (!job)
        return 0;
    szEndLine(job, 0);
    // This offset serves both as startxref and as the stream's own row, so nothing may be written
    // between here and the object header.
    int64_t startxref = job->out.count;
    std::vector<SerialisationOffset> written = sortedOffsets(job);
    // The stream takes the number after the last written object and lists
    // itself, as readers expect of a cross-reference stream.
    int self = (written.empty() ? 0 : written.back().number) + 1;
    if (self > IP_REF_MAX_NUMBER)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Too many index entries");
    Layout layout(written, self);
    uint64_t largest = static_cast<uint64_t>(startxref);
    for (const SerialisationOffset& o : written)
        largest = std::max(largest, static_cast<uint64_t>(o.offset));
    // The offset field is as wide as the largest offset needs, from 4 to 8 bytes. An offset of
    // 5,000,000,000 has a bit above the 32nd, so the width becomes 5.
    int width = 4;
    while (width < 8 && (largest >> (8 * width)) != 0)
        width++;
    std::string rows;
    rows.reserve(static_cast<size_t>(layout.last + 1) * static_cast<size_t>(width + 2));
    // The field widths here must match the W array below. The last field is one byte and is
    // clamped to 0..255; szEnd chooses the table for larger generations.
    auto row = [&](int type, uint64_t field2, int field3) {
        rows += static_cast<char>(type);
        putBigEndian(rows, field2, width);
        rows += static_cast<char>(field3 < 0 ? 0 : (field3 > 255 ? 255 : field3));
    };
    // A free entry carries one above the generation of the object that follows its gap.
    std::vector<int> following(static_cast<size_t>(layout.last) + 2, 0);
    // Filled from the top, so a gap takes its value from the nearest object above it. If 4 is free
    // and 5 has generation 2, the row of 4 carries 3.
    for (int n = layout.last; n >= 1; n--) {
        const SerialisationOffset* next = layout.object[static_cast<size_t>(n)];
        following[static_cast<size_t>(n)] = next ? next->generation : following[static_cast<size_t>(n) + 1];
    }
    row(0, static_cast<uint64_t>(layout.firstFree), 1);
    for (int n = 1; n <= layout.last; n++) {
        if (n == self)
            row(1, static_cast<uint64_t>(startxref), 0);
        else if (const SerialisationOffset* o = layout.object[static_cast<size_t>(n)])
            row(1, static_cast<uint64_t>(o->offset), o->generation);
        else
            row(0, static_cast<uint64_t>(layout.nextFree[static_cast<size_t>(n)]),
                following[static_cast<size_t>(n) + 1] + 1);
    }
    // The fastest level: on these rows it packs within a few percent of the
    // default level in a sixth of the time (a million objects: 0.1 s, not 0.7 s).
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    // compressBound gives the worst case, so compress2 cannot run out of room. It then replaces
    // packedSize with the real length, which Length and the write below use.
    auto* packed = static_cast<Bytef*>(olkmalloc(packedSize, "szBuildXRefStream"));
    if (!packed)
        return olkGetError();
    if (compress2(packed, &packedSize, reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
            Z_BEST_SPEED)
        != Z_OK) {
        std::free(packed);
        return OLK_SET_ERROR(OLK_E_SYSTEM, "szBuildXRefStream: the cross-reference stream cannot be compressed");
    }
    IPDict* dict = ipDictCreateInArena(job->doc, job->arena);
    int rc = dict ? fillTrailer(job, dict, layout.last + 1) : olkGetError();
    IPObj value;
    if (!rc)
        rc = ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("XRef", &value));
    if (!rc)
        rc = ipDictPut(dict, ipNameIntern("Filter"), ipObjSetName("FlateDecode", &value));
    if (!rc)
        rc = ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(static_cast<int>(packedSize), &value));
    IPArray* w = rc ? nullptr : ipArrayCreateInArena(job->doc, 0, job->arena);
    if (!rc && !w)
        rc = olkGetError();
    if (!rc) {
        IPObj item;
        ipArrayAppend(w, ipObjSetInt(1, &item));
        ipArrayAppend(w, ipObjSetInt(width, &item));
        ipArrayAppend(w, ipObjSetInt(1, &item));
        // No Index entry is needed: its default covers 0 up to Size, which is exactly the range of
        // the rows.
        rc = ipDictPut(dict, ipNameIntern("W"), ipObjSetArray(w, &value));
    }
    // The compressed buffer is freed by hand on each way out after its allocation.
    if (rc) {
        std::free(packed);
        return rc;
    }
    job->encryptOn = 0;
    job->objectOpen = 0;
    char header[40];
    int n = std::snprintf(header, sizeof header, "%d 0 obj\n", self);
    szpriv::piece(job, header, static_cast<size_t>(n));
    rc = szWriteDict(job, dict);
    if (!rc) {
        szpriv::piece(job, "\nstream\n", 8);
        szEndLine(job, 0);
        szpriv::rawWrite(job, packed, packedSize);
        szpriv::piece(job, "\nendstream\nendobj\n", 18);
        writeStartXRef(job, startxref);
    }
    std::free(packed);
    return rc;
}

// Finishes the job and frees it whatever the outcome, so the caller must not use the job
// afterwards. The first error is returned, and a close error counts only if nothing failed before
// it.
int szEnd(SerialisationInfo* job, int batch)
{
    if (!job)
        return 0;
    IPDoc* doc = job->doc;
    job->encryptOn = 0;
    // A classic table when there is no source file (nothing to gain from a
    // stream), when PDF 1.4 is asked for, or when a generation needs more
    // than the stream's one byte.
    bool table = !doc->fileStream || ipGetWritePDF14() || job->largeGeneration;
    int rc = table ? szWriteXRefTable(job) : szBuildXRefStream(job);
    if (!batch)
        for (int i = 0; doc->pages && i < doc->pageCount; i++)
            if (doc->pages[i])
                doc->pages[i]->editCount = 0;
    ipDocCleanUpRestore(doc);
    // A failure recorded while objects were being written fails the save even when the
    // cross-reference itself went well.
    if (!rc && job->failure.code)
        rc = olkErrorRestore(&job->failure);
    if (!rc && job->unredactedStreams)
        rc = OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Text to be redacted remains in %d streams, whose data cannot be redacted",
            job->unredactedStreams);
    // The success flag decides whether the new file takes the target's place, so each check that
    // can reject the save must come before this call.
    int closeRc = szClose(job, rc == 0);
    szFree(job);
    return rc ? rc : closeRc;
}
