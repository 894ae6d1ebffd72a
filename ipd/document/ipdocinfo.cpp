// The Info dictionary, facts about a document read from its catalogue and
// trailer, and the accessors of the document's own fields.
#include "ipdocinfo.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipstring.h"
#include "iptlgalleydict.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Returns -1 for a character that is not a hexadecimal digit, which infoText uses to find the end
// of usable input; 'b' and 'B' both give 11.
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of an Info string: hexadecimal digits written between < and >
// inside the string are read two digits a unit; anything else is a PDF text string.
IChar* infoText(const IPString* s)
{
    int n = s->length;
    const char* b = s->data();
    if (n >= 2 && b[0] == '<' && b[n - 1] == '>') {
        std::vector<IChar> units;
        // The bound keeps both digits of a pair before the closing bracket. "<4142>" has n = 6, so
        // pairs are read at 1 and 3 and give "AB"; a single leftover digit is ignored.
        for (int i = 1; i + 2 <= n - 1; i += 2) {
            int hi = hexValue(static_cast<unsigned char>(b[i]));
            // A bad pair ends the text and what was read before it is kept, so "<41zz>" gives "A".
            int lo = hexValue(static_cast<unsigned char>(b[i + 1]));
            if (hi < 0 || lo < 0)
                break;
            units.push_back(static_cast<IChar>(hi << 4 | lo));
        }
        // The extra zeroed unit terminates the text, so "<>" yields an allocated empty string and
        // null is left to mean failure.
        auto* text = static_cast<IChar*>(olkcallocArray(units.size() + 1, sizeof(IChar), "hex info string"));
        if (!text)
            return nullptr;
        if (!units.empty())
            std::memcpy(text, units.data(), units.size() * sizeof(IChar));
        return text;
    }
    return ipStringDecodeText(s);
}

} // namespace

// Finds the Info dictionary without creating one. An indirect reference takes precedence: if it
// does not resolve to a dictionary the result is null, and directInfo is not tried.
IPDict* ipDocGetExistingInfoDict(IPDoc* doc)
{
    IPXRef* xref = doc ? doc->xref : nullptr;
    if (!xref)
        return nullptr;
    if (xref->info) {
        // The error state is put back afterwards, so a broken reference does not disturb an error
        // the caller already holds.
        OLKErrorState before;
        olkErrorSave(&before);
        IPObj* v = ipDocResolveRef(doc, xref->info);
        olkErrorRestore(&before);
        return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
    }
    return xref->directInfo.type == IPOBJ_DICT ? xref->directInfo.v.dict : nullptr;
}

// ---------------------------------------------------------------------------
// The Info dictionary

IPDict* ipDocGetInfoDict(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    return szGetInfoDict(doc);
}

// A document without an Info dictionary gives the text "(Unknown)", while a dictionary without
// this string gives null. The returned text is allocated and the caller frees it.
IChar* ipDocGetInfoStr(IPDoc* doc, const char* name)
{
    if (!doc || !name)
        return nullptr;
    IPDict* info = ipDocGetExistingInfoDict(doc);
    if (!info)
        return istrdupc("(Unknown)");
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* v = ipDictGetQuietStr(info, name, IPOBJ_STRING);
    olkErrorRestore(&before);
    if (!v || !v->v.string)
        return nullptr;
    return infoText(v->v.string);
}

char* ipDocGetInfoUTF8(IPDoc* doc, const char* name)
{
    // Checked first so that the "(Unknown)" placeholder of ipDocGetInfoStr is not returned as if
    // it were a value.
    if (!ipDocGetExistingInfoDict(doc))
        return nullptr;
    IChar* text = ipDocGetInfoStr(doc, name);
    if (!text)
        return nullptr;
    char* utf8 = istrtoUTF8Alloc(text);
    std::free(text);
    return utf8;
}

// A null text is stored as a zero-length string, unlike ipDictSetIstr, where a null text leaves
// the dictionary unchanged.
int ipDictSetText(IPDict* dict, const char* name, const char* utf8)
{
    if (!dict || !name)
        return 0;
    const char* text = utf8 ? utf8 : "";
    // The string is allocated from the arena of the dictionary's owner where there is one,
    // otherwise from the dictionary's own, so that it lives as long as the dictionary that holds
    // it.
    IPString* s = ipStringCreate(dict->owner ? dict->owner->arena : dict->arena, text, static_cast<int>(std::strlen(text)));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    return ipDictPut(dict, ipNameIntern(name), ipObjSetString(s, &value));
}

int ipDictSetIstr(IPDict* dict, const char* name, const IChar* text)
{
    if (!dict || !name || !text)
        return 0;
    IPString* s = ipStringCreatePDFText(dict->owner ? dict->owner->arena : dict->arena, text, static_cast<int>(istrlen(text)));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj value;
    return ipDictPut(dict, ipNameIntern(name), ipObjSetString(s, &value));
}

