// Replacing what a find found (see olkreplace.h).
#include "olkreplace.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipd/include/ipannot.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfont.h"
#include "ipd/include/ipfontlist.h"
#include "ipd/include/ipfontunicode.h"
#include "ipd/include/ippage.h"
#include "ipd/include/ipselect.h"
#include "ipd/include/ipsettings.h"
#include "ipd/include/iptext.h"
#include "ipd/include/iptlautofit.h"
#include "ipd/include/iptlclip.h"
#include "ipd/include/iptldecorate.h"
#include "ipd/include/iptledit.h"
#include "ipd/include/iptlgalley.h"
#include "ipd/include/iptlgalleydict.h"
#include "ipd/include/iptline.h"
#include "ipd/include/iptlreflow.h"
#include "ipd/include/iptlselect.h"
#include "ipd/include/iptlundo.h"
#include "links.h"
#include "olkdoc.h"
#include "olkeditbridge.h"
#include "olkeditfind.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The request keeps small integers in its untyped pointer fields; slot and asSlot convert through
// intptr_t. Such a field holds a number, so it must not be dereferenced or freed.
intptr_t slot(void* value)
{
    return reinterpret_cast<intptr_t>(value);
}

void* asSlot(intptr_t value)
{
    return reinterpret_cast<void*>(value);
}

void setReplaceAll(IPReplaceInfo* request, int on)
{
    request->findRefit[1] = asSlot(on);
}

void setFitResult(IPReplaceInfo* request, int value)
{
    request->findRefit[0] = asSlot(value);
}

IPDoc* docOfMatch(TLSelection* match)
{
    return match && match->line && match->line->page ? match->line->page->doc : nullptr;
}

// The character before a match (line breaks and soft hyphens skipped), null
// at the chain's start.
IPVisText* charBefore(TLSelection* match)
{
    int index = 0;
    TLine* line = ipTLSelectGetStart(match, &index);
    olkClearError();
    // The step comes before the test, so the match's own first character isn't returned. A step
    // may leave index outside the line, hence the range check before chars is read.
    while (line && ipTLStepBack(&line, &index)) {
        if (index < 0 || index >= line->numChars)
            continue;
        if (ipTLCharIsSoftHyphen(line, index) || ipTLGetUnichar(line, index) == 13)
            continue;
        return line->chars[index];
    }
    return nullptr;
}

// The character after a character in its chain, or null.
IPVisText* charAfter(TLine* chain, IPVisText* character)
{
    int index = 0;
    TLine* line = ipTLGetLineOfChar(chain, reinterpret_cast<IPVis*>(character), &index);
    olkClearError();
    if (!line)
        return nullptr;
    index++;
    // Moves on from the end of a line and over lines without characters: after the last of 5
    // characters index is 5, so the search goes on at index 0 of the next line that has one.
    while (line && index >= line->numChars) {
        line = line->next;
        index = 0;
    }
    return line ? line->chars[index] : nullptr;
}

// The replacement's case from the found text: all upper when it starts with
// an upper-case letter and has no lower-case one after it, a capital first
// unit when it has, else as given. A new istr or null (no change).
// A letter with distinct cases counts; one that maps to itself both ways
// (a ligature such as U+FB01) is neither upper nor lower case.
bool upperLetter(IChar u)
{
    return icharIsUpper(u) && !icharIsLower(u);
}

bool lowerLetter(IChar u)
{
    return icharIsLower(u) && !icharIsUpper(u);
}

// "Hello" replaced by "world" gives "World", and "ABC" replaced by "xyz" gives "XYZ". A found text
// of one capital has no lower-case letter after it, so "A" replaced by "an" gives "AN". The caller
// frees the result.
IChar* adaptCase(const IChar* found, const IChar* text)
{
    if (!found || !text || !*found || !upperLetter(found[0]))
        return nullptr;
    bool lowerAfter = false;
    for (const IChar* p = found + 1; *p; p++)
        if (lowerLetter(*p))
            lowerAfter = true;
    IChar* out = istrdup(text);
    if (!out)
        return nullptr;
    if (lowerAfter) {
        out[0] = icharToUpper(out[0]);
    } else {
        for (IChar* p = out; *p; p++)
            *p = icharToUpper(*p);
    }
    return out;
}

