// Helpers of the page-content tests: one-page documents written with a content
// stream, resources and further objects, their display lists described one
// line per object (as quarntool content prints them), and content run on a
// loaded page's parse context.
#pragma once
#include "test_page_support.h"

#include "global/text/utils.h"
#include "ipcontent.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipimage.h"
#include "iplayers.h"
#include "ipmemfeed.h"

#include <cmath>
#include <sstream>

namespace contenttest {

using namespace pagetest;

// The messages a progress reporter passes on (a save's), in order: its
// message callback is MessageRecorder::message with the recorder as user data.
struct MessageRecorder {
    std::vector<std::string> messages;
    static void message(void* user, int, const char* text)
    {
        if (text && *text)
            static_cast<MessageRecorder*>(user)->messages.push_back(text);
    }
};

// Resources with Helvetica as /F1, the font most text tests set.
inline const char* const kHelveticaF1 = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

inline std::string num(float v)
{
    return olkFloatToStr(v);
}

inline std::string bboxText(const OLKRect& r)
{
    return num(r.left) + "," + num(r.bottom) + "," + num(r.right) + "," + num(r.top);
}

inline std::string colourText(const IPColour& c)
{
    if (c.family == IP_COLOUR_NONE)
        return "none";
    if (c.family == IP_COLOUR_PATTERN)
        return std::string("pattern:") + (c.patternName ? c.patternName->text : "-");
    if (c.family == IP_COLOUR_SHADING)
        return std::string("shading:") + (c.patternName ? c.patternName->text : "-");
    std::string out = std::string(ipColourSpaceGetName(c.family)) + ":";
    for (int i = 0; i < c.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        out += (i ? "," : "") + num(c.components[i]);
    return out;
}

// One object: its kind and what the tests look at.
inline std::string describe(IPVis* v)
{
    std::string s;
    switch (v->kind) {
    case IP_VIS_PATH: {
        auto* p = static_cast<IPVisPath*>(v);
        s = "path " + std::to_string(p->paintOp) + " " + bboxText(v->bbox);
        break;
    }
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
        IPImageInfo* info = ipImageGetInfo(v);
        s = std::string(v->kind == IP_VIS_IMAGE ? "image " : "inline ") + std::to_string(info->width) + "x"
            + std::to_string(info->height);
        break;
    }
    case IP_VIS_GROUP: {
        auto* g = static_cast<IPVisGroup*>(v);
        static const char* const kKinds[]
            = {"none", "select", "clip", "shade", "form", "text", "private", "interactive", "arrows", "border", "sig"};
        s = std::string("group ") + (g->groupKind <= 10 ? kKinds[g->groupKind] : "?");
        if (g->recordCode == IP_VIS_FORM_START) {
            IPName* n = static_cast<IPVisForm*>(g)->formName;
            s += std::string(" ") + (n ? n->text : "-");
        }
        break;
    }
    case IP_VIS_BDC:
    case IP_VIS_BMC:
    case IP_VIS_MP:
    case IP_VIS_DP:
    case IP_VIS_EMC: {
        static const char* const kOps[] = {"BDC", "BMC", "MP", "DP", "EMC"};
        s = std::string(kOps[v->kind - IP_VIS_BDC]) + " "
            + (v->props.type == IPOBJ_NAME && v->props.v.name ? v->props.v.name->text : "-");
        break;
    }
    default: s = ipVisGetTypeName(v);
    }
    if (v->layer)
        s += " layer";
    if (v->locked)
        s += " locked";
    return s;
}

inline void listInto(IPVis* first, int depth, std::string& out)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsGuide(v))
            continue;
        out += std::string(2 * depth, ' ') + describe(v) + "\n";
        if (IPVis* child = ipGroupGetFirstChild(v))
            listInto(child, depth + 1, out);
    }
}

inline std::string listOf(IPVis* first)
{
    std::string out;
    listInto(first, 0, out);
    return out;
}

// A one-page document: catalogue 1 (with extra entries), Pages 3, page 4
// (MediaBox 0 0 612 792, the resources given in PDF syntax), content 5, and
// further objects from number 10 on.
inline PdfFile contentPdf(const std::string& content, const std::string& resources = "<< >>",
    const std::map<int, std::string>& objects = {}, const std::string& catalogExtra = "")
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R " + catalogExtra + ">>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources " + resources
            + " >>");
    pdf.stream(5, "", content);
    for (const auto& [n, body] : objects)
        pdf.object(n, body);
    return pdf;
}

// A stream object's body with its Length.
inline std::string streamBody(const std::string& dictExtra, const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + " " + dictExtra + ">>\nstream\n" + data + "\nendstream";
}

class ContentTest : public PageDocTest
{
protected:
    void TearDown() override
    {
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        feeds.clear();
        PageDocTest::TearDown();
    }

    // Opens the document and reads its page; status gets the read's status.
    IPPage* read(const PdfFile& pdf)
    {
        PdfFile copy = pdf;
        document = open(copy.build());
        EXPECT_NE(document, nullptr) << olkGetErrorMessage();
        if (!document)
            return nullptr;
        IPPage* page = load(document, 0);
        EXPECT_NE(page, nullptr) << olkGetErrorMessage();
        if (page)
            ipPageGetFirstVisObj(page, &status);
        return page;
    }
    IPPage* read(const std::string& content, const std::string& resources = "<< >>",
        const std::map<int, std::string>& objects = {})
    {
        return read(contentPdf(content, resources, objects));
    }
    std::string list(IPPage* page) { return listOf(ipPageGetFirstVisObj(page, nullptr)); }

    // Runs more content on a read page's context; keep-going off: the first
    // operator error is returned.
    int exec(IPPage* page, const std::string& text, int keepGoing = 0)
    {
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(page->doc, page->arena);
        ipStreamSetFeed(stream, feed);
        olkClearError();
        return ipParseStream(page->parseContext, stream, keepGoing);
    }

    IPDoc* document = nullptr;
    int status = 0;
    std::vector<IPFeed*> feeds;
};

} // namespace contenttest
