// Page labels.
#include "ippagelabel.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipnumtree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Null covers a missing document, a missing catalogue and a missing or unusable entry alike, so
// callers test one pointer.
IPDict* labelsRoot(IPDoc* doc)
{
    return doc && doc->catalog ? ipDictGetQuietDict(doc->catalog, "PageLabels") : nullptr;
}

// The pairs of a number tree's leaves, in tree order, each node once.
std::vector<std::pair<int, IPObj>> leafPairs(IPDict* root)
{
    std::vector<std::pair<int, IPObj>> out;
    std::unordered_set<IPDict*> seen;
    std::vector<std::pair<IPDict*, int>> stack {{root, 0}};
    while (!stack.empty()) {
        // The depth limit bounds a very deep tree, and the seen set ends a walk through a node
        // that is its own descendant or is shared by two parents.
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node || depth > IP_TREE_MAX_DEPTH || !seen.insert(node).second)
            continue;
        if (IPArray* nums = ipDictGetQuietArray(node, "Nums")) {
            // A key without a value at the end of the array is left out, as are pairs whose key is
            // not a direct integer.
            for (int i = 0; i + 1 < nums->count; i += 2)
                if (nums->items[i].type == IPOBJ_INT)
                    out.emplace_back(nums->items[i].v.i, nums->items[i + 1]);
        }
        if (IPArray* kids = ipDictGetQuietArray(node, "Kids")) {
            // Kids are pushed last to first because the stack pops the newest entry, so the first
            // kid is walked first and the pairs come out in tree order.
            for (int i = kids->count - 1; i >= 0; i--) {
                IPObj* kid = ipArrayGet(kids, i);
                if (kid && kid->type == IPOBJ_DICT)
                    stack.emplace_back(kid->v.dict, depth + 1);
            }
        }
    }
    olkClearError();
    return out;
}

// A tree with Kids becomes one root holding every pair in its Nums.
int flatten(IPDoc* doc, IPDict* root)
{
    // A root without Kids already holds its pairs itself and is left untouched.
    if (!ipDictFindEntryStr(root, "Kids"))
        return 0;
    std::vector<std::pair<int, IPObj>> pairs = leafPairs(root);
    // The sort must be stable: equal keys stay in tree order, which decides whose value survives
    // below. Keys 5, 0, 5 become 0, 5, with the value of the 5 met first.
    std::stable_sort(pairs.begin(), pairs.end(),
        [](const std::pair<int, IPObj>& a, const std::pair<int, IPObj>& b) { return a.first < b.first; });
    IPArray* nums = ipArrayCreate(doc, 0);
    if (!nums)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (size_t i = 0; i < pairs.size(); i++) {
        if (i > 0 && pairs[i].first == pairs[i - 1].first)
            continue; // a key met twice keeps its first value
        if (int rc = ipArrayAppend(nums, ipObjSetInt(pairs[i].first, &v)))
            return rc;
        if (int rc = ipArrayAppend(nums, &pairs[i].second))
            return rc;
    }
    // Root is not changed until the new array is complete, so a failure while filling it leaves
    // the tree as it was.
    ipDictDelete(root, ipNameIntern("Kids"));
    if (ipDictFindEntryStr(root, "Limits"))
        ipDictDelete(root, ipNameIntern("Limits"));
    return ipDictPut(root, ipNameIntern("Nums"), ipObjSetArray(nums, &v));
}

// Appends text as units, keeping at most IP_PAGE_LABEL_MAX units in all and
// never ending on the first half of a surrogate pair.
void appendUnits(std::u16string& out, const IChar* text, size_t n)
{
    for (size_t i = 0; i < n && out.size() < IP_PAGE_LABEL_MAX; i++) {
        IChar c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A first half needs room for two units and a second unit to read. Lacking either, the
            // copy stops here, one unit short of the limit if need be.
            if (out.size() + 2 > IP_PAGE_LABEL_MAX || i + 1 >= n)
                break;
            out += c;
            out += text[++i];
            continue;
        }
        out += c;
    }
}