// The font for the replacement: the request's, else the one named, else the
// font of the match's first character. Null with 15 when none results.
IPFont* resolveFont(IPReplaceInfo* request, TLSelection* match)
{
    if (request->font)
        return request->font;
    const char* name = request->fontName;
    IPDoc* doc = docOfMatch(match);
    // A name that is present but empty ends the search here; it doesn't fall back to the font of
    // the match, and postreplacefit then reports the font as not available.
    if (name && !*name)
        return nullptr;
    if (name) {
        int count = 0;
        IPFontListEntry* list = doc ? ipDocGetInstalledFontList(doc, &count) : nullptr;
        IPFont* font = list ? ipLoadSystemFontByName(list, count, doc, name, 0) : nullptr;
        if (!font && doc)
            font = ipDocFindListedFontByName(doc, name);
        // A failed lookup may leave an error behind; the caller judges by the returned pointer and
        // sets its own error.
        olkClearError();
        return font;
    }
    return match->first ? ipTextGetFont(reinterpret_cast<IPVis*>(match->first)) : nullptr;
}

// Whether typing the text at the match's start puts every unit in with a
// glyph: the font, a font of its family the chain already uses, a
// substitute or a ligature's letters (the insertion's own choice). Units
// below 33 and 0xFFFE are not checked. *failing gets the first that would
// go in raw.
bool fontHasUnits(TLine* line, int index, IPFont* font, const IChar* text, int* failing)
{
    // The check is a trial, so the error state from before it is put back whatever the answer was.
    OLKErrorState saved;
    olkErrorSave(&saved);
    bool ok = ipTLCanShowStr(line, index, text, font, failing) != 0;
    olkErrorRestore(&saved);
    return ok;
}

// Applies the missing-character format to every unit the font cannot show.
// 0 and *text a new istr (or unchanged), or the error.
int expandAllMissing(TLine* line, int index, IPFont* font, const char* format, IChar** text)
{
    // One pass replaces one distinct missing unit wherever it occurs. The limit ends the loop when
    // the format's own output can't be shown either. As the pass that finds nothing missing counts
    // too, at most 63 replacements can lead to success.
    for (int guard = 0; guard < 64; guard++) {
        int failing = 0;
        if (fontHasUnits(line, index, font, *text, &failing))
            return 0;
        IChar* expanded = expandMissingChar(*text, static_cast<IChar>(failing), format);
        if (!expanded)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "expandMissingChar");
        // The old string is freed, so the caller must pass a heap copy of its own and not the
        // request's text.
        std::free(*text);
        *text = expanded;
    }
    return OLK_SET_ERROR(OLK_E_MISSING_CHARS, "Some of the characters are unavailable in the target font");
}

IChar* utf8Istr(const char* text)
{
    return text ? utf8toistrAlloc(text) : nullptr;
}

std::string istrUtf8(const IChar* text)
{
    char* bytes = text ? istrtoUTF8Alloc(text) : nullptr;
    std::string out = bytes ? bytes : "";
    std::free(bytes);
    return out;
}

// The text with the pattern replaced: a new istr (a copy when nothing
// changed), null out of memory.
IChar* replacedCopy(const IChar* text, const IChar* pattern, const IChar* replacement, int matchCase,
    int wildcards, int wholeWord)
{
    // A null result is read as "nothing changed" and answered with a copy, so callers can free
    // what they get without asking which case it was.
    IChar* out = istrFindReplaceAll(text, pattern, replacement, matchCase, wildcards, wholeWord);
    return out ? out : istrdup(text);
}

// "%20" read as a space.
IChar* decodeSpaces(const IChar* text)
{
    return replacedCopy(text, u"%20", u" ", 1, 0, 0);
}

void notify(IPReplaceInfo* request)
{
    if (request->doneCallback)
        reinterpret_cast<OLKReplaceNotify>(request->doneCallback)(request->userData);
}

// The link's address (web address, else launched file), or empty.
std::string linkAddress(HyperSrc* source)
{
    if (!source || !source->annot)
        return "";
    char* url = ipAnnotGetURL(source->annot);
    std::string out;
    if (url && *url) {
        // A web address that is missing or empty leads to the launched file; both strings are
        // copied into the result before they are freed.
        out = url;
    } else {
        char* file = ipAnnotGetLaunchFile(source->annot);
        out = file ? file : "";
        std::free(file);
    }
    std::free(url);
    olkClearError();
    return out;
}

