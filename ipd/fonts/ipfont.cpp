// Document fonts: one IPFont per font dictionary, made on first use and found
// again through the document's chain; what the fonts own goes with the
// document. Also the font record's accessors, the space-code table, glyph
// outline records and the definefont keyword.
#include "ipfont.h"
#include "ipglyph.h"
#include "iprawfont.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipcmap.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfontencoding.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Returns 0 both for Type0 and for subtypes without a flag here, such as TrueType; type0 tells the
// two apart.
int subtypeFlags(const char* subtype, bool* type0)
{
    *type0 = false;
    if (std::strcmp(subtype, "Type1") == 0)
        return IP_FONT_TYPE1;
    if (std::strcmp(subtype, "Type3") == 0)
        return IP_FONT_TYPE3;
    if (std::strcmp(subtype, "CIDFontType2") == 0)
        return IP_FONT_CIDTYPE2;
    if (std::strcmp(subtype, "CIDFontType0") == 0)
        return IP_FONT_CIDTYPE0;
    if (std::strcmp(subtype, "Type0") == 0)
        *type0 = true;
    return 0;
}

// Whether code 32 of the font reads as a space: through the ToUnicode CMap
// when it maps the code, else through the glyph name of a simple font, else
// (a CID font) through its CID Unicode CMap.
bool spaceReadsAsSpace(IPFont* font)
{
    IChar text[4];
    // A code mapped to several characters, or to one other than 32, counts as no space, and the
    // later sources are not asked.
    if (font->toUnicode && ipCMapIsMapped(font->toUnicode, 32))
        return ipCMapLookup(font->toUnicode, font, text, 3, 32) == 1 && text[0] == 32;
    if (font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2)) {
        uint32_t cid = 32;
        if (font->encodingCMap) {
            // An unmapped code has no CID to go on with, and text has no initial value to read one
            // from.
            if (!ipCMapIsMapped(font->encodingCMap, 32))
                return false;
            ipCMapLookup(font->encodingCMap, font, text, 1, 32);
            cid = text[0];
        }
        if (font->cidUnicode)
            return ipCMapLookup(font->cidUnicode, font, text, 3, cid) == 1 && text[0] == 32;
        // With no Unicode CMap the CID itself decides: if the encoding CMap turns code 32 into CID
        // 1, the answer is no.
        return cid == 32;
    }
    return ipFontGlyphUnicode(font, 32) == 32;
}

