// Page analysis over the shared corpus: the checks of `quarntool layout
// --text` against its peers, content and reading order
// (corpus_page_inputs.h). They run in the page-inputs case of each file
// (test_corpus_words.cpp: one case per corpus file, the manifest's user
// password, unsupported files and files tagged `ocg` left out), which makes
// the copy without annotations and reads pdftotext -raw of it already; the
// same run of the oracle scores the layout (layout_oracle.py), so a file's
// peers run once.
//
// The reading order of all held files together must reach 0.97
// (word-weighted). CTest runs each file alone, so the total is summed after
// the run from the lines the cases print:
//   tests/runway2/layout_oracle.py summary build/Testing/Temporary/LastTest.log
// A run of every file in one process (runway2_corpus_tests
// --gtest_filter='PageInputsCorpus*') prints and checks it at its end.
//
// The same run also has `layout --text` run with Article Sorting and
// Captions (0x740431): the analysis succeeds and its words are those of the
// default features, as a multiset.
//
// And `quarntool convert` with the text style (tests/runway2/styles/text.cfg)
// is scored in the same way, to the same targets, its words compared with
// the hyphen joins normalised on all sides (the conversion joins a word
// broken at a line end); its total is summed with
//   tests/runway2/layout_oracle.py summary --convert <log>
#include "corpus_page_inputs.h"
#include "tests/common/corpus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Reading order: pages that have no one reading order, where the peers
// disagree with each other as much (their own score, peers=, printed). None
// is needed on this corpus.
const std::map<std::string, PageInputsFloor> kOrderFloors = {};
// The conversion writes the reading order the layout finds: none is needed
// there either.
const std::map<std::string, PageInputsFloor> kConvertOrderFloors = {};

const double kContentTarget = 0.97;
const double kOrderFileTarget = 0.85;
const double kOrderTotalTarget = 0.97;

std::string field(const std::string& line, const std::string& key)
{
    for (const std::string& part : quarntest::splitText(line, ' '))
        if (part.compare(0, key.size() + 1, key + "=") == 0)
            return part.substr(key.size() + 1);
    return "";
}

// The run's reading-order total over the files whose order was compared.
struct OrderTotal {
    long matched = 0;
    long words = 0;
    int files = 0;
};

OrderTotal& orderTotal()
{
    static OrderTotal total;
    return total;
}

OrderTotal& convertOrderTotal()
{
    static OrderTotal total;
    return total;
}

class OrderTotalReport : public ::testing::Environment
{
public:
    void TearDown() override
    {
        report("layout", orderTotal());
        report("convert", convertOrderTotal());
    }
    static void report(const char* what, const OrderTotal& t)
    {
        if (t.files < 2)
            return; // one file's case (as CTest runs them): layout_oracle.py summary sums the run
        double score = t.words ? static_cast<double>(t.matched) / t.words : 1.0;
        std::printf("%s order over %d held files: %ld of %ld words = %.4f (target %.2f)\n", what, t.files,
            t.matched, t.words, score, kOrderTotalTarget);
        // Only a run of every file's case answers for the target.
        const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
        size_t cases = 0;
        for (int i = 0; i < run.total_test_suite_count(); i++)
            if (std::strstr(run.GetTestSuite(i)->name(), "PageInputsCorpus"))
                cases += static_cast<size_t>(run.GetTestSuite(i)->test_to_run_count());
        if (cases == quarntest::corpusFiles().size()) {
            EXPECT_GE(score, kOrderTotalTarget) << what << ": reading order of all held files together";
        }
    }
};

const ::testing::Environment* const kOrderTotalReport
    = ::testing::AddGlobalTestEnvironment(new OrderTotalReport);

double floorOf(const std::map<std::string, PageInputsFloor>& floors, const std::string& name, double target,
    std::string* reason)
{
    auto known = floors.find(name);
    if (known == floors.end())
        return target;
    *reason
        = std::string(" (floor ") + std::to_string(known->second.floor) + ": " + known->second.reason + ")";
    return known->second.floor;
}

// "" when the file's layout was scored, else why not (a skip or a failure).
std::string scoredSkip(const PageInputs& f, const std::string& line, const char* what, const char* command)
{
    std::string skip = corpusHeldSkip(f);
    if (!skip.empty())
        return skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (line.empty())
        return std::string("no ") + what + " scores from the oracle";
    if (field(line, "tool") != "0")
        return std::string(command) + " failed: " + line;
    return "";
}