// Widens each byte to one unit, under the same overall limit as appendUnits, so a long prefix can
// crowd out some or all of the number.
void appendAscii(std::u16string& out, const std::string& text)
{
    for (char c : text) {
        if (out.size() >= IP_PAGE_LABEL_MAX)
            break;
        out += static_cast<IChar>(static_cast<unsigned char>(c));
    }
}

// The buffer has the full label size whatever the length of text. The copy has no check of its
// own: it relies on text having been built by the append helpers, which stop at IP_PAGE_LABEL_MAX.
// The caller owns the result, null if allocation fails.
IChar* heapCopy(const std::u16string& text)
{
    auto* out
        = static_cast<IChar*>(olkcallocArray(IP_PAGE_LABEL_MAX + 1, sizeof(IChar), "ipPageLabelGetStr"));
    if (!out)
        return nullptr;
    std::copy(text.begin(), text.end(), out);
    return out;
}

// The number of a label in its style, "" without a style.
std::string numberText(const char* style, long long n)
{
    if (!style || !*style)
        return "";
    char c = style[0];
    // Roman numerals and letters have no form for zero or negative numbers, so those drop through
    // to plain decimal, as does any other style name. The cap keeps the narrowing to int in range.
    if ((c == 'R' || c == 'r') && n >= 1) {
        char buffer[32];
        if (const char* roman = olkRomanNumeral(static_cast<int>(std::min<long long>(n, 4000000)), buffer)) {
            std::string text = roman;
            for (char& ch : text)
                ch = c == 'R' ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
                              : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return text;
        }
    } else if ((c == 'A' || c == 'a') && n >= 1 && n <= 0x7fffffff) {
        char* letters = alphaIndexStr(static_cast<int>(n));
        std::string text = letters ? letters : "";
        std::free(letters);
        if (c == 'a')
            for (char& ch : text)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    }
    return std::to_string(n);
}

} // namespace

// Letters repeat rather than count in base 26: 1 is A, 26 is Z, 27 is AA, and 28 is BB, since 27 /
// 26 + 1 gives 2 copies and 27 % 26 picks B. Below 1 the result is an empty string. The caller
// releases it with free.
char* alphaIndexStr(int n)
{
    auto* out = static_cast<char*>(olkcalloc(IP_PAGE_LABEL_MAX + 1, "alphaIndexStr"));
    if (!out || n < 1)
        return out;
    int repeat = std::min((n - 1) / 26 + 1, IP_PAGE_LABEL_MAX);
    std::memset(out, 'A' + (n - 1) % 26, static_cast<size_t>(repeat));
    return out;
}

// Finds the label range that covers a page, which may begin on an earlier page. That first page
// goes to rangeStart, since the label's number depends on the distance from it. On a null result
// rangeStart is 0.
IPDict* ipDocGetLabelDict(IPDoc* doc, int pageIndex, int* rangeStart)
{
    if (rangeStart)
        *rangeStart = 0;
    IPDict* root = labelsRoot(doc);
    if (!root || pageIndex < 0)
        return nullptr;
    OLKErrorState before;
    // A page without a label is an ordinary outcome, so the error state from before the lookup is
    // put back.
    olkErrorSave(&before);
    IPObj* value = nullptr;
    int key = 0;
    ipNumTreeGet(root, pageIndex, &value, &key);
    olkErrorRestore(&before);
    if (value && value->type == IPOBJ_REF)
        value = ipDocResolveRef(doc, value->v.ref);
    if (!value || value->type != IPOBJ_DICT || key > pageIndex)
        return nullptr;
    if (rangeStart)
        *rangeStart = key;
    return value->v.dict;
}

IPDict* ipPageGetLabelDict(IPPage* page, int* rangeStart)
{
    return page ? ipDocGetLabelDict(ipPageGetDoc(page), ipPageGetPageNum(page), rangeStart) : nullptr;
}

