// Bookmarks and link targets in output.
//
// Targets are kept per page in the document's hyperDest lists, newest first.
// The outline is written from the PDF library's depth-first listing, which
// visits every item once and stops below 64 levels, so a damaged outline whose
// links form a cycle still ends.
//
// Addresses come from the PDF: the URL macros write them through the current
// output map (an address holding '"' or '<' cannot leave an HTML attribute)
// and only for the schemes a reader can follow safely; anything else is "#".
#include "runway2/bookmarks.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/geometry/viewdest.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipbookmarks.h"
#include "ipdest.h"
#include "ipdoc.h"
#include "ipfobject.h"
#include "runway2/autobookmarks.h"
#include "runway2/links.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Macros

enum MacroKind {
    // The order matters twice: kMacroNames is indexed by these values, and familyRange treats
    // HYPERDEST with IFHYPERDEST, and URL with RTF_URL, as neighbouring pairs. A new kind needs
    // its name at the same index and must not split a pair.
    MACRO_TARGET,
    MACRO_HYPERDEST,
    MACRO_IFHYPERDEST,
    MACRO_BOOKMARK_TITLE,
    MACRO_PAGEREF,
    MACRO_NESTING,
    MACRO_URL,
    MACRO_RTF_URL,
};

// The owner data of one target: the engine and the name its matcher last
// answered to (URL and RTF_URL, HYPERDEST and IFHYPERDEST share a target).
struct BookmarkMacro {
    // Borrowed. The document is looked up through it at each expansion, so one registration serves
    // whichever document is current.
    Runway* engine;
    int32_t family; // the first MacroKind of the target
    // Written by bookmarkMatch and read by the generate and expand callbacks, so a callback must
    // run before the same target matches another name.
    int32_t matched; // the MacroKind of the last name matched
};

const char* const kMacroNames[]
    = {"TARGET", "HYPERDEST", "IFHYPERDEST", "BOOKMARK_TITLE", "PAGEREF", "NESTING", "URL", "RTF_URL"};

// The names a target of the family answers to: [first, last].
void familyRange(int family, int* first, int* last)
{
    *first = *last = family;
    if (family == MACRO_HYPERDEST)
        *last = MACRO_IFHYPERDEST;
    else if (family == MACRO_URL)
        *last = MACRO_RTF_URL;
}

// Compares the name with each name of the family and records the one that hit. The record is how
// URL and RTF_URL can share one target and still write different text.
int bookmarkMatch(const IChar* name, void* data)
{
    auto* macro = static_cast<BookmarkMacro*>(data);
    if (!name || !macro)
        return 0;
    int first = 0, last = 0;
    familyRange(macro->family, &first, &last);
    for (int k = first; k <= last; k++) {
        if (istrcmpc(name, kMacroNames[k]) == 0) {
            macro->matched = k;
            return 1;
        }
    }
    return 0;
}

// The current document, or 25 naming the macro.
OLKDoc* scopeDoc(const BookmarkMacro* macro, int* rc)
{
    // The error text indexes kMacroNames with matched, which addBookmarkTarget presets to the
    // family, so the index is valid even before a first match.
    OLKDoc* doc = macro->engine ? macro->engine->currentDoc : nullptr;
    *rc = doc ? 0
              : OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document",
                  kMacroNames[macro->matched]);
    return doc;
}

// Writes n units and keeps room for a terminator; 1 with the message when
// they do not fit (the expansion is then repeated with a larger buffer).
int writeUnits(IChar** position, IChar* limit, const IChar* text, size_t n, const char* message)
{
    // The extra unit is the terminator's place, which is reserved but not written here. With 5
    // units left, a text of 4 fits and one of 5 does not. On failure the position has not moved,
    // so nothing is half written.
    if (static_cast<size_t>(limit - *position) < n + 1)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", message);
    std::memcpy(*position, text, n * sizeof(IChar));
    *position += n;
    return 0;
}

// Widens char by char, which is right for ASCII only. Bytes of 128 and above go through
// writeAddress, which converts them as unsigned.
int writeAscii(IChar** position, IChar* limit, const std::string& text, const char* message)
{
    std::u16string units(text.begin(), text.end());
    return writeUnits(position, limit, units.data(), units.size(), message);
}

