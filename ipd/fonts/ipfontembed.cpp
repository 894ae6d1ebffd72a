// Font files made into document fonts: the font dictionary, its descriptor,
// the character range and widths, the program embedded as a stream, and the
// Type 0 conversion whose codes are Unicode values.
//
// The program is always embedded from a private copy registered with the
// document (deleted when the document is freed); the user's font file is only
// ever read.
#include "ipfontembed.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/arabicshape.h"
#include "ipcmap.h"
#include "ipcompressfile.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfont2type1cid.h"
#include "ipfontencoding.h"
#include "ipfontlist.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes a document font from a font file or an installed list entry. The loader embeds a copy of
// the program, fills a font dictionary and an indirect descriptor, and reads the program back
// through a temporary working record. From there it either converts to a Type 0 font or measures
// the widths of a simple one, and only then completes the descriptor and registers the finished
// dictionary. Program and face pass from the working record to the registered font, and a list
// entry keeps its font for later requests. Other functions rework a font that already exists: one
// rewrites its ToUnicode map, another gives it a vertical twin.
int putReal(IPDict* dict, const char* key, float value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetReal(value, &v));
}

int putRef(IPDict* dict, const char* key, uint32_t ref)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

// A new dictionary stored as an indirect object; its reference in *ref.
IPDict* newIndirectDict(IPDoc* doc, uint32_t* ref)
{
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    IPObj v;
    IPObj* stored = ipDocAddObj(doc, ipObjSetDict(dict, &v), ref);
    // The dictionary handed back is the one in the stored object, so entries the caller puts later
    // land in the document's own.
    return stored && stored->type == IPOBJ_DICT ? stored->v.dict : nullptr;
}

// A missing dictionary and a missing name both give null; the caller picks the default.
const char* nameValue(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
    return v && v->v.name ? ipNameGetStr(v->v.name) : nullptr;
}

// A private copy of a font file (or of a collection member) registered with
// the document. 0 or the error.
int copyProgram(IPDoc* doc, const char* path, int member, bool collection, char* out, size_t size)
{
    if (collection) {
        // A standalone font built from the member's own table records.
        if (size < 512)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "copyProgram");
        if (int rc = extractTruetypeCollectionFont(out, path, member))
            return rc;
        return ipDocAddTempFile(doc, out);
    }
    if (int rc = olkTempFileName(out, size))
        return rc;
    // The name is registered before the copy starts, so a copy that fails halfway still belongs to
    // the document and goes with it.
    if (int rc = ipDocAddTempFile(doc, out))
        return rc;
    return olkCopyFile(path, out, nullptr);
}

// The embedded program: a plain stream over the file while fonts are subset
// at save (the subset replaces it), else deflated. A subset is final.
IPStream* programStream(IPDoc* doc, const char* path, bool plain)
{
    if (plain)
        return ipDocCreateFileStream(doc, path, 1);
    return _compressFile(doc, path, "ipLoadFontFileFont");
}

// The name has three sources in this order: the BaseFont of the source font when a path comes with
// one, the names inside the file at that path, and the list entry. The symbol mark comes with the
// first and the last; a bare path leaves it 0.
int entryBaseFontName(const IPFontLoadRequest* r, std::string* name, int* symbolMark)
{
    *symbolMark = 0;
    if (r->filePath && r->sourceFont) {
        const char* base = nameValue(r->sourceFont->dict, "BaseFont");
        *name = base ? base : "";
        *symbolMark = r->sourceFont->symbolMark;
        return 0;
    }
    if (r->filePath) {
        char* full = nullptr;
        // Only the full name is asked for. It is freed on the failing path as well, since it may
        // have been set before the error.
        if (ipFontFileReadNames(r->filePath, &full, nullptr, nullptr, nullptr, nullptr, -1)) {
            std::free(full);
            return olkErrorOr(OLK_E_PARSE);
        }
        *name = full ? full : "";
        std::free(full);
        return 0;
    }
    // With no path there must be a list; the loader checks that before calling.
    const IPFontListEntry& e = r->list[r->index];
    *name = e.name;
    *symbolMark = e.flags;
    return 0;
}

// A PDF name cannot hold a zero byte and a font name never needs spaces to
// be kept as such (they are written as #20 by the serialiser).
std::string embeddableName(const std::string& name)
{
    std::string out;
    for (char c : name)
        if (c)
            out.push_back(c);
    // An empty name, or one of zero bytes only, becomes "Font", so the dictionaries get a usable
    // BaseFont.
    return out.empty() ? std::string("Font") : out;
}