// A null argument leaves its entry as it is. Entries are written in order, and a failure returns
// at once: earlier ones stay written and the document is not marked modified by this call.
int ipDocSetInfo(IPDoc* doc, const IChar* title, const IChar* subject, const IChar* author, const IChar* keywords)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Unable to add to info dict");
    IPDict* info = ipDocGetInfoDict(doc);
    if (!info)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "Unable to add to info dict");
    const struct {
        const char* name;
        const IChar* text;
    } entries[] = {{"Title", title}, {"Subject", subject}, {"Author", author}, {"Keywords", keywords}};
    for (const auto& e : entries)
        if (e.text)
            if (int rc = ipDictSetIstr(info, e.name, e.text))
                return rc;
    ipDocSetModified(doc);
    return 0;
}

// Starts the Info dictionary afresh for a new creator. Here, unlike in ipDocSetInfo, a null author
// removes the entry. The creator text is written to both Creator and Producer.
int ipDocResetInfo(IPDoc* doc, const char* creator, const IChar* author)
{
    if (!doc)
        return 0;
    IPDict* info = ipDocGetInfoDict(doc);
    if (!info)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    if (int rc = ipDictSetText(info, "Creator", creator))
        return rc;
    if (int rc = ipDictSetText(info, "Producer", creator))
        return rc;
    if (author) {
        // UTF-16 with its byte-order mark, whatever the text.
        IPString* s = ipStringCreateFromIChar(doc->arena, author, static_cast<int>(istrlen(author)));
        IPObj value;
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(info, ipNameIntern("Author"), ipObjSetString(s, &value)))
            return rc;
    } else {
        ipDictDelete(info, ipNameIntern("Author"));
    }
    for (const char* name : {"Title", "Subject", "Keywords", "ModDate", "Trapped"})
        ipDictDelete(info, ipNameIntern(name));
    ipDocSetModified(doc);
    return 0;
}

// The first call stores the current time as the id and later calls return the stored number, so
// the id stays the same once it is in the dictionary. Zero means there is no Info dictionary.
int ipDocGetDocumentId(IPDoc* doc)
{
    IPDict* info = ipDocGetInfoDict(doc);
    if (!info)
        return 0;
    if (IPObj* id = ipDictGetQuietStr(info, "DocumentId", IPOBJ_INT))
        return id->v.i;
    int now = static_cast<int>(static_cast<uint32_t>(std::time(nullptr)));
    IPObj value;
    ipDictPut(info, ipNameIntern("DocumentId"), ipObjSetInt(now, &value));
    return now;
}

// ---------------------------------------------------------------------------
// Facts

int ipDocIsLinearized(IPDoc* doc)
{
    IPXRef* xref = doc ? doc->xref : nullptr;
    if (!xref || !doc->path)
        return 0;
    // The object whose header comes first in the file: a linearized file
    // starts with its linearization dictionary.
    int first = -1;
    for (int i = 1; i < xref->count; i++) {
        // Free entries and objects held in memory have no place in the file and must not win the
        // search for the smallest offset.
        const IPXRefEntry& e = xref->entries[i];
        if (e.inUse && e.kind == 1 && e.offset > 0 && e.offset != IP_XREF_IN_MEMORY
            && (first < 0 || e.offset < xref->entries[first].offset))
            first = i;
    }
    if (first < 0)
        return 0;
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* value = ipDocResolveRef(doc, xref->entries[first].ref);
    int64_t size = olkFileSize(doc->path);
    olkErrorRestore(&before);
    if (!value || value->type != IPOBJ_DICT)
        return 0;
    IPObj* mark = ipDictGetQuietStr(value->v.dict, "Linearized", -1);
    IPObj* length = ipDictGetQuietStr(value->v.dict, "L", IPOBJ_INT);
    // Linearized may be an integer or a real, so its type is tested here rather than in the
    // lookup.
    if (!mark || (mark->type != IPOBJ_INT && mark->type != IPOBJ_REAL) || !length)
        return 0;
    // Bytes before the PDF header may or may not be counted. With a file of 5000 bytes and a
    // header offset of 100, an L of 5000 or 4900 passes. A file that has grown since by an
    // appended update fails and is reported as not linearized.
    return length->v.i == size || length->v.i == size - doc->headerOffset ? 1 : 0;
}

int ipDocHasEditedPages(IPDoc* doc)
{
    if (!doc || !doc->pages)
        return 0;
    // Page slots can be null and are skipped; nothing is loaded to answer the question.
    for (int i = 0; i < doc->pageCount; i++)
        if (doc->pages[i] && doc->pages[i]->editCount > 0)
            return 1;
    return 0;
}