// At least two digits, zero padded: 3 gives "03" and 123 stays "123".
std::string format02(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

// A decimal integer from at most 49 units of an argument; 0 when none.
long argumentNumber(const IChar* text)
{
    // The zero fill supplies the terminator after at most 49 digits. A unit outside ASCII becomes
    // '?', which ends the number for strtol: "12" followed by such a unit reads as 12, and "-2"
    // reads as -2.
    char digits[50] = {0};
    int n = 0;
    for (; text && *text && n < 49; text++)
        digits[n++] = *text < 128 ? static_cast<char>(*text) : '?';
    return std::strtol(digits, nullptr, 10);
}

// The address as it may be written: an absolute address of a scheme a
// reader follows safely (http, https, mailto, ftp, file), else "#". A
// relative address, or one with leading blanks or controls that a browser
// would strip before reading a scheme, is "#" too.
std::string safeAddress(const char* address)
{
    // No address at all gives empty text, not "#": the macro then writes nothing.
    if (!address)
        return "";
    static const char* const kSchemes[] = {"http", "https", "mailto", "ftp", "file"};
    const char* p = address;
    std::string scheme;
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+'
            || *p == '-' || *p == '.') {
            scheme += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
            p++;
        }
    }
    // The colon must follow the gathered characters directly, and the whole scheme must equal a
    // listed one, so a longer name that merely begins with "http" is refused.
    if (*p == ':')
        for (const char* allowed : kSchemes)
            if (scheme == allowed)
                return address;
    return "#";
}

int writeAddress(IChar** position, IChar* limit, const char* address, bool rtf)
{
    std::string safe = safeAddress(address);
    // The address is 8-bit text of the PDF: each byte one unit.
    std::u16string units;
    for (char c : safe) {
        // In the RTF form one backslash of the address becomes four units. Other bytes go through
        // unsigned char, so byte 0xE9 becomes unit 0x00E9 and is not sign-extended.
        if (rtf && c == '\\')
            units += u"\\\\\\\\";
        else
            units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return writeUnits(position, limit, units.data(), units.size(), rtf ? "RTF_URL" : "Target URL macro");
}

// The form without arguments. It reads the state that the writing code left in the document
// (targetId, currentDest, destPage, linkAddress, bookmarkTitle), so that state must be set before
// the markup is expanded.
int bookmarkGenerate(IChar** position, IChar* limit, void* data)
{
    auto* macro = static_cast<BookmarkMacro*>(data);
    int rc = 0;
    // Answered before the document check because the depth belongs to the engine: NESTING works
    // with no current document.
    if (macro->matched == MACRO_NESTING) {
        std::string text = format02(macro->engine ? macro->engine->bookmarkDepth : 0);
        return writeAscii(position, limit, text, "");
    }
    OLKDoc* doc = scopeDoc(macro, &rc);
    if (!doc)
        return rc;
    switch (macro->matched) {
    case MACRO_TARGET: {
        char text[40];
        // For target id 7 this gives "article_07" or "t7".
        if (doc->articleTargets)
            std::snprintf(text, sizeof text, "article_%02d", doc->targetId);
        else
            std::snprintf(text, sizeof text, "t%d", doc->targetId);
        return writeAscii(position, limit, text, "Target macro");
    }
    case MACRO_HYPERDEST:
    case MACRO_IFHYPERDEST:
        // -1 means that no destination is pending, and the macro expands to nothing. This form
        // leaves currentDest as it is; only the form with an argument consumes it.
        if (doc->currentDest == -1)
            return 0;
        return writeAscii(position, limit, "t" + std::to_string(doc->currentDest), "hyperDest macro");
    case MACRO_BOOKMARK_TITLE:
        if (!doc->bookmarkTitle)
            return 0;
        return writeUnits(
            position, limit, doc->bookmarkTitle, istrlen(doc->bookmarkTitle), "BOOKMARK_TITLE macro");
    // destPage is a zero-based index, so the first page is written as "01".
    case MACRO_PAGEREF: return writeAscii(position, limit, format02(doc->destPage + 1L), "PAGEREF macro");
    case MACRO_URL: return writeAddress(position, limit, doc->linkAddress, false);
    case MACRO_RTF_URL: return writeAddress(position, limit, doc->linkAddress, true);
    default: return 0;
    }
}

// The form with arguments. For NESTING and PAGEREF the argument is a number added to the value;
// for HYPERDEST and IFHYPERDEST it is text written only while a destination is pending.
int bookmarkExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    auto* macro = static_cast<BookmarkMacro*>(data);
    int rc = 0;
    if (macro->matched == MACRO_NESTING) {
        if (argc != 1)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "%s requires 0 or 1 arguments", "NESTING");
        if (limit - *position < 10)
            return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
        // The argument may be negative: at depth 2, an argument of 1 gives "03" and -1 gives "01".
        long depth = macro->engine ? macro->engine->bookmarkDepth : 0;
        return writeAscii(position, limit, format02(depth + argumentNumber(argv[0])), "");
    }
    OLKDoc* doc = scopeDoc(macro, &rc);
    if (!doc)
        return rc;
    switch (macro->matched) {
    case MACRO_PAGEREF:
        if (argc > 1)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for PAGEREF macro");
        // Page index 4 with an argument of 2 gives 4 + 1 + 2, written "07".
        return writeAscii(position, limit, format02(doc->destPage + 1L + argumentNumber(argv[0])), "PAGEREF");
    case MACRO_HYPERDEST:
    case MACRO_IFHYPERDEST: {
        if (argc != 1)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "IFHYPERDEST requires 1 arg only");
        // Without a pending destination the argument is dropped and the call still succeeds, which
        // makes the macro a condition around the template's text.
        if (doc->currentDest == -1)
            return 0;
        rc = writeUnits(position, limit, argv[0], istrlen(argv[0]), "HyperDest macro");
        // Consumed only once written: a retry with a larger buffer writes it.
        if (rc == 0)
            doc->currentDest = -1;
        return rc;
    }
    default:
        return OLK_SET_ERROR(
            OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for macro '%s'", kMacroNames[macro->matched]);
    }
}