// Widths of a simple TrueType font over FirstChar..LastChar: from the source
// font where it gives them, else the program's advances (500 for a code
// without a glyph). A width of 0 is written as 250.
int putSimpleWidths(IPDoc* doc, IPFont* font, IPRawFont* raw, IPFont* source, int first, int last)
{
    // The range must hold at least one code: a last below first would make a wrong size here. The
    // loader raises last to first beforehand.
    std::vector<int> widths(static_cast<size_t>(last - first + 1), 0);
    IPArray* sourceWidths = source && source->dict ? ipDictGetQuietArray(source->dict, "Widths") : nullptr;
    IPObj* sFirst = source && source->dict ? ipDictGetQuietStr(source->dict, "FirstChar", IPOBJ_INT) : nullptr;
    IPObj* sLast = source && source->dict ? ipDictGetQuietStr(source->dict, "LastChar", IPOBJ_INT) : nullptr;
    // The source widths are used only when the array and both ends of its range are there;
    // otherwise the program is measured.
    if (sourceWidths && sFirst && sLast) {
        // Records follow the source's codes from the new FirstChar on; those
        // left over keep 0.
        size_t k = 0;
        // j is a code of the source and k the next free slot. With a source starting at 30 and a
        // new range of 32 to 34, codes 30 and 31 are skipped and 32, 33, 34 fill slots 0, 1, 2.
        for (int j = sFirst->v.i; j <= sLast->v.i && k < widths.size(); j++) {
            if (j < first)
                continue;
            if (j > last)
                break;
            // The source array is indexed from its own FirstChar. An entry that is not a number
            // counts as 0 and so ends up as 250.
            IPObj* w = ipArrayGet(sourceWidths, j - sFirst->v.i);
            float value = 0;
            if (w && (w->type == IPOBJ_INT || w->type == IPOBJ_REAL))
                value = w->type == IPOBJ_INT ? static_cast<float>(w->v.i) : w->v.r;
            widths[k++] = static_cast<int>(value);
        }
    } else {
        char name[IP_FONT_NAME_SIZE] = {};
        ipFontGetName(font, name, sizeof name);
        for (int c = first; c <= last; c++) {
            int g = ipTrueTypeCodeToGlyph(font, raw, c, name);
            // The metrics are pairs with the advance first. 500 is for a glyph number outside the
            // program's tables; glyph 0 has an advance of its own and takes it.
            size_t at = static_cast<size_t>(g) * 2;
            float advance = g >= 0 && g < raw->tt.numGlyphs && at < raw->tt.hMetrics.size() ? raw->tt.hMetrics[at] : 500.0f;
            widths[static_cast<size_t>(c - first)] = static_cast<int>(advance);
        }
    }
    olkClearError();
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int w : widths)
        if (int rc = ipArrayAppend(array, ipObjSetInt(w == 0 ? 250 : w, &v)))
            return rc;
    if (int rc = ipDictPutIntStr(font->dict, "FirstChar", first))
        return rc;
    if (int rc = ipDictPutIntStr(font->dict, "LastChar", last))
        return rc;
    return ipDictPut(font->dict, ipNameIntern("Widths"), ipObjSetArray(array, &v));
}

// A simple CFF font's range and widths: its program's own encoding (the
// glyph each code names through the charset), the advances from the
// OpenType file's hmtx.
int putCFFWidths(IPDoc* doc, IPDict* dict, const IPRawFont* raw, const char* fontFile)
{
    // The program as the reader holds it (its stream's file is deflated by now).
    const std::vector<uint8_t>& bytes = raw->programData;
    // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes and an
    // offset of 900, a length of 200 exceeds the 100 left and is refused.
    if (raw->cffOffset > bytes.size() || raw->cffLength > bytes.size() - raw->cffOffset)
        return OLK_SET_ERROR(OLK_E_PARSE, "CFF program out of range");
    std::unique_ptr<IPType1CFontFile, void (*)(IPType1CFontFile*)> cff(
        ipType1cLoadFontFileBytes(bytes.data() + raw->cffOffset, raw->cffLength, nullptr), ipType1CFontFileFree);
    if (!cff)
        return olkErrorOr(OLK_E_PARSE);
    std::vector<int> advances;
    // The bare CFF table has no hmtx, so the advances come from the OpenType file. Both number
    // their glyphs alike, which lets the indexes found below be used on them.
    if (int rc = ipFontFileReadAdvances(doc, fontFile, &advances))
        return rc;
    int glyphOf[256];
    // An encoding of kind 2 names the glyph directly. Otherwise the code gives a SID and the SID's
    // place in the charset is the glyph: standard code 65 is SID 34, and if entry 36 of the
    // charset is 34, the glyph is 36. The search starts at 1 because glyph 0 is .notdef.
    for (int c = 0; c < 256; c++) {
        int g = 0;
        if (cff->encodingKind == 2) {
            g = cff->encoding[static_cast<size_t>(c)];
        } else {
            int sid = ipCFFEncodingSID(cff->encodingKind, c);
            for (size_t k = 1; sid > 0 && k < cff->charset.size() && !g; k++)
                if (cff->charset[k] == sid)
                    g = static_cast<int>(k);
        }
        // A glyph outside the program counts as no glyph, so it cannot stretch the range found
        // next.
        glyphOf[c] = g > 0 && g < cff->numCharStrings ? g : 0;
    }
    int first = 0, last = 0;
    while (first < 256 && !glyphOf[first])
        first++;
    for (last = 255; last >= 0 && !glyphOf[last]; last--) {
    }
    // With no code encoded the scans end at 256 and -1; the range then becomes the single code 0,
    // so the array is not empty.
    if (first > 255)
        first = last = 0;
    IPArray* widths = ipArrayCreate(doc, 0);
    if (!widths)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    // A code inside the range without a glyph takes the advance of glyph 0. A zero becomes 250, as
    // for TrueType fonts.
    for (int c = first; c <= last; c++) {
        size_t g = static_cast<size_t>(glyphOf[c]);
        int w = g < advances.size() ? advances[g] : 0;
        ipArrayAppend(widths, ipObjSetInt(w == 0 ? 250 : w, &v));
    }
    if (ipDictPutIntStr(dict, "FirstChar", first) || ipDictPutIntStr(dict, "LastChar", last))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipDictPut(dict, ipNameIntern("Widths"), ipObjSetArray(widths, &v));
}

