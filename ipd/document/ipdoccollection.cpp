// Portfolios: members read at open, extracted and opened on demand, created,
// added, deleted and moved, and written back at save.
#include "ipdoccollection.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "global/text/utils.h"
#include "ipcontentwriter.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Reads the embedded files of a PDF portfolio into an array of entries on its document, hands
// members out as files or opened documents, and writes changed lists back into the catalog.
// ipDocLoadCollection fills the array; a member is extracted to a temporary file when first asked
// for, and its path and opened child document then stay with the entry, which owns both. Creating,
// adding, deleting and moving rebuild one flat Names array and number the members through a
// private sort field. At save, szCollection embeds opened PDF members again before it serialises
// the portfolio. The array must be released before it is loaded again, as loading overwrites the
// pointer.
constexpr size_t kNameMax = 511;
constexpr int kCopyBlock = 0x8000;
// This one name serves as the Schema key, the Sort key and the key of the number in each member's
// collection item. The three must agree, or compareEntries finds no number to sort by.
const char kSortField[] = "OrlecSort";

// One row of the table that decides which files other than PDFs can become members.
struct FileType {
    const char* extension;
    const char* mime;
};

// The lookup takes the first row that matches, so an extension should stand here once. The groups
// in kindOf are a separate list: an extension added here alone gets kind 4.
const FileType kFileTypes[] = {{"pdf", "application/pdf"}, {"png", "image/png"}, {"tif", "image/tiff"},
    {"tiff", "image/tiff"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"bmp", "image/bmp"},
    {"mp3", "audio/mpeg"}, {"avi", "video/avi"}, {"3gp", "video/3gpp"}, {"m4v", "video/x-m4v"},
    {"txt", "text/plain"}, {"xls", "application/vnd.ms-excel"},
    {"odt", "application/vnd.oasis.opendocument.text"}, {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"doc", "application/msword"}, {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}};

// Returns null for a null dictionary, a missing key, or a value that does not resolve to a
// dictionary. Callers can therefore nest lookups and test just the last result.
IPDict* quietDict(IPDoc* doc, IPDict* dict, const char* name)
{
    IPDictEntry* e = dict ? ipDictFindEntryStr(dict, name) : nullptr;
    IPObj* v = e ? ipDocResolveValueQuiet(doc, &e->value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The extension of a name (after its last dot, not a leading one), "" when none.
std::string extensionOf(const std::string& name)
{
    // "a.tar.gz" gives "gz", while ".profile" and "report." give "". The result keeps its case, so
    // callers compare it with olkStricmp.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "";
    return name.substr(dot + 1);
}

// An extension safe to put into a file name: 1 to 8 letters and digits, else none.
std::string safeExtension(const std::string& extension)
{
    // One bad character rejects the whole extension instead of being dropped, so a slash or dot
    // taken from a member name cannot end up in a path.
    if (extension.empty() || extension.size() > 8)
        return "";
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return "";
    return extension;
}

// Classifies by name alone: 0 without an extension, 1 for PDF, 2 for images, 3 for sound and
// video, 4 for the rest. Kind 1 decides whether the extracted file is itself the document to open
// and whether szCollection may embed the member again.
int kindOf(const std::string& name)
{
    std::string ext = extensionOf(name);
    if (ext.empty())
        return 0;
    if (olkStricmp(ext.c_str(), "pdf") == 0)
        return 1;
    for (const char* image : {"png", "tif", "tiff", "jpg", "jpeg", "bmp"})
        if (olkStricmp(ext.c_str(), image) == 0)
            return 2;
    for (const char* media : {"mp3", "avi", "3gp", "m4v"})
        if (olkStricmp(ext.c_str(), media) == 0)
            return 3;
    return 4;
}

// UTF-8 text cut to at most max bytes, at a character boundary.
std::string cutUtf8(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    // text[end] is the first byte that would be dropped. While it is a continuation byte the cut
    // lies inside a character, so it moves back to that character's first byte. With max 4, "abc"
    // followed by a three-byte character is cut at 3, leaving "abc".
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    return text.substr(0, end);
}

// A member's name as shown: the UTF-8 text of the name string; a name
// holding ">" followed by more than four characters keeps only what follows.
std::string memberName(const IPString* s)
{
    // The decoded text and its UTF-8 form are separate allocations, both freed here. A string that
    // cannot be decoded gives an empty name, not an error.
    IChar* text = ipStringDecodeText(s);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    std::string name = utf8 ? utf8 : "";
    std::free(text);
    std::free(utf8);
    // "<1>report.pdf" has ten characters after the ">" and becomes "report.pdf"; "a>b.c" has three
    // and stays whole. The length is cut last, so a long prefix does not use up the space of the
    // name.
    size_t gt = name.rfind('>');
    if (gt != std::string::npos && name.size() - gt - 1 > 4)
        name = name.substr(gt + 1);
    return cutUtf8(name, kNameMax);
}

// The file name part of a local path.
std::string fileNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new temporary path with the extension (none when it is not safe), its
// file not made yet. Empty with the error.
std::string tempPathWith(const std::string& extension)
{
    char base[PATH_MAX];
    if (olkTempFileName(base, sizeof base))
        return "";
    std::string path(base);
    // An extension that safeExtension refuses is left out without an error, and the base path is
    // returned as it is.
    std::string ext = safeExtension(extension);
    if (ext.empty())
        return path;
    // The path returned is a different one from base, so whatever stands under base is removed
    // here and not left behind.
    olkUnlink(base);
    return path + "." + ext;
}

// The (name, file specification) pairs of a name tree in order: the Names of
// every node, Kids followed (each node once, at most IP_TREE_MAX_DEPTH deep).
struct TreeItem {
    // Both pointers lead into the items of a Names array and are not yet resolved. They hold just
    // as long as that array is left unchanged.
    IPObj* name;
    IPObj* spec;
};

void collectNames(IPDoc* doc, IPDict* node, std::vector<TreeItem>& items, std::unordered_set<IPDict*>& seen, int depth)
{
    // The seen set ends a loop in Kids and keeps a node reached twice from giving its members
    // twice. The depth limit bounds the recursion for long chains of distinct nodes.
    if (!node || depth > IP_TREE_MAX_DEPTH || !seen.insert(node).second)
        return;
    IPDictEntry* names = ipDictFindEntryStr(node, "Names");
    IPObj* array = names ? ipDocResolveValueQuiet(doc, &names->value) : nullptr;
    // A name without a partner at the end is ignored: five items give the pairs (0, 1) and (2, 3).
    if (array && array->type == IPOBJ_ARRAY)
        for (int i = 0; i + 1 < array->v.array->count; i += 2)
            items.push_back({&array->v.array->items[i], &array->v.array->items[i + 1]});
    IPDictEntry* kids = ipDictFindEntryStr(node, "Kids");
    IPObj* list = kids ? ipDocResolveValueQuiet(doc, &kids->value) : nullptr;
    if (list && list->type == IPOBJ_ARRAY)
        for (int i = 0; i < list->v.array->count; i++) {
            IPObj* kid = ipDocResolveValueQuiet(doc, &list->v.array->items[i]);
            if (kid && kid->type == IPOBJ_DICT)
                collectNames(doc, kid->v.dict, items, seen, depth + 1);
        }
}

// Null both for a null document and for one whose catalog has no Collection dictionary. That
// dictionary can exist without members, which is why ipDocIsCollection looks at the entries
// instead.
IPDict* collectionOf(IPDoc* doc)
{
    return doc && doc->catalog ? quietDict(doc, doc->catalog, "Collection") : nullptr;
}

// Gives the root node of the name tree, whose members may lie further down in Kids; collectNames
// walks the whole of it.
IPDict* embeddedFilesOf(IPDoc* doc)
{
    IPDict* names = doc && doc->catalog ? quietDict(doc, doc->catalog, "Names") : nullptr;
    return names ? quietDict(doc, names, "EmbeddedFiles") : nullptr;
}

// The embedded file stream reference of a file specification (EF's F, else UF).
uint32_t embeddedFileRef(IPDoc* doc, IPDict* spec)
{
    IPDict* ef = quietDict(doc, spec, "EF");
    // Just an indirect reference counts. A direct value under F is passed over and UF tried next;
    // 0 tells the caller that there is no stream to read.
    for (const char* name : {"F", "UF"}) {
        IPDictEntry* e = ef ? ipDictFindEntryStr(ef, name) : nullptr;
        if (e && e->value.type == IPOBJ_REF)
            return e->value.v.ref;
    }
    return 0;
}

// Releases what an entry owns: the child document and the two path strings. The array slot and the
// file specification stay, as the latter belongs to the portfolio. The extracted files are not
// removed here; they were registered with ipDocAddTempFile.
void freeEntry(IPCollectionEntry& entry)
{
    if (entry.child) {
        // The link back is cut first, so that the child is freed as a document standing alone and
        // its release cannot reach the portfolio.
        entry.child->parentCollection = nullptr;
        ipDocFree(entry.child);
        entry.child = nullptr;
    }
    std::free(entry.docPath);
    std::free(entry.extractedPath);
    entry.docPath = entry.extractedPath = nullptr;
}

// ---------------------------------------------------------------------------
// Sorting

struct SortKeys {
    // The two vectors run in parallel: ascending[k] is the direction of names[k], so each push to
    // one needs a push to the other.
    std::vector<IPName*> names;
    std::vector<bool> ascending;
};

// Accepts both forms of Sort: S as a single name with a boolean A, or S as an array with an array
// A. Without a usable Sort the lists stay empty and the entries are ordered by name.
SortKeys sortKeys(IPDoc* doc)
{
    SortKeys keys;
    IPDict* sort = ipDocGetCollectionSort(doc);
    if (!sort)
        return keys;
    IPObj* s = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(sort, "S", -1));
    IPObj* a = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(sort, "A", -1));
    if (s && s->type == IPOBJ_NAME) {
        keys.names.push_back(s->v.name);
        // A missing A, or one that is not a boolean, means ascending.
        keys.ascending.push_back(!(a && a->type == IPOBJ_BOOL) || a->v.i);
    } else if (s && s->type == IPOBJ_ARRAY) {
        for (int i = 0; i < s->v.array->count; i++) {
            // Items of S that are no names are skipped, but A is still read at the position in S.
            // For S [/X 5 /Y] the direction of Y is the third item of A, not the second.
            const IPObj& item = s->v.array->items[i];
            if (item.type != IPOBJ_NAME)
                continue;
            bool up = true;
            if (a && a->type == IPOBJ_ARRAY && i < a->v.array->count && a->v.array->items[i].type == IPOBJ_BOOL)
                up = a->v.array->items[i].v.i != 0;
            keys.names.push_back(item.v.name);
            keys.ascending.push_back(up);
        }
    }
    return keys;
}

