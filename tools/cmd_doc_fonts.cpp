// quarntool doc-fonts <pdf> [--password P] [--ensure] [--no-system-fonts]
//
// Builds the document font list and loads each entry's program as the
// document-fonts dialog does (with the built-in fonts folder); --ensure then
// gives every font without a usable program the document's fallback;
// --no-system-fonts leaves the installed fonts out. One line per entry in
// list order, tab-separated:
//   <obj> <gen>  <name>  <type>  emb=<yes|no>  uni=<yes|no>
//   source=<embedded|installed|built-in|fallback|unifont|none>
//   program=<FontName|->  file=<path|->  std=<name|->  glyphs=<n>  res=<0|1>
// "[none] -" for a direct dictionary; the name is the dictionary's BaseFont
// (else Name) with bytes outside 0x21-0x7E written #xx; the type has '_' for
// spaces; emb whether the (descendant's) descriptor holds a program or the
// font is Type 3.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocfontlist.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipnametree.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string dictName(IPDict* dict, const char* fallback)
{
    for (const char* key : {"BaseFont", "Name"}) {
        IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_NAME);
        if (v && v->v.name)
            return toolEscapeName(ipNameGetStr(v->v.name));
    }
    return toolEscapeName(fallback);
}

const char* sourceOf(IPDoc* doc, IPFont* font, IPRawFont* raw)
{
    if (!raw)
        return "none";
    if (raw->type == IP_PROGRAM_UNIFONT)
        return "unifont";
    if (ipRawFontIsDiscFont(raw))
        return "built-in";
    if (raw == doc->largeFallback)
        return "fallback";
    if (font->installedFile)
        return "installed";
    return "embedded";
}

void printEntry(IPDoc* doc, IPFontListEntry* list, int i)
{
    IPFontListEntry& e = list[i];
    IPFont* font = e.font;
    IPRawFont* raw = font ? font->program : nullptr;
    uint32_t ref = e.fontDict ? ipDictGetObjRef(e.fontDict) : 0;
    std::string type = ipFontListGetTypeStr(list, i);
    for (char& c : type)
        if (c == ' ')
            c = '_';
    const char* program = ipFontListGetProgramFontName(list, i);
    const char* source = font ? sourceOf(doc, font, raw) : "none";
    bool substitute = raw && (std::strcmp(source, "embedded") != 0);
    const char* file = substitute && font->fileName ? font->fileName : "-";
    std::string where = ref ? std::to_string(ipRefNumber(ref)) + " " + std::to_string(ipRefGeneration(ref)) : "[none] -";
    std::printf("%s\t%s\t%s\temb=%s\tuni=%s\tsource=%s\tprogram=%s\tfile=%s\tstd=%s\tglyphs=%d\tres=%d\n",
        where.c_str(), dictName(e.fontDict, e.name).c_str(), type.c_str(), ipFontDictIsEmbedded(e.fontDict) ? "yes" : "no",
        ipFontListHasToUnicode(list, i) ? "yes" : "no", source,
        std::strcmp(program, "Error occured") == 0 ? "-" : toolEscapeName(program).c_str(), file,
        raw && raw->stdName[0] ? raw->stdName : "-", ipFontListGetNumGlyphs(list, i), e.fromResourcePage ? 1 : 0);
}

} // namespace

int cmdDocFonts(int argc, char** argv)
{
    static const ToolCommand self = {
        "doc-fonts", "<pdf> [--password P] [--ensure] [--no-system-fonts]", cmdDocFonts};
    char* rest[8];
    int restCount = 0;
    bool ensure = false, noSystem = false;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--ensure") == 0)
            ensure = true;
        else if (std::strcmp(argv[i], "--no-system-fonts") == 0)
            noSystem = true;
        else if (restCount < 8)
            rest[restCount++] = argv[i];
        else
            return toolUsage(self);
    }
    const char* args[1] = {nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 1, args, &password))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [ensure, noSystem](IPDoc* doc) {
        // The built-in fonts folder, the font cache and the installed fonts'
        // enumerator, as the application sets them. The enumerator asks the
        // font configuration only when a font needs an installed face: a
        // document whose fonts are all embedded never starts it.
        ipSetDefaultResourceFolders();
        olkClearError();
        ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
        ipSetSystemFontEnumerator();
        if (noSystem)
            ipSetNoSystemFonts(1);
        int count = 0;
        IPFontListEntry* list = ipDocGetFontList(doc, &count);
        if (!list && olkGetError())
            return toolLibraryError();
        for (int i = 0; i < count; i++)
            if (list[i].font) {
                ipFontGetListedRawFont(list[i].font, ipGetBuiltInFontsDir());
                olkClearError();
            }
        if (ensure)
            ipDocFontListEnsurePrograms(doc);
        for (int i = 0; i < count; i++)
            printEntry(doc, list, i);
        return 0;
    });
}
