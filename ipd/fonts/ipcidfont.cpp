// CID fonts: the Type 0 loader with its Encoding and CID Unicode CMaps, the
// CID widths, the reading of CMap streams and of predefined CMap files by name
// (a per-document cache over a per-process index of the files), the usecmap
// keyword and the literals true and false.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipfilters.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Operators one CMap run may take: the largest predefined CMaps take a few
// hundred thousand.
constexpr int64_t kCMapBudget = 10000000;

// The predefined CMaps of the system (Debian's poppler-data): one folder per
// character collection, Identity-H and -V at the top.
const char* const kSystemCMapFolder = "/usr/share/poppler/cMap";

using NameIndex = std::unordered_map<std::string, std::string>;

// Adds the regular files of a folder and of its subfolders (one level) whose
// names may be CMap names; a name found first keeps its path.
void indexFolder(const std::string& folder, int depth, NameIndex* index)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> subfolders;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;
        std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0)
                subfolders.push_back(path);
        } else if (S_ISREG(info.st_mode) && ipCMapNameIsSafe(name)) {
            index->emplace(name, path);
        }
    }
    closedir(dir);
    for (const std::string& sub : subfolders)
        indexFolder(sub, depth - 1, index);
}

struct CMapIndex {
    std::mutex lock;
    bool systemBuilt = false;
    NameIndex system;
    std::string folder; // the program's CMap folder the folder index was built for
    NameIndex folderIndex;
};

CMapIndex& cmapIndex()
{
    static CMapIndex* index = new CMapIndex; // lives as long as the process
    return *index;
}

// The value of a cache entry: the CMap held by the document's cache.
IPCMap* cachedCMap(IPDoc* doc, const IPName* key)
{
    IPDictEntry* e = doc->cmapCache ? ipDictFindEntry(doc->cmapCache, key) : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<IPCMap*>(e->value.v.ptr) : nullptr;
}

// Empties the CMap context for a run that is not nested in another: no
// operands, a fresh base dictionary, no open CMaps.
void prepareContext(IPDoc* doc, IPParseContext* ctx)
{
    if (ctx->runDepth > 0)
        return;
    ipParseContextReset(ctx);
    ctx->currentArena = doc->arena;
    ctx->cmapSlot = -1;
    if (IPDict* base = ipDictCreate(doc))
        ipParseContextDictPush(ctx, base);
}

} // namespace

IPCMap* ipDocReadCMapStream(IPDoc* doc, IPStream* stream, int stopAtBase)
{
    IPParseContext* ctx = ipDocGetCMapContext(doc);
    if (!ctx)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    prepareContext(doc, ctx);
    uint8_t oldStop = ctx->stopAtBase;
    ctx->stopAtBase = static_cast<uint8_t>(stopAtBase);
    IPCMap* cmap = ipDocParseCMapStream(ctx, stream);
    ctx->stopAtBase = oldStop;
    if (ctx->runDepth == 0)
        ipParseContextReset(ctx);
    olkErrorRestore(&saved);
    return cmap;
}

namespace {

// A copy of a string entry's bytes as text, refused at 100 bytes or more.
bool shortText(IPDict* dict, const char* key, std::string* out)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_STRING);
    if (!v || !v->v.string)
        return false;
    int n = ipStringGetLength(v->v.string);
    out->assign(ipStringGetData(v->v.string), static_cast<size_t>(n > 0 ? n : 0));
    return true;
}

IPDict* resolvedDict(IPDoc* doc, IPObj* value)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// A number of W (a reference followed); false for anything else.
bool widthValue(IPDoc* doc, IPObj* value, float* out)
{
    IPObj* v = value ? ipDocResolveValue(doc, value) : nullptr;
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return false;
    *out = ipNumberToReal(v);
    return true;
}