// Replaces the pattern in one link's address; 1 changed, 0 not, -1 error.
int replaceInLink(OLKFind* find, IPReplaceInfo* request, HyperSrc* source)
{
    std::string address = linkAddress(source);
    if (address.empty())
        return 0;
    IChar* text = utf8Istr(address.c_str());
    // Pattern and address are both decoded, so the pattern "a b" matches the address "a%20b.html",
    // and replacing it with "c" stores "c.html". A find without a pattern ends in the error below.
    IChar* pattern = find->pattern ? decodeSpaces(find->pattern) : nullptr;
    IChar* plain = text ? decodeSpaces(text) : nullptr;
    if (!text || !plain || !pattern) {
        std::free(text);
        std::free(plain);
        std::free(pattern);
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Cannot read the link's address");
        return -1;
    }
    IChar* replaced = replacedCopy(plain, pattern, request->text ? request->text : u"", find->matchCase,
        find->wildcards, find->wholeWord);
    // The comparison is with the decoded address, not the stored one, so turning "%20" into a
    // space doesn't count as a change by itself and leaves the link untouched.
    int changed = replaced && istrcmp(replaced, plain) != 0 ? 1 : 0;
    if (changed) {
        std::string next = istrUtf8(replaced);
        int rc = 0;
        bool web = source->kind == 4 || ipAnnotGetURL(source->annot) != nullptr;
        if (web)
            rc = ipAnnotSetURL(source->annot, next.c_str());
        else
            rc = ipAnnotSetLaunchFile(source->annot, next.c_str());
        if (!rc) {
            // The list entry is refreshed from what the annotation now returns, since that may
            // differ from the text passed in; without a stored web address the new text is used.
            char* stored = web ? ipAnnotGetURL(source->annot) : nullptr;
            std::free(source->address);
            source->address = strdup(stored ? stored : next.c_str());
            std::free(stored);
        } else {
            changed = -1;
        }
    }
    std::free(text);
    std::free(plain);
    std::free(pattern);
    std::free(replaced);
    return changed;
}

HyperSrc* pageLinks(OLKFind* find, int page)
{
    HyperSrc** array = olkDocGetHyperSrcArray(find->doc);
    // The range check keeps a page number past either end from indexing the array; such a page
    // simply has no links.
    return array && page >= 0 && page < olkDocGetNumPages(find->doc) ? array[page] : nullptr;
}

} // namespace

// The accessors below give meaning to the request's spare fields: findMode holds the requested
// mode, the redact flag and the overflow flag, findSaved the missing-character format and the
// count, and findRefit the fit result and the replace-all flag. Another use of one of these slots
// would overwrite them.
int olkReplaceGetRequestedMode(const IPReplaceInfo* request)
{
    return static_cast<int>(slot(request->findMode[0]));
}
void olkReplaceSetRequestedMode(IPReplaceInfo* request, int mode)
{
    request->findMode[0] = asSlot(mode);
}
int olkReplaceGetRedact(const IPReplaceInfo* request)
{
    return static_cast<int>(slot(request->findMode[1]));
}
void olkReplaceSetRedact(IPReplaceInfo* request, int on)
{
    request->findMode[1] = asSlot(on ? 1 : 0);
}
int olkReplaceGetOverflow(const IPReplaceInfo* request)
{
    return static_cast<int>(slot(request->findMode[2]));
}
void olkReplaceSetOverflow(IPReplaceInfo* request, int on)
{
    request->findMode[2] = asSlot(on ? 1 : 0);
}
const char* olkReplaceGetMissingFormat(const IPReplaceInfo* request)
{
    return static_cast<const char*>(request->findSaved[0]);
}
void olkReplaceSetMissingFormat(IPReplaceInfo* request, const char* format)
{
    // The pointer is stored without a copy, so the string must outlive its use by the request and
    // stays the caller's to free.
    request->findSaved[0] = const_cast<char*>(format);
}
int olkReplaceGetCount(const IPReplaceInfo* request)
{
    return static_cast<int>(slot(request->findSaved[1]));
}
void olkReplaceSetCount(IPReplaceInfo* request, int count)
{
    request->findSaved[1] = asSlot(count);
}
int olkReplaceGetFitResult(const IPReplaceInfo* request)
{
    return static_cast<int>(slot(request->findRefit[0]));
}

// Counts the printf conversions in format, or gives -1 when one has a letter outside allowed or
// too many width digits. "%%" isn't counted. For "%04x" the 0 is taken as a flag and the 4 as one
// width digit, so a limit of 1 accepts it, while "%12x" is refused.
int olkFormatCountConversions(const char* format, const char* allowed, int maxWidthDigits)
{
    if (!format || !allowed)
        return -1;
    int conversions = 0;
    for (const char* p = format; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            p++;
        for (int digits = 0; *p >= '0' && *p <= '9'; p++)
            if (++digits > maxWidthDigits)
                return -1;
        // The end of the string is tested first because strchr also finds the terminating zero,
        // which would let a lone "%" at the end pass. Precision, "*" and length letters are
        // refused here unless allowed lists them.
        if (!*p || !std::strchr(allowed, *p))
            return -1;
        conversions++;
    }
    return conversions;
}

