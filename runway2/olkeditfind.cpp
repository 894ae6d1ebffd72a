// Find over the editable text of a document (see olkeditfind.h).
#include "olkeditfind.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd/include/ipcolour.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfont.h"
#include "ipd/include/ipfontlist.h"
#include "ipd/include/ippage.h"
#include "ipd/include/ipselect.h"
#include "ipd/include/iptext.h"
#include "ipd/include/iptlchain.h"
#include "ipd/include/iptlfield.h"
#include "ipd/include/iptlgalley.h"
#include "ipd/include/iptline.h"
#include "ipd/include/iptlpage.h"
#include "ipd/include/iptlselect.h"
#include "ipd/include/ipstyle.h"
#include "ipd/include/ipvisual.h"
#include "olkdoc.h"
#include "olkpage.h"
#include "olkeditbridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Progress reaches the callback at most this often.
constexpr int64_t kProgressMs = 333;
// Holds four characters, since the escaped backslash counts as one. olkFindProgress steps its
// index modulo 4 through them, so the string and that modulus must change together.
const char kSpinner[] = "|/-\\";

// The steady clock is used because only differences count here: a change of the system time cannot
// stretch or shrink the progress interval.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isSpaceUnit(IChar u)
{
    // Besides the plain space this takes the no-break space and 0xFFFE, the spacer that text lines
    // carry at a word gap, so a space typed in the pattern also matches a gap that has no real
    // space character.
    return u == 0x20 || u == 0xA0 || u == 0xFFFE;
}

// Unit equality: the space forms equal one another; otherwise exact with
// matchCase, else through lower-case mapping.
bool unitsEqual(const OLKFind* find, IChar a, IChar b)
{
    if (isSpaceUnit(a) && isSpaceUnit(b))
        return true;
    if (a == b)
        return true;
    return !find->matchCase && icharToLower(a) == icharToLower(b);
}

bool isWild(const OLKFind* find, IChar u, IChar which)
{
    // Without the wildcards flag '?' and '*' are ordinary units and match only themselves.
    return find->wildcards && u == which;
}

// A unit that belongs to a word: a letter, digit or apostrophe.
bool isWordUnit(IChar u)
{
    // Counting both apostrophe forms keeps a word such as "don't" in one piece, so a whole-word
    // search for "don" does not stop inside it.
    return icharIsAlnum(u) || u == '\'' || u == 0x2019;
}

// Copies the units from..to (to exclusive) and cuts them at 15, so out must have room for 16 units
// with the terminator. An empty range gives an empty string.
void setRemainder(IChar* out, const std::u16string& text, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to && n < 15; i++)
        out[n++] = text[i];
    out[n] = 0;
}

// The text of a character for matching: its Unicode text, a single unit the
// output map spells out replaced by the map's text.
std::u16string charText(const OLKFind* find, IPVisText* character)
{
    std::u16string out;
    if (!character)
        return out;
    IChar* uni = ipTextGetUniStr(reinterpret_cast<IPVis*>(character));
    if (uni) {
        // The assignment copies the units, so the returned string can be freed at once; this
        // function owns it.
        out = uni;
        std::free(uni);
    } else {
        int u = ipTextGetUnichar(reinterpret_cast<IPVis*>(character));
        // Only values that fit one unit are taken. Anything else leaves the text empty, and
        // olkFindMatchPara does not let a match begin at a character with empty text.
        if (u > 0 && u < 0x10000)
            out.push_back(static_cast<char16_t>(u));
    }
    // Text that already spells several units is kept as it is; only a single unit is looked up.
    // One character may therefore yield several units, which is why matching works with a
    // character index plus a unit index.
    if (out.size() == 1 && find->outputMap) {
        const IChar* mapped = olkOutputMapLookup(find->outputMap, out[0]);
        if (mapped && *mapped)
            out = mapped;
    }
    return out;
}

// The searched marks live in the galleys and not in an OLKFind, so this resets the round for the
// whole document. An error pending before the call is kept; errors raised by the walk itself are
// dropped.
void clearSearchedFlags(OLKDoc* doc)
{
    IPDoc* ipDoc = doc ? olkDocGetIPDoc(doc) : nullptr;
    if (!ipDoc)
        return;
    int count = olkDocGetNumPages(doc);
    int before = olkGetError();
    for (int i = 0; i < count; i++) {
        IPPage* page = ipDocGetPage(ipDoc, i);
        for (Galley* g = page ? page->galleys : nullptr; g; g = g->next)
            if (IPVis* group = ipTLGalleyOfEntry(g))
                ipTLGalleySetSearched(group, 0);
    }
    if (!before)
        olkClearError();
}

// The galley after a galley in its chain, null at the chain's end.
IPVis* chainNextGalley(IPVis* galley)
{
    // Galleys are linked only through their lines: the line after this galley's last line belongs
    // to the next galley of the chain.
    TLine* last = ipTLGalleyGetLastLine(galley);
    return last && last->next ? last->next->galley : nullptr;
}

// Marks every galley of the line's chain from the chain's first line searched.
void markChainSearched(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    IPVis* galley = first ? first->galley : nullptr;
    // The guard bounds the walk, so galleys linked in a ring cannot keep it running for ever.
    // Since a chain may run on into other galleys, marking all of them stops nextUsableGalley from
    // offering the same text again.
    for (int guard = 0; galley && guard < 100000; guard++) {
        ipTLGalleySetSearched(galley, 1);
        galley = chainNextGalley(galley);
    }
}

// The page's galleys oldest first (the page's list is newest first).
std::vector<IPVis*> pageGalleys(IPPage* page)
{
    std::vector<IPVis*> newestFirst;
    for (Galley* entry = page ? page->galleys : nullptr; entry; entry = entry->next)
        if (IPVis* group = ipTLGalleyOfEntry(entry); group && !ipTLGalleyIsDeleted(group))
            newestFirst.push_back(group);
    return std::vector<IPVis*>(newestFirst.rbegin(), newestFirst.rend());
}

// A galley is offered for search only if its chain has not been taken yet in this round, neither
// the galley nor its visual is locked, and its first line exists and lies on this page.
bool galleyUsable(IPVis* galley, IPPage* page)
{
    if (!galley || ipTLGalleyGetSearched(galley) || ipTLGalleyIsLocked(galley) || ipTLGalleyIsEmpty(galley))
        return false;
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first && first->page == page && !ipVisIsLocked(galley);
}