// Returns a negative, zero or positive result for two collection item values. Integers and reals
// compare with each other as numbers; values that do not resolve, and types without a rule here,
// count as equal and leave the decision to the next key or the name.
int compareValues(IPDoc* doc, IPObj* a, IPObj* b)
{
    a = ipDocResolveValueQuiet(doc, a);
    b = ipDocResolveValueQuiet(doc, b);
    if (!a || !b)
        return 0;
    bool numbers = (a->type == IPOBJ_INT || a->type == IPOBJ_REAL) && (b->type == IPOBJ_INT || b->type == IPOBJ_REAL);
    if (numbers) {
        float x = ipNumberToReal(a), y = ipNumberToReal(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Unequal types give 1 whichever comes first, so swapping the arguments does not swap the
    // sign. This is one reason why std::sort, which demands a strict order, must not be used with
    // this comparison.
    if (a->type != b->type)
        return 1;
    if (a->type == IPOBJ_NAME)
        return std::strcmp(a->v.name->text, b->v.name->text);
    // The decoded texts are compared, not the stored bytes, so two strings in different encodings
    // can still match. If either cannot be decoded they count as equal.
    if (a->type == IPOBJ_STRING) {
        IChar* x = ipStringDecodeText(a->v.string);
        IChar* y = ipStringDecodeText(b->v.string);
        int r = x && y ? istrcmp(x, y) : 0;
        std::free(x);
        std::free(y);
        return r;
    }
    return 0;
}

// The first key with a difference decides. A key missing on either side is skipped, and when no
// key decides, or one entry has no collection item, the names do.
int compareEntries(IPDoc* doc, const SortKeys& keys, const IPCollectionEntry& a, const IPCollectionEntry& b)
{
    if (a.collectionItem && b.collectionItem) {
        for (size_t k = 0; k < keys.names.size(); k++) {
            IPDictEntry* x = ipDictFindEntry(a.collectionItem, keys.names[k]);
            IPDictEntry* y = ipDictFindEntry(b.collectionItem, keys.names[k]);
            if (!x || !y)
                continue;
            int r = compareValues(doc, &x->value, &y->value);
            // A descending key turns the sign of its own result; the fallback to the names is
            // ascending in either case.
            if (r)
                return keys.ascending[k] ? r : -r;
        }
    }
    return olkStricmp(a.name, b.name);
}

// A shell sort: the comparison need not be a strict order (keys missing on
// one side fall back to the names).
void sortEntries(IPDoc* doc, IPCollectionEntry* entries, int count)
{
    SortKeys keys = sortKeys(doc);
    // Five entries are sorted with gaps 2 and 1; the last pass, with gap 1, is a plain insertion
    // sort. Entries that compare equal may change places in the wider passes, so tree order is not
    // kept for duplicates.
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < count; i++) {
            // Entries move by plain copy, and their owned pointers move with them. Once held is
            // put back each entry is again present once, so nothing is freed twice later.
            IPCollectionEntry held = entries[i];
            int j = i;
            while (j >= gap && compareEntries(doc, keys, entries[j - gap], held) > 0) {
                entries[j] = entries[j - gap];
                j -= gap;
            }
            entries[j] = held;
        }
    }
}

// ---------------------------------------------------------------------------
// Building portfolios

// A file that will become a member.
struct MemberRecord {
    // The source is the file whose content is read and the name is what the portfolio shows. They
    // differ for members taken from another portfolio, whose source is a temporary copy.
    std::string source;
    std::string name;
    int order = 0;
    bool temporary = false;
};

