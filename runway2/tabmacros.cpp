// The table macros. Each reads the page being output (the current page of the
// engine's current document) and the table olkTableOutput is writing there:
// the page's currentTable, its currentRow and the row's currentCell.
#include "runway2/tabmacros.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/tableanal.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum TableMacro {
    TM_ROWSPAN,
    TM_NUMCOLS,
    TM_COLSPAN,
    TM_COLRIGHT,
    TM_ROWINDEX,
    TM_COLINDEX,
    TM_CELLWIDTH,
    TM_NUMROWS,
    TM_ISROWSPAN,
    TM_ISEMPTYCELL,
    TM_ISTABBORDER,
    TM_ISINTABLE,
    TM_COLSPANCHAR,
    TM_COUNTER,
};

// The flags decide which callbacks addTableMacros registers. Branches of macros with generates
// false, such as ISROWSPAN, read argv[0] without testing argc and rely on getting at least one
// argument.
struct TableMacroName {
    const char* name;
    TableMacro which;
    bool generates; // answers a call without arguments
    bool expands; // answers a call with arguments
};

// Registration order: a name is looked up in the order targets were added.
const TableMacroName kMacros[] = {
    {"ROWSPAN", TM_ROWSPAN, true, false},
    {"NUMCOLS", TM_NUMCOLS, true, false},
    {"COLSPAN", TM_COLSPAN, true, false},
    {"COLRIGHT", TM_COLRIGHT, true, true},
    {"ROWINDEX", TM_ROWINDEX, true, false},
    {"COLINDEX", TM_COLINDEX, true, false},
    {"CELLWIDTH", TM_CELLWIDTH, true, false},
    {"NUMROWS", TM_NUMROWS, true, false},
    {"ISROWSPAN", TM_ISROWSPAN, false, true},
    {"ISEMPTYCELL", TM_ISEMPTYCELL, false, true},
    {"ISTABBORDER", TM_ISTABBORDER, false, true},
    {"ISINTABLE", TM_ISINTABLE, false, true},
    {"COLSPANCHAR", TM_COLSPANCHAR, false, true},
    {"COUNTER", TM_COUNTER, true, true},
};

// One target's record (freed with the macro engine).
struct TableMacroData {
    Runway* engine;
    const TableMacroName* macro;
    // Nothing here resets it between pages; a template does that itself by calling the macro with
    // "set" and a number.
    long counter; // COUNTER's value
};

// Ordered from the outside in; tableScope checks and fills each level up to the one asked.
enum TableScopeNeed { TABLE_NEED_PAGE, TABLE_NEED_TABLE, TABLE_NEED_ROW, TABLE_NEED_CELL };

// Levels beyond the one asked stay null, so a macro must ask for the deepest level it reads. The
// pointers are borrowed from the page.
struct TableScope {
    OLKPage* page = nullptr;
    TableItem* table = nullptr;
    TableRow* row = nullptr;
    TableCell* cell = nullptr;
};

// The page being output and, as far as asked, its current table, row and
// cell; the scope error names the macro.
int tableScope(const TableMacroData* data, TableScopeNeed need, TableScope* scope)
{
    const char* name = data->macro->name;
    OLKDoc* doc = data->engine ? data->engine->currentDoc : nullptr;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document", name);
    // A negative currentPage is ruled out before the cast to unsigned. The pageMap entry may
    // itself be null, which the next check reports as no active page.
    if (doc->pageMap && doc->currentPage >= 0 && static_cast<uint32_t>(doc->currentPage) < doc->pageCount)
        scope->page = doc->pageMap[doc->currentPage];
    if (!scope->page)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active page", name);
    // ISINTABLE stops here, which lets it answer outside a table instead of failing.
    if (need == TABLE_NEED_PAGE)
        return 0;
    scope->table = scope->page->currentTable;
    if (!scope->table)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active table", name);
    if (need == TABLE_NEED_TABLE)
        return 0;
    scope->row = scope->table->currentRow;
    if (!scope->row)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active row", name);
    if (need == TABLE_NEED_ROW)
        return 0;
    scope->cell = scope->row->currentCell;
    if (!scope->cell)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active cell", name);
    return 0;
}