// The next usable galley of the page after `after` (null: from the first).
IPVis* nextUsableGalley(IPPage* page, IPVis* after)
{
    // The list is built anew on each call because the page's galleys may change between two
    // matches. If after is no longer in it, i ends beyond the size and the result is null, the
    // same as at the end of the page.
    std::vector<IPVis*> galleys = pageGalleys(page);
    size_t i = 0;
    if (after) {
        while (i < galleys.size() && galleys[i] != after)
            i++;
        i++;
    }
    for (; i < galleys.size(); i++)
        if (galleyUsable(galleys[i], page))
            return galleys[i];
    return nullptr;
}

// The galley pointer refers into the page, so the two are cleared together. Calling this with no
// page held does no harm.
void releasePage(OLKFind* find)
{
    if (find->page)
        olkPageFree(find->page);
    find->page = nullptr;
    find->galley = nullptr;
}

// Takes ownership of selection and frees the one held before, so the find's own selection must not
// be passed in. A null selection is allowed: the next selectionWalk then reports the end at once.
void resetSelection(OLKFind* find, TLSelection* selection)
{
    std::free(find->selection);
    find->selection = selection;
    find->mode = OLK_FIND_SELECTION;
    find->done = 0;
    find->patternPos = 0;
}

// The selection from a position to the end of its chain.
TLSelection* selectionToEnd(TLine* line, int index)
{
    TLine* last = ipTLGetLast(line);
    // Empty lines at the chain's end are stepped over, because the selection has to end on a real
    // character and chars[numChars - 1] needs at least one.
    while (last && last->numChars == 0 && last->prev)
        last = last->prev;
    if (!line || !last || last->numChars == 0)
        return nullptr;
    IPVisText* from = ipTLGetChar(line, index);
    // An index without a character yields null with the error cleared, so callers see "nothing to
    // search" and not a failure.
    if (!from) {
        olkClearError();
        return nullptr;
    }
    return ipTLCreateSelection(line, from, last->chars[last->numChars - 1]);
}

int paraHandler(IPVisText** chars, int lastIndex, void* context)
{
    // The enumeration passes the index of the last character, the matcher wants a count: lastIndex
    // 4 means 5 characters. The matcher's result, 31 for a match and 0 for none, goes back to the
    // enumeration.
    return olkFindMatchPara(chars, lastIndex + 1, static_cast<OLKFind*>(context));
}

// The quick page test: whether the page's analysed words can hold the
// pattern, white space ignored and case too.
bool pageMayHold(OLKFind* find, OLKPage* page)
{
    // False lets pageWalk skip the page without the cost of making it editable, so every doubtful
    // case must answer true. Wildcards and fields cannot be judged from plain text.
    const IChar* pattern = find->pattern;
    if (!pattern || find->wildcards || find->fieldMode)
        return true;
    // Patterns with spaces or straight quotes skip the test and count as possible.
    for (const IChar* p = pattern; *p; p++)
        if (*p == ' ' || *p == '\'' || *p == '"')
            return true;
    IChar* text = olkPageGetText(page);
    if (!text) {
        olkClearError();
        return true;
    }
    // Both sides lose their white space and spacers, so the text "a b" still passes for the
    // pattern "ab". Such a false yes only costs time, as the exact matching follows later.
    auto squeeze = [](const IChar* s) {
        std::u16string out;
        for (; *s; s++) {
            if (!icharIsSpace(*s) && *s != 0xFFFE)
                out.push_back(*s);
        }
        return out;
    };
    std::u16string t = squeeze(text), p = squeeze(pattern);
    std::free(text);
    // A pattern of nothing but other white space, a tab for instance, squeezes to nothing and
    // cannot rule a page out.
    if (p.empty())
        return true;
    return istrcasestr(t.c_str(), p.c_str()) != nullptr;
}

// The selection walk (mode 3): the next match in the selection, or null.
TLSelection* selectionWalk(OLKFind* find)
{
    if (find->done)
        return nullptr;
    // The match comes back through find->result, which olkFindMatchPara sets from inside the
    // enumeration. A value left from an earlier call would look like a new match.
    find->result = nullptr;
    TLSelection* sel = find->selection;
    if (!sel) {
        find->done = 1;
        return nullptr;
    }
    if (!ipTLSelectIsValid(sel)) {
        // A replacement removed the first character: go on from the line's end.
        TLine* line = sel->line;
        TLine* next = line ? line->next : nullptr;
        while (next && next->numChars == 0)
            next = next->next;
        // With no later line that has characters, or no end to search to, the selection is used
        // up.
        if (!next || !sel->last) {
            find->done = 1;
            return nullptr;
        }
        sel->line = next;
        sel->first = next->chars[0];
    }
    TLine* lineOfStart = sel->line;
    int page = lineOfStart ? ipTLGetPageNum(lineOfStart) : 0;
    olkClearError();
    // On cancel this returns null with done still 0 and cancelled set; pageWalk and olkFindNext
    // tell a cancelled search from a finished one by that.
    if (find->doc && olkFindProgress(find, "Searching page %d of %d...%c", page + 1, olkDocGetNumPages(find->doc)))
        return nullptr;
    ipTLSetFindParaHandler(paraHandler);
    ipTLSelectEnumPara(sel, find);
    olkClearError();
    TLSelection* match = find->result;
    if (!match) {
        find->done = 1;
        return nullptr;
    }
    // Go on after the match's last character.
    int index = 0;
    TLine* line = ipTLGetLineOfChar(sel->line, reinterpret_cast<IPVis*>(match->last), &index);
    // A match that ends on the selection's last character leaves nothing to search. It is still
    // returned, and done makes the next call end at once.
    if (!line || match->last == sel->last) {
        find->done = 1;
        return match;
    }
    // Steps to the character after the match. If the match ended at index 4 of a line of 5, index
    // becomes 5 and the loop moves to index 0 of the next line; empty lines are passed in the same
    // way.
    index++;
    while (line && index >= line->numChars) {
        line = line->next;
        index = 0;
    }
    // Soft hyphens are not in the arrays the matcher receives, so the rest must not begin on one.
    // If the skipped soft hyphen is the selection's last character, nothing is left to search.
    while (line && ipTLCharIsSoftHyphen(line, index)) {
        if (line->chars[index] == sel->last) {
            line = nullptr;
            break;
        }
        if (++index >= line->numChars) {
            line = line->next;
            index = 0;
            while (line && line->numChars == 0)
                line = line->next;
        }
    }
    if (!line) {
        find->done = 1;
        return match;
    }
    // The selection shrinks from the front while its last character stays. Repeated calls thus
    // walk through the text without finding the same match twice.
    sel->line = line;
    sel->first = line->chars[index];
    return match;
}