// Allocates one macro record and one target for a family and adds the target to the engine's list.
// A family without arguments gets no expand callback.
int addBookmarkTarget(Runway* engine, int family, bool arguments, bool mapped)
{
    auto* macro = static_cast<BookmarkMacro*>(olkcalloc(sizeof(BookmarkMacro), "Bookmark macro"));
    if (!macro)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "CreatTarget");
    macro->engine = engine;
    macro->family = macro->matched = family;
    SrepTarget* target
        = srepCreateTarget(bookmarkMatch, bookmarkGenerate, arguments ? bookmarkExpand : nullptr, macro);
    if (!target) {
        std::free(macro);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "CreatTarget");
    }
    target->mapOutput = mapped ? 1 : 0;
    // The record belongs to the target from here on. Until the target has been added, though, each
    // failure path has to free what was allocated itself.
    target->ownsData = 1;
    int rc = srepAddTarget(engine->srep, target);
    if (rc) {
        std::free(macro);
        std::free(target);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Targets and sources

HyperDest** targetList(OLKDoc* doc, int pageIndex)
{
    // The sign is tested before the cast, since a negative index would turn into a large unsigned
    // one. The result is the address of the list head, so that olkDocAddPageTarget can put a new
    // target in front.
    if (!doc || !doc->hyperDest || pageIndex < 0 || static_cast<uint32_t>(pageIndex) >= doc->pageCount)
        return nullptr;
    return &doc->hyperDest[pageIndex];
}

// The page's link areas, or null when the document has none or the index is out of range. Callers
// only walk the list, so the head itself is returned.
HyperSrc* sourceList(OLKPage* page)
{
    OLKDoc* doc = page ? page->doc : nullptr;
    if (!doc || !doc->hyperSrc || page->pageIndex < 0
        || static_cast<uint32_t>(page->pageIndex) >= doc->pageCount)
        return nullptr;
    return doc->hyperSrc[page->pageIndex];
}

// A page-space rectangle turned as the page is shown (analysis space).
OLKRect turned(const OLKPage* page, const OLKRect& rect)
{
    // Normalised before and after the turn: a rotation can exchange edges, and width and height
    // would then come out negative and defeat the overlap tests. Without quadSpace the rectangle
    // is only normalised.
    OLKRect r = rectNormalised(&rect);
    if (page->quadSpace) {
        rectRotateForPage(page->quadSpace, &r);
        r = rectNormalised(&r);
    }
    return r;
}

float width(const OLKRect& r)
{
    return r.right - r.left;
}
// The vertical axis grows upward, so top is the larger value in a normalised rectangle.
float height(const OLKRect& r)
{
    return r.top - r.bottom;
}

// Sets what PAGEREF, TARGET and URL will write for this link. The address pointer is shared with
// the source, which must therefore outlive the expansion.
void takeSourceState(OLKDoc* doc, const HyperSrc* source)
{
    if (!doc || !source)
        return;
    doc->destPage = source->page;
    doc->targetId = source->id;
    doc->linkAddress = source->address;
}

// The hook given to the word builder. The word is compared in analysis space, but the area copied
// out is the source's own rectangle in page space.
int wordLinkArea(OLKPage* page, const OLKRect* word, OLKRect* area)
{
    const OLKRect* found = findLinkSourceRect(page, word);
    if (!found)
        return 0;
    *area = *found;
    return 1;
}

// ---------------------------------------------------------------------------
// The outline

OLKProgress* progressOf(OLKDoc* doc)
{
    return doc->engine ? runwayGetProgress(doc->engine) : nullptr;
}

// The destination of an outline item when it leads to a page of the document.
bool resolveItem(OLKDoc* doc, IPDict* item, ViewDest* dest)
{
    viewDestClear(dest);
    // The error state is saved around the lookup, so an item whose destination cannot be read
    // counts as unresolved and leaves no error for later checks to find.
    OLKErrorState before;
    olkErrorSave(&before);
    int rc = viewDestFromItem(doc->ipDoc, item, dest);
    olkErrorRestore(&before);
    return rc == 0 && dest->page >= 0 && static_cast<uint32_t>(dest->page) < doc->pageCount;
}

// The outline's items, depth-first; false with the error when memory is short.
bool listOutline(OLKDoc* doc, std::vector<IPOutlineItem>& out)
{
    // A null list can mean an empty outline or a failure, and only the error code tells them
    // apart. It is cleared first so that an older out-of-memory error is not taken for this
    // call's.
    olkClearError();
    int count = 0;
    IPOutlineItem* list = ipDocListOutline(doc->ipDoc, &count);
    if (!list) {
        if (olkGetError() == OLK_E_OUT_OF_MEMORY)
            return false;
        // Other errors count as having no outline: the output goes on without bookmarks.
        olkClearError();
        return true;
    }
    // Only the entries are copied; the item dictionaries they point to are still used after the
    // list is freed.
    out.assign(list, list + count);
    std::free(list);
    return true;
}

// Writes one half of a markup pair. Its macros are expanded now, so the document's state must
// already describe the item being written.
int writeMarkup(OLKDoc* doc, OLKStyle* style, int index, bool start)
{
    const Markup& m = style->linkMarkups[index];
    return olkOutputString(doc, style, start ? m.start : m.end);
}

// The prologue or epilogue: expanded once and written as expanded.
int writeListEnd(OLKDoc* doc, OLKStyle* style, bool start)
{
    const Markup& m = style->linkMarkups[LINK_BOOKMARK_LIST];
    const IChar* text = start ? m.start : m.end;
    if (!text || !*text)
        return 0;
    int length = 0;
    IChar* expanded = olkDocOutputText(doc, style, text, &length);
    if (!expanded)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = length > 0 ? olkEmit(expanded, style->outputMap, doc, 0) : 0;
    std::free(expanded);
    return rc;
}

// One entry with an open place for its children.
struct OpenEntry {
    int depth;
    bool deferredEnd; // the entry end waits for its children
    bool levelOpen; // its children's level start was written
};

// Closes from the inside out: first the level of the children, then the entry around it. The depth
// drops only after the level's end is written, so NESTING gives the same number in the end markup
// as in the start markup.
int closeEntry(OLKDoc* doc, OLKStyle* style, const OpenEntry& e)
{
    int rc = 0;
    if (e.levelOpen) {
        rc = writeMarkup(doc, style, LINK_BOOKMARK_TREE, false);
        doc->engine->bookmarkDepth--;
    }
    if (!rc && e.deferredEnd)
        rc = writeMarkup(doc, style, LINK_BOOKMARK_ENTRY, false);
    return rc;
}

// Writes one item: entry start, source start, title, source end and, unless entries nest, entry
// end. The levels around it are the work of writeLevels.
int writeEntry(OLKDoc* doc, OLKStyle* style, IPDict* item, OpenEntry* entry)
{
    Runway* engine = doc->engine;
    IPObj value;
    ipObjSetDict(item, &value);
    // An item without a title is written with an empty one: ending the walk
    // there would lose every item after it.
    IChar* title = ipBookmarkGetiTitle(&value);
    // Clears an error left by reading the title, so that the olkErrorOr calls below do not report
    // it.
    olkClearError();
    static const IChar kNoTitle[1] = {0};
    // A nonzero result means the user cancelled. The title is not yet stored in the document at
    // this point, so freeing it is enough.
    if (olkProgressMessage(progressOf(doc), 0, ipGStr("Gathering bookmarks...%d"), engine->bookmarkCounter)) {
        std::free(title);
        return olkErrorOr(OLK_E_CANCEL);
    }
    engine->bookmarkCounter++;
    // A borrowed pointer for BOOKMARK_TITLE, valid only until the title is freed at the end; it is
    // reset to null before that.
    doc->bookmarkTitle = title ? title : kNoTitle;
    ViewDest dest;
    int rc = 0;
    // An item that leads to no page writes nothing and keeps deferredEnd false, so no lone entry
    // end appears later. It still takes its place among the open entries, and its children get
    // their level.
    if (resolveItem(doc, item, &dest)) {
        doc->destPage = dest.page;
        int id = -1;
        // Registers the target on the destination page so that the page's own output can write the
        // matching anchor. Items leading to the same spot may get the same id.
        HyperDest* target = olkDocAddPageTarget(doc, dest.page, &id, &dest.rect, dest.fit);
        if (!target) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        } else {
            // Must come before the markup, because TARGET writes this id into the link.
            doc->targetId = id;
            rc = writeMarkup(doc, style, LINK_BOOKMARK_ENTRY, true);
            if (!rc)
                rc = writeMarkup(doc, style, LINK_BOOKMARK_SOURCE, true);
            if (!rc)
                rc = olkOutputRaw(doc, style->outputMap, doc->bookmarkTitle);
            if (!rc)
                rc = writeMarkup(doc, style, LINK_BOOKMARK_SOURCE, false);
            // Entries that do not nest end here, ahead of any children. Otherwise closeEntry
            // writes the end after the children's level.
            if (!rc && !style->bookmarkEntriesNest)
                rc = writeMarkup(doc, style, LINK_BOOKMARK_ENTRY, false);
            entry->deferredEnd = style->bookmarkEntriesNest != 0;
        }
    }
    doc->bookmarkTitle = nullptr;
    std::free(title);
    return rc;
}

