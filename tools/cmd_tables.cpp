// quarntool tables <pdf> <page> [--box <l> <b> <r> <t> [--flags <n>]]… [--password P]
// The tables of a page (0-based) as table analysis finds them. Each --box
// becomes a table box of that page in memory (a page-space rectangle, its
// option word the --flags that follow it; nothing is saved); the page is
// analysed and its table structures made into tables, which are written in
// the order the page made them:
//
//   table <number> rows=<r> cols=<c> ruled=<0|1> <l> <b> <r> <t>
//   row <i>
//   cell <col> span=<colSpan>x<rowSpan> <l> <b> <r> <t> "<text>"
//   cell <col> covered
//   cell <col> colspan-placeholder
//   dropped=<n>
//
// <number> is the table's number (the box annotation's object number for a
// table box), <col> the column a cell starts at, <text> the texts of the
// cell's galleys' lines joined by single spaces (U+FFFB dropped, U+FFFE a
// space, '"' and '\' escaped with '\'). A covered cell lies under a cell
// that spans rows; a column-span placeholder follows a cell that spans
// columns. The last line counts the elements gridded text dropped for want
// of a free cell while the page was analysed.
#include "tools/commands.h"
#include "tools/toolsupport.h"
#include "runway2/gridtext.h"

#include "global/core/diag.h"
#include "global/text/utils.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "runway2/analyse.h"
#include "runway2/annot.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/tableanal.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct TableBoxArg {
    float l, b, r, t;
    int flags;
};

std::string tablesNumber(double v)
{
    return olkFormatFloat("%.3f", v);
}

std::string tablesEdges(const OLKRect& r)
{
    return tablesNumber(r.left) + " " + tablesNumber(r.bottom) + " " + tablesNumber(r.right) + " "
        + tablesNumber(r.top);
}

bool tablesFloatArg(const char* text, float* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!end || end == text || *end || !std::isfinite(v))
        return false;
    *out = static_cast<float>(v);
    return true;
}