// The CMap name of a ToUnicode file: the font name with every byte a PDF
// name cannot hold as it is (delimiters, white space, '#', controls and
// bytes above 126) written as #xx, then "-UCS".
std::string cmapNameOf(const char* fontName)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(fontName ? fontName : ""); *p; p++) {
        unsigned char c = *p;
        // "My Font" becomes "My#20Font-UCS". strchr would also match a zero byte, but the loop
        // ends before one gets here.
        if (c <= 32 || c >= 127 || std::strchr("#%()/<>[]{}", c)) {
            out.push_back('#');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "-UCS";
}

} // namespace

// ---------------------------------------------------------------------------
// Small services

int ipFontFileIsCollection(const char* path, int memberIndex)
{
    // A non-zero member can only come from a collection. Member 0 proves nothing, so the path's
    // extension decides.
    if (memberIndex != 0)
        return 1;
    return path && (std::strstr(path, ".ttc") || std::strstr(path, ".TTC")) ? 1 : 0;
}

// The text goes through a temporary file because streams are fed from files. That file is
// registered with the document and must stay, as the stream reads from it. Empty text gives null,
// since the file import refuses an empty file.
IPStream* ipDocCreateTextStream(IPDoc* doc, const std::string& text)
{
    char path[1024];
    if (olkTempFileName(path, sizeof path) || ipDocAddTempFile(doc, path))
        return nullptr;
    FILE* f = olkFopen(path, "wb");
    if (!f) {
        olkErrorOr(OLK_E_OPEN_FAILED);
        return nullptr;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may fail only at closing, so that result counts too. The close stands first
    // in the expression so that it also happens after a failed write.
    ok = olkFclose(f) == 0 && ok;
    if (!ok) {
        OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", path);
        return nullptr;
    }
    return ipDocCreateFileStream(doc, path, 1);
}

// The stream is added to the document before it is returned, so callers can ask for its object
// reference at once. With wholePath 0 the name is taken inside the resource folder.
IPStream* ipDocCreateFileStream(IPDoc* doc, const char* name, int wholePath)
{
    if (!doc || !name) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No file to import");
        return nullptr;
    }
    std::string path = wholePath ? std::string(name) : std::string(ipGetResourceDir()) + "/" + name;
    int64_t size = olkFileSize(path.c_str());
    // An empty file is refused, and the upper limit keeps the size within the int that Length is
    // written from.
    if (size <= 0 || size > INT32_MAX) {
        olkClearError();
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "%s", path.c_str());
        return nullptr;
    }
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
    if (!dict) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    if (ipDictPutIntStr(dict, "Length", static_cast<int>(size)))
        return nullptr;
    ipStreamSetDict(stream, dict);
    stream->length = size;
    // The data is the file as a whole, from its first byte, and lies apart from the document's own
    // file.
    stream->dataStart = 0;
    stream->separateData = 1;
    if (ipStreamBuildChain(doc, stream, path.c_str()))
        return nullptr;
    IPObj v;
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref)) {
        // The chain built above has opened a feed that nobody else would close once the stream
        // cannot be stored.
        ipStreamCloseFeed(stream);
        return nullptr;
    }
    return stream;
}

// Without a source range this is the lowest code from 0 to 255 that reaches a glyph other than 0.
// If there is none, or no program is loaded, it is 32.
int ipFontFileGetFirstChar(IPFont* font, IPFont* source, int fromSource)
{
    if (fromSource && source)
        return source->firstChar;
    IPRawFont* raw = font ? font->program : nullptr;
    char name[IP_FONT_NAME_SIZE] = {};
    ipFontGetName(font, name, sizeof name);
    for (int c = 0; raw && c < 256; c++)
        if (ipTrueTypeCodeToGlyph(font, raw, c, name) != 0)
            return c;
    return 32;
}

// The mirror of the search for the first character, going down from 255. A program that maps
// nothing thus gets the range 32 to 255.
int ipFontFileGetLastChar(IPFont* font, IPFont* source, int fromSource)
{
    if (fromSource && source)
        return source->lastChar;
    IPRawFont* raw = font ? font->program : nullptr;
    char name[IP_FONT_NAME_SIZE] = {};
    ipFontGetName(font, name, sizeof name);
    for (int c = 255; raw && c >= 0; c--)
        if (ipTrueTypeCodeToGlyph(font, raw, c, name) != 0)
            return c;
    return 255;
}

// Writes general default metrics, not values measured from the program. The loader calls it after
// the conversion, which may have found a real bounding box, and before the metrics of a source
// font are laid over it.
int ipFontFileWriteDescriptor(IPDoc* doc, IPDict* descriptor, const char* name, int symbolMark, const OLKRect* bbox)
{
    if (!doc || !descriptor)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font descriptor");
    if (int rc = ipDictPutNameStr(descriptor, "Type", "FontDescriptor"))
        return rc;
    // 4 marks a symbolic font and 32 a nonsymbolic one; a descriptor carries one of the two. The
    // test takes the same name and mark as the loader's, so the flag agrees with the encoding
    // chosen there.
    if (int rc = ipDictPutIntStr(descriptor, "Flags", ipFontIsSymbolName(name, symbolMark) ? 4 : 32))
        return rc;
    int italic = ipFontIsItalic(nullptr, nullptr, name);
    if (int rc = putReal(descriptor, "ItalicAngle", italic ? 1.0f : 0.0f))
        return rc;
    if (putReal(descriptor, "Ascent", 845.0f) || putReal(descriptor, "Descent", -250.0f)
        || putReal(descriptor, "CapHeight", 623.0f) || putReal(descriptor, "StemV", 156.0f))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    float box[4] = {-124, -250, 1247, 845};
    // A null or empty rectangle keeps the default box. The array order is left, bottom, right,
    // top.
    if (bbox && !rectIsEmpty(bbox)) {
        box[0] = bbox->left;
        box[1] = bbox->bottom;
        box[2] = bbox->right;
        box[3] = bbox->top;
    }
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (float f : box)
        ipArrayAppend(array, ipObjSetReal(f, &v));
    return ipDictPut(descriptor, ipNameIntern("FontBBox"), ipObjSetArray(array, &v));
}