// The levels of the listing: a deeper item opens its parent's level, a
// shallower one closes the levels it leaves.
int writeLevels(OLKDoc* doc, OLKStyle* style, const std::vector<IPOutlineItem>& items)
{
    // For depths 0, 1, 1, 0: the second item opens a level under the first, the third closes the
    // second and reuses that level, and the fourth closes the third, then the level and the first.
    // The final loop closes the fourth.
    Runway* engine = doc->engine;
    std::vector<OpenEntry> open;
    int rc = 0;
    for (size_t i = 0; i < items.size() && !rc; i++) {
        int depth = items[i].depth;
        // Equal depth closes too, since a sibling ends the entry before it.
        while (!rc && !open.empty() && open.back().depth >= depth) {
            rc = closeEntry(doc, style, open.back());
            open.pop_back();
        }
        // The level is opened when the first child arrives, so an item without children has no
        // empty list. A jump from depth 0 to 2 opens one level, not two.
        if (!rc && !open.empty() && !open.back().levelOpen) {
            engine->bookmarkDepth++;
            open.back().levelOpen = true;
            rc = writeMarkup(doc, style, LINK_BOOKMARK_TREE, true);
        }
        if (rc)
            break;
        OpenEntry entry {depth, false, false};
        rc = writeEntry(doc, style, items[i].item, &entry);
        open.push_back(entry);
    }
    // Skipped after an error, which leaves levels unclosed and bookmarkDepth raised; outputOutline
    // resets the depth when it starts.
    while (!rc && !open.empty()) {
        rc = closeEntry(doc, style, open.back());
        open.pop_back();
    }
    return rc;
}

} // namespace