// Reads the Encoding entry's marks: Differences, BaseEncoding and the code of
// an encoding name.
void readEncodingMarks(IPDoc* doc, IPFont* font)
{
    // The entry may be a name, a dictionary or a reference to either, so it is fetched without a
    // fixed type and resolved before its type is tested.
    IPObj* encoding = ipDictGetQuietStr(font->dict, "Encoding", -1);
    if (encoding && encoding->type == IPOBJ_REF)
        encoding = ipDocResolveValue(doc, encoding);
    if (!encoding)
        return;
    if (encoding->type == IPOBJ_NAME && encoding->v.name) {
        font->encoding = static_cast<uint8_t>(ipFontEncodingCodeFromName(encoding->v.name->text));
    } else if (encoding->type == IPOBJ_DICT && encoding->v.dict) {
        bool differences = ipDictGetQuietStr(encoding->v.dict, "Differences", IPOBJ_ARRAY) != nullptr;
        bool base = ipDictGetQuietStr(encoding->v.dict, "BaseEncoding", IPOBJ_NAME) != nullptr;
        font->hasDifferences = differences;
        // Set only when there are differences but no named base encoding for them to apply to.
        font->differencesOnly = differences && !base;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Document fonts

IPFont* ipDocGetFirstFont(const IPDoc* doc)
{
    return doc ? static_cast<IPFont*>(doc->fontChain) : nullptr;
}

// Puts the font at the head, so the newest is found first. The font must not be in the chain
// already: adding the head again would make its next point to itself, and walks of the chain would
// not end.
void ipDocAddFont(IPDoc* doc, IPFont* font)
{
    if (!doc || !font)
        return;
    font->next = ipDocGetFirstFont(doc);
    doc->fontChain = font;
}

// Returns the document's font for a dictionary, building it on first use. Type0 fonts are handed
// to ipType0FontLoad; the others are read here step by step. The ToUnicode CMap is loaded before
// that split, so each failing path after it must free the CMap, until a finished font holds it.
// Null means failure.
IPFont* ipDocGetFont(IPDoc* doc, IPDict* dict, IPRawFont* program)
{
    if (!doc || !dict) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font dictionary");
        return nullptr;
    }
    // Matching is by the dictionary's address, not its contents: two equal dictionaries at
    // different addresses get two fonts.
    for (IPFont* f = ipDocGetFirstFont(doc); f; f = f->next)
        if (f->dict == dict)
            return f;
    IPObj* subtype = ipDictGetQuietStr(dict, "Subtype", IPOBJ_NAME);
    if (!subtype || !subtype->v.name) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "/Subtype missing from font dict");
        return nullptr;
    }
    IPCMap* toUnicode = ipFontLoadToUnicode(doc, dict);
    bool type0 = false;
    int flags = subtypeFlags(subtype->v.name->text, &type0);
    if (type0) {
        IPFont* font = ipType0FontLoad(doc, dict, toUnicode, program);
        if (!font) {
            ipCMapFree(toUnicode);
            return nullptr;
        }
        font->unicodeCache[32] = 0;
        font->spaceStates[32] = spaceReadsAsSpace(font) ? 1 : 0;
        return font;
    }

    auto* font = olkChainNew<IPFont>(doc->arena);
    if (!font) {
        ipCMapFree(toUnicode);
        return nullptr;
    }
    font->dict = dict;
    font->typeFlags = static_cast<uint8_t>(flags);
    // Fills the table with a mark that is neither 0 nor 1, so a code whose state was never set can
    // be told from one that was.
    std::memset(font->spaceStates, 0xC7, sizeof font->spaceStates);
    ipMatrixSetIdentity(&font->matrix);
    readEncodingMarks(doc, font);

    // A descriptor that cannot be read leaves its values at their defaults.
    OLKErrorState saved;
    // Saved beforehand so that a failed read puts back the error state from before the call, and
    // the font still loads without a stray error.
    olkErrorSave(&saved);
    if (ipFontReadDescriptor(font))
        olkErrorRestore(&saved);

    int usedStandard = 0;
    if (ipFontReadWidths(doc, font, &usedStandard)) {
        // The CMap is not attached to the font yet, so the local pointer is the one to free.
        ipCMapFree(toUnicode);
        return nullptr;
    }
    // Type 1 fonts keep a missing width of 0; Type 3 fonts and those without a type flag, such as
    // TrueType, get 250 instead.
    if (font->missingWidth == 0 && !(font->typeFlags & IP_FONT_TYPE1))
        font->missingWidth = 250;
    if (toUnicode) {
        font->caseRepair = ipCMapHasCaseDuplicates(toUnicode, font);
        font->toUnicode = toUnicode;
    }
    // By now the font holds the CMap, so on failure it is freed through the font and the pointer
    // cleared.
    if (ipFontReadEncoding(doc, font, usedStandard)) {
        ipCMapFree(font->toUnicode);
        font->toUnicode = nullptr;
        return nullptr;
    }
    // The matrix first: a Type 3 font without a box gets one in its own glyph space.
    ipFontReadMatrix(font);
    ipFontReadBBox(font);
    // Linked only after the steps that can fail. A half-read font therefore never enters the
    // chain, and a later request for the same dictionary tries again from the start.
    ipDocAddFont(doc, font);
    // Needs the CMap and encoding read above. When code 32 does not read as a space, its entry
    // keeps the fill value rather than becoming 0.
    if (spaceReadsAsSpace(font))
        font->spaceStates[32] = 1;
    return font;
}

