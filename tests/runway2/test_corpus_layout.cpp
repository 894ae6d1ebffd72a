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

class OrderTotalReport : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const OrderTotal& t = orderTotal();
        if (t.files < 2)
            return; // one file's case (as CTest runs them): layout_oracle.py summary sums the run
        double score = t.words ? static_cast<double>(t.matched) / t.words : 1.0;
        std::printf("layout order over %d held files: %ld of %ld words = %.4f (target %.2f)\n", t.files, t.matched,
            t.words, score, kOrderTotalTarget);
        // Only a run of every file's case answers for the target.
        const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
        size_t cases = 0;
        for (int i = 0; i < run.total_test_suite_count(); i++)
            if (std::strstr(run.GetTestSuite(i)->name(), "PageInputsCorpus"))
                cases += static_cast<size_t>(run.GetTestSuite(i)->test_to_run_count());
        if (cases == quarntest::corpusFiles().size()) {
            EXPECT_GE(score, kOrderTotalTarget) << "reading order of all held files together";
        }
    }
};

const ::testing::Environment* const kOrderTotalReport
    = ::testing::AddGlobalTestEnvironment(new OrderTotalReport);

// "" when the file's layout was scored, else why not (a skip or a failure).
std::string layoutSkip(const PageInputs& f)
{
    std::string skip = corpusHeldSkip(f);
    if (!skip.empty())
        return skip;
    if (!f.oracleError.empty())
        return f.oracleError;
    if (f.layoutLine.empty())
        return "no layout scores from the oracle";
    if (field(f.layoutLine, "tool") != "0")
        return "quarntool layout --text failed: " + f.layoutLine;
    return "";
}

double floorOf(const std::map<std::string, PageInputsFloor>& floors, const std::string& name, double target,
    std::string* reason)
{
    auto known = floors.find(name);
    if (known == floors.end())
        return target;
    *reason = std::string(" (floor ") + std::to_string(known->second.floor) + ": " + known->second.reason + ")";
    return known->second.floor;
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
    long matched = std::atol(field(f.layoutLine, "matched").c_str());
    long words = std::atol(field(f.layoutLine, "words").c_str());
    OrderTotal& total = orderTotal();
    total.matched += matched;
    total.words += words;
    total.files++;
    ::testing::Test::RecordProperty("layout-order", field(f.layoutLine, "order"));
    std::string reason;
    double floor = floorOf(kOrderFloors, f.name, kOrderFileTarget, &reason);
    if (words == 0 || matched + 1e-9 >= floor * words)
        return "";
    return "layout reading order " + field(f.layoutLine, "order") + " below " + std::to_string(floor) + reason
        + ": " + f.layoutLine + "\n" + f.layoutPages;
}