// Takes the whole chain of the galley (or, with resumeChar, its rest) for
// the sub-find and marks the chain searched.
void giveChain(OLKFind* find, IPVis* galley)
{
    TLSelection* sel = nullptr;
    // The resume position serves once: the first chain is searched from that character to its end,
    // and the pointer is then cleared so that later chains are taken whole.
    if (find->resumeChar) {
        int index = 0;
        TLine* line = ipTLGetLineOfChar(ipTLGalleyGetFirstLine(galley),
            reinterpret_cast<IPVis*>(find->resumeChar), &index);
        if (line) {
            sel = selectionToEnd(line, index);
            markChainSearched(line);
        }
        find->resumeChar = nullptr;
    }
    // Reached when there was no resume position, or when the character is not in this chain or
    // gave no selection; the whole chain is searched then.
    if (!sel) {
        TLine* first = ipTLGalleyGetFirstLine(galley);
        sel = ipTLSelectAll(first);
        markChainSearched(first);
    }
    olkClearError();
    find->galley = galley;
    // Also sets the sub-find to selection mode and clears its done flag, which is what lets
    // pageWalk's inner loop go on with the new chain.
    resetSelection(find->subFind, sel);
}

// Makes the held page editable, removing clips that hide its text; the
// page's edit mark is reset when searching made the only change.
bool preparePage(OLKFind* find)
{
    OLKPage* page = find->page;
    IPPage* ip = page->ipPage;
    // Must be read before the page is made editable and clips are removed, because the end of this
    // function uses it to decide whether the edit mark may be cleared.
    find->pageWasEdited = ipPageIsEdited(ip);
    TLine* first = nullptr;
    if (olkFindMakeEditable(page, &first)) {
        olkClearError();
        return false;
    }
    bool clipsRemoved = false;
    for (IPVis* g : pageGalleys(ip)) {
        TLine* line = ipTLGalleyGetFirstLine(g);
        if (line && ipTLChainHasClippedText(line)) {
            IPSelect* sel = ipDocGetSelection(ip->doc);
            // Each removal is bracketed as its own undo step, and the step is closed whether or
            // not the removal worked.
            ipSelectUndoBegin(sel, "Delete clips");
            if (!ipTLChainRemoveClips(line))
                clipsRemoved = true;
            ipSelectUndoEnd(sel);
            olkClearError();
        }
    }
    // Removed clips are a real change: the page keeps its mark so that it is
    // saved (a cleared mark would let the page be dropped unsaved).
    if (!find->pageWasEdited && !clipsRemoved)
        ipPageClearEdited(ip);
    return true;
}

// The page walk (modes 1 and 2): the next match on the pages, or null.
TLSelection* pageWalk(OLKFind* find)
{
    if (find->done)
        return nullptr;
    find->currentPage = olkFindFilterPage(find, find->currentPage);
    if (!find->subFind) {
        // olkFindCreate clears the searched marks of the whole document, so the sub-find has to
        // exist before the first chain is given out and marked.
        find->subFind = olkFindCreate(find->doc, find->pattern, find->matchCase, find->wholeWord);
        if (!find->subFind)
            return nullptr;
        OLKFind* sub = find->subFind;
        // These settings are copied only once, when the sub-find is made, so they must be set on
        // the find before the first search. Callback and progress state are the exception; they
        // are refreshed before each walk.
        sub->criteria = find->criteria;
        sub->wildcards = find->wildcards;
        sub->spinnerIndex = find->spinnerIndex;
        sub->currentPage = find->currentPage;
        sub->callback = find->callback;
        sub->callbackData = find->callbackData;
        sub->evenPagesOnly = find->evenPagesOnly;
        sub->oddPagesOnly = find->oddPagesOnly;
        sub->rangeFirst = find->rangeFirst;
        sub->rangeLast = find->rangeLast;
        sub->fieldMode = find->fieldMode;
    }
    OLKFind* sub = find->subFind;
    int pageCount = olkDocGetNumPages(find->doc);
    // lastPage bounds the chosen range and pageCount the document as it is now. Both are needed,
    // because the range may reach past the end and olkFindFilterPage may step one index beyond
    // either.
    while (find->currentPage <= find->lastPage && find->currentPage < pageCount) {
        // The page and its current chain stay held between calls. After a match the next call
        // skips this block and goes on in the same chain.
        if (!find->page) {
            OLKPage* page = olkDocGetPage(find->doc, find->currentPage);
            if (!page) {
                olkClearError();
                find->currentPage = olkFindFilterPage(find, find->currentPage + 1);
                continue;
            }
            find->page = page;
            if (olkFindProgress(find, "Searching page %d of %d...%c", find->currentPage + 1, pageCount)) {
                releasePage(find);
                return nullptr;
            }
            if (!pageMayHold(find, page) || !preparePage(find)) {
                releasePage(find);
                find->currentPage = olkFindFilterPage(find, find->currentPage + 1);
                continue;
            }
            find->galley = nullptr;
            IPVis* galley = nullptr;
            if (find->resumeChar) {
                // The start position's galley comes first.
                int index = 0;
                TLine* line = ipTLFindCharOnPage(page->ipPage, reinterpret_cast<IPVis*>(find->resumeChar), &index);
                olkClearError();
                galley = line ? line->galley : nullptr;
                // If the start character is no longer found on the page, the resume position is
                // dropped and the search begins with the page's first usable galley.
                if (!galley)
                    find->resumeChar = nullptr;
            }
            if (!galley)
                galley = nextUsableGalley(page->ipPage, nullptr);
            if (galley)
                giveChain(find, galley);
        }
        while (find->galley) {
            // Progress state travels to the sub-find and back, so the interval between messages
            // and the spinner run on evenly across chains and pages.
            sub->lastTick = find->lastTick;
            sub->spinnerIndex = find->spinnerIndex;
            sub->callback = find->callback;
            sub->callbackData = find->callbackData;
            TLSelection* match = selectionWalk(sub);
            find->spinnerIndex = sub->spinnerIndex;
            find->lastTick = sub->lastTick;
            std::memcpy(find->leadText, sub->leadText, sizeof find->leadText);
            std::memcpy(find->trailText, sub->trailText, sizeof find->trailText);
            std::free(find->calloutName);
            // The find keeps a copy of its own, because the sub-find frees its name as soon as it
            // tests the next character.
            find->calloutName = sub->calloutName ? strdup(sub->calloutName) : nullptr;
            // A sub-find can be done and still return a match, the last of its chain. That match
            // is handed out first, and the next call comes back here with no match and moves on to
            // the next galley.
            if (sub->done && !match) {
                IPVis* next = nextUsableGalley(find->page->ipPage, find->galley);
                find->galley = nullptr;
                if (next)
                    giveChain(find, next);
            }
            if (match) {
                find->result = match;
                return match;
            }
            if (sub->cancelled) {
                releasePage(find);
                find->cancelled = 1;
                return nullptr;
            }
        }
        // No galley is left, so the page is given back before the next one is opened; at most one
        // page is held by the walk at a time.
        releasePage(find);
        find->currentPage = olkFindFilterPage(find, find->currentPage + 1);
    }
    find->done = 1;
    return nullptr;
}