// Writes units at *position when they and a terminator fit before limit.
int tableWriteUnits(IChar** position, IChar* limit, const IChar* text, size_t n)
{
    // The terminator needs a unit but is not counted in *position, so the next write goes over it:
    // 5 units need room for 6 and move the position by 5.
    if (limit - *position < static_cast<ptrdiff_t>(n + 1))
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    std::memcpy(*position, text, n * sizeof(IChar));
    *position += n;
    **position = 0;
    return 0;
}

// A number, with room for 11 units asked whatever its length.
int tableWriteNumber(IChar** position, IChar* limit, long long value)
{
    // Even a 7, which would fit in 2 units, is refused with fewer than 11 left. A longer number
    // such as -1000000000000000, with 17 characters, meets the second check in tableWriteUnits,
    // which wants 18.
    if (limit - *position < 11)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    char digits[32];
    int n = std::snprintf(digits, sizeof digits, "%lld", value);
    IChar units[32];
    for (int i = 0; i < n; i++)
        units[i] = static_cast<IChar>(digits[i]);
    return tableWriteUnits(position, limit, units, static_cast<size_t>(n));
}

// A decimal number of an argument (at most `most` characters); false when no
// character could be read and the value is 0.
bool tableArgumentNumber(const IChar* text, size_t most, double* value)
{
    char bytes[128] = {0};
    size_t n = 0;
    for (; text && *text && n < most && n < sizeof bytes - 1; text++)
        bytes[n++] = *text < 128 ? static_cast<char>(*text) : '?';
    char* end = nullptr;
    *value = std::strtod(bytes, &end);
    // An infinity or NaN that strtod accepts becomes 0 and still counts as a number.
    if (!std::isfinite(*value))
        *value = 0;
    // "12x" gives 12 and "0" gives 0, both true; "abc" and a null text leave end at the start and
    // give false.
    return !(end == bytes && *value == 0);
}

bool tableIsStar(const IChar* text)
{
    return text && text[0] == '*' && text[1] == 0;
}

// One of two texts: "*" as the first writes nothing, a missing second
// nothing either. With unescape, a backslash is dropped and the unit after it
// kept.
int tableWriteChoice(IChar** position, IChar* limit, int argc, IChar** argv, bool first, bool unescape)
{
    const IChar* text = first ? argv[0] : argc > 1 ? argv[1] : nullptr;
    // Nothing is written here, not even a terminator, and the position stays. A star given as the
    // second text is ordinary text.
    if (!text || (first && tableIsStar(text)))
        return 0;
    size_t n = istrlen(text);
    IChar* copy = static_cast<IChar*>(std::malloc((n + 1) * sizeof(IChar)));
    if (!copy)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "table macro");
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        // The test on i + 1 keeps a lone backslash at the end of the text. A first text of \* is
        // not the star tested above and comes out as a plain * when unescaped.
        if (unescape && text[i] == '\\' && i + 1 < n)
            i++;
        copy[out++] = text[i];
    }
    int rc = tableWriteUnits(position, limit, copy, out);
    std::free(copy);
    return rc;
}

// Points from the table's left edge to the current cell's right edge,
// rounded half up, never below 0.
unsigned long cellRightEdge(const TableScope& s)
{
    double edge = static_cast<double>(s.cell->rect.right) - static_cast<double>(s.table->rect.left);
    if (!std::isfinite(edge) || edge < 0)
        return 0;
    // A cell ending at 300.5 in a table starting at 100 gives 200.5 and so 201.
    return static_cast<unsigned long>(std::floor(std::fmin(edge, 1e12) + 0.5));
}