// Lays the source font's metrics over those already in the descriptor. Keys the source lacks, or
// holds in the wrong type, keep their present values. A source without a descriptor is no error
// and changes nothing.
int ipFontCopyDescriptorMetrics(IPDict* descriptor, IPFont* source)
{
    IPDict* from = source && source->dict ? ipDictGetQuietDict(source->dict, "FontDescriptor") : nullptr;
    if (!from && source && source->dict) {
        // A Type 0 font's descriptor is its descendant's.
        IPArray* kids = ipDictGetQuietArray(source->dict, "DescendantFonts");
        IPObj* first = kids ? ipArrayGet(kids, 0) : nullptr;
        // The descendant may be stored as a reference, so it is resolved through the document that
        // owns the source font.
        IPDict* descendant = first ? ipObjGetDictResolved(source->dict->owner, first) : nullptr;
        from = descendant ? ipDictGetQuietDict(descendant, "FontDescriptor") : nullptr;
    }
    olkClearError();
    if (!descriptor || !from)
        return 0;
    static const char* const kKeys[] = {"Flags", "ItalicAngle", "Ascent", "Descent", "CapHeight", "StemV", "FontBBox"};
    for (const char* key : kKeys) {
        IPObj* value = ipDictGetQuietStr(from, key, -1);
        if (!value)
            continue;
        bool number = value->type == IPOBJ_INT || value->type == IPOBJ_REAL;
        // FontBBox must be an array and Flags an integer; the other keys accept an integer or a
        // real.
        bool fits = std::strcmp(key, "FontBBox") == 0 ? value->type == IPOBJ_ARRAY
                                                        : (std::strcmp(key, "Flags") == 0 ? value->type == IPOBJ_INT : number);
        if (fits)
            if (int rc = ipDictPut(descriptor, ipNameIntern(key), value))
                return rc;
    }
    olkClearError();
    return 0;
}

// Writes the map to a file and leaves the path in out; making a stream of it is the caller's part.
// The file is registered before it is opened, so it goes with the document even when writing
// fails.
int ipType0FontCreateToUnicodeFile(IPDoc* doc, const char* fontName, char* out, size_t size)
{
    if (!doc || !out || size < 512)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipType0FontCreateToUnicodeFile");
    if (int rc = olkTempFileName(out, size))
        return rc;
    if (int rc = ipDocAddTempFile(doc, out))
        return rc;
    FILE* f = olkFopen(out, "wb");
    if (!f)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // The CMap's fixed text is PostScript, never translated.
    std::string text = "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n"
                       "/CIDSystemInfo 3 dict dup begin\n  /Registry (Adobe) def\n  /Ordering (Identity) def\n"
                       "  /Supplement 0 def\nend def\n\n/CMapName /";
    text += cmapNameOf(fontName);
    // One range is enough because the codes are Unicode values: code 0041 reads as U+0041.
    text += " def\n/CMapVersion 10.001 def\n/CMapType 2 def\n/WMode 0 def\n\n1 begincodespacerange\n"
            "  <0000> <FFFF>\nendcodespacerange\n\n1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n\n"
            "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = olkFclose(f) == 0 && ok;
    if (!ok)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s'", out);
    return 0;
}

