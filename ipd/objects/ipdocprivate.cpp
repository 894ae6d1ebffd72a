// The private catalogue dictionary "Quarn" and the change list kept in it.
#include "ipdocprivate.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the application's own data in one dictionary under this key of the document catalogue:
// identity, language, change records, grid settings and restrictions. Two ways lead to it:
// ipDocLookupPrivateDict just looks, while ipDocGetPrivateDict creates the dictionary when it is
// absent, so even some readers can add it to a document. Some values are mirrored in fields of the
// document, and the load and store functions move them between the two. The change list holds one
// record per numbered opening, with the edited pages as a compact text that is parsed, merged and
// formatted again on a save.
const char kPrivateKey[] = "Quarn";

// Returns 0 or an error code, the convention the other put helpers and their callers pass on.
int putValue(IPDict* dict, const char* key, const IPObj& value)
{
    IPName* atom = ipNameIntern(key);
    if (!atom)
        return olkGetError();
    return ipDictPut(dict, atom, &value);
}

// The bytes go into a string in the document's arena. The length is explicit, so they need no
// closing zero.
int putBytes(IPDoc* doc, IPDict* dict, const char* key, const char* bytes, int length)
{
    IPString* s = ipStringCreate(doc->arena, bytes, length);
    if (!s)
        return olkGetError();
    IPObj value;
    return putValue(dict, key, *ipObjSetString(s, &value));
}

int putBool(IPDict* dict, const char* key, int flag)
{
    IPObj value;
    // Any non-zero flag is stored as 1, so readers can compare the value with 1.
    return putValue(dict, key, *ipObjSetBool(flag ? 1 : 0, &value));
}

// Copies a string value into out (size bytes) as text: embedded zero bytes end
// it, and a text that does not fit is cut at a whole UTF-8 character.
void copyText(char* out, size_t size, const IPString* s)
{
    // size must be at least 1, since the closing zero is written even for an empty text.
    int n = ipStringGetLength(s);
    const char* bytes = ipStringGetData(s);
    size_t length = 0;
    while (length < static_cast<size_t>(n < 0 ? 0 : n) && bytes[length])
        length++;
    if (length >= size) {
        length = size - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. If the first byte left out is one, the
        // cut lies inside a character and moves back to its start. With size 4 and the bytes "ab"
        // C3 A9, length starts at 3, finds A9, steps to C3 at 2 and stops, so "ab" is copied.
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(out, bytes, length);
    out[length] = 0;
}

// The change record at an index of the list, or NULL.
IPDict* changeRecord(IPArray* changes, int index)
{
    // The index counts from 0, one less than the change number. Null is also the answer for the
    // null items that fill gaps in the list.
    if (!changes || index < 0 || index >= ipArrayGetCount(changes))
        return nullptr;
    IPObj* item = &changes->items[index];
    // Records are normally stored as references, which are resolved in the document owning the
    // array; a dictionary placed directly in the list works too.
    if (item->type == IPOBJ_REF)
        item = ipDocResolveRef(changes->owner, item->v.ref);
    return item && item->type == IPOBJ_DICT ? item->v.dict : nullptr;
}

// Reads a decimal number at *p after blanks (saturated at the int range);
// with no digit there, 1 and *p unchanged.
int readNumber(const char** p)
{
    // Works on a copy of the pointer, so that blanks are not consumed either when no digit
    // follows.
    const char* s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s < '0' || *s > '9')
        return 1;
    long long value = 0;
    while (*s >= '0' && *s <= '9') {
        // Once the value has reached the int limit further digits are skipped but not added. The
        // largest step, just under the limit times ten, still fits a long long.
        if (value < 0x7fffffff)
            value = value * 10 + (*s - '0');
        s++;
    }
    *p = s;
    return value > 0x7fffffff ? 0x7fffffff : static_cast<int>(value);
}

