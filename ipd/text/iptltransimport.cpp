// Reading translated text back: the translated file (XML written through the
// translation configuration, or plain text with numbered codes and a font
// table) is loaded and parsed, each of its paragraphs is found in the
// document by the field id it carries, compared with the paragraph as it
// would be exported now, and only the paragraphs that differ are replaced,
// formatted, given their list level and refitted.
//
// A translated file comes from outside: every reader here stays inside its
// text, nesting is bounded by the XML reader, font-table items and codes that
// do not have the expected form are dropped and logged.
#include "iptltranslate.h"
#include "iptltransimport.h"
#include "iptltransmacros.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfontlist.h"
#include "ipsettings.h"
#include "iptlautofit.h"
#include "iptlclip.h"
#include "iptlfield.h"
#include "iptline.h"
#include "iptllist.h"
#include "iptlreflow.h"
#include "iptlreplace.h"
#include "iptlreplacexml.h"
#include "iptlselect.h"
#include "iptlstyle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr const char* kTransPlainMarker = "1D00D1";
constexpr const char* kTransFontTableMarker = "1FONTS2";
constexpr const char* kTransFontItemEnd = "9F";
// A translated file larger than this is refused rather than read.
constexpr long kTransMaxTranslationFile = 256L << 20;

bool transIsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool transIsHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Removes the bytes below 32 other than tab, in place; the new length.
size_t transDropControlBytes(char* text, size_t length)
{
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 || c == 9)
            text[out++] = text[i];
    }
    text[out] = 0;
    return out;
}

// The entry's prefix or suffix as UTF-8 ("" for none).
std::string transMarkupUtf8(const IChar* text)
{
    if (!text || !*text)
        return std::string();
    std::unique_ptr<char, decltype(&std::free)> utf8(istrtoUTF8Alloc(text), std::free);
    return utf8 ? std::string(utf8.get()) : std::string();
}

// The prefixes and suffixes of a plain-text markup table in UTF-8, and where
// each prefix next occurs in the text being converted: a prefix is searched
// again only once the conversion has passed its last occurrence.
struct transCodeScanner {
    std::string prefix[TRANS_MARKUP_COUNT];
    std::string suffix[TRANS_MARKUP_COUNT];
    const char* nextAt[TRANS_MARKUP_COUNT] = {};
    const char* searchedFrom[TRANS_MARKUP_COUNT] = {};

    explicit transCodeScanner(const TransMarkup* table)
    {
        for (int i = 0; table && i < TRANS_MARKUP_COUNT; i++) {
            prefix[i] = transMarkupUtf8(table[i].prefix);
            suffix[i] = transMarkupUtf8(table[i].suffix);
        }
    }
};

// Digits and suffix after a prefix at `after`: 1 with the number (saturated)
// and the end of the code; 0 when more than 99 digits or no suffix follow.
// A suffix that begins with a digit ends the longest run of digits that it
// follows.
int transReadCodeTail(const char* after, const std::string& suffix, int* number, const char** codeEnd)
{
    int digits = 0;
    while (after[digits] >= '0' && after[digits] <= '9') {
        if (++digits > TRANS_CODE_MAX_DIGITS)
            return 0;
    }
    for (int used = digits; used >= 0; used--) {
        const char* p = after + used;
        if (!suffix.empty() && std::strncmp(p, suffix.c_str(), suffix.size()))
            continue;
        long long value = 0;
        for (int i = 0; i < used; i++)
            value = std::min<long long>(value * 10 + (after[i] - '0'), INT_MAX);
        if (number)
            *number = static_cast<int>(value);
        if (codeEnd)
            *codeEnd = p + suffix.size();
        return 1;
    }
    return 0;
}

// The earliest code at or after `from`: its entry or -1.
int transScanNextCode(transCodeScanner* scanner, const char* from, int* number, const char** codeStart, const char** codeEnd)
{
    int best = -1;
    const char* bestAt = nullptr;
    for (int i = 0; i < TRANS_MARKUP_COUNT; i++) {
        const std::string& prefix = scanner->prefix[i];
        if (prefix.empty())
            continue;
        // Only the first occurrence of each prefix in the rest is looked at.
        if (!scanner->searchedFrom[i] || (scanner->nextAt[i] && scanner->nextAt[i] < from)
            || (!scanner->nextAt[i] && scanner->searchedFrom[i] > from)) {
            scanner->nextAt[i] = std::strstr(from, prefix.c_str());
            scanner->searchedFrom[i] = from;
        }
        const char* at = scanner->nextAt[i];
        if (!at || (bestAt && at >= bestAt))
            continue;
        int value = 0;
        const char* end = nullptr;
        if (!transReadCodeTail(at + prefix.size(), scanner->suffix[i], &value, &end))
            continue;
        best = i;
        bestAt = at;
        if (number)
            *number = value;
        if (codeStart)
            *codeStart = at;
        if (codeEnd)
            *codeEnd = end;
        if (at == from)
            break; // nothing comes earlier
    }
    return best;
}