// Whether a match starts at or after the wrap position (text searched already).
bool pastWrap(OLKFind* find, TLSelection* match)
{
    // wrapChar is set only when olkFindNext searches the start chain a second time, so in all
    // other walks matches pass here unchecked.
    if (!find->wrapChar || !match)
        return false;
    int wrapIndex = 0, matchIndex = 0;
    TLine* wrapLine = ipTLGetLineOfChar(match->line, reinterpret_cast<IPVis*>(find->wrapChar), &wrapIndex);
    TLine* matchLine = ipTLGetLineOfChar(match->line, reinterpret_cast<IPVis*>(match->first), &matchIndex);
    olkClearError();
    // If either position cannot be placed in the chain, the match is kept.
    if (!wrapLine || !matchLine)
        return false;
    return ipTLCharIsBefore(wrapLine, wrapIndex, matchLine, matchIndex) != 0;
}

// Whole-word test at unit level: the unit before the match and the one after
// it are not word units.
// A line's end breaks words too (lineStart marks the characters that begin
// a line of the paragraph).
bool wordBoundsOk(const std::vector<std::u16string>& texts, const std::vector<uint8_t>& lineStart, int i, size_t k,
    int j, size_t uEnd)
{
    // Zero means there is no neighbour, which counts as a word boundary.
    IChar before = 0, after = 0;
    size_t ci = static_cast<size_t>(i), cj = static_cast<size_t>(j);
    // The neighbour may sit inside the same character. If one character spells "fi" and the match
    // begins at its 'i' (k = 1), the unit before is 'f' and the whole-word test fails.
    if (k > 0)
        before = texts[ci][k - 1];
    else if (i > 0 && !lineStart[ci] && !texts[ci - 1].empty())
        before = texts[ci - 1].back();
    const std::u16string& last = texts[cj];
    // uEnd is exclusive, so it is the index of the first unit after the match within the last
    // character. Only when that character is used up does the next one count.
    if (uEnd < last.size())
        after = last[uEnd];
    else if (cj + 1 < texts.size() && !lineStart[cj + 1] && !texts[cj + 1].empty())
        after = texts[cj + 1][0];
    return !(before && isWordUnit(before)) && !(after && isWordUnit(after));
}

} // namespace

OLKFind* olkFindCreate(OLKDoc* doc, const IChar* pattern, int matchCase, int wholeWord)
{
    if (!doc)
        return nullptr;
    // The zeroed memory matters: olkFindFree can then release a half-built find, as pointers not
    // yet set are null.
    auto* find = static_cast<OLKFind*>(olkcalloc(sizeof(OLKFind), "olkFindCreate"));
    if (!find) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for Find");
        return nullptr;
    }
    find->outputMap = olkOutputMapCreatePlain();
    if (!find->outputMap) {
        std::free(find);
        return nullptr;
    }
    if (pattern) {
        find->pattern = istrdup(pattern);
        if (!find->pattern) {
            olkFindFree(find);
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for Find");
            return nullptr;
        }
    }
    find->matchCase = matchCase;
    find->wholeWord = wholeWord;
    find->doc = doc;
    find->mode = OLK_FIND_FROM_START;
    find->startPage = 0;
    find->rangeFirst = 0;
    // Page indexes count from 0 and both ends are included. For a document without pages the last
    // index is -1, so pageWalk ends without opening anything.
    find->rangeLast = olkDocGetNumPages(doc) - 1;
    find->currentPage = 0;
    find->lastPage = find->rangeLast;
    clearSearchedFlags(doc);
    return find;
}

// Frees the sub-find by the same function first. Matches already returned belong to the caller,
// and the font name and colours of the criteria are borrowed; none of these is freed here.
void olkFindFree(OLKFind* find)
{
    if (!find)
        return;
    olkFindFree(find->subFind);
    std::free(find->calloutName);
    std::free(find->selection);
    std::free(find->pattern);
    olkOutputMapFree(find->outputMap);
    if (find->page)
        olkPageFree(find->page);
    if (find->startHeld)
        ipPageRelease(find->startHeld);
    std::free(find);
}

void olkFindSetWildcards(OLKFind* find, int on)
{
    if (!find)
        return;
    find->wildcards = on ? 1 : 0;
    if (!on || !find->pattern)
        return;
    std::u16string expanded;
    // '+' stands for one or more units and is rewritten as "?*", so the matcher needs no case for
    // it: "a+b" becomes "a?*b". A second call changes nothing, as no '+' remains.
    for (const IChar* p = find->pattern; *p; p++) {
        if (*p == '+')
            expanded += u"?*";
        else
            expanded.push_back(*p);
    }
    IChar* copy = istrdup(expanded.c_str());
    if (!copy)
        return;
    std::free(find->pattern);
    find->pattern = copy;
}

OLKFindCriteria* olkFindGetCriteria(OLKFind* find)
{
    return find ? &find->criteria : nullptr;
}