// Releases what the fonts in the list own, then the document's font caches, raw fonts and cached
// CMaps. The font records themselves are not freed, which is why the list can be walked twice.
// Released pointers are set to null so that nothing left in a record points at freed memory.
void ipDocFreeFonts(IPDoc* doc, IPFont* first)
{
    if (!doc)
        return;
    for (IPFont* f = first; f; f = f->next) {
        ipCMapFree(f->toUnicode);
        ipCMapFree(f->encodingCMap);
        ipCMapFree(f->cidUnicode);
        f->toUnicode = f->encodingCMap = f->cidUnicode = nullptr;
        std::free(f->cidToGid);
        std::free(f->differencesList);
        std::free(f->unicodeToCode);
        f->cidToGid = nullptr;
        f->differencesList = nullptr;
        f->unicodeToCode = nullptr;
    }
    OLKProgress* progress = ipGetGlobal() ? ipGetProgress() : nullptr;
    int index = 0;
    for (IPFont* f = first; f; f = f->next, index++) {
        // Reports at fonts 150, 300 and so on; a document with 150 fonts or fewer shows no count.
        if (progress && index > 0 && index % 150 == 0)
            olkProgressMessage(progress, 0, ipGStr("Reclaiming fonts %d..."), index);
        // Programs belong to the font-program code that loads them; a program
        // shared by several fonts is released there once.
        f->program = nullptr;
        // The face is closed before the font's file is deleted below, since an open face may still
        // read from it.
        if (f->face) {
            FT_Done_Face(f->face);
            f->face = nullptr;
        }
        if (f->fileName) {
            // Only a file the document made for itself goes; an installed
            // font file is never deleted, whatever the font's marks say.
            ipDocDeleteTempFile(doc, f->fileName);
            std::free(f->fileName);
            f->fileName = nullptr;
        }
    }
    if (progress)
        olkProgressMessage(progress, 0, "%s", "");
    ipDocFreeFontCache(doc);
    // After every face that reads their bytes is gone.
    ipDocFreeRawFonts(doc);
    if (doc->cmapCache) {
        // CMaps are stored in this dictionary as operator objects holding a bare pointer. They are
        // freed one by one first, and the dictionary is then cleared so that no entry keeps a dead
        // pointer.
        for (IPDictEntry* e = ipDictFirstEntry(doc->cmapCache); e; e = ipDictNextEntry(e))
            if (e->value.type == IPOBJ_OPERATOR)
                ipCMapFree(static_cast<IPCMap*>(e->value.v.ptr));
        ipDictClear(doc->cmapCache);
    }
    if (IPParseContext* ctx = doc->cmapContext) {
        // The slot is taken by reference so that the null reaches the context's own array before
        // the context is freed.
        for (IPCMap*& slot : ctx->cmaps) {
            ipCMapFree(slot);
            slot = nullptr;
        }
        ipParseContextFree(ctx);
        doc->cmapContext = nullptr;
    }
}

void ipDocClearFontMarks(IPDoc* doc)
{
    for (IPFont* f = ipDocGetFirstFont(doc); f; f = f->next) {
        f->translationCount = 0;
        f->translationFlag = 0;
    }
}

// ---------------------------------------------------------------------------
// Accessors

int ipFontGetTypeFlags(const IPFont* font)
{
    return font ? font->typeFlags : 0;
}

int ipFontIsUnusable(const IPFont* font)
{
    return font && (font->typeFlags & IP_FONT_UNUSABLE) ? 1 : 0;
}

// Writing mode comes from the encoding CMap's dictionary and applies only to CID fonts. Other
// fonts, and CMaps without an integer WMode, give 0, which is horizontal writing.
int ipFontGetWMode(const IPFont* font)
{
    if (!font || !(font->typeFlags & (IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2)) || !font->encodingCMap)
        return 0;
    IPObj* mode = ipDictGetQuietStr(ipCMapGetDict(font->encodingCMap), "WMode", IPOBJ_INT);
    return mode ? mode->v.i : 0;
}

