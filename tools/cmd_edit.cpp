// quarntool edit <in.pdf> <script|-> [--out <out.pdf>] [--password P]
// Runs the script's lines on one document, then with --out saves it (edited
// pages are written anew by the save). Blank lines and lines starting with '#'
// are skipped; pages are 0-based; coordinates are in the page's unrotated user
// space; colours are gray:<g>, rgb:<r>,<g>,<b> or cmyk:<c>,<m>,<y>,<k>.
// Exit 0; 1 with "line <n>: <message>" on stderr (nothing is saved); 2 for bad
// usage, or --out naming the input.
//
// Lines:
//   page <n>                       load page n and clear the selection (a page read
//                                  only up to an error is edited as read, with a warning)
//   list                           the display list depth-first, guides left out:
//                                  <n> <depth> <kind> <l> <b> <r> <t> [locked] [hidden]
//   pick <x> <y> [<tol>]           pick (toggle) the topmost object at the point
//   select <n>...                  add objects by list number
//   select-rect <l> <b> <r> <t>    toggle what meets the rectangle
//   select-all | clear | selection
//   move <dx> <dy>                 group "move", a kind-1 step per entry
//   transform <a> <b> <c> <d> <e> <f> [<factor>]   group "transform", kind 2
//   forward | backward | hide | show-all
//   fill <colour> | stroke <colour> | remove-fill | remove-stroke | line-width <w>
//   delete | remove-in-rects <l> <b> <r> <t>... | resize <sx> <sy>
//   draw-line <x1> <y1> <x2> <y2> | draw-rect <l> <b> <r> <t> |
//   draw-ellipse <l> <b> <r> <t> | draw-polygon <x> <y>... [closed]
//       each with optional fill=<colour> stroke=<colour> width=<w>
//   begin <name> | end | suspend on|off | redact <text> [whole-word] [wildcard]
//   undo                           "undo page=<p> area=<l> <b> <r> <t> group=<v>" or "undo none"
//   stack                          "stack <n>", then "<kind>\t<name>" per record from the top
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "ipvisual.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const ToolCommand kEditCommand = {"edit", "<in.pdf> <script|-> [--out <out.pdf>] [--password P]", cmdEdit};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Failure {message};
}

[[noreturn]] void failLibrary()
{
    const char* m = olkGetErrorMessage();
    int code = olkGetError();
    fail(std::string(m && *m ? m : olkErrorCodeText(code)) + " (" + std::to_string(code) + ")");
}

float scriptNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v) || std::fabs(v) > 1e9)
        fail("not a number: " + text);
    return static_cast<float>(v);
}

long whole(const std::string& text)
{
    long v = 0;
    if (!toolParseNumber(text.c_str(), &v))
        fail("not a whole number: " + text);
    return v;
}

IPColour parseColour(const std::string& text)
{
    IPColour c;
    ipColourReset(&c);
    size_t colon = text.find(':');
    std::string space = text.substr(0, colon);
    std::vector<float> values;
    if (colon != std::string::npos) {
        std::stringstream parts(text.substr(colon + 1));
        std::string part;
        while (std::getline(parts, part, ','))
            values.push_back(scriptNumber(part));
    }
    size_t wanted = space == "gray" ? 1 : space == "rgb" ? 3 : space == "cmyk" ? 4 : 0;
    if (!wanted || values.size() != wanted)
        fail("not a colour: " + text);
    c.family = space == "gray" ? IP_COLOUR_DEVICE_GRAY : space == "rgb" ? IP_COLOUR_DEVICE_RGB : IP_COLOUR_DEVICE_CMYK;
    c.count = static_cast<uint8_t>(wanted);
    for (size_t i = 0; i < wanted; i++) {
        if (values[i] < 0 || values[i] > 1)
            fail("colour component out of range: " + text);
        c.components[i] = values[i];
    }
    return c;
}

std::string num(double v)
{
    return olkFloatToStr(v);
}

std::string normalisedBox(const OLKRect& raw)
{
    OLKRect r = raw;
    rectNormalise(&r);
    return num(r.left) + " " + num(r.bottom) + " " + num(r.right) + " " + num(r.top);
}

