// The document font list's page walk: the fonts of the resource pages, then
// of every page (loaded and released one at a time, with progress and
// cancel), gathered by the font layer's walk steps; and the merge of the
// fonts of text objects added to a page.
#include "ipdocfontlist.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocmerge.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontmerge.h"
#include "ipnametree.h"
#include "ippage.h"
#include "iprespage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A page with no resources, own or inherited, counts as walked with nothing found. A nonzero
// result comes from the enumeration and ends the whole walk in buildList.
int walkPage(IPPage* page, IPFontListWalk* walk)
{
    IPDict* resources = ipPageInheritedResources(page);
    if (!resources)
        return 0;
    return ipResourcesEnumFonts(resources, nullptr, ipFontListResourceCallback, walk);
}

// The order is fixed: resource pages, then document pages, then either discard or finish, so each
// path disposes of what the walk has gathered.
int buildList(IPDoc* doc)
{
    OLKProgress* progress = ipGetProgress();
    olkProgressMessage(progress, 0, "%s", "");
    IPFontListWalk walk;
    walk.doc = doc;
    walk.addChars = ipFontListEntryAddChars;
    int rc = 0;
    int resourceCount = 0, resourceError = 0;
    IPPage** resourcePages = ipDocGetResourcePages(doc, &resourceCount, &resourceError);
    for (int i = 0; resourcePages && i < resourceCount && !rc; i++) {
        rc = walkPage(resourcePages[i], &walk);
        ipFontListWalkMarkResourcePage(&walk);
    }
    // Errors left by the resource page lookup are dropped here, and the document pages are walked
    // even if that lookup returned no pages.
    olkClearError();
    int count = ipDocGetPageCount(doc);
    for (int i = 0; i < count && !rc; i++) {
        olkProgressMessage(progress, 0, ipGStr("Recording fonts from page %d / %d"), i + 1, count);
        olkProgressSetPercent(progress, i, count);
        // The cancel code goes into rc because the cleanup after the loop depends on it: a
        // cancelled walk is discarded, not finished with part of the pages.
        if (olkProgressCheckCancel(progress)) {
            rc = OLK_E_CANCEL;
            break;
        }
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page) {
            olkClearError(); // a page that does not load is passed over
            continue;
        }
        // The result is tested by the loop condition, after the release, so a page whose walk
        // fails still gives back its load.
        rc = walkPage(page, &walk);
        ipPageRelease(page);
    }
    if (rc) {
        ipFontListWalkDiscard(&walk);
        return olkErrorOr(rc);
    }
    if (ipFontListWalkFinish(&walk) < 0)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

} // namespace

// Adds to the entry the character codes of one text object that it does not hold yet. Both walks
// in this file install it as their addChars hook. For an empty entry and the text "ABA", A and B
// are appended, the second A is skipped, and numChars ends at 2.
int ipFontListEntryAddChars(IPFontListEntry* entry, const IPVis* text)
{
    CharString* chars = text && entry ? ipTextGetCharString(text) : nullptr;
    if (!chars)
        return 0;
    IPFont* font = ipTextGetFont(text);
    const CharRecord* records = chars->records();
    for (int i = 0; i < chars->count; i++) {
        uint16_t c = records[i].unicode;
        bool known = false;
        // The match is on the code alone, so a code met again under another font keeps the font
        // recorded first.
        for (int k = 0; k < entry->numChars && !known; k++)
            known = entry->chars[k].code == c;
        if (known)
            continue;
        // The result goes into a separate pointer so that on failure entry->chars and numChars
        // still agree and the characters added earlier stay usable.
        auto* grown = static_cast<IPMappedChar*>(
            std::realloc(entry->chars, sizeof(IPMappedChar) * static_cast<size_t>(entry->numChars + 1)));
        if (!grown) {
            std::free(chars);
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
        }
        entry->chars = grown;
        entry->chars[entry->numChars].code = c;
        entry->chars[entry->numChars].font = font;
        entry->numChars++;
    }
    std::free(chars);
    return 0;
}

// Consecutive text objects sharing a font are passed on once: the fonts F1 F1 F2 F1 make three
// calls, for F1, F2 and F1 again. The first failure stops the walk, and discarding it is left to
// the caller.
int ipFontListAddVisFonts(IPVis* first, IPFontListWalk* walk)
{
    IPFont* previous = nullptr;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) != IP_VIS_TEXT)
            continue;
        IPFont* font = ipTextGetFont(v);
        if (!font || font == previous || (font->typeFlags & IP_FONT_UNUSABLE) || !font->dict)
            continue;
        previous = font;
        if (int rc = ipFontListAddFontDict(walk, font->dict, v))
            return rc;
    }
    return 0;
}

