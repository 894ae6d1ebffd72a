// quarntool font-program <pdf> <font-object-number>|all [--password P] [--names N]
//
// Loads the program of a font dictionary and prints what was read:
//   font: <num> <gen>
//   kind: type1|cff|cid-cff|truetype|cid-truetype|type3|unifont|none
//   program: <num> <gen>|-            the program stream's object
//   substitute: yes|no
//   face: <FreeType num_glyphs>|none|-
//   glyphs: <n>                       CharStrings entries (CID-keyed: distinct
//                                     CIDs), numGlyphs, or CharProcs entries
//   outlines: <n>|-                   TrueType glyphs with an outline
//   name-style: 0|1|2|4|8|-           Type 1 and CFF
//   charset: <n>|-                    CID-keyed CFF: charset entries
//   encoding: <n>|-                   Type 1 and CFF: codes not .notdef
//   cmap: <platform> <encoding> <format>|-
//   ordering: <text>|-
//   cid-to-gid: identity|<entries>|-  CID TrueType
//   names: <name> ...|-               the first N (10) glyph names
//   advances: <a> ...|-               TrueType: the first N advances in 1/1000 em
// "all" takes every indirect /Type /Font dictionary except CIDFontType0/2
// descendants, in ascending object order, an empty line between blocks.
// Exit 1 when the object is no font dictionary.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iprawfont.h"
#include "ipxref.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Prints a fixed set of labelled lines about a font dictionary's program, with a dash where a
// value does not apply to its kind. cmdFontProgram reads the words, then either resolves one
// numbered object or walks the cross-reference table, and hands each accepted dictionary to
// printBlock. That loads the font and picks the fields to read by the program's type. The
// library's error state is shared by all fonts, so it is cleared between them to keep one font's
// failure from being reported for the next.
const char* kindText(const IPRawFont* raw)
{
    switch (raw ? raw->type : 0) {
    case IP_PROGRAM_TYPE1: return "type1";
    case IP_PROGRAM_TYPE1C: return "cff";
    case IP_PROGRAM_CIDCFF: return "cid-cff";
    case IP_PROGRAM_TRUETYPE: return "truetype";
    case IP_PROGRAM_CIDTRUETYPE: return "cid-truetype";
    case IP_PROGRAM_TYPE3: return "type3";
    case IP_PROGRAM_UNIFONT: return "unifont";
    default: return "none";
    }
}

// A dictionary without a Type entry is not taken as a font, even if the rest of it looks like one.
bool isFontDict(IPDict* dict)
{
    const char* type = toolNameEntry(dict, "Type");
    return type && std::strcmp(type, "Font") == 0;
}

// CIDFontType0 and CIDFontType2 dictionaries belong to a Type 0 font, which gets its own block.
// Only the "all" walk asks this; a descendant named by its number is still printed.
bool isDescendant(IPDict* dict)
{
    const char* subtype = toolNameEntry(dict, "Subtype");
    return subtype && (std::strcmp(subtype, "CIDFontType0") == 0 || std::strcmp(subtype, "CIDFontType2") == 0);
}