const char* groupName(int kind)
{
    switch (kind) {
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
    default: return "none";
    }
}

std::string kindOf(const IPVis* v)
{
    switch (v->kind) {
    case IP_VIS_TEXT: return "text";
    case IP_VIS_PATH: return "path/" + std::to_string(static_cast<const IPVisPath*>(v)->paintOp);
    case IP_VIS_IMAGE: return "image";
    case IP_VIS_INLINE_IMAGE: return "inline-image";
    case IP_VIS_GROUP: return std::string("group/") + groupName(static_cast<const IPVisGroup*>(v)->groupKind);
    case IP_VIS_FORM_END: return "form-end";
    case IP_VIS_BDC: return "bdc";
    case IP_VIS_BMC: return "bmc";
    case IP_VIS_MP: return "mp";
    case IP_VIS_DP: return "dp";
    case IP_VIS_EMC: return "emc";
    default: return "other";
    }
}

struct Listed {
    IPVis* vis;
    int depth;
};

void walk(IPVis* first, int depth, std::vector<Listed>& out)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsGuide(v))
            continue;
        out.push_back({v, depth});
        if (IPVis* child = ipGroupGetFirstChild(v))
            walk(child, depth + 1, out);
    }
}

class Session
{
public:
    explicit Session(IPDoc* doc) : doc_(doc), sel_(ipDocGetSelection(doc)) {}
    ~Session()
    {
        for (IPPage* p : held_)
            ipPageRelease(p);
    }

    void run(const std::vector<std::string>& words);

private:
    IPPage* page()
    {
        if (!page_)
            fail("no page loaded (use: page <n>)");
        return page_;
    }
    std::vector<Listed> listing() const
    {
        std::vector<Listed> out;
        if (page_)
            walk(ipPageGetFirstVis(page_), 0, out);
        return out;
    }
    long numberOf(const IPVis* v, const std::vector<Listed>& all) const
    {
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].vis == v)
                return static_cast<long>(i);
        }
        return -1;
    }
    void check(int rc)
    {
        if (rc)
            failLibrary();
    }
    void draw(const std::vector<std::string>& words);

    IPDoc* doc_;
    IPSelect* sel_;
    IPPage* page_ = nullptr;
    std::vector<IPPage*> held_;
};

void Session::draw(const std::vector<std::string>& w)
{
    IPColour fill {}, stroke {};
    bool hasFill = false, hasStroke = false;
    float width = 1;
    std::vector<float> values;
    bool closed = false;
    for (size_t i = 1; i < w.size(); i++) {
        const std::string& a = w[i];
        if (a.rfind("fill=", 0) == 0) {
            fill = parseColour(a.substr(5));
            hasFill = true;
        } else if (a.rfind("stroke=", 0) == 0) {
            stroke = parseColour(a.substr(7));
            hasStroke = true;
        } else if (a.rfind("width=", 0) == 0) {
            width = scriptNumber(a.substr(6));
            if (width < 0 || width > IP_PATH_MAX_LINE_WIDTH)
                fail("width out of range: " + a);
        } else if (a == "closed" && w[0] == "draw-polygon") {
            closed = true;
        } else {
            values.push_back(scriptNumber(a));
        }
    }
    const IPColour* f = hasFill ? &fill : nullptr;
    const IPColour* s = hasStroke ? &stroke : nullptr;
    IPPage* pg = page();
    IPVisPath* made = nullptr;
    olkClearError();
    if (w[0] == "draw-line") {
        if (values.size() != 4)
            fail("draw-line takes <x1> <y1> <x2> <y2>");
        OLKPoint a {values[0], values[1]}, b {values[2], values[3]};
        made = ipPageAddLine(pg, &a, &b, nullptr, 1, s, f, width);
    } else if (w[0] == "draw-rect" || w[0] == "draw-ellipse") {
        if (values.size() != 4)
            fail(w[0] + " takes <l> <b> <r> <t>");
        OLKRect r;
        r.left = values[0];
        r.bottom = values[1];
        r.right = values[2];
        r.top = values[3];
        made = w[0] == "draw-rect" ? ipPageAddRectangle(pg, &r, nullptr, "add rectangle", 1, s, f, width)
                                   : ipPageAddEllipse(pg, &r, nullptr, 1, s, f, width);
    } else {
        if (values.size() < 4 || values.size() % 2)
            fail("draw-polygon takes <x> <y> pairs, at least two");
        std::vector<OLKPoint> pts;
        for (size_t i = 0; i < values.size(); i += 2)
            pts.push_back({values[i], values[i + 1]});
        made = ipPageAddPolygon(
            pg, pts.data(), static_cast<int>(pts.size()), nullptr, nullptr, nullptr, 1, s, f, width, closed ? 1 : 0);
    }
    if (!made) {
        if (olkGetError())
            failLibrary();
        fail("nothing drawn: the shape is empty");
    }
}