// The counter belongs to the engine, so ids do not repeat between its documents. It is raised
// before use, which leaves 0 to mean that there is no engine.
int runwayNextTargetId(Runway* engine)
{
    return engine ? ++engine->targetCounter : 0;
}

int runwayRegisterBookmarkMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "runwayRegisterBookmarkMacros");
    // Words split at link areas as soon as an engine can write links.
    setFindLinkSourceRectHook(wordLinkArea);
    // Addresses, target names and titles are text of the PDF: they pass
    // through the output map. HYPERDEST's argument is the template's own
    // markup and PAGEREF writes digits: both as they are.
    struct Row {
        int family;
        bool arguments;
        bool mapped;
    } const rows[] = {
        {MACRO_TARGET, false, true},
        {MACRO_HYPERDEST, true, false},
        {MACRO_BOOKMARK_TITLE, false, true},
        {MACRO_PAGEREF, true, false},
        {MACRO_NESTING, true, true},
        {MACRO_URL, false, true},
    };
    // Stops at the first failure; the targets added before it stay registered.
    for (const Row& row : rows)
        if (int rc = addBookmarkTarget(engine, row.family, row.arguments, row.mapped))
            return rc;
    return 0;
}

// Returns the existing target where one can be shared, otherwise adds a new one at the head of the
// page's list. The list owns it until olkDocFreeTargets. Null means a bad page index or no memory,
// and only the second sets an error here.
HyperDest* olkDocAddPageTarget(OLKDoc* doc, int pageIndex, int* targetId, const OLKRect* rect, int kind)
{
    if (targetId)
        *targetId = -1;
    HyperDest** list = targetList(doc, pageIndex);
    if (!list)
        return nullptr;
    OLKRect r = rect ? *rect : OLKRect {};
    for (HyperDest* t = *list; t; t = t->next) {
        // A page has one target of the page kind, and one of the position kind for each exact top
        // value; left edges are not compared. Other kinds, synthetic ones included, are added anew
        // each time. A shared target keeps its first rectangle and its written flag.
        bool same = (kind == TARGET_KIND_PAGE && t->kind == TARGET_KIND_PAGE)
            || (kind == TARGET_KIND_POSITION && t->kind == TARGET_KIND_POSITION && t->rect.top == r.top);
        if (same) {
            if (targetId)
                *targetId = t->id;
            return t;
        }
    }
    auto* t = static_cast<HyperDest*>(olkcalloc(sizeof(HyperDest), "Page target"));
    if (!t) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for page target");
        return nullptr;
    }
    t->rect = r;
    t->id = runwayNextTargetId(doc->engine);
    t->kind = static_cast<uint8_t>(kind);
    t->destPage = pageIndex;
    t->next = *list;
    *list = t;
    if (targetId)
        *targetId = t->id;
    return t;
}