int olkReplaceFormatIsSafe(const char* format)
{
    // Exactly one integer conversion is required because expandMissingChar passes snprintf a
    // single number. The width has no practical limit here, as the output goes to a buffer of
    // bounded size.
    return olkFormatCountConversions(format, "diuxXoc", INT_MAX) == 1 ? 1 : 0;
}

// Replaces each occurrence of unit by its formatted number: with "[%04X]" the unit U+2603 in a
// text becomes "[2603]". The formatted piece is cut at 63 characters. Gives a new string, or null
// for null input, a refused format or lack of memory.
IChar* expandMissingChar(const IChar* text, IChar unit, const char* format)
{
    if (!text || !format || !olkReplaceFormatIsSafe(format))
        return nullptr;
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(unit));
    if (n < 0)
        return nullptr;
    std::u16string piece;
    // Each byte is widened through unsigned char, so a byte above 127 doesn't turn into a negative
    // value and then a wrong unit.
    for (const char* p = buffer; *p; p++)
        piece.push_back(static_cast<unsigned char>(*p));
    std::u16string out;
    for (const IChar* p = text; *p; p++) {
        if (*p == unit)
            out += piece;
        else
            out.push_back(*p);
    }
    auto* copy = static_cast<IChar*>(olkcalloc((out.size() + 1) * sizeof(IChar), "expandMissingChar"));
    if (!copy)
        return nullptr;
    std::memcpy(copy, out.c_str(), (out.size() + 1) * sizeof(IChar));
    return copy;
}

// Puts the find's lead and trail text around the replacement. A non-null *restore tells the caller
// that *text is now a new string, to be freed after use and exchanged for *restore again; a null
// one means that nothing was changed.
int olkReplaceAlterText(OLKFind* find, const IChar** text, const IChar** restore)
{
    *restore = nullptr;
    if (!find || !text || !*text || (!find->leadText[0] && !find->trailText[0]))
        return 0;
    std::u16string joined = std::u16string(find->leadText) + *text + find->trailText;
    auto* copy = static_cast<IChar*>(olkcalloc((joined.size() + 1) * sizeof(IChar), "olkReplaceAlterText"));
    if (!copy)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "olkReplaceAlterText");
    std::memcpy(copy, joined.c_str(), (joined.size() + 1) * sizeof(IChar));
    *restore = *text;
    *text = copy;
    return 0;
}

void olkReplaceMarkChanged(IPReplaceInfo* request)
{
    if (!request)
        return;
    int count = ipReplaceInfoGetCount(request);
    for (int i = 0; i < count; i++) {
        const ReplaceLogEntry* entry = ipReplaceInfoGetEntry(request, i);
        // Entries of another kind, such as the found links, are not text areas and have no lines
        // to mark.
        if (!entry || entry->kind != OLK_LOG_AREA)
            continue;
        TLSelection area {entry->selLine, entry->selFirst, entry->selLast, entry->selLength};
        int si = 0, ei = 0;
        TLine* start = ipTLSelectGetStart(&area, &si);
        TLine* end = ipTLSelectGetEnd(&area, &ei);
        // The end line is marked before the loop stops. An end that isn't found further down the
        // chain lets the marking run to the last line.
        for (TLine* l = start; l; l = l->next) {
            ipTLSetChanged(l);
            if (l == end)
                break;
        }
    }
    olkClearError();
}