void Session::run(const std::vector<std::string>& w)
{
    const std::string& op = w[0];
    auto args = [&](size_t n) {
        if (w.size() != n + 1)
            fail(op + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
    };
    olkClearError();
    if (op == "page") {
        args(1);
        long n = whole(w[1]);
        if (n < 0 || n >= doc_->pageCount)
            fail("no page " + w[1] + " (the document has " + std::to_string(doc_->pageCount) + ")");
        IPPage* p = ipDocLoadPage(doc_, static_cast<int>(n));
        if (!p)
            failLibrary();
        held_.push_back(p);
        int status = 0;
        ipPageGetFirstVisObj(p, &status);
        if (status) {
            // Edited as read, as the save writes such a page.
            const char* m = olkGetErrorMessage();
            std::fprintf(stderr, "quarntool: page %ld: %s (%d)\n", n, m && *m ? m : olkErrorCodeText(status), status);
            olkClearError();
        }
        page_ = p;
        ipSelectClear(sel_);
    } else if (op == "list") {
        args(0);
        page();
        std::vector<Listed> all = listing();
        for (size_t i = 0; i < all.size(); i++) {
            IPVis* v = all[i].vis;
            std::printf("%zu %d %s %s%s%s\n", i, all[i].depth, kindOf(v).c_str(),
                normalisedBox(v->bbox).c_str(), v->locked ? " locked" : "", v->hidden ? " hidden" : "");
        }
    } else if (op == "pick") {
        if (w.size() != 3 && w.size() != 4)
            fail("pick takes <x> <y> [<tol>]");
        OLKPoint p {scriptNumber(w[1]), scriptNumber(w[2])};
        float tol = w.size() == 4 ? scriptNumber(w[3]) : ipPathHitTolerance(1.0f);
        int removed = 0;
        check(ipSelectPick(sel_, page(), &p, &removed, tol));
    } else if (op == "select") {
        if (w.size() < 2)
            fail("select takes list numbers");
        std::vector<Listed> all = listing();
        for (size_t i = 1; i < w.size(); i++) {
            long n = whole(w[i]);
            if (n < 0 || static_cast<size_t>(n) >= all.size())
                fail("no object " + w[i]);
            check(ipSelectAdd(sel_, page(), all[n].vis));
        }
    } else if (op == "select-rect") {
        args(4);
        OLKRect r;
        r.left = scriptNumber(w[1]);
        r.bottom = scriptNumber(w[2]);
        r.right = scriptNumber(w[3]);
        r.top = scriptNumber(w[4]);
        check(ipSelectObjectsInRect(sel_, page(), &r));
    } else if (op == "select-all") {
        args(0);
        check(ipSelectAll(sel_, page()));
    } else if (op == "clear") {
        args(0);
        ipSelectClear(sel_);
    } else if (op == "selection") {
        args(0);
        std::vector<Listed> all = listing();
        std::printf("selection %d\n", ipSelectGetCount(sel_));
        for (int32_t i = 0; i < sel_->objectsLength; i++) {
            IPVis* v = sel_->objects[i];
            if (v)
                std::printf(
                    "%ld %s %s\n", numberOf(v, all), kindOf(v).c_str(), normalisedBox(v->bbox).c_str());
        }
    } else if (op == "move") {
        args(2);
        IPMatrix m {1, 0, 0, 1, scriptNumber(w[1]), scriptNumber(w[2])};
        check(ipSelectTransformEntries(sel_, page(), &m, 1.0f, IP_UNDO_MOVE, "move"));
    } else if (op == "transform") {
        if (w.size() != 7 && w.size() != 8)
            fail("transform takes <a> <b> <c> <d> <e> <f> [<factor>]");
        IPMatrix m {scriptNumber(w[1]), scriptNumber(w[2]), scriptNumber(w[3]), scriptNumber(w[4]),
            scriptNumber(w[5]), scriptNumber(w[6])};
        float factor = w.size() == 8 ? scriptNumber(w[7]) : 1.0f;
        check(ipSelectTransformEntries(sel_, page(), &m, factor, IP_UNDO_TRANSFORM, "transform"));
    } else if (op == "forward" || op == "backward") {
        args(0);
        bool forward = op == "forward";
        int32_t n = 0;
        IPVis** entries = ipSelectGetEntries(sel_, &n);
        int rc = 0;
        ipSelectUndoBegin(sel_, forward ? "bring forward" : "send backward");
        OLKRect area {};
        // The topmost goes first forward, the lowest first backward, so
        // entries keep their order among themselves.
        for (int32_t i = 0; i < n && !rc; i++) {
            IPVis* v = entries[forward ? n - 1 - i : i];
            rc = forward ? ipSelectBringForward(sel_, page(), v, &area) : ipSelectSendBackward(sel_, page(), v, &area);
        }
        ipSelectUndoEnd(sel_);
        std::free(entries);
        check(rc);
    } else if (op == "hide") {
        args(0);
        check(ipSelectHide(sel_, page()));
    } else if (op == "show-all") {
        args(0);
        check(ipSelectShowAll(sel_, page()));
    } else if (op == "fill" || op == "stroke") {
        args(1);
        IPColour c = parseColour(w[1]);
        ipSelectUndoBegin(sel_, op == "fill" ? "fill colour" : "stroke colour");
        int rc = ipSelectSetColour(sel_, &c, page(), op == "fill" ? 1 : 2, 0);
        ipSelectUndoEnd(sel_);
        check(rc);
    } else if (op == "remove-fill" || op == "remove-stroke") {
        args(0);
        check(ipSelectRemovePaint(sel_, page(), op == "remove-fill" ? 1 : 2));
    } else if (op == "line-width") {
        args(1);
        check(ipSelectSetLineWidth(sel_, page(), scriptNumber(w[1])));
    } else if (op == "delete") {
        args(0);
        check(ipSelectDelete(sel_, page(), "Delete", nullptr));
    } else if (op == "remove-in-rects") {
        if (w.size() < 5 || (w.size() - 1) % 4)
            fail("remove-in-rects takes <l> <b> <r> <t> quadruples");
        std::vector<OLKRect> rects;
        for (size_t i = 1; i < w.size(); i += 4) {
            OLKRect r;
            r.left = scriptNumber(w[i]);
            r.bottom = scriptNumber(w[i + 1]);
            r.right = scriptNumber(w[i + 2]);
            r.top = scriptNumber(w[i + 3]);
            rects.push_back(r);
        }
        if (ipPageRemoveObjectsInRects(page(), rects.data(), static_cast<int>(rects.size())) < 0)
            failLibrary();
    } else if (op == "resize") {
        args(2);
        check(ipPageResize(page(), sel_, scriptNumber(w[1]), scriptNumber(w[2]), 0, nullptr, nullptr));
    } else if (op.rfind("draw-", 0) == 0 && (op == "draw-line" || op == "draw-rect" || op == "draw-ellipse"
                                                || op == "draw-polygon")) {
        draw(w);
    } else if (op == "begin") {
        if (w.size() < 2)
            fail("begin takes a name");
        std::string name = w[1];
        for (size_t i = 2; i < w.size(); i++)
            name += " " + w[i];
        check(ipSelectUndoBegin(sel_, name.c_str()));
    } else if (op == "end") {
        args(0);
        check(ipSelectUndoEnd(sel_));
    } else if (op == "suspend") {
        args(1);
        if (w[1] != "on" && w[1] != "off")
            fail("suspend takes on or off");
        ipSelectUndoSuspend(w[1] == "on", sel_);
    } else if (op == "redact") {
        if (w.size() < 2)
            fail("redact takes a text");
        bool wholeWord = false, wildcard = false;
        size_t last = w.size();
        while (last > 2 && (w[last - 1] == "whole-word" || w[last - 1] == "wildcard")) {
            (w[last - 1] == "whole-word" ? wholeWord : wildcard) = true;
            last--;
        }
        std::string text = w[1];
        for (size_t i = 2; i < last; i++)
            text += " " + w[i];
        IChar* itext = utf8toistrAlloc(text.c_str());
        if (!itext)
            fail("cannot read the text");
        int rc = ipSelectUndoAddRedaction(sel_, itext, wholeWord, wildcard);
        std::free(itext);
        check(rc);
    } else if (op == "undo") {
        args(0);
        IPUndoInfo* info = ipSelectUndoWithPageRotation(sel_);
        if (!info) {
            if (olkGetError())
                failLibrary();
            std::printf("undo none\n");
        } else {
            std::printf("undo page=%d area=%s group=%u\n", info->pageNum, normalisedBox(info->area).c_str(),
                info->groupValue);
            ipSelectUndoInfoFree(info);
        }
    } else if (op == "stack") {
        args(0);
        std::printf("stack %d\n", sel_->undoTop);
        for (int i = 0; i < sel_->undoTop; i++) {
            IPUndoRecord* r = ipSelectUndoPeekAt(sel_, i);
            char name[IP_UNDO_NAME_SIZE];
            if (ipSelectUndoGetMark(r, name, nullptr) != 0) {
                olkClearError();
                std::memcpy(name, r->name, sizeof name);
            }
            std::printf("%d\t%s\n", r->kind, name);
        }
    } else {
        fail("unknown line: " + op);
    }
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

} // namespace

int cmdEdit(int argc, char** argv)
{
    const char* input = nullptr;
    const char* script = nullptr;
    const char* output = nullptr;
    const char* password = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--out") == 0 || std::strcmp(argv[i], "--password") == 0) {
            if (i + 1 >= argc)
                return toolUsage(kEditCommand);
            const char** slot = std::strcmp(argv[i], "--out") == 0 ? &output : &password;
            *slot = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return toolUsage(kEditCommand);
        } else if (!input) {
            input = argv[i];
        } else if (!script) {
            script = argv[i];
        } else {
            return toolUsage(kEditCommand);
        }
    }
    if (!input || !script)
        return toolUsage(kEditCommand);
    if (output && toolOutputClashes(output, {input}))
        return 2;
    // Read with stdio: the standard streams' set-up would cost every
    // command of the tool its start-up time.
    std::vector<std::string> lines;
    {
        FILE* in = stdin;
        if (std::strcmp(script, "-") != 0) {
            in = std::fopen(script, "r");
            if (!in) {
                std::fprintf(stderr, "quarntool: cannot read the script %s\n", script);
                return 2;
            }
        }
        char* buffer = nullptr;
        size_t capacity = 0;
        ssize_t n;
        while ((n = getline(&buffer, &capacity, in)) >= 0) {
            std::string line(buffer, static_cast<size_t>(n));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        std::free(buffer);
        if (in != stdin)
            std::fclose(in);
    }
    return toolWithPdf(input, password, [&](IPDoc* doc) {
        size_t at = 0;
        try {
            Session session(doc);
            for (at = 0; at < lines.size(); at++) {
                std::vector<std::string> words = split(lines[at]);
                if (words.empty() || words[0][0] == '#')
                    continue;
                session.run(words);
                std::fflush(stdout);
            }
            if (output && ipDocSerialise(output, doc, 0, 0, 0, 0, nullptr, 0))
                failLibrary();
        } catch (const Failure& f) {
            std::fflush(stdout);
            if (at < lines.size())
                std::fprintf(stderr, "line %zu: %s\n", at + 1, f.message.c_str());
            else
                std::fprintf(stderr, "quarntool: %s\n", f.message.c_str());
            return 1;
        }
        return 0;
    });
}