// Gives the font a new ToUnicode map in which the joined Arabic forms among the given codes read
// as their plain letters. Returns 0 without touching the font when there is no map or nothing to
// change.
int ipType0FontReadFormsAsLetters(IPDoc* doc, IPFont* font, const uint16_t* codes, int numCodes)
{
    if (!doc || !font || !font->dict || !codes || numCodes <= 0)
        return 0;
    // The codes that draw a joined form, each with its letters; only while
    // the font reads each as itself are its codes the characters' values.
    std::vector<std::pair<uint32_t, std::u16string>> forms;
    // own is set only when the map had to be loaded here. The font's map is merely borrowed, so
    // own alone is freed after the loop.
    IPCMap* own = font->toUnicode ? nullptr : ipFontLoadToUnicode(doc, font->dict);
    IPCMap* map = font->toUnicode ? font->toUnicode : own;
    for (int i = 0; map && i < numCodes; i++) {
        IChar units[4];
        // The code must read as exactly one unit, itself. A form remapped by an earlier call no
        // longer does, so calling again for the same codes does not map it twice.
        if (!olkIsArabicPresentationForm(codes[i])
            || ipCMapLookup(map, font, units, 4, codes[i]) != 1 || units[0] != codes[i])
            continue;
        // A ligature is drawn inside a right-to-left run put in display
        // order, so its letters are given as they show, left to right:
        // readers that turn the run back into logical order turn them with
        // it and read lam before alef.
        std::u16string letters = olkArabicLetters(static_cast<char16_t>(codes[i]));
        // If FEFB gives lam and alef, 0644 0627, the map holds 0627 0644.
        std::reverse(letters.begin(), letters.end());
        // A form whose only letter is itself needs no entry; the identity ranges cover it.
        if (letters.size() != 1 || letters[0] != codes[i])
            forms.emplace_back(codes[i], letters);
    }
    ipCMapFree(own);
    olkClearError();
    if (forms.empty())
        return 0;
    // The walk that splits the ranges needs rising codes, and a code given twice would otherwise
    // get two entries.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());

    const char* base = nameValue(font->dict, "BaseFont");
    std::string text = "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n"
                       "/CIDSystemInfo 3 dict dup begin\n  /Registry (Adobe) def\n  /Ordering (UCS) def\n"
                       "  /Supplement 0 def\nend def\n\n/CMapName /";
    text += cmapNameOf(base ? base : "Font");
    text += " def\n/CMapVersion 10.001 def\n/CMapType 2 def\n/WMode 0 def\n\n1 begincodespacerange\n"
            "  <0000> <FFFF>\nendcodespacerange\n\n";
    // Every other code reads as itself: ranges that stay within a high byte
    // and step round the forms.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    // next runs on across the blocks, so each form is met once. Forms FE8D and FE8E split their
    // block into FE00 to FE8C and FE8F to FEFF, with no empty range between the two.
    size_t next = 0;
    for (uint32_t block = 0; block < 0x10000; block += 0x100) {
        uint32_t from = block;
        for (; next < forms.size() && forms[next].first < block + 0x100; next++) {
            if (forms[next].first > from)
                ranges.emplace_back(from, forms[next].first - 1);
            from = forms[next].first + 1;
        }
        // A form at the block's last code leaves from one past the end, and nothing is added.
        if (from < block + 0x100)
            ranges.emplace_back(from, block + 0xFF);
    }
    char line[64];
    // A CMap section may hold at most 100 entries, so 257 ranges become sections of 100, 100 and
    // 57.
    for (size_t start = 0; start < ranges.size(); start += 100) {
        size_t end = std::min(ranges.size(), start + 100);
        std::snprintf(line, sizeof line, "%d beginbfrange\n", static_cast<int>(end - start));
        text += line;
        for (size_t k = start; k < end; k++) {
            std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", ranges[k].first, ranges[k].second,
                ranges[k].first);
            text += line;
        }
        text += "endbfrange\n\n";
    }
    // A form's letters stand together in one hex string, so the example above reads <FEFB>
    // <06270644>.
    for (size_t start = 0; start < forms.size(); start += 100) {
        size_t end = std::min(forms.size(), start + 100);
        std::snprintf(line, sizeof line, "%d beginbfchar\n", static_cast<int>(end - start));
        text += line;
        for (size_t k = start; k < end; k++) {
            std::snprintf(line, sizeof line, "<%04X> <", forms[k].first);
            text += line;
            for (char16_t u : forms[k].second) {
                std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(u));
                text += line;
            }
            text += ">\n";
        }
        text += "endbfchar\n\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";

    IPStream* stream = ipDocCreateTextStream(doc, text);
    if (!stream)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    if (int rc = putRef(font->dict, "ToUnicode", ipStreamGetObjRef(stream)))
        return rc;
    // Read from the new map from here on; a font sharing the old one keeps it.
    ipCMapFree(font->toUnicode);
    // The map is read back from the dictionary, so lookups in memory give what the saved document
    // will give.
    font->toUnicode = ipFontLoadToUnicode(doc, font->dict);
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Type 0 conversion

