// The colour profiles of a document's ICCBased spaces: each profile stream is
// read once, checked against the space's /N and kept by the document with its
// transform into sRGB, for every colour, table and image of that space.
#include "global/core/diag.h"
#include "global/geometry/olkicc.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfstream.h"
#include "ipobjarray.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// A document's profiles by the stream that holds each: its object reference,
// or (for a stream that is no indirect object) its address with the top bit
// set. A stream whose profile cannot be used maps to NULL, so that it is
// read, and its reason logged, only once.
struct ColourProfiles {
    std::unordered_map<uint64_t, OLKIccProfile*> byStream;
};

// Guards every document's table. A document is drawn on one thread at a
// time, but the page view lends it to its worker and takes it back, and
// profiles of different documents are read on different threads: the lock
// keeps each table whole. A profile is read outside it.
std::mutex g_profilesLock;

const IPObj* resolved(IPDoc* doc, const IPObj* value)
{
    for (int i = 0; value && value->type == IPOBJ_REF && i < 32; i++)
        value = ipDocResolveRef(doc, value->v.ref);
    return value && value->type == IPOBJ_REF ? nullptr : value;
}

// The profile stream of an ICCBased colour, with its key; NULL when the
// colour's array holds none.
IPStream* profileStream(IPDoc* doc, const IPColour* colour, uint64_t* key)
{
    if (!colour->spaceArray || ipArrayGetCount(colour->spaceArray) < 2)
        return nullptr;
    const IPObj* item = ipArrayGet(colour->spaceArray, 1);
    const IPObj* value = resolved(doc, item);
    if (!value || value->type != IPOBJ_STREAM || !value->v.stream)
        return nullptr;
    if (item->type == IPOBJ_REF)
        *key = item->v.ref;
    else if (uint32_t ref = ipStreamGetObjRef(value->v.stream))
        *key = ref;
    else
        *key = reinterpret_cast<uintptr_t>(value->v.stream) | (uint64_t(1) << 63);
    return value->v.stream;
}

// Reads and opens the profile of a stream for colours of n components; NULL
// when it cannot be used, the reason recorded (which logs it) and cleared.
// The bytes are read through a clone of the stream, so that a stream being
// read meanwhile (a hostile file may name its content as the profile) is
// left where it was.
OLKIccProfile* openProfile(IPDoc* doc, IPStream* stream, int n)
{
    int64_t size = 0;
    IPStream copy {};
    copy.owner = doc;
    uint8_t* bytes
        = ipStreamClone(stream, &copy) == 0 ? ipStreamReadAll(&copy, nullptr, OLK_ICC_MAX_BYTES, &size) : nullptr;
    ipStreamCloseFeed(&copy);
    char label[48];
    if (uint32_t ref = ipStreamGetObjRef(stream))
        std::snprintf(label, sizeof label, "of object %u", ref >> 10);
    else
        std::snprintf(label, sizeof label, "of a direct stream");
    OLKIccProfile* profile = bytes ? olkIccOpen(bytes, static_cast<size_t>(size), n, label) : nullptr;
    std::free(bytes);
    if (!profile)
        olkClearError();
    return profile;
}

} // namespace

OLKIccProfile* ipColourGetProfile(IPDoc* doc, const IPColour* colour)
{
    if (!doc || !colour || colour->family != IP_COLOUR_ICC || colour->count < 1)
        return nullptr;
    uint64_t key = 0;
    IPStream* stream = profileStream(doc, colour, &key);
    if (!stream)
        return nullptr;
    {
        std::lock_guard<std::mutex> hold(g_profilesLock);
        auto* table = static_cast<ColourProfiles*>(doc->colourProfiles);
        if (table) {
            auto it = table->byStream.find(key);
            if (it != table->byStream.end())
                return it->second;
        }
    }
    OLKErrorState before;
    olkErrorSave(&before);
    OLKIccProfile* profile = openProfile(doc, stream, colour->count);
    olkErrorRestore(&before);
    std::lock_guard<std::mutex> hold(g_profilesLock);
    auto* table = static_cast<ColourProfiles*>(doc->colourProfiles);
    if (!table) {
        table = new (std::nothrow) ColourProfiles();
        doc->colourProfiles = table;
    }
    if (!table) {
        olkIccFree(profile);
        return nullptr;
    }
    try {
        auto inserted = table->byStream.emplace(key, profile);
        if (!inserted.second) {
            // Read meanwhile under another colour of the same stream.
            olkIccFree(profile);
            return inserted.first->second;
        }
    } catch (const std::bad_alloc&) {
        // Not kept: the colour goes through its alternate this time.
        olkIccFree(profile);
        return nullptr;
    }
    return profile;
}

int ipColourSetOutputFamily(int family)
{
    IPGlobal* g = ipGetGlobal();
    if (!g)
        return 0;
    int before = g->outputFamily;
    g->outputFamily = static_cast<uint8_t>(family);
    return before;
}

void ipDocFreeColourProfiles(IPDoc* doc)
{
    if (!doc)
        return;
    ColourProfiles* table;
    {
        std::lock_guard<std::mutex> hold(g_profilesLock);
        table = static_cast<ColourProfiles*>(doc->colourProfiles);
        doc->colourProfiles = nullptr;
    }
    if (!table)
        return;
    for (auto& entry : table->byStream)
        olkIccFree(entry.second);
    delete table;
}
