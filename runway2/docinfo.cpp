// The document-information macros: the eight rows read entries of the Info
// dictionary of the engine's current document (dates reformatted through
// strftime), KEY reads any string entry by name.
#include "runway2/docinfo.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/srep/srep.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfdict.h"
#include "ipobjarray.h"
#include "ipstring.h"
#include "ipxref.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const DocInfoRow kDocInfoRows[OLK_DOC_INFO_ROWS] = {
    {"AUTHOR", "Author", 0},
    {"CREATED", "CreationDate", 1},
    {"CREATOR", "Creator", 0},
    {"PRODUCER", "Producer", 0},
    {"TITLE", "Title", 0},
    {"SUBJECT", "Subject", 0},
    {"KEYWORDS", "Keywords", 0},
    {"MODIFIED", "ModDate", 1},
};

// Room of a date entry's bytes, and of a formatted date (strftime's limit).
const int kDocInfoDateBytes = 100;
const int kDocInfoFormattedBytes = 200;
// Room of a macro argument converted to 8-bit text.
const int kDocInfoArgumentBytes = 100;

// The document the macros describe: the engine's current one.
IPDoc* docInfoCurrentIPDoc(const Runway* engine)
{
    OLKDoc* doc = engine ? engine->currentDoc : nullptr;
    return doc ? doc->ipDoc : nullptr;
}

// Writes count units of text and a terminator at *position when both lie
// before end, and moves the position past the text; otherwise writes nothing.
bool docInfoPut(IChar** position, IChar* end, const IChar* text, size_t count)
{
    if (!position || !*position || !end || *position >= end || count >= static_cast<size_t>(end - *position))
        return false;
    if (count)
        std::memcpy(*position, text, count * sizeof(IChar));
    (*position)[count] = 0;
    *position += count;
    return true;
}

// A formatted date as 16-bit text. strftime writes the C library's multibyte
// text (UTF-8 under the program's locales); a date kept as stored is the file's
// bytes, one unit a byte (or UTF-16 after a byte-order mark).
std::vector<IChar> docInfoDateText(const char* date)
{
    std::vector<IChar> text(std::strlen(date) + 1);
    if (cstrIsValidUTF8(date))
        utf8toistr(text.data(), text.size(), date);
    else
        istrcpyc(text.data(), date);
    return text;
}

// One row's text at the position; format is the strftime format of the dates.
int docInfoExpandRow(DocInfoMacro* macro, IChar** position, IChar* end, const char* format)
{
    if (!macro || macro->index < 0 || macro->index >= OLK_DOC_INFO_ROWS)
        return OLK_SET_ERROR(OLK_E_UNKNOWN_MACRO, "Unknown document information macro");
    const DocInfoRow& row = kDocInfoRows[macro->index];
    IPDoc* doc = docInfoCurrentIPDoc(macro->engine);
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s", row.macro);

    if (row.isDate) {
        char stored[kDocInfoDateBytes];
        if (olkDocGetInfoBytes(doc, row.key, stored, sizeof stored) < 0) {
            olkClearError();
            return 0;
        }
        // The formatted date may be longer than the stored one: its own buffer.
        char formatted[kDocInfoFormattedBytes];
        olkPDFDateFormat(formatted, format, stored);
        std::vector<IChar> text = docInfoDateText(formatted);
        size_t count = istrlen(text.data());
        if (!docInfoPut(position, end, text.data(), count))
            return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Get Info buffer to small");
        return 0;
    }

    IChar* text = ipDocGetInfoStr(doc, row.key);
    if (!text) {
        olkClearError();
        return 0;
    }
    bool fits = docInfoPut(position, end, text, istrlen(text));
    std::free(text);
    return fits ? 0 : OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Get Info buffer to small");
}

} // namespace

const DocInfoRow* olkDocInfoRows()
{
    return kDocInfoRows;
}

DocInfoMacro* olkDocInfoMacroCreate(Runway* engine)
{
    auto* macro = static_cast<DocInfoMacro*>(olkcalloc(sizeof(DocInfoMacro), "Doc info"));
    if (!macro)
        return nullptr;
    macro->index = -1;
    macro->engine = engine;
    return macro;
}

void runwayRegisterDocInfoMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return;
    if (DocInfoMacro* macro = olkDocInfoMacroCreate(engine)) {
        SrepTarget* target
            = srepCreateTarget(olkDocInfoMacroMatch, olkDocInfoMacroExpand, olkDocInfoMacroExpandArgs, macro);
        if (!target || srepAddTarget(engine->srep, target)) {
            std::free(target);
            std::free(macro);
        }
    }
    // The engine is shared, not the macro engine's to free.
    if (SrepTarget* key = srepCreateTarget(olkKeyMacroMatch, nullptr, olkKeyMacroExpandArgs, engine)) {
        key->ownsData = 0;
        if (srepAddTarget(engine->srep, key))
            std::free(key);
    }
}

int olkDocInfoMacroMatch(const IChar* name, void* data)
{
    auto* macro = static_cast<DocInfoMacro*>(data);
    if (!macro)
        return 0;
    macro->index = -1;
    for (int i = 0; name && i < OLK_DOC_INFO_ROWS; i++) {
        if (istrcmpc(name, kDocInfoRows[i].macro) == 0) {
            macro->index = i;
            return 1;
        }
    }
    return 0;
}

int olkDocInfoMacroExpand(IChar** position, IChar* end, void* data)
{
    return docInfoExpandRow(static_cast<DocInfoMacro*>(data), position, end, "%c");
}

int olkDocInfoMacroExpandArgs(IChar** position, IChar* end, int argc, IChar** argv, void* data)
{
    // The format goes to strftime as the C library's multibyte text (UTF-8),
    // so that a format such as "%Y年" comes back whole.
    char format[kDocInfoArgumentBytes] = "%c";
    if (argc > 0 && argv && argv[0])
        istrtoUTF8(format, sizeof format, argv[0]);
    return docInfoExpandRow(static_cast<DocInfoMacro*>(data), position, end, format);
}

int olkKeyMacroMatch(const IChar* name, void* /*data*/)
{
    return name && istrcmpc(name, "KEY") == 0;
}

int olkKeyMacroExpandArgs(IChar** position, IChar* end, int argc, IChar** argv, void* data)
{
    IPDoc* doc = docInfoCurrentIPDoc(static_cast<Runway*>(data));
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "KEY macro out of Scope, no Active document");
    IPDict* info = ipDocGetExistingInfoDict(doc);
    if (!info) {
        olkClearError();
        return 0;
    }
    if (argc != 1 || !argv || !argv[0])
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Missing key name for KEY macro");
    // A name too long for its buffer is no matter of the output's size: a
    // larger buffer would not help, so it is not answered with 1.
    char name[kDocInfoArgumentBytes];
    if (istrtoc(name, sizeof name, argv[0]))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Key name too long for KEY macro");
    IPObj* value = ipDictGetQuietStr(info, name, IPOBJ_STRING);
    if (!value || !value->v.string) {
        olkClearError();
        return 0;
    }
    // The whole string: a UTF-16 value holds zero bytes before its end.
    const IPString* s = value->v.string;
    std::vector<IChar> text(static_cast<size_t>(s->length) + 1);
    istrncpyc(text.data(), s->data(), static_cast<size_t>(s->length));
    if (!docInfoPut(position, end, text.data(), istrlen(text.data())))
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "KEY buffer too small");
    return 0;
}

int olkDocGetInfoBytes(IPDoc* doc, const char* key, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = 0;
    IPDict* info = ipDocGetExistingInfoDict(doc);
    if (!info)
        return 0;
    IPObj* value = key ? ipDictGetQuietStr(info, key, IPOBJ_STRING) : nullptr;
    if (!value || !value->v.string)
        return -1;
    int count = value->v.string->length < size - 1 ? value->v.string->length : size - 1;
    if (count > 0)
        std::memcpy(buffer, value->v.string->data(), static_cast<size_t>(count));
    buffer[count] = 0;
    return count;
}