// Replaces one match: it settles font and text, checks the glyphs, edits inside an undo step,
// reflows by the request's mode and then puts the request's settings back. Zero doesn't prove that
// text was replaced, since the problem callback may choose to skip the match.
int postreplacefit(OLKFind* find, IPReplaceInfo* request, TLSelection* match)
{
    if (!find || !request || !match)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Nothing to replace");
    // A start position inside the match moves to the new text afterwards.
    IPVisText** remembered = nullptr;
    IPVisText* before = nullptr;
    // Without new text the matched characters aren't exchanged, so the find's position needs no
    // care. Otherwise the character before the match is noted, as it lies outside the replaced
    // range and can serve as an anchor.
    if (request->text || request->textProvider) {
        if (find->wrapChar && ipTLSelectContainsChar(match, reinterpret_cast<IPVis*>(find->wrapChar)))
            remembered = &find->wrapChar;
        else if (find->startChar && ipTLSelectContainsChar(match, reinterpret_cast<IPVis*>(find->startChar)))
            remembered = &find->startChar;
        if (remembered)
            before = charBefore(match);
    }
    TLine* chain = ipTLGetFirst(match->line);
    IPFont* font = resolveFont(request, match);
    if (!font) {
        const char* name = request->fontName ? request->fontName : "";
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Font '%s' not available", name);
    }
    request->font = font;
    const IChar* callerText = request->text;
    // From here on, returns go through finish. It frees a text this method put in place of the
    // caller's, puts the caller's pointer back and leaves request->font null, so that a font
    // resolved for this match isn't carried into the next.
    auto finish = [&](int rc) {
        if (request->text != callerText)
            std::free(const_cast<IChar*>(request->text));
        request->text = callerText;
        request->font = nullptr;
        return rc;
    };
    if (!request->text && request->textProvider) {
        auto provider = reinterpret_cast<OLKReplaceTextProvider>(request->textProvider);
        // A nonzero answer from the provider cancels the replacement, before the undo step is
        // opened.
        if (provider(match, find->calloutName, request->userData, nullptr))
            return finish(olkErrorOr(OLK_E_CANCEL));
        // Whatever text the request holds after the provider has run now counts as the caller's,
        // so finish leaves it in place and doesn't free it.
        callerText = request->text;
    }
    // The case is adapted before the glyph check, because a capital may be missing from a font
    // that has the small letter.
    if (request->adaptCase && request->text) {
        IChar* found = ipTLSelectGetUnicharStr(match);
        IChar* adapted = adaptCase(found, request->text);
        std::free(found);
        if (adapted)
            request->text = adapted;
    }
    int startIndex = 0;
    TLine* startLine = ipTLSelectGetStart(match, &startIndex);
    if (request->text && startLine) {
        int failing = 0;
        if (!fontHasUnits(startLine, startIndex, font, request->text, &failing)) {
            // The unit is stored before the callback runs, so the callback can look it up in the
            // request.
            request->missingChar = failing;
            auto problem = reinterpret_cast<OLKReplaceProblem>(request->problemCallback);
            if (!problem)
                return finish(OLK_SET_ERROR(
                    OLK_E_MISSING_CHARS, "Some of the characters are unavailable in the target font"));
            // A zero answer skips the match and reports success. A nonzero one asks for the
            // missing-character format to be used, and without a format the match is skipped as
            // well.
            if (!problem(1, match, font, request->userData))
                return finish(0);
            const char* format = olkReplaceGetMissingFormat(request);
            if (!format || !*format)
                return finish(0);
            // expandAllMissing frees the string it is given, so it works on a copy; the request's
            // text may belong to the caller.
            IChar* text = istrdup(request->text);
            if (!text)
                return finish(OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "expandMissingChar"));
            if (int rc = expandAllMissing(startLine, startIndex, font, format, &text)) {
                std::free(text);
                return finish(rc);
            }
            // A case-adapted text made above is freed here, before the expanded one takes its
            // place; the caller's own text is kept for finish.
            if (request->text != callerText)
                std::free(const_cast<IChar*>(request->text));
            request->text = text;
        }
    }
    IPDoc* doc = docOfMatch(match);
    IPSelect* sel = doc ? ipDocGetSelection(doc) : nullptr;
    ipSelectUndoBegin(sel, "Replace Text");
    // The selection and the chain are recorded before ipTLSelectReplace changes them, since
    // afterwards the old state could no longer be captured for undo.
    ipTLRecordSelection(match);
    ipTLRecordChainSnapShots(match->line);
    olkClearError();
    // Reading the match's character attributes writes into the request. The copy allows the
    // settings to be put back, so that one match's attributes don't shape the next replacement.
    IPReplaceInfo saved = *request;
    ipReplaceInfoReadCharAttrs(match, request);
    int rc = ipTLSelectReplace(match, request);
    if (rc == OLK_E_MISSING_CHARS) {
        auto problem = reinterpret_cast<OLKReplaceProblem>(request->problemCallback);
        // This second call passes no font, unlike the check before the edit. The callback's answer
        // becomes the result: zero accepts the replacement and goes on to the reflow, anything
        // else fails it.
        if (problem)
            rc = problem(1, match, nullptr, request->userData);
    }
    int mode = request->reflowMode;
    if (!rc) {
        auto beforeReflow = reinterpret_cast<OLKReplaceBeforeReflow>(request->afterReplaceCallback);
        // The callback runs after the text has changed but before layout, and a nonzero answer
        // cancels. A mode other than paragraph or line gets no layout here, which olkReplaceAll
        // uses to put the reflow off.
        if (beforeReflow && beforeReflow(match, request->userData)) {
            rc = olkErrorOr(OLK_E_CANCEL);
        } else if (mode == IP_REPLACE_PARA) {
            IPVis* galley = match->line ? match->line->galley : nullptr;
            if (request->autoFit && galley) {
                ipTLGalleySetVAlign(galley, 'F');
                ipTLGalleyApplyAutoFit(request->autoFit, galley);
            }
            // Layout starts at the first line of the chain, not at the match, and so covers text
            // ahead of the replacement too.
            rc = ipTLReflowChain(ipTLGetFirst(match->line), nullptr);
        } else if (mode == IP_REPLACE_LINE) {
            int si = 0, ei = 0;
            TLine* first = ipTLSelectGetStart(match, &si);
            TLine* last = ipTLSelectGetEnd(match, &ei);
            int fit = first && last ? ipTLFitLine(first, last, request->align) : 0;
            setFitResult(request, fit);
            auto problem = reinterpret_cast<OLKReplaceProblem>(request->problemCallback);
            IPVis* galley = match->line ? match->line->galley : nullptr;
            int allowed = galley ? ipVisGetIntPropDefault(galley, "postreplacefit", 0) : 0;
            // A line that didn't fit is a failure only if the callback says so. Without a
            // callback, or with the galley's "postreplacefit" property set, it is accepted and the
            // nonzero fit result is the one sign of it.
            if (fit && problem && !allowed) {
                OLK_SET_ERROR(OLK_E_RANGE, "Replacement of single line failed");
                rc = problem(3, match, font, request->userData);
            }
        }
        if (!rc)
            notify(request);
    }
    // Runs after failures as well, so the undo step opened above is closed on each path that
    // reaches the edit.
    ipTLRecordReflow(match, mode);
    ipSelectUndoEnd(sel);
    // A callback may return a nonzero value that is no error code, so a recorded error takes
    // precedence over rc.
    int failure = rc ? (olkGetError() ? olkGetError() : rc) : 0;
    if (!rc)
        olkClearError();
    // Settings return to their earlier values, while the log, the missing character and the fit
    // result are outcomes and are carried over. Another result field added to the request would
    // have to be copied here too, or it would be lost.
    IPReplaceInfo after = *request;
    *request = saved;
    request->log = after.log;
    request->missingChar = after.missingChar;
    request->findRefit[0] = after.findRefit[0];
    if (remembered) {
        // With "abcXYd" and the match "XY" the anchor is "c": replacing by "Q" gives the position
        // "Q", deleting gives "d", and without a following character the anchor itself is taken. A
        // match at the chain's start has no anchor, so the position becomes null.
        IPVisText* next = before ? charAfter(chain, before) : nullptr;
        *remembered = before ? (next ? next : before) : nullptr;
        if (!before)
            *remembered = nullptr;
    }
    return finish(failure);
}