std::string layoutSkip(const PageInputs& f)
{
    return scoredSkip(f, f.layoutLine, "layout", "quarntool layout --text");
}

std::string convertSkip(const PageInputs& f)
{
    return scoredSkip(f, f.convertLine, "convert", "quarntool convert --style text.cfg");
}

// The order of a scored line against the file target, added to the total.
std::string orderCheck(const PageInputs& f, const std::string& line, const std::string& pages,
    OrderTotal& total, const char* what, const std::map<std::string, PageInputsFloor>& floors)
{
    long matched = std::atol(field(line, "matched").c_str());
    long words = std::atol(field(line, "words").c_str());
    total.matched += matched;
    total.words += words;
    total.files++;
    ::testing::Test::RecordProperty(std::string(what) + "-order", field(line, "order"));
    std::string reason;
    double floor = floorOf(floors, f.name, kOrderFileTarget, &reason);
    if (words == 0 || matched + 1e-9 >= floor * words)
        return "";
    return std::string(what) + " reading order " + field(line, "order") + " below " + std::to_string(floor)
        + reason + ": " + line + "\n" + pages;
}

} // namespace

std::string corpusLayoutContentCheck(const PageInputs& f)
{
    std::printf("layout-content %s %s\n", f.name.c_str(), f.layoutLine.empty() ? "-" : f.layoutLine.c_str());
    std::string skip = layoutSkip(f);
    if (!skip.empty())
        return skip;
    double content = std::atof(field(f.layoutLine, "content").c_str());
    std::string reason;
    double floor = floorOf(kPageContentFloors, f.name, kContentTarget, &reason);
    ::testing::Test::RecordProperty("layout-content", field(f.layoutLine, "content"));
    if (content + 1e-9 >= floor)
        return "";
    return "layout word agreement " + std::to_string(content) + " below " + std::to_string(floor) + reason + ": "
        + f.layoutLine;
}

std::string corpusLayoutStructureCheck(const PageInputs& f)
{
    std::printf("layout-structure %s %s\n", f.name.c_str(), f.structureLine.empty() ? "-" : f.structureLine.c_str());
    std::string skip = layoutSkip(f);
    if (!skip.empty())
        return skip.rfind("skip:", 0) == 0 ? skip : "";
    if (f.structureLine.empty())
        return "no layout-structure line from the oracle";
    // The tool runs with the default limits, where MinAnalAccuracy is 0: no
    // confidence is too low, so every failure is one.
    if (field(f.structureLine, "tool") != "0")
        return "quarntool layout --features 0x740431 failed: " + f.structureLine;
    if (field(f.structureLine, "same") != "1")
        return "the words with Article Sorting and Captions differ from the default features': " + f.structureLine;
    return "";
}

std::string corpusLayoutOrderCheck(const PageInputs& f)
{
    // The line the summary reads: "layout <file> held=1 ... matched=<m> words=<n>".
    std::printf("layout %s %s\n%s", f.name.c_str(), f.layoutLine.empty() ? "-" : f.layoutLine.c_str(),
        f.layoutPages.c_str());
    std::string skip = layoutSkip(f);
    if (!skip.empty())
        return skip;
    return orderCheck(f, f.layoutLine, f.layoutPages, orderTotal(), "layout", kOrderFloors);
}

std::string corpusConvertContentCheck(const PageInputs& f)
{
    std::printf(
        "convert-content %s %s\n", f.name.c_str(), f.convertLine.empty() ? "-" : f.convertLine.c_str());
    std::string skip = convertSkip(f);
    if (!skip.empty())
        return skip;
    double content = std::atof(field(f.convertLine, "content").c_str());
    std::string reason;
    double floor = floorOf(kPageContentFloors, f.name, kContentTarget, &reason);
    ::testing::Test::RecordProperty("convert-content", field(f.convertLine, "content"));
    if (content + 1e-9 >= floor)
        return "";
    return "convert word agreement " + std::to_string(content) + " below " + std::to_string(floor) + reason
        + ": " + f.convertLine;
}

std::string corpusConvertOrderCheck(const PageInputs& f)
{
    // The line the summary reads: "convert <file> held=1 ... matched=<m> words=<n>".
    std::printf("convert %s %s\n%s", f.name.c_str(), f.convertLine.empty() ? "-" : f.convertLine.c_str(),
        f.convertPages.c_str());
    std::string skip = convertSkip(f);
    if (!skip.empty())
        return skip;
    return orderCheck(f, f.convertLine, f.convertPages, convertOrderTotal(), "convert", kConvertOrderFloors);
}