// Appends text (UTF-8, length bytes) through the context's output map,
// except the break tags, which go in as written (as the export writes them)
// so that the map's escapes cannot hide them from the parse.
int transAppendMapped(IPTranslate* context, const char* text, size_t length)
{
    static const char* const kTags[] = {"<BR/>", "<TAB/>"};
    size_t from = 0;
    while (from < length) {
        size_t at = length;
        const char* tag = nullptr;
        for (const char* t : kTags) {
            const char* found = static_cast<const char*>(memmem(text + from, length - from, t, std::strlen(t)));
            if (found && static_cast<size_t>(found - text) < at) {
                at = static_cast<size_t>(found - text);
                tag = t;
            }
        }
        if (at > from) {
            std::string piece(text + from, at - from);
            std::unique_ptr<IChar, decltype(&std::free)> units(utf8toistrAlloc(piece.c_str()), std::free);
            if (!units || olkOutputMapToBuffer(context->outputMap, context->text, units.get()))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        if (!tag)
            break;
        for (const char* p = tag; *p; p++)
            if (olkBufferAppendUnit(context->text, static_cast<IChar>(*p)))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        from = at + std::strlen(tag);
    }
    return 0;
}

// The context's 16-bit text buffer as UTF-8 (std::free), code units below
// 32 left out; NULL out of memory.
char* transBufferToUtf8(OLKBuffer* buffer, bool keepTabsAndBreaks)
{
    const IChar* units = static_cast<const IChar*>(olkBufferGetData(buffer));
    size_t count = olkBufferGetLength(buffer) / sizeof(IChar);
    std::u16string kept;
    kept.reserve(count);
    for (size_t i = 0; i < count && units[i]; i++)
        if (units[i] >= 32 || (keepTabsAndBreaks && units[i] == 9))
            kept.push_back(units[i]);
    return istrtoUTF8Alloc(reinterpret_cast<const IChar*>(kept.c_str()));
}

// Writes the Ends of the close list, then the Starts of the open list, and
// empties both.
int transFlushMarkupLists(IPTranslate* context)
{
    int rc = 0;
    for (int i = 0; !rc && i < context->closeCount; i++)
        rc = ipTransMarkupWrite(context, context->closeList[i], 0);
    context->closeCount = 0;
    for (int i = 0; !rc && i < context->openCount; i++)
        rc = ipTransMarkupWrite(context, context->openList[i], 1);
    context->openCount = 0;
    return rc;
}

// Writes the entry's Start while plain text is converted. The templates were
// made for the export, and a macro that reads the document's text (galley
// ids of a selection) has nothing to read here: the element is then written
// bare, so that its End still closes it.
int transWriteStart(IPTranslate* context, int entry)
{
    if (!ipTransMarkupWrite(context, entry, 1))
        return 0;
    const IChar* start = context->markup[entry].start;
    std::string name;
    const IChar* p = start ? start : u"";
    while (*p && !(*p == '<' && p[1] != '?' && p[1] != '!'))
        p++;
    for (p = *p ? p + 1 : p; *p && *p != ' ' && *p != '>' && *p != '/' && *p < 128; p++)
        name.push_back(static_cast<char>(*p));
    if (name.empty())
        return olkErrorOr(OLK_E_INVALID_DATA);
    OLK_LOG("Start of %s written bare: %s", name.c_str(), olkGetErrorMessage());
    olkClearError();
    std::string tag = "<" + name + ">";
    for (char c : tag)
        if (olkBufferAppendUnit(context->text, static_cast<IChar>(c)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Small readers

size_t ipTranslateDecodeBreaks(char* text, size_t length)
{
    if (!text)
        return 0;
    size_t out = 0;
    for (size_t i = 0; i < length;) {
        if (length - i >= 5 && !std::memcmp(text + i, "<BR/>", 5)) {
            text[out++] = 13;
            i += 5;
        } else if (length - i >= 6 && !std::memcmp(text + i, "<TAB/>", 6)) {
            text[out++] = 9;
            i += 6;
        } else {
            text[out++] = text[i++];
        }
    }
    if (out < length)
        text[out] = 0;
    return out;
}

int ipTranslateTextCompare(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;;) {
        while (transIsBlank(*p))
            p++;
        while (transIsBlank(*q))
            q++;
        if (*p != *q)
            return *p < *q ? -1 : 1;
        if (!*p)
            return 0;
        p++;
        q++;
    }
}

int ipTranslateXmlCompare(ezxml* a, ezxml* b, int withSiblings, int depth)
{
    if (depth > TRANS_XML_MAX_DEPTH)
        return 1; // deeper than any file the reader accepts: never equal
    for (;;) {
        if (!a || !b)
            return a != b;
        if (std::strcmp(a->name ? a->name : "", b->name ? b->name : "") || !ezxml_same_attributes(a, b)
            || ipTranslateTextCompare(a->text, b->text))
            return 1;
        // Every child in document order, whatever its name, so that a change
        // in any inline element is seen.
        ezxml* x = a->child;
        ezxml* y = b->child;
        for (; x && y; x = x->ordered, y = y->ordered)
            if (ipTranslateXmlCompare(x, y, 0, depth + 1))
                return 1;
        if (x || y)
            return 1;
        if (!withSiblings)
            return 0;
        a = a->next;
        b = b->next;
        if (!a)
            return b != nullptr; // b may not have more of them
    }
}

int ipTranslateParseCode(const TransMarkup* entry, const char* at, int* number, const char** codeEnd)
{
    if (!entry || !at)
        return 0;
    std::string prefix = transMarkupUtf8(entry->prefix);
    if (prefix.empty() || std::strncmp(at, prefix.c_str(), prefix.size()))
        return 0;
    return transReadCodeTail(at + prefix.size(), transMarkupUtf8(entry->suffix), number, codeEnd);
}

int ipTranslateFindNextCode(
    const TransMarkup* table, const char* text, int* number, const char** codeStart, const char** codeEnd)
{
    if (!table || !text)
        return -1;
    transCodeScanner scanner(table);
    return transScanNextCode(&scanner, text, number, codeStart, codeEnd);
}

TransMarkup* ipTranslateLoadMarkupTable(const char* configPath)
{
    Prefs* config = nullptr;
    if (!configPath || !*configPath) {
        OLK_SET_ERROR(5, "%s", "");
        return nullptr;
    }
    if (olkPrefsLoad(&config, configPath, nullptr, nullptr))
        return nullptr;
    TransMarkup* table = ipTranslateMarkupTableRead(config);
    olkPrefsFree(config);
    return table;
}

int ipTranslateReadFontTable(IPTranslate* context, char* text)
{
    char* table = text ? std::strstr(text, kTransFontTableMarker) : nullptr;
    if (!table)
        return OLK_SET_ERROR(15, "Missing font table in translation file");
    char* p = table + std::strlen(kTransFontTableMarker);
    for (;;) {
        while (transIsBlank(static_cast<unsigned char>(*p)))
            p++;
        char* end = std::strstr(p, kTransFontItemEnd);
        if (!end)
            break;
        bool hasId = true;
        for (int i = 0; i < 4; i++)
            hasId = hasId && transIsHex(static_cast<unsigned char>(p[i])) && p + i < end;
        if (!hasId) {
            OLK_LOG("Font table item without a font id dropped");
        } else {
            char digits[5] = {p[0], p[1], p[2], p[3], 0};
            int id = static_cast<int>(std::strtol(digits, nullptr, 16));
            std::string name(p + 4, end);
            if (context)
                transFontLutAdd(context, id, name.c_str());
            OLK_LOG("Font ID: %d, Name: %.99s", id, name.c_str());
        }
        p = end + std::strlen(kTransFontItemEnd);
    }
    *table = 0;
    return 0;
}

char* ipTranslateTextToXml(const char* text, IPTranslate* context, TransMarkup* textMarkup)
{
    if (!text || !context || !context->text || !context->markup || !textMarkup)
        return nullptr;
    olkBufferReset(context->text);
    context->markupTop = -1;
    context->openCount = 0;
    context->closeCount = 0;
    OLKProgress* progress = ipGetProgress();
    transCodeScanner scanner(textMarkup);
    size_t total = std::strlen(text);
    const char* rest = text;
    bool seenCode = false;
    for (;;) {
        int number = 0;
        const char* start = nullptr;
        const char* end = nullptr;
        int entry = transScanNextCode(&scanner, rest, &number, &start, &end);
        if (entry < 0)
            break;
        if (seenCode && transAppendMapped(context, rest, static_cast<size_t>(start - rest)))
            return nullptr;
        seenCode = true;
        rest = end;
        // Stories and paragraphs always nest: their Ends must be written
        // when the next one starts, whatever the configuration says.
        bool nests = context->markup[entry].nesting >= 0 || entry == TRANS_PARA || entry == TRANS_STORY
            || entry == TRANS_DOC;
        if (nests) {
            ipTransMarkupClose(context, entry, 0);
            if (transFlushMarkupLists(context))
                return nullptr;
        }
        bool writes = false;
        switch (entry) {
        case TRANS_SERIF:
        case TRANS_STORY:
        case TRANS_DOC:
            writes = true;
            break;
        case TRANS_PARA:
            context->fieldId = number;
            writes = true;
            break;
        case TRANS_FONT:
            if (const char* name = ipTranslateFontLutFind(context, number)) {
                context->currentFontName = name;
                writes = true;
            } else {
                OLK_LOG("Font ID[%d] cannot be found", number);
            }
            break;
        default:
            break;
        }
        if (!writes)
            continue; // a dropped code writes nothing
        if (nests) {
            ipTransMarkupOpen(context, entry);
            context->openCount = 0;
        }
        if (transWriteStart(context, entry))
            return nullptr;
        if (*rest == ' ')
            rest++;
        if (olkProgressMessagePercent(progress, 0, ipGStr("Reading plain text - "), total,
                static_cast<uint64_t>(rest - text))) {
            olkBufferReset(context->text);
            OLK_SET_ERROR(31, "User cancelled operation");
            return nullptr;
        }
    }
    if (seenCode && transAppendMapped(context, rest, std::strlen(rest)))
        return nullptr;
    if (ipTransMarkupFind(context, TRANS_DOC) >= 0) {
        ipTransMarkupClose(context, TRANS_DOC, 0);
        if (transFlushMarkupLists(context))
            return nullptr;
    }
    char* out = transBufferToUtf8(context->text, false);
    olkBufferReset(context->text);
    if (!out)
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return out;
}

// ---------------------------------------------------------------------------
// Loading the translated file

namespace {

// The whole file (std::malloc, zero-terminated) and its length; NULL with
// error 5 (the file name) when it cannot be read.
char* transReadWholeFile(const char* fileName, size_t* length)
{
    FILE* file = fileName && *fileName ? std::fopen(fileName, "rb") : nullptr;
    if (!file) {
        OLK_SET_ERROR(5, "%s", fileName ? fileName : "");
        return nullptr;
    }
    std::string bytes;
    char chunk[65536];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > static_cast<size_t>(kTransMaxTranslationFile)) {
            tooLarge = true;
            break;
        }
        bytes.append(chunk, got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        OLK_SET_ERROR(5, "%s", fileName);
        return nullptr;
    }
    if (tooLarge) {
        OLK_SET_ERROR(42, "Invalid Translation file");
        return nullptr;
    }
    char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!text) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = 0;
    *length = bytes.size();
    return text;
}

// Plain text with codes into XML (std::malloc): the font table read and cut
// off, the text from the marker on converted. NULL with the error.
char* transPlainTextToXml(IPTranslate* context, char* text)
{
    std::unique_ptr<TransMarkup, decltype(&ipTranslateMarkupTableFree)> table(
        ipTranslateLoadMarkupTable(context->textConfig.c_str()), ipTranslateMarkupTableFree);
    if (!table)
        return nullptr;
    if (ipTranslateReadFontTable(context, text))
        return nullptr;
    const char* marker = std::strstr(text, kTransPlainMarker);
    if (!marker) {
        OLK_SET_ERROR(42, "Invalid Translation file");
        return nullptr;
    }
    return ipTranslateTextToXml(marker, context, table.get());
}

// Parses the XML text in place; the root, or NULL with error 12.
ezxml* transParseTranslation(char* text, size_t length, const char* fileName)
{
    length = ipTranslateDecodeBreaks(text, length);
    text[length] = 0;
    ezxml* root = ezxml_parse_str(text, length);
    if (!root) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    const char* message = ezxml_error_text(root);
    if (!root->name || *message) {
        if (*message)
            OLK_SET_ERROR(12, "XML Parse Error: %s\rin file %s", message, fileName ? fileName : "");
        else
            OLK_SET_ERROR(12, "XML Parse Error: %s", fileName ? fileName : "");
        ezxml_free(root);
        return nullptr;
    }
    return root;
}

} // namespace

namespace {

// The loader; *plain tells whether the file was plain text with codes.
ezxml* transLoadTranslation(const char* fileName, IPTranslate* context, char** text, bool* plain)
{
    *plain = false;
    if (text)
        *text = nullptr;
    if (!context || !text) {
        OLK_SET_ERROR(46, "Import system uninitialised");
        return nullptr;
    }
    size_t length = 0;
    char* bytes = transReadWholeFile(fileName, &length);
    if (!bytes)
        return nullptr;
    length = transDropControlBytes(bytes, length);
    if (std::strstr(bytes, kTransPlainMarker)) {
        *plain = true;
        char* xml = transPlainTextToXml(context, bytes);
        std::free(bytes);
        if (!xml)
            return nullptr;
        bytes = xml;
        length = std::strlen(xml);
    }
    // Anything before the first element is left out.
    char* open = std::strchr(bytes, '<');
    size_t skip = open ? static_cast<size_t>(open - bytes) : length;
    std::memmove(bytes, bytes + skip, length - skip + 1);
    length -= skip;
    ezxml* root = transParseTranslation(bytes, length, fileName);
    if (!root) {
        std::free(bytes);
        return nullptr;
    }
    *text = bytes;
    return root;
}

} // namespace

ezxml* loadTranslationXMLFile(const char* fileName, IPTranslate* context, char** text)
{
    bool plain = false;
    return transLoadTranslation(fileName, context, text, &plain);
}

ezxml* ipTranslateFindStoryById(ezxml* story, const char* id)
{
    if (!story || !id)
        return nullptr;
    for (ezxml* child = story->child; child; child = child->ordered) {
        if (std::strcmp(child->name ? child->name : "", "P") != 0)
            continue;
        const char* value = ezxml_attribute_nocase(child, "Id");
        if (value && !std::strcmp(value, id))
            return ezxml_child(story, "P");
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Import

int ipTranslateCheckReady(IPTranslate* context)
{
    if (!context || context->inputFile.empty() || !context->document)
        return OLK_SET_ERROR(46, "Import system uninitialised");
    if (!context->fontAudit) {
        if (context->auditPageCount <= 0)
            context->auditPageCount = context->document->pageCount;
        olkClearError();
        context->fontAudit = ipTranslateFlightCheck(context);
        if (!context->fontAudit)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (ipTranslateFlightCheckHasProblems(context->fontAudit, context->auditPageCount))
        return OLK_SET_ERROR(46, "Font problems detected");
    return 0;
}

namespace {

// Keeps the raw-codes setting of the thread as it was when made: an import
// switches it on and off for every paragraph, and later typing must not
// store Unicode values as codes.
class transRawCodesGuard
{
public:
    transRawCodesGuard() : saved_(ipGetRawCharCodes()) {}
    ~transRawCodesGuard() { ipSetRawCharCodes(saved_); }
    transRawCodesGuard(const transRawCodesGuard&) = delete;
    transRawCodesGuard& operator=(const transRawCodesGuard&) = delete;

private:
    int saved_;
};

struct transFieldCallbackBridge {
    const IPTranslatePageCallbacks* callbacks;
};

int transMakeEditableThroughContext(void* user, IPDoc*, int pageIndex)
{
    const IPTranslatePageCallbacks* callbacks = static_cast<transFieldCallbackBridge*>(user)->callbacks;
    if (!callbacks || !callbacks->makeEditable)
        return 1;
    return callbacks->makeEditable(callbacks->userData, pageIndex);
}

bool transNameIs(const ezxml* element, const char* name)
{
    return element && element->name && !strcasecmp(element->name, name);
}

// The "P" elements directly inside the stories.
int transCountParagraphs(ezxml* root)
{
    int total = 0;
    for (ezxml* story = ezxml_child(root, "STORY"); story; story = story->next)
        for (ezxml* p = ezxml_child(story, "P"); p; p = p->next)
            total++;
    return total;
}

// The paragraph as it would be exported now, parsed: its root (the caller
// frees it, then *text), or NULL with error 12. The export keeps its own
// list depth, so the import's depth of "UL" elements is kept aside.
ezxml* transExportCurrentPara(IPTranslate* context, TLSelection* para, char** text)
{
    *text = nullptr;
    olkBufferReset(context->text);
    static const IChar kStoryOpen[] = u"<STORY>\n";
    static const IChar kStoryClose[] = u"</STORY>\n";
    int listDepth = context->listDepth;
    context->listDepth = 0;
    context->markupTop = -1;
    // The paragraph alone: its lists open from depth 0 and all close before
    // the story does, whatever the next paragraph's level.
    context->markup[TRANS_BULLET_LIST].state = 0;
    bool written = !olkBufferAppendIstr(context->text, kStoryOpen) && !ipTranslateExportPara(context, para)
        && !ipTranslateCloseLists(context) && !olkBufferAppendIstr(context->text, kStoryClose);
    context->markup[TRANS_BULLET_LIST].state = 0;
    context->listDepth = listDepth;
    char* bytes = written ? transBufferToUtf8(context->text, true) : nullptr;
    olkBufferReset(context->text);
    if (!bytes) {
        OLK_SET_ERROR(12, "XML Parse Error");
        return nullptr;
    }
    size_t length = ipTranslateDecodeBreaks(bytes, std::strlen(bytes));
    bytes[length] = 0;
    ezxml* root = ezxml_parse_str(bytes, length);
    if (!root || !root->name || *ezxml_error_text(root)) {
        if (root)
            ezxml_free(root);
        std::free(bytes);
        OLK_SET_ERROR(12, "XML Parse Error");
        return nullptr;
    }
    *text = bytes;
    return root;
}

// The element of the current paragraph's tree that the translated element
// is compared with: a list item is looked for inside the innermost of the
// first "UL" elements.
ezxml* transCounterpartOf(ezxml* root, const ezxml* translated)
{
    ezxml* within = root;
    if (!std::strcmp(translated->name, "LI"))
        for (int depth = 0; depth < TRANS_XML_MAX_DEPTH && ezxml_child(within, "UL"); depth++)
            within = ezxml_child(within, "UL");
    return ezxml_child(within, translated->name);
}

// 0 when the two elements' plain texts agree ignoring spaces.
int transComparePlainTexts(ezxml* a, ezxml* b)
{
    if (!a || !b)
        return 1;
    std::vector<TLFormatRun> runs;
    std::unique_ptr<char, decltype(&std::free)> x(ipTLXmlToText(a, &runs), std::free);
    std::unique_ptr<char, decltype(&std::free)> y(ipTLXmlToText(b, &runs), std::free);
    return x && y ? ipTranslateTextCompare(x.get(), y.get()) : 1;
}

// One walk over a story.
struct transStoryImport {
    IPPage* page;
    IPTranslate* context;
    const IPTranslatePageCallbacks* callbacks;
    bool plain; // the file was plain text: only the words can be compared
    TLine* lastLine; // a line of the last paragraph found
};

int transImportElement(transStoryImport* walk, ezxml* element);

// The children of a story or a list, in document order.
int transImportChildren(transStoryImport* walk, ezxml* parent)
{
    for (ezxml* child = parent->child; child; child = child->ordered)
        if (int rc = transImportElement(walk, child))
            return rc;
    return 0;
}

int transImportElement(transStoryImport* walk, ezxml* element)
{
    IPTranslate* context = walk->context;
    OLKProgress* progress = ipGetProgress();
    if (transNameIs(element, "UL")) {
        context->listDepth++;
        int rc = transImportChildren(walk, element);
        context->listDepth--;
        return rc;
    }
    if (!transNameIs(element, "LI") && !transNameIs(element, "P"))
        return 0;
    context->parasDone++;
    olkProgressSetPercent(progress, context->parasDone, std::max(context->parasTotal, 1));
    const char* idText = ezxml_attribute_nocase(element, "id");
    if (!idText)
        return 0;
    int id = std::atoi(idText);
    transFieldCallbackBridge bridge = {walk->callbacks};
    IPTLFieldCallbacks fieldCallbacks = {transMakeEditableThroughContext, &bridge};
    std::unique_ptr<TLSelection, decltype(&std::free)> para(
        ipDocSelectFieldText(walk->page, id, &fieldCallbacks), std::free);
    if (!para) {
        OLK_LOG("*** Field %d not found in doc", id);
        olkClearError();
        return 0;
    }
    walk->lastLine = para->line;
    olkProgressMessage(progress, 0, ipGStr("Checking paragraph %d for changes"), id);
    if (olkProgressCheckCancel(progress))
        return OLK_E_CANCEL;
    char* currentText = nullptr;
    ezxml* current = transExportCurrentPara(context, para.get(), &currentText);
    if (!current)
        return olkErrorOr(12);
    ezxml* counterpart = transCounterpartOf(current, element);
    int rc = 0;
    if (!walk->plain)
        rc = ipTranslateImportPara(walk->page, context, para.get(), element, counterpart, id);
    else if (transComparePlainTexts(element, counterpart))
        rc = ipTranslateImportPara(walk->page, context, para.get(), element, nullptr, id);
    ezxml_free(current);
    std::free(currentText);
    olkBufferReset(context->text);
    if (para->line)
        walk->lastLine = para->line;
    return rc;
}

int transImportStory(transStoryImport* walk, ezxml* story)
{
    int rc = transImportChildren(walk, story);
    if (walk->lastLine)
        ipTLHideInvisibles(walk->lastLine);
    return rc;
}

} // namespace

int ipTranslateImportStory(IPPage* page, ezxml* story, IPTranslate* context, const IPTranslatePageCallbacks* callbacks)
{
    if (!story || !context)
        return 0;
    transStoryImport walk = {page, context, callbacks, false, nullptr};
    return transImportStory(&walk, story);
}

int ipTranslateImport(IPTranslate* context)
{
    if (!context || !context->page || !context->pageCallbacks.makeEditable)
        return 0;
    transRawCodesGuard rawCodes;
    if (int rc = ipTranslateCheckReady(context))
        return rc;
    OLKProgress* progress = ipGetProgress();
    olkProgressMessage(progress, 0, "%s", ipGStr("Loading translated text"));
    char* text = nullptr;
    bool plain = false;
    ezxml* root = transLoadTranslation(context->inputFile.c_str(), context, &text, &plain);
    if (!root)
        return olkErrorOr(12);
    context->parasTotal = transCountParagraphs(root);
    context->parasDone = 0;
    int stories = 0;
    for (ezxml* story = ezxml_child(root, "STORY"); story; story = story->next)
        stories++;
    OLK_LOG("%d stories read in", stories);
    int rc = 0;
    int number = 0;
    std::string target = std::to_string(context->targetId);
    for (ezxml* story = ezxml_child(root, "STORY"); story && !rc; story = story->next) {
        number++;
        olkProgressSetPercent(progress, context->parasDone, std::max(context->parasTotal, 1));
        olkProgressMessage(progress, 0, ipGStr("Examining story %d for changes..."), number);
        // A cancel ends the import with its error; stories imported before stay.
        if (olkProgressCheckCancel(progress)) {
            rc = OLK_E_CANCEL;
            break;
        }
        if (context->targetId != -1 && !ipTranslateFindStoryById(story, target.c_str()))
            continue;
        transStoryImport walk = {context->page, context, &context->pageCallbacks, plain, nullptr};
        rc = transImportStory(&walk, story);
        if (context->targetId != -1)
            break;
    }
    ezxml_free(root);
    std::free(text);
    return rc;
}

// ---------------------------------------------------------------------------
// One paragraph

namespace {

// The plain text of a translated element, cleaned for insertion: code units
// below 32 other than tab and line break dropped, U+2011 made '-'. The runs'
// character indexes are moved with the dropped characters.
std::u16string transCleanImportedText(const char* utf8, std::vector<TLFormatRun>* runs)
{
    std::unique_ptr<IChar, decltype(&std::free)> units(utf8toistrAlloc(utf8), std::free);
    std::u16string out;
    if (!units)
        return out;
    // removedBefore[k]: characters dropped among the first k.
    std::vector<int32_t> removedBefore(1, 0);
    for (const IChar* p = units.get(); *p; p++) {
        IChar u = *p;
        bool surrogateTail = u >= 0xDC00 && u <= 0xDFFF && p > units.get() && p[-1] >= 0xD800 && p[-1] <= 0xDBFF;
        bool drop = u < 32 && u != 9 && u != 13;
        if (!drop)
            out.push_back(u == 0x2011 ? u'-' : u);
        if (!surrogateTail)
            removedBefore.push_back(removedBefore.back() + (drop ? 1 : 0));
    }
    if (removedBefore.back() == 0)
        return out;
    int32_t chars = static_cast<int32_t>(removedBefore.size()) - 1;
    auto moved = [&](int32_t k) { return k - removedBefore[std::clamp(k, 0, chars)]; };
    for (TLFormatRun& run : *runs) {
        int32_t start = moved(run.start);
        int32_t end = moved(run.end + 1) - 1;
        run.start = start;
        run.end = end;
    }
    return out;
}

// "Importing [id] " and the first 40 units of the text, formatted whole: the
// translated "Importing " may be of any length.
void transShowImportProgress(int id, const std::u16string& text)
{
    OLKProgress* progress = ipGetProgress();
    if (!progress)
        return;
    std::unique_ptr<IChar, decltype(&std::free)> label(utf8toistrAlloc(ipGStr("Importing ")), std::free);
    std::u16string line;
    if (label)
        line = reinterpret_cast<const char16_t*>(label.get());
    std::string number = " [" + std::to_string(id) + "] ";
    line.append(number.begin(), number.end());
    line.append(text, 0, std::min<size_t>(text.size(), 40));
    olkProgressMessageIstr(progress, 0, reinterpret_cast<const IChar*>(line.c_str()));
}

// The font for characters no font shows, when the context names one.
IPFont* transFallbackFontOf(IPTranslate* context)
{
    const char* name = ipTranslateGetFallbackFont(context);
    return name ? ipDocFindFontByName(context->document, name, 0, 0) : nullptr;
}

} // namespace

int ipTranslateImportPara(IPPage* page, IPTranslate* context, TLSelection* para, ezxml* translated, ezxml* current, int id)
{
    (void)page;
    if (!context || !para || !translated)
        return 0;
    if (current && !ipTranslateXmlCompare(translated, current, 0, 0))
        return 0;
    std::vector<TLFormatRun> runs;
    std::unique_ptr<char, decltype(&std::free)> utf8(ipTLXmlToText(translated, &runs), std::free);
    if (!utf8)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::u16string text = transCleanImportedText(utf8.get(), &runs);
    transShowImportProgress(id, text);

    std::unique_ptr<IPReplaceInfo, decltype(&ipReplaceInfoFree)> request(ipReplaceInfoCreate(), ipReplaceInfoFree);
    if (!request)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    request->text = reinterpret_cast<const IChar*>(text.c_str());
    request->reflowMode = IP_REPLACE_TEXT;
    if (context->resetSpacing) {
        request->useCharSpace = 1;
        request->useWordSpace = 1;
        request->charSpace = 0;
        request->wordSpace = 0;
    }

    int startIndex = 0;
    TLine* first = ipTLGetFirst(ipTLSelectGetStart(para, &startIndex));
    ipSetRawCharCodes(1);
    std::unique_ptr<TLCopy, decltype(&std::free)> templates(ipTLCopy(para), std::free);
    std::vector<IPVisText*> templateChars;
    if (templates)
        for (int32_t i = 0; i < templates->count; i++)
            if (templates->entries[i])
                templateChars.push_back(templates->entries[i]);
    if (first)
        ipTLChainResetFontScale(first);
    int rc = ipTLSelectReplace(para, request.get());
    if (rc == 50)
        rc = 0; // characters no font shows are resolved with the format runs
    if (rc) {
        ipSetRawCharCodes(0);
        return rc;
    }
    rc = ipTLApplyFormatRuns(context->document, &runs, para, nullptr, &templateChars, context->importMode,
        transFallbackFontOf(context));
    if (rc == 32)
        rc = 0; // a run past the text is skipped; the others are applied
    ipSetRawCharCodes(0);
    if (!rc && first)
        rc = ipTLReflowChain(first, nullptr);
    if (rc)
        return rc;
    int length = ipTLSelectGetLength(para);
    TLine* line = ipTLSelectGetStart(para, &startIndex);
    if (line)
        ipTLSelectFromCount(line, startIndex, length, para);

    ipSetRawCharCodes(1);
    if (line && ipGetDoBullets()) {
        int changed = ipTLParaSetList(line, ipTLGetParaAttribs(line), 2, context->listDepth);
        if (!changed && olkGetError())
            return olkGetError();
        if (changed > 0)
            if (int reflowRc = ipTLReflowChain(ipTLGetFirst(line), nullptr))
                return reflowRc;
    }
    if (line && line->galley && ipTLChainFitState(line, nullptr) != 3
        && ipTLGalleyGetFitMode(line->galley) == IP_TL_FIT_NONE) {
        if (int fitRc = ipTLGalleyApplyAutoFit(&context->fit, line->galley))
            return fitRc;
        if (int reflowRc = ipTLReflowChain(ipTLGetFirst(line), nullptr))
            return reflowRc;
    }
    context->importedCount++;
    char count[27];
    olkFormatThousands(count, static_cast<unsigned long>(context->importedCount));
    olkProgressMessage(ipGetProgress(), 1, ipGStr("%s paragraphs imported"), count);
    return 0;
}