int olkReplace(OLKFind* find, IPReplaceInfo* request, TLSelection* match)
{
    if (!request)
        return 0;
    const char* format = olkReplaceGetMissingFormat(request);
    // The format comes from the caller and is later handed to snprintf, so it is checked before
    // the document is touched. A null or empty format is accepted and means that there is none.
    if (format && *format && !olkReplaceFormatIsSafe(format))
        return OLK_SET_ERROR(OLK_E_RANGE, "The missing-character format must hold one number conversion");
    // The result is kept in rc because olkReplaceMarkChanged clears the error state. Lines already
    // logged are marked even when the replacement failed.
    int rc = postreplacefit(find, request, match);
    olkReplaceMarkChanged(request);
    return rc;
}

// Replaces match after match until the search ends or an error occurs. Earlier replacements stay
// in place after an error. The loop is left by break, not return, because the overset remedy and
// the replace-all flag changed at the start must be put back behind it.
int olkReplaceAll(OLKFind* find, IPReplaceInfo* request)
{
    if (!find || !request)
        return 0;
    const char* format = olkReplaceGetMissingFormat(request);
    if (format && *format && !olkReplaceFormatIsSafe(format))
        return OLK_SET_ERROR(OLK_E_RANGE, "The missing-character format must hold one number conversion");
    int remedy = ipGetOversetRemedy();
    ipSetOversetRemedy(0);
    setReplaceAll(request, 1);
    find->matchCount = 0;
    ipReplaceInfoClear(request);
    olkResetMissCharPrompt();
    olkReplaceSetOverflow(request, 0);
    const bool redact = olkReplaceGetRedact(request) != 0;
    IPDoc* ipDoc = olkDocGetIPDoc(find->doc);
    int rc = 0;
    // An error here is kept in rc, which stops the loop below from starting, so no match is
    // redacted without this record.
    if (redact && find->pattern)
        rc = ipSelectUndoAddRedaction(ipDocGetSelection(ipDoc), find->pattern, find->wholeWord, find->wildcards);
    // When paragraph layout was requested but the working mode edits text alone, a galley is
    // reflowed once the matches move on to another. Three matches in one galley and one in the
    // next thus cost two reflows instead of four.
    const bool deferred = olkReplaceGetRequestedMode(request) == IP_REPLACE_PARA && request->reflowMode == IP_REPLACE_TEXT;
    IPVis* previousGalley = nullptr;
    auto reflowGalley = [&](IPVis* galley) -> int {
        // Goes from the galley to the first line of its chain, so text running through several
        // linked galleys is laid out as a whole.
        TLine* first = galley ? ipTLGetFirst(ipTLGalleyGetFirstLine(galley)) : nullptr;
        if (!first)
            return 0;
        for (TLine* l = first; l; l = l->next)
            ipTLSetChanged(l);
        if (int r = ipTLReflowChain(first, nullptr))
            return r;
        // Text that still doesn't fit in the chain's last galley raises the overflow flag but
        // isn't an error, and the replacing goes on.
        TLine* last = ipTLGetLast(first);
        if (last && last->galley && ipTLGalleyIsOverset(last->galley))
            olkReplaceSetOverflow(request, 1);
        return 0;
    };
    while (!rc) {
        TLSelection* match = olkFindNext(find);
        if (!match)
            break;
        // The replacement follows the case of the found text when the search ignored case; a
        // case-sensitive search uses it as given.
        request->adaptCase = find->matchCase ? 0 : 1;
        const IChar* restore = nullptr;
        if ((rc = olkReplaceAlterText(find, &request->text, &restore))) {
            std::free(match);
            break;
        }
        int single = 0;
        if (!redact) {
            single = postreplacefit(find, request, match);
        } else {
            // The page is written anew by the save, which then leaves the
            // recorded text out (text kept in the page's own encoding could
            // not be redacted); an edited page also stays loaded, so the
            // logged area stays valid.
            if (match->line && match->line->page)
                ipPageSetEdited(match->line->page);
            single = ipTLRedactSelection(match);
            if (!single)
                single = ipReplaceInfoAddArea(request, match);
            // postreplacefit notifies by itself, so the redaction branch has to do it here.
            notify(request);
        }
        IPVis* galley = match->line ? match->line->galley : nullptr;
        // Reaching a match in another galley means that the previous one can be laid out now. The
        // last galley has no match after it and is handled behind the loop.
        if (!single && deferred && previousGalley && galley != previousGalley)
            single = reflowGalley(previousGalley);
        previousGalley = galley;
        // The caller's text is put back before the next match. Otherwise the lead and trail text
        // would pile up: "(a)" on the first match, "((a))" on the second.
        if (restore) {
            std::free(const_cast<IChar*>(request->text));
            request->text = restore;
        }
        if (single) {
            rc = olkGetError() ? olkGetError() : single;
            std::free(match);
            break;
        }
        ipTLHideInvisibles(match->line);
        // Skipped while the reflow is deferred, because reflowGalley still has to lay out these
        // lines.
        if (!deferred)
            for (TLine* l = ipTLGetFirst(match->line); l; l = l->next)
                ipTLTakeChanged(l);
        std::free(match);
    }
    // Lays out the galley of the last match; after an error its reflow is left out.
    if (!rc && deferred && previousGalley)
        rc = reflowGalley(previousGalley);
    ipSetOversetRemedy(remedy);
    setReplaceAll(request, 0);
    if (rc)
        return rc;
    olkReplaceMarkChanged(request);
    return find->cancelled ? OLK_E_CANCEL : 0;
}