// Writes 1-based numbers with runs collapsed ("1,3-5") into a new heap text.
char* formatPages(const int* pages, int count)
{
    // Each page gets 24 bytes. The longest piece, two ten-digit numbers with dash and comma, has
    // 22 characters and covers at least two pages, so the text cannot outgrow its buffer. The
    // caller frees it.
    auto* text = static_cast<char*>(olkcallocArray(static_cast<size_t>(count) + 1, 24, "ipDocAddChangeInfo"));
    if (!text)
        return nullptr;
    size_t room = static_cast<size_t>(count) * 24 + 1;
    char* out = text;
    for (int i = 0; i < count;) {
        int j = i;
        // Extends the run while the next index is one higher, so the input must be ascending. The
        // indices 0, 2, 3, 4 give "1," and then "3-5,". The limit keeps the +1 in the output from
        // overflowing an int.
        while (j + 1 < count && pages[j] < 0x7ffffffe && pages[j + 1] == pages[j] + 1)
            j++;
        size_t left = room - static_cast<size_t>(out - text);
        int n = j > i ? std::snprintf(out, left, "%d-%d,", pages[i] + 1, pages[j] + 1)
                      : std::snprintf(out, left, "%d,", pages[i] + 1);
        out += n > 0 ? n : 0;
        i = j + 1;
    }
    if (out > text)
        out--; // the last comma
    *out = 0;
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// The dictionary

IPDict* ipDocLookupPrivateDict(IPDoc* doc)
{
    // The form for questions that must not alter the document: a missing dictionary gives null and
    // is not created.
    return doc ? ipDictGetQuietDict(doc->catalog, kPrivateKey) : nullptr;
}

int ipDocHasPrivateDict(IPDoc* doc)
{
    return ipDocLookupPrivateDict(doc) ? 1 : 0;
}

// Returns the existing dictionary or creates one in the catalogue, so a call may change the
// document. A new one starts with the identity and language already held in the document's fields,
// which keeps later load calls from losing them.
IPDict* ipDocGetPrivateDict(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return nullptr;
    if (IPDict* found = ipDictGetQuietDict(doc->catalog, kPrivateKey))
        return found;
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    IPObj value;
    if (putValue(doc->catalog, kPrivateKey, *ipObjSetDict(dict, &value)))
        return nullptr;
    // The stored value is the dictionary itself (same arena).
    dict = ipDictGetQuietDict(doc->catalog, kPrivateKey);
    if (!dict)
        return nullptr;
    // The scan is bounded by the field's size, so it does not depend on a closing zero. An empty
    // identity is not stored.
    int uidLength = static_cast<int>(strnlen(doc->docUid, sizeof doc->docUid - 1));
    if (uidLength && putBytes(doc, dict, "DocUid", doc->docUid, uidLength))
        return nullptr;
    if (doc->targetLang) {
        // The longest int, -2147483648, takes 11 characters and the closing zero, so 16 bytes are
        // enough.
        char number[16];
        int n = std::snprintf(number, sizeof number, "%d", doc->targetLang);
        if (putBytes(doc, dict, "TargetLang", number, n))
            return nullptr;
    }
    return dict;
}

int ipDocSetPrivateString(IPDoc* doc, const char* key, const char* utf8)
{
    // Missing arguments count as nothing to do and return 0, not an error.
    if (!doc || !key || !utf8)
        return 0;
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    return putBytes(doc, dict, key, utf8, static_cast<int>(std::strlen(utf8)));
}

// The result is a heap copy that the caller frees, also when it is the default text. Null is thus
// left for missing arguments or a failed allocation, while an absent entry without a default gives
// an empty text.
char* ipDocGetPrivateString(IPDoc* doc, const char* key, const char* defaultText)
{
    if (!doc || !key)
        return nullptr;
    IPObj* v = ipDictGetQuietStr(ipDocGetPrivateDict(doc), key, IPOBJ_STRING);
    if (!v || !v->v.string)
        return olkStrdup(defaultText ? defaultText : "");
    int n = ipStringGetLength(v->v.string);
    if (n < 0)
        n = 0;
    auto* copy = static_cast<char*>(olkmalloc(static_cast<size_t>(n) + 1, "ipDocGetPrivateString"));
    if (!copy)
        return nullptr;
    std::memcpy(copy, ipStringGetData(v->v.string), static_cast<size_t>(n));
    copy[n] = 0;
    return copy;
}

const char* ipDocLoadDocUid(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    IPObj* v = ipDictGetQuietStr(ipDocGetPrivateDict(doc), "DocUid", IPOBJ_STRING);
    if (v && v->v.string) {
        int n = ipStringGetLength(v->v.string);
        // A stored identity longer than the limit is ignored as a whole, not cut, because a
        // shortened one would no longer identify the same document. The field then keeps its
        // earlier content.
        if (n >= 0 && n <= IP_DOC_UID_MAX)
            copyText(doc->docUid, sizeof doc->docUid, v->v.string);
    }
    return doc->docUid[0] ? doc->docUid : nullptr;
}

void ipDocRemoveDocUid(IPDoc* doc)
{
    if (!doc)
        return;
    // Looks without creating, and uses ipNameLookup in place of ipNameIntern, so removing an
    // absent entry adds neither a dictionary nor a name.
    if (IPDict* dict = ipDocLookupPrivateDict(doc)) {
        if (IPName* atom = ipNameLookup("DocUid"))
            if (ipDictFindEntry(dict, atom))
                ipDictDelete(dict, atom);
    }
    // The field has to be cleared as well; otherwise ipDocGetPrivateDict would write the old
    // identity into the next dictionary it creates.
    std::memset(doc->docUid, 0, sizeof doc->docUid);
}

int ipDocLoadTargetLang(IPDoc* doc)
{
    if (!doc)
        return 0;
    // Stays 0 when the entry is missing or unreadable, and that 0 also replaces the document's
    // field below.
    int value = 0;
    IPObj* v = ipDictGetQuietStr(ipDocGetPrivateDict(doc), "TargetLang", IPOBJ_STRING);
    if (v && v->v.string) {
        char text[32];
        copyText(text, sizeof text, v->v.string);
        const char* p = text;
        // std::from_chars skips neither blanks nor a plus sign, so this is done first. It stops at
        // the first character that is not a digit: " +7x" gives 7.
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '+')
            p++;
        if (std::from_chars(p, text + std::strlen(text), value).ec != std::errc())
            value = 0;
    }
    doc->targetLang = value;
    return value;
}