IPCIDWidthRange* newRange(IPDoc* doc, uint32_t first, uint32_t last, int count)
{
    size_t size = offsetof(IPCIDWidthRange, widths) + sizeof(float) * static_cast<size_t>(count > 0 ? count : 1);
    auto* range = static_cast<IPCIDWidthRange*>(olkChainAllocr(doc->arena, size));
    if (!range)
        return nullptr;
    std::memset(range, 0, size);
    range->first = first;
    range->last = last;
    range->count = count;
    return range;
}

} // namespace

// ---------------------------------------------------------------------------
// Finding and reading CMaps

int ipCMapNameIsSafe(const char* name)
{
    if (!name || !*name)
        return 0;
    size_t n = std::strlen(name);
    if (n > IP_CMAP_NAME_MAX || std::strstr(name, ".."))
        return 0;
    for (const char* p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '+' || c == '-';
        if (!ok)
            return 0;
    }
    return 1;
}

std::string ipCMapFindFile(const char* name)
{
    if (!ipCMapNameIsSafe(name))
        return std::string();
    std::string folder = ipGetGlobal() ? ipGetCMapDir() : "";
    CMapIndex& index = cmapIndex();
    std::lock_guard<std::mutex> guard(index.lock);
    if (!folder.empty()) {
        if (index.folder != folder) {
            index.folderIndex.clear();
            indexFolder(folder, 1, &index.folderIndex);
            index.folder = folder;
        }
        auto it = index.folderIndex.find(name);
        if (it != index.folderIndex.end())
            return it->second;
    }
    if (!index.systemBuilt) {
        indexFolder(kSystemCMapFolder, 1, &index.system);
        index.systemBuilt = true;
    }
    auto it = index.system.find(name);
    return it != index.system.end() ? it->second : std::string();
}

IPParseContext* ipDocGetCMapContext(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    if (!doc->cmapContext) {
        doc->cmapContext = ipParseContextCreate(doc, nullptr, doc->arena);
        if (doc->cmapContext) {
            ipParseContextSetKind(doc->cmapContext, IP_PARSE_CMAP);
            ipParseContextSetBudget(doc->cmapContext, kCMapBudget, 0);
        }
    }
    return doc->cmapContext;
}

namespace {

// At most this many bytes are read from a CMap stored compressed without
// its Filter entry, and at most this many come out of it.
constexpr int64_t kCidFontBareZlibInput = 16 << 20;
constexpr int64_t kCidFontBareZlibOutput = 16 << 20;

// A CMap stream without a Filter whose data start with a zlib header (some
// writers compress CMaps and forget the entry; readers inflate them): a
// stream of its own over the inflated data, for the caller to close and
// free; NULL for anything else, the stream rewound.
IPStream* cidFontInflatedBareStream(IPDoc* doc, IPStream* stream)
{
    if (!doc || ipStreamGetFilter(doc, stream))
        return nullptr;
    uint8_t head[2] = {0, 0};
    int n = ipStreamRead(stream, head, 2);
    ipStreamRewind(stream);
    // CMF names deflate with a window of at most 32 KiB and CMF/FLG is a
    // multiple of 31; CMap text ("%!", "/C", digits) never is.
    if (n != 2 || (head[0] & 0x0F) != 8 || (head[0] >> 4) > 7 || ((head[0] << 8) | head[1]) % 31 != 0)
        return nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    int64_t bytes = 0;
    uint8_t* data = ipStreamReadAll(stream, nullptr, kCidFontBareZlibInput, &bytes);
    IPFeed* raw = data ? ipMemFeedCreateBytes(data, static_cast<size_t>(bytes)) : nullptr;
    std::free(data);
    IPFeed* inflate = raw ? ipFlateFeedCreate(raw, kCidFontBareZlibOutput, nullptr) : nullptr;
    IPStream* result = inflate ? ipStreamCreate(doc, nullptr) : nullptr;
    if (result) {
        ipStreamSetDict(result, ipStreamGetDict(stream));
        ipStreamSetFeed(result, inflate);
    } else {
        ipFeedClose(inflate ? inflate : raw);
    }
    olkErrorRestore(&saved);
    ipStreamRewind(stream);
    return result;
}

IPCMap* cidFontParseCMapData(IPParseContext* ctx, IPStream* stream);

} // namespace

