// quarntool content <pdf> <index|all> [--password P]: reads one page's content
// (index 0-based, as pages numbers them), or every page's in turn after a line
// "page <index>" each, and prints its display list, one line
// per object in tree order, the children of a group after it and indented two
// spaces more; guides are left out:
//   path bbox=l,b,r,t paint=<code> fill=<colour> stroke=<colour> width=<w>
//   image|inline-image bbox=... w=<n> h=<n> bpc=<n> cs=<space> comp=<n>
//   group kind=<kind> bbox=... [name=<form resource name>]
//   mark op=<BDC|BMC|MP|DP|EMC> tag=<name>
//   text bbox=... font=<obj>:<BaseFont> size=<rendered size> tf=<Tf size>
//   mode=<render mode> chars=<n> fill=<colour> text="<Unicode>"
// (in text, 0xFFFC and 0xFFFE read as a space, '"' and '\' are escaped with
// '\', other values below 32 are written \u00XX; the font's object is 0 for
// a direct dictionary and its name - when it has none)
// An object on a layer adds layer=<object number>:<on|off>. A colour is
// <family name>:<c1>,<c2>..., pattern:<name>, shading:<name> or none; an image
// space is gray, rgb, cmyk, lab, icc, index, sep or devn (- for a stencil
// mask). Numbers are written as olkFloatToStr writes them. A read that ends in
// an error adds "quarntool: page <index>: <message> (<code>)" on stderr; the
// exit code stays 0.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipimage.h"
#include "iplayers.h"
#include "ipnametree.h"
#include "ippage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string number(float v)
{
    return olkFloatToStr(v);
}

std::string box(const OLKRect& r)
{
    return number(r.left) + "," + number(r.bottom) + "," + number(r.right) + "," + number(r.top);
}

// A text run's characters as the line shows them.
std::string runText(const IPVisText* t)
{
    std::string out;
    int n = t->chars ? t->chars->count : 0;
    const CharRecord* r = n ? t->chars->records() : nullptr;
    for (int i = 0; i < n; i++) {
        uint32_t u = toolCodePointAt(r, n, &i);
        if (u == 0xFFFC || u == 0xFFFE)
            u = ' ';
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(u));
            out += esc;
        } else {
            toolAppendUtf8(out, u);
        }
    }
    return out;
}

std::string nameText(const IPName* name)
{
    return name ? name->text : "-";
}

std::string colour(const IPColour& c)
{
    switch (c.family) {
    case IP_COLOUR_NONE: return "none";
    case IP_COLOUR_PATTERN: return "pattern:" + nameText(c.patternName);
    case IP_COLOUR_SHADING: return "shading:" + nameText(c.patternName);
    default: break;
    }
    std::string out = std::string(ipColourSpaceGetName(c.family)) + ":";
    int n = c.count < IP_COLOUR_MAX_COMPONENTS ? c.count : IP_COLOUR_MAX_COMPONENTS;
    for (int i = 0; i < n; i++)
        out += (i ? "," : "") + number(c.components[i]);
    return out;
}

const char* groupKind(int kind)
{
    switch (kind) {
    case IP_GROUP_NONE: return "none";
    case IP_GROUP_SELECT: return "select";
    case IP_GROUP_CLIP: return "clip";
    case IP_GROUP_SHADE: return "shade";
    case IP_GROUP_FORM: return "form";
    case IP_GROUP_TEXT: return "text";
    case IP_GROUP_PRIVATE: return "private";
    case IP_GROUP_INTERACTIVE: return "interactive";
    case IP_GROUP_ARROWS: return "arrows";
    case IP_GROUP_BORDER: return "border";
    case IP_GROUP_SIGNATURE: return "signature";
    default: return "unknown";
    }
}

const char* imageSpace(const IPImageData* data)
{
    if (data->imageMask)
        return "-";
    switch (data->colourSpace.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: return "gray";
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: return "rgb";
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: return "cmyk";
    case IP_COLOUR_LAB: return "lab";
    case IP_COLOUR_ICC: return "icc";
    case IP_COLOUR_INDEXED: return "index";
    case IP_COLOUR_SEPARATION: return "sep";
    case IP_COLOUR_DEVICE_N: return "devn";
    default: return "-";
    }
}

const char* markName(int kind)
{
    switch (kind) {
    case IP_VIS_BDC: return "BDC";
    case IP_VIS_BMC: return "BMC";
    case IP_VIS_MP: return "MP";
    case IP_VIS_DP: return "DP";
    case IP_VIS_EMC: return "EMC";
    default: return nullptr;
    }
}