IPDict* ipFontConvertToCIDFont(IPDoc* doc, IPFont* simple, const char* fileName, int cff, OLKRect* bbox)
{
    (void)fileName;
    (void)bbox;
    if (!doc || !simple || !simple->dict) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font to convert");
        return nullptr;
    }
    const char* base = nameValue(simple->dict, "BaseFont");
    if (!base) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "BaseFont missing from font");
        return nullptr;
    }
    std::string baseName = base;
    // The reference itself is needed, not the dictionary behind it: the descendant will point at
    // the same descriptor object as the simple font.
    IPObj* descRef = ipDictGetQuietStr(simple->dict, "FontDescriptor", IPOBJ_REF);
    if (!descRef) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "FontDescriptor missing from font");
        return nullptr;
    }
    uint32_t descriptorRef = descRef->v.ref;
    IPRawFont* raw = simple->program;
    // The two branches further down read different tables, so the loaded program must match the
    // cff flag before anything is built.
    if (!raw || raw->type != (cff ? IP_PROGRAM_TYPE1C : IP_PROGRAM_TRUETYPE)) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Font program is not the kind the conversion expects");
        return nullptr;
    }
    IPDict* type0 = ipDictCreate(doc);
    if (!type0) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    if (ipDictPutNameStr(type0, "Type", "Font") || ipDictPutNameStr(type0, "Subtype", "Type0")
        || ipDictPutNameStr(type0, "Encoding", "Identity-H")
        || ipDictPutNameStr(type0, "BaseFont", baseName.c_str()))
        return nullptr;
    IPStream* toUnicode = nullptr;
    // A CFF font gets an identity map written for its name; a TrueType font uses a ready map from
    // the resource folder.
    if (cff) {
        char path[512] = {};
        if (ipType0FontCreateToUnicodeFile(doc, baseName.c_str(), path, sizeof path))
            return nullptr;
        toUnicode = ipDocCreateFileStream(doc, path, 1);
    } else {
        toUnicode = ipDocCreateFileStream(doc, "orlec-winansii", 0);
    }
    if (!toUnicode || putRef(type0, "ToUnicode", ipStreamGetObjRef(toUnicode)))
        return nullptr;
    IPDict* descendant = ipDictCreate(doc);
    IPArray* kids = descendant ? ipArrayCreate(doc, 0) : nullptr;
    if (!kids) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    IPObj v;
    // The descendant is linked in first and filled afterwards, so the steps below count on the
    // array holding this same dictionary.
    if (ipArrayAppend(kids, ipObjSetDict(descendant, &v))
        || ipDictPut(type0, ipNameIntern("DescendantFonts"), ipObjSetArray(kids, &v)))
        return nullptr;
    if (ipDictPutNameStr(descendant, "Type", "Font")
        || ipDictPutNameStr(descendant, "Subtype", cff ? "CIDFontType0" : "CIDFontType2")
        || ipDictPutNameStr(descendant, "BaseFont", baseName.c_str())
        || putRef(descendant, "FontDescriptor", descriptorRef))
        return nullptr;
    // Adobe, Identity and 0 must agree with the ROS entry the CFF writer puts in the program.
    IPDict* info = ipDictCreate(doc);
    IPString* registry = info ? ipStringCreate(doc->arena, "Adobe", 5) : nullptr;
    IPString* ordering = registry ? ipStringCreate(doc->arena, "Identity", 8) : nullptr;
    if (!ordering) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    if (ipDictPut(info, ipNameIntern("Registry"), ipObjSetString(registry, &v))
        || ipDictPut(info, ipNameIntern("Ordering"), ipObjSetString(ordering, &v))
        || ipDictPutIntStr(info, "Supplement", 0)
        || ipDictPut(descendant, ipNameIntern("CIDSystemInfo"), ipObjSetDict(info, &v)))
        return nullptr;

    if (cff) {
        IPDict* descriptor = ipDictGetQuietDict(simple->dict, "FontDescriptor");
        IPObj* file3 = descriptor ? ipDictGetQuietStr(descriptor, "FontFile3", IPOBJ_STREAM) : nullptr;
        if (!file3 || !file3->v.stream) {
            OLK_ERROR_OR(OLK_E_MISSING_KEY, "FontFile3 missing from font descriptor");
            return nullptr;
        }
        // This reads the name-keyed program still in the descriptor and puts the widths into the
        // descendant. It has to run before FontFile3 is pointed at the new stream.
        IPStream* converted = ipFontConvertToType1CID(doc, simple, descendant, fileName, file3->v.stream, bbox);
        if (!converted)
            return nullptr;
        // The program held for the simple font no longer matches what the descriptor will name, so
        // it is dropped. The raw pointer is not used after this; the loader sets its own to null.
        ipFontForgetRawFont(doc, simple);
        if (putRef(descriptor, "FontFile3", ipStreamGetObjRef(converted)))
            return nullptr;
        return type0;
    }

    // CID = Unicode value: the map from the program's cmap, then the widths
    // of the CIDs it maps, read through a record that stands for the font
    // until the document's own is made from the finished dictionary.
    raw->type = IP_PROGRAM_CIDTRUETYPE;
    // The type was switched just above because the steps from here work on a CID-keyed program.
    // Each failure switches it back; on success it stays, and the document's font takes the
    // program over in that state.
    if (ipFontAddCidToGIDMap(doc, descendant, raw)) {
        raw->type = IP_PROGRAM_TRUETYPE;
        return nullptr;
    }
    IPFont record {};
    record.dict = descendant;
    record.program = raw;
    // The map just added to the dictionary is loaded into the record, where the width step can
    // find the glyph of each CID.
    loadCidToGidMap(&record, raw, descendant);
    int rc = ipCIDType2FontAddWidthsArray(doc, descendant, &record);
    // The loaded map belongs to this short-lived record, so it is freed before the result is
    // looked at, on both paths.
    std::free(record.cidToGid);
    if (rc) {
        OLK_LOG("ipCIDType2FontAddWidthsArray failed");
        raw->type = IP_PROGRAM_TRUETYPE;
        return nullptr;
    }
    return type0;
}

// ---------------------------------------------------------------------------
// Loading