// A missing MarkInfo or Marked entry counts as not tagged.
int ipDocIsTagged(IPDoc* doc)
{
    IPDict* mark = doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "MarkInfo") : nullptr;
    IPObj* marked = mark ? ipDictGetQuietStr(mark, "Marked", IPOBJ_BOOL) : nullptr;
    return marked ? marked->v.i : 0;
}

IPStream* ipDocGetMetadata(IPDoc* doc)
{
    IPObj* v = doc && doc->catalog ? ipDictGetQuietStr(doc->catalog, "Metadata", IPOBJ_STREAM) : nullptr;
    return v ? v->v.stream : nullptr;
}

// Null stands both for a document with no encryption reference and for a reference that does not
// lead to a dictionary; the caller's error state survives the lookup.
IPDict* ipDocGetEncryptDict(IPDoc* doc)
{
    uint32_t ref = doc ? ipXRefGetEncrypt(doc) : 0;
    if (!ref)
        return nullptr;
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* v = ipDocResolveRef(doc, ref);
    olkErrorRestore(&before);
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

IPDict* ipDocGetEmbeddedFiles(IPDoc* doc)
{
    IPDict* names = doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "Names") : nullptr;
    return names ? ipDictGetQuietDict(names, "EmbeddedFiles") : nullptr;
}

IPObj* ipDocFindDest(IPDoc* doc, const char* name)
{
    if (!doc || !name)
        return nullptr;
    IPDict* names = doc->catalog ? ipDictGetQuietDict(doc->catalog, "Names") : nullptr;
    IPDict* dests = names ? ipDictGetQuietDict(names, "Dests") : nullptr;
    // A missing tree sets an error, whereas a null document or name returns null without setting
    // one.
    if (!dests) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No '%s' name tree", "Dests");
        return nullptr;
    }
    IPObj* value = nullptr;
    if (ipNameTreeGet(dests, name, static_cast<int>(std::strlen(name)), &value) != 0)
        return nullptr;
    return value;
}

int ipDocHasFormFields(IPDoc* doc)
{
    IPDict* form = doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "AcroForm") : nullptr;
    IPArray* fields = form ? ipDictGetQuietArray(form, "Fields") : nullptr;
    return fields && fields->count > 0 ? 1 : 0;
}

// The answer comes from saveSecurity. With encryption off or V zero there are no restrictions to
// apply, so copying is allowed whatever P holds.
int ipDocCanCopy(IPDoc* doc)
{
    if (!doc)
        return 0;
    const IPSecurity& s = doc->saveSecurity;
    if (!s.encryptOn || !s.V)
        return 1;
    return (s.P & IP_PERM_COPY) ? 1 : 0;
}

void ipDocRemovePerms(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return;
    if (ipDictDelete(doc->catalog, ipNameIntern("Perms")))
        OLK_LOG("Removed Perms from the catalogue");
}

// Works in two passes: first the IDs of the style fields named TRANSEG are gathered, then each
// page's FIDArray is searched for one of them. The first hit ends the search.
int ipDocHasTranslationFields(IPDoc* doc)
{
    if (!doc || !doc->namedStyles)
        return 0;
    IPArray* fields = ipDictGetQuietArray(doc->namedStyles, "Field");
    std::vector<int> ids;
    for (int i = 0; fields && i < fields->count; i++) {
        IPDict* field = ipObjGetDictResolved(doc, &fields->items[i]);
        IPObj* name = field ? ipDictGetQuietStr(field, "CalloutName", IPOBJ_STRING) : nullptr;
        IPObj* id = field ? ipDictGetQuietStr(field, "ID", IPOBJ_INT) : nullptr;
        // PDF strings are counted, so the length is tested before the bytes: a longer name that
        // merely starts with TRANSEG does not match, and a shorter one is not read past its end.
        if (name && id && name->v.string->length == 7 && std::memcmp(name->v.string->data(), "TRANSEG", 7) == 0)
            ids.push_back(id->v.i);
    }
    olkClearError();
    if (ids.empty())
        return 0;
    for (int p = 0; p < doc->pageCount; p++) {
        // The page dictionary is read through its reference, which avoids loading the page.
        IPObj* page = ipDocGetPageRef(doc, p) ? ipDocResolveRef(doc, ipDocGetPageRef(doc, p)) : nullptr;
        IPArray* held = page && page->type == IPOBJ_DICT ? ipDictGetQuietArray(page->v.dict, "FIDArray") : nullptr;
        for (int k = 0; held && k < held->count; k++)
            for (int id : ids)
                if (held->items[k].type == IPOBJ_INT && held->items[k].v.i == id)
                    return 1;
    }
    olkClearError();
    return 0;
}