std::string describe(IPVis* v)
{
    std::string line;
    if (v->kind == IP_VIS_PATH) {
        auto* p = static_cast<IPVisPath*>(v);
        line = "path bbox=" + box(v->bbox) + " paint=" + std::to_string(p->paintOp) + " fill="
            + colour(p->fillColour) + " stroke=" + colour(p->strokeColour) + " width=" + number(p->lineWidth);
    } else if (v->kind == IP_VIS_TEXT) {
        auto* t = static_cast<IPVisText*>(v);
        auto* font = static_cast<IPFont*>(t->font);
        char fontName[IP_FONT_NAME_SIZE];
        if (!font || ipFontGetName(font, fontName, sizeof fontName) <= 0)
            std::snprintf(fontName, sizeof fontName, "-");
        uint32_t ref = font && font->dict ? ipDictGetObjRef(font->dict) : 0;
        line = "text bbox=" + box(v->bbox) + " font=" + std::to_string(ipRefNumber(ref)) + ":" + fontName
            + " size=" + number(t->fontSize) + " tf=" + number(t->tfSize)
            + " mode=" + std::to_string(t->renderMode & IP_TEXT_MODE_MASK)
            + " chars=" + std::to_string(t->chars ? t->chars->count : 0) + " fill=" + colour(t->fillColour)
            + " text=\"" + runText(t) + "\"";
    } else if (v->kind == IP_VIS_IMAGE || v->kind == IP_VIS_INLINE_IMAGE) {
        IPImageInfo* info = ipImageGetInfo(v);
        const IPImageData* data = info->data;
        line = std::string(v->kind == IP_VIS_IMAGE ? "image" : "inline-image") + " bbox=" + box(v->bbox)
            + " w=" + std::to_string(info->width) + " h=" + std::to_string(info->height);
        if (data) {
            int comp = data->imageMask ? 1 : data->colourSpace.count;
            line += " bpc=" + std::to_string(data->imageMask ? 1 : data->bitsPerComponent)
                + " cs=" + imageSpace(data) + " comp=" + std::to_string(comp);
        }
    } else if (v->kind == IP_VIS_GROUP) {
        auto* g = static_cast<IPVisGroup*>(v);
        line = std::string("group kind=") + groupKind(g->groupKind) + " bbox=" + box(v->bbox);
        if (g->recordCode == IP_VIS_FORM_START)
            line += " name=" + nameText(static_cast<IPVisForm*>(g)->formName);
    } else if (const char* op = markName(v->kind)) {
        const IPObj& tag = v->props;
        line = std::string("mark op=") + op
            + " tag=" + (tag.type == IPOBJ_NAME && tag.v.name ? tag.v.name->text : "-");
    } else {
        line = ipVisGetTypeName(v);
    }
    if (v->layer) {
        line += " layer=" + std::to_string(ipRefNumber(ipDictGetObjRef(v->layer))) + ":"
            + (ipOCIsVisibleWithParents(v->layer) ? "on" : "off");
    }
    return line;
}

// Prints the objects from first on, each group's children after it.
void printList(IPVis* first, int depth)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsGuide(v))
            continue;
        std::printf("%*s%s\n", 2 * depth, "", describe(v).c_str());
        if (IPVis* child = ipGroupGetFirstChild(v))
            printList(child, depth + 1);
    }
}

} // namespace

namespace {

// Prints one page's list; 0, or the library's error when the page cannot be
// loaded at all.
int printPage(IPDoc* doc, long index)
{
    IPPage* page = ipDocLoadPage(doc, static_cast<int>(index));
    if (!page)
        return toolLibraryError();
    int status = 0;
    IPVis* first = ipPageGetFirstVisObj(page, &status);
    printList(first, 0);
    std::fflush(stdout);
    if (status) {
        const char* message = olkGetErrorMessage();
        std::fprintf(stderr, "quarntool: page %ld: %s (%d)\n", index,
            message && *message ? message : olkErrorCodeText(status), status);
    }
    ipPageRelease(page);
    return 0;
}

} // namespace

int cmdContent(int argc, char** argv)
{
    static const ToolCommand self = {"content", "<pdf> <index|all> [--password P]", cmdContent};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    long index = -1;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password))
        return toolUsage(self);
    bool all = std::strcmp(args[1], "all") == 0;
    if (!all && (!toolParseNumber(args[1], &index) || index < 0))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [index, all](IPDoc* doc) {
        if (!all) {
            if (index >= doc->pageCount) {
                std::fprintf(stderr, "quarntool: no page %ld (the document has %d)\n", index, doc->pageCount);
                return 1;
            }
            return printPage(doc, index);
        }
        // A page that cannot be loaded is reported and the rest still read.
        int rc = 0;
        for (long i = 0; i < doc->pageCount; i++) {
            std::printf("page %ld\n", i);
            if (int pageRc = printPage(doc, i))
                rc = pageRc;
        }
        return rc;
    });
}