IChar* ipDocGetServerUrl(IPDoc* doc)
{
    // A missing entry arrives as an empty text, and both cases end as null, so callers need a
    // single test for "no server".
    char* url = ipDocGetPrivateString(doc, "ServerUrl", nullptr);
    if (!url)
        return nullptr;
    IChar* text = url[0] ? utf8toistrAlloc(url) : nullptr;
    std::free(url);
    return text;
}

// ---------------------------------------------------------------------------
// The change list

IPArray* ipDocGetChangeList(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    IPObj* v = ipDictGetQuietStr(ipDocGetPrivateDict(doc), "Changes", IPOBJ_ARRAY);
    return v ? v->v.array : nullptr;
}

// The number the next record would get: 1 for a document without a list, 4 when three items exist.
// Null items count, since they hold the place of a change number.
int ipDocGetChangeNumber(IPDoc* doc)
{
    IPArray* changes = ipDocGetChangeList(doc);
    return changes ? ipArrayGetCount(changes) + 1 : 1;
}

// Parses the page text into 0-based indices in a heap array the caller frees. "1,3-5" is counted
// as 1 + 3 = 4 entries and gives 0, 2, 3, 4. Null comes back for an empty result as well as for an
// error, so the error state tells them apart.
int* makeArrayFromChangeList(const char* text, int* count)
{
    if (count)
        *count = 0;
    if (!text || !count)
        return nullptr;
    // First pass: how many indices the text gives (bounded).
    long long total = 0;
    // Counting stops once the limit is passed, so a huge range costs no more than one addition.
    // This pass must parse exactly like the second one, because its total sizes the array.
    for (const char* p = text; *p && total <= IP_CHANGE_INDICES_MAX;) {
        int first = readNumber(&p);
        int last = first;
        if (*p == '-') {
            p++;
            last = readNumber(&p);
        }
        // A reversed range such as "7-3" adds nothing here and makes the second pass's loop run
        // zero times.
        if (last >= first)
            total += static_cast<long long>(last) - first + 1;
        while (*p && (*p < '0' || *p > '9'))
            p++;
    }
    if (total > IP_CHANGE_INDICES_MAX) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Change list too long");
        return nullptr;
    }
    if (total == 0)
        return nullptr;
    auto* pages
        = static_cast<int*>(olkcallocArray(static_cast<size_t>(total), sizeof(int), "makeArrayFromChangeList"));
    if (!pages)
        return nullptr;
    int n = 0;
    for (const char* p = text; *p;) {
        int first = readNumber(&p);
        int last = first;
        if (*p == '-') {
            p++;
            last = readNumber(&p);
        }
        // k is a long long because last can be the largest int, and an int counter would overflow
        // on the step past it.
        for (long long k = first; k <= last; ++k)
            pages[n++] = static_cast<int>(k - 1);
        while (*p && (*p < '0' || *p > '9'))
            p++;
    }
    *count = n;
    return pages;
}

