// Shading records: loaded from a shading pattern or a shading dictionary,
// evaluated along their domain; and the matrix of a tiling pattern when an
// object filled with it is transformed.
#include "ippattern.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipfunction.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

IPParseContext* contextOf(IPPage* page)
{
    return page ? page->parseContext : nullptr;
}

// count numbers of an array entry; 3 with the message when absent or short or not numbers.
int readFixedNumbers(
    IPDict* dict, const char* key, int count, float* out, const char* missing, const char* bad)
{
    // The lookup asks for an array, so an entry of another type is handled like an absent one.
    // Entries beyond count are ignored.
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_ARRAY);
    if (!v)
        return missing ? OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "%s", missing)
                       : OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "%s", bad);
    if (ipArrayGetCount(v->v.array) < count)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "%s", bad);
    for (int i = 0; i < count; i++) {
        // Infinite and NaN values are refused along with non-numbers. Numbers read before the bad
        // one are already in out, so callers must not use it after a failure.
        if (ipObjToReal(&out[i], ipArrayGet(v->v.array, i)) || !std::isfinite(out[i]))
            return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "%s", bad);
    }
    return 0;
}

// The arena is created on first use and belongs to the record; a null return means it could not be
// created.
OLKChain* recordArena(IPT2P* record)
{
    if (!record->arena)
        record->arena = olkChainCreate(4096);
    return record->arena;
}

// When required is false, a missing or wrongly typed entry leaves the record's colour as it was
// and succeeds. An entry of a usable type that fails to load is an error either way.
int loadColourSpace(IPPage* page, IPDict* shading, IPT2P* record, bool required)
{
    IPObj* space = ipDictGetQuietStr(shading, "ColorSpace", -1);
    if (!space)
        return required ? OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "invalid type2 pattern: no colourspace") : 0;
    if (space->type != IPOBJ_NAME && space->type != IPOBJ_ARRAY)
        return required ? OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "type2 pattern colourspace") : 0;
    // Cleared first so that nothing of an earlier colour survives in fields the loader does not
    // set.
    record->colour = IPColour {};
    if (ipColourSpaceLoad(page, space, &record->colour))
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "type2 pattern colourspace");
    return 0;
}

} // namespace

// The memory comes zeroed, so only the defaults that are not zero are set: the identity matrix and
// a domain of 0 to 1.
IPT2P* ipT2PCreate()
{
    auto* record = static_cast<IPT2P*>(olkcalloc(sizeof(IPT2P), "ipT2PCreate"));
    if (record) {
        ipMatrixSetIdentity(&record->matrix);
        record->domain[1] = 1.0f;
    }
    return record;
}

void ipT2PFree(IPT2P* record)
{
    if (!record)
        return;
    // The loaded functions live in this arena, so pointers from ipT2PGetFunction end with it.
    olkChainFree(record->arena);
    std::free(record);
}

int ipT2PGetType(int value, const IPT2P* record)
{
    // Only the low byte is replaced: 0x1205 with a record of type 3 gives 0x1203, and with no
    // record 0x1200.
    return (value & ~0xff) | (record ? (record->type & 0xff) : 0);
}

int ipShadingGetMatrix(IPDict* pattern, IPMatrix* out)
{
    // Set before the lookup, so a pattern without a Matrix succeeds with the identity. A Matrix
    // that is present but malformed is an error.
    ipMatrixSetIdentity(out);
    IPObj* m = ipDictGetQuietStr(pattern, "Matrix", -1);
    if (!m)
        return 0;
    if (m->type != IPOBJ_ARRAY || ipMatrixFromArray(out, m->v.array))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "an error occurred parsing the pattern matrix");
    return 0;
}

// Always succeeds: a missing array, a short one or an entry that is not a boolean simply means no
// extension at that end. Either output may be null.
int ipShadingGetExtend(IPDict* shading, int32_t* start, int32_t* end)
{
    int32_t flags[2] = {0, 0};
    if (IPObj* extend = ipDictGetQuietStr(shading, "Extend", IPOBJ_ARRAY)) {
        for (int i = 0; i < 2; i++) {
            IPObj* item = ipArrayGet(extend->v.array, i);
            flags[i] = item && item->type == IPOBJ_BOOL && item->v.i ? 1 : 0;
        }
        // Reading past a short array may leave an error behind, which must not outlive a call that
        // reports success.
        olkClearError();
    }
    if (start)
        *start = flags[0];
    if (end)
        *end = flags[1];
    return 0;
}

