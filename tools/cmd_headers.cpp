// quarntool headers <pdf> [--password P]
//     [--resize <l> <b> <r> <t> --place <n> --margins <v> <l> <r> --made <left> <top> --out <out.pdf>]
//     [--fonts <font name> --text <text>... --out <out.pdf>]
// Lists the header and footer forms of every page, one a line, in drawing
// order: "header <page> <place> <l> <b> <r> <t>", the page 1-based, the place
// code of the form's marker and the form's BBox through its placing matrix.
// --resize gives every page the new box and moves its forms with it (the
// settings entry of the place, margins and drawing corner given); --fonts
// gives the forms one font holding the characters of the texts. Either saves
// to --out (never the input) and lists the result.
//
// quarntool header-split <text>
// Prints the literal pieces and macros of a header text, one a line.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipbatesnumbering.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The command's row of the tool's table (its usage is written there).
const ToolCommand& headersCommand()
{
    return *toolFindCommand("headers");
}

struct HeadersOptions {
    ToolEditJob job;
    bool resize = false;
    float box[4] {}; // l b r t
    long place = 0;
    float margins[3] {}; // vertical, left, right
    float made[2] {}; // left, top
    int given = 0; // bits: 1 place, 2 margins, 4 made
    const char* font = nullptr;
    std::vector<const char*> texts;
};

bool parseFloat(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || *end)
        return false;
    *out = static_cast<float>(v);
    return true;
}

// n numbers after argv[*i] into out, moving *i past them.
bool takeNumbers(int argc, char** argv, int* i, float* out, int n)
{
    if (*i + n >= argc)
        return false;
    for (int k = 0; k < n; k++)
        if (!parseFloat(argv[++*i], &out[k]))
            return false;
    return true;
}

bool parseHeadersOptions(int argc, char** argv, HeadersOptions& o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strcmp(a, "--resize") == 0) {
            if (o.resize || !takeNumbers(argc, argv, &i, o.box, 4))
                return false;
            o.resize = true;
        } else if (std::strcmp(a, "--place") == 0) {
            if (i + 1 >= argc || !toolParseNumber(argv[++i], &o.place) || o.place < 1 || o.place > 6)
                return false;
            o.given |= 1;
        } else if (std::strcmp(a, "--margins") == 0) {
            if (!takeNumbers(argc, argv, &i, o.margins, 3))
                return false;
            o.given |= 2;
        } else if (std::strcmp(a, "--made") == 0) {
            if (!takeNumbers(argc, argv, &i, o.made, 2))
                return false;
            o.given |= 4;
        } else if (std::strcmp(a, "--fonts") == 0) {
            if (o.font || i + 1 >= argc)
                return false;
            o.font = argv[++i];
        } else if (std::strcmp(a, "--text") == 0) {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                o.texts.push_back(argv[++i]);
            if (o.texts.empty())
                return false;
        } else if (std::strcmp(a, "--out") == 0) {
            if (o.job.save || i + 1 >= argc)
                return false;
            o.job.save = argv[++i];
        } else if (!toolTakeEditWord(o.job, argc, argv, &i) || std::strcmp(a, "--save") == 0) {
            return false;
        }
    }
    bool fonts = o.font != nullptr;
    if (!o.job.input || (o.resize && fonts))
        return false;
    if (o.resize)
        return o.given == 7 && o.job.save;
    if (fonts)
        return !o.texts.empty() && o.job.save && !o.given;
    return !o.given && o.texts.empty() && !o.job.save;
}

// The form's BBox through its Matrix and the matrix that places it.
OLKRect formRect(IPVis* vis)
{
    auto* form = static_cast<IPVisForm*>(vis);
    IPDict* dict = ipStreamGetDict(form->form);
    OLKRect box {};
    IPObj* bbox = ipDictGetQuietStr(dict, "BBox", -1);
    if (!bbox || ipRectFromArrayObj(&box, bbox))
        box = vis->bbox;
    IPMatrix matrix, placed;
    IPArray* own = ipDictGetQuietArray(dict, "Matrix");
    if (!own || ipMatrixFromArray(&matrix, own))
        ipMatrixSetIdentity(&matrix);
    ipMatrixMultiply(&placed, &matrix, &form->matrix);
    OLKQuad quad;
    quadFromRect(&quad, &box);
    ipQuadTransform(&quad, &placed, &quad);
    OLKRect out;
    ipQuadGetBBox(&out, &quad);
    olkClearError();
    return out;
}