// Gives the next link whose address matches, as an entry of the request's log, or null at the end,
// on a stop or on failure. The place is kept in startPage and patternPos of the find, so repeated
// calls go on from the link after the last one examined.
const ReplaceLogEntry* olkFindNextLink(OLKFind* find, IPReplaceInfo* request)
{
    if (!find || !request || !find->pattern)
        return nullptr;
    olkDocGatherLinks(find->doc);
    olkClearError();
    int pageCount = olkDocGetNumPages(find->doc);
    for (int leg = 0; leg < 2; leg++) {
        int page = std::max(find->startPage, find->rangeFirst);
        for (; page <= find->rangeLast && page < pageCount; page++) {
            int filtered = olkFindFilterPage(find, page);
            if (filtered != page) {
                // One less than the page the filter gave, because the loop's increment then lands
                // on it; patternPos is reset as the links of that page are still to be read.
                page = filtered - 1;
                find->patternPos = 0;
                continue;
            }
            find->startPage = page;
            if (olkFindProgress(find, "Searching page %d to %d...%c", page + 1, find->rangeLast + 1))
                return nullptr;
            int index = 0;
            for (HyperSrc* s = pageLinks(find, page); s; s = s->next) {
                std::string address = linkAddress(s);
                if (address.empty())
                    continue;
                // Steps over links handled by earlier calls. With patternPos 2, the links at 0 and
                // 1 are passed; the third is examined with index at 3, so index - 1 gives its
                // position, 2.
                if (index++ < find->patternPos)
                    continue;
                find->patternPos++;
                IChar* text = utf8Istr(address.c_str());
                // The pattern is replaced by a marker character as a probe: if the result differs
                // from the address, the pattern occurs in it. The link itself isn't changed.
                IChar* replaced = text ? istrFindReplaceAll(text, find->pattern, u"\x1", find->matchCase,
                                             find->wildcards, find->wholeWord)
                                       : nullptr;
                bool hit = replaced && istrcmp(replaced, text) != 0;
                std::free(text);
                std::free(replaced);
                if (hit) {
                    if (ipReplaceInfoAddFound(request, nullptr, s, page, index - 1))
                        return nullptr;
                    return ipReplaceInfoGetEntry(request, ipReplaceInfoGetCount(request) - 1);
                }
            }
            find->patternPos = 0;
        }
        // A search that began inside the document gets a second leg over the pages before its
        // range: after pages 5 to 9 it covers 0 to 4. The leg counter prevents a third.
        if (leg == 0 && find->mode == OLK_FIND_FROM_START && find->rangeFirst > 0) {
            int first = find->rangeFirst;
            olkFindSetPageRange(find, 0, first - 1);
            find->startPage = 0;
            continue;
        }
        break;
    }
    // Placed behind the range, so that a further call finds no page to read and returns null
    // again.
    find->startPage = find->rangeLast + 1;
    return nullptr;
}

