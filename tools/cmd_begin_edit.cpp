// quarntool begin-edit <pdf> [<page>] [--out <out.pdf>] [--password P]
// Makes each page (or the one 0-based page) editable and lists what it got:
//   page <i> boxes=<n> edited=<0|1>
//   box <n> <l> <b> <r> <t> "<text>"        (one per text box in the order made, from 0)
// The text is the box's lines, a paragraph end or line break written \n,
// spacers and control codes as spaces; \ and " are escaped with \. With
// --out the document is saved there (edited pages get new content); an
// output naming the input is refused (2).
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipserialise.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditbridge.h"
#include "runway2/olkpage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void appendChar(std::string& out, uint32_t u)
{
    if (u == '\\' || u == '"') {
        out += '\\';
        out += static_cast<char>(u);
    } else if (u < 32 || u == 0xFFFE || u == 0xFFFC) {
        out += ' ';
    } else {
        toolAppendUtf8(out, u);
    }
}

// The text of one box's lines.
std::string boxText(const Galley* galley)
{
    std::string out;
    TLine* first = static_cast<TLine*>(galley->firstLine);
    for (TLine* line = first; line && line->galley == first->galley; line = line->next) {
        for (int i = 0; i < line->numChars; i++) {
            IPVisText* c = line->chars[i];
            if (!c->chars || c->chars->count == 0)
                continue;
            const CharRecord* records = c->chars->records();
            if (ipTLCharIsMarker(line, i)) {
                int code = records[0].code;
                out += code == 10 || code == 13 ? '\n' : ' ';
                continue;
            }
            if (ipVisGetIntProp(c, "SoftHyphen") == 1)
                continue;
            for (int k = 0; k < c->chars->count; k++)
                appendChar(out, toolCodePointAt(records, c->chars->count, &k));
        }
    }
    return out;
}

// One page made editable and listed; with keep the page stays loaded for
// the save. 0 or the error code.
int beginEditPage(OLKDoc* doc, int index, bool keep)
{
    OLKPage* page = olkDocGetPage(doc, index);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int boxes = 0;
    int rc = olkPageBeginEdit(page, &boxes);
    if (rc == 0) {
        IPPage* ip = page->ipPage;
        std::printf("page %d boxes=%d edited=%d\n", index, boxes, ipPageIsEdited(ip) ? 1 : 0);
        // The page keeps its newest box first: listed in the order made.
        std::vector<const Galley*> made;
        for (const Galley* g = ip->galleys; g; g = g->next)
            made.insert(made.begin(), g);
        for (size_t n = 0; n < made.size(); n++) {
            const Galley* g = made[n];
            const OLKRect& r = g->group ? g->group->bbox : OLKRect {};
            std::printf("box %zu %s %s %s %s \"%s\"\n", n, olkFormatFloat("%.2f", r.left),
                olkFormatFloat("%.2f", r.bottom), olkFormatFloat("%.2f", r.right), olkFormatFloat("%.2f", r.top),
                boxText(g).c_str());
        }
    }
    if (!keep || rc)
        olkPageFree(page);
    return rc;
}

} // namespace

int cmdBeginEdit(int argc, char** argv)
{
    static const ToolCommand self
        = {"begin-edit", "<pdf> [<page>] [--out <out.pdf>] [--password P]", cmdBeginEdit};
    std::vector<char*> rest;
    const char* out = nullptr;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--out") == 0) {
            if (out || i + 1 >= argc)
                return toolUsage(self);
            out = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* path = nullptr;
    const char* password = nullptr;
    long only = -1;
    if (!toolParsePdfPage(static_cast<int>(rest.size()), rest.data(), &path, &password, &only))
        return toolUsage(self);
    if (out && toolOutputClashes(out, {path}))
        return 2;
    auto job = [&](OLKDoc* doc) {
        int count = static_cast<int>(olkDocGetNumPages(doc));
        if (only >= count)
            return toolAnalysisError(OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %ld", only));
        int first = only < 0 ? 0 : static_cast<int>(only);
        int last = only < 0 ? count - 1 : first;
        for (int i = first; i <= last; i++) {
            if (int rc = beginEditPage(doc, i, out != nullptr))
                return toolAnalysisError(rc);
        }
        if (out && ipDocSerialise(out, doc->ipDoc, 0, 0, 0, 0, nullptr, 0))
            return toolAnalysisError(olkErrorOr(OLK_E_WRITE_FAILED));
        return 0;
    };
    return toolWithAnalysisDoc(path, password, nullptr, false, job, toolAnalysisError);
}