IPFont* ipLoadFontFileFont(const IPFontLoadRequest* r)
{
    // A request needs a list with an index, or a path. The length of the list is not known here,
    // so keeping the index below it is up to the caller.
    if (!r || !r->document || (!r->list && !r->filePath) || (r->list && r->index < 0)) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No font file to load");
        return nullptr;
    }
    IPDoc* doc = r->document;
    IPFontListEntry* entry = r->list ? &r->list[r->index] : nullptr;
    // An entry that was loaded before gives the same font again, whatever else this request asks
    // for.
    if (entry && entry->font)
        return entry->font;
    const char* path = entry ? entry->filePath : r->filePath;
    if (!path || !*path) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Font has no file");
        return nullptr;
    }
    int member = entry ? entry->collectionIndex : 0;
    // Only list entries name a member; a file given by path is copied whole.
    bool collection = entry && ipFontFileIsCollection(path, member);
    OLK_LOG("Loading font[%d] - name='%s', fontFile='%s'", r->index, entry ? entry->name : "", path);

    int cff = 0;
    // An entry's kind is read from its file. Without one, the source font's program decides, and
    // with neither the file is taken as TrueType.
    if (entry)
        cff = ipFontFileIsCFF(path, collection ? member : 0);
    else if (r->sourceFont && r->sourceFont->program)
        cff = r->sourceFont->program->type == IP_PROGRAM_TYPE1C || r->sourceFont->program->type == IP_PROGRAM_CIDCFF;

    std::string name;
    int symbolMark = 0;
    if (entryBaseFontName(r, &name, &symbolMark))
        return nullptr;
    name = embeddableName(name);

    // The program: a private copy (a font file the document wrote itself,
    // such as a subset, is taken as it is).
    char copy[512] = {};
    char fontFile[512] = {}; // the font file itself (a collection member's own copy)
    if (!entry && ipDocIsTempFile(doc, path)) {
        std::snprintf(copy, sizeof copy, "%s", path);
    } else if (copyProgram(doc, path, member, collection, copy, sizeof copy)) {
        return nullptr;
    }
    // From here two files may differ: fontFile keeps the full font with its cmap and hmtx, which
    // the conversion and the widths need, while copy becomes the program to embed.
    std::snprintf(fontFile, sizeof fontFile, "%s", copy);
    if (cff) {
        // The program is the CFF table alone.
        char table[512] = {};
        if (ipTrueTypeExtractCFF(doc, fontFile, table, nullptr))
            return nullptr;
        std::snprintf(copy, sizeof copy, "%s", table);
    }
    // Measured after the CFF table is cut out, so it is the size of what is embedded. For TrueType
    // it becomes Length1, which must fit an int.
    int64_t size = olkFileSize(copy);
    if (size <= 0 || size > INT32_MAX) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "%s", copy);
        return nullptr;
    }
    // CFF programs are never subset: they are stored deflated at once.
    IPStream* program = programStream(doc, copy, ipGetSubsetFonts() != 0 && !r->sourceFont && !cff);
    if (!program)
        return nullptr;

    uint32_t descriptorRef = 0;
    // The descriptor is an indirect object because the simple dictionary and a converted font's
    // descendant both refer to it by number.
    IPDict* descriptor = newIndirectDict(doc, &descriptorRef);
    IPDict* dict = descriptor ? ipDictCreate(doc) : nullptr;
    if (!dict) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    if (ipDictPutNameStr(dict, "Type", "Font") || putRef(dict, "FontDescriptor", descriptorRef)
        || ipDictPutNameStr(dict, "BaseFont", name.c_str())
        || ipDictPutNameStr(descriptor, "FontName", name.c_str()))
        return nullptr;
    if (cff) {
        if (ipDictPutNameStr(dict, "Subtype", "Type1")
            || ipDictPutNameStr(ipStreamGetDict(program), "Subtype", "Type1C")
            || putRef(descriptor, "FontFile3", ipStreamGetObjRef(program)))
            return nullptr;
    } else if (ipDictPutIntStr(ipStreamGetDict(program), "Length1", static_cast<int>(size))
        || ipDictPutNameStr(dict, "Subtype", "TrueType")
        || putRef(descriptor, "FontFile2", ipStreamGetObjRef(program))) {
        return nullptr;
    }
    bool symbol = ipFontIsSymbolName(name.c_str(), symbolMark) != 0;
    // A source font's ToUnicode is reused only when that font is simple, has a custom encoding,
    // and holds the map as a reference.
    bool takeToUnicode = r->sourceFont && r->sourceFont->encoding == IP_FONT_ENC_CUSTOM
        && !ipDictGetQuietStr(r->sourceFont->dict, "DescendantFonts", -1)
        && ipDictGetQuietStr(r->sourceFont->dict, "ToUnicode", IPOBJ_REF);
    olkClearError();
    // A font that is not a symbol font becomes Type 0 unless keepSimple is set. One made from a
    // source font does so only when wide is set too. Symbol fonts stay simple, since their codes
    // are not Unicode values.
    bool convert = (!r->sourceFont || r->wide) && !symbol && !r->keepSimple;
    if (!convert) {
        if (takeToUnicode) {
            IPObj* tu = ipDictGetQuietStr(r->sourceFont->dict, "ToUnicode", IPOBJ_REF);
            // The stream is shared with the source font by reference, not copied.
            if (putRef(dict, "ToUnicode", tu->v.ref))
                return nullptr;
        } else if (!symbol && !cff && ipDictPutNameStr(dict, "Encoding", "WinAnsiEncoding")) {
            return nullptr;
        }
    }

    // A record standing for the font while its program is read and its
    // widths are measured; the document's font is made from the finished
    // dictionary and takes the program over.
    auto* working = olkChainNew<IPFont>(doc->arena);
    if (!working) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    working->dict = dict;
    working->symbolState = symbol ? 1 : 2;
    working->symbolMark = static_cast<uint8_t>(symbolMark ? 1 : 0);
    // This must agree with the Encoding entry written above, because codes are turned into glyphs
    // through this record.
    working->encoding = symbol || takeToUnicode ? IP_FONT_ENC_CUSTOM : IP_FONT_ENC_WINANSI;
    olkClearError();
    // The program is found through the dictionary, so the descriptor and its font file entry have
    // to be in place by now.
    IPRawFont* raw = ipFontGetRawFont(working);
    if (!raw) {
        if (working->face)
            ipFTDoneFace(working->face);
        working->face = nullptr;
        olkErrorOr(OLK_E_PARSE);
        return nullptr;
    }
    // The kind was decided from the file or the source font; here it is checked against what was
    // really read.
    if (raw->type != (cff ? IP_PROGRAM_TYPE1C : IP_PROGRAM_TRUETYPE)) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "'%s' is not the font its file says", path);
        return nullptr;
    }

    // finished is the dictionary that gets registered: the simple one, or the Type 0 one that
    // replaces it.
    IPDict* finished = dict;
    // It stays empty unless the CFF conversion fills it, and an empty box makes the descriptor
    // fall back to its default.
    OLKRect bbox {};
    if (convert) {
        OLK_LOG("Converting font to CID - '%s'", name.c_str());
        finished = ipFontConvertToCIDFont(doc, working, fontFile, cff, &bbox);
        if (!finished) {
            if (working->face)
                ipFTDoneFace(working->face);
            working->face = nullptr;
            return nullptr;
        }
    } else if (cff) {
        if (putCFFWidths(doc, dict, raw, fontFile))
            return nullptr;
    } else {
        int first = r->startAtZero ? 0 : ipFontFileGetFirstChar(working, r->sourceFont, r->fromSourceRange);
        int last = ipFontFileGetLastChar(working, r->sourceFont, r->fromSourceRange);
        // The two ends can cross, for instance when startAtZero is off and the source's range is
        // odd; the width array needs at least one code.
        if (last < first)
            last = first;
        // Source widths belong to the source's range, so they are passed on only when that range
        // was used.
        if (putSimpleWidths(doc, working, raw, r->fromSourceRange ? r->sourceFont : nullptr, first, last))
            return nullptr;
    }
    if (ipFontFileWriteDescriptor(doc, descriptor, name.c_str(), symbolMark, &bbox))
        return nullptr;
    // This must follow the default metrics, which would otherwise overwrite the source's.
    if (r->sourceFont && ipFontCopyDescriptorMetrics(descriptor, r->sourceFont))
        return nullptr;
    if (entry || r->markOffDisc)
        if (ipDictPutIntStr(finished, "OffDisc", 1))
            return nullptr;

    IPObj v;
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetDict(finished, &v), &ref))
        return nullptr;
    // A CID-keyed CFF program is the document font's own to load; the
    // name-keyed one read for the conversion goes with the working record.
    if (convert && cff) {
        if (working->face)
            ipFTDoneFace(working->face);
        working->face = nullptr;
        working->program = nullptr;
        raw = nullptr;
    }
    // raw is null for a converted CFF font, whose program is then loaded from the new stream.
    IPFont* font = ipDocGetFont(doc, finished, raw);
    if (!font) {
        if (working->face)
            ipFTDoneFace(working->face);
        working->face = nullptr;
        return nullptr;
    }
    // The program is handed over only when the font did not take it already.
    if (!font->program && raw)
        font->program = raw;
    // The face ends up with one owner: it moves to the font when that has none, and is released
    // otherwise.
    if (!font->face) {
        font->face = working->face;
    } else if (working->face) {
        ipFTDoneFace(working->face);
    }
    // The working record lives on in the document's arena, so its pointers are cleared to leave
    // the font as sole owner.
    working->face = nullptr;
    working->program = nullptr;
    font->installedFile = entry || r->markOffDisc ? 1 : 0;
    // Filling the entry is what lets the next request for it return at the top.
    if (entry) {
        entry->font = font;
        entry->fontDict = font->dict;
    }
    return font;
}