// Fills the matrix, type and colour space only. The coordinates, domain and functions come from
// the later loaders, which rely on the matrix and the colour set here.
int ipT2PLoadFromPattern(IPPage* page, IPDict* pattern, IPDict** shadingOut, IPT2P* record, const IPColour* colour)
{
    if (shadingOut)
        *shadingOut = nullptr;
    if (!record || !pattern)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "invalid type2 pattern: no shading dictionary");
    IPObj* value = ipDictGetQuietStr(pattern, "Shading", -1);
    IPDict* shading = nullptr;
    // A shading may be a plain dictionary or a stream that carries one.
    if (value && value->type == IPOBJ_DICT)
        shading = value->v.dict;
    else if (value && value->type == IPOBJ_STREAM)
        shading = ipStreamGetDict(value->v.stream);
    if (!shading)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "invalid type2 pattern: no shading dictionary");
    // Handed out as soon as it is found, so the caller has it even when a later step fails.
    if (shadingOut)
        *shadingOut = shading;
    IPMatrix m;
    if (int rc = ipShadingGetMatrix(pattern, &m))
        return rc;
    // With a colour, its patternMatrix is combined with the pattern's own; without one the
    // pattern's matrix stands alone.
    if (colour)
        ipMatrixMultiply(&record->matrix, &m, &colour->patternMatrix);
    else
        record->matrix = m;
    IPObj* type = ipDictGetQuietStr(shading, "ShadingType", IPOBJ_INT);
    if (!type)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "invalid type2 pattern: no shading type\n");
    record->type = type->v.i;
    return loadColourSpace(page, shading, record, true);
}

// Leaves the record's matrix alone, as a bare shading is not read for one here, and accepts a
// missing colour space. Null arguments load nothing and still return 0.
int ipT2PLoadFromShading(IPPage* page, IPDict* shading, IPT2P* record)
{
    if (!shading || !record)
        return 0;
    IPObj* type = ipDictGetQuietStr(shading, "ShadingType", IPOBJ_INT);
    if (!type)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "invalid pattern: no pattern type in dict");
    record->type = type->v.i;
    return loadColourSpace(page, shading, record, false);
}

int ipT2PLoadAxialCoords(IPPage* page, IPDict* shading, IPT2P* record)
{
    (void)page;
    float c[4];
    if (int rc = readFixedNumbers(shading, "Coords", 4, c, "t2 pattern: no coords array\n",
            "t2 pattern: unable to get the coords array"))
        return rc;
    // The points are stored already mapped, so the record's matrix must be final before this runs.
    ipMatrixTransformXY(&record->matrix, c[0], c[1], &record->start[0], &record->start[1]);
    ipMatrixTransformXY(&record->matrix, c[2], c[3], &record->end[0], &record->end[1]);
    // The third value is the radius in a radial record; an axial one has none.
    record->start[2] = record->end[2] = 0;
    return 0;
}

int ipT2PLoadRadialCoords(IPPage* page, IPDict* shading, IPT2P* record)
{
    (void)page;
    float c[6];
    if (int rc = readFixedNumbers(shading, "Coords", 6, c, "t2 pattern: no coords array\n",
            "t2 pattern: unable to get the coords array"))
        return rc;
    // Radii scale by the matrix's area scale, whatever it turns or mirrors.
    const IPMatrix& m = record->matrix;
    // The square root of the determinant turns an area scale into a length scale: a = 2, d = 8
    // with b = c = 0 gives 4, so a radius of 3 becomes 12. The products are taken in double to
    // keep large floats from overflowing.
    double scale = std::sqrt(std::fabs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c));
    ipMatrixTransformXY(&m, c[0], c[1], &record->start[0], &record->start[1]);
    record->start[2] = static_cast<float>(std::fabs(scale * c[2]));
    ipMatrixTransformXY(&m, c[3], c[4], &record->end[0], &record->end[1]);
    record->end[2] = static_cast<float>(std::fabs(scale * c[5]));
    return 0;
}

int ipT2PLoadDomain(IPPage* page, IPDict* shading, IPT2P* record)
{
    (void)page;
    // The default is written first and stands when there is no Domain. One that is present but
    // unreadable is an error, not a reason to fall back.
    record->domain[0] = 0;
    record->domain[1] = 1.0f;
    if (!ipDictGetQuietStr(shading, "Domain", -1))
        return 0;
    return readFixedNumbers(
        shading, "Domain", 2, record->domain, nullptr, "t2 pattern: unable to get domain array");
}

// Accepts a stream or a dictionary; a null object or any other type ends in the error. What is
// read is allocated with the given arena, so it must outlive out.
int ipT2PLoadFunctionObject(IPPage* page, const IPObj* object, IPFunction* out, OLKChain* arena)
{
    IPStream* stream = object && object->type == IPOBJ_STREAM ? object->v.stream : nullptr;
    IPDict* dict = stream ? ipStreamGetDict(stream) : object && object->type == IPOBJ_DICT ? object->v.dict : nullptr;
    if (!dict)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "t2 pattern: invalid mapping function type");
    return ipFunctionRead(contextOf(page), stream, dict, arena, out);
}

