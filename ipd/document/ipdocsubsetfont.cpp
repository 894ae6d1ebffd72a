// The save's font step: which fonts of the pages being written need work,
// the characters each shows there, then per font: installed TrueType fonts
// subset (and swapped into their pages), other installed fonts marked
// OrlecFont, standard-metric Type 1 and CFF fonts given the Widths the text
// was laid out with. Fonts that came with the document are left alone on an
// ordinary save.
//
// It loads pages, so it sits with the document code.
#include "ipsubsetfont.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One sighting of a font on a page. The same pair may be recorded more than once;
// ipDocCollectSubsetFonts merges the sightings into one request per font.
struct Occurrence {
    IPFont* font;
    int32_t page;
    // Sends the font to rewriteWidths instead of the subsetter, and keeps its characters from
    // being gathered.
    int32_t widthsOnly;
    // Set for a font without an OffDisc entry. Such a font gathers codes from unedited pages too.
    int32_t fromDocument;
};

bool hasKey(IPDict* dict, const char* key)
{
    // Only the presence of the key counts; its value is not looked at.
    bool yes = dict && ipDictFindEntryStr(dict, key);
    return yes;
}

bool pageTakesPart(IPDoc* doc, int index, int unicodeKeys)
{
    // With unicodeKeys every page takes part. Otherwise a page must be edited in memory or carry
    // an integer EditedPage in its dictionary.
    if (unicodeKeys)
        return true;
    if (IPPage* page = doc->pages ? doc->pages[index] : nullptr)
        if (ipPageIsEdited(page))
            return true;
    IPObj* dict = ipDocResolveRef(doc, ipDocGetPageRef(doc, index));
    bool marked = dict && dict->type == IPOBJ_DICT && ipDictGetQuietStr(dict->v.dict, "EditedPage", IPOBJ_INT);
    // A failed lookup just means the page is not marked, so no error may be left behind for the
    // save to find.
    olkClearError();
    return marked;
}

// Whether a font dictionary can need work at save: an installed font, or
// one whose widths come from a standard font's metrics while it has Widths.
bool fontMayNeedWork(IPDoc* doc, IPDict* dict)
{
    // The dictionary tests come first because they are cheap; the font itself is fetched only when
    // it has Widths and no OffDisc.
    if (hasKey(dict, "OffDisc"))
        return true;
    if (!hasKey(dict, "Widths"))
        return false;
    IPFont* font = ipDocGetFont(doc, dict, nullptr);
    olkClearError();
    return font && (font->typeFlags & IP_FONT_STANDARD_METRICS);
}

// Looks through the fonts a page's resources (and its forms', a few levels
// down) name before the page's content is read for them: most pages a save
// writes anew use no font that needs work.
bool resourcesMayNeedWork(IPDoc* doc, IPDict* resources, int depth, int* budget)
{
    // Running out of budget answers yes, so a page too large to check is read in full rather than
    // missed. The depth limit also ends forms that name each other in a circle. Null resources
    // cost nothing, as the test stops before the decrement.
    if (!resources || depth > 8 || --*budget < 0)
        return *budget < 0;
    if (IPDict* fonts = ipDictGetQuietDict(resources, "Font"))
        for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
            IPDict* font = ipObjGetDictResolved(doc, ipDictEntryGetValue(e));
            if (font && fontMayNeedWork(doc, font))
                return true;
            if (--*budget < 0)
                return true;
        }
    if (IPDict* xobjects = ipDictGetQuietDict(resources, "XObject"))
        for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) {
            IPObj* value = ipDictEntryGetValue(e);
            // Only a stream can have resources of its own. One without them, such as a plain
            // image, ends at the null test of the nested call.
            IPObj* target = value && value->type == IPOBJ_REF ? ipDocResolveRef(doc, value->v.ref) : value;
            if (!target || target->type != IPOBJ_STREAM || !target->v.stream)
                continue;
            IPDict* sd = ipStreamGetDict(target->v.stream);
            if (resourcesMayNeedWork(doc, ipDictGetQuietDict(sd, "Resources"), depth + 1, budget))
                return true;
        }
    olkClearError();
    return false;
}

int putOrlecFont(IPFont* font)
{
    IPObj v;
    return ipDictPut(font->dict, ipNameIntern("OrlecFont"), ipObjSetBool(1, &v));
}