int listHeaders(IPDoc* doc)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        int status = 0;
        IPVis* first = page ? ipPageGetFirstVisObj(page, &status) : nullptr;
        if (!page || status) {
            ipPageRelease(page);
            return toolLibraryError();
        }
        for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
            if (!ipVisIsHeaderForm(v))
                continue;
            int place = ipFormGetHeaderPlace(ipStreamGetDict(static_cast<IPVisForm*>(v)->form));
            OLKRect r = formRect(v);
            std::printf("header %d %d %s", i + 1, place, olkFloatToStr(r.left));
            std::printf(" %s %s %s\n", olkFloatToStr(r.bottom), olkFloatToStr(r.right), olkFloatToStr(r.top));
        }
        ipPageRelease(page);
    }
    return 0;
}

int resizePages(IPDoc* doc, const HeadersOptions& o)
{
    IPHeaderSettings settings {};
    settings.place = static_cast<uint8_t>(o.place);
    settings.verticalMargin = o.margins[0];
    settings.leftMargin = o.margins[1];
    settings.rightMargin = o.margins[2];
    settings.madeLeft = o.made[0];
    settings.madeTop = o.made[1];
    OLKRect box {o.box[3], o.box[0], o.box[1], o.box[2]};
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        int rc = page ? ipPageResizeForHeaders(page, &box, &settings) : olkErrorOr(OLK_E_READ_FAILED);
        ipPageRelease(page);
        if (rc)
            return rc;
    }
    return 0;
}

int replaceFonts(IPDoc* doc, const HeadersOptions& o)
{
    // Installed faces through fontconfig, as the application finds them.
    ipSetSystemFontPathFromFontconfig();
    olkClearError();
    ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
    ipSetSystemFontEnumerator();
    std::vector<IPHeaderSettings> entries(o.texts.size());
    int rc = 0;
    for (size_t i = 0; i < entries.size() && !rc; i++) {
        IPHeaderSettings& e = entries[i];
        e.place = static_cast<uint8_t>(i % 6 + 1);
        e.fontName = i == 0 ? strdup(o.font) : nullptr;
        IChar* text = utf8toistrAlloc(o.texts[i]);
        e.text = olkBufferCreate();
        if (!text || !e.text || (i == 0 && !e.fontName))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        else
            rc = olkBufferAppend(e.text, text, istrlen(text) * sizeof(IChar));
        std::free(text);
    }
    if (!rc)
        rc = ipHeaderFooterReplaceFonts(doc, entries.data(), static_cast<int>(entries.size()));
    for (IPHeaderSettings& e : entries)
        ipHeaderSettingsFreeBuffers(&e);
    return rc;
}

} // namespace

int cmdHeaders(int argc, char** argv)
{
    HeadersOptions o;
    if (!parseHeadersOptions(argc, argv, o))
        return toolUsage(headersCommand());
    if (o.resize)
        o.job.edits.push_back([&o](IPDoc* doc) { return resizePages(doc, o); });
    if (o.font)
        o.job.edits.push_back([&o](IPDoc* doc) { return replaceFonts(doc, o); });
    return toolRunEditJob(headersCommand(), o.job, listHeaders);
}

int cmdHeaderSplit(int argc, char** argv)
{
    if (argc != 2)
        return toolUsage(*toolFindCommand("header-split"));
    IChar* text = utf8toistrAlloc(argv[1]);
    int count = 0;
    IChar** pieces = text ? ipHeaderSplitTextIntoMacros(text, &count) : nullptr;
    std::free(text);
    if (!pieces)
        return toolLibraryError();
    for (int i = 0; i < count; i++) {
        char* piece = istrtoUTF8Alloc(pieces[i]);
        std::printf("%s\n", piece ? piece : "");
        std::free(piece);
        std::free(pieces[i]);
    }
    std::free(pieces);
    return 0;
}
