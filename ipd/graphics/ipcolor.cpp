// Colour values and colour spaces: loading a space from page content,
// Indexed lookup tables, tint transforms and the conversions to device colours.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/geometry/olkcolor.h"
#include "global/geometry/olkicc.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipresdict.h"
#include "ipstring.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Colour spaces refer to one another (bases, alternates, resources, indirect
// objects); a hostile file can make that chain circular or absurdly long.
constexpr int kMaxSpaceNesting = 8;
// Longest base chain any walk follows.
constexpr int kMaxChain = 16;

// Both hooks are shared by the whole process and stay null until ipColourSetFunctionHandlers
// stores them. With no loader, a tint transform is recorded by its type alone; with no evaluator,
// transforms of types 0, 2, 3 and 4 fail when they are run.
std::atomic<IPColourFunctionLoad> g_functionLoad {nullptr};
std::atomic<IPColourFunctionEval> g_functionEval {nullptr};

// The record a tint transform loads into while the function layer is absent:
// only the type, which is all this layer reads.
struct TypeOnlyFunction {
    // Must stay the first field. functionType reads the leading 32 bits of whatever record a tint
    // pointer refers to, so records made by an installed loader have to begin with their type in
    // the same way.
    int32_t type;
};

// Counts the loadSpace calls now active on this thread. The Pattern, Indexed, Separation and
// ICCBased loaders come back through loadSpace for their bases, so one counter covers the whole
// recursion.
thread_local int t_loadDepth = 0;

// Ties the count to scope, so every early return in loadSpace gives its level back. A missed
// decrement would use up the nesting limit for later loads on the same thread.
struct DepthGuard {
    DepthGuard() { t_loadDepth++; }
    ~DepthGuard() { t_loadDepth--; }
};

// A null function gives -1, which matches no case in ipColourTintTransform and so ends in its
// error branch.
int functionType(const IPFunction* function)
{
    return function ? *reinterpret_cast<const int32_t*>(function) : -1;
}

// Makes a record that holds nothing but a type. It lives in the arena, so nobody frees it singly.
// Null means the allocation failed, and callers then return the recorded error.
IPFunction* makeFunction(OLKChain* arena, int type)
{
    auto* f = olkChainNew<TypeOnlyFunction>(arena);
    if (!f)
        return nullptr;
    f->type = type;
    return reinterpret_cast<IPFunction*>(f);
}

IPDoc* pageDoc(const IPPage* page)
{
    return page ? page->doc : nullptr;
}

OLKChain* pageArena(const IPPage* page)
{
    // Null for a missing page as well as for a page without a document. newSub turns that into an
    // error, so composite spaces cannot load without a document while plain device names still
    // can.
    return page && page->doc ? page->doc->arena : nullptr;
}

// Follows indirect references (a few steps at most).
const IPObj* resolve(IPDoc* doc, const IPObj* value)
{
    // The step limit ends a reference that leads back to itself. After 32 lookups a value that is
    // still a reference becomes null, so callers never see an unresolved reference and need only
    // test for null.
    for (int i = 0; value && value->type == IPOBJ_REF && i < 32; i++)
        value = doc ? ipDocResolveRef(doc, value->v.ref) : nullptr;
    return value && value->type == IPOBJ_REF ? nullptr : value;
}

const IPObj* arrayItem(IPDoc* doc, IPArray* array, int index)
{
    // An index past the end gives null, just as an unresolvable reference does. Loaders can
    // therefore ask for an optional or missing array element without checking the length first.
    if (!array || index < 0 || index >= ipArrayGetCount(array))
        return nullptr;
    return resolve(doc, ipArrayGet(array, index));
}

// The families whose components are turned into those of a base colour. ICCBased belongs here
// because its alternate is kept in base, so lookup tables and conversions can step down through it
// in the same way.
bool isTintFamily(int family)
{
    return family == IP_COLOUR_ICC || family == IP_COLOUR_SEPARATION || family == IP_COLOUR_DEVICE_N;
}

