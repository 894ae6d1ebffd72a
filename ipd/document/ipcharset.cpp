// Font character-set audit and its HTML report.
#include "ipcharset.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipcmap.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <strings.h>

namespace charsetaudit {

// The name key of a name (subset tag and marks gone) into a string.
std::string nameKey(const char* name, int psmt)
{
    // A null name is treated as an empty one. The key is copied into the returned string, so
    // nothing points into the local buffer afterwards.
    char key[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyName(nullptr, key, name ? name : "", nullptr, psmt);
    return key;
}

// Walks the character records of the first page of a PDF file, giving each
// needed value once per record (0xFFFF passed over, U+2011 read as '-').
int walkFirstPage(const char* path, const std::function<void(uint16_t)>& take)
{
    // The document is opened for this walk alone and freed on each way out. Repeats are passed on
    // as they come; both callers drop them with a table of their own.
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No character set file");
    IPDoc* doc = ipDocCreate(path);
    if (!doc)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    int rc = 0;
    IPPage* page = doc->pageCount > 0 ? ipDocLoadPage(doc, 0) : nullptr;
    if (!page) {
        // A page that cannot be loaded and a document with no pages give different errors. The
        // document is freed after the error code has been taken.
        rc = doc->pageCount > 0 ? olkErrorOr(OLK_E_READ_FAILED)
                                : OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "The character set file has no pages");
        ipDocFree(doc);
        return rc;
    }
    int status = 0;
    for (IPVis* v = ipPageGetFirstVisObj(page, &status); v && !rc; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) != IP_VIS_TEXT)
            continue;
        CharString* chars = ipTextGetCharString(v);
        if (!chars)
            continue;
        IPFont* font = ipTextGetFont(v);
        const CharRecord* records = chars->records();
        for (int i = 0; i < chars->count; i++) {
            // The font's own mapping from code to Unicode decides; the value stored in the record
            // serves for text without a font.
            int u = font ? ipFontGetUnicode(font, records[i].code) : records[i].unicode;
            // What passes lies between 0 and 0xFFFE, so the callers can use it directly as an
            // index into their tables.
            if (u < 0 || u >= 0xFFFF)
                continue;
            take(u == 0x2011 ? static_cast<uint16_t>('-') : static_cast<uint16_t>(u));
        }
        // The records are released for each text object, after the last use of the pointer into
        // them.
        std::free(chars);
    }
    ipPageRelease(page);
    ipDocFree(doc);
    // Errors met along the way are dropped; the return value alone tells how the walk ended.
    olkClearError();
    return rc;
}

// Whether one font shows a character (the error of a refusal is not kept).
bool shows(IPFont* font, int c, int secondAttempt)
{
    // A character that cannot be shown is an answer here, not a failure, so whatever the checks
    // set is undone before returning.
    OLKErrorState saved;
    olkErrorSave(&saved);
    bool ok = ipFontCheckChar(font, c, nullptr, nullptr, 0) == 0;
    if (!ok && secondAttempt) {
        // The second way asks the font to pick a code from a list of candidates, closed by -1. A
        // result of 0 or more means that a code was found.
        const int32_t candidates[2] = {c, -1};
        ok = ipFontPickCode(font, candidates, c) >= 0;
    }
    olkErrorRestore(&saved);
    return ok;
}

// One font that shows the character is enough, so a family passes when its fonts cover the set
// between them. expansionShown is stricter and wants all letters from the same font.
bool anyShows(const std::vector<IPFont*>& fonts, int c, int secondAttempt)
{
    for (IPFont* f : fonts)
        if (shows(f, c, secondAttempt))
            return true;
    return false;
}

// A ligature counts as shown when one font shows every character of its expansion.
bool expansionShown(const std::vector<IPFont*>& fonts, int c, int secondAttempt)
{
    // No expansion means the character is no ligature, and the question is answered with no.
    const char* expansion = getLigatureExpansion(static_cast<IChar>(c));
    if (!expansion || !*expansion)
        return false;
    // For the expansion "fi", a font with both letters passes; one font with just the "f" and
    // another with just the "i" do not.
    for (IPFont* f : fonts) {
        bool all = true;
        for (const char* p = expansion; *p && all; p++)
            all = shows(f, static_cast<unsigned char>(*p), secondAttempt);
        if (all)
            return true;
    }
    return false;
}