int ipT2PLoadFunction(IPPage* page, IPDict* shading, IPT2P* record)
{
    IPObj* function = ipDictGetQuietStr(shading, "Function", -1);
    if (!function)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "t2 pattern: no function in shading dict");
    OLKChain* arena = recordArena(record);
    if (!arena)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (function->type != IPOBJ_ARRAY) {
        record->function = olkChainNew<IPFunction>(arena);
        if (!record->function)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // A count of 0 marks the single function in record->function; a positive count marks the
        // array in record->functions. ipT2PEvalColour and ipT2PGetFunction choose by it.
        record->functionCount = 0;
        return ipT2PLoadFunctionObject(page, function, record->function, arena);
    }
    // One function per component; any more are not read.
    int n = ipArrayGetCount(function->v.array);
    // The colour space must be loaded first, as its component count limits the array: with 3
    // components, a fourth function is ignored. Without a count the component maximum is the
    // limit.
    int wanted = record->colour.count > 0 ? record->colour.count : IP_COLOUR_MAX_COMPONENTS;
    if (n > wanted)
        n = wanted;
    if (n < 1)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "t2 pattern: invalid mapping function type");
    record->functions
        = static_cast<IPFunction*>(olkChainAlloc(arena, sizeof(IPFunction) * static_cast<size_t>(n)));
    if (!record->functions)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Zeroed because the count covers the whole array before its entries are read, and the loop
    // may stop at a failing one.
    std::memset(static_cast<void*>(record->functions), 0, sizeof(IPFunction) * static_cast<size_t>(n));
    record->functionCount = n;
    for (int i = 0; i < n; i++) {
        if (int rc = ipT2PLoadFunctionObject(page, ipArrayGet(function->v.array, i), &record->functions[i], arena))
            return rc;
    }
    return 0;
}

// Runs the steps in order and stops at the first error. The record needs its matrix and colour
// space beforehand, for the coordinates and the function count.
int ipT2PLoadAxial(IPPage* page, IPDict* shading, IPT2P* record)
{
    if (int rc = ipT2PLoadAxialCoords(page, shading, record))
        return rc;
    if (int rc = ipT2PLoadDomain(page, shading, record))
        return rc;
    if (int rc = ipT2PLoadFunction(page, shading, record))
        return rc;
    return ipShadingGetExtend(shading, &record->extend[0], &record->extend[1]);
}

// Needs the same preparation as ipT2PLoadAxial and differs only in reading two circles in place of
// two points.
int ipT2PLoadRadial(IPPage* page, IPDict* shading, IPT2P* record)
{
    if (int rc = ipT2PLoadRadialCoords(page, shading, record))
        return rc;
    if (int rc = ipT2PLoadDomain(page, shading, record))
        return rc;
    if (int rc = ipT2PLoadFunction(page, shading, record))
        return rc;
    return ipShadingGetExtend(shading, &record->extend[0], &record->extend[1]);
}

// Writes the result into the record's own colour. A single function yields all components at once,
// while an array yields one component per function. If one fails, the components before it have
// already changed.
int ipT2PEvalColour(IPParseContext* ctx, IPT2P* record, float t)
{
    if (!record)
        return 0;
    IPColour& c = record->colour;
    // Keeps the writes within the components array, whatever count the colour space gave.
    int n = c.count < IP_COLOUR_MAX_COMPONENTS ? c.count : IP_COLOUR_MAX_COMPONENTS;
    if (record->functionCount == 0)
        return ipFunctionEval(ctx, record->function, &t, c.components, 1, n);
    for (int i = 0; i < record->functionCount && i < n; i++) {
        if (int rc = ipFunctionEval(ctx, &record->functions[i], &t, &c.components[i], 1, 1))
            return rc;
    }
    return 0;
}

int ipT2PMidColourEx(IPPage* page, IPT2P* record, IPColour* colour)
{
    if (!record || !colour)
        return 0;
    // Halfway through the domain, not always 0.5: a domain of 0 to 4 gives 2.
    float t = record->domain[0] + (record->domain[1] - record->domain[0]) * 0.5f;
    if (int rc = ipT2PEvalColour(contextOf(page), record, t))
        return rc;
    IPColour mid = record->colour;
    // The caller's resource and name fields are carried over, so only the colour space and its
    // values come from the shading. The record and the caller then hold the same colour.
    mid.resourceKind = colour->resourceKind;
    mid.resources = colour->resources;
    mid.spaceName = colour->spaceName;
    mid.patternName = colour->patternName;
    record->colour = mid;
    *colour = mid;
    return 0;
}