// edited holds one flag per page, counted from 0. The record belonging to the document's change
// number is created when needed, and the flagged pages are merged into those it already lists.
// Nothing is recorded for change number 0 or when saving as final.
int ipDocAddChangeInfoPages(IPDoc* doc, const uint8_t* edited, int pageCount)
{
    if (!doc || doc->changeNumber == 0 || ipGetSaveAsFinal())
        return 0;
    // Unusable page data is treated as no edited pages; the record is still created and its
    // earlier pages are kept.
    if (pageCount < 0 || (pageCount > 0 && !edited))
        pageCount = 0;
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    IPArray* changes = ipDocGetChangeList(doc);
    if (!changes) {
        // An array holding one null item (made with its items zeroed: null).
        changes = ipArrayCreateInArena(doc, 1, doc->arena);
        if (!changes)
            return olkGetError();
        IPObj value;
        if (int rc = putValue(dict, "Changes", *ipObjSetArray(changes, &value)))
            return rc;
        changes = ipDocGetChangeList(doc);
        if (!changes)
            return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No change list");
    }
    // Change numbers count from 1 and list items from 0. For number 3 and a list of one item, two
    // null items are appended so that index 2 exists.
    int index = doc->changeNumber - 1;
    while (ipArrayGetCount(changes) <= index) {
        IPObj null;
        ipObjSetNull(&null);
        if (int rc = ipArrayAppend(changes, &null))
            return rc;
    }
    IPDict* record = changeRecord(changes, index);
    // Date and user are set when the record is created, so later saves under the same change
    // number extend its pages but leave both unchanged.
    if (!record) {
        record = ipDictCreateIndirect(doc);
        if (!record || ipDictSetDateNow(record, "ModDate"))
            return olkGetError();
        const char* user = ipGetUserName();
        if (int rc
            = putBytes(doc, record, "User", user ? user : "", user ? static_cast<int>(std::strlen(user)) : 0))
            return rc;
        // The record is an indirect object and the list stores a reference to it, in place of the
        // null item that kept its position.
        IPObj ref;
        if (int rc = ipArrayPut(changes, index, ipObjSetRef(ipDictGetObjRef(record), &ref)))
            return rc;
    }

    int previousCount = 0;
    int* previous = nullptr;
    if (IPObj* pages = ipDictGetQuietStr(record, "Pages", IPOBJ_STRING); pages && pages->v.string) {
        int n = ipStringGetLength(pages->v.string);
        char* text
            = static_cast<char*>(olkmalloc(static_cast<size_t>(n < 0 ? 0 : n) + 1, "ipDocAddChangeInfo"));
        if (!text)
            return olkGetError();
        // The stored bytes need not end with a zero, so they are copied and closed before the
        // parser sees them.
        std::memcpy(text, ipStringGetData(pages->v.string), static_cast<size_t>(n < 0 ? 0 : n));
        text[n < 0 ? 0 : n] = 0;
        previous = makeArrayFromChangeList(text, &previousCount);
        std::free(text);
        if (!previous && olkGetError() == OLK_E_LIMIT)
            olkClearError(); // an absurd old list is replaced by this opening's pages
    }
    // Each merged entry comes from a page flag or an old entry, so the sum of both counts is
    // enough. At least one element is requested so that an empty merge is not taken for a failed
    // allocation.
    size_t room = static_cast<size_t>(pageCount) + static_cast<size_t>(previousCount);
    int* merged = static_cast<int*>(olkcallocArray(room ? room : 1, sizeof(int), "ipDocAddChangeInfo"));
    if (!merged) {
        std::free(previous);
        return olkGetError();
    }
    int m = 0;
    int j = 0;
    for (int i = 0; i < pageCount; ++i) {
        // Merges two ascending sequences. With old pages 0 and 4 and flags on 0 and 2, the old 0
        // goes in first and the flag for 0 is dropped as a duplicate; 2 follows, and the loop
        // after this one adds 4. The stored text becomes "1,3,5".
        while (j < previousCount && previous[j] <= i)
            merged[m++] = previous[j++];
        if (edited[i] && (m == 0 || merged[m - 1] != i))
            merged[m++] = i;
    }
    while (j < previousCount)
        merged[m++] = previous[j++];
    std::free(previous);

    int rc = 0;
    // With no pages at all the record is left without a "Pages" entry, or with the one it had.
    if (m > 0) {
        char* text = formatPages(merged, m);
        rc = text ? putBytes(doc, record, "Pages", text, static_cast<int>(std::strlen(text))) : olkGetError();
        std::free(text);
    }
    std::free(merged);
    return rc;
}