// A family audit leaves out symbol, dingbat and Type 3 fonts altogether.
bool passedOver(IPFont* font)
{
    // The encoding and the type flags settle most cases without fetching the name, which is looked
    // at last.
    if (font->encoding == IP_FONT_ENC_SYMBOL || font->encoding == IP_FONT_ENC_ZAPFDINGBATS
        || (font->typeFlags & IP_FONT_TYPE3))
        return true;
    char name[IP_FONT_NAME_SIZE];
    ipFontGetName(font, name, sizeof name);
    return ipFontIsSymbolName(name, font->symbolMark) != 0;
}

// Whether a font passes the text style's keys (0 any, 1 without, 2 with).
bool keysPass(IPFont* font, int boldKey, int italicKey)
{
    // A bold font has the value 2 and passes the keys 0 and 2; a font that is not bold has the
    // value 1 and passes 0 and 1. The italic key works the same way.
    if (boldKey && (ipFontIsBold(font, nullptr) ? 2 : 1) != boldKey)
        return false;
    if (italicKey && (ipFontIsItalic(font, nullptr, nullptr) ? 2 : 1) != italicKey)
        return false;
    return true;
}

// An empty or null name finds nothing. The array of matches is freed here, but not the fonts in
// it, which the caller goes on using.
std::vector<IPFont*> familyFonts(IPDoc* doc, const char* name, int boldKey, int italicKey)
{
    std::vector<IPFont*> out;
    if (!name || !*name)
        return out;
    int n = 0;
    IPFont** fonts = ipDocGetMatchingFontsArray(doc, &n, name, 0, -1, 0);
    for (int i = 0; fonts && i < n; i++)
        if (fonts[i] && keysPass(fonts[i], boldKey, italicKey))
            out.push_back(fonts[i]);
    std::free(fonts);
    return out;
}

// The list holds at most `room` names, which the audit sets to the number of fonts in the family.
// The record is marked for the report when a name really goes in.
void addName(std::vector<std::string>& list, int room, const std::string& name, IPFontAudit* r)
{
    if (static_cast<int>(list.size()) >= room)
        return;
    list.push_back(name);
    r->report = 1;
}

// The checked name of a record (the display name may stand in its place).
const std::string& checkedName(const IPFontAudit& r)
{
    // Merging has to compare the name that was audited; once a display name has taken its place in
    // `name`, the audited one is in `secondName`.
    return r.secondName.empty() ? r.name : r.secondName;
}

void lookUpStyles(IPDoc* doc, IPFont* font, const char* name, IPFontAudit* r)
{
    // The font's own style is skipped, so its flag stays as it was and the report leaves that
    // style out as well.
    r->style = ipFontNameGetStyle(name, font);
    // The order of these pointers has to match the style constants, because the loop below uses
    // the style as the index.
    int32_t* flags[4] = {&r->hasRegular, &r->hasBold, &r->hasItalic, &r->hasBoldItalic};
    for (int s = IP_STYLE_NORMAL; s <= IP_STYLE_BOLD_ITALIC; s++) {
        if (s == r->style)
            continue;
        int found = 0;
        ipDocFindFontStyleVariant(doc, font, s, &found);
        *flags[s] = found ? 1 : 0;
    }
}

} // namespace charsetaudit

using namespace charsetaudit;

// ---------------------------------------------------------------------------
// Records

IPFontAudit* ipFontAuditCreate(int count)
{
    // A count below 1 is reported like a failed allocation, so callers have one error to handle.
    if (count < 1) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFontAuditCreate");
        return nullptr;
    }
    // Records hold strings and vectors, so they are made with new[] and must go back through
    // ipFontAuditFree, whose delete[] runs their destructors; std::free would not.
    auto* records = new (std::nothrow) IPFontAudit[static_cast<size_t>(count)];
    if (!records)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFontAuditCreate");
    return records;
}

void ipFontAuditFree(IPFontAudit* records, int count)
{
    (void)count;
    delete[] records;
}