IPString* utf8TextString(IPDoc* doc, const std::string& utf8)
{
    // The string is made in the document's arena and so lives as long as the document; the decoded
    // text in between is freed here. Null means that the text could not be converted or stored.
    IChar* text = utf8toistrAlloc(utf8.c_str());
    if (!text)
        return nullptr;
    IPString* s = ipStringCreatePDFText(doc->arena, text, static_cast<int>(istrlen(text)));
    std::free(text);
    return s;
}

// The Schema and Sort of the private sort field in the Collection.
int writeSortField(IPDoc* doc, IPDict* collection)
{
    IPObj v;
    // The objects are created in a chain in which each depends on the one before, so testing the
    // last, label, covers all four.
    IPDict* schema = ipDictCreate(doc);
    IPDict* field = schema ? ipDictCreate(doc) : nullptr;
    IPDict* sort = field ? ipDictCreate(doc) : nullptr;
    IPString* label = sort ? ipStringCreate(doc->arena, kSortField, static_cast<int>(std::strlen(kSortField))) : nullptr;
    if (!label)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The first failing put stops the ones after it and its code is returned. The result is a
    // Schema with one number field and a Sort that names it. Sort gets no A, which sortKeys reads
    // as ascending.
    int rc = ipDictPut(field, ipNameIntern("Subtype"), ipObjSetName("N", &v));
    if (!rc)
        rc = ipDictPut(field, ipNameIntern("N"), ipObjSetString(label, &v));
    if (!rc)
        rc = ipDictPut(field, ipNameIntern("E"), ipObjSetBool(1, &v));
    if (!rc)
        rc = ipDictPut(schema, ipNameIntern(kSortField), ipObjSetDict(field, &v));
    if (!rc)
        rc = ipDictPut(sort, ipNameIntern("S"), ipObjSetName(kSortField, &v));
    // Schema and Sort are set as a whole, so columns that the portfolio defined before are not
    // merged into the new ones.
    if (!rc)
        rc = ipDictPut(collection, ipNameIntern("Schema"), ipObjSetDict(schema, &v));
    if (!rc)
        rc = ipDictPut(collection, ipNameIntern("Sort"), ipObjSetDict(sort, &v));
    return rc;
}