bool hasDifferences(IPFont* font)
{
    // An Encoding that is just a name has no Differences array and gives false.
    IPDict* encoding = ipDictGetQuietDict(font->dict, "Encoding");
    bool yes = encoding && ipDictGetQuietArray(encoding, "Differences");
    olkClearError();
    return yes;
}

// Walks the page's text once. Fonts to subset or to give new Widths are appended to out, while
// other installed fonts are marked OrlecFont on the spot. A non-zero result means that marking
// failed.
int fontsOfPage(IPPage* page, int index, std::vector<Occurrence>* out, int unicodeKeys)
{
    // These remember one font each, which is enough to skip runs of text in the same font. Text
    // alternating between fonts A, B, A records A twice, and the caller's merge absorbs that.
    IPFont* lastMarked = nullptr;
    IPFont* lastAdded = nullptr;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* font = static_cast<IPFont*>(static_cast<IPVisText*>(v)->font);
        if (!font || !font->dict || font == lastAdded)
            continue;
        bool offDisc = hasKey(font->dict, "OffDisc");
        bool standard = (font->typeFlags & IP_FONT_STANDARD_METRICS) && hasKey(font->dict, "Widths");
        // Only these can need work: the program is read for them alone.
        if (!offDisc && !unicodeKeys && !standard)
            continue;
        IPRawFont* raw = ipFontGetRawFontIn(font, ipGetBuiltInFontsDir());
        olkClearError();
        // A font whose program cannot be read becomes IP_PROGRAM_NONE: if installed it is only
        // marked, otherwise it is left out.
        int type = raw ? static_cast<int>(raw->type) : static_cast<int>(IP_PROGRAM_NONE);
        bool recorded = false;
        Occurrence o {font, index, 0, offDisc ? 0 : 1};
        // With unicodeKeys, the document's own TrueType fonts come in too, but not those with
        // Differences, and symbolic ones are turned away by the inner test. An installed font
        // refused there falls through to the OrlecFont mark.
        if (offDisc || (unicodeKeys && type == IP_PROGRAM_TRUETYPE && !hasDifferences(font))) {
            // A CID-keyed CFF program the program made from an installed
            // font is subset too: a large face (a fallback for every
            // character) would otherwise go into the file whole.
            if (type == IP_PROGRAM_CIDTRUETYPE || (offDisc && type == IP_PROGRAM_CIDCFF)
                || (type == IP_PROGRAM_TRUETYPE && (!unicodeKeys || !ipFontIsSymbolic(font)))) {
                recorded = true;
            } else if (offDisc && font != lastMarked) {
                if (int rc = putOrlecFont(font))
                    return rc;
                lastMarked = font;
            }
        } else if (standard && (type == IP_PROGRAM_TYPE1 || type == IP_PROGRAM_TYPE1C)) {
            o.widthsOnly = 1;
            o.fromDocument = 0;
            recorded = true;
        }
        if (recorded) {
            out->push_back(o);
            lastAdded = font;
        }
    }
    olkClearError();
    return 0;
}

// Replaces Widths with a full table of 256 entries, one per code, taken from the widths
// ipFontFindWidth gives. A font without a Widths array is left as it is and counts as success.
int rewriteWidths(IPDoc* doc, IPFont* font)
{
    if (!ipDictGetQuietArray(font->dict, "Widths")) {
        olkClearError();
        return 0;
    }
    int missing = font->missingWidth;
    // Codes that are not looked up keep the missing width: with firstChar 32 and lastChar 126,
    // entries 0 to 31 and 127 to 255 hold it.
    std::vector<int> widths(256, missing);
    for (int code = font->firstChar; code <= font->lastChar && code < 256; code++) {
        float w = 0;
        if (!ipFontFindWidth(font, code, &w))
            continue;
        // The fraction is cut off, so 556.7 becomes 556. A width that comes to 0, such as 0.4, is
        // replaced by the missing width.
        int value = static_cast<int>(w);
        widths[static_cast<size_t>(code)] = value == 0 ? missing : value;
    }
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int w : widths)
        ipArrayAppend(array, ipObjSetInt(w, &v));
    // FirstChar and LastChar must change along with Widths: readers find a width at code minus
    // FirstChar, so 0 and 255 make the index equal to the code.
    if (int rc = ipDictPut(font->dict, ipNameIntern("FirstChar"), ipObjSetInt(0, &v)))
        return rc;
    if (int rc = ipDictPut(font->dict, ipNameIntern("LastChar"), ipObjSetInt(255, &v)))
        return rc;
    return ipDictPut(font->dict, ipNameIntern("Widths"), ipObjSetArray(array, &v));
}

} // namespace