void olkFindSetCriteria(OLKFind* find, IPPage* page, OLKFindCriteria* criteria, char* fontName, IPColour* fill,
    int noFill, IPColour* stroke, int noStroke, float size)
{
    if (!find)
        return;
    // With criteria given, the caller's structure is filled and then copied into the find; without
    // it the find's own is written directly.
    OLKFindCriteria* c = criteria ? criteria : &find->criteria;
    // A plain name is reduced to its family name, the form formatMatch compares with. It is
    // written back in place, so the caller's buffer must hold at least 512 bytes. Names with '*'
    // or '?' stay as typed, because they are matched as patterns.
    if (fontName && *fontName && !std::strchr(fontName, '*') && !std::strchr(fontName, '?')) {
        char key[512] = {0}, family[512] = {0};
        ipFontNameGetFamilyName(nullptr, key, fontName, family, 0);
        olkClearError();
        if (family[0]) {
            std::strncpy(fontName, family, 511);
            fontName[511] = 0;
        }
    }
    // Only the pointers are kept, so the font name and both colours must live as long as the find
    // uses them.
    c->fontName = fontName;
    c->fillColour = fill;
    c->noFill = noFill;
    c->strokeColour = stroke;
    c->noStroke = noStroke;
    c->size = size;
    if (page) {
        uint32_t rgb = 0;
        // The colours are split into 8-bit parts once, for formatMatch to compare: a packed value
        // of 0xFF8000 gives 255, 128 and 0. Without a page no conversion takes place and the
        // earlier parts remain.
        if (fill && !ipColourToRGBPacked(page, &rgb, fill)) {
            c->fillRed = static_cast<int32_t>((rgb >> 16) & 0xFF);
            c->fillGreen = static_cast<int32_t>((rgb >> 8) & 0xFF);
            c->fillBlue = static_cast<int32_t>(rgb & 0xFF);
        }
        if (stroke && !ipColourToRGBPacked(page, &rgb, stroke)) {
            c->strokeRed = static_cast<int32_t>((rgb >> 16) & 0xFF);
            c->strokeGreen = static_cast<int32_t>((rgb >> 8) & 0xFF);
            c->strokeBlue = static_cast<int32_t>(rgb & 0xFF);
        }
        olkClearError();
    }
    if (c != &find->criteria)
        find->criteria = *c;
}

void olkFindSetPageRange(OLKFind* find, int first, int last)
{
    if (!find)
        return;
    find->mode = OLK_FIND_RANGE;
    find->rangeFirst = find->currentPage = first;
    find->rangeLast = find->lastPage = last;
    // Clearing done and the resume position makes a finished find usable again; olkFindNext relies
    // on this when it wraps to the first pages.
    find->done = 0;
    find->resumeChar = nullptr;
    // A held page is kept only if it is the first page of the new range; otherwise the walk would
    // go on in a page that is not the one it counts.
    if (find->page && find->page->pageIndex != first)
        releasePage(find);
}

void olkFindSetStart(OLKFind* find, int page, TLine* line, int index)
{
    if (!find)
        return;
    olkFindSetPageRange(find, page, find->doc ? olkDocGetNumPages(find->doc) - 1 : page);
    // Must follow olkFindSetPageRange, which sets the range mode. Only the from-start mode makes
    // olkFindNext go round to the pages before the start.
    find->mode = OLK_FIND_FROM_START;
    find->startPage = page;
    if (line) {
        find->startChain = ipTLGetFirst(line);
        IPVisText* at = ipTLGetChar(line, index);
        olkClearError();
        // The same character has two uses: resumeChar tells the first chain where to begin,
        // startChar tells olkFindNext where the final round through that chain has to stop.
        find->startChar = find->resumeChar = at;
        if (find->startPage < 0)
            find->startPage = 0;
        if (line->page && line->page != find->startHeld) {
            // The find keeps pointers to a line and a character of this page, so it holds a use of
            // the page until olkFindFree or a later start on another page. The new use is added
            // before the old one is released, and the same page is not counted twice.
            ipPageAddUse(line->page);
            if (find->startHeld)
                ipPageRelease(find->startHeld);
            find->startHeld = line->page;
        }
    }
}

void olkFindSetSelection(OLKFind* find, const TLSelection* selection)
{
    if (!find)
        return;
    // The selection is duplicated because the walk moves its start and the find frees it; the
    // caller keeps its own.
    resetSelection(find, selection ? ipTLSelectDup(selection) : nullptr);
}

void olkFindSetSelectionToEnd(OLKFind* find, TLine* line, int index)
{
    if (!find)
        return;
    resetSelection(find, selectionToEnd(line, index));
}

void olkFindSetStartInChain(OLKFind* find, TLine* line, int index)
{
    if (!find)
        return;
    olkFindSetSelectionToEnd(find, line, index);
    // With the start recorded, olkFindNext searches the chain again from its beginning once the
    // rest is used up, and stops at this character.
    find->startChar = ipTLGetChar(line, index);
    olkClearError();
    find->startChain = ipTLGetFirst(line);
}

void olkFindSetDoc(OLKFind* find, OLKDoc* doc)
{
    if (!find || !doc)
        return;
    releasePage(find);
    // The document must be in place before olkFindSetStart, which takes the last page of the range
    // from its page count. The page held from the former document is given back first.
    find->doc = doc;
    olkFindSetStart(find, 0, nullptr, 0);
    find->done = 0;
    find->resumeChar = nullptr;
    clearSearchedFlags(doc);
}

OLKDoc* olkFindGetDoc(OLKFind* find)
{
    return find ? find->doc : nullptr;
}

void olkFindSetEvenPagesOnly(OLKFind* find)
{
    // Even and odd exclude each other, so setting one clears the other.
    if (find) {
        find->evenPagesOnly = 1;
        find->oddPagesOnly = 0;
    }
}

void olkFindSetOddPagesOnly(OLKFind* find)
{
    if (find) {
        find->oddPagesOnly = 1;
        find->evenPagesOnly = 0;
    }
}

void olkFindSetOwner(OLKFind* find, IPDoc* owner)
{
    if (find && owner)
        find->owner = owner;
}

IPDoc* olkFindGetOwner(OLKFind* find)
{
    return find ? find->owner : nullptr;
}

void olkFindSetCallback(OLKFind* find, OLKFindCallback callback, void* data)
{
    if (!find)
        return;
    find->callback = callback;
    find->callbackData = data;
}

void olkFindSetFieldMode(OLKFind* find, int on)
{
    if (find)
        find->fieldMode = on ? 1 : 0;
}

// Moves an index that does not fit forward by one: with even pages only, index 0 (page 1) becomes
// 1 (page 2). The result can lie one past the last page, so callers have to test it against their
// bounds.
int olkFindFilterPage(const OLKFind* find, int index)
{
    // Page numbers count from 1: even numbers are odd indexes.
    if (find->evenPagesOnly && index % 2 == 0)
        return index + 1;
    if (find->oddPagesOnly && index % 2 == 1)
        return index + 1;
    return index;
}