int ipFontGetEncodingCode(const IPFont* font)
{
    return font ? font->encoding : 0;
}

int32_t* ipFontGetDescriptorFlags(IPFont* font)
{
    return font ? &font->descriptorFlags : nullptr;
}

// A font marked unusable also answers 1, even with neither CMap present.
int ipFontHasUnicodeSource(const IPFont* font)
{
    return font && ((font->typeFlags & IP_FONT_UNUSABLE) || font->toUnicode || font->cidUnicode) ? 1 : 0;
}

// Guessed names stop counting once the font has a ToUnicode CMap, which gives the text without
// them.
int ipFontHasGuessedNames(const IPFont* font)
{
    return font && font->guessedNames && !font->toUnicode ? 1 : 0;
}

void ipFontSetRawFont(IPFont* font, IPRawFont* program)
{
    if (font)
        font->program = program;
}

const IPMatrix* ipFontGetMatrix(const IPFont* font)
{
    // A null font gets an all-zero matrix, not the identity, so callers can read through the
    // result without a null test.
    static const IPMatrix kZero = {0, 0, 0, 0, 0, 0};
    return font ? &font->matrix : &kZero;
}

// Combines the font matrix with the glyph dictionary's own FontMatrix, if it has one. Without a
// usable one the result is the font matrix with no translation.
void ipFontGetGlyphMatrix(const IPFont* font, IPDict* glyphDict, IPMatrix* out)
{
    if (!out)
        return;
    *out = *ipFontGetMatrix(font);
    // Cleared before the multiplication, so the font's offset is left out while an offset in the
    // glyph's own matrix still counts.
    out->e = out->f = 0;
    IPObj* m = glyphDict ? ipDictGetQuietStr(glyphDict, "FontMatrix", IPOBJ_ARRAY) : nullptr;
    IPMatrix glyph;
    if (m && ipMatrixFromArray(&glyph, m->v.array) == 0)
        ipMatrixMultiply(out, out, &glyph);
    else if (m)
        olkClearError();
}

void ipFontGetCharRange(const IPFont* font, int* first, int* last)
{
    if (first)
        *first = font ? font->firstChar : 0;
    if (last)
        *last = font ? font->lastChar : 0;
}

// An empty buffer stands for no cached name. The pointer returned is into the font record, so the
// next ipFontSetCachedName changes the text behind it.
const char* ipFontGetCachedName(const IPFont* font)
{
    return font && font->displayName[0] ? font->displayName : nullptr;
}

void ipFontSetCachedName(IPFont* font, const char* text)
{
    if (!font)
        return;
    if (!text) {
        font->displayName[0] = 0;
        return;
    }
    // Longer names are cut to fit. strncpy adds no terminator when it fills its limit, so the last
    // byte is set by hand.
    std::strncpy(font->displayName, text, sizeof font->displayName - 1);
    font->displayName[sizeof font->displayName - 1] = 0;
}

// Drops both lookup directions together, code to Unicode and Unicode to code. The size goes to 0
// with the freed array, so it never describes memory that is gone.
void ipFontResetCharMaps(IPFont* font)
{
    if (!font)
        return;
    std::memset(font->unicodeCache, 0, sizeof font->unicodeCache);
    std::free(font->unicodeToCode);
    font->unicodeToCode = nullptr;
    font->unicodeToCodeSize = 0;
}