int ipFontIsSymbolic(IPFont* font)
{
    if (!font)
        return 0;
    char name[IP_FONT_NAME_SIZE] = {};
    ipFontGetName(font, name, sizeof name);
    // The name decides first. Failing that, a TrueType program with a cmap of platform 3, encoding
    // 0, the Microsoft symbol encoding, counts as symbolic. Only a program already attached to the
    // font is looked at; none is loaded here.
    if (ipFontIsSymbolName(name, font->symbolMark))
        return 1;
    const IPRawFont* raw = font->program;
    return raw && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE) && raw->tt.hasCmap
            && raw->tt.cmapPlatform == 3 && raw->tt.cmapEncoding == 0
        ? 1
        : 0;
}

IPSubsetRequest* ipSubSetFontDataCreate(int pageCount, int n)
{
    if (n <= 0)
        return nullptr;
    auto* requests = static_cast<IPSubsetRequest*>(
        olkcallocArray(static_cast<size_t>(n), sizeof(IPSubsetRequest), "ipSubSetFontDataCreate fonts"));
    if (!requests)
        return nullptr;
    for (int i = 0; i < n; i++) {
        // At least one element is asked for, so a document without pages does not request an empty
        // block.
        requests[i].pageUses = static_cast<int32_t*>(olkcallocArray(
            static_cast<size_t>(std::max(pageCount, 1)), sizeof(int32_t), "ipSubSetFontDataCreate pages"));
        if (!requests[i].pageUses) {
            // Passing the full n is fine here, because the array was zeroed and the entries not
            // yet reached hold null pointers.
            ipSubSetFontDataFree(requests, n);
            return nullptr;
        }
    }
    // The first request carries the allocated size. The number of fonts in use can be smaller, and
    // freeing needs the size.
    requests[0].count = n;
    return requests;
}

// n must be the allocated size kept in requests[0].count, not the number of fonts in use;
// otherwise the pageUses arrays of the unused tail would leak.
void ipSubSetFontDataFree(IPSubsetRequest* requests, int n)
{
    if (!requests)
        return;
    for (int i = 0; i < n; i++) {
        std::free(requests[i].pageUses);
        olkBufferFree(requests[i].codes);
    }
    std::free(requests);
}

// Gathers sightings page by page, then folds them into one request per font. The caller owns the
// result; *count tells how many requests are filled, not how many were allocated.
IPSubsetRequest* ipDocCollectSubsetFonts(IPDoc* doc, int* count, int unicodeKeys)
{
    *count = 0;
    std::vector<Occurrence> found;
    for (int index = 0; index < doc->pageCount; index++) {
        if (!pageTakesPart(doc, index, unicodeKeys))
            continue;
        // Taken before ipDocLoadPage, since loading may fill the slot. A page already in memory
        // skips the resources check and has its text walked directly.
        bool resident = doc->pages && doc->pages[index];
        IPPage* page = ipDocLoadPage(doc, index);
        if (!page) {
            olkClearError();
            continue;
        }
        // Fresh for each page and shared by all nested forms through the pointer.
        int budget = 10000;
        if (!resident && !unicodeKeys && !resourcesMayNeedWork(doc, ipPageGetResources(page), 0, &budget)) {
            ipPageRelease(page);
            continue;
        }
        int rc = fontsOfPage(page, index, &found, unicodeKeys);
        ipPageRelease(page);
        if (rc)
            return nullptr;
    }
    if (found.empty())
        return nullptr;
    // The sort only brings equal fonts together; the order between fonts means nothing. Being
    // stable, it leaves each font's sightings in page order.
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        return reinterpret_cast<uintptr_t>(a.font) < reinterpret_cast<uintptr_t>(b.font);
    });
    // The number of sightings is an upper limit for the number of fonts. Five sightings of two
    // fonts allocate five requests, of which two are filled and three stay zeroed.
    IPSubsetRequest* requests = ipSubSetFontDataCreate(doc->pageCount, static_cast<int>(found.size()));
    if (!requests) {
        olkClearError();
        return nullptr;
    }
    int made = 0;
    for (const Occurrence& o : found) {
        // A font differing from the last request's starts a new one, which takes its flags from
        // the first sighting. Later sightings only add their page.
        if (made == 0 || requests[made - 1].font != o.font) {
            IPSubsetRequest& r = requests[made++];
            r.font = o.font;
            r.widthsOnly = o.widthsOnly;
            r.fromDocument = o.fromDocument;
        }
        requests[made - 1].pageUses[o.page] = 1;
    }
    *count = made;
    return requests;
}