IPCMap* ipDocParseCMapStream(IPParseContext* ctx, IPStream* stream)
{
    if (!ctx || !stream)
        return nullptr;
    if (ipStreamRewind(stream)) {
        ipStreamCloseFiles(stream);
        return nullptr;
    }
    IPStream* inflated = cidFontInflatedBareStream(ctx->doc, stream);
    if (!inflated)
        return cidFontParseCMapData(ctx, stream);
    ipStreamCloseFiles(stream);
    // The inflated data are read as they come: never inflated again.
    IPCMap* cmap = cidFontParseCMapData(ctx, inflated);
    ipStreamCloseFeed(inflated);
    ipStreamFree(inflated);
    return cmap;
}

namespace {

IPCMap* cidFontParseCMapData(IPParseContext* ctx, IPStream* stream)
{
    if (ipStreamRewind(stream)) {
        ipStreamCloseFiles(stream);
        return nullptr;
    }
    int base = ctx->cmapSlot;
    // A nested run (a usecmap file) starts its CMaps above every slot the
    // running file holds: a CMap that file finished may still be where its
    // operands are scanned, and must not be displaced or freed by this run.
    int top = base;
    for (int slot = base + 1; slot >= 0 && slot < IP_CMAP_STACK_SIZE; slot++)
        if (ctx->cmaps[slot])
            top = slot;
    ctx->cmapSlot = top;
    // A nested run must also leave the running CMap's operands and
    // dictionaries as they were, whatever the file does.
    std::vector<IPObj> operands(ctx->operands, ctx->operands + (ctx->operandTop + 1));
    std::vector<IPDict*> dicts(ctx->dictStack, ctx->dictStack + (ctx->dictTop + 1));
    int oldKind = ipParseContextSetKind(ctx, IP_PARSE_CMAP);
    uint8_t oldMode = ctx->cmapMode;
    ctx->cmapMode = 1;
    int rc = ipParseStream(ctx, stream, 0);
    ctx->cmapMode = oldMode;
    ipParseContextSetKind(ctx, oldKind);
    IPCMap* result = nullptr;
    if (rc == 0 && ctx->cmapSlot == top && top + 1 < IP_CMAP_STACK_SIZE)
        result = ctx->cmaps[top + 1];
    // In a ToUnicode stream a fault after endcmap (a misspelt name among
    // defineresource's operands, say) keeps the finished CMap: readers take
    // the entries it holds, whatever its PostScript does after them.
    if (rc != 0 && ctx->stopAtBase && ctx->cmapSlot == top && top + 1 < IP_CMAP_STACK_SIZE && ctx->cmaps[top + 1]
        && ctx->cmaps[top + 1]->entryCount > 0)
        result = ctx->cmaps[top + 1];
    if (rc != 0 && result)
        olkClearError();
    for (int slot = top + 1; slot < IP_CMAP_STACK_SIZE; slot++) {
        if (ctx->cmaps[slot] && ctx->cmaps[slot] != result)
            ipCMapFree(ctx->cmaps[slot]);
        ctx->cmaps[slot] = nullptr;
    }
    ctx->cmapSlot = base;
    std::copy(operands.begin(), operands.end(), ctx->operands);
    ctx->operandTop = static_cast<int>(operands.size()) - 1;
    std::copy(dicts.begin(), dicts.end(), ctx->dictStack);
    ctx->dictTop = static_cast<int>(dicts.size()) - 1;
    ipStreamCloseFiles(stream);
    if (result)
        result->sectionDepth = 0; // a section left open ends with the run (its arena stays with the CMap)
    return result;
}

} // namespace

