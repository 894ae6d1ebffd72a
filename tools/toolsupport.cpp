// Helpers shared by several quarntool commands.
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Leaves *i on the last word it used, so the caller's own increment goes on to the next one:
// "--password x a.pdf" moves *i from 0 to 1, and a.pdf is taken at 2. An option in the last place
// has no value and falls through to 0, as does a second "--save", because both begin with "--". A
// repeated "--password" replaces the earlier one.
int toolTakeEditWord(ToolEditJob& job, int argc, char** argv, int* i)
{
    const char* word = argv[*i];
    bool more = *i + 1 < argc;
    if (std::strcmp(word, "--password") == 0 && more) {
        job.password = argv[++*i];
    } else if (std::strcmp(word, "--save") == 0 && more && !job.save) {
        job.save = argv[++*i];
    } else if (!job.input && std::strncmp(word, "--", 2) != 0) {
        job.input = word;
    } else {
        return 0;
    }
    return 1;
}

int toolRunEditJob(const ToolCommand& self, const ToolEditJob& job, const std::function<int(IPDoc*)>& list)
{
    if (!job.input)
        return toolUsage(self);
    std::vector<const char*> inputs {job.input};
    inputs.insert(inputs.end(), job.otherInputs.begin(), job.otherInputs.end());
    // Checked before anything is opened, so a refused output costs no work and leaves every file
    // as it was.
    if (job.save && toolOutputClashes(job.save, inputs))
        return 2;
    auto failed = [&]() { return job.codedErrors ? toolCodedError() : toolLibraryError(); };
    return toolWithPdf(job.input, job.password, [&](IPDoc* doc) {
        for (const std::function<int(IPDoc*)>& edit : job.edits)
            if (edit(doc))
                return failed();
        // Saving follows all the edits and comes before the listing, so a failed save prints no
        // listing.
        if (job.save && ipDocSerialise(job.save, doc, 0, 0, 0, 0, nullptr, 0))
            return failed();
        return list(doc);
    }, job.codedErrors);
}

// The backslash is escaped too, which keeps the field reversible: a tab becomes \t, while a
// backslash followed by the letter t becomes \\t.
std::string toolEscapeField(const char* text)
{
    std::string out;
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *p;
        }
    }
    return out;
}