// The member's collection item (made indirect when missing) with its order.
int setSortOrder(IPDoc* doc, IPDict* spec, int order)
{
    // An existing collection item keeps its other fields and just has the number set. The entry's
    // collectionItem pointer is not updated here, so a caller that keeps its entries must read CI
    // again, as writeEntries does.
    IPDict* item = quietDict(doc, spec, "CI");
    IPObj v;
    if (!item) {
        item = ipDictCreateIndirect(doc);
        if (!item || ipDictPut(spec, ipNameIntern("CI"), ipObjSetRef(ipDictGetObjRef(item), &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    return ipDictPut(item, ipNameIntern(kSortField), ipObjSetInt(order, &v));
}

// A file as an embedded file stream of the document, deflated; its reference or 0.
uint32_t embedFile(IPDoc* doc, const std::string& file, const char* mime)
{
    // The size is taken before _compressFile runs, because that deflates the file in place;
    // afterwards it would be the compressed length that ended up in Params.
    int64_t size = olkFileSize(file.c_str());
    IPStream* stream = _compressFile(doc, file.c_str(), "addEmbeddedFileStream");
    if (!stream)
        return 0;
    IPObj v;
    IPDict* params = ipDictCreate(doc);
    if (!params
        || ipDictPut(
            params, ipNameIntern("Size"), ipObjSetInt(static_cast<int>(std::min<int64_t>(size, INT_MAX)), &v))
        || ipDictPut(stream->dict, ipNameIntern("Params"), ipObjSetDict(params, &v))
        || ipDictPut(stream->dict, ipNameIntern("Type"), ipObjSetName("EmbeddedFile", &v))
        || (mime && *mime && ipDictPut(stream->dict, ipNameIntern("Subtype"), ipObjSetName(mime, &v))))
        return 0;
    return ipStreamGetObjRef(stream);
}

// Makes the embedded copy of a member's source: a PDF saved anew, any other
// file copied. The copy's path, or "" with the error.
std::string stageMember(IPDoc* portfolio, const MemberRecord& record, bool* isPdf)
{
    *isPdf = false;
    // The shown name supplies the extension of the copy; the source path is asked when the name
    // has none.
    std::string ext = extensionOf(record.name);
    std::string temp = tempPathWith(ext.empty() ? extensionOf(record.source) : ext);
    if (temp.empty())
        return "";
    // Whether the member is a PDF is found by opening it, not from its name. A PDF named
    // "notes.txt" is thus saved anew and later embedded as application/pdf.
    if (IPDoc* pdf = ipDocCreate(record.source.c_str())) {
        *isPdf = true;
        ipDocSetModified(pdf);
        int rc = ipDocSerialise(temp.c_str(), pdf, 0, 0, 0, 0, nullptr, 1);
        // Freeing the document could replace the error of a failed save, so the error is held
        // across the call.
        OLKErrorState failure;
        olkErrorSave(&failure);
        ipDocFree(pdf);
        olkErrorRestore(&failure);
        if (rc)
            return "";
    } else {
        // The failed attempt to open the source as a PDF is expected for other files. Its error is
        // cleared so that it is not taken for a failure of the copy.
        olkClearError();
        if (olkCopyFile(record.source.c_str(), temp.c_str(), nullptr))
            return "";
    }
    // The portfolio takes charge of the copy from here; the caller does not delete it.
    if (ipDocAddTempFile(portfolio, temp.c_str()))
        return "";
    return temp;
}

// Puts the member into the Names array at items k (name) and k + 1 (its file specification).
int addMember(IPDoc* doc, IPArray* names, int k, const MemberRecord& record)
{
    // The setting is 1 while stageMember runs and is put back before the first return, so an error
    // leaves the caller's value in place.
    int addInfo = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(1);
    bool isPdf = false;
    std::string staged = stageMember(doc, record, &isPdf);
    ipSetAddQuarnInfo(addInfo);
    if (staged.empty())
        return olkErrorOr(OLK_E_CREATE_FAILED);
    const char* mime = isPdf ? "application/pdf" : ipFileMimeType(extensionOf(record.name).c_str());
    // The content has already been staged, but a file that is neither a PDF nor in the type table
    // is refused before anything goes into the Names array.
    if (!isPdf && (!mime || !*mime))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unsupported file type: %s", record.name.c_str());
    uint32_t file = embedFile(doc, staged, mime);
    if (!file)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    IPObj v;
    // The specification is indirect so that the Names array can refer to it by number. Each object
    // below is created just if the one before it succeeded, and the test of empty covers them all.
    IPDict* spec = ipDictCreateIndirect(doc);
    IPDict* ef = spec ? ipDictCreate(doc) : nullptr;
    IPString* name = ef ? utf8TextString(doc, record.name) : nullptr;
    IPString* empty = name ? ipStringCreate(doc->arena, "", 0) : nullptr;
    if (!empty)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = ipDictPut(ef, ipNameIntern("F"), ipObjSetRef(file, &v));
    if (!rc)
        rc = ipDictPut(spec, ipNameIntern("Type"), ipObjSetName("Filespec", &v));
    if (!rc)
        rc = ipDictPut(spec, ipNameIntern("Desc"), ipObjSetString(empty, &v));
    if (!rc)
        rc = ipDictPut(spec, ipNameIntern("F"), ipObjSetString(name, &v));
    if (!rc)
        rc = ipDictPut(spec, ipNameIntern("UF"), ipObjSetString(name, &v));
    if (!rc)
        rc = ipDictPut(spec, ipNameIntern("EF"), ipObjSetDict(ef, &v));
    if (!rc)
        rc = setSortOrder(doc, spec, record.order);
    // The pair goes in last, after the specification is complete, so a failure before this point
    // leaves no half-built member in the array. Member i uses k = 2 * i: the fourth member (i = 3)
    // fills items 6 and 7.
    if (!rc)
        rc = ipArrayPut(names, k, ipObjSetString(name, &v));
    if (!rc)
        rc = ipArrayPut(names, k + 1, ipObjSetRef(ipDictGetObjRef(spec), &v));
    return rc;
}

// The Collection dictionary of the document, made when missing.
IPDict* ensureCollection(IPDoc* doc)
{
    // A Collection that exists is returned as it stands. Null means that a new one could not be
    // made or entered in the catalog; the callers turn that into an error.
    if (IPDict* collection = collectionOf(doc))
        return collection;
    IPDict* collection = ipDictCreateIndirect(doc);
    IPObj v;
    if (!collection || ipDictPut(collection, ipNameIntern("Type"), ipObjSetName("Collection", &v))
        || ipDictPut(collection, ipNameIntern("View"), ipObjSetName("T", &v))
        || ipDictPut(doc->catalog, ipNameIntern("Collection"), ipObjSetRef(ipDictGetObjRef(collection), &v)))
        return nullptr;
    return collection;
}

// The EmbeddedFiles name tree becomes one node holding the Names array.
int setEmbeddedNames(IPDoc* doc, IPArray* names)
{
    IPObj v;
    IPDict* nameDict = quietDict(doc, doc->catalog, "Names");
    if (!nameDict) {
        nameDict = ipDictCreate(doc);
        if (!nameDict || ipDictPut(doc->catalog, ipNameIntern("Names"), ipObjSetDict(nameDict, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The dictionary is read back from the catalog, so that the tree is put into the one the
        // document really holds.
        nameDict = quietDict(doc, doc->catalog, "Names");
    }
    // The new node takes the place of the whole former tree, including its Kids. The array must
    // therefore hold all members that are to remain. Other entries of the catalog's Names
    // dictionary are left alone.
    IPDict* tree = ipDictCreate(doc);
    if (!tree || ipDictPut(tree, ipNameIntern("Names"), ipObjSetArray(names, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipDictPut(nameDict, ipNameIntern("EmbeddedFiles"), ipObjSetDict(tree, &v));
}

// The records of the files given: a portfolio gives its members (copied to
// temporary files), another PDF itself, any other file of a supported type
// itself; other files none.
int buildRecords(const char* const* paths, int count, int firstOrder, std::vector<MemberRecord>& records,
    std::vector<std::string>& temporaries)
{
    // On an error the copies made so far are listed in temporaries and remain the caller's to
    // remove or register. The records list is expected to be empty at the start, as the numbering
    // at the end covers the whole list.
    for (int i = 0; i < count; i++) {
        if (!paths[i])
            continue;
        std::string path(paths[i]);
        if (IPDoc* pdf = ipDocCreate(paths[i])) {
            if (pdf->collectionEntryCount > 0) {
                // Members of a given portfolio are taken over one by one, so it does not become a
                // nested portfolio itself. A member that is a portfolio in turn is taken as one
                // PDF file.
                for (int m = 0; m < pdf->collectionEntryCount; m++) {
                    // For members that are no PDF the extracted file is taken, not the document
                    // path, which would lead to the blank placeholder page.
                    const char* file = pdf->collectionEntries[m].kind == 1 ? ipDocGetEntryDocPath(pdf, m)
                                                                          : ipDocGetEntryFilePath(pdf, m);
                    // The path belongs to an entry of pdf and goes when pdf is freed below. The
                    // content is copied first, under a name that keeps the member's extension.
                    std::string copy = file ? tempPathWith(extensionOf(pdf->collectionEntries[m].name)) : "";
                    if (copy.empty() || olkCopyFile(file, copy.c_str(), nullptr)) {
                        ipDocFree(pdf);
                        return olkErrorOr(OLK_E_CREATE_FAILED);
                    }
                    temporaries.push_back(copy);
                    MemberRecord r;
                    r.source = copy;
                    r.name = pdf->collectionEntries[m].name;
                    r.temporary = true;
                    records.push_back(r);
                }
            } else {
                MemberRecord r;
                r.source = path;
                r.name = cutUtf8(fileNameOf(path), kNameMax);
                records.push_back(r);
            }
            ipDocFree(pdf);
            continue;
        }
        // Not being a PDF is no failure here, so the error from opening the file is dropped.
        olkClearError();
        std::string ext = extensionOf(path);
        // An unsupported file is passed over without an error, so there can be fewer records than
        // paths, or none.
        if (!ext.empty() && ipFileTypeSupported(ext.c_str())) {
            MemberRecord r;
            r.source = path;
            r.name = cutUtf8(fileNameOf(path), kNameMax);
            records.push_back(r);
        }
    }
    // Numbers run on from firstOrder in the order found: with 3 and two records they are 3 and 4.
    for (size_t i = 0; i < records.size(); i++)
        records[i].order = firstOrder + static_cast<int>(i);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Loading

int ipDocLoadCollection(IPDoc* doc)
{
    // A null document, a missing Collection and an empty tree all return 0 and leave the
    // document's fields as they were. Earlier entries are not freed here, so callers must release
    // or take them over first.
    if (!doc || !collectionOf(doc))
        return 0;
    std::string initial;
    if (IPObj* d = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(collectionOf(doc), "D", -1)))
        if (d->type == IPOBJ_STRING)
            initial = memberName(d->v.string);
    IPDict* tree = embeddedFilesOf(doc);
    if (!tree)
        return 0;
    std::vector<TreeItem> items;
    std::unordered_set<IPDict*> seen;
    collectNames(doc, tree, items, seen, 0);
    if (items.empty())
        return 0;
    // The entries must start zeroed: child, docPath and extractedPath are not set below, and
    // freeEntry relies on null meaning "nothing owned".
    auto* entries = static_cast<IPCollectionEntry*>(
        olkcallocArray(items.size(), sizeof(IPCollectionEntry), "IPExternalFiels"));
    if (!entries)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int count = static_cast<int>(items.size());
    int initialIndex = 0;
    for (int i = 0; i < count; i++) {
        IPObj* name = ipDocResolveValueQuiet(doc, items[static_cast<size_t>(i)].name);
        IPObj* spec = ipDocResolveValueQuiet(doc, items[static_cast<size_t>(i)].spec);
        // One pair of the wrong type fails the whole load. Freeing the array is enough, since no
        // entry owns a child or path yet and the document has not been given the array.
        if (!name || name->type != IPOBJ_STRING || !spec || spec->type != IPOBJ_DICT) {
            std::free(entries);
            return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Unexpected array type in embedded files array");
        }
        IPCollectionEntry& e = entries[i];
        std::string text = memberName(name->v.string);
        // memberName cuts to kNameMax bytes, so with the terminator at most 512 bytes are copied.
        std::memcpy(e.name, text.c_str(), text.size() + 1);
        if (!initial.empty() && text == initial)
            initialIndex = i;
        e.fileSpec = spec->v.dict;
        e.collectionItem = quietDict(doc, spec->v.dict, "CI");
        e.kind = static_cast<uint8_t>(kindOf(text));
        // PDF members start as changed, but that alone does not make szCollection embed them
        // again; outside stamping they must also have been opened.
        e.changed = e.kind == 1 ? 1 : 0;
    }
    // Sorting moves the entries, so the initial member is remembered by name and looked up again
    // afterwards. Without a matching D it is the first member in tree order: if the tree lists
    // "b.pdf", "a.pdf" and the sort swaps them, initialEntry becomes 1. With duplicate names the
    // first one after sorting is taken.
    std::string initialName = entries[initialIndex].name;
    sortEntries(doc, entries, count);
    doc->collectionEntries = entries;
    doc->collectionEntryCount = count;
    doc->initialEntry = 0;
    for (int i = 0; i < count; i++)
        if (initialName == entries[i].name) {
            doc->initialEntry = i;
            break;
        }
    return 0;
}

// Also frees the opened member documents, so pointers handed out by ipDocGetMember end here. The
// count and pointer are reset, which makes a second call do nothing and lets ipDocLoadCollection
// run again.
void ipDocFreeCollection(IPDoc* doc)
{
    if (!doc)
        return;
    for (int i = 0; doc->collectionEntries && i < doc->collectionEntryCount; i++)
        freeEntry(doc->collectionEntries[i]);
    std::free(doc->collectionEntries);
    doc->collectionEntries = nullptr;
    doc->collectionEntryCount = 0;
}

// ---------------------------------------------------------------------------
// Members

int ipDocIsCollection(const IPDoc* doc)
{
    // Tells whether members were loaded, not whether the catalog has a Collection. A portfolio
    // without members is therefore reported as an ordinary document.
    return doc && doc->collectionEntries && doc->collectionEntryCount > 0 ? 1 : 0;
}

// The array stays the document's own. Adding members replaces it and deleting or moving shifts its
// entries, so the pointer should not be kept across such calls.
IPCollectionEntry* ipDocGetCollectionEntries(IPDoc* doc, int* count)
{
    if (count)
        *count = doc ? doc->collectionEntryCount : 0;
    return doc ? doc->collectionEntries : nullptr;
}

int ipDocGetEntryCount(const IPDoc* doc)
{
    return doc ? doc->collectionEntryCount : 0;
}

// Returns 0 for a document without members as well, so the count has to be checked before the
// index is used.
int ipDocGetInitialEntry(const IPDoc* doc)
{
    return doc ? doc->initialEntry : 0;
}

IPDoc* ipDocGetParentCollection(IPDoc* doc)
{
    return doc ? doc->parentCollection : nullptr;
}

// Sets just the child's side of the link. ipDocGetCollectionIndex still gives -1 until an entry of
// the parent holds this child.
void ipDocSetParentCollection(IPDoc* child, IPDoc* parent)
{
    if (child)
        child->parentCollection = parent;
}

// Finds the member by the identity of its document, so duplicate names do not matter. The result
// is -1 for a document that has no parent or is not held by one of its entries.
int ipDocGetCollectionIndex(IPDoc* child)
{
    IPDoc* parent = child ? child->parentCollection : nullptr;
    for (int i = 0; parent && i < parent->collectionEntryCount; i++)
        if (parent->collectionEntries[i].child == child)
            return i;
    return -1;
}

// The name lies inside the parent's entry array and changes or ends with it. An index of 0 or more
// implies a parent, so no further test is needed.
const char* ipDocGetCollectionName(IPDoc* child)
{
    int i = ipDocGetCollectionIndex(child);
    return i >= 0 ? child->parentCollection->collectionEntries[i].name : nullptr;
}

// Takes the portfolio or any of its opened members. The match is exact to the byte, unlike the
// comparison in sorting, and the first of several equal names is returned.
int ipDocFindEntryByName(IPDoc* doc, const char* name)
{
    IPDoc* parent = doc && doc->parentCollection ? doc->parentCollection : doc;
    for (int i = 0; parent && name && i < parent->collectionEntryCount; i++)
        if (std::strcmp(parent->collectionEntries[i].name, name) == 0)
            return i;
    return -1;
}

// Here doc must be the portfolio itself; a member is not exchanged for its parent. The returned
// string belongs to the entry and must not be freed by the caller.
const char* ipDocGetEntryFilePath(IPDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->collectionEntryCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "No member %d", index);
        return nullptr;
    }
    IPCollectionEntry& e = doc->collectionEntries[index];
    // For a PDF the extracted file is also the document to open, so it is kept in docPath. Other
    // kinds use extractedPath, leaving docPath free for their placeholder. The slot is filled
    // once; after a failure it stays null and the next call tries again.
    char*& slot = e.kind == 1 ? e.docPath : e.extractedPath;
    if (!slot) {
        // A member whose name has no extension is extracted as ".pdf", yet its kind remains 0 and
        // it is shown by a placeholder.
        std::string ext = e.kind == 0 ? "pdf" : extensionOf(e.name);
        slot = saveEmbeddedFileStream(doc, embeddedFileRef(doc, e.fileSpec), ext.c_str());
    }
    return slot;
}

const char* ipDocGetEntryDocPath(IPDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->collectionEntryCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "No member %d", index);
        return nullptr;
    }
    IPCollectionEntry& e = doc->collectionEntries[index];
    if (e.kind == 1)
        return ipDocGetEntryFilePath(doc, index);
    if (e.docPath)
        return e.docPath;
    // The path is not used here, but the call makes sure that the member's data can be extracted:
    // a broken member gives null and not a blank page.
    if (!ipDocGetEntryFilePath(doc, index))
        return nullptr;
    // Members that are no PDF show a placeholder: one blank page.
    std::string path = tempPathWith("pdf");
    IPDoc* placeholder = path.empty() ? nullptr : ipDocCreateEmpty();
    if (!placeholder)
        return nullptr;
    int rc = ipDocInsertBlankPage(placeholder, 0, 0, -1, 612, 792);
    if (!rc)
        rc = ipDocSerialise(path.c_str(), placeholder, 0, 0, 0, 0, nullptr, 1);
    ipDocFree(placeholder);
    if (rc || ipDocAddTempFile(doc, path.c_str()))
        return nullptr;
    // The path is stored after the file has been written and registered, so a failed attempt is
    // not remembered.
    e.docPath = olkStrdup(path.c_str());
    return e.docPath;
}

IPDoc* ipDocGetMember(IPDoc* doc, int index)
{
    // A member stands for its portfolio, so index counts the portfolio's entries either way.
    // ipDocGetEntryDocPath then rejects a null document or a bad index before the entry is
    // touched.
    if (doc && doc->parentCollection)
        doc = doc->parentCollection;
    const char* path = ipDocGetEntryDocPath(doc, index);
    if (!path)
        return nullptr;
    IPCollectionEntry& e = doc->collectionEntries[index];
    // The document is opened once and returned again on later calls. The entry owns it; callers
    // must not free it. If opening fails, child stays null and a later call tries anew.
    if (!e.child) {
        e.child = ipDocCreate(path);
        if (e.child)
            e.child->parentCollection = doc;
    }
    return e.child;
}

IPDoc* ipDocGetNextMember(IPDoc* child)
{
    IPDoc* parent = child ? child->parentCollection : nullptr;
    int i = ipDocGetCollectionIndex(child);
    if (!parent || i < 0 || parent->collectionEntryCount <= 0)
        return nullptr;
    // The last member is followed by the first: with three members, index 2 gives (2 + 1) % 3 = 0.
    // A portfolio with one member returns that same member.
    return ipDocGetMember(parent, (i + 1) % parent->collectionEntryCount);
}

int ipDocGetEntryPageCount(IPDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->collectionEntryCount)
        return 0;
    IPCollectionEntry& e = doc->collectionEntries[index];
    // An opened member reports its live count, including pages added or removed since. Otherwise
    // the file is opened for the count alone and freed again, without becoming the entry's child.
    if (e.child)
        return e.child->pageCount;
    const char* path = ipDocGetEntryDocPath(doc, index);
    IPDoc* member = path ? ipDocCreate(path) : nullptr;
    int pages = member ? member->pageCount : 0;
    ipDocFree(member);
    // A member that cannot be opened counts as 0 pages, and its error is dropped so that a total
    // can still be formed.
    olkClearError();
    return pages;
}

int ipDocGetTotalPageCount(IPDoc* doc)
{
    if (!doc)
        return 0;
    // Given a member, the total is that of its whole portfolio; a document outside a portfolio
    // gives its own page count. A three-page PDF and a picture make 4, as the picture's
    // placeholder has one page. Members not used before are extracted here, which can take time.
    IPDoc* parent = doc->parentCollection ? doc->parentCollection : doc;
    if (parent->collectionEntryCount <= 0)
        return doc->pageCount;
    int total = 0;
    for (int i = 0; i < parent->collectionEntryCount; i++)
        total += ipDocGetEntryPageCount(parent, i);
    return total;
}

// Looks at opened members alone, since one that was never opened cannot have been edited. Changes
// to the portfolio's own list are not covered.
int ipDocIsAnyMemberModified(IPDoc* doc)
{
    IPDoc* parent = doc && doc->parentCollection ? doc->parentCollection : doc;
    for (int i = 0; parent && i < parent->collectionEntryCount; i++)
        if (parent->collectionEntries[i].child && ipDocIsModified(parent->collectionEntries[i].child))
            return 1;
    return 0;
}

// Puts the flags back to what loading sets: 1 for PDF members, 0 for others. It works on doc
// itself and does not go from a member to its portfolio.
void ipDocMarkPdfMembersChanged(IPDoc* doc)
{
    for (int i = 0; doc && i < doc->collectionEntryCount; i++)
        doc->collectionEntries[i].changed = doc->collectionEntries[i].kind == 1 ? 1 : 0;
}

int ipCollectionPrepareSave(IPDoc* doc)
{
    if (!doc || !ipDocIsCollection(doc))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not a portfolio");
    // Marks the opened PDF members so that szCollection writes them from memory. The flags of the
    // others are left as they are, and the portfolio itself is marked modified.
    for (int i = 0; i < doc->collectionEntryCount; i++) {
        IPCollectionEntry& entry = doc->collectionEntries[i];
        if (entry.kind == 1 && entry.child)
            entry.changed = 1;
    }
    ipDocSetModified(doc);
    return 0;
}

// Sets the flag on members of all kinds. szCollection looks for exactly 1 and passes over kinds
// other than 1, so another value or another kind does not cause embedding.
void ipDocSetMembersChanged(IPDoc* doc, int value)
{
    IPDoc* parent = doc && doc->parentCollection ? doc->parentCollection : doc;
    for (int i = 0; parent && i < parent->collectionEntryCount; i++)
        parent->collectionEntries[i].changed = value;
}

// Reads the root node alone and does not follow Kids, so it gives null for a tree split into
// several nodes. After setEmbeddedNames the root holds the full list.
IPArray* ipDocGetEmbeddedNames(IPDoc* doc)
{
    IPDict* tree = embeddedFilesOf(doc);
    IPObj* names = tree ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(tree, "Names", -1)) : nullptr;
    return names && names->type == IPOBJ_ARRAY ? names->v.array : nullptr;
}

IPDict* ipDocGetCollectionSort(IPDoc* doc)
{
    return quietDict(doc, collectionOf(doc), "Sort");
}

// Gives the length of the decoded data by reading it to the end, not the Size noted in Params.
// This costs a full pass over the stream; -1 means no stream, or one that could not be cloned or
// rewound.
int64_t ipDocGetEntrySize(IPDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->collectionEntryCount)
        return -1;
    IPObj* value = nullptr;
    if (uint32_t ref = embeddedFileRef(doc, doc->collectionEntries[index].fileSpec)) {
        OLKErrorState before;
        olkErrorSave(&before);
        value = ipDocResolveRef(doc, ref);
        olkErrorRestore(&before);
    }
    if (!value || value->type != IPOBJ_STREAM)
        return -1;
    // The reading is done on a clone, whose feed is closed below whether or not the count
    // succeeded.
    IPStream copy {};
    copy.owner = doc;
    int64_t total = -1;
    if (ipStreamClone(value->v.stream, &copy) == 0 && ipStreamRewind(&copy) == 0) {
        total = 0;
        std::vector<char> buffer(kCopyBlock);
        for (int n; (n = ipStreamRead(&copy, buffer.data(), kCopyBlock)) > 0;)
            total += n;
    }
    ipStreamCloseFeed(&copy);
    olkClearError();
    return total;
}

char* saveEmbeddedFileStream(IPDoc* doc, uint32_t ref, const char* extension)
{
    if (!doc)
        return nullptr;
    // The path returned at the end is a new allocation that the caller owns; the file is
    // registered with doc. On failure the result is null.
    IPObj* value = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (!value || value->type != IPOBJ_STREAM) {
        OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Unexpected embedded file type");
        return nullptr;
    }
    std::string path = tempPathWith(extension ? extension : "");
    if (path.empty())
        return nullptr;
    FILE* out = olkFopen(path.c_str(), "wb");
    if (!out)
        return nullptr;
    // A clone reads the data, so that the stored stream's chain is left as it was.
    IPStream copy {};
    copy.owner = doc;
    int rc = ipStreamClone(value->v.stream, &copy);
    if (!rc)
        rc = ipStreamRewind(&copy);
    std::vector<char> buffer(kCopyBlock);
    int n = 0;
    // An error left over from earlier calls would look like a decoding failure to the test after
    // the loop, so the slate is cleared before reading.
    olkClearError();
    while (!rc && (n = ipStreamRead(&copy, buffer.data(), kCopyBlock)) > 0)
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    // The end of the data reads as -1; a decoding failure leaves its error.
    if (!rc && n < 0 && olkGetError())
        rc = olkGetError();
    ipStreamCloseFeed(&copy);
    // Closing writes out what is still buffered, so a full disk may show up just here. An earlier
    // error is kept in preference to this one.
    if (olkFclose(out) && !rc)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write '%s'", path.c_str());
    // A file that is incomplete or could not be registered is deleted, as nothing would remove it
    // later.
    if (rc || ipDocAddTempFile(doc, path.c_str())) {
        olkUnlink(path.c_str());
        return nullptr;
    }
    return olkStrdup(path.c_str());
}

int ipFileTypeSupported(const char* extension)
{
    // ipFileMimeType returns an empty string, not null, for an unknown or null extension, so its
    // first character can be read directly.
    return ipFileMimeType(extension)[0] ? 1 : 0;
}

// The strings are constants of the table and are not to be freed.
const char* ipFileMimeType(const char* extension)
{
    for (const FileType& t : kFileTypes)
        if (extension && olkStricmp(extension, t.extension) == 0)
            return t.mime;
    return "";
}

// ---------------------------------------------------------------------------
// Creating and changing portfolios

IPDoc* ipDocCreateCollection(const char* const* paths, int count, const char* templatePath)
{
    std::vector<MemberRecord> records;
    std::vector<std::string> temporaries;
    // Until the portfolio document exists, nothing else keeps track of the copied members, so the
    // early returns must delete them through this. Once they are registered with doc below, it
    // must not be used any more.
    auto dropTemporaries = [&]() {
        for (const std::string& t : temporaries)
            olkUnlink(t.c_str());
    };
    if (buildRecords(paths, count, 0, records, temporaries)) {
        dropTemporaries();
        return nullptr;
    }
    // Members are ordered by name, and equal names keep the order in which they were given. The
    // numbers from buildRecords follow the given order and are replaced: "b.pdf", "a.pdf" had 0
    // and 1, and afterwards "a.pdf" has 0.
    std::stable_sort(records.begin(), records.end(),
        [](const MemberRecord& a, const MemberRecord& b) { return olkStricmp(a.name.c_str(), b.name.c_str()) < 0; });
    for (size_t i = 0; i < records.size(); i++)
        records[i].order = static_cast<int>(i);
    // The template supplies the document into which the members are put; without one nothing is
    // created and null is returned.
    IPDoc* doc = templatePath ? ipDocCreate(templatePath) : nullptr;
    if (!doc) {
        dropTemporaries();
        return nullptr;
    }
    for (const std::string& t : temporaries)
        ipDocAddTempFile(doc, t.c_str());
    ipDocClearTemplate(doc);
    IPDict* collection = ensureCollection(doc);
    IPArray* names = collection ? ipArrayCreate(doc, static_cast<int>(records.size()) * 2) : nullptr;
    int rc = names ? writeSortField(doc, collection) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    OLKProgress* progress = ipGetProgress();
    for (size_t i = 0; !rc && i < records.size(); i++) {
        olkProgressMessage(progress, 0, ipGStr("Adding sub-file %d of %d"), static_cast<int>(i) + 1,
            static_cast<int>(records.size()));
        olkProgressSetPercent(progress, static_cast<int64_t>(i), static_cast<int64_t>(records.size()));
        // Nested saves do not report.
        ipSetProgress(nullptr);
        rc = addMember(doc, names, static_cast<int>(2 * i), records[i]);
        // The progress is put back before rc is looked at, so a failed member does not leave
        // reporting switched off.
        ipSetProgress(progress);
        // Cancelling is noticed between members and handled like an error: the unfinished document
        // is freed and null returned.
        if (!rc && olkProgressCheckCancel(progress))
            rc = OLK_SET_ERROR(OLK_E_CANCEL, "Cancelled");
    }
    if (!rc)
        rc = setEmbeddedNames(doc, names);
    if (rc) {
        // The error has to outlast ipDocFree, since null alone does not tell the caller what went
        // wrong.
        OLKErrorState failure;
        olkErrorSave(&failure);
        ipDocFree(doc);
        olkErrorRestore(&failure);
        return nullptr;
    }
    // Entries read when the template was opened describe its former name tree. They are released
    // and the list is read from the tree just written.
    ipDocFreeCollection(doc);
    ipDocLoadCollection(doc);
    ipDocSetModified(doc);
    return doc;
}

int ipDocAddToCollection(IPDoc* doc, const char* const* paths, int count)
{
    if (!doc || !paths || count <= 0)
        return 0;
    std::vector<MemberRecord> records;
    std::vector<std::string> temporaries;
    // New members are numbered after the present ones: with four entries they start at 4 and so
    // appear at the end.
    int rc = buildRecords(paths, count, doc->collectionEntryCount, records, temporaries);
    // The copies are registered before rc is tested, so they have an owner even when buildRecords
    // failed halfway.
    for (const std::string& t : temporaries)
        ipDocAddTempFile(doc, t.c_str());
    if (rc)
        return rc;
    IPDict* collection = ensureCollection(doc);
    if (!collection)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Old members and new records merged in byte order of their names.
    struct Item {
        // One of old and record is set and the other null. The name points into that entry or
        // record, so neither list may change while merged is in use.
        const IPCollectionEntry* old;
        const MemberRecord* record;
        const char* name;
    };
    std::vector<Item> merged;
    for (int i = 0; i < doc->collectionEntryCount; i++)
        merged.push_back({&doc->collectionEntries[i], nullptr, doc->collectionEntries[i].name});
    for (const MemberRecord& r : records)
        merged.push_back({nullptr, &r, r.name.c_str()});
    // A name tree is kept in the order of its keys, while the order on screen comes from the sort
    // field. Adding "a.pdf" to "b.pdf" and "c.pdf" puts it first in the array, but its number 2
    // still shows it last. With equal names the old member stays ahead.
    std::stable_sort(merged.begin(), merged.end(),
        [](const Item& a, const Item& b) { return std::strcmp(a.name, b.name) < 0; });
    IPArray* names = ipArrayCreate(doc, static_cast<int>(merged.size()) * 2);
    if (!names)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    rc = writeSortField(doc, collection);
    IPObj v;
    for (size_t i = 0; !rc && i < merged.size(); i++) {
        int k = static_cast<int>(2 * i);
        if (merged[i].record) {
            rc = addMember(doc, names, k, *merged[i].record);
            continue;
        }
        const IPCollectionEntry* e = merged[i].old;
        IPString* name = utf8TextString(doc, e->name);
        uint32_t specRef = ipDictGetObjRef(e->fileSpec);
        if (!name)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The distance from the start of the array is the member's present position, so the third
        // entry gets 2 wherever its name falls in the merged list.
        if (!rc)
            rc = setSortOrder(doc, e->fileSpec, static_cast<int>(e - doc->collectionEntries));
        if (!rc)
            rc = ipArrayPut(names, k, ipObjSetString(name, &v));
        // An old specification may be a direct object without a number; it is then put into the
        // array itself instead of a reference.
        if (!rc)
            rc = ipArrayPut(names, k + 1, specRef ? ipObjSetRef(specRef, &v) : ipObjSetDict(e->fileSpec, &v));
    }
    // Up to here the catalog still holds the former tree, so the members remain listed as before,
    // though the sort field may already have been written.
    if (rc)
        return rc;
    if ((rc = setEmbeddedNames(doc, names)))
        return rc;
    // The entries are read again; opened members keep their documents.
    std::vector<IPCollectionEntry> kept(doc->collectionEntries, doc->collectionEntries + doc->collectionEntryCount);
    std::free(doc->collectionEntries);
    doc->collectionEntries = nullptr;
    doc->collectionEntryCount = 0;
    rc = ipDocLoadCollection(doc);
    for (IPCollectionEntry& old : kept) {
        bool placed = false;
        for (int i = 0; i < doc->collectionEntryCount && !placed; i++) {
            IPCollectionEntry& e = doc->collectionEntries[i];
            // Old and new entries are matched by their specification, since positions have shifted
            // and names may occur twice.
            if (e.fileSpec == old.fileSpec) {
                e.child = old.child;
                e.docPath = old.docPath;
                e.extractedPath = old.extractedPath;
                e.changed = old.changed;
                placed = true;
            }
        }
        // An entry that found no place still owns its child and paths and is released here. If
        // loading failed, the new list is empty and this applies to all of them.
        if (!placed)
            freeEntry(old);
    }
    ipDocSetModified(doc);
    return rc;
}

namespace {

// Writes the entries' order: one flat Names array in entry order, the sort
// field numbering them.
int writeEntries(IPDoc* doc)
{
    // Takes the entry array as the final state, so callers change it first. Since the whole list
    // is rebuilt, a member missing from the array disappears from the tree as well.
    IPDict* collection = ensureCollection(doc);
    if (!collection)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = writeSortField(doc, collection);
    IPArray* names = rc ? nullptr : ipArrayCreate(doc, doc->collectionEntryCount * 2);
    if (!rc && !names)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; !rc && i < doc->collectionEntryCount; i++) {
        IPCollectionEntry& e = doc->collectionEntries[i];
        IPString* name = utf8TextString(doc, e.name);
        uint32_t specRef = ipDictGetObjRef(e.fileSpec);
        if (!name)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (!rc)
            rc = setSortOrder(doc, e.fileSpec, i);
        // setSortOrder may just have created the collection item, so the pointer in the entry is
        // read again to match the specification.
        if (!rc)
            e.collectionItem = quietDict(doc, e.fileSpec, "CI");
        if (!rc)
            rc = ipArrayPut(names, 2 * i, ipObjSetString(name, &v));
        if (!rc)
            rc = ipArrayPut(names, 2 * i + 1, specRef ? ipObjSetRef(specRef, &v) : ipObjSetDict(e.fileSpec, &v));
    }
    if (!rc)
        rc = setEmbeddedNames(doc, names);
    if (!rc)
        ipDocSetModified(doc);
    return rc;
}

} // namespace

int ipDocDeletePortfolio(IPDoc* doc, int index)
{
    if (!doc)
        return 0;
    if (index < 0 || index >= doc->collectionEntryCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "bad index for ipDocDeletePortfolio");
    // The entry is copied out before its slot is overwritten, then freed from the copy. Its child
    // document is closed too, so callers must not go on using it.
    IPCollectionEntry gone = doc->collectionEntries[index];
    // The ranges overlap, hence memmove. Deleting index 1 of five entries moves 5 - 1 - 1 = 3 of
    // them down by one.
    std::memmove(doc->collectionEntries + index, doc->collectionEntries + index + 1,
        sizeof(IPCollectionEntry) * static_cast<size_t>(doc->collectionEntryCount - index - 1));
    doc->collectionEntryCount--;
    freeEntry(gone);
    // Keeps the index within the shortened list; it also becomes 0 when the last member is gone.
    if (doc->initialEntry >= doc->collectionEntryCount)
        doc->initialEntry = 0;
    return writeEntries(doc);
}

int ipDocMoveCollectionEntry(IPDoc* doc, int index, int target, int before)
{
    if (!doc)
        return 0;
    int n = doc->collectionEntryCount;
    if (index < 0 || index >= n || target < 0 || target >= n)
        return OLK_SET_ERROR(OLK_E_RANGE, "bad index for ipDocMoveCollectionEntry");
    if (index == target)
        return 0;
    std::vector<IPCollectionEntry> order;
    // Here target is a position in the list before the move. With A B C D, moving 0 to target 2
    // gives B A C D when before is set and B C A D when it is not. Each entry is taken once, so
    // owned pointers are neither lost nor doubled.
    for (int i = 0; i < n; i++) {
        if (i == index)
            continue;
        if (i == target && before)
            order.push_back(doc->collectionEntries[index]);
        order.push_back(doc->collectionEntries[i]);
        if (i == target && !before)
            order.push_back(doc->collectionEntries[index]);
    }
    std::copy(order.begin(), order.end(), doc->collectionEntries);
    return writeEntries(doc);
}

int szCollection(const char* path, IPDoc* parent, int plain, int batch, int noSubset, int subsetOption,
    const IPPageCallbacks* callbacks)
{
    if (!parent)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document to save");
    IPDoc* stamping = ipGetStampingCollection();
    for (int i = 0; i < parent->collectionEntryCount; i++) {
        IPCollectionEntry& e = parent->collectionEntries[i];
        // Members of other kinds keep the stream they already have; their child, if opened, is
        // just the placeholder page.
        if (e.kind != 1)
            continue;
        bool stamped = stamping == parent;
        // Outside stamping a member is embedded again when it has been opened and its flag is 1.
        // While this portfolio is being stamped, neither is asked for, because the new content may
        // lie in the file alone.
        if (!stamped && (!e.child || e.changed != 1))
            continue;
        std::string file;
        if (stamped && e.docPath) {
            // The member's file as the stamping left it; embedding deflates
            // a file in place, so a copy is embedded.
            file = tempPathWith("pdf");
            if (file.empty() || olkCopyFile(e.docPath, file.c_str(), nullptr))
                return olkErrorOr(OLK_E_CREATE_FAILED);
            if (int rc = ipDocAddTempFile(parent, file.c_str()))
                return rc;
        } else if (e.child) {
            file = tempPathWith("pdf");
            if (file.empty())
                return olkErrorOr(OLK_E_CREATE_FAILED);
            // The child holds the edits made in memory, so it is serialised to a new file with the
            // same options as the portfolio. If this fails, nothing is written to path, though
            // members handled before it already have new streams.
            if (int rc = ipDocSerialise(file.c_str(), e.child, plain, batch, noSubset, subsetOption, callbacks, 1))
                return rc;
            if (int rc = ipDocAddTempFile(parent, file.c_str()))
                return rc;
        } else {
            continue;
        }
        uint32_t stream = embedFile(parent, file, "application/pdf");
        IPDict* ef = stream ? quietDict(parent, e.fileSpec, "EF") : nullptr;
        IPObj v;
        if (!ef || ipDictPut(ef, ipNameIntern("F"), ipObjSetRef(stream, &v)))
            return olkErrorOr(OLK_E_CREATE_FAILED);
        // UF could still lead to the former content. With it gone, F is the one way to the file,
        // for embeddedFileRef and for other readers alike.
        ipDictDelete(ef, ipNameIntern("UF"));
    }
    // The portfolio is written last, when the specifications refer to the new streams. The changed
    // flags are not reset here.
    return ipDocSerialise(path, parent, plain, batch, noSubset, subsetOption, callbacks, 1);
}