// Codes below 256 keep their state in a direct table. Codes from 256 to 65535 go into a small list
// where being present means state 1, so any nonzero state given for them reads back as 1.
void ipFontSetSpaceCode(IPFont* font, int code, int state)
{
    if (!font || code < 0)
        return;
    if (code < 256) {
        font->spaceStates[code] = static_cast<uint8_t>(state);
        return;
    }
    // State 0 needs no entry, as a code missing from the list already reads as 0. Codes above
    // 0xFFFF would not fit the 16-bit entries.
    if (state == 0 || code > 0xFFFF)
        return;
    // Skipping duplicates keeps repeated calls for one code from using up the limited list.
    for (int i = 0; i < font->bigSpaceCount; i++)
        if (font->bigSpaceCodes[i] == code)
            return;
    // Once the list is full, further codes are dropped and keep reading as 0.
    if (font->bigSpaceCount < IP_FONT_BIG_SPACES)
        font->bigSpaceCodes[font->bigSpaceCount++] = static_cast<uint16_t>(code);
}

int ipFontGetSpaceCode(const IPFont* font, int code)
{
    // This code counts as a space for any font, even a null one, so the test comes before the
    // argument checks.
    if (code == 0xFFFE)
        return 1;
    if (!font || code < 0)
        return 0;
    // Returns the stored byte as it is, so a code whose state was never set gives the fill value,
    // which is nonzero. Callers that need a definite space must compare with 1.
    if (code < 256)
        return font->spaceStates[code];
    for (int i = 0; i < font->bigSpaceCount; i++)
        if (font->bigSpaceCodes[i] == code)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The edit-control font and font lists

IPFont* ipDocCreateEditControlFont(IPDoc* doc)
{
    if (!doc || !doc->arena)
        return nullptr;
    auto* font = olkChainNew<IPFont>(doc->arena);
    // Each allocation runs only if the one before succeeded, so the single test of widths covers
    // all three.
    IPDict* dict = font ? ipDictCreate(doc) : nullptr;
    auto* widths = dict ? static_cast<IPFontWidth*>(olkChainAllocr(doc->arena, sizeof(IPFontWidth) * 256)) : nullptr;
    if (!widths)
        return nullptr;
    IPObj v;
    if (ipDictPut(dict, ipNameIntern("Subtype"), ipObjSetName("Type1", &v))
        || ipDictPut(dict, ipNameIntern("BaseFont"), ipObjSetName("EditControl", &v))
        || ipDictPut(dict, ipNameIntern("FontName"), ipObjSetName("Orlec-Unifont", &v)))
        return nullptr;
    font->dict = dict;
    font->typeFlags = IP_FONT_TYPE1;
    // Fixed metrics: every code one half em wide in a 1000-unit em.
    ipMatrixSetIdentity(&font->matrix);
    // Scales glyph units to text units: a width of 500 becomes 500 * 0.001 = 0.5 em. The box from
    // -200 to 800 is 1000 units high, exactly one em.
    font->matrix.a = font->matrix.d = 0.001f;
    font->bbox = {800.0f, 0.0f, -200.0f, 1000.0f}; // top, left, bottom, right
    font->descent = -200;
    // Codes 0 to 255 each get a record, matching the character range and width count set below;
    // the three must be changed together.
    for (int code = 0; code < 256; code++)
        widths[code] = {code, 500.0f, 0};
    font->widths = widths;
    font->firstChar = 0;
    font->lastChar = 255;
    font->widthCount = 256;
    font->defaultWidth = 500.0f;
    std::memset(font->spaceStates, 0xC7, sizeof font->spaceStates);
    return font;
}

// ---------------------------------------------------------------------------
// Glyph outlines

IPFontPath* ipFontPathCreate(void* owner, OLKChain* arena)
{
    // Zeroed memory gives empty stems, zones, outline and composite, so only fields with another
    // starting value are set below.
    auto* path = static_cast<IPFontPath*>(olkcalloc(sizeof(IPFontPath), " IPFontPath"));
    if (!path)
        return nullptr;
    path->owner = owner;
    path->arena = arena;
    // The default BlueScale of the Type 1 font format, in force until a font gives its own.
    path->blueScale = 0.039625f;
    return path;
}

// Frees the record and its composite data only. The owner, arena and outline pointers are left
// alone, so the outline must be released by whoever manages it.
void ipFontPathFree(IPFontPath* path)
{
    if (!path)
        return;
    std::free(path->composite);
    std::free(path);
}

const OLKPoint* ipFontPathGetSideBearing(const IPFontPath* path)
{
    static const OLKPoint kZero = {0, 0};
    return path ? &path->sideBearing : &kZero;
}

// Stores the pointer without releasing the one it replaces; a caller that still needs the old
// outline must fetch it first.
void ipFontPathSetOutline(IPFontPath* path, void* outline)
{
    if (path)
        path->outline = outline;
}

void* ipFontPathGetOutline(const IPFontPath* path)
{
    return path ? path->outline : nullptr;
}

void ipFontPathClearComposite(IPFontPath* path)
{
    if (!path)
        return;
    std::free(path->composite);
    // Without the null, a later ipFontPathFree would free the same block again.
    path->composite = nullptr;
}

int32_t* ipFontPathGetComposite(const IPFontPath* path)
{
    return path ? path->composite : nullptr;
}

// With a null path the outputs are left untouched rather than set to 0, so callers should give
// them values beforehand. The zone and stem getters below behave the same way.
void ipFontPathGetAdvance(const IPFontPath* path, float* x, float* y)
{
    if (!path)
        return;
    if (x)
        *x = path->deviceAdvance[0];
    if (y)
        *y = path->deviceAdvance[1];
}

void ipFontPathSetAdvance(IPFontPath* path, float x, float y)
{
    if (!path)
        return;
    path->deviceAdvance[0] = x;
    path->deviceAdvance[1] = y;
}

// Hands out the zone pointers the record holds, not copies, so writing through them changes what
// other users of the path see. Each output may be null if it is not wanted.
void ipFontPathGetBlueZones(const IPFontPath* path, int32_t** top, int32_t** bottom, float* blueScale)
{
    if (!path)
        return;
    if (top)
        *top = path->topZone;
    if (bottom)
        *bottom = path->bottomZone;
    if (blueScale)
        *blueScale = path->blueScale;
}

// The stem array is only meaningful together with its count, so a caller that asks for one should
// ask for both.
void ipFontPathGetVStems(const IPFontPath* path, float** stems, int* count, float* standard)
{
    if (!path)
        return;
    if (stems)
        *stems = path->vStems;
    if (count)
        *count = path->vStemCount;
    if (standard)
        *standard = path->stdVStem;
}

void ipFontPathGetHStems(const IPFontPath* path, float** stems, int* count, float* standard)
{
    if (!path)
        return;
    if (stems)
        *stems = path->hStems;
    if (count)
        *count = path->hStemCount;
    if (standard)
        *standard = path->stdHStem;
}

// ---------------------------------------------------------------------------
// definefont

int ipOpDefineFont(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    // Copied before the next pop, so the value no longer depends on the stack slot it came from.
    IPObj font = *top;
    IPObj* keyValue = ipParseContextPop(ctx);
    if (!keyValue)
        return olkGetError();
    IPObj key = *keyValue;
    if (key.type != IPOBJ_NAME || !key.v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "name expected for 'definefont'");
    if (font.type != IPOBJ_DICT || !font.v.dict)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "dict expected for 'definefont'");
    // A negative dictTop means no dictionary is open; the font is then not entered anywhere but is
    // still remembered below and returned.
    if (ctx->dictTop >= 0 && ctx->dictStack[ctx->dictTop])
        if (int rc = ipDictPut(ctx->dictStack[ctx->dictTop], key.v.name, &font))
            return rc;
    // Reached only when the entry above did not fail, so the remembered name and font always
    // belong to one completed definition.
    ctx->lastFontName = key.v.name;
    ctx->lastFont = font.v.dict;
    return ipParseContextPush(ctx, &font);
}