int olkFindProgress(OLKFind* find, const char* format, int pageNumber, int pageTotal)
{
    if (!find->callback)
        return 0;
    int64_t now = nowMs();
    // A lastTick of 0 means nothing was reported yet, so the first call reports at once. Calls
    // within the interval return 0 without asking the callback, so a cancel is noticed only at the
    // next report.
    if (find->lastTick && now - find->lastTick <= kProgressMs)
        return 0;
    find->spinnerIndex = (find->spinnerIndex + 1) % 4;
    find->lastTick = now;
    char message[128];
    // The format must take two integers and a character, in this order. Text too long for the
    // buffer is cut.
    std::snprintf(message, sizeof message, ipGStr(format), pageNumber, pageTotal, kSpinner[find->spinnerIndex]);
    if (find->callback(message, pageNumber, find->callbackData)) {
        find->cancelled = 1;
        return 1;
    }
    return 0;
}

TLSelection* olkFindNext(OLKFind* find)
{
    if (!find)
        return nullptr;
    // One call may run several legs: from the start to the last page, then the first pages up to
    // the start page, then the start chain once more. The first leg runs even if done is set,
    // because a walk may have ended with its last match and the later legs are still due.
    for (int legs = 0; !find->done || legs == 0; legs++) {
        olkClearError();
        TLSelection* match = nullptr;
        if (find->mode == OLK_FIND_RANGE || find->mode == OLK_FIND_FROM_START)
            match = pageWalk(find);
        else if (find->mode == OLK_FIND_SELECTION)
            match = selectionWalk(find);
        else
            return nullptr;
        if (match) {
            // On the last leg a match beyond the start position lies in text searched before, so
            // it is dropped and the whole search ends.
            if (pastWrap(find, match)) {
                std::free(match);
                find->result = nullptr;
                find->done = 1;
                return nullptr;
            }
            find->matchCount++;
            // The match now belongs to the caller, so the find forgets its pointer.
            find->result = nullptr;
            return match;
        }
        if (find->cancelled)
            return nullptr;
        // With start page 3 the first leg covers page 3 to the end and this one pages 0 to 3. Page
        // 3 is included again for its galleys before the start; the chain searched already is
        // skipped by its mark. The value -1 keeps this leg from running twice.
        if (find->mode == OLK_FIND_FROM_START && find->startPage > 0) {
            int start = find->startPage;
            olkFindSetPageRange(find, 0, start);
            find->startPage = -1;
            continue;
        }
        // The start chain was marked searched although only its part after the start was read. It
        // is now searched whole, with wrapChar as the limit; clearing startChar makes this the
        // last leg.
        if (find->startChar) {
            TLSelection* whole = ipTLSelectAll(find->startChain);
            olkClearError();
            resetSelection(find, whole);
            find->wrapChar = find->startChar;
            find->startChar = nullptr;
            if (!whole)
                return nullptr;
            continue;
        }
        return nullptr;
    }
    return nullptr;
}

int formatMatch(OLKFind* find, IPVisText* character)
{
    const OLKFindCriteria& c = find->criteria;
    auto* vis = reinterpret_cast<IPVis*>(character);
    IPFont* font = ipTextGetFont(vis);
    // Once a match has begun, characters whose font carries this type flag pass whatever the
    // criteria say. The result thus depends on patternPos, which is why formatOk tests again while
    // a match is under way.
    if (find->patternPos > 0 && font && (ipFontGetTypeFlags(font) & 0x80))
        return 1;
    // A wanted size of 0 means any size. Otherwise up to 0.1 of difference is allowed: for 12, a
    // size of 12.05 passes and 12.2 does not.
    if (c.size != 0 && std::abs(ipTextGetFontSize(vis) - c.size) > 0.1f)
        return 0;
    if (c.fontName && *c.fontName) {
        std::vector<char> name(std::strlen(c.fontName) + 30 + 512, 0);
        if (!font || ipFontGetName(font, name.data(), static_cast<int>(name.size())) < 0) {
            olkClearError();
            return 0;
        }
        if (std::strchr(c.fontName, '*') || std::strchr(c.fontName, '?')) {
            std::string plain = name.data();
            size_t plus = plain.find('+');
            // Embedded font subsets carry a six-letter tag and a plus before the name.
            // "ABCDEF+Sans" is compared as "Sans", so a pattern need not allow for the tag.
            if (plus == 6)
                plain = plain.substr(7);
            IChar* text = istrdupc(plain.c_str());
            IChar* pattern = istrdupc(c.fontName);
            IChar* end = nullptr;
            IChar* at = text && pattern ? istrWildcardMatch(text, pattern, &end, 0) : nullptr;
            // The pattern has to cover the name from its first to its last unit; a match in the
            // middle does not count. at and end point into text, so this is worked out before text
            // is freed.
            bool whole = at == text && end && *end == 0;
            std::free(text);
            std::free(pattern);
            if (!whole)
                return 0;
        } else {
            char key[512] = {0}, family[512] = {0};
            ipFontNameGetFamilyName(font, key, name.data(), family, 0);
            olkClearError();
            if (std::strcmp(family, c.fontName) != 0)
                return 0;
        }
    }
    IPPage* page = find->selection && find->selection->line ? find->selection->line->page : nullptr;
    // Each of the three parts may differ by up to 12: for a wanted 200, a value of 212 passes and
    // 213 fails. A colour that cannot be converted counts as different.
    auto near = [&](const IPColour* colour, int r, int g, int b) {
        uint32_t rgb = 0;
        if (ipColourToRGBPacked(page, &rgb, colour)) {
            olkClearError();
            return false;
        }
        return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - r) <= 12
            && std::abs(static_cast<int>((rgb >> 8) & 0xFF) - g) <= 12 && std::abs(static_cast<int>(rgb & 0xFF) - b) <= 12;
    };
    if (c.fillColour || c.strokeColour) {
        IPColour fill {}, stroke {};
        ipTextGetColours(vis, &fill, &stroke, 0);
        // The colour pointer switches the test on: noFill is looked at only when a fill colour is
        // set, and then asks for text without a fill. The stroke test works in the same way.
        if (c.fillColour) {
            if (c.noFill) {
                if (ipTextIsFilled(vis))
                    return 0;
            } else if (!ipTextIsFilled(vis) || !near(&fill, c.fillRed, c.fillGreen, c.fillBlue)) {
                return 0;
            }
        }
        if (c.strokeColour) {
            if (c.noStroke) {
                if (ipTextIsStroked(vis))
                    return 0;
            } else if (!ipTextIsStroked(vis) || !near(&stroke, c.strokeRed, c.strokeGreen, c.strokeBlue)) {
                return 0;
            }
        }
    }
    return 1;
}