bool tablesIntArg(const char* text, int* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 0);
    if (!end || end == text || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

void appendLineText(std::string& out, const AnalysisLine* line)
{
    int length = 0;
    while (length < line->textLength && length < LINE_MAX_TEXT && line->text[length])
        length++;
    std::string text;
    for (int i = 0; i < length; i++) {
        uint32_t u = toolCodePointIn(line->text, length, &i);
        if (u == LINE_WORD_BREAK)
            continue;
        if (u == LINE_GAP)
            u = ' ';
        if (u == '"' || u == '\\')
            text += '\\';
        toolAppendPrintable(text, u);
    }
    size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return;
    size_t b = text.find_last_not_of(' ');
    if (!out.empty())
        out += ' ';
    out += text.substr(a, b - a + 1);
}

std::string cellText(const TableCell* cell)
{
    std::string out;
    for (const DItem* item = cell->firstItem; item; item = item->next) {
        if (item->kind != DITEM_GALLEY)
            continue;
        const auto* galley = static_cast<const GalleyItem*>(item);
        int paras = galley->paraCount < 0 ? 0 : std::min<int>(galley->paraCount, GALLEY_MAX_PARAS);
        for (int p = 0; p < paras; p++) {
            std::unordered_set<const AnalysisLine*> seen;
            for (const AnalysisLine* line = galley->paras[p]; line && seen.insert(line).second;
                 line = line->next)
                appendLineText(out, line);
        }
    }
    return out;
}

void printTable(const TableItem* table)
{
    int columns = tableColumnCount(table);
    int ruled = table->source ? static_cast<const PageTableStructure*>(table->source)->ruled : 0;
    std::printf("table %d rows=%d cols=%d ruled=%d %s\n", table->tableNumber, table->rowCount, columns, ruled,
        tablesEdges(table->rect).c_str());
    int index = 0;
    for (const TableRow* row = table->firstRow; row; row = row->next, index++) {
        std::printf("row %d\n", index);
        int column = 0;
        for (const TableCell* cell = row->firstCell; cell; cell = cell->next) {
            if (cell->spannedByColumn) {
                std::printf("cell %d colspan-placeholder\n", column);
                column++;
            } else if (cell->spannedByRow) {
                std::printf("cell %d covered\n", column);
                column++;
            } else {
                std::printf("cell %d span=%dx%d %s \"%s\"\n", column, cell->colSpan, cell->rowSpan,
                    tablesEdges(cell->rect).c_str(), cellText(cell).c_str());
                column++;
            }
        }
    }
}

int runTables(OLKDoc* doc, long pageIndex, const std::vector<TableBoxArg>& boxes)
{
    if (pageIndex >= static_cast<long>(doc->pageCount))
        return toolAnalysisError(OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid page number specified"));
    std::string range = std::to_string(pageIndex + 1);
    for (const TableBoxArg& box : boxes) {
        OLKRect rect {box.t, box.l, box.b, box.r};
        OLKZoneRect zone;
        olkRectToZoneRect(&zone, &rect);
        OLKAnnot* item = olkAnnotCreate("Orlec Table Box", range.c_str(), &zone);
        if (!item)
            return toolAnalysisError(olkErrorOr(OLK_E_UNEXPECTED_FORMAT));
        olkAnnotSetSourcePage(item, static_cast<int>(pageIndex));
        if (int rc = olkAnnotWrite(doc, item)) {
            if (!olkDocFindAnnotItem(doc, olkAnnotGetDict(item)))
                olkAnnotFreeOne(item);
            return toolAnalysisError(rc);
        }
        if (box.flags && ipAnnotSetActionFlags(item->annotation, box.flags))
            return toolAnalysisError(olkErrorOr(OLK_E_TYPE_CHECK));
    }
    OLKPage* page = olkDocGetPage(doc, static_cast<int>(pageIndex));
    if (!page)
        return toolAnalysisError(olkErrorOr(OLK_E_OUT_OF_MEMORY));
    gridResetDroppedCount();
    int rc = olkPageAnalyse(page);
    if (!rc)
        rc = tablesFromStructures(page);
    if (rc) {
        olkPageFree(page);
        return toolAnalysisError(rc);
    }
    std::vector<const TableItem*> tables;
    for (const TableItem* t = page->tables; t; t = t->nextTable)
        tables.insert(tables.begin(), t);
    for (const TableItem* t : tables)
        printTable(t);
    std::printf("dropped=%d\n", gridDroppedCount());
    olkPageFree(page);
    return 0;
}

} // namespace

int cmdTables(int argc, char** argv)
{
    static const ToolCommand self
        = {"tables", "<pdf> <page> [--box <l> <b> <r> <t> [--flags <n>]]... [--password P]", cmdTables};
    std::vector<TableBoxArg> boxes;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--box") == 0) {
            if (i + 4 >= argc)
                return toolUsage(self);
            TableBoxArg box {};
            if (!tablesFloatArg(argv[i + 1], &box.l) || !tablesFloatArg(argv[i + 2], &box.b)
                || !tablesFloatArg(argv[i + 3], &box.r) || !tablesFloatArg(argv[i + 4], &box.t))
                return toolUsage(self);
            i += 4;
            if (i + 1 < argc && std::strcmp(argv[i + 1], "--flags") == 0) {
                if (i + 2 >= argc || !tablesIntArg(argv[i + 2], &box.flags))
                    return toolUsage(self);
                i += 2;
            }
            boxes.push_back(box);
        } else if (i > 0 && std::strcmp(argv[i], "--flags") == 0) {
            return toolUsage(self); // a --flags belongs to the --box before it
        } else {
            rest.push_back(argv[i]);
        }
    }
    const char* path = nullptr;
    const char* password = nullptr;
    long pageIndex = -1;
    if (!toolParsePdfPage(static_cast<int>(rest.size()), rest.data(), &path, &password, &pageIndex)
        || pageIndex < 0)
        return toolUsage(self);
    return toolWithAnalysisDoc(
        path, password, nullptr, false, [&](OLKDoc* doc) { return runTables(doc, pageIndex, boxes); },
        toolAnalysisError);
}