// Names outside 0x21-0x7E are written with #xx.
std::string escaped(const std::string& name)
{
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up compare and print as two digits
    // instead of as negative values. The # itself is escaped too, which keeps the output
    // unambiguous: "A B" becomes A#20B and "A#" becomes A#23.
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7E || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void printItems(const char* label, const std::vector<std::string>& items)
{
    std::printf("%s:", label);
    if (items.empty())
        std::printf(" -");
    for (const std::string& s : items)
        std::printf(" %s", s.c_str());
    std::printf("\n");
}

// Expects a dictionary the caller has already checked to be a font; ref serves only for the
// printed numbers. A font that cannot be loaded still gets its full block, so each block has the
// same labels in the same order.
void printBlock(IPDoc* doc, uint32_t ref, IPDict* dict, long nameCount)
{
    std::printf("font: %d %d\n", ipRefNumber(ref), ipRefGeneration(ref));
    IPFont* font = ipDocGetFont(doc, dict, nullptr);
    IPRawFont* raw = nullptr;
    if (font) {
        // When the call gives nothing, whatever program the font already holds is described
        // instead.
        raw = ipFontGetRawFont(font);
        if (!raw)
            raw = font->program;
    }
    // Why a program could not be read goes to standard error.
    if (!raw && olkGetError())
        std::fprintf(stderr, "font %d: %s\n", ipRefNumber(ref), olkGetErrorMessage());
    // Cleared even when a program was found, since loading may leave an error behind that the next
    // block would print as its own.
    olkClearError();
    std::printf("kind: %s\n", kindText(raw));
    // A Type 3 font draws its glyphs from CharProcs and has no program stream to look for. A
    // stream without an object reference gives 0 and prints as a dash.
    IPStream* stream = font && raw && raw->type != IP_PROGRAM_TYPE3 ? ipFontGetProgramStream(doc, font) : nullptr;
    uint32_t programRef = stream ? ipStreamGetObjRef(stream) : 0;
    if (programRef)
        std::printf("program: %d %d\n", ipRefNumber(programRef), ipRefGeneration(programRef));
    else
        std::printf("program: -\n");
    std::printf("substitute: %s\n", raw && raw->isSubstitute ? "yes" : "no");
    if (!raw || raw->type == IP_PROGRAM_TYPE3)
        std::printf("face: -\n");
    else if (font && font->face)
        std::printf("face: %ld\n", static_cast<long>(font->face->num_glyphs));
    else
        std::printf("face: none\n");

    // These flags decide which fields of raw are read below. A CID-keyed CFF program sets both cff
    // and cidCff, so it prints a name style but no encoding count.
    bool trueType = raw && (raw->type == IP_PROGRAM_TRUETYPE || raw->type == IP_PROGRAM_CIDTRUETYPE);
    bool cff = raw && (raw->type == IP_PROGRAM_TYPE1 || raw->type == IP_PROGRAM_TYPE1C || raw->type == IP_PROGRAM_CIDCFF);
    bool cidCff = raw && raw->type == IP_PROGRAM_CIDCFF;
    std::vector<std::string> names;
    long glyphs = 0;
    if (trueType) {
        glyphs = raw->tt.numGlyphs;
        for (size_t i = 0; i < raw->tt.glyphNames.size() && static_cast<long>(names.size()) < nameCount; i++)
            names.push_back(escaped(raw->tt.glyphNames[i]));
        // A post table may name fewer glyphs than the font holds: the rest
        // have no name, and listing them as empty words would read as names.
        while (!names.empty() && names.back().empty())
            names.pop_back();
    } else if (cidCff) {
        // The CharStrings keys are CIDs written as text. The set turns them into numbers, so keys
        // such as 7 and 07 count once and 2 is listed before 10.
        std::set<int32_t> cids;
        for (IPDictEntry* e = ipDictFirstEntry(raw->charStrings); e; e = ipDictNextEntry(e))
            cids.insert(std::atoi(ipDictEntryGetKey(e)));
        glyphs = static_cast<long>(cids.size());
        // Only the listing stops at nameCount; the glyph count above covers the whole set.
        for (int32_t cid : cids) {
            if (static_cast<long>(names.size()) >= nameCount)
                break;
            names.push_back(std::to_string(cid));
        }
    } else if (raw) {
        IPDict* keys = raw->type == IP_PROGRAM_TYPE3 ? raw->charProcs : raw->charStrings;
        // Runs to the end even when enough names are held, because glyphs counts every entry.
        for (IPDictEntry* e = ipDictFirstEntry(keys); e; e = ipDictNextEntry(e)) {
            glyphs++;
            if (static_cast<long>(names.size()) < nameCount)
                names.push_back(escaped(ipDictEntryGetKey(e)));
        }
    }
    std::printf("glyphs: %ld\n", glyphs);
    // The floor makes a font without glyph records print 0 and not -1.
    if (trueType)
        std::printf("outlines: %d\n", std::max(raw->tt.glyphRecordCount - 1, 0));
    else
        std::printf("outlines: -\n");
    if (cff)
        std::printf("name-style: %d\n", raw->glyphNameStyle);
    else
        std::printf("name-style: -\n");
    if (cidCff)
        std::printf("charset: %d\n", raw->glyphCount);
    else
        std::printf("charset: -\n");
    // Counts at most 256 codes, one for each value of a byte. Items that are not names are passed
    // over like .notdef, and a program without an encoding array prints 0, not a dash.
    if (cff && !cidCff) {
        int count = 0;
        IPArray* encoding = raw->encoding;
        for (int i = 0; encoding && i < encoding->count && i < 256; i++) {
            const IPObj& item = encoding->items[i];
            if (item.type == IPOBJ_NAME && item.v.name && std::strcmp(item.v.name->text, ".notdef") != 0)
                count++;
        }
        std::printf("encoding: %d\n", count);
    } else {
        std::printf("encoding: -\n");
    }
    if (trueType && raw->tt.hasCmap)
        std::printf("cmap: %d %d %d\n", raw->tt.cmapPlatform, raw->tt.cmapEncoding, raw->tt.cmapFormat);
    else
        std::printf("cmap: -\n");
    if (raw && (raw->type == IP_PROGRAM_CIDCFF || raw->type == IP_PROGRAM_CIDTRUETYPE) && raw->ordering[0])
        std::printf("ordering: %s\n", raw->ordering);
    else
        std::printf("ordering: -\n");
    // raw is only ever set from a font, so font needs no test of its own here.
    if (raw && raw->type == IP_PROGRAM_CIDTRUETYPE) {
        if (font->cidToGid)
            std::printf("cid-to-gid: %d\n", font->cidToGidSize);
        else
            std::printf("cid-to-gid: identity\n");
    } else {
        std::printf("cid-to-gid: -\n");
    }
    printItems("names", names);
    std::vector<std::string> advances;
    if (trueType) {
        for (int g = 0; g < raw->tt.numGlyphs && static_cast<long>(advances.size()) < nameCount; g++) {
            // hMetrics holds two values per glyph with the advance first, so glyph 3 is read at
            // index 6. The array may be shorter than numGlyphs asks for, hence the bounds test
            // that ends the list.
            size_t at = static_cast<size_t>(g) * 2;
            if (at >= raw->tt.hMetrics.size())
                break;
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(raw->tt.hMetrics[at]));
            advances.push_back(text);
        }
    }
    printItems("advances", advances);
}

} // namespace