// Tries each unit of each character as the start of a match and returns 31 with find->result set
// for the first that holds, or 0. It works on one paragraph's characters, so no pattern match runs
// on into the next paragraph.
int olkFindMatchPara(IPVisText** chars, int count, OLKFind* find)
{
    if (!chars || !find || count <= 0)
        return 0;
    int n = count;
    // A paragraph's end mark is no text to match.
    if (n > 0 && ipTextGetUnichar(reinterpret_cast<IPVis*>(chars[n - 1])) == 10)
        n--;
    TLine* chain = find->selection ? find->selection->line : nullptr;
    std::vector<std::u16string> texts(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        texts[static_cast<size_t>(i)] = charText(find, chars[i]);
    // Which characters begin a line: the chain is walked once alongside the
    // array (soft hyphens are not in the array).
    std::vector<uint8_t> lineStart(static_cast<size_t>(n), 0);
    // Line starts matter only to the whole-word test, so the walk is left out otherwise.
    if (find->wholeWord && n > 0) {
        int index = 0;
        TLine* line = ipTLGetLineOfChar(chain, reinterpret_cast<IPVis*>(chars[0]), &index);
        olkClearError();
        TLine* previous = line;
        for (int i = 0; line && i < n; i++) {
            // Characters of the chain that the array lacks are stepped over until the wanted one
            // is met. Both run in the same order, so the walk does not have to go back.
            while (line && (index >= line->numChars || line->chars[index] != chars[i])) {
                if (++index >= line->numChars) {
                    line = line->next;
                    index = 0;
                }
            }
            if (!line)
                break;
            lineStart[static_cast<size_t>(i)] = line != previous ? 1 : 0;
            previous = line;
        }
    }
    const IChar* pat = find->pattern;
    const size_t plen = pat ? istrlen(pat) : 0;
    const bool wholeWord = find->wholeWord != 0;
    // The match runs from unit k of character i to unit uEnd (exclusive) of character j. A
    // selection covers whole characters, so the units outside the match are kept apart: if one
    // character spells "ffi" and "fi" is sought, leadText becomes "f" and trailText stays empty.
    auto store = [&](int i, size_t k, int j, size_t uEnd) -> bool {
        TLSelection* match = ipTLCreateSelection(find->matchLine, chars[i], chars[j]);
        if (!match) {
            olkClearError();
            return false;
        }
        const std::u16string& first = texts[static_cast<size_t>(i)];
        setRemainder(find->leadText, first, 0, k);
        const std::u16string& last = texts[static_cast<size_t>(j)];
        setRemainder(find->trailText, last, std::min(uEnd, last.size()), last.size());
        find->result = match;
        return true;
    };
    std::vector<uint8_t> passes(static_cast<size_t>(n), 2); // 2 not yet tested
    auto formatOk = [&](int j) {
        uint8_t& p = passes[static_cast<size_t>(j)];
        // The first result is remembered for later starts, but with a match under way the test
        // runs again, since formatMatch then judges some fonts differently.
        if (p == 2 || find->patternPos > 0)
            p = formatMatch(find, chars[j]) ? 1 : 0;
        return p == 1;
    };
    for (int i = 0; i < n; i++) {
        find->patternPos = 0;
        std::free(find->calloutName);
        find->calloutName = nullptr;
        // A field is returned whole, without looking at the pattern or the format criteria. A
        // character outside any field goes on to the ordinary matching below.
        if (find->fieldMode) {
            int index = 0;
            TLine* line = ipTLGetLineOfChar(chain, reinterpret_cast<IPVis*>(chars[i]), &index);
            TLSelection* field = line && ipTLCharGetFieldId(reinterpret_cast<IPVis*>(chars[i])) >= 0
                ? ipTLSelectField(line, index)
                : nullptr;
            olkClearError();
            if (field) {
                // Line breaks at the field's end are not its text.
                int endIndex = 0;
                TLine* endLine = ipTLGetLineOfChar(line, reinterpret_cast<IPVis*>(field->last), &endIndex);
                // Trailing units 10 and 13 are taken off one by one, but the field keeps at least
                // its first character.
                while (endLine && field->last != field->first) {
                    int u = ipTextGetUnichar(reinterpret_cast<IPVis*>(field->last));
                    if (u != 10 && u != 13)
                        break;
                    if (!ipTLStepBack(&endLine, &endIndex))
                        break;
                    field->last = endLine->chars[endIndex];
                }
                IPDict* dict = ipTLSelectGetField(field);
                char* name = dict ? ipStyleGetStr(dict, "CalloutName") : nullptr;
                find->calloutName = name ? strdup(name) : nullptr;
                olkClearError();
                find->result = field;
                return 31;
            }
        }
        const std::u16string& T = texts[static_cast<size_t>(i)];
        // When searching by format alone, a run must not begin with a space.
        if (T.empty() || (!pat && T.size() == 1 && isSpaceUnit(T[0])) || !formatOk(i))
            continue;
        for (size_t k = 0; k < T.size(); k++) {
            find->patternPos = 0;
            if (pat) {
                IChar c0 = pat[0];
                bool ok = unitsEqual(find, T[k], c0) || isWild(find, c0, '?')
                    || (isWild(find, c0, '*') && !(wholeWord && !icharIsAlnum(T[k])));
                if (!ok)
                    continue;
            }
            int lineIndex = 0;
            find->matchChar = chars[i];
            find->matchLine = ipTLGetLineOfChar(chain, reinterpret_cast<IPVis*>(chars[i]), &lineIndex);
            if (!find->matchLine) {
                olkClearError();
                continue;
            }
            // A leading '*' takes this first unit and remains the current pattern position, so it
            // can take more. Whole word "*ing" on "sing": '*' takes 's', then 'i', 'n' and 'g' are
            // matched in turn.
            if (!(pat && isWild(find, pat[0], '*')))
                find->patternPos = 1;
            // Last consumed unit: character lj, units up to luEnd.
            int lj = i;
            size_t luEnd = k + 1;
            int j = i;
            size_t u = k + 1;
            // Placing u at the end of the text makes the loop go to the next character at once.
            // Without a pattern u stays at the end, so the unit comparison below, which reads pat,
            // is not reached.
            if (!pat) {
                // By format alone a character is matched whole.
                u = T.size();
                luEnd = u;
            }
            // Remembers the position of the last '*' for falling back, or -1. A '*' at position 0
            // is not recorded here.
            int star = -1;
            bool failed = false, complete = false, paraEnd = false;
            while (!failed && !complete && !paraEnd) {
                if (pat && static_cast<size_t>(find->patternPos) >= plen) {
                    complete = true;
                    break;
                }
                if (u >= texts[static_cast<size_t>(j)].size()) {
                    j++;
                    u = 0;
                    if (j >= n) {
                        paraEnd = true;
                        break;
                    }
                    const std::u16string& next = texts[static_cast<size_t>(j)];
                    // For whole words a '*' at the pattern's end stops before the first character
                    // that is no letter or digit, and the match is complete without taking it.
                    if (wholeWord && pat && isWild(find, pat[find->patternPos], '*')
                        && static_cast<size_t>(find->patternPos) == plen - 1
                        && (next.empty() || !icharIsAlnum(next[0]))) {
                        complete = true;
                        break;
                    }
                    // A character of the wrong format breaks a pattern match, but simply ends a
                    // run that is sought by format alone.
                    if (!formatOk(j)) {
                        if (pat || find->patternPos == 0)
                            failed = true;
                        else
                            complete = true;
                        break;
                    }
                    if (!pat) {
                        find->patternPos++;
                        lj = j;
                        luEnd = next.size();
                        u = next.size();
                    }
                    continue;
                }
                IChar t = texts[static_cast<size_t>(j)][u];
                size_t p = static_cast<size_t>(find->patternPos);
                // Falls back to the last '*' when the unit does not fit. Pattern "a*cd" on
                // "abcxcd": the first 'c' moves on to 'd', 'x' does not fit, so '*' takes it too,
                // and the second "cd" completes the match.
                if (star >= 0 && !(unitsEqual(find, t, pat[p]) || isWild(find, pat[p], '?'))) {
                    p = static_cast<size_t>(star);
                    star = -1;
                }
                IChar pc = pat[p];
                if (isWild(find, pc, '*')) {
                    if (p != 0)
                        star = static_cast<int>(p);
                    // The '*' may take nothing: with "a*c" on "ac" the 'c' is compared with the
                    // unit after '*', and both positions are passed at once.
                    if (p + 1 < plen && unitsEqual(find, pat[p + 1], t))
                        p += 2;
                    else if (wholeWord && !icharIsAlnum(t))
                        failed = true;
                } else if (unitsEqual(find, t, pc) || isWild(find, pc, '?')) {
                    p++;
                } else {
                    failed = true;
                }
                find->patternPos = static_cast<int32_t>(p);
                u++;
                lj = j;
                luEnd = u;
            }
            if (failed)
                continue;
            // At the paragraph's end a pattern must be used up, except for a single '*' as its
            // last unit, which has nothing more to take.
            if (paraEnd) {
                if (pat) {
                    size_t p = static_cast<size_t>(find->patternPos);
                    bool trailingStar = p < plen && p == plen - 1 && isWild(find, pat[p], '*');
                    if (p < plen && !trailingStar)
                        continue;
                }
                if (!pat && find->patternPos == 0)
                    continue;
            }
            if (pat && wholeWord && !wordBoundsOk(texts, lineStart, i, k, lj, luEnd))
                continue;
            // A run by format alone does not end in spaces.
            while (!pat && lj > i && texts[static_cast<size_t>(lj)].size() == 1
                && isSpaceUnit(texts[static_cast<size_t>(lj)][0]))
                lj--;
            if (store(i, k, lj, luEnd))
                return 31;
            // By format alone characters are taken whole, so a start at a later unit of the same
            // character would give nothing new.
            if (!pat)
                break;
        }
    }
    find->patternPos = 0;
    return 0;
}

int olkFindMakeEditable(OLKPage* page, TLine** first)
{
    if (!page || !page->ipPage)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page to make editable");
    int rc = olkPageBeginEdit(page, nullptr);
    // first may be null. Otherwise it receives the first line of the chain to which the page's
    // oldest galley belongs, or null on an error or a page without galleys.
    if (first) {
        std::vector<IPVis*> galleys = pageGalleys(page->ipPage);
        *first = rc || galleys.empty() ? nullptr : ipTLGetFirst(ipTLGalleyGetFirstLine(galleys[0]));
    }
    return rc;
}

TLSelection* olkFindFirstField(OLKDoc* doc, int pageIndex, TLine* current, int wrap)
{
    if (!doc)
        return nullptr;
    int count = olkDocGetNumPages(doc);
    IPDoc* ipDoc = olkDocGetIPDoc(doc);
    // With 5 pages, a start at index 3 and wrap on, the order is 3, 4, 0, 1, 2; without wrap it is
    // 3, 4.
    std::vector<int> order;
    for (int p = pageIndex; p < count; p++)
        order.push_back(p);
    if (wrap)
        for (int p = 0; p < pageIndex && p < count; p++)
            order.push_back(p);
    bool cleared = false;
    for (size_t at = 0; at < order.size(); at++) {
        int p = order[at];
        OLKPage* page = olkDocGetPage(doc, p);
        if (!page) {
            olkClearError();
            continue;
        }
        // Later pages without fields are left before the costly step of making them editable; the
        // first page is always looked through.
        if (at > 0 && !ipPageHasFields(page->ipPage)) {
            olkPageFree(page);
            continue;
        }
        // The page of the current line already has its text lines, so it is not made editable
        // again.
        bool onPage = current && current->page == page->ipPage;
        TLine* first = nullptr;
        if (!onPage && olkFindMakeEditable(page, &first)) {
            olkClearError();
            olkPageFree(page);
            continue;
        }
        TLSelection* found = nullptr;
        for (IPVis* g : pageGalleys(page->ipPage)) {
            // A chain runs on into other galleys, so the walk ends where the line no longer
            // belongs to this one.
            for (TLine* line = ipTLGalleyGetFirstLine(g); line && line->galley == g && !found; line = line->next) {
                for (int i = 0; i < line->numChars && !found; i++) {
                    IPDict* field = ipTLCharGetField(reinterpret_cast<IPVis*>(line->chars[i]));
                    if (!field || ipTLFieldIsVisited(field))
                        continue;
                    // The visited mark makes repeated calls move from field to field: the next
                    // call passes this one over and finds the one after it.
                    ipTLFieldSetVisited(field);
                    found = ipTLSelectField(line, i);
                }
            }
            if (found)
                break;
        }
        olkClearError();
        olkPageFree(page);
        if (found)
            return found;
        // The marks are cleared once, before the other pages are looked at, so fields there count
        // as not visited. The first page itself is not looked through again in this call.
        if (at == 0 && !cleared) {
            // A page without unvisited fields starts the round again.
            ipDocClearFieldVisits(ipDoc);
            cleared = true;
        }
    }
    return nullptr;
}