int ipFontAuditHasMissing(const IPFontAudit* records, int count)
{
    for (int i = 0; records && i < count; i++)
        if (!records[i].missing.empty())
            return 1;
    return 0;
}

// The position is a cursor kept by the caller. With missing characters in records 1 and 3 of 4,
// calls starting at 0 give record 1 (position 2), record 3 (position 4), then nullptr with the
// position back at 0, ready for a new round. Without a position the search starts at record 0 each
// time.
IPFontAudit* ipFontAuditNextMissing(IPFontAudit* records, int count, int* position)
{
    for (int i = position ? *position : 0; records && i >= 0 && i < count; i++)
        if (!records[i].missing.empty()) {
            if (position)
                *position = i + 1;
            return &records[i];
        }
    if (position)
        *position = 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Character sets

uint8_t* loadCharacterSetForFlightCheck(const char* path, int* count)
{
    if (count)
        *count = 0;
    // The table has one byte per character value, 1 for those needed. The caller owns it and
    // releases it with std::free. A page without text still gives a table, with a count of 0.
    auto* set = static_cast<uint8_t*>(olkcalloc(IP_CHARSET_SIZE, "loadCharacterSetForFlightCheck"));
    if (!set)
        return nullptr;
    int distinct = 0;
    if (walkFirstPage(path, [&](uint16_t u) {
            if (!set[u]) {
                set[u] = 1;
                distinct++;
            }
        })) {
        // A failed walk may have filled part of the table, so nothing of it is handed out.
        std::free(set);
        return nullptr;
    }
    if (count)
        *count = distinct;
    return set;
}

IChar* loadCharacterSetFromPDF(const char* path, int* count)
{
    if (count)
        *count = 0;
    // The table answers whether a character was met before, while the vector keeps the order of
    // first appearance that the result has.
    std::vector<uint8_t> seen(IP_CHARSET_SIZE, 0);
    std::vector<IChar> chars;
    if (walkFirstPage(path, [&](uint16_t u) {
            if (!seen[u]) {
                seen[u] = 1;
                chars.push_back(u);
            }
        }))
        return nullptr;
    // Space for one element after the last character, which also gives an empty page an array of
    // its own instead of a request for zero bytes.
    auto* out = static_cast<IChar*>(olkcallocArray(chars.size() + 1, sizeof(IChar), "loadCharacterSetFromPDF"));
    if (!out)
        return nullptr;
    std::copy(chars.begin(), chars.end(), out);
    if (count)
        *count = static_cast<int>(chars.size());
    return out;
}

// ---------------------------------------------------------------------------
// Font questions

int ipFontIsEmbedded(IPDoc* doc, IPFont* font)
{
    (void)doc;
    if (!font || !font->dict || (font->typeFlags & IP_FONT_UNUSABLE))
        return 0;
    // A font program counts when the descriptor entry really is a stream; a key with a value of
    // another type is no embedded font.
    auto hasFile = [](IPDict* descriptor, const char* key) {
        return descriptor && ipDictGetQuietStr(descriptor, key, IPOBJ_STREAM) != nullptr;
    };
    auto nameOf = [](IPDict* dict, const char* key) -> const char* {
        IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
        return v && v->v.name ? ipNameGetStr(v->v.name) : nullptr;
    };
    IPDict* dict = font->dict;
    IPDict* descriptor = ipDictGetQuietDict(dict, "FontDescriptor");
    // The font's own descriptor comes first. A Type0 font usually has none and keeps its font
    // program with its descendant, which is looked at further down.
    if (hasFile(descriptor, "FontFile3") || hasFile(descriptor, "FontFile2") || hasFile(descriptor, "FontFile"))
        return 1;
    const char* subtype = nameOf(dict, "Subtype");
    if (subtype && std::strcmp(subtype, "Type0") == 0) {
        IPArray* kids = ipDictGetQuietArray(dict, "DescendantFonts");
        // A composite font has exactly one descendant in PDF, so another number is answered with
        // "not embedded".
        if (!kids || ipArrayGetCount(kids) != 1)
            return 0;
        IPObj* kid = ipDocResolveValue(dict->owner, ipArrayGet(kids, 0));
        if (!kid || kid->type != IPOBJ_DICT || !kid->v.dict)
            return 0;
        const char* kidType = nameOf(kid->v.dict, "Subtype");
        IPDict* kidDescriptor = ipDictGetQuietDict(kid->v.dict, "FontDescriptor");
        // The kind of descendant decides which entries count: FontFile2 or FontFile for
        // CIDFontType2, and FontFile3 for CIDFontType0.
        if (kidType && std::strcmp(kidType, "CIDFontType2") == 0)
            return hasFile(kidDescriptor, "FontFile2") || hasFile(kidDescriptor, "FontFile") ? 1 : 0;
        if (kidType && std::strcmp(kidType, "CIDFontType0") == 0)
            return hasFile(kidDescriptor, "FontFile3") ? 1 : 0;
        return 0;
    }
    // A font without a base name whose glyphs are drawn by procedures in the document carries its
    // shapes with it, so it counts as embedded.
    if (!nameOf(dict, "BaseFont") && ipDictGetQuietDict(dict, "CharProcs"))
        return 1;
    return 0;
}

int ipFontSameFamilyName(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    std::string ka = nameKey(a, 0), kb = nameKey(b, 0);
    // Two names that both reduce to an empty key are not taken as the same family, or fonts
    // without usable names would all fall together.
    return !ka.empty() && strcasecmp(ka.c_str(), kb.c_str()) == 0 ? 1 : 0;
}

int ipFontSameFamilyNameW(const IChar* a, const IChar* b)
{
    if (!a || !b)
        return 0;
    char* ua = istrtoUTF8Alloc(a);
    char* ub = istrtoUTF8Alloc(b);
    // When a conversion fails the answer is "not the same". Freeing a null pointer does nothing,
    // so both are released either way.
    int same = ua && ub ? ipFontSameFamilyName(ua, ub) : 0;
    std::free(ua);
    std::free(ub);
    return same;
}

int ipFontFamilyIsInstalled(IPDoc* doc, const char* name)
{
    if (!name || !*name)
        return 0;
    // The name is reduced with the same setting the audit uses for its keys, then compared with
    // the installed entries without regard to case.
    std::string key = nameKey(name, 1);
    int count = 0;
    IPFontListEntry* list = ipDocInstalledFontListBuilt(doc, &count);
    for (int i = 0; list && i < count; i++)
        if (strcasecmp(ipFontListEntryKey(&list[i]), key.c_str()) == 0)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The audit

int ipFontAuditFamily(const IPFontAuditContext* c, IPDoc* doc, IPFontAudit* records)
{
    // The array must have room for one more record than the current count. A return of 0 means
    // that the audit ran, not that a record was added; the count tells that.
    if (!c || !doc || !records || !c->recordCount || !c->name || !c->charSet)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontAuditFamily");
    const char* checked = olkStripSubsetTag(c->name);
    std::vector<IPFont*> fonts = familyFonts(doc, c->name, c->boldKey, c->italicKey);
    // The alternative name is tried when the first one finds no font, so the results of the two
    // are never mixed.
    if (fonts.empty())
        fonts = familyFonts(doc, c->altName, c->boldKey, c->italicKey);
    // Taken before an installed font can stand in, so the count covers the document's own fonts.
    int documentFonts = static_cast<int>(fonts.size());

    int& count = *c->recordCount;
    IPFontAudit* r = nullptr;
    // Just the last record is looked at, so entries of one family must be audited one after the
    // other to be merged. The style keys have to agree as well.
    if (c->merge && count > 0 && records[count - 1].boldKey == c->boldKey
        && records[count - 1].italicKey == c->italicKey
        && ipFontSameFamilyName(checkedName(records[count - 1]).c_str(), checked)) {
        r = &records[count - 1];
        r->fontCount += documentFonts;
        // The name lists may grow with the family, since each further font can add one name to
        // each list.
        r->unembeddedRoom = r->noToUnicodeRoom = r->mergedCasesRoom = r->fontCount;
    }
    bool fresh = r == nullptr;
    if (fresh) {
        // A new record is filled in the slot behind the counted ones. The count moves on at the
        // very end, and then just for a record worth reporting.
        r = &records[count];
        *r = IPFontAudit();
        r->name = checked;
        r->boldKey = c->boldKey;
        r->italicKey = c->italicKey;
        r->fontCount = documentFonts;
        r->unembeddedRoom = r->noToUnicodeRoom = r->mergedCasesRoom = documentFonts;
    }
    std::string key = nameKey(checked, 1);

    // Without document fonts the installed font of the name stands in; without
    // one either, every character of the set is missing.
    std::vector<IPFont*> checkedFonts = fonts;
    if (checkedFonts.empty()) {
        IPFont* installed = ipLoadSystemFontByName(nullptr, 0, doc, key.c_str(), 1);
        if (!installed && c->altName)
            installed = ipLoadSystemFontByName(nullptr, 0, doc, nameKey(c->altName, 1).c_str(), 1);
        // Failing to find an installed font is expected here and leaves no error.
        olkClearError();
        if (installed)
            checkedFonts.push_back(installed);
    }
    // One such font is enough to leave out the whole family. A new record is wiped and not
    // counted, and the audit ends as a success.
    for (IPFont* f : checkedFonts)
        if (passedOver(f)) {
            if (fresh)
                *r = IPFontAudit();
            return 0;
        }

    std::vector<uint16_t> missing;
    // Stops before 0xFFFF, as the walk over the character set does. The space is never reported as
    // missing.
    for (int u = 0; u < 0xFFFF; u++) {
        if (!c->charSet[u] || u == ' ')
            continue;
        if (checkedFonts.empty()) {
            // With no font to ask, each character of the set is missing except the tab, which
            // leaves no mark of its own on a page.
            if (u != '\t')
                missing.push_back(static_cast<uint16_t>(u));
            continue;
        }
        // The expansion is tried after no font shows the character itself, so a missing ligature
        // can still be passed by its letters.
        if (!anyShows(checkedFonts, u, c->secondAttempt) && !expansionShown(checkedFonts, u, c->secondAttempt))
            missing.push_back(static_cast<uint16_t>(u));
    }

    // Goes over the document's fonts, not over an installed one standing in, whose embedding and
    // Unicode map say nothing about the document.
    for (IPFont* f : fonts) {
        if (f->typeFlags & IP_FONT_STANDARD_METRICS)
            continue;
        if (!f->toUnicode)
            addName(r->noToUnicode, r->noToUnicodeRoom, r->name, r);
        else if (ipCMapHasCaseDuplicates(f->toUnicode, f))
            addName(r->mergedCases, r->mergedCasesRoom, r->name, r);
        if (!ipFontIsEmbedded(doc, f))
            addName(r->unembedded, r->unembeddedRoom, r->name, r);
    }
    if (ipFontFamilyIsInstalled(doc, checked)) {
        r->onDisk = 1;
        r->report = 1;
    }
    // The first document font stands for the family. Without one there is nothing to start the
    // style lookup from.
    if (c->checkStyles && !fonts.empty()) {
        lookUpStyles(doc, fonts[0], checked, r);
        r->report = 1;
    }

    if (!missing.empty()) {
        // The display name takes over the heading of the report, and the audited name moves to
        // `secondName`, where a later merge finds it.
        if (c->displayName && *c->displayName) {
            r->name = c->displayName;
            r->secondName = checked;
        }
        r->characters.clear();
        for (int u = 0; u < 0xFFFF; u++)
            if (c->charSet[u])
                r->characters.push_back(static_cast<uint16_t>(u));
        // Segments are added behind those of an earlier merged entry, and those beyond the fixed
        // size of the array are left out.
        for (int i = 0; c->segments && i < c->segmentCount && r->segmentCount < IP_FONT_AUDIT_MAX_SEGMENTS; i++)
            r->segments[r->segmentCount++] = c->segments[i];
        // What an installed font of the name shows is not missing.
        if (IPFont* installed = ipLoadSystemFontByName(nullptr, 0, doc, key.c_str(), 1)) {
            // The installed font is asked without the second attempt, so it has to pass the plain
            // check to take a character off the list.
            missing.erase(std::remove_if(missing.begin(), missing.end(),
                              [&](uint16_t u) { return shows(installed, u, 0); }),
                missing.end());
            if (missing.empty())
                r->onDisk = 1;
        }
        olkClearError();
        // Added to what earlier entries of a merged family left here, so the record can stay with
        // missing characters even when this entry adds none.
        r->missing.insert(r->missing.end(), missing.begin(), missing.end());
        // When the installed font covers everything, the family is no longer a finding: the three
        // name lists are emptied and the record is reported just for its styles, if those were
        // asked for.
        if (r->missing.empty()) {
            r->unembedded.clear();
            r->noToUnicode.clear();
            r->mergedCases.clear();
            r->report = c->checkStyles ? 1 : 0;
        } else {
            r->report = 1;
        }
    }
    // A record with nothing to report is wiped, so its slot is clean for the next family. A merged
    // record was counted by an earlier call.
    if (fresh) {
        if (r->report)
            count++;
        else
            *r = IPFontAudit();
    }
    return 0;
}

IPFontAudit* ipDocCheckFontsCharSets(
    IPDoc* doc, int* count, const char* charSetPath, IPFont** fonts, int fontCount, int checkStyles, int* error)
{
    if (count)
        *count = 0;
    if (error)
        *error = 0;
    // Each early end goes through here. A nullptr with error 0 means that there was nothing to
    // check or to report; another value means that the check failed.
    auto fail = [&](int rc) -> IPFontAudit* {
        if (error)
            *error = rc;
        return nullptr;
    };
    int listCount = 0;
    IPFontListEntry* list = ipDocGetFontList(doc, &listCount);
    if (!list || listCount < 1)
        return fail(olkGetError());
    int setCount = 0;
    uint8_t* set = loadCharacterSetForFlightCheck(charSetPath, &setCount);
    if (!set)
        return fail(olkErrorOr(OLK_E_OPEN_FAILED));

    // The entries to audit: every entry, or those of the given fonts' name keys.
    std::vector<int> entries;
    if (!fonts) {
        for (int i = 0; i < listCount; i++)
            entries.push_back(i);
    } else {
        std::vector<std::string> keys;
        for (int i = 0; i < fontCount; i++) {
            char name[IP_FONT_NAME_SIZE];
            if (fonts[i] && ipFontGetName(fonts[i], name, sizeof name) > 0)
                keys.push_back(nameKey(name, 1));
        }
        // std::unique drops equal neighbours only, so the keys are sorted first. Without this, two
        // given fonts of one family would have its entries audited twice.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const std::string& k : keys)
            for (int i = 0; i < listCount; i++)
                if (strcasecmp(ipFontListEntryKey(&list[i]), k.c_str()) == 0)
                    entries.push_back(i);
    }
    if (entries.empty()) {
        std::free(set);
        return fail(0);
    }
    // One record per entry is enough, because each audit call adds at most one.
    IPFontAudit* records = ipFontAuditCreate(static_cast<int>(entries.size()));
    if (!records) {
        std::free(set);
        return fail(olkErrorOr(OLK_E_OUT_OF_MEMORY));
    }
    int filled = 0;
    const char* previous = nullptr;
    for (int i : entries) {
        const char* name = list[i].name;
        // Compares with the last entry audited. For families A, A, B, A the entries 0, 2 and 3 are
        // audited, so a list with the same families together gives each one turn.
        if (previous && ipFontSameFamilyName(previous, name))
            continue;
        previous = name;
        char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
        ipFontNameGetFamilyNameEx(key, list[i].font, name, family, 1, list[i].familyKey);
        IPFontAuditContext context;
        context.name = name;
        context.altName = family;
        context.charSet = set;
        context.charCount = setCount;
        // The audit raises this count itself, and it is also how it finds the last record to merge
        // with.
        context.recordCount = &filled;
        context.merge = 1;
        context.checkStyles = checkStyles;
        if (int rc = ipFontAuditFamily(&context, doc, records)) {
            // An error in one family gives up the records of all earlier ones; the caller gets
            // either the full result or none.
            ipFontAuditFree(records, static_cast<int>(entries.size()));
            std::free(set);
            return fail(rc);
        }
    }
    std::free(set);
    if (filled == 0) {
        ipFontAuditFree(records, static_cast<int>(entries.size()));
        return fail(0);
    }
    if (count)
        *count = filled;
    return records;
}

// ---------------------------------------------------------------------------
// The report

namespace charsetaudit {

// Text from a document or a font, made safe to stand in HTML.
std::string html(const std::string& text)
{
    std::string out;
    // Goes over the source text once, so the ampersand at the start of a replacement just written
    // is not replaced again.
    for (char ch : text) {
        const char* entity = ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : ch == '"' ? "&quot;" : nullptr;
        if (entity)
            out += entity;
        else
            out += ch;
    }
    return out;
}

size_t utf8Length(const std::string& text)
{
    size_t n = 0;
    // Counts the bytes that begin a character and skips the following ones, whose top bits are 10.
    // An e with acute accent, C3 A9, counts as 1.
    for (unsigned char ch : text)
        n += (ch & 0xC0) != 0x80;
    return n;
}

} // namespace charsetaudit

IPReport* ipReportOpen(const char* path, const char* docName)
{
    if (!path || !*path) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No report file");
        return nullptr;
    }
    auto* report = new (std::nothrow) IPReport;
    if (!report) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipReportOpen");
        return nullptr;
    }
    char temp[4096];
    // Writing goes to a temporary file, whose name is kept for ipReportClose; the report takes its
    // place under the real path when it is closed.
    report->file = olkFopenReplace(path, temp, sizeof temp);
    if (!report->file) {
        delete report;
        return nullptr;
    }
    report->path = path;
    report->tempPath = temp;
    std::string name = docName ? docName : "";
    char title[1024];
    // The title is cut at 1023 bytes if need be, before it is escaped, so a cut cannot fall inside
    // a replaced character. The heading below has no such limit.
    std::snprintf(title, sizeof title, ipGStr("Report For %s"), name.c_str());
    std::string heading = std::string("Flight Check Report for ") + name;
    std::fprintf(report->file, "<HTML>\n<HEAD>\n<TITLE>%s</TITLE>\n</HEAD>\n\n<BODY>\n", html(title).c_str());
    // The row of dashes has one dash per character of the heading as it is read, not per byte or
    // per escaped sign. For the document name "a&b" that is 24 + 3 = 27.
    std::fprintf(report->file, "<H2>%s<BR>\n%s</H2>\n\n", html(heading).c_str(),
        std::string(utf8Length(heading), '-').c_str());
    return report;
}