float clamp01(float v)
{
    // Written as a negated test so that NaN also becomes 0: -0.2 and NaN give 0, 0.4 stays, 1.7
    // gives 1. The result can then be scaled and cast to a byte without overflow.
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

// The fallback colour when a conversion cannot finish. Only the family, count and first component
// are written; base, table and the other fields of out keep their values.
void setGrayBlack(IPColour* out)
{
    out->family = IP_COLOUR_DEVICE_GRAY;
    out->count = 1;
    out->components[0] = 0;
}

int loadSpace(IPPage* page, const IPObj* object, IPColour* colour);

// The value must already be resolved and be a stream or dictionary with a non-null pointer,
// because its union member is read without a further test. ipColourSpaceLoadSeparation checks this
// before the call.
int loadFunction(IPPage* page, const IPObj* value, IPFunction** out)
{
    OLKChain* arena = pageArena(page);
    IPStream* stream = value->type == IPOBJ_STREAM ? value->v.stream : nullptr;
    IPDict* dict = stream ? ipStreamGetDict(stream) : value->v.dict;
    // An installed loader takes over completely, and its return code is passed on. The pointer is
    // read once into a local, so the handler tested is the one called even if another thread
    // replaces it.
    if (IPColourFunctionLoad load = g_functionLoad.load())
        return load(page->parseContext, stream, dict, arena, out);
    // Without a loader, a missing or non-integer FunctionType is stored as -1. The space still
    // loads, and the failure appears only when ipColourTintTransform is asked for a colour.
    const IPObj* type = ipDictGetQuietStr(dict, "FunctionType", -1);
    *out = makeFunction(arena, type && type->type == IPOBJ_INT ? type->v.i : -1);
    return *out ? 0 : olkGetError();
}

// Fills colour from a name or an array and calls itself, through the array loaders, for each base
// or alternate. An array is handed over by way of colour->spaceArray, which those loaders read
// their elements from.
int loadSpace(IPPage* page, const IPObj* object, IPColour* colour)
{
    if (!object)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    // Tested before the guard is made, so a refused call does not count itself. Eight calls may be
    // active and the ninth fails, which is what stops a space that names itself as its own base.
    if (t_loadDepth >= kMaxSpaceNesting)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Colour space nested too deeply");
    DepthGuard guard;
    // A colour record may be loaded again with another space. A table left from the earlier one
    // would make ipColourLoadLookupTable believe that its work was already done.
    colour->resources = nullptr;
    colour->lookup = nullptr;
    object = resolve(pageDoc(page), object);
    if (!object)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    if (object->type == IPOBJ_ARRAY) {
        colour->spaceArray = object->v.array;
        return ipColourSpaceLoadArray(page, colour);
    }
    if (object->type != IPOBJ_NAME)
        return 0;
    int count = 0;
    // Built-in names are tried before the page's resources, so a resource called DeviceRGB or G is
    // not reached through this path.
    int family = ipColourSpaceFamilyFromName(object->v.name, &count);
    if (family) {
        colour->family = static_cast<uint8_t>(family);
        colour->count = static_cast<uint8_t>(count);
        return 0;
    }
    IPDict* holder = nullptr;
    IPObj* resource = ipPageFindResourceEx(page, "ColorSpace", object->v.name, &holder);
    const IPObj* value = resolve(pageDoc(page), resource);
    if (!value)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Unable to locate resource for colour space");
    // Set only once the resource has resolved, so a failed lookup leaves the null written at the
    // start.
    colour->resources = holder;
    if (value->type == IPOBJ_ARRAY) {
        colour->spaceArray = value->v.array;
        return ipColourSpaceLoadArray(page, colour);
    }
    // A resource that is itself a name must name a built-in family. It is not looked up in the
    // resources again, so names cannot chain from one resource to the next.
    if (value->type == IPOBJ_NAME) {
        family = ipColourSpaceFamilyFromName(value->v.name, &count);
        if (!family)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid CS name '%s'", ipNameGetStr(value->v.name));
        colour->family = static_cast<uint8_t>(family);
        colour->count = static_cast<uint8_t>(count);
        return 0;
    }
    return OLK_SET_ERROR(OLK_E_SYNTAX, "Array required for colorspace '%s'", ipNameGetStr(object->v.name));
}

// Reads a lookup table of size bytes from a string or a stream; a short table
// leaves the rest zero.
int readTable(const IPObj* source, uint8_t* table, size_t size)
{
    if (source && source->type == IPOBJ_STRING && source->v.string) {
        // Copies the smaller of the two lengths. A 6-byte string for a 12-byte table fills the
        // first 6 bytes, and a longer string is cut at size. The caller must have zeroed the table
        // for the remainder to be zero.
        size_t n = static_cast<size_t>(ipStringGetLength(source->v.string));
        std::memcpy(table, ipStringGetData(source->v.string), n < size ? n : size);
        return 0;
    }
    if (source && source->type == IPOBJ_STREAM && source->v.stream) {
        IPStream* stream = source->v.stream;
        // The stream may have been read before, so reading starts again from its beginning;
        // otherwise the table could start part way through the data.
        if (ipStreamRewind(stream))
            return olkGetError();
        size_t got = 0;
        // A read may return fewer bytes than asked for, so the loop goes on until the table is
        // full. End of data and a read error both end it, and what has arrived so far is kept.
        while (got < size) {
            size_t want = size - got;
            int n = ipStreamRead(stream, table + got, static_cast<int>(want > 65536 ? 65536 : want));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        olkClearError(); // a short stream leaves zeros, without an error
        return 0;
    }
    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Bad colour lookup table");
}

} // namespace

// ---------------------------------------------------------------------------
// Function handlers

void ipColourSetFunctionHandlers(IPColourFunctionLoad load, IPColourFunctionEval eval)
{
    // Passing null for either handler brings back the behaviour without that handler. Records
    // loaded earlier are not changed.
    g_functionLoad.store(load);
    g_functionEval.store(eval);
}

// ---------------------------------------------------------------------------
// Names

namespace {

struct FamilyName {
    const char* longName;
    const char* shortName;
};

// Indexed directly by family number, so the rows must follow the order of the IP_COLOUR_ values,
// from 0 up to IP_COLOUR_SHADING. A new family needs its row at the matching place, and the range
// checks in the two functions below need to cover it.
const FamilyName kFamilyNames[] = {
    {"Bad Space", "Bad"},
    {"DeviceGray", "Gray"},
    {"DeviceRGB", "RGB"},
    {"DeviceCMYK", "CMYK"},
    {"CalGray", "CalGray"},
    {"CalRGB", "CalRGB"},
    {"CalCMYK", "Bad"},
    {"Lab", "Lab"},
    {"ICCBased", "ICCBased"},
    {"Separation", "Separation"},
    {"DeviceN", "DeviceN"},
    {"Indexed", "Indexed"},
    {"Pattern", "Pattern"},
    {"Shade", "Bad"},
};

} // namespace

const char* ipColourSpaceGetName(int family)
{
    if (family < 0 || family > IP_COLOUR_SHADING)
        return "UNKNOWN";
    return kFamilyNames[family].longName;
}

const char* ipColourSpaceGetShortName(int family)
{
    if (family < 0 || family > IP_COLOUR_SHADING)
        return "UNKNOWN";
    return kFamilyNames[family].shortName;
}

IPName* ipColourSpaceGetNameAtom(int family)
{
    return ipNameIntern(ipColourSpaceGetName(family));
}

// Returns 0 for a null or unknown name. ICCBased, Separation and DeviceN report a count of 0
// because their number of components comes from the rest of the space array, which their own
// loaders read.
int ipColourSpaceFamilyFromName(const IPName* name, int* count)
{
    if (count)
        *count = 0;
    if (!name)
        return 0;
    struct Entry {
        const char* text;
        int family;
        int count;
    };
    static const Entry kEntries[] = {
        {"DeviceGray", IP_COLOUR_DEVICE_GRAY, 1},
        {"G", IP_COLOUR_DEVICE_GRAY, 1},
        {"CalGray", IP_COLOUR_CAL_GRAY, 1},
        {"CalRGB", IP_COLOUR_CAL_RGB, 3},
        {"DeviceRGB", IP_COLOUR_DEVICE_RGB, 3},
        {"RGB", IP_COLOUR_DEVICE_RGB, 3},
        {"DeviceCMYK", IP_COLOUR_DEVICE_CMYK, 4},
        {"CMYK", IP_COLOUR_DEVICE_CMYK, 4},
        {"Pattern", IP_COLOUR_PATTERN, 1},
        {"ICCBased", IP_COLOUR_ICC, 0},
        {"Lab", IP_COLOUR_LAB, 3},
        {"Indexed", IP_COLOUR_INDEXED, 1},
        {"I", IP_COLOUR_INDEXED, 1},
        {"Separation", IP_COLOUR_SEPARATION, 0},
        {"DeviceN", IP_COLOUR_DEVICE_N, 0},
    };
    for (const Entry& e : kEntries) {
        if (std::strcmp(name->text, e.text) == 0) {
            if (count)
                *count = e.count;
            return e.family;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Loading

IPColour* ipColourCreateSub(OLKChain* arena, const IPColour* parent)
{
    // The sub colour takes over the parent's entry count, so each colour below an Indexed one
    // knows how many rows its table has. For other parents the value is merely carried along.
    IPColour* sub = olkChainNew<IPColour>(arena);
    if (!sub)
        return nullptr;
    sub->entries = parent ? parent->entries : 0;
    return sub;
}

int ipColourSpaceLoad(IPPage* page, const IPObj* object, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    return loadSpace(page, object, colour);
}

// Needs colour->spaceArray to be set. The first element picks the family, and composite families
// go on to a loader that reads the remaining elements.
int ipColourSpaceLoadArray(IPPage* page, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    const IPObj* first = arrayItem(pageDoc(page), colour->spaceArray, 0);
    if (!first || first->type != IPOBJ_NAME)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Name required for colorspace array");
    int count = 0;
    int family = ipColourSpaceFamilyFromName(first->v.name, &count);
    // Family and count are stored before the dispatch, and the ICCBased and Separation loaders
    // then replace the count of 0 with the real one. After a failed load the colour can therefore
    // hold a family without a usable base.
    colour->family = static_cast<uint8_t>(family);
    colour->count = static_cast<uint8_t>(count);
    switch (family) {
    case IP_COLOUR_NONE: return OLK_SET_ERROR(OLK_E_SYNTAX, "Bad colorspace name");
    case IP_COLOUR_ICC: return ipColourSpaceLoadICCBased(page, colour);
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICE_N: return ipColourSpaceLoadSeparation(page, colour);
    case IP_COLOUR_INDEXED: return ipColourSpaceLoadIndexed(page, colour);
    case IP_COLOUR_PATTERN: return ipColourSpaceLoadPattern(page, colour);
    // Device, CalGray, CalRGB and Lab spaces are complete with family and count. Any parameters
    // after the name in the array are not read here.
    default: return 0;
    }
}

// A sub colour in the document's arena; composite spaces need a document.
static IPColour* newSub(IPPage* page, IPColour* parent)
{
    OLKChain* arena = pageArena(page);
    // The error is recorded here because callers see only a null pointer and return olkGetError().
    if (!arena) {
        OLK_SET_ERROR(OLK_E_SUB_COLOUR, "Unable to load sub colour");
        return nullptr;
    }
    return ipColourCreateSub(arena, parent);
}

int ipColourSpaceLoadPattern(IPPage* page, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    IPColour* sub = newSub(page, colour);
    if (!sub)
        return olkGetError();
    colour->base = sub;
    // An array with the name Pattern alone has no underlying space. The base is then a
    // one-component gray, so a successful load always leaves a base; a second element is loaded as
    // the space that colours the pattern.
    if (ipArrayGetCount(colour->spaceArray) < 2) {
        sub->family = IP_COLOUR_DEVICE_GRAY;
        sub->count = 1;
        return 0;
    }
    colour->count = 1;
    return loadSpace(page, ipArrayGet(colour->spaceArray, 1), sub);
}

int ipColourSpaceLoadIndexed(IPPage* page, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    // The array reads: name, base space, highest index, table. The table in element 3 is left
    // alone here and read by ipColourLoadLookupTable when it is first needed.
    const IPObj* hival = arrayItem(pageDoc(page), colour->spaceArray, 2);
    if (!hival || hival->type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for /Indexed hival");
    // A table has at most 256 entries; anything else cannot be indexed by a
    // colour component and would size the table from hostile input.
    if (hival->v.i < 0 || hival->v.i > IP_COLOUR_MAX_HIVAL)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid /Indexed hival %d", hival->v.i);
    // The highest index is one less than the number of rows: 255 gives 256 entries, which no
    // longer fits in a byte. It must be set before newSub, which copies it into the base.
    colour->entries = static_cast<uint16_t>(hival->v.i + 1);
    IPColour* sub = newSub(page, colour);
    if (!sub)
        return olkGetError();
    colour->base = sub;
    // The element is passed on unresolved, since loadSpace follows references itself and reports a
    // missing one.
    return loadSpace(page, ipArrayGet(colour->spaceArray, 1), sub);
}

int ipColourSpaceLoadSeparation(IPPage* page, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    IPDoc* doc = pageDoc(page);
    const IPObj* names = arrayItem(doc, colour->spaceArray, 1);
    bool none = false;
    // A single name is a Separation-style colourant with one component. An array gives one
    // component for each name, and its names are not kept, so colourant is not set on that path.
    if (names && names->type == IPOBJ_NAME && names->v.name) {
        colour->count = 1;
        // Points into the name's own text and is not a copy, so the name has to live as long as
        // the colour does.
        colour->colourant = names->v.name->text;
        none = std::strcmp(colour->colourant, "None") == 0;
    } else if (names && names->type == IPOBJ_ARRAY) {
        int n = ipArrayGetCount(names->v.array);
        // Each colourant is one component slot of the colour.
        if (n < 1 || n > IP_COLOUR_MAX_COMPONENTS)
            return OLK_SET_ERROR(OLK_E_SUB_COLOUR, "DeviceN colour space with %d colourants", n);
        colour->count = static_cast<uint8_t>(n);
    } else {
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Bad entry in Sep/DevN colourspace");
    }
    IPColour* sub = newSub(page, colour);
    if (!sub)
        return olkGetError();
    colour->base = sub;
    // With None the alternate space and tint transform in the array are not looked at, so such a
    // space loads even if they are missing or malformed.
    if (none) {
        sub->family = IP_COLOUR_DEVICE_RGB;
        sub->count = 3;
        return 0;
    }
    // The alternate has to load first: its component count decides how many values the tint
    // transform delivers.
    if (int rc = loadSpace(page, ipArrayGet(colour->spaceArray, 2), sub))
        return rc;
    const IPObj* tint = arrayItem(doc, colour->spaceArray, 3);
    if (tint && (tint->type == IPOBJ_STREAM || tint->type == IPOBJ_DICT) && tint->v.ptr)
        return loadFunction(page, tint, &colour->tint);
    if (tint && tint->type == IPOBJ_NAME) {
        // Any name in place of a function is taken as the identity. Type 16 makes
        // ipColourTintTransform copy the tints straight into the alternate's components.
        colour->tint = makeFunction(pageArena(page), 16);
        return colour->tint ? 0 : olkGetError();
    }
    return OLK_SET_ERROR(OLK_E_SYNTAX, "separation colour's array is invalid");
}

int ipColourSpaceLoadICCBased(IPPage* page, IPColour* colour)
{
    if (!colour)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad colourspace");
    IPDoc* doc = pageDoc(page);
    const IPObj* profile = arrayItem(doc, colour->spaceArray, 1);
    if (!profile || profile->type != IPOBJ_STREAM || !profile->v.stream)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Stream required for ICCBased colourspace");
    IPDict* dict = ipStreamGetDict(profile->v.stream);
    // N gives the number of components of the profile's colours. It is checked against the
    // component array before it is narrowed to a byte, as later loops and table sizes rely on it.
    IPObj* n = ipDictGet(dict, "N", IPOBJ_INT);
    if (!n)
        return OLK_ERROR_OR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", "N");
    if (n->v.i < 1 || n->v.i > IP_COLOUR_MAX_COMPONENTS)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid /N %d in ICCBased colourspace", n->v.i);
    colour->count = static_cast<uint8_t>(n->v.i);
    IPColour* sub = newSub(page, colour);
    if (!sub)
        return olkGetError();
    colour->base = sub;
    const IPObj* alternate = ipDictGetQuietStr(dict, "Alternate", -1);
    // A given alternate decides the base. The family is guessed from N only when the key is
    // absent.
    if (alternate)
        return loadSpace(page, alternate, sub);
    // N of 3 gives RGB and 4 gives CMYK; any other value gives gray. The base's count stays equal
    // to N in each case, so component copies between the two keep their length.
    sub->family = colour->count == 3 ? IP_COLOUR_DEVICE_RGB
        : colour->count == 4         ? IP_COLOUR_DEVICE_CMYK
                                     : IP_COLOUR_DEVICE_GRAY;
    sub->count = colour->count;
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup tables

int ipColourLoadLookupTable(IPPage* page, IPColour* colour)
{
    // Needs an Indexed-style colour that has been loaded: a base, and a row count of at least 1.
    // The space array must also still be set, since the table is fetched from its fourth element.
    if (!page || !page->doc || !colour || !colour->base || colour->entries == 0)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Unable to load indexed colour space\n");
    IPColour* base = colour->base;
    // The table hangs on the base, not on the Indexed colour, because its bytes are components of
    // the base. Its presence marks the reading as done, so repeated calls do not read it again.
    if (!base->lookup) {
        // One byte per base component for each row: 16 entries over DeviceCMYK take 64 bytes. A
        // base with no components gives 0, and one byte is then allocated so that a null result
        // can only mean failure.
        size_t size = static_cast<size_t>(colour->entries) * base->count;
        auto* table = static_cast<uint8_t*>(olkChainAlloc(page->doc->arena, size ? size : 1));
        if (!table)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", ipGStr("color look up"));
        std::memset(table, 0, size ? size : 1);
        if (int rc = readTable(arrayItem(page->doc, colour->spaceArray, 3), table, size))
            return rc;
        // Attached only after the read succeeded, so a failed call leaves the base without a table
        // and a later call tries again.
        base->lookup = table;
        if (base->family == IP_COLOUR_LAB && base->count == 3) {
            // Converted once: the base then reads as RGB.
            base->family = IP_COLOUR_DEVICE_RGB;
            // Converts in place. The length counts bytes, not rows: 256 entries pass 768.
            convertDocumentLabtoRGB(table, table, static_cast<size_t>(colour->entries) * 3);
        }
    }
    // The table of a tint or ICCBased base holds tints or profile values, not device colours.
    // Converting it once gives the alternate a table of its own, and single lookups then need no
    // transform.
    if (isTintFamily(base->family) && base->base && !base->base->lookup)
        return ipColourConvertLookupTable(page, colour);
    return 0;
}

namespace {

// An ICCBased base's table through its profile: the entries become sRGB,
// held by the alternate, which then reads as DeviceRGB. False (nothing
// changed) when the profile cannot be used.
bool convertTableThroughProfile(IPDoc* doc, const IPColour* source, IPColour* alternate, int entries)
{
    OLKIccProfile* profile = ipColourGetProfile(doc, source);
    // The table has source->count bytes in each row, so a profile with another number of channels
    // would read the rows out of step.
    if (!profile || olkIccChannels(profile) != source->count || entries < 1)
        return false;
    auto* table = static_cast<uint8_t*>(olkChainAlloc(doc->arena, static_cast<size_t>(entries) * 3));
    // A failure here is not an error for the caller, which falls back to the component-wise
    // conversion. The recorded error is therefore cleared.
    if (!table || olkIccSamples8ToRGB(profile, source->lookup, table, static_cast<size_t>(entries))) {
        olkClearError();
        return false;
    }
    // The alternate is changed only after the whole table has been converted. Its base is cut off
    // so that walks down the chain stop here and treat the rows as final RGB.
    alternate->family = IP_COLOUR_DEVICE_RGB;
    alternate->count = 3;
    alternate->base = nullptr;
    alternate->lookup = table;
    return true;
}

} // namespace

int ipColourConvertLookupTable(IPPage* page, IPColour* colour)
{
    if (!page || !page->doc || !colour || !colour->base || !colour->base->lookup)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Unable to load indexed colour space\n");
    int entries = colour->entries;
    IPColour* source = colour->base;
    // Each pass turns the table of source into one for its alternate and then moves down. Indexed
    // over Separation over ICCBased takes two passes; the walk stops at a colour that is not a
    // tint family or has no base.
    for (int level = 0; level < kMaxChain; level++) {
        if (!isTintFamily(source->family) || !source->base)
            break;
        IPColour* alternate = source->base;
        int in = source->count;
        int out = alternate->count;
        // Both counts index fixed component arrays below and size the new table, so a colour with
        // a count outside the range ends the walk.
        if (in < 1 || in > IP_COLOUR_MAX_COMPONENTS || out < 1 || out > IP_COLOUR_MAX_COMPONENTS)
            break;
        // Only an ICCBased source can use a profile. On success the alternate is plain RGB without
        // a base, so there is nothing deeper left to convert.
        if (!alternate->lookup && source->family == IP_COLOUR_ICC && source->lookup
            && convertTableThroughProfile(page->doc, source, alternate, entries))
            return 0;
        if (!alternate->lookup) {
            size_t size = static_cast<size_t>(entries) * out;
            auto* table = static_cast<uint8_t*>(olkChainAlloc(page->doc->arena, size));
            if (!table)
                return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", ipGStr("color look up"));
            // Noted before the loop because the alternate's family must stay Lab while rows are
            // converted; ipColourTintTransform looks at it to choose the Lab conversion.
            bool labToRgb = source->family == IP_COLOUR_ICC && alternate->family == IP_COLOUR_LAB;
            for (int e = 0; e < entries; e++) {
                // The source's own components serve as the input of the transform: byte 51 becomes
                // 0.2. They are overwritten for every row and are left holding the last one.
                for (int i = 0; i < in; i++)
                    source->components[i] = source->lookup[e * in + i] / 255.0f;
                float result[IP_COLOUR_MAX_COMPONENTS] = {};
                // The return code is not used: a row that fails keeps whatever is in result, which
                // starts at zero. The errors are cleared after the loop.
                ipColourTintTransform(page->parseContext, source, result);
                // Scaled and truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
                // Clamping first keeps the cast within a byte.
                for (int j = 0; j < out; j++)
                    table[e * out + j] = static_cast<uint8_t>(clamp01(result[j]) * 255.0f);
            }
            olkClearError();
            if (labToRgb) // the transform gave RGB for the Lab alternate
                alternate->family = IP_COLOUR_DEVICE_RGB;
            alternate->lookup = table;
        }
        // An alternate that already had a table is kept as it is, and the walk continues from it,
        // so a conversion done halfway can be completed.
        source = alternate;
    }
    return 0;
}

// Gives the first colour of the chain that is a device, calibrated or Lab space, possibly colour
// itself. The pointer leads into the chain, so changing the result changes the colour's base. Null
// if no such colour is found.
IPColour* ipColourFindDeviceBase(IPColour* colour)
{
    for (int i = 0; colour && i < kMaxChain; i++, colour = colour->base) {
        if (colour->family >= IP_COLOUR_DEVICE_GRAY && colour->family <= IP_COLOUR_LAB)
            return colour;
    }
    return nullptr;
}

// Returns the colour whose table should be read for an index, loading and converting on first use.
// The result belongs to the colour's chain, and its components are free to be overwritten by the
// caller.
IPColour* ipColourGetIndexedBase(IPPage* page, IPColour* colour)
{
    if (!colour || !colour->base)
        return nullptr;
    // The load is needed in two cases: the base has no table yet, or it has one in tints that has
    // not been carried down to its alternate.
    if ((!colour->base->lookup
            || (isTintFamily(colour->base->family) && colour->base->base && !colour->base->base->lookup))
        && ipColourLoadLookupTable(page, colour))
        return nullptr;
    // The deepest colour of the chain holding a table: the base itself, or the
    // alternate the table was converted into.
    IPColour* holder = colour->base;
    // Conversion fills tables from the top down, so the last colour in an unbroken run of tables
    // is the one nearest to device colour. For Indexed over Separation over DeviceCMYK this is the
    // CMYK colour.
    for (int i = 0; holder->base && holder->base->lookup && i < kMaxChain; i++)
        holder = holder->base;
    return holder->lookup ? holder : nullptr;
}

// ---------------------------------------------------------------------------
// Tint transforms

int ipColourTintTransform(IPParseContext* ctx, IPColour* colour, float* out)
{
    // Skips down to the first tint colour, so an Indexed or Pattern colour can be passed directly.
    // If there is none the call succeeds and leaves out as it was, so callers fill out beforehand.
    IPColour* c = colour;
    for (int i = 0; c && !isTintFamily(c->family) && i < kMaxChain; i++)
        c = c->base;
    if (!c || !isTintFamily(c->family) || !out)
        return 0;
    int count = c->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : c->count;
    // No profile is applied here: the components pass through as they are, apart from a Lab
    // alternate, which gives RGB. A count other than 1, 3 or 4 leaves out unchanged.
    if (c->family == IP_COLOUR_ICC) {
        if (c->base && c->base->family == IP_COLOUR_LAB)
            ipColourLabToRGB(c->components, out);
        else if (count == 1 || count == 3 || count == 4)
            std::memcpy(out, c->components, sizeof(float) * count);
        return 0;
    }
    IPColour* alternate = c->base;
    if (!alternate)
        return OLK_SET_ERROR(OLK_E_SUB_COLOUR, "Unable to load sub colour");
    // Every tint, in the order of the colour space, goes to the function.
    float in[IP_COLOUR_MAX_COMPONENTS] = {};
    // The inputs sit in a zero-filled array of full size. When the identity copies more values
    // than there are tints, the rest are 0: one tint of 0.7 over a four-component alternate gives
    // 0.7, 0, 0, 0.
    std::memcpy(in, c->components, sizeof(float) * count);
    if (c->colourant) {
        if (std::strcmp(c->colourant, "All") == 0)
            out[0] = out[1] = out[2] = in[0];
        else if (std::strcmp(c->colourant, "None") == 0)
            out[0] = out[1] = out[2] = 1.0f;
    }
    // The number of values to deliver, held between 1 and the size of the component arrays. The
    // caller's out must have room for that many floats.
    int n = alternate->count;
    if (n < 1)
        n = 1;
    if (n > IP_COLOUR_MAX_COMPONENTS)
        n = IP_COLOUR_MAX_COMPONENTS;
    // Without a function the alternate's current components are the answer, whatever the tints
    // are.
    if (!c->tint) {
        std::memcpy(out, alternate->components, sizeof(float) * n);
        return 0;
    }
    switch (functionType(c->tint)) {
    case 16: std::memcpy(out, in, sizeof(float) * n); return 0;
    case 0:
    case 2:
    case 3:
    case 4: {
        IPColourFunctionEval eval = g_functionEval.load();
        // The evaluator gets count inputs and is asked for n outputs; a nonzero return means
        // failure. A missing evaluator is treated the same way, so callers need one error path
        // only.
        if (!eval || eval(ctx, c->tint, in, out, count, n))
            return OLK_SET_ERROR(OLK_E_SUB_COLOUR, "Unable to load sub colour");
        // For an ICCBased alternate the space beneath it decides whether the function's results
        // are Lab values that need scaling.
        const IPColour* space
            = alternate->family == IP_COLOUR_ICC && alternate->base ? alternate->base : alternate;
        ipColourNormaliseLab(space->family, out);
        return 0;
    }
    default: return OLK_SET_ERROR(OLK_E_SUB_COLOUR, "Unable to load sub colour");
    }
}

void ipColourNormaliseLab(int family, float* components)
{
    if (family != IP_COLOUR_LAB || !components)
        return;
    // Brings Lab into 0 to 1, so the values can be stored as table bytes like other components. L
    // of 100 becomes 1; a and b of -128 become 0, 127 becomes 1 and 0 becomes about 0.502.
    components[0] /= 100.0f;
    components[1] = (components[1] + 128.0f) / 255.0f;
    components[2] = (components[2] + 128.0f) / 255.0f;
}

void ipColourLabToRGB(const float* lab, float* rgb)
{
    // Results go through locals before rgb is written, so lab and rgb may be the same array.
    float r, g, b;
    convertLabtoRGBFloat(lab[0], lab[1], lab[2], &r, &g, &b);
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

// An ICCBased colour through its embedded profile into sRGB; on a CMYK output
// a CMYK profile's colour keeps its inks as DeviceCMYK. As with Lab, out's
// family, count and components are written, its base and table cleared and
// its other fields left. False, with out untouched, when the profile cannot
// be used.
bool profileColour(IPDoc* doc, const IPColour& c, IPColour* out)
{
    OLKIccProfile* profile = ipColourGetProfile(doc, &c);
    // The profile reads as many components as it has channels, so a differing count means it does
    // not describe this colour. The caller then tries the alternate.
    if (!profile || olkIccChannels(profile) != c.count)
        return false;
    // Zero-filled because four floats are copied to out even for RGB; the unused fourth component
    // then becomes 0.
    float result[4] = {};
    IPGlobal* g = ipGetGlobal();
    // The inks are kept only if the colour has four components and the output is CMYK as well.
    // Passing them through RGB would lose how the black and the coloured inks were divided.
    bool inks = c.count == 4 && g && g->outputFamily == IP_COLOUR_DEVICE_CMYK;
    if (inks) {
        std::memcpy(result, c.components, sizeof result);
    } else if (olkIccColourToRGB(profile, c.components, result)) {
        olkClearError();
        return false;
    }
    out->family = inks ? IP_COLOUR_DEVICE_CMYK : IP_COLOUR_DEVICE_RGB;
    out->count = inks ? 4 : 3;
    out->base = nullptr;
    out->lookup = nullptr;
    std::memcpy(out->components, result, sizeof result);
    return true;
}

} // namespace

// Steps down the chain, turning the current colour into its base until a device colour is reached.
// Most failures give black and return 0. Although in is const, the sub colours it points to are
// written, so colours sharing a chain must not be converted at the same time.
int ipColourToDeviceColour(IPPage* page, IPColour* out, const IPColour* in, int* paints)
{
    if (paints)
        *paints = 1;
    // An unset or unknown family leaves out untouched and still succeeds. Callers that need a
    // defined result must fill out first, as ipColourToRGBFloats does with a copy of the input.
    if (!out || !in || in->family == IP_COLOUR_NONE || in->family > IP_COLOUR_SHADING)
        return 0;
    // The copy is shallow: its components can change freely, while base, table and function are
    // shared with in.
    IPColour c = *in;
    for (int step = 0; step < kMaxChain; step++) {
        switch (c.family) {
        case IP_COLOUR_PATTERN:
        case IP_COLOUR_SHADING: setGrayBlack(out); return 0;
        case IP_COLOUR_SEPARATION:
        case IP_COLOUR_DEVICE_N: {
            // A None colourant leaves no mark, and paints tells the caller so; out is not written.
            // Without a paints pointer the colour is converted like any other.
            if (paints && c.colourant && std::strcmp(c.colourant, "None") == 0) {
                *paints = 0;
                return 0;
            }
            if (!c.base || !page) {
                setGrayBlack(out);
                return 0;
            }
            float tints[IP_COLOUR_MAX_COMPONENTS] = {};
            if (ipColourTintTransform(page->parseContext, &c, tints)) {
                setGrayBlack(out); // the error stays recorded
                return 0;
            }
            IPColour* base = c.base;
            int n = base->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : base->count;
            // The results are stored in the shared base and then copied out as the next colour to
            // examine. The stored values also serve ipColourToGray, ipColourToRGB and
            // ipColourToCMYK, which read the sub colours' components.
            std::memcpy(base->components, tints, sizeof(float) * n);
            c = *base;
            continue;
        }
        case IP_COLOUR_ICC: {
            // The embedded profile comes first. The alternate is used only when there is no page
            // or the profile fails.
            if (page && profileColour(page->doc, c, out))
                return 0;
            // The component values pass to the alternate unchanged and are then read as colours of
            // that space.
            if (c.base) {
                int n = c.count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : c.count;
                std::memcpy(c.base->components, c.components, sizeof(float) * n);
                c = *c.base;
                continue;
            }
            *out = c;
            // With neither profile nor base, the number of components decides the device family.
            // Other counts stay ICCBased in out.
            if (c.count == 1)
                out->family = IP_COLOUR_DEVICE_GRAY;
            else if (c.count == 3)
                out->family = IP_COLOUR_DEVICE_RGB;
            else if (c.count == 4)
                out->family = IP_COLOUR_DEVICE_CMYK;
            return 0;
        }
        case IP_COLOUR_LAB: {
            float rgb[3];
            ipColourLabToRGB(c.components, rgb);
            out->family = IP_COLOUR_DEVICE_RGB;
            out->count = 3;
            out->base = nullptr;
            std::memcpy(out->components, rgb, sizeof rgb);
            return 0;
        }
        case IP_COLOUR_INDEXED: {
            if (!c.base) {
                setGrayBlack(out);
                return 0;
            }
            // c is a local copy but its base is the shared one, so a table loaded here stays for
            // later conversions of the same space.
            IPColour* holder = ipColourGetIndexedBase(page, &c);
            if (!holder) {
                // A load that recorded an error is reported to the caller; a missing table without
                // one just gives black.
                if (olkGetError())
                    return olkGetError();
                setGrayBlack(out);
                return 0;
            }
            int entries = c.entries;
            // The table may have been sized for fewer rows than this colour claims, so the smaller
            // count is the limit for the index.
            if (holder->entries && holder->entries < entries)
                entries = holder->entries;
            if (entries < 1) {
                setGrayBlack(out);
                return 0;
            }
            // Clamped to 0 .. hival (a negative or NaN index reads entry 0), then truncated.
            float f = c.components[0];
            if (!(f >= 0))
                f = 0;
            // With 16 entries an index of 20 reads row 15, and 3.7 reads row 3. The limit is
            // applied to the float, because casting a huge value to int would be undefined.
            if (f > entries - 1)
                f = static_cast<float>(entries - 1);
            int index = static_cast<int>(f);
            int n = holder->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : holder->count;
            // Rows are holder->count bytes wide, so that is the stride even if fewer components
            // are kept. Byte 255 becomes 1.
            for (int i = 0; i < n; i++)
                holder->components[i] = holder->lookup[index * holder->count + i] / 255.0f;
            *out = *holder;
            if (out->family == IP_COLOUR_LAB) {
                float rgb[3];
                ipColourLabToRGB(out->components, rgb);
                out->family = IP_COLOUR_DEVICE_RGB;
                out->count = 3;
                std::memcpy(out->components, rgb, sizeof rgb);
            }
            return 0;
        }
        // Device and calibrated colours are already final and are copied whole, including their
        // pointers.
        default: *out = c; return 0;
        }
    }
    // Reached when the chain has not ended after kMaxChain steps, for example when it is circular.
    setGrayBlack(out);
    return 0;
}

namespace {

// The colour a gray/RGB/CMYK conversion reads: down the chain of ICCBased,
// Separation and DeviceN colours, with the sub colours' current components.
const IPColour* conversionSource(const IPColour* in)
{
    // No tint transform is run on the way: a Separation colour gives what its base holds at this
    // moment. The walk stops at a colour without a base, so the result is never null.
    const IPColour* c = in;
    for (int i = 0; isTintFamily(c->family) && c->base && i < kMaxChain; i++)
        c = c->base;
    return c;
}

void makeGray(IPColour* out, float g)
{
    out->family = IP_COLOUR_DEVICE_GRAY;
    out->count = 1;
    out->components[0] = g;
}

void makeRGB(IPColour* out, float r, float g, float b)
{
    out->family = IP_COLOUR_DEVICE_RGB;
    out->count = 3;
    out->components[0] = r;
    out->components[1] = g;
    out->components[2] = b;
    // Cleared so that a fourth component left over from a CMYK colour does not remain in an RGB
    // one.
    out->components[3] = 0;
}

void makeCMYK(IPColour* out, float c, float m, float y, float k)
{
    out->family = IP_COLOUR_DEVICE_CMYK;
    out->count = 4;
    out->components[0] = c;
    out->components[1] = m;
    out->components[2] = y;
    out->components[3] = k;
}

} // namespace

void ipColourToGray(IPColour* out, const IPColour* in)
{
    if (!out || !in)
        return;
    // Copied by value before out is written, so out may be the same record as in or one of its sub
    // colours.
    IPColour src = *conversionSource(in);
    *out = src;
    switch (src.family) {
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: makeGray(out, colourToGrey(3, src.components)); break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: makeGray(out, colourToGrey(4, src.components)); break;
    case IP_COLOUR_LAB: {
        float rgb[3];
        ipColourLabToRGB(src.components, rgb);
        makeGray(out, colourToGrey(3, rgb));
        break;
    }
    // Gray stays as it is, and so do families without a direct formula, such as Indexed and
    // Pattern. Callers cannot take it for granted that out is gray afterwards.
    default: break;
    }
}

void ipColourToRGB(IPColour* out, const IPColour* in)
{
    if (!out || !in)
        return;
    IPColour src = *conversionSource(in);
    *out = src;
    switch (src.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: {
        float g = src.components[0];
        makeRGB(out, g, g, g);
        break;
    }
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: {
        float r, g, b;
        convertCMYKtoRGBFloat(
            &r, &g, &b, src.components[0], src.components[1], src.components[2], src.components[3]);
        makeRGB(out, r, g, b);
        break;
    }
    case IP_COLOUR_LAB: {
        float rgb[3];
        ipColourLabToRGB(src.components, rgb);
        makeRGB(out, rgb[0], rgb[1], rgb[2]);
        break;
    }
    // RGB and CalRGB need no change. Indexed, Pattern and other unconverted families also pass
    // through with their own family, so the result's family still has to be checked.
    default: break;
    }
}

void ipColourToCMYK(IPColour* out, const IPColour* in)
{
    if (!out || !in)
        return;
    IPColour src = *conversionSource(in);
    float c, m, y, k;
    switch (src.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
        *out = src;
        // Gray becomes black ink alone: 0.25 gives K of 0.75 and no cyan, magenta or yellow.
        makeCMYK(out, 0, 0, 0, 1 - src.components[0]);
        break;
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB:
        *out = src;
        convertRGBtoCMYKFloat(&c, &m, &y, &k, src.components[0], src.components[1], src.components[2]);
        makeCMYK(out, c, m, y, k);
        break;
    case IP_COLOUR_LAB: {
        float rgb[3];
        ipColourLabToRGB(src.components, rgb);
        *out = src;
        convertRGBtoCMYKFloat(&c, &m, &y, &k, rgb[0], rgb[1], rgb[2]);
        makeCMYK(out, c, m, y, k);
        break;
    }
    case IP_COLOUR_PATTERN:
        // Only the count and components are written: the pattern stays a pattern.
        convertRGBtoCMYKFloat(&c, &m, &y, &k, src.components[0], src.components[1], src.components[2]);
        // out keeps the family and pointers it had before the call. The inks are on a scale of 0
        // to 255 here, unlike the 0 to 1 of the other cases, so full cyan is stored as 255.
        out->count = 4;
        out->components[0] = 255 * c;
        out->components[1] = 255 * m;
        out->components[2] = 255 * y;
        out->components[3] = 255 * k;
        break;
    default: *out = src; break;
    }
}

int ipColourToRGBFloats(IPPage* page, float* out, const IPColour* colour)
{
    if (!out)
        return 0;
    // Set before anything can fail, so a null colour or a failed conversion leaves black in out.
    out[0] = out[1] = out[2] = 0;
    if (!colour)
        return 0;
    // Starts as a copy because ipColourToDeviceColour may succeed without writing; the input's own
    // components are then what is read below.
    IPColour device = *colour;
    if (int rc = ipColourToDeviceColour(page, &device, colour, nullptr))
        return rc;
    switch (device.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: out[0] = out[1] = out[2] = device.components[0]; break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        convertCMYKtoRGBFloat(&out[0], &out[1], &out[2], device.components[0], device.components[1],
            device.components[2], device.components[3]);
        break;
    default:
        out[0] = device.components[0];
        out[1] = device.components[1];
        out[2] = device.components[2];
        break;
    }
    return 0;
}

int ipColourToRGBPacked(IPPage* page, uint32_t* out, const IPColour* colour)
{
    float rgb[3];
    int rc = ipColourToRGBFloats(page, rgb, colour);
    // out is 0, which is black, whenever the conversion fails. The return code is passed on even
    // if out is null.
    if (out)
        *out = 0;
    if (rc || !out)
        return rc;
    uint32_t packed = 0;
    for (float v : rgb) {
        float scaled = v * 255.0f;
        // Each component keeps to its own byte, however far out of range
        // (or not a number) it was.
        int byte = !(scaled > 0) ? 0 : scaled >= 255.0f ? 255 : static_cast<int>(scaled + 0.5f);
        // Red ends in the highest of the three bytes and blue in the lowest. With rounding, 1, 0.5
        // and 0 become 255, 128 and 0, packed as 0xFF8000.
        packed = (packed << 8) | static_cast<uint32_t>(byte);
    }
    *out = packed;
    return 0;
}

IPColour ipColourRGB(const float rgb[3])
{
    IPColour c {};
    c.family = IP_COLOUR_DEVICE_RGB;
    c.count = 3;
    for (int i = 0; i < 3; i++)
        c.components[i] = rgb[i];
    return c;
}

void ipColourFromRGBPacked(IPColour* colour, uint32_t packed)
{
    if (!colour)
        return;
    *colour = IPColour {};
    colour->family = IP_COLOUR_DEVICE_RGB;
    colour->count = 3;
    // The top byte of packed is ignored. 0xFF8000 gives 1, about 0.502 and 0, and packing that
    // again returns the same number.
    colour->components[0] = ((packed >> 16) & 0xFF) / 255.0f;
    colour->components[1] = ((packed >> 8) & 0xFF) / 255.0f;
    colour->components[2] = (packed & 0xFF) / 255.0f;
}

// ---------------------------------------------------------------------------
// Other operations

namespace {

// Whether the base spaces of two Indexed colours are the same: the same
// record, or the same family, components, colourant and lookup table, with
// bases of their own the same in turn.
bool sameBaseSpace(const IPColour* a, const IPColour* b, uint32_t entries)
{
    // The bound ends circular chains. Bases that are still undecided after eight levels count as
    // different.
    for (int depth = 0; depth < 8; depth++) {
        // Also true when both chains have run out together, which is how two equal chains end.
        if (a == b)
            return true;
        if (!a || !b || a->family != b->family || a->count != b->count)
            return false;
        if (a->colourant != b->colourant
            && (!a->colourant || !b->colourant || std::strcmp(a->colourant, b->colourant) != 0))
            return false;
        if ((a->lookup == nullptr) != (b->lookup == nullptr))
            return false;
        // Rows are compared byte by byte only if the tables are separate. Both must hold the given
        // number of rows; ipColourCompare makes sure of this by checking the entry counts first.
        if (a->lookup && a->lookup != b->lookup
            && std::memcmp(a->lookup, b->lookup, static_cast<size_t>(entries) * a->count) != 0)
            return false;
        a = a->base;
        b = b->base;
    }
    return false;
}

} // namespace

// Gives 0 for equal and 1 for anything else, so it cannot be used for sorting. In doubt it answers
// unequal.
int ipColourCompare(const IPColour* a, const IPColour* b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return 1;
    if (a->family != b->family || a->count != b->count || a->spaceId != b->spaceId)
        return 1;
    // Colours that both carry this id are equal whatever their components hold.
    if (a->spaceId == IP_COLOUR_USE_NOT_PAINTING)
        return 0;
    // Components do not identify a pattern or shading, so two separate records count as different
    // even if all fields match.
    if (a->family == IP_COLOUR_PATTERN || a->family == IP_COLOUR_SHADING)
        return 1;
    // Indexed: the same entry of the same table over the same base.
    if (a->family == IP_COLOUR_INDEXED) {
        // Only the first component matters, since it is the index. The comparison is negated so
        // that NaN counts as different.
        if (a->entries != b->entries || !(std::fabs(double(a->components[0]) - b->components[0]) < 0.0005))
            return 1;
        // The same array object means the same space, which settles the question even before the
        // tables are loaded.
        if (a->spaceArray && a->spaceArray == b->spaceArray)
            return 0;
        // Tables not read yet cannot be told apart: such colours stay unequal.
        if (!a->base || !b->base || !a->base->lookup || !b->base->lookup)
            return 1;
        return sameBaseSpace(a->base, b->base, a->entries) ? 0 : 1;
    }
    if (a->family == IP_COLOUR_SEPARATION || a->family == IP_COLOUR_DEVICE_N) {
        if (a->colourant != b->colourant
            && (!a->colourant || !b->colourant || std::strcmp(a->colourant, b->colourant) != 0))
            return 1;
    }
    int n = a->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : a->count;
    for (int i = 0; i < n; i++) {
        float d = a->components[i] - b->components[i];
        // The tolerance is well below one step of an 8-bit component, about 0.0039: 0.5 and 0.5004
        // are equal, 0.5 and 0.501 are not. NaN is unequal to everything, itself included.
        if (!(std::fabs(static_cast<double>(d)) < 0.0005))
            return 1;
    }
    return 0;
}

// Looser than ipColourCompare in that spaceId is ignored, and stricter for Indexed, which differs
// unless both pointers are the same.
int ipColourDiffers(const IPColour* a, const IPColour* b)
{
    if (a == b)
        return 0;
    if (!a || !b || a->family != b->family)
        return 1;
    if (a->family == IP_COLOUR_SEPARATION || a->family == IP_COLOUR_DEVICE_N) {
        if (a->colourant != b->colourant
            && (!a->colourant || !b->colourant || std::strcmp(a->colourant, b->colourant) != 0))
            return 1;
    } else if (a->family < IP_COLOUR_DEVICE_GRAY || a->family > IP_COLOUR_ICC) {
        // Indexed, Pattern, Shading and unset colours are reported as different without looking at
        // their contents.
        return 1;
    }
    if (a->count != b->count)
        return 1;
    int n = a->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : a->count;
    for (int i = 0; i < n; i++) {
        float d = a->components[i] - b->components[i];
        if (!(std::fabs(static_cast<double>(d)) < 0.0005))
            return 1;
    }
    return 0;
}

int ipColourIsBlack(const IPColour* colour)
{
    if (!colour)
        return 0;
    const float* c = colour->components;
    switch (colour->family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
    // For Lab the lightness alone decides; a and b are not looked at.
    case IP_COLOUR_LAB: return c[0] < 0.01f;
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: return c[0] < 0.01f && c[1] < 0.01f && c[2] < 0.01f;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        // Full black ink, or full cyan, magenta and yellow together.
        return c[3] > 0.99f || (c[0] > 0.99f && c[1] > 0.99f && c[2] > 0.99f);
    case IP_COLOUR_ICC: {
        int n = colour->count > IP_COLOUR_MAX_COMPONENTS ? IP_COLOUR_MAX_COMPONENTS : colour->count;
        for (int i = 0; i < n; i++) {
            if (c[i] > 0.01f)
                return 0;
        }
        return 1;
    }
    // Separation, DeviceN, Indexed and Pattern would need a conversion first, so the answer for
    // them is no, even if they would come out black.
    default: return 0;
    }
}

int ipColourIsWhite(IPPage* page, const IPColour* colour)
{
    if (!colour)
        return 0;
    IPColour c = *colour;
    // Gray, RGB, CMYK and their calibrated forms are tested directly. Everything beyond them is
    // converted first, which may load tables and write into sub colours; a failed conversion
    // counts as not white.
    if (c.family > IP_COLOUR_CAL_CMYK || c.family == IP_COLOUR_NONE) {
        if (ipColourToDeviceColour(page, &c, colour, nullptr))
            return 0;
    }
    auto near = [](float v, float target) { return std::fabs(v - target) < 0.0005f; };
    switch (c.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: return near(c.components[0], 1);
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB:
        return near(c.components[0], 1) && near(c.components[1], 1) && near(c.components[2], 1);
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        // White in CMYK is the absence of all four inks.
        return near(c.components[0], 0) && near(c.components[1], 0) && near(c.components[2], 0)
            && near(c.components[3], 0);
    default: return 0;
    }
}

int ipColourIsComplex(const IPColour* colour)
{
    // True for the families from Lab to Shading, whose components cannot be used as gray, RGB or
    // CMYK values without a conversion. A null colour gives 0.
    return colour && colour->family >= IP_COLOUR_LAB && colour->family <= IP_COLOUR_SHADING;
}

void ipColourFade(IPColour* colour)
{
    if (!colour || colour->family != IP_COLOUR_DEVICE_RGB)
        return;
    // Moves each component 80 percent of the way to white: 0 becomes 0.8, 0.5 becomes 0.9 and 1
    // stays. Calling it again lightens the colour further.
    for (int i = 0; i < 3; i++)
        colour->components[i] += (1 - colour->components[i]) * 0.8f;
}

void ipColourFromTable(IPColour* out, int index)
{
    // Distinct, mid-light colours that read well as placeholders on white.
    static const uint8_t kTable[16][3] = {{230, 25, 75}, {60, 180, 75}, {255, 225, 25}, {0, 130, 200},
        {245, 130, 48}, {145, 30, 180}, {70, 240, 240}, {240, 50, 230}, {210, 245, 60}, {250, 190, 212},
        {0, 128, 128}, {220, 190, 255}, {170, 110, 40}, {255, 250, 200}, {128, 0, 0}, {170, 255, 195}};
    if (!out)
        return;
    // Clears the entry count and table of whatever out held before, so the new RGB colour does not
    // appear to own a lookup table.
    ipColourReset(out);
    // Negative indexes use the first colour, and larger ones wrap round after 16: index 17 gives
    // the same colour as 1.
    const uint8_t* rgb = kTable[(index < 0 ? 0 : index) % 16];
    out->family = IP_COLOUR_DEVICE_RGB;
    out->count = 3;
    for (int i = 0; i < 3; i++)
        out->components[i] = rgb[i] / 255.0f;
}

// Makes the colour black gray without a table. It does not clear base, tint, colourant, spaceArray
// or the components after the first, so it is no substitute for a fresh record.
void ipColourReset(IPColour* colour)
{
    if (!colour)
        return;
    colour->family = IP_COLOUR_DEVICE_GRAY;
    colour->count = 1;
    colour->components[0] = 0;
    colour->entries = 0;
    colour->lookup = nullptr;
}

void ipColourDump(const IPColour* colour)
{
    // Logs the colour and then each base below it. The step limit lets a circular chain be dumped
    // without looping for ever.
    for (int i = 0; colour && i < kMaxChain; i++, colour = colour->base) {
        OLK_LOG("%s 0x%x ", ipColourSpaceGetName(colour->family), static_cast<unsigned>(colour->count));
        if (colour->lookup)
            OLK_LOG("[CLUT 0x%x]", static_cast<unsigned>(colour->entries));
    }
}