int cmdFontProgram(int argc, char** argv)
{
    static const ToolCommand self
        = {"font-program", "<pdf> <font-object-number>|all [--password P] [--names N]", cmdFontProgram};
    // Collects the words left after --names is taken out, for the shared argument reader. The loop
    // starts at 0 because that reader expects the command's name in front. A ninth word is
    // refused, not written past the array.
    char* rest[8];
    int restCount = 0;
    long nameCount = 10;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--names") == 0) {
            // Zero is allowed and prints a dash for both names and advances.
            if (i + 1 >= argc || !toolParseNumber(argv[i + 1], &nameCount) || nameCount < 0)
                return toolUsage(self);
            i++;
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(self);
        }
    }
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 2, args, &password))
        return toolUsage(self);
    std::string which = args[1];
    long number = 0;
    // Short-circuiting leaves number at 0 for "all", so the code below must test which before
    // using it.
    if (which != "all" && (!toolParseNumber(which.c_str(), &number) || number <= 0))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [&](IPDoc* doc) {
        if (which != "all") {
            IPObj* value = toolResolveNumber(doc, number);
            if (!value)
                return toolLibraryError();
            // The type is tested first because v.dict may only be read when the object holds a
            // dictionary.
            if (value->type != IPOBJ_DICT || !isFontDict(value->v.dict)) {
                // toolLibraryError takes no text, so the message has to be set before the call.
                OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Object %ld is not a font dictionary", number);
                return toolLibraryError();
            }
            // The user gives only an object number, so the lookup starts with generation 0. If an
            // entry is found, its own generation replaces that: object 12 stored as generation 3
            // prints "font: 12 3".
            uint32_t ref = ipRefMake(static_cast<int>(number), 0);
            int i = ipXRefFind(doc->xref, ref);
            if (i >= 0)
                ref = ipRefMake(static_cast<int>(number), doc->xref->entries[i].generation);
            printBlock(doc, ref, value->v.dict, nameCount);
            return 0;
        }
        std::vector<uint32_t> refs;
        // Gathers the references first so they can be sorted before printing. Free entries are
        // left out, as is object 0, which heads the list of free objects in a PDF.
        for (int i = 0; doc->xref && i < doc->xref->count; i++) {
            const IPXRefEntry& e = doc->xref->entries[i];
            if (e.inUse && e.number > 0)
                refs.push_back(ipRefMake(e.number, e.generation));
        }
        std::sort(refs.begin(), refs.end());
        bool first = true;
        for (uint32_t ref : refs) {
            IPObj* value = ipDocResolveRef(doc, ref);
            // Most kinds of object are expected to fail this test, so they are skipped quietly.
            // The error is cleared because a failed resolve would otherwise show up in the next
            // font's block.
            if (!value || value->type != IPOBJ_DICT || !isFontDict(value->v.dict) || isDescendant(value->v.dict)) {
                olkClearError();
                continue;
            }
            if (!first)
                std::printf("\n");
            // Changed only once a block is about to be printed, so skipped objects cause no stray
            // empty lines.
            first = false;
            printBlock(doc, ref, value->v.dict, nameCount);
        }
        // Success even when no font was found or a program could not be read; the latter shows
        // only on standard error and as "kind: none".
        return 0;
    });
}
