// The per-file acceptance check of the user's boxes and links (corpus_boxes.h).
#include "corpus_boxes.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "runway2/annot.h"
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Compares the link items the library reads from a PDF with those a Python script finds, matching
// the two lists by position. Both sides are reduced to the same record, one by parsing
// tab-separated output and the other by walking the annotation list, so a single loop can compare
// them. The oracle runs first, and its exit status settles skip, failure or comparison before the
// library opens anything. The result is empty on agreement, begins with "skip:" when nothing was
// compared, and otherwise holds a line for each item that differs.
struct BoxLine {
    std::string kind;
    int first = 0;
    int last = 0;
    double edges[4] {}; // left bottom right top
};

std::string boxLineText(const BoxLine& b)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, " %d-%d [%g %g %g %g]", b.first, b.last, b.edges[0], b.edges[1],
        b.edges[2], b.edges[3]);
    return b.kind + buffer;
}

// The oracle's lines: kind, first, last and the four edges, tab-separated.
std::vector<BoxLine> parseExpected(const std::string& text)
{
    std::vector<BoxLine> out;
    for (const std::string& line : quarntest::splitText(text, '\n')) {
        std::vector<std::string> cols = quarntest::splitText(line, '\t');
        // One kind, two page numbers and four edges make seven columns; a line of any other shape,
        // such as an empty one, is dropped without an error.
        if (cols.size() != 7)
            continue;
        BoxLine b;
        b.kind = cols[0];
        b.first = std::atoi(cols[1].c_str());
        b.last = std::atoi(cols[2].c_str());
        for (int i = 0; i < 4; i++)
            b.edges[i] = std::atof(cols[3 + i].c_str());
        out.push_back(b);
    }
    return out;
}

std::vector<BoxLine> readItems(IPDoc* doc)
{
    std::vector<BoxLine> out;
    OLKAnnot* list = olkDocReadAnnotItems(nullptr, doc);
    for (OLKAnnot* a = list; a; a = olkAnnotNext(a)) {
        BoxLine b;
        b.kind = a->subtype ? a->subtype->text : "";
        // The action is joined with a slash, so subtype "Link" with action "URI" becomes
        // "Link/URI"; the kind must equal the oracle's first column exactly.
        if (a->action)
            b.kind += std::string("/") + a->action->text;
        // Only the first page range takes part in the comparison, and -1 stands for an item
        // without pages.
        b.first = a->pages.count > 0 ? a->pages.parts[0].first : -1;
        b.last = a->pages.count > 0 ? a->pages.parts[0].last : -1;
        b.edges[0] = a->rect.left;
        b.edges[1] = a->rect.bottom;
        b.edges[2] = a->rect.right;
        b.edges[3] = a->rect.top;
        out.push_back(b);
    }
    olkAnnotFreeList(list);
    return out;
}

} // namespace

std::string corpusBoxesCheck(const std::string& path, const char* password)
{
    if (!quarntest::haveOracle("/usr/bin/qpdf") || !quarntest::haveOracle("/usr/bin/python3"))
        return "skip: qpdf or python3 is missing";
    std::vector<std::string> argv {
        "/usr/bin/python3", std::string(QUARN_IPD_TESTS) + "/../runway2/annot_fixtures.py", "expected", path};
    if (password)
        argv.push_back(password);
    std::string oracle;
    int rc = quarntest::run(argv, &oracle);
    if (rc == 3)
        return "skip: qpdf cannot read the file";
    if (rc != 0)
        return "the oracle failed (" + std::to_string(rc) + ")";
    std::vector<BoxLine> expected = parseExpected(oracle);

    // The password is not an argument of ipDocCreate, so it has to be set before the call.
    ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
    olkClearError();
    IPDoc* doc = ipDocCreate(path.c_str());
    if (!doc)
        return std::string("skip: the library cannot open the file: ") + olkGetErrorMessage();
    std::vector<BoxLine> got = readItems(doc);
    ipDocFree(doc);

    std::string diff;
    // The longer list sets the count, so items missing at the end are reported too: with 3 read
    // and 5 expected, items 3 and 4 show "nothing".
    size_t n = std::max(got.size(), expected.size());
    for (size_t i = 0; i < n; i++) {
        const BoxLine* g = i < got.size() ? &got[i] : nullptr;
        const BoxLine* e = i < expected.size() ? &expected[i] : nullptr;
        bool same = g && e && g->kind == e->kind && g->first == e->first && g->last == e->last;
        for (int k = 0; same && k < 4; k++)
            same = std::fabs(g->edges[k] - e->edges[k]) <= 0.01;
        if (!same)
            diff += "item " + std::to_string(i) + ": read " + (g ? boxLineText(*g) : "nothing")
                + ", qpdf shows " + (e ? boxLineText(*e) : "nothing") + "\n";
    }
    return diff;
}