// Searches the given page only. The result points into the target itself, in page space, and is
// valid until the targets are freed.
const OLKRect* olkDocFindTargetRect(OLKDoc* doc, int pageIndex, int targetId)
{
    HyperDest** list = targetList(doc, pageIndex);
    for (HyperDest* t = list ? *list : nullptr; t; t = t->next)
        if (t->id == targetId)
            return &t->rect;
    return nullptr;
}

// Frees the targets but keeps the array of list heads. Each head is set to null, so later lookups
// find empty lists and new targets can be added.
void olkDocFreeTargets(OLKDoc* doc)
{
    if (!doc || !doc->hyperDest)
        return;
    for (uint32_t i = 0; i < doc->pageCount; i++) {
        for (HyperDest* t = doc->hyperDest[i]; t;) {
            HyperDest* next = t->next;
            std::free(t);
            t = next;
        }
        doc->hyperDest[i] = nullptr;
    }
}

// Writes at most one pending target per call, the first one that qualifies, newest first. Nothing
// to write is also a success.
int olkPageOutputTargets(OLKPage* page, OLKStyle* style)
{
    OLKDoc* doc = page ? page->doc : nullptr;
    if (!doc || !style)
        return 0;
    HyperDest** list = targetList(doc, page->pageIndex);
    for (HyperDest* t = list ? *list : nullptr; t; t = t->next) {
        // Synthetic targets are left to findTargetForWord, which ties them to the words of their
        // heading.
        if (t->written || t->kind == TARGET_KIND_SYNTHETIC)
            continue;
        bool position = t->kind == TARGET_KIND_POSITION;
        // Only a position above the top of the media box is written here; positions within the
        // page wait for a word.
        if (position && !(t->rect.top > page->mediaBox.top))
            continue;
        // HYPERDEST in the anchor markup reads currentDest, so it must be set before the markup is
        // expanded.
        doc->currentDestPage = page->pageIndex;
        doc->currentDest = t->id;
        const Markup& anchor = style->linkMarkups[LINK_DESTINATION];
        static const IChar kDivStart[] = {'<', 'd', 'i', 'v', '>', 0};
        static const IChar kDivEnd[] = {'<', '/', 'd', 'i', 'v', '>', 0};
        static const IChar kAnchor[] = {'<', 'a', 0};
        // The div wrapper is used only for position targets whose start markup contains an anchor
        // tag. The same flag decides both halves, so they stay paired.
        bool div = position && anchor.start && istrstr(anchor.start, kAnchor);
        int rc = div ? olkEmit(kDivStart, style->outputMap, doc, 0) : 0;
        if (!rc)
            rc = olkOutputString(doc, style, anchor.start);
        if (!rc)
            rc = olkOutputString(doc, style, anchor.end);
        if (!rc && div)
            rc = olkEmit(kDivEnd, style->outputMap, doc, 0);
        // Set even when writing failed, so a target is tried only once.
        t->written = 1;
        return rc;
    }
    return 0;
}