// out must have room for IP_CHANGE_PAGES_SIZE bytes. It is set to an empty text first, so a
// missing record or entry still leaves something valid to show.
void ipChangeGetPagesText(char* out, IPArray* changes, int index)
{
    if (!out)
        return;
    out[0] = 0;
    IPObj* v = ipDictGetQuietStr(changeRecord(changes, index), "Pages", IPOBJ_STRING);
    if (!v || !v->v.string)
        return;
    int n = ipStringGetLength(v->v.string);
    if (n >= IP_CHANGE_PAGES_SIZE) {
        std::memcpy(out, ipStringGetData(v->v.string), 96);
        // A text too long to fit is shown by its first 96 bytes and three dots; the fourth byte
        // copied is the closing zero, 100 bytes in total. The page list is plain ASCII, so the cut
        // needs no care for UTF-8.
        std::memcpy(out + 96, "...", 4);
        return;
    }
    copyText(out, IP_CHANGE_PAGES_SIZE, v->v.string);
}

void ipChangeGetUser(char* out, IPArray* changes, int index)
{
    if (!out)
        return;
    out[0] = 0;
    IPDict* record = changeRecord(changes, index);
    // Accepts a value of another type on purpose of the two outcomes below: no entry leaves the
    // text empty, while an entry without usable text shows "(unknown)". ipDocAddChangeInfoPages
    // stores an empty user when none is known.
    IPObj* v = ipDictGetQuietStr(record, "User", -1);
    if (!v)
        return;
    if (v->type == IPOBJ_STRING && v->v.string)
        copyText(out, IP_CHANGE_TEXT_SIZE, v->v.string);
    if (!out[0])
        olkStrncpy(out, "(unknown)", IP_CHANGE_TEXT_SIZE - 1);
}

void ipChangeGetDate(char* out, IPArray* changes, int index)
{
    if (!out)
        return;
    out[0] = 0;
    IPObj* v = ipDictGetQuietStr(changeRecord(changes, index), "ModDate", IPOBJ_STRING);
    if (!v || !v->v.string)
        return;
    // The date string is copied out first because the formatter is given a closed C text, and an
    // empty one is not formatted at all.
    char date[IP_CHANGE_TEXT_SIZE];
    copyText(date, sizeof date, v->v.string);
    if (date[0])
        olkPDFDateFormat(out, ipGStr("%X, %a/%b/%d, %Y"), date);
}

// ---------------------------------------------------------------------------
// Structure-valid flag

int ipDocIsStructureValid(IPDoc* doc)
{
    return doc ? doc->structureValid : 0;
}

int ipDocWasStructureInvalidated(IPDoc* doc)
{
    return doc ? doc->structureInvalidated : 0;
}

void ipDocSetStructureValid(IPDoc* doc, int flag)
{
    if (!doc)
        return;
    // The mark is set when a valid structure becomes invalid and is not reset here, so
    // ipDocWasStructureInvalidated still answers yes after the flag is set to valid again.
    if (!flag && doc->structureValid)
        doc->structureInvalidated = 1;
    doc->structureValid = flag;
}

// ---------------------------------------------------------------------------
// Guides and grid