// CELLWIDTH: the cell's width (less the cells its column span passes over)
// in half base-font sizes.
int tableCellWidth(const TableScope& s, long long* value)
{
    // A missing page or document counts as size 0 and is refused, since the size divides below.
    float base = s.page && s.page->doc ? olkDocGetBodySize(s.page->doc) : 0;
    if (!(base > 0) || !std::isfinite(base))
        return OLK_SET_ERROR(OLK_E_RANGE, "cellWidthGen");
    double width = static_cast<double>(s.cell->rect.right) - static_cast<double>(s.cell->rect.left);
    const TableCell* next = s.cell->next;
    // The cells passed over must follow in the row's list: a cell from 0 to 200 with colSpan 2
    // whose next cell is 80 wide gives 120. A list that ends early ends the subtraction.
    for (int k = 1; k < s.cell->colSpan && next; k++, next = next->next)
        width -= static_cast<double>(next->rect.right) - static_cast<double>(next->rect.left);
    // Rounded half up: a width of 100 at a body size of 12 gives 400 / 24 = 16.67 and so 17. A
    // result of 0 or less is reported as 0.
    double units = std::floor(width * 4 / (static_cast<double>(base) * 2) + 0.5);
    *value = std::isfinite(units) && units > 0 ? static_cast<long long>(std::fmin(units, 1e15)) : 0;
    return 0;
}

// The ruled flag of the table's analysis grid; tables made otherwise have no
// border.
bool tableHasBorder(const TableItem* table)
{
    // The cast does not check what source points to, so whoever sets it must store a
    // PageTableStructure or null, and the structure must outlive the output of the table.
    const auto* structure = static_cast<const PageTableStructure*>(table->source);
    return structure && structure->ruled;
}

int tableMacroRun(TableMacroData* data, IChar** position, IChar* limit, int argc, IChar** argv)
{
    const char* name = data->macro->name;
    TableScope s;
    // COUNTER and ISINTABLE finish in this first switch. For the rest it only fetches the scope,
    // failing before any output, and the second switch writes the answer.
    switch (data->macro->which) {
    case TM_COUNTER: {
        // Without arguments the value is written; with arguments it changes and nothing is
        // written.
        if (argc == 0)
            return tableWriteNumber(position, limit, data->counter);
        if (argc > 2)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for COUNTER macro");
        if (argc == 2) {
            char word[8];
            istrtoc(word, sizeof word, argv[0]);
            if (std::strcmp(word, "set") != 0)
                return OLK_SET_ERROR(OLK_E_SYNTAX, "COUNT");
        }
        double n = 0;
        if (!tableArgumentNumber(argv[argc - 1], 98, &n) || std::fabs(n) > 1e15)
            return OLK_SET_ERROR(OLK_E_RANGE, "COUNT");
        // Kept within +-1e15 however often a template adds to it.
        double value = argc == 2 ? std::trunc(n) : static_cast<double>(data->counter) + std::trunc(n);
        // From 5, the single argument 2.9 is cut to 2 and gives 7, and -3 gives 2; "set" with 10
        // gives 10 whatever the value was.
        data->counter = static_cast<long>(std::fmax(-1e15, std::fmin(1e15, value)));
        return 0;
    }
    case TM_ISINTABLE:
        if (int rc = tableScope(data, TABLE_NEED_PAGE, &s))
            return rc;
        if (argc > 2)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "%s", name);
        return tableWriteChoice(position, limit, argc, argv, s.page->currentTable != nullptr, false);
    case TM_NUMCOLS:
    case TM_NUMROWS:
    case TM_ISTABBORDER:
        if (int rc = tableScope(data, TABLE_NEED_TABLE, &s))
            return rc;
        break;
    case TM_ROWINDEX:
        if (int rc = tableScope(data, TABLE_NEED_ROW, &s))
            return rc;
        break;
    default:
        if (int rc = tableScope(data, TABLE_NEED_CELL, &s))
            return rc;
        break;
    }
    switch (data->macro->which) {
    case TM_NUMCOLS: return tableWriteNumber(position, limit, tableColumnCount(s.table));
    case TM_NUMROWS: return tableWriteNumber(position, limit, tableRowCount(s.table));
    case TM_ROWINDEX: return tableWriteNumber(position, limit, s.table->currentRowNumber);
    case TM_COLINDEX: return tableWriteNumber(position, limit, s.row->currentCellNumber);
    case TM_ROWSPAN: return tableWriteNumber(position, limit, s.cell->rowSpan);
    case TM_COLSPAN: return tableWriteNumber(position, limit, s.cell->colSpan);
    case TM_COLRIGHT: {
        // The edge is rounded before it is multiplied: an edge of 200.5 counts as 201 and gives
        // 4020.
        if (argc == 0)
            return tableWriteNumber(position, limit, static_cast<long long>(cellRightEdge(s)) * 20);
        if (argc > 1)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for COLRIGHT macro");
        double multiplier = 0;
        if (!tableArgumentNumber(argv[0], 29, &multiplier))
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid multiplier for COLRIGHT macro");
        // With an edge of 201 and a multiplier of 1.5 the product 301.5 is cut to 301; a negative
        // product, or one of 1e15 or more, writes 0.
        double value = static_cast<double>(cellRightEdge(s)) * multiplier;
        return tableWriteNumber(
            position, limit, value > 0 && value < 1e15 ? static_cast<long long>(value) : 0);
    }
    case TM_CELLWIDTH: {
        long long units = 0;
        if (int rc = tableCellWidth(s, &units))
            return rc;
        return tableWriteNumber(position, limit, units);
    }
    case TM_ISROWSPAN:
        if (argc > 2)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "%s", name);
        // spannedByRow is looked at first and picks the second text; otherwise a rowSpan of 2 or
        // more picks the first, and a cell with neither writes nothing.
        if (s.cell->spannedByRow)
            return tableWriteChoice(position, limit, argc, argv, false, false);
        if (s.cell->rowSpan >= 2)
            return tableWriteChoice(position, limit, argc, argv, true, false);
        return 0;
    case TM_ISEMPTYCELL:
        if (argc > 2)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "%s", name);
        // Only this call asks for unescaping, so a backslash in the texts of the other macros is
        // written as it stands.
        return tableWriteChoice(position, limit, argc, argv, s.cell->firstItem == nullptr, true);
    case TM_ISTABBORDER:
        if (argc > 2)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "%s", name);
        return tableWriteChoice(position, limit, argc, argv, tableHasBorder(s.table), false);
    case TM_COLSPANCHAR: {
        if (argc > 1)
            return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "%s", name);
        size_t n = istrlen(argv[0]);
        int span = s.cell->colSpan > 0 ? s.cell->colSpan : 1;
        // Room for all copies is checked before the first is written, so a full buffer leaves no
        // partial run: 2 units over 3 columns need 7. A colSpan below 1 counts as 1.
        if (limit - *position < static_cast<ptrdiff_t>(n * static_cast<size_t>(span) + 1))
            return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
        for (int k = 0; k < span; k++)
            if (int rc = tableWriteUnits(position, limit, argv[0], n))
                return rc;
        return 0;
    }
    default: return 0;
    }
}