IPCMap* ipDocLoadNamedCMap(IPDoc* doc, const char* name)
{
    if (!doc || !ipCMapNameIsSafe(name))
        return nullptr;
    IPName* key = ipNameIntern(name);
    if (!key)
        return nullptr;
    if (IPCMap* cached = cachedCMap(doc, key)) {
        ipCMapAddRef(cached);
        return cached;
    }
    std::string path = ipCMapFindFile(name);
    if (path.empty())
        return nullptr;
    IPParseContext* ctx = ipDocGetCMapContext(doc);
    if (!ctx)
        return nullptr;
    if (ctx->cmapLoads >= IP_CMAP_STACK_SIZE) {
        OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "usecmap - too many nested cmaps");
        return nullptr;
    }
    IPFeed* feed = ipFileFeedCreate(path.c_str(), 0, -1);
    if (!feed) {
        olkClearError(); // a file that cannot be opened is a CMap not shipped
        return nullptr;
    }
    IPStream* stream = ipStreamCreate(doc, nullptr);
    if (!stream) {
        ipFeedClose(feed);
        return nullptr;
    }
    ipStreamSetFeed(stream, feed);
    bool nested = ctx->runDepth > 0;
    prepareContext(doc, ctx);
    uint8_t oldStop = ctx->stopAtBase;
    ctx->stopAtBase = 0;
    ctx->cmapLoads++;
    IPCMap* cmap = ipDocParseCMapStream(ctx, stream);
    ctx->cmapLoads--;
    ctx->stopAtBase = oldStop;
    if (!nested)
        ipParseContextReset(ctx);
    ipStreamCloseFeed(stream);
    ipStreamFree(stream);
    if (!cmap)
        return nullptr;
    // The cache keeps the use the CMap was made with; the caller gets another.
    IPObj held;
    ipObjSetOperator(nullptr, &held);
    held.v.ptr = cmap;
    if (!doc->cmapCache)
        doc->cmapCache = ipDictCreate(doc);
    if (!doc->cmapCache || ipDictPut(doc->cmapCache, key, &held) != 0) {
        olkClearError();
        return cmap; // uncached: the caller's use is the only one
    }
    ipCMapAddRef(cmap);
    return cmap;
}

IPCMap* ipCMapGetUCS2(IPDoc* doc, IPDict* dict)
{
    IPDict* info = dict ? resolvedDict(doc, ipDictGetQuietStr(dict, "CIDSystemInfo", -1)) : nullptr;
    if (!info) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "CIDSystemInfo missing from CMAP");
        return nullptr;
    }
    std::string registry, ordering;
    if (!shortText(info, "Registry", &registry)) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Registry missing from CIDSystemInfo");
        return nullptr;
    }
    if (!shortText(info, "Ordering", &ordering)) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Ordering missing from CIDSystemInfo");
        return nullptr;
    }
    if (registry.size() >= 100 || ordering.size() >= 100)
        return nullptr;
    std::string name = registry + "-" + ordering + "-UCS2";
    return ipDocLoadNamedCMap(doc, name.c_str());
}

// ---------------------------------------------------------------------------
// Type 0 fonts