void ipDocLoadGuideSettings(IPDoc* doc)
{
    if (!doc)
        return;
    // Defaults go in first, and an entry of the right type then replaces them, so an absent or
    // mistyped entry leaves a usable grid.
    doc->gridSpacing = 72.0f;
    doc->gridDivisions = 8;
    IPDict* dict = ipDocGetPrivateDict(doc);
    IPObj* v = ipDictGetQuietStr(dict, "ShowGuides", IPOBJ_BOOL);
    doc->showGuides = v ? v->v.i : 0;
    v = ipDictGetQuietStr(dict, "SnapToGrid", IPOBJ_BOOL);
    doc->snapToGrid = v ? v->v.i : 0;
    v = ipDictGetQuietStr(dict, "ShowGrid", IPOBJ_BOOL);
    ipDocSetShowGrid(doc, v ? v->v.i : 0);
    if ((v = ipDictGetQuietStr(dict, "GridDivisions", IPOBJ_INT)))
        doc->gridDivisions = v->v.i;
    // Only a real counts: an integer spacing is not accepted.
    if ((v = ipDictGetQuietStr(dict, "GridSpacing", IPOBJ_REAL)))
        doc->gridSpacing = v->v.r;
    // Absent entries are normal here, so no error is left for the caller. An error pending from
    // before the call is cleared too.
    olkClearError();
}

int ipDocStoreGuideSettings(IPDoc* doc)
{
    if (!doc)
        return 0;
    // Unlike the setters below, which change just the document's fields, this puts the settings
    // into the dictionary. It stops at the first failure, keeping what was already stored.
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    IPObj value;
    if (int rc = putBool(dict, "ShowGuides", doc->showGuides))
        return rc;
    if (int rc = putBool(dict, "SnapToGrid", doc->snapToGrid))
        return rc;
    if (int rc = putBool(dict, "ShowGrid", doc->showGrid))
        return rc;
    // Must be stored as a real even for a whole number such as 72, because ipDocLoadGuideSettings
    // does not accept an integer spacing.
    if (int rc = putValue(dict, "GridSpacing", *ipObjSetReal(doc->gridSpacing, &value)))
        return rc;
    return putValue(dict, "GridDivisions", *ipObjSetInt(doc->gridDivisions, &value));
}

void ipDocSetShowGuides(IPDoc* doc, int value)
{
    if (doc)
        doc->showGuides = value;
}

int ipDocGetShowGuides(IPDoc* doc)
{
    return doc ? doc->showGuides : 0;
}

void ipDocSetSnapToGrid(IPDoc* doc, int value)
{
    if (doc)
        doc->snapToGrid = value;
}

int ipDocGetSnapToGrid(IPDoc* doc)
{
    return doc ? doc->snapToGrid : 0;
}

void ipDocSetShowGrid(IPDoc* doc, int flag)
{
    if (!doc)
        return;
    // The grid objects of loaded pages follow the flag once pages carry them.
    doc->showGrid = flag;
}

int ipDocGetShowGrid(IPDoc* doc)
{
    return doc ? doc->showGrid : 0;
}

void ipDocSetGrid(IPDoc* doc, int divisions, float spacing)
{
    if (!doc)
        return;
    doc->gridDivisions = divisions;
    doc->gridSpacing = spacing;
}

// Without a document the default spacing is returned and *divisions is left untouched, so the
// caller should give it a value beforehand.
float ipDocGetGrid(IPDoc* doc, int* divisions)
{
    if (!doc)
        return 72.0f;
    if (divisions)
        *divisions = doc->gridDivisions;
    return doc->gridSpacing;
}

// ---------------------------------------------------------------------------
// Display units, locking and restrictions

int ipDocSetDisplayUnits(IPDoc* doc, const char* unit)
{
    if (!doc || !unit)
        return 0;
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    IPObj value;
    // The unit is kept as a name, not a string. The result is checked for a real name atom before
    // it goes into the dictionary.
    if (!ipObjSetName(unit, &value) || value.type != IPOBJ_NAME || !value.v.name)
        return OLK_ERROR_OR(OLK_E_SYNTAX, "Invalid unit name");
    return putValue(dict, "DisplayUnits", value);
}