// Builds the prefix followed by the number. A null label gives an empty string, and a label
// without a style gives its prefix alone.
IChar* ipPageLabelGetStr(IPDict* label, int rangeStart, int pageIndex)
{
    std::u16string text;
    if (label) {
        IPObj* st = ipDictGetQuietStr(label, "St", IPOBJ_INT);
        // With St 5 and a range starting at page index 10, page index 12 gets 5 + 12 - 10 = 7. The
        // sum is done in long long because a large St plus the offset can exceed an int.
        long long n = (st ? st->v.i : 1) + static_cast<long long>(pageIndex) - rangeStart;
        if (IPObj* prefix = ipDictGetQuietStr(label, "P", IPOBJ_STRING)) {
            IChar* decoded = ipStringDecodeText(prefix->v.string);
            if (decoded)
                appendUnits(text, decoded, istrlen(decoded));
            std::free(decoded);
        }
        IPObj* style = ipDictGetQuietStr(label, "S", IPOBJ_NAME);
        appendAscii(text, numberText(style ? ipNameGetStr(style->v.name) : nullptr, n));
    }
    olkClearError();
    return heapCopy(text);
}

// A page that no range covers is labelled with its one-based position, so index 0 reads "1".
IChar* ipDocGetPageLabelText(IPDoc* doc, int pageIndex)
{
    int start = 0;
    IPDict* label = ipDocGetLabelDict(doc, pageIndex, &start);
    if (label)
        return ipPageLabelGetStr(label, start, pageIndex);
    std::u16string text;
    appendAscii(text, std::to_string(static_cast<long long>(pageIndex) + 1));
    return heapCopy(text);
}

// Reads the pair at position i, not the range covering page i, and looks just in the root's own
// Nums. Returns 1 when the pair has a dictionary value, otherwise 0 with start and st left as the
// caller set them.
int ipDocGetPageLabelRange(IPDoc* doc, int i, int* start, int* st, IChar** prefix, IPName** style)
{
    if (prefix)
        *prefix = nullptr;
    if (style)
        *style = nullptr;
    IPDict* root = labelsRoot(doc);
    IPArray* nums = root ? ipDictGetQuietArray(root, "Nums") : nullptr;
    // With 4 items, i = 1 needs index 3 and passes, while i = 2 needs index 5 and fails. The
    // product is taken in long long so a huge i cannot wrap.
    if (!nums || i < 0 || 2LL * i + 1 >= nums->count)
        return 0;
    IPObj* key = &nums->items[2 * i];
    IPObj* value = ipArrayGet(nums, 2 * i + 1);
    olkClearError();
    if (!value || value->type != IPOBJ_DICT)
        return 0;
    if (start && key->type == IPOBJ_INT)
        *start = key->v.i;
    IPObj* s = ipDictGetQuietStr(value->v.dict, "St", IPOBJ_INT);
    if (st)
        *st = s ? s->v.i : 1;
    IPObj* p = ipDictGetQuietStr(value->v.dict, "P", IPOBJ_STRING);
    if (prefix && p)
        *prefix = ipString2ichar(p->v.string);
    IPObj* name = ipDictGetQuietStr(value->v.dict, "S", IPOBJ_NAME);
    // The name still belongs to the label dictionary; it is handed out without a copy.
    if (style && name)
        *style = name->v.name;
    return 1;
}

