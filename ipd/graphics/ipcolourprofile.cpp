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
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What a profile was opened from: its bytes (by their hash and length) and
// the component count it was checked against.
struct ProfileContent {
    size_t hash;
    size_t size;
    int components;
    bool operator==(const ProfileContent& o) const
    {
        return hash == o.hash && size == o.size && components == o.components;
    }
};

struct ProfileContentHash {
    size_t operator()(const ProfileContent& c) const { return c.hash ^ (c.size * 31 + size_t(c.components)); }
};

// A document's profiles: by the stream that holds each (its object
// reference, or for a stream that is no indirect object its address with the
// top bit set), and by content, so that the copies of one profile that many
// files embed (one a page, or an image) share one profile and its tables. A
// profile that cannot be used maps to NULL, so that it is read, and its
// reason logged, only once. `owned` holds each profile once.
struct ColourProfiles {
    std::unordered_map<uint64_t, OLKIccProfile*> byStream;
    std::unordered_map<ProfileContent, OLKIccProfile*, ProfileContentHash> byContent;
    std::vector<OLKIccProfile*> owned;
};

// Guards every document's table. A document is drawn on one thread at a
// time, but the page view lends it to its worker and takes it back, and
// profiles of different documents are read on different threads: the lock
// keeps each table whole. Profiles are read and opened outside it.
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

// The decoded bytes of a profile stream (heap, freed by the caller), read
// through a clone of the stream, so that a stream being read meanwhile (a
// hostile file may name its content as the profile) is left where it was.
// NULL with the error recorded.
uint8_t* readProfile(IPDoc* doc, IPStream* stream, int64_t* size)
{
    IPStream copy {};
    copy.owner = doc;
    uint8_t* bytes
        = ipStreamClone(stream, &copy) == 0 ? ipStreamReadAll(&copy, nullptr, OLK_ICC_MAX_BYTES, size) : nullptr;
    ipStreamCloseFeed(&copy);
    return bytes;
}

// Opens a profile for colours of n components; NULL when it cannot be used,
// the reason recorded (which logs it) and cleared.
OLKIccProfile* openProfile(IPStream* stream, const uint8_t* bytes, int64_t size, int n)
{
    char label[48];
    if (uint32_t ref = ipStreamGetObjRef(stream))
        std::snprintf(label, sizeof label, "of object %u", ref >> 10);
    else
        std::snprintf(label, sizeof label, "of a direct stream");
    OLKIccProfile* profile = olkIccOpen(bytes, static_cast<size_t>(size), n, label);
    if (!profile)
        olkClearError();
    return profile;
}

// The table of a document, made when first needed (under the lock); NULL
// without memory.
ColourProfiles* tableOf(IPDoc* doc)
{
    if (!doc->colourProfiles)
        doc->colourProfiles = new (std::nothrow) ColourProfiles();
    return static_cast<ColourProfiles*>(doc->colourProfiles);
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
    // Read, and opened unless the same bytes were opened before; the
    // thread's error is left as it was.
    OLKErrorState before;
    olkErrorSave(&before);
    int64_t size = 0;
    uint8_t* bytes = readProfile(doc, stream, &size);
    olkClearError();
    ProfileContent content {
        bytes ? std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes),
                    static_cast<size_t>(size)))
              : 0,
        static_cast<size_t>(size), colour->count};
    // kept: the profile (or its failure, NULL) is the table's already.
    OLKIccProfile* profile = nullptr;
    bool kept = false;
    if (bytes) {
        std::lock_guard<std::mutex> hold(g_profilesLock);
        if (ColourProfiles* table = tableOf(doc)) {
            auto it = table->byContent.find(content);
            if (it != table->byContent.end()) {
                profile = it->second;
                kept = true;
            }
        }
    }
    if (bytes && !kept)
        profile = openProfile(stream, bytes, size, colour->count);
    std::free(bytes);
    olkErrorRestore(&before);

    std::lock_guard<std::mutex> hold(g_profilesLock);
    ColourProfiles* table = tableOf(doc);
    if (table && bytes && !kept) {
        auto it = table->byContent.find(content);
        if (it != table->byContent.end()) {
            // Opened meanwhile from another stream of the same bytes.
            olkIccFree(profile);
            profile = it->second;
            kept = true;
        }
    }
    try {
        if (table && bytes && !kept) {
            if (profile)
                table->owned.push_back(profile);
            kept = true;
            table->byContent.emplace(content, profile);
        }
        if (table)
            table->byStream.emplace(key, profile);
    } catch (const std::bad_alloc&) {
        // The stream is not noted: it is looked at again next time.
    }
    if (!kept) {
        // Nothing read, or no memory to keep the profile: the colour goes
        // through its alternate.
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
    for (OLKIccProfile* profile : table->owned)
        olkIccFree(profile);
    delete table;
}