int ipDocIsLockingAllowed(IPDoc* doc)
{
    if (!doc)
        return 0;
    IPObj* v = ipDictGetQuietStr(ipDocGetPrivateDict(doc), "LimitLocking", IPOBJ_BOOL);
    // The entry states the opposite of the question: true means locking is limited. A missing
    // entry therefore means allowed.
    return v && v->v.i ? 0 : 1;
}

int ipDocSetLockingAllowed(IPDoc* doc, int allowed)
{
    if (!doc)
        return 0;
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No private dictionary");
    // The flag is inverted to match: allowed 0 stores true, and ipDocIsLockingAllowed then returns
    // 0.
    return putBool(dict, "LimitLocking", !allowed);
}

IPDict* ipDocGetUserRestrictions(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    IPDict* dict = ipDocGetPrivateDict(doc);
    if (!dict)
        return nullptr;
    if (IPDict* found = ipDictGetQuietDict(dict, "UserRestrictions"))
        return found;
    // Created as an indirect object and stored by reference. Since this changes the document, the
    // functions that just ask use the lookup path instead.
    IPDict* restrictions = ipDictCreateIndirect(doc);
    if (!restrictions)
        return nullptr;
    IPObj ref;
    if (putValue(dict, "UserRestrictions", *ipObjSetRef(ipDictGetObjRef(restrictions), &ref)))
        return nullptr;
    return restrictions;
}

int ipDocGetRestriction(IPDoc* doc, const char* name)
{
    if (!doc || !name)
        return 0;
    // A question does not create the restrictions dictionary.
    IPObj* v = ipDictGetQuietStr(ipDictGetQuietDict(ipDocLookupPrivateDict(doc), "UserRestrictions"), name, IPOBJ_BOOL);
    return v && v->v.i ? 1 : 0;
}

int ipDocSetRestriction(IPDoc* doc, const char* name, int flag)
{
    if (!doc || !name)
        return 0;
    // Brought to 0 or 1 so that it compares with the result of ipDocGetRestriction; a flag of 5
    // would otherwise differ from a stored true.
    flag = flag ? 1 : 0;
    // An unchanged value ends here, so clearing a restriction that was not set creates no
    // dictionary and does not mark the document as modified.
    if (ipDocGetRestriction(doc, name) == flag)
        return 0;
    IPDict* restrictions = ipDocGetUserRestrictions(doc);
    if (!restrictions)
        return OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "No restrictions dictionary");
    if (int rc = putBool(restrictions, name, flag))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

int ipDocIsTemplate(IPDoc* doc)
{
    IPDict* restrictions = ipDictGetQuietDict(ipDocLookupPrivateDict(doc), "UserRestrictions");
    // The presence of the entry decides, whatever its type or value: a "Template" of false still
    // makes the document a template.
    return ipDictGetQuietStr(restrictions, "Template", -1) ? 1 : 0;
}

void ipDocClearTemplate(IPDoc* doc)
{
    IPDict* restrictions = ipDictGetQuietDict(ipDocLookupPrivateDict(doc), "UserRestrictions");
    IPName* atom = ipNameLookup("Template");
    // Deletes the entry, as setting it to false would not be enough for ipDocIsTemplate.
    if (restrictions && atom && ipDictFindEntry(restrictions, atom))
        ipDictDelete(restrictions, atom);
}

int ipDocHasRestrictions(IPDoc* doc)
{
    IPDict* restrictions = ipDictGetQuietDict(ipDocLookupPrivateDict(doc), "UserRestrictions");
    for (IPDictEntry* e = ipDictFirstEntry(restrictions); e; e = ipDictNextEntry(e)) {
        // "Template" shares the dictionary but marks a kind of document, so it does not count as a
        // restriction.
        if (std::strcmp(ipDictEntryGetKey(e), "Template") == 0)
            continue;
        IPObj* v = ipDictEntryGetValue(e);
        // Walking the entries gives the stored values as they are, so a reference is followed here
        // before its type is tested. Only a boolean that is true counts.
        if (v->type == IPOBJ_REF)
            v = ipDocResolveRef(doc, v->v.ref);
        if (v && v->type == IPOBJ_BOOL && v->v.i)
            return 1;
    }
    return 0;
}