// Chooses the pending target to be anchored at this word and marks it written, so the caller must
// write the returned markup. Null means no target, with currentDest left at -1.
const Markup* findTargetForWord(OLKPage* page, OLKStyle* style, const OLKRect* wordRect)
{
    OLKDoc* doc = page ? page->doc : nullptr;
    if (!doc || !style || !wordRect)
        return nullptr;
    doc->currentDest = -1;
    HyperDest** list = targetList(doc, page->pageIndex);
    HyperDest* choice = nullptr;
    // The largest distance accepted between a position and the word's top; it shrinks as nearer
    // targets are found.
    float best = page->mediaBox.top;
    for (HyperDest* t = list ? *list : nullptr; t; t = t->next) {
        if (t->written)
            continue;
        OLKRect r = turned(page, t->rect);
        if (t->kind == TARGET_KIND_SYNTHETIC) {
            // A synthetic target is taken by a word that touches its line. A best of 0 then keeps
            // position targets above the word from replacing it, since their distance is greater
            // than 0.
            if (rectsIntersect(&r, wordRect)) {
                choice = t;
                best = 0;
            }
            continue;
        }
        if (t->kind == TARGET_KIND_POSITION) {
            // The nearest position above the word wins. For a word with top 500 and targets at 520
            // and 700, the distances are 20 and 200, and the one at 520 is chosen.
            if (r.top > wordRect->top) {
                if (r.top - wordRect->top < best) {
                    choice = t;
                    best = r.top - wordRect->top;
                }
                continue;
            }
            // A position at or below the word's top is left for a later word, except that a top of
            // 0 is accepted by whichever word asks.
            if (r.top != 0)
                continue;
        }
        // Reached by targets of the remaining kinds and by positions with top 0. They override an
        // earlier choice and end the search; the target passed over stays pending.
        choice = t;
        break;
    }
    if (!choice)
        return nullptr;
    doc->currentDestPage = page->pageIndex;
    doc->currentDest = choice->id;
    choice->written = 1;
    return &style->linkMarkups[LINK_DESTINATION];
}

// Finds the link that a piece of text belongs to. The first area in the list that overlaps enough
// wins, even if a later one fits better.
HyperSrc* findLinkSource(OLKPage* page, const OLKRect* rect)
{
    if (!rect)
        return nullptr;
    for (HyperSrc* s = sourceList(page); s; s = s->next) {
        OLKRect r = turned(page, s->rect);
        OLKRect meet;
        if (!rectIntersection(&meet, &r, rect))
            continue;
        // The overlap must cover over 90% of the text's width or over 80% of the link's. A link 50
        // wide inside text 200 wide fails the first test (50 against 180) but passes the second
        // (50 against 40). It must also cover over 70% of the text's height.
        bool wide = width(meet) > 0.9f * width(*rect) || width(meet) > 0.8f * width(r);
        if (wide && height(meet) > 0.7f * height(*rect))
            return s;
    }
    return nullptr;
}