// Returns 1 for success and 0 when the code buffer cannot be made or grown, the reverse of the
// status codes used elsewhere here. Text without characters is a success.
int ipSubsetAddTextCodes(IPSubsetRequest* request, IPVis* text, int unicodeKeys, int symbol)
{
    CharString* chars = symbol || unicodeKeys ? ipTextGetCharString(text) : ipTextGetUniChars(text);
    if (!chars)
        return 1;
    int result = 1;
    for (int i = 0; i < chars->count; i++) {
        uint16_t value = chars->records()[i].unicode;
        // Fetched again on each turn, because an append may move the buffer. The search keeps each
        // code once: text with codes 65, 65, 66 leaves two.
        const uint16_t* have = request->codes ? static_cast<const uint16_t*>(olkBufferGetData(request->codes)) : nullptr;
        if (have && std::find(have, have + request->numCodes, value) != have + request->numCodes)
            continue;
        if (!request->codes && !(request->codes = olkBufferCreate())) {
            result = 0;
            break;
        }
        if (olkBufferAppend(request->codes, &value, sizeof value)) {
            result = 0;
            break;
        }
        request->numCodes++;
        if (value == 0)
            request->usesCodeZero = 1;
    }
    // Both failures leave the loop by break, so the character string is freed on every path.
    std::free(chars);
    return result;
}

int ipDocCollectSubsetCodes(IPDoc* doc, int count, IPSubsetRequest* requests, int unicodeKeys)
{
    for (int k = 0; k < count; k++) {
        IPSubsetRequest& r = requests[k];
        if (r.widthsOnly)
            continue;
        char name[IP_FONT_NAME_SIZE] = {};
        ipFontGetName(r.font, name, sizeof name);
        int symbol = ipFontIsSymbolName(name, r.font->symbolMark);
        for (int i = 0; i < doc->pageCount; i++) {
            if (!r.pageUses[i])
                continue;
            IPPage* page = doc->pages ? doc->pages[i] : nullptr;
            // Asked with unicodeKeys as 0 to learn whether the page is really edited, even when
            // every page takes part.
            bool marked = pageTakesPart(doc, i, 0);
            if (!page) {
                // A page the save writes anew is kept in memory from here on:
                // the subset font is swapped into the text read now, so the
                // codes gathered and the text written are the same.
                if (!marked && !unicodeKeys)
                    continue;
                page = ipDocLoadPage(doc, i);
                if (!page) {
                    olkClearError();
                    continue;
                }
            }
            // On an unedited page only fonts that came with the document give codes; an installed
            // font takes them from edited pages alone.
            if (!marked && !r.fromDocument)
                continue;
            for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
                if (v->kind != IP_VIS_TEXT || static_cast<IPVisText*>(v)->font != r.font)
                    continue;
                if (!ipSubsetAddTextCodes(&r, v, unicodeKeys, symbol))
                    break;
            }
            olkClearError();
        }
    }
    return 0;
}

// The codes of every font are gathered before the first font is changed, because the gathering
// finds text by the font it points to and subsetting swaps fonts in the pages. The first failing
// font ends the step with its error, and fonts already done stay changed.
int ipDocSubsetFonts(IPDoc* doc, int unicodeKeys)
{
    if (!doc)
        return 0;
    OLKProgress* progress = ipGetProgress();
    int count = 0;
    IPSubsetRequest* requests = ipDocCollectSubsetFonts(doc, &count, unicodeKeys);
    if (!requests)
        return 0;
    int allocated = requests[0].count;
    ipDocCollectSubsetCodes(doc, count, requests, unicodeKeys);
    for (int k = 0; k < count; k++) {
        IPSubsetRequest& r = requests[k];
        if (r.skip)
            continue;
        int rc = r.widthsOnly ? rewriteWidths(doc, r.font) : ipSubsetFontInDoc(doc, &r, unicodeKeys, 0);
        if (rc) {
            ipSubSetFontDataFree(requests, allocated);
            return rc;
        }
        olkProgressMessage(progress, 0, "%s", "");
    }
    ipSubSetFontDataFree(requests, allocated);
    return 0;
}