IPFont* ipType0FontLoad(IPDoc* doc, IPDict* dict, IPCMap* toUnicode, IPRawFont* program)
{
    if (!doc || !dict)
        return nullptr;
    if (!ipDictGetQuietStr(dict, "BaseFont", IPOBJ_NAME)) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "BaseFont missing from type 0 font\n");
        return nullptr;
    }
    IPObj* list = ipDictGetQuietStr(dict, "DescendantFonts", -1);
    IPArray* array = list && list->type == IPOBJ_ARRAY ? list->v.array : nullptr;
    IPDict* descendant = array && array->count > 0 ? resolvedDict(doc, &array->items[0]) : nullptr;
    if (!descendant)
        return nullptr;
    IPObj* subtype = ipDictGetQuietStr(descendant, "Subtype", IPOBJ_NAME);
    if (descendant == dict || (subtype && std::strcmp(subtype->v.name->text, "Type0") == 0)) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "The descendant of a type 0 font is a type 0 font");
        return nullptr;
    }
    IPFont* font = ipDocGetFont(doc, descendant, program);
    if (!font)
        return nullptr;
    font->dict = dict;
    if (toUnicode) {
        if (font->toUnicode != toUnicode) {
            ipCMapFree(font->toUnicode);
            font->toUnicode = toUnicode;
        }
        font->caseRepair = ipCMapHasCaseDuplicates(toUnicode, font);
    }

    IPObj* encoding = ipDictGetQuietStr(dict, "Encoding", -1);
    IPCMap* cmap = nullptr;
    if (encoding && encoding->type == IPOBJ_NAME) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        cmap = ipDocLoadNamedCMap(doc, encoding->v.name->text);
        olkErrorRestore(&saved);
    } else if (encoding && encoding->type == IPOBJ_STREAM) {
        cmap = ipDocReadCMapStream(doc, encoding->v.stream, 0);
    } else {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "/Encoding missing from CID font");
        return font;
    }
    if (cmap != font->encodingCMap) {
        ipCMapFree(font->encodingCMap);
        font->encodingCMap = cmap;
    } else {
        ipCMapFree(cmap);
    }

    if (font->encodingCMap || !font->toUnicode) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        IPCMap* unicode = font->encodingCMap ? ipCMapGetUCS2(doc, ipCMapGetDict(font->encodingCMap)) : nullptr;
        if (!unicode)
            unicode = ipCMapGetUCS2(doc, descendant);
        olkErrorRestore(&saved);
        ipCMapFree(font->cidUnicode);
        font->cidUnicode = unicode;
    }

    if (program && !font->program)
        font->program = program;
    if (!font->program) {
        OLKErrorState saved;
        olkErrorSave(&saved);
        font->program = ipFontGetRawFont(font);
        olkErrorRestore(&saved);
    }
    if (font->program)
        loadCidToGidMap(font, font->program, descendant);
    return font;
}

int ipFontReadCIDWidths(IPDoc* doc, IPFont* font)
{
    if (!doc || !font || !font->dict)
        return 0;
    IPDict* dict = font->dict;
    font->defaultWidth = 1000.0f;
    float dw = 0;
    if (widthValue(doc, ipDictGetQuietStr(dict, "DW", -1), &dw))
        font->defaultWidth = dw;
    font->verticalOrigin = 800.0f;
    font->verticalAdvance = -1000.0f;
    if (IPObj* dw2 = ipDictGetQuietStr(dict, "DW2", IPOBJ_ARRAY)) {
        float value = 0;
        if (dw2->v.array && dw2->v.array->count > 0 && widthValue(doc, &dw2->v.array->items[0], &value))
            font->verticalOrigin = value;
        if (dw2->v.array && dw2->v.array->count > 1 && widthValue(doc, &dw2->v.array->items[1], &value))
            font->verticalAdvance = value;
    }
    IPObj* w = ipDictGetQuietStr(dict, "W", IPOBJ_ARRAY);
    IPArray* array = w ? w->v.array : nullptr;
    if (!array)
        return 0;
    std::vector<IPCIDWidthRange*> ranges;
    int count = array->count;
    for (int i = 0; i < count;) {
        IPObj* low = ipDocResolveValue(doc, &array->items[i]);
        if (!low || low->type != IPOBJ_INT)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Width Range low should be integer");
        uint32_t first = static_cast<uint32_t>(low->v.i);
        IPObj* next = i + 1 < count ? ipDocResolveValue(doc, &array->items[i + 1]) : nullptr;
        IPCIDWidthRange* range = nullptr;
        if (next && next->type == IPOBJ_ARRAY && next->v.array) {
            IPArray* widths = next->v.array;
            int n = widths->count;
            range = newRange(doc, first, first + static_cast<uint32_t>(n > 0 ? n - 1 : 0), n);
            if (!range)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            for (int k = 0; k < n; k++)
                if (!widthValue(doc, &widths->items[k], &range->widths[k]))
                    return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
            if (n > 0)
                ranges.push_back(range);
            i += 2;
        } else {
            if (!next || next->type != IPOBJ_INT)
                return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Width Range high should be integer");
            float width = 0;
            if (i + 2 >= count || !widthValue(doc, &array->items[i + 2], &width))
                return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
            range = newRange(doc, first, static_cast<uint32_t>(next->v.i), 1);
            if (!range)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            range->widths[0] = width;
            ranges.push_back(range);
            i += 3;
        }
    }
    if (ranges.empty())
        return 0;
    auto** table = static_cast<IPCIDWidthRange**>(olkChainAllocr(doc->arena, sizeof(IPCIDWidthRange*) * ranges.size()));
    if (!table)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::copy(ranges.begin(), ranges.end(), table);
    font->cidWidths = table;
    font->cidWidthCount = static_cast<int32_t>(ranges.size());
    return 0;
}

