// Gridded text and page tables over the shared corpus: the checks of
// `quarntool grid` and `quarntool page-table` of every page, from the lines
// page_inputs_oracle.py prints in the page-inputs case (one `quarntool
// batch` runs both commands over every page of a held file).
#include "corpus_page_inputs.h"
#include "tests/common/corpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const double kGridContentTarget = 0.97;

// Files whose words pdftotext -layout reads differently from the grid, on
// top of those whose words pdftotext reads differently from their content
// (kPageContentFloors).
const std::map<std::string, PageInputsFloor> kGridFloors = {
    {"poppler_tooltip.pdf",
        {0.93,
            "31 words, one of them H2SO4 with lowered digits: pdftotext -layout splits it in two "
            "(pdftotext -raw and the grid keep it whole)"}},
};

std::string lineField(const std::string& line, const std::string& key)
{
    for (const std::string& part : quarntest::splitText(line, ' '))
        if (part.compare(0, key.size() + 1, key + "=") == 0)
            return part.substr(key.size() + 1);
    return "";
}

// "" when the file's line was printed, else why not (a skip or a failure).
std::string tableSkip(const PageInputs& f, const std::string& line, const char* what)
{
    std::string skip = corpusHeldSkip(f);
    if (!skip.empty())
        return skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (line.empty())
        return std::string("no ") + what + " line from the oracle (pdftotext -layout failed?)";
    return "";
}

} // namespace

std::string corpusGridCheck(const PageInputs& f)
{
    std::printf(
        "grid %s %s\n%s", f.name.c_str(), f.gridLine.empty() ? "-" : f.gridLine.c_str(), f.gridLong.c_str());
    std::string skip = tableSkip(f, f.gridLine, "grid");
    if (!skip.empty())
        return skip;
    double floor = kGridContentTarget;
    std::string reason;
    for (const std::map<std::string, PageInputsFloor>* floors : {&kPageContentFloors, &kGridFloors}) {
        auto known = floors->find(f.name);
        if (known != floors->end()) {
            floor = known->second.floor;
            reason = std::string(" (floor ") + std::to_string(floor) + ": " + known->second.reason + ")";
        }
    }
    ::testing::Test::RecordProperty("grid-content", lineField(f.gridLine, "content"));
    std::string faults;
    double content = std::atof(lineField(f.gridLine, "content").c_str());
    if (content + 1e-9 < floor)
        faults += "grid word agreement " + std::to_string(content) + " below " + std::to_string(floor)
            + reason + "\n";
    if (lineField(f.gridLine, "long") != "0")
        faults += "grid lines longer than the cells per line and the longest word:\n" + f.gridLong;
    return faults.empty() ? "" : faults + "grid " + f.gridLine;
}

std::string corpusPageTableCheck(const PageInputs& f)
{
    std::printf("page-table %s %s\n%s", f.name.c_str(),
        f.pageTableLine.empty() ? "-" : f.pageTableLine.c_str(), f.pageTablePages.c_str());
    // Every file the copy is made of runs its page tables; their text is
    // compared with the conversion's on held files.
    if (!f.skip.empty())
        return "skip: " + f.skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (f.pageTableLine.empty())
        return f.copied ? "no page-table line from the oracle" : "skip: pikepdf cannot make the copy";
    if (lineField(f.pageTableLine, "faults") == "0")
        return "";
    return "page-table " + f.pageTableLine + "\n" + f.pageTablePages;
}