// Runs the text through the parser as if it were a stream and hands back the object left on top of
// the operand stack. The out value is set to null first and stays so on each failure after that.
int ipDocEvaluate(IPParseContext* ctx, IPObj* out, const char* text, int type)
{
    if (!ctx || !out || !text)
        return 0;
    ipObjSetNull(out);
    size_t n = std::strlen(text);
    if (n > 65535)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Text too long to evaluate");
    IPFeed* feed = ipMemFeedCreateBytes(text, n);
    if (!feed)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The stream object is local and serves just to carry the feed and the owning document into
    // the parser.
    IPStream stream {};
    stream.owner = ctx->doc;
    ipStreamSetFeed(&stream, feed);
    int before = ipParseContextCount(ctx);
    int rc = ipFeedReset(feed) ? olkErrorOr(OLK_E_READ_FAILED) : ipParseStream(ctx, &stream, 0);
    // The feed is closed before rc is looked at, so success and failure both release it.
    ipStreamCloseFeed(&stream);
    if (rc)
        return rc;
    // In appearance mode no operand is expected, so success is returned with out still null.
    if (ipParseContextGetAppearanceMode(ctx))
        return 0;
    if (ipParseContextCount(ctx) <= before && ipParseContextCount(ctx) <= 0)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkErrorOr(OLK_E_STACK_UNDERFLOW);
    // The operand has already been popped at this point, so a type mismatch takes it off the stack
    // as well.
    if (top->type != type)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Wrong type returned from '%s'", text);
    *out = *top;
    return 0;
}

// ---------------------------------------------------------------------------
// Accessors

void ipDocSetChangeHighlight(IPDoc* doc, int end)
{
    if (!doc)
        return;
    doc->changeHighlight[0] = 0;
    doc->changeHighlight[1] = static_cast<uint16_t>(end);
}

int ipDocIsChangeHighlight(const IPDoc* doc)
{
    // Either half being nonzero counts as set, so an end of 0 passed to ipDocSetChangeHighlight,
    // which also zeroes the first half, clears it.
    return doc && (doc->changeHighlight[0] || doc->changeHighlight[1]) ? 1 : 0;
}

int ipDocNextGalleyId(IPDoc* doc)
{
    if (!doc)
        return 0;
    // Ids are never reused: a counter at the largest id a file may carry
    // gives no more ids (0, "none") rather than a wrapped or negative one.
    if (doc->nextGlyphRunId < 0 || doc->nextGlyphRunId >= IP_GALLEY_ID_MAX)
        return 0;
    // The counter holds the last id given out and is raised before it is returned: at 41 the call
    // returns 42.
    return ++doc->nextGlyphRunId;
}

// Either output pointer may be null when the caller does not want that value; a null document
// gives zeros.
void ipDocGetMaxGID(const IPDoc* doc, int* loaded, int* next)
{
    if (loaded)
        *loaded = doc ? doc->maxGIDLoaded : 0;
    if (next)
        *next = doc ? doc->nextGlyphRunId : 0;
}

void* ipDocGetImageCache(const IPDoc* doc)
{
    return doc ? doc->imageCache : nullptr;
}

void ipDocSetOcrCorrection(IPDoc* doc, void* mode)
{
    if (doc)
        doc->ocrCorrection = mode;
}

void* ipDocGetOcrCorrection(const IPDoc* doc)
{
    return doc ? doc->ocrCorrection : nullptr;
}

int ipDocGetShadingWarned(const IPDoc* doc)
{
    return doc ? doc->shadingWarned : 0;
}

void ipDocSetShadingWarned(IPDoc* doc, int warned)
{
    if (doc)
        doc->shadingWarned = warned ? 1 : 0;
}

int ipDocGetAnonStyleCount(const IPDoc* doc)
{
    // The buffer is an array of pointers and its length is in bytes, so 24 bytes with 8-byte
    // pointers are 3 styles.
    return doc && doc->lists[0] ? static_cast<int>(olkBufferGetLength(doc->lists[0]) / sizeof(void*)) : 0;
}

// Goes through all pages even after a failure and returns the first error met, or 0.
int ipDocParseAllPages(IPDoc* doc)
{
    if (!doc)
        return 0;
    int result = 0;
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page) {
            // A page that does not load is recorded as an error but does not keep later pages from
            // being parsed.
            if (!result)
                result = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            continue;
        }
        int status = 0;
        // Asking for the first object is what makes the page parse its content; the object itself
        // is not needed, just the status.
        ipPageGetFirstVisObj(page, &status);
        if (status && !result)
            result = status;
        // Marked edited, the page keeps its load's use and stays.
        ipPageSetEdited(page);
    }
    return result;
}