int ipT2PMidColour(IPPage* page, IPT2P* record, IPColour* colour)
{
    return ipT2PMidColourEx(page, record, colour);
}

// Returns 0 for a single function as well as for no record, so 0 does not mean that there is
// nothing to evaluate.
int ipT2PGetFunctionCount(const IPT2P* record)
{
    return record ? record->functionCount : 0;
}

// Index 0 also reaches the single function, whose count is 0. The record keeps ownership of what
// is returned.
IPFunction* ipT2PGetFunction(IPT2P* record, int index)
{
    if (!record || index < 0)
        return nullptr;
    if (record->functionCount == 0)
        return index == 0 ? record->function : nullptr;
    return index < record->functionCount ? &record->functions[index] : nullptr;
}

// Each output that is not null must have room for the whole field: x, y and the radius.
void ipT2PGetPoints(const IPT2P* record, float* start, float* end)
{
    if (!record)
        return;
    if (start)
        std::memcpy(start, record->start, sizeof record->start);
    if (end)
        std::memcpy(end, record->end, sizeof record->end);
}

// Points into the record, so changes made through it show up in later evaluations.
IPColour* ipT2PGetColour(IPT2P* record)
{
    return record ? &record->colour : nullptr;
}

float ipT2PGetDomainStart(const IPT2P* record)
{
    return record ? record->domain[0] : 0;
}

float ipT2PGetDomainEnd(const IPT2P* record)
{
    return record ? record->domain[1] : 0;
}

// Points and radii already loaded are not mapped again, so this belongs before the coordinate
// loaders.
void ipT2PSetMatrix(IPT2P* record, const IPMatrix* matrix)
{
    if (record && matrix)
        record->matrix = *matrix;
}

// Gives the colour a changed copy of its pattern. Null arguments, a colour without a pattern and
// pattern types other than 1 return 0 with nothing changed.
int ipPatternTransformMatrix(IPColour* colour, const IPMatrix* matrix)
{
    if (!colour || !matrix || !colour->patternDict)
        return 0;
    IPDict* pattern = colour->patternDict;
    IPObj* type = ipDictGet(pattern, "PatternType", IPOBJ_INT);
    if (!type)
        return olkErrorOr(OLK_E_MISSING_KEY);
    if (type->v.i != 1)
        return 0;
    // Without a Matrix the pattern space is the default one: the identity.
    IPObj* m = ipDictGetQuietStr(pattern, "Matrix", IPOBJ_ARRAY);
    // A missing Matrix is normal here, so the failed lookup must not leave an error behind.
    olkClearError();
    IPMatrix old {1, 0, 0, 1, 0, 0}, result;
    if (m) {
        if (int rc = ipMatrixFromArray(&old, m->v.array))
            return rc;
    }
    // A pattern shifted by 10 whose object moves by 5 ends up shifted by 15.
    ipMatrixMultiply(&result, &old, matrix);
    IPDoc* doc = ipDictGetDoc(pattern);
    // The object's own copy: the pattern stays where every other object has it.
    IPDict* copy = ipDictCopy(pattern);
    // Allocated in the copy's arena, so the array lives as long as the dictionary that will hold
    // it.
    IPArray* array = copy ? ipArrayCreateInArena(doc, 0, copy->arena) : nullptr;
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    const float values[6] = {result.a, result.b, result.c, result.d, result.e, result.f};
    for (float v : values) {
        IPObj item;
        if (int rc = ipArrayAppend(array, ipObjSetReal(v, &item)))
            return rc;
    }
    IPObj arrayValue;
    // Replaces the entry in the copy only; the shared dictionary keeps its old Matrix.
    if (int rc = ipDictPut(copy, ipNameIntern("Matrix"), ipObjSetArray(array, &arrayValue)))
        return rc;
    IPStream* stream = nullptr;
    if (colour->patternStream) {
        // An object of the document of its own, which owns the copy's feeds.
        stream = ipStreamCreate(doc, copy->arena);
        if (!stream || ipStreamClone(colour->patternStream, stream))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Set after the clone, so that the new stream carries the dictionary with the new Matrix.
        ipStreamSetDict(stream, copy);
        IPObj value;
        uint32_t ref = 0;
        if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref)) {
            // The clone is not registered with the document in this case, so its feed is closed
            // here.
            ipStreamCloseFeed(stream);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    // Assigned last, so a failure in any step above leaves the colour with its old pattern. The
    // stream stays null when the pattern had none.
    colour->patternDict = copy;
    colour->patternStream = stream;
    return 0;
}