int tableMacroMatch(const IChar* name, void* data)
{
    return name && istrcmpc(name, static_cast<TableMacroData*>(data)->macro->name) == 0;
}

// This form has no arguments and argv is null, so the macros registered with generates must test
// argc before they read argv.
int tableMacroGenerate(IChar** position, IChar* limit, void* data)
{
    return tableMacroRun(static_cast<TableMacroData*>(data), position, limit, 0, nullptr);
}

int tableMacroExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    return tableMacroRun(static_cast<TableMacroData*>(data), position, limit, argc, argv);
}

} // namespace

int addTableMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "addTableMacros");
    // Each macro gets its own record and target. A failure part way returns at once and leaves the
    // targets already added in place.
    for (const TableMacroName& macro : kMacros) {
        auto* data = static_cast<TableMacroData*>(olkcalloc(sizeof(TableMacroData), "Table macro"));
        if (!data)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Table macro");
        data->engine = engine;
        data->macro = &macro;
        SrepTarget* target = srepCreateTarget(tableMacroMatch, macro.generates ? tableMacroGenerate : nullptr,
            macro.expands ? tableMacroExpand : nullptr, data);
        if (!target) {
            std::free(data);
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "CreatTarget");
        }
        // Numbers and the caller's own texts are written as they are, never
        // through the output map.
        target->mapOutput = 0;
        // Once the target is added, the record is freed along with it. Until then both still
        // belong to this function, which is why a failed add frees the two by hand.
        target->ownsData = 1;
        if (int rc = srepAddTarget(engine->srep, target)) {
            std::free(data);
            std::free(target);
            return rc;
        }
    }
    return 0;
}