// Writes the body between the head from ipReportOpen and the end from ipReportClose, and leaves
// the file open. Each section is left out when its list is null or empty.
void ipFontAuditWriteReport(const IPFontAudit* records, int recordCount, FILE* file,
    const IPFontAuditToken* tokens, int tokenCount, const IPFontAudit* second, int secondCount, int showStyles,
    const char* const* colourSpaces, int colourCount)
{
    if (!file)
        return;
    std::fputs(ipGStr("<H3>Font Report<BR>-----------</H3>\n"), file);
    if (tokens && tokenCount > 0) {
        std::fputs("<H4>Found Fielded/Tokenised Text:</H4>\n", file);
        for (int i = 0; i < tokenCount; i++) {
            const IPFontAuditToken& t = tokens[i];
            // A failed conversion is written as empty text, so the token still appears with its
            // fonts.
            char* text = istrtoUTF8Alloc(t.text.c_str());
            std::fprintf(file, "%s<BR>fonts: (", html(text ? text : "").c_str());
            std::free(text);
            for (size_t k = 0; k < t.fonts.size(); k++)
                std::fprintf(file, k ? ipGStr(", %s") : "%s", html(t.fonts[k]).c_str());
            std::fputs(")<BR><BR>", file);
        }
        std::fputs("<BR>", file);
    }
    for (int i = 0; records && i < recordCount; i++) {
        const IPFontAudit& r = records[i];
        std::fprintf(file, "<H4>Font:\t%s</H4>\n", html(r.name).c_str());
        if (!r.missing.empty()) {
            std::fputs("Missing Chars:<TABLE BORDER=1>\n<TR ALIGN=CENTER>", file);
            for (size_t k = 0; k < r.missing.size(); k++) {
                // Five cells make a row: a new one starts at 0, 5, 10 and so on. The row opened
                // together with the table therefore stays empty.
                if (k % 5 == 0)
                    std::fputs("</TR><TR ALIGN=CENTER>", file);
                // Every reference ends in ';' so that HTML checkers read the
                // cells cleanly; DEL, which shows nothing, is drawn as a bullet.
                unsigned u = r.missing[k];
                // Character 0x41 is shown as the code 0041 above the numeric reference 65, so the
                // reader sees the value even when the browser has no glyph for it.
                std::fprintf(file, "<TD>&lt;%04X&gt;<BR>\"&#%u;\"</TD>\n", u, u == 0x7F ? 8226u : u);
            }
            std::fputs("</TR><BR></TABLE><BR>\n", file);
        }
        int unembedded = static_cast<int>(r.unembedded.size());
        // Each unembedded font added one name, so the list's length is compared with the number of
        // fonts. With 3 fonts, 3 names mean not embedded at all and 1 or 2 mean partly.
        if (unembedded > 0 && unembedded == r.fontCount)
            std::fputs("This font is not embedded in the pdf<BR><BR>\n", file);
        else if (unembedded > 0 && unembedded < r.fontCount)
            std::fputs("This font is partially unembedded in the pdf<BR><BR>\n", file);
        if (r.onDisk)
            std::fputs("This font is available on disk<BR><BR>\n", file);
        if (!r.noToUnicode.empty()) {
            std::fputs("Fonts Missing To-Unicode Maps:<BR><BR>\n", file);
            for (const std::string& name : r.noToUnicode)
                std::fprintf(file, "-%s<BR>\n", html(name).c_str());
        }
        if (showStyles) {
            std::fputs("<BR>\n", file);
            // Same order as the style constants and as the lines below, since one index serves all
            // three. The family's own style is not announced.
            const int32_t present[4] = {r.hasRegular, r.hasBold, r.hasItalic, r.hasBoldItalic};
            static const char* const kLines[4] = {"There is an Standard version of this font available<BR>\n",
                "There is a Bold version of this font available<BR>\n",
                "There is an Italic version of this font available<BR>\n",
                "There is an Bold Italic version of this font available<BR>\n"};
            for (int s = 0; s < 4; s++)
                if (s != r.style && present[s])
                    std::fputs(kLines[s], file);
        }
    }
    if (second && secondCount > 0) {
        // The heading is written with the first name found, so no heading stands above an empty
        // section.
        bool listed = false;
        for (int i = 0; i < secondCount; i++) {
            const IPFontAudit& r = second[i];
            // Fonts of one family add the same name several times, so a name is taken once per
            // record, and just when it is in both lists.
            std::vector<std::string> both;
            for (const std::string& name : r.unembedded)
                if (std::find(r.noToUnicode.begin(), r.noToUnicode.end(), name) != r.noToUnicode.end()
                    && std::find(both.begin(), both.end(), name) == both.end())
                    both.push_back(name);
            for (const std::string& name : both) {
                if (!listed)
                    std::fputs("<H4>Unembedded Fonts Missing a To-Unicode map:</H4>\n", file);
                listed = true;
                std::fprintf(file, "%s<BR>", html(name).c_str());
            }
        }
        if (listed)
            std::fputs("<BR>", file);
    }
    if (colourSpaces && colourCount > 0) {
        std::fputs("<H4>Colour Spaces in the Document:</H4>\n", file);
        for (int i = 0; i < colourCount; i++)
            std::fprintf(file, "%s<BR>\n", html(colourSpaces[i] ? colourSpaces[i] : "").c_str());
    }
}

// Ends the page, closes the file and puts it in place of the old one, then frees the report
// whatever the outcome. The pointer must not be used afterwards. A null report gives 0.
int ipReportClose(IPReport* report)
{
    if (!report)
        return 0;
    int rc = 0;
    if (report->file) {
        std::fputs("</BODY>\n\n</HTML>", report->file);
        // The result is kept in a variable because the report, which owns the path, is deleted
        // before the return.
        rc = olkFcloseReplace(report->file, report->tempPath.c_str(), 1);
    }
    delete report;
    return rc;
}