namespace {

// The error state is cleared whatever the answer, so probing for a key that is not there leaves no
// error behind.
bool nameIs(IPDict* dict, const char* key, const char* value)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
    bool yes = v && v->v.name && std::strcmp(ipNameGetStr(v->v.name), value) == 0;
    olkClearError();
    return yes;
}

// Null for a font without descendants. Only the first one is taken, as a Type 0 font has a single
// descendant.
IPDict* firstDescendant(IPDoc* doc, IPDict* dict)
{
    IPArray* kids = ipDictGetQuietArray(dict, "DescendantFonts");
    IPObj* first = kids ? ipArrayGet(kids, 0) : nullptr;
    IPDict* descendant = first ? ipObjGetDictResolved(doc, first) : nullptr;
    olkClearError();
    return descendant;
}

} // namespace

// Returns the font itself when it is not a Type 0 font with Identity-H or has no descendant, and
// null only when making the twin fails. A twin has the same descendant, hence the same glyphs and
// widths, and differs in its Encoding.
IPFont* ipFontGetVerticalTwin(IPDoc* doc, IPFont* font)
{
    if (!doc || !font || !font->dict || !nameIs(font->dict, "Subtype", "Type0")
        || !nameIs(font->dict, "Encoding", "Identity-H"))
        return font;
    IPDict* descendant = firstDescendant(doc, font->dict);
    if (!descendant)
        return font;
    // A twin made earlier is recognised by its descendant being the very same dictionary, so
    // repeated calls do not pile up fonts.
    for (IPFont* f = ipDocGetFirstFont(doc); f; f = f->next)
        if (f != font && f->dict && nameIs(f->dict, "Subtype", "Type0") && nameIs(f->dict, "Encoding", "Identity-V")
            && firstDescendant(doc, f->dict) == descendant)
            return f;
    IPDict* twin = ipDictCreate(doc);
    // Encoding is put after the copy so that Identity-V replaces the copied Identity-H.
    if (!twin || ipDictCopyEntries(twin, font->dict) || ipDictPutNameStr(twin, "Encoding", "Identity-V")) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    IPObj v;
    uint32_t ref = 0;
    IPObj* stored = ipDocAddObj(doc, ipObjSetDict(twin, &v), &ref);
    if (!stored || stored->type != IPOBJ_DICT)
        return nullptr;
    // The program is passed along from the horizontal font, so both draw from one program.
    IPFont* vertical = ipDocGetFont(doc, stored->v.dict, font->program);
    if (vertical)
        vertical->installedFile = font->installedFile;
    return vertical;
}