// Links to other files and launch links share one markup, web addresses have their own, and the
// remaining kinds use the general link markup.
const Markup* linkMarkupForKind(OLKStyle* style, int kind)
{
    if (!style)
        return nullptr;
    switch (kind) {
    case LINK_KIND_GOTOR:
    case LINK_KIND_LAUNCH: return &style->linkMarkups[LINK_FILE];
    case LINK_KIND_URI: return &style->linkMarkups[LINK_WEB];
    default: return &style->linkMarkups[LINK_HYPERLINK_SOURCE];
    }
}

// Writes the start markup of the link under the rectangle and returns the end markup, which the
// caller must write after the text. Null means nothing to close: there is no link, or the start
// could not be written.
const IChar* outputLinkStart(OLKPage* page, OLKStyle* style, const OLKRect* rect)
{
    HyperSrc* source = findLinkSource(page, rect);
    if (!source || !style)
        return nullptr;
    // Must precede the output, since the start markup's macros read this state.
    takeSourceState(page->doc, source);
    const Markup* markup = linkMarkupForKind(style, source->kind);
    if (olkOutputString(page->doc, style, markup->start))
        return nullptr;
    // Stands in for missing end markup, so that the caller can tell a link without an end text
    // from no link.
    static const IChar kEmpty[1] = {0};
    return markup->end ? markup->end : kEmpty;
}

// Finds a link edge that cuts through a word, as opposed to findLinkSource, which asks whether
// text belongs to a link.
const OLKRect* findLinkSourceRect(OLKPage* page, const OLKRect* rect)
{
    if (!rect)
        return nullptr;
    for (HyperSrc* s = sourceList(page); s; s = s->next) {
        OLKRect r = turned(page, s->rect);
        OLKRect meet;
        if (!rectIntersection(&meet, &r, rect) || width(meet) <= 0)
            continue;
        bool tall = height(meet) > 0.75f * height(*rect);
        // A word that lies wholly within the link's width needs no split. A word from 100 to 160
        // and a link from 100 to 140 do: the link ends inside the word. The returned rectangle is
        // in page space.
        bool coversWidth = r.left <= rect->left && r.right >= rect->right;
        if (tall && !coversWidth)
            return &s->rect;
    }
    return nullptr;
}

void olkDocTakeLinkState(OLKDoc* doc, const HyperSrc* source)
{
    takeSourceState(doc, source);
}

// Writes the whole outline: list start, top level, entries, then the ends in reverse order. The
// first error stops the output, and the remaining ends are not written.
int outputOutline(OLKDoc* doc, OLKStyle* style)
{
    if (!doc || !doc->engine || !doc->ipDoc || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "outputOutline");
    std::vector<IPOutlineItem> items;
    if (!listOutline(doc, items))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Without items nothing is written, not even the list's start and end.
    if (items.empty())
        return 0;
    Runway* engine = doc->engine;
    engine->bookmarkCounter = 0;
    // The top level is written at depth 0, so NESTING gives "00" there and "01" in the first level
    // below it.
    engine->bookmarkDepth = 0;
    // The macros other than NESTING fail without a current document, so it is set before any
    // markup is written.
    runwaySetCurrentDoc(engine, doc);
    int rc = writeListEnd(doc, style, true);
    if (!rc)
        rc = writeMarkup(doc, style, LINK_BOOKMARK_TREE, true);
    if (!rc)
        rc = writeLevels(doc, style, items);
    if (!rc)
        rc = writeMarkup(doc, style, LINK_BOOKMARK_TREE, false);
    if (!rc)
        rc = writeListEnd(doc, style, false);
    doc->bookmarkTitle = nullptr;
    return rc;
}

// Counts with the same resolveItem test that writeEntry uses, so the number matches the entries
// outputOutline would write, and it adds no targets. The count is 0 on failure.
int countResolvedBookmarks(OLKDoc* doc, int* count)
{
    if (count)
        *count = 0;
    if (!doc || !doc->ipDoc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "countResolvedBookmarks");
    std::vector<IPOutlineItem> items;
    if (!listOutline(doc, items))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int n = 0;
    for (const IPOutlineItem& item : items) {
        ViewDest dest;
        if (resolveItem(doc, item.item, &dest))
            n++;
    }
    if (count)
        *count = n;
    return 0;
}