int ipFontEncodingIsIdentity(const IPFont* font)
{
    IPObj* encoding = font && font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
    return encoding && std::strstr(encoding->v.name->text, "Identity") != nullptr;
}

int ipFontIsIdentity(const IPFont* font)
{
    if (!font)
        return 0;
    if (ipFontEncodingIsIdentity(font))
        return 1;
    IPObj* encoding = font->dict ? ipDictGetQuietStr(font->dict, "Encoding", IPOBJ_NAME) : nullptr;
    if (!encoding && !font->encodingCMap)
        return 1;
    char name[256];
    ipFontGetName(font, name, sizeof name);
    return std::strstr(name, "Identity") != nullptr;
}

// ---------------------------------------------------------------------------
// Keywords

int ipOpUseCMap(IPParseContext* ctx)
{
    IPCMap* cmap = ipCMapGetCurrent(ctx);
    if (!cmap)
        return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "usecmap");
    IPObj* name = ipParseContextPop(ctx);
    if (!name)
        return olkGetError();
    if (name->type != IPOBJ_NAME || !name->v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name expected for 'usecmap'");
    olkClearError();
    IPCMap* parent = ipDocLoadNamedCMap(ctx->doc, name->v.name->text);
    if (!parent)
        return olkGetError();
    int rc = ipCMapSetParent(cmap, parent);
    ipCMapFree(parent); // the child holds its own use
    return rc;
}

int ipOpTrue(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetBool(1, &v));
}

int ipOpFalse(IPParseContext* ctx)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetBool(0, &v));
}

float ipFontGetCIDWidthUnrounded(IPFont* font, int code, int* missing, int* noGlyph)
{
    if (missing)
        *missing = 0;
    if (noGlyph)
        *noGlyph = 0;
    if (!font)
        return 0;
    if (code == 0xFFFE) {
        int space = ipFontMapUnicode(font, 32, 0);
        olkClearError();
        code = space >= 0 && space != 0xFFFE ? space : 32;
    }
    int unicode = ipFontGetUnicode(font, code);
    uint32_t cid = static_cast<uint32_t>(code);
    if (font->encodingCMap && ipCMapIsMapped(font->encodingCMap, cid)) {
        IChar unit = 0;
        ipCMapLookup(font->encodingCMap, font, &unit, 1, cid);
        cid = unit;
    }
    for (int i = 0; i < font->cidWidthCount; i++) {
        const IPCIDWidthRange* range = font->cidWidths[i];
        if (!range || cid < range->first || cid > range->last)
            continue;
        float w = range->count == 1 ? range->widths[0] : range->widths[cid - range->first];
        if (!std::isfinite(w))
            return 0;
        return std::fmax(std::fmin(w, 1e6f), -1e6f);
    }
    if (ipIsCombiningMark(unicode) && ipFontGetProgramType(font) != IP_PROGRAM_CIDCFF) {
        if (noGlyph)
            *noGlyph = 1;
        return 0;
    }
    if (missing)
        *missing = 1;
    return std::isfinite(font->defaultWidth) ? std::fmax(std::fmin(font->defaultWidth, 1e6f), -1e6f) : 0;
}

int ipFontGetCIDWidth(IPFont* font, int code, int* missing, int* noGlyph)
{
    return static_cast<int>(ipFontGetCIDWidthUnrounded(font, code, missing, noGlyph));
}