// Creates or rewrites the range that begins exactly at page index key. Both entry and number tree
// are made when absent, and S, St and P are all replaced, so nothing of an earlier label at that
// key remains in them.
int ipDocSetPageLabel(IPDoc* doc, int key, int st, const IChar* prefix, const char* style)
{
    if (!doc || !doc->catalog)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No catalogue");
    if (key < 0)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    IPObj v;
    IPDict* root = labelsRoot(doc);
    if (!root) {
        root = ipDictCreate(doc);
        if (!root)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(doc->catalog, ipNameIntern("PageLabels"), ipObjSetDict(root, &v)))
            return rc;
        // Fetched again so that the edits below reach the dictionary the catalogue now holds.
        root = labelsRoot(doc);
    }
    // Flattening first means the search below has one array to scan instead of a tree.
    if (int rc = flatten(doc, root))
        return rc;
    IPArray* nums = ipDictGetQuietArray(root, "Nums");
    if (!nums) {
        nums = ipArrayCreate(doc, 0);
        // A new Nums starts with an empty label at key 0, so pages ahead of a later key still
        // belong to a range. Setting key 4 in an unlabelled document leaves pages 0 to 3 with
        // empty labels.
        IPDict* first = nums ? ipDictCreate(doc) : nullptr;
        if (!first || ipArrayAppend(nums, ipObjSetInt(0, &v)) || ipArrayAppend(nums, ipObjSetDict(first, &v))
            || ipDictPut(root, ipNameIntern("Nums"), ipObjSetArray(nums, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        nums = ipDictGetQuietArray(root, "Nums");
    }
    IPDict* label = nullptr;
    for (int i = 0; i + 1 < nums->count; i += 2) {
        if (nums->items[i].type != IPOBJ_INT)
            break;
        IPObj* value = ipArrayGet(nums, i + 1);
        if (!value || value->type != IPOBJ_DICT)
            break;
        // The match must be exact. ipDocGetLabelDict would also return a range that starts
        // earlier, and editing that one would relabel its pages too.
        if (nums->items[i].v.i == key) {
            label = value->v.dict;
            break;
        }
    }
    olkClearError();
    if (!label) {
        label = ipDictCreate(doc);
        if (!label)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipNumTreePut(root, key, ipObjSetDict(label, &v)))
            return rc;
        // A root holding its pairs itself has no Limits.
        if (ipDictFindEntryStr(root, "Limits") && !ipDictFindEntryStr(root, "Kids"))
            ipDictDelete(root, ipNameIntern("Limits"));
        // The tree keeps its own copy of a direct value.
        int found = 0;
        IPObj* stored = nullptr;
        if (ipNumTreeGet(root, key, &stored, &found) != 0 || !stored || stored->type != IPOBJ_DICT)
            return olkErrorOr(OLK_E_CREATE_FAILED);
        label = stored->v.dict;
    }
    int rc = 0;
    if (style && *style)
        rc = ipDictPut(label, ipNameIntern("S"), ipObjSetName(style, &v));
    else
        ipDictDelete(label, ipNameIntern("S"));
    // A start below 1 is stored as 1. From here on each step runs only if rc is still 0, so the
    // first failure is the one returned.
    if (!rc)
        rc = ipDictPut(label, ipNameIntern("St"), ipObjSetInt(st > 0 ? st : 1, &v));
    // A null prefix removes P, whereas an empty one is stored as an empty string.
    if (!rc && prefix) {
        IPString* s = ipStringCreatePDFText(doc->arena, prefix, static_cast<int>(istrlen(prefix)));
        rc = s ? ipDictPut(label, ipNameIntern("P"), ipObjSetString(s, &v)) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else if (!rc) {
        ipDictDelete(label, ipNameIntern("P"));
    }
    if (!rc)
        ipDocSetModified(doc);
    return rc;
}

// Removes the range that starts at key. A document without labels, or without that key, counts as
// success and returns 0.
int ipDocDeletePageLabel(IPDoc* doc, int key)
{
    IPDict* root = labelsRoot(doc);
    if (!root)
        return 0;
    if (int rc = flatten(doc, root))
        return rc;
    IPArray* nums = ipDictGetQuietArray(root, "Nums");
    if (!nums)
        return 0;
    for (int i = 0; i + 1 < nums->count; i += 2) {
        if (nums->items[i].type == IPOBJ_INT && nums->items[i].v.i == key) {
            // The value goes before its key: deleting the key first would shift the value down to
            // i and put the next pair's key at i + 1.
            if (int rc = ipArrayDelete(nums, i + 1))
                return rc;
            if (int rc = ipArrayDelete(nums, i))
                return rc;
            ipDocSetModified(doc);
            return 0;
        }
    }
    return 0;
}