// Changes the matching links page by page and logs each change. The counters changed and total are
// added to, not reset, and may be null. An error ends the run, with the links changed before it
// left as they are.
int olkReplaceLinks(OLKFind* find, IPReplaceInfo* request, int* changed, int* total)
{
    if (!find || !request)
        return 0;
    ipReplaceInfoClear(request);
    if (int rc = olkDocGatherLinks(find->doc))
        return rc;
    int pageCount = olkDocGetNumPages(find->doc);
    int first = find->mode == OLK_FIND_FROM_START ? 0 : find->currentPage;
    for (int page = olkFindFilterPage(find, first); page <= find->lastPage && page < pageCount;
         page = olkFindFilterPage(find, page + 1)) {
        int index = 0;
        for (HyperSrc* s = pageLinks(find, page); s; s = s->next) {
            // Links without an address are passed before index is raised, so the logged position
            // counts links that have one, as olkFindNextLink does.
            if (linkAddress(s).empty())
                continue;
            int result = replaceInLink(find, request, s);
            if (result < 0)
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
            if (result > 0) {
                if (changed)
                    (*changed)++;
                if (total)
                    (*total)++;
                olkReplaceSetCount(request, olkReplaceGetCount(request) + 1);
                if (int rc = ipReplaceInfoAddFound(request, nullptr, s, page, index))
                    return rc;
                notify(request);
            }
            notify(request);
            index++;
        }
    }
    return 0;
}

int olkReplaceLink(OLKFind* find, IPReplaceInfo* request, HyperSrc* source)
{
    if (!source)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "try to replace empty hyperlink");
    if (!find || !request)
        return 0;
    if (linkAddress(source).empty())
        return olkErrorOr(OLK_E_TYPE_CHECK);
    int result = replaceInLink(find, request, source);
    if (result < 0)
        return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    if (result > 0) {
        int index = 0;
        // Finds the position for the log by counting the links with an address ahead of source.
        // This takes source to be on the find's startPage; if it isn't in that list, the count
        // covers the whole page.
        for (HyperSrc* s = pageLinks(find, find->startPage); s && s != source; s = s->next)
            if (!linkAddress(s).empty())
                index++;
        olkReplaceSetCount(request, olkReplaceGetCount(request) + 1);
        if (int rc = ipReplaceInfoAddFound(request, nullptr, source, find->startPage, index))
            return rc;
        notify(request);
    }
    return 0;
}