// U+1F600 is stored as D83D DE00: 0x10000 + (0x3D << 10) + 0x200 gives 0x1F600. With *i left on
// the low half, the caller's loop increment steps past the pair. A surrogate without its partner
// is returned as it stands.
uint32_t toolCodePointAt(const CharRecord* records, int count, int* i)
{
    uint32_t u = records[*i].unicode;
    if (u >= 0xD800 && u < 0xDC00 && *i + 1 < count) {
        uint32_t low = records[*i + 1].unicode;
        if (low >= 0xDC00 && low < 0xE000) {
            ++*i;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u;
}

void toolAppendUtf8(std::string& out, uint32_t u)
{
    // Four bytes hold the longest UTF-8 sequence. The count istrPutUtf8 returns is the length
    // appended, so no terminator is needed.
    char bytes[4];
    out.append(bytes, istrPutUtf8(bytes, u));
}

uint32_t toolCodePointIn(const char16_t* text, int end, int* i)
{
    uint32_t u = text[*i];
    // end is exclusive: a high surrogate in the last place is returned alone and text[end] is not
    // read.
    if (u >= 0xD800 && u < 0xDC00 && *i + 1 < end) {
        uint32_t low = text[*i + 1];
        if (low >= 0xDC00 && low < 0xE000) {
            ++*i;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u;
}

void toolAppendPrintable(std::string& out, uint32_t u)
{
    if (u < 32) {
        // Backslash, u, four digits and the terminator take seven bytes.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", u);
        out += escape;
    } else {
        toolAppendUtf8(out, u);
    }
}

std::string toolEscapeName(const char* name)
{
    if (!name)
        return "[none]";
    std::string out;
    // Read as unsigned so that a byte such as 0xE9 prints as #e9; a negative char would be widened
    // to ffffffe9 and cut short by the buffer.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
        if (*p < 0x21 || *p > 0x7E) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

const char* toolNameEntry(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_NAME) : nullptr;
    return v && v->v.name ? v->v.name->text : nullptr;
}

bool toolIsType0(IPDict* font)
{
    const char* subtype = toolNameEntry(font, "Subtype");
    return subtype && std::strcmp(subtype, "Type0") == 0;
}

int toolWithAnalysisDoc(const char* path, const char* password, const uint32_t* features, bool noPagesIsEmpty,
    const std::function<int(OLKDoc*)>& job, const std::function<int(int)>& fail)
{
    // The only exit that skips ipdTerm: the library did not start. Every later path runs down to
    // the frees at the end.
    if (ipdInit())
        return fail(olkErrorOr(OLK_E_NOT_READY));
    // Set before ipDocCreate, which takes no password of its own.
    if (password)
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
    IPDoc* ipDoc = ipDocCreate(path);
    int status = ipDoc ? 0 : fail(olkErrorOr(OLK_E_OPEN_FAILED));
    // A document without pages, when noPagesIsEmpty is set, skips this block and keeps status 0.
    if (ipDoc && !(noPagesIsEmpty && ipDoc->pageCount == 0)) {
        Runway* engine = runwayCreate(nullptr);
        OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, features ? *features : 0) : nullptr;
        if (doc) {
            // A zero word is the caller's choice here, not "the default".
            if (features)
                olkDocSetFeatures(doc, *features, doc->xFeatures);
            status = job(doc);
        } else {
            // A missing engine ends here as well. fail runs before the releases below, so the
            // error code is read as the failed call left it.
            status = fail(olkErrorOr(OLK_E_OUT_OF_MEMORY));
        }
        // Released in the reverse order of creation, since the analysis document was made from
        // both the engine and ipDoc.
        olkDocRelease(doc);
        runwayFree(engine);
    }
    ipDocFree(ipDoc);
    ipdTerm();
    return status;
}

int toolAnalysisError(int code)
{
    std::fflush(stdout);
    const char* message = olkGetErrorMessage();
    std::fprintf(
        stderr, "quarntool: error %d: %s\n", code, message && *message ? message : olkErrorCodeText(code));
    return 1;
}

bool toolParseHexWord(const char* text, uint32_t* word)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    // Refuses empty text, trailing characters ("12G" stops at the G) and, where unsigned long has
    // 64 bits, values such as 1FFFFFFFF. *word is written only on success.
    if (!*text || *end || value > 0xFFFFFFFFul)
        return false;
    *word = static_cast<uint32_t>(value);
    return true;
}

bool toolParsePdfPage(int argc, char** argv, const char** path, const char** password, long* pageIndex)
{
    const char* args[2] = {nullptr, nullptr};
    *password = nullptr;
    // Tries "<pdf> <page>" first and then "<pdf>" alone.
    if (!toolParsePdfArgs(argc, argv, 2, args, password) && !toolParsePdfArgs(argc, argv, 1, args, password))
        return false;
    *path = args[0];
    *pageIndex = -1;
    // Without a page word the -1 set above stands. A typed -1 is refused, so it can't pass for
    // every page.
    return !args[1] || (toolParseNumber(args[1], pageIndex) && *pageIndex >= 0 && *pageIndex <= 0x7FFFFFFFL);
}

Prefs* toolLoadPrefs(const char* path)
{
    Prefs* prefs = nullptr;
    // Whatever a failed load left in prefs is freed here; the caller owns something only when the
    // result is not null.
    if (olkPrefsLoad(&prefs, path, nullptr, nullptr) != 0) {
        olkPrefsFree(prefs);
        return nullptr;
    }
    return prefs;
}

int toolMakeStyle(Runway* engine, const Prefs* prefs, OLKStyle** style, OutputMap** map)
{
    *style = olkStyleCreate(engine);
    // This return and the two load failures below come before *map is assigned. A caller that
    // frees both after a failure must therefore set *map to null before the call.
    if (!*style)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = olkStyleLoad(engine, *style, prefs))
        return rc;
    if (int rc = olkCSSStyleLoad(*style, prefs))
        return rc;
    bool ownMap = olkPrefsFindSection(prefs, "CHAR MAP") != nullptr;
    *map = ownMap ? olkOutputMapCreate() : olkOutputMapCreatePlain();
    if (!*map)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (ownMap)
        if (int rc = olkOutputMapRead(*map, prefs))
            return rc;
    olkStyleSetOutputMap(*style, *map);
    return 0;
}

int toolWriteOutputText(const IChar* text, int length)
{
    istrSetEncoding("UTF8");
    OLKNozzle* out = olkFileNozzleCreate(nullptr);
    if (!out)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    int rc = 0;
    // Each write gets no length and so ends at the next U+0000; the text must have one after its
    // last unit. For A B 0 C D the first write starts at 0, the inner loop stops at 2, the
    // increment skips the zero and the second write starts at 3.
    for (int at = 0; !rc && at < length; at++) {
        if (olkNozzleWrite(out, text + at) < 0)
            rc = olkErrorOr(OLK_E_WRITE_FAILED);
        while (at < length && text[at])
            at++;
    }
    olkNozzleClose(out);
    return rc;
}

void toolAppendJsonString(std::string& out, const char* text)
{
    out += '"';
    // Unsigned, so the UTF-8 bytes from 0x80 up are not taken for control bytes by the test below
    // 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", *p);
            out += esc;
        } else {
            out += static_cast<char>(*p);
        }
    }
    out += '"';
}

IPFont* toolFontOfObject(IPDoc* doc, long number)
{
    IPObj* value = toolResolveNumber(doc, number);
    if (!value)
        return nullptr;
    // v.dict is read only once the type says the value is a dictionary; anything else counts as
    // having no Type and gets the same error.
    IPObj* type = value->type == IPOBJ_DICT ? ipDictGetQuietStr(value->v.dict, "Type", IPOBJ_NAME) : nullptr;
    if (!type || !type->v.name || std::strcmp(type->v.name->text, "Font") != 0) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Object %ld is not a font dictionary", number);
        return nullptr;
    }
    return ipDocGetFont(doc, value->v.dict, nullptr);
}

void toolUseInstalledFonts()
{
    // An enumerator already in place is kept, so repeated calls change nothing.
    if (ipGetSystemFontEnumerator())
        return;
    ipSetSystemFontPathFromFontconfig();
    // Drops any error the path lookup recorded, so that it isn't reported later as the command's
    // own failure.
    olkClearError();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
}