int ipDocMergeFontList(IPPage* page, IPVis* first)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !first)
        return 0;
    IPFontListWalk walk;
    walk.doc = doc;
    walk.addChars = ipFontListEntryAddChars;
    if (int rc = ipFontListAddVisFonts(first, &walk)) {
        ipFontListWalkDiscard(&walk);
        return rc;
    }
    // With no new fonts the document's present list is left untouched.
    if (walk.entries.empty())
        return 0;
    int oldCount = doc->docFontList ? doc->docFontCount : 0;
    size_t total = static_cast<size_t>(oldCount) + walk.entries.size();
    IPFontListEntry* merged = ipFontListCreate(static_cast<int>(total));
    if (!merged) {
        // The old list stays as it was.
        ipFontListWalkDiscard(&walk);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // These byte copies move the entries: whatever they point to now belongs to the merged array.
    // The walk's vector is cleared straight after, so that it no longer refers to the same
    // contents.
    if (oldCount)
        std::memcpy(merged, doc->docFontList, sizeof(IPFontListEntry) * static_cast<size_t>(oldCount));
    std::memcpy(merged + oldCount, walk.entries.data(), sizeof(IPFontListEntry) * walk.entries.size());
    walk.entries.clear();
    for (size_t i = 0; i < total; i++)
        ipFontListEntryKey(&merged[i]);
    // Old entries precede new ones in the array and the sort is stable, so among entries that
    // compare equal the old one stays in front and is the one kept below.
    std::stable_sort(merged, merged + total, [](const IPFontListEntry& a, const IPFontListEntry& b) {
        return ipFontListCompareEntries(&a, &b) < 0;
    });
    size_t n = 0;
    // Compacts in place, comparing each entry with the last one kept, which relies on the sort
    // having put duplicates side by side. Three old entries and two new, one of them a duplicate,
    // leave n at 4. Since n cannot pass i, no unread entry is overwritten.
    for (size_t i = 0; i < total; i++) {
        if (n && std::strcmp(merged[i].name, merged[n - 1].name) == 0 && merged[i].fontDict == merged[n - 1].fontDict) {
            ipFontListFreeContents(&merged[i], 1);
            continue;
        }
        merged[n++] = merged[i];
    }
    // Just the old array is freed; its entries' contents have moved to the merged list or were
    // released as duplicates.
    std::free(doc->docFontList);
    doc->docFontList = merged;
    doc->docFontCount = static_cast<int>(n);
    return 0;
}

// Gives Type 3 fonts that lack a Resources entry a copy of the page's resources, for text objects
// from first up to but not including stop.
int ipDocGiveType3Resources(IPPage* page, IPVis* first, IPVis* stop)
{
    IPDict* resources = page ? ipPageInheritedResources(page) : nullptr;
    olkClearError();
    if (!resources)
        return 0;
    IPObj copy;
    ipObjSetNull(&copy);
    for (IPVis* v = first; v && v != stop;) {
        if (ipVisIsFormGroup(v)) {
            // The object after the form's own children.
            IPVis* next = nullptr;
            // Climbs from the form until some ancestor has a next sibling, so a form that is last
            // in its parent continues after that parent. Reaching stop or the root leaves next
            // null and ends the loop.
            for (const IPVis* u = v; u && u != stop && !next; u = ipVisGetParent(u))
                next = u->next;
            v = next;
            continue;
        }
        IPFont* font = ipVisGetType(v) == IP_VIS_TEXT ? ipTextGetFont(v) : nullptr;
        if (font && font->dict && (font->typeFlags & IP_FONT_TYPE3) && !ipDictFindEntryStr(font->dict, "Resources")) {
            // The deep copy is made when the first font needs it and reused for later ones; its
            // type being a dictionary shows that it exists.
            if (copy.type != IPOBJ_DICT) {
                IPObj value;
                ipObjSetDict(resources, &value);
                if (!ipObjCopyDeep(page->doc, &value, &copy) || copy.type != IPOBJ_DICT)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            if (int rc = ipDictPut(font->dict, ipNameIntern("Resources"), &copy))
                return rc;
        }
        v = ipVisGetNextInTree(v);
    }
    return 0;
}

// Points text objects at the document list's font of the same name, compared with the subset tag
// stripped on both sides. Text whose font has no readable name or no match keeps its font.
int ipDocRelinkTextFonts(IPPage* page, IPVis* first)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !doc->docFontList)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No fonts in the document");
    char name[100];
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) != IP_VIS_TEXT)
            continue;
        IPFont* font = ipTextGetFont(v);
        if (!font || ipFontGetName(font, name, sizeof name) <= 0)
            continue;
        const char* wanted = olkStripSubsetTag(name);
        for (int i = 0; i < doc->docFontCount; i++) {
            IPFontListEntry& e = doc->docFontList[i];
            // Entries without a loaded font cannot be used and are passed over; the first usable
            // match in list order wins.
            if (e.font && std::strcmp(olkStripSubsetTag(e.name), wanted) == 0) {
                if (e.font != font)
                    static_cast<IPVisText*>(v)->font = e.font;
                break;
            }
        }
    }
    return 0;
}

// buildList is local to this file, so this registration is how the font list code reaches it.
int ipDocRegisterFontList()
{
    ipSetDocFontListBuilder(buildList);
    return 0;
}
