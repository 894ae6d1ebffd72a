// What page analysis reads, over the shared corpus, one case per file (with
// the manifest's user password; unsupported files and files with optional
// content left out): each check of corpus_page_inputs.h compares one input of
// the analysis with its peers on the file and answers "" when they agree,
// "skip: <why>" when the file is not held for that check, or what differs.
// The file is opened once and its peers asked once; the checks share both
// (those of the layout, test_corpus_layout.cpp, among them).
#include "corpus_page_inputs.h"
#include "test_page_support.h"
#include "tests/common/corpus.h"

namespace {

struct PageInputCheck {
    const char* name;
    std::string (*check)(const PageInputs& file);
};

std::string fontStatsCheck(const PageInputs& file)
{
    std::string values;
    std::string result = corpusFontStatsCheck(file, &values);
    if (!values.empty())
        ::testing::Test::RecordProperty("font-stats", values);
    return result;
}

const PageInputCheck kChecks[] = {
    {"words", corpusWordsCheck},
    {"boxes", corpusWordBoxesCheck},
    {"font-stats", fontStatsCheck},
    {"entities", corpusEntitiesCheck},
    {"pictures", corpusPicturesCheck},
    // test_corpus_layout.cpp: the layout scored against the same copy.
    {"layout-content", corpusLayoutContentCheck},
    {"layout-order", corpusLayoutOrderCheck},
    {"layout-structure", corpusLayoutStructureCheck},
    {"convert-content", corpusConvertContentCheck},
    {"convert-order", corpusConvertOrderCheck},
    // corpus_tables.cpp: gridded text and page tables of every page.
    {"grid", corpusGridCheck},
    {"page-table", corpusPageTableCheck},
};

class PageInputsCorpus : public opentest::OpenTest,
                         public ::testing::WithParamInterface<quarntest::CorpusParam>
{
};

TEST_P(PageInputsCorpus, AgreeWithPeers)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported() || file.tagged("ocg"))
        return;
    PageInputs inputs;
    readPageInputs(
        &inputs, file.path, file.user.empty() ? nullptr : file.user.c_str(), file.tagged("tagged"));
    for (const PageInputCheck& c : kChecks) {
        std::string result = c.check(inputs);
        if (result.rfind("skip:", 0) == 0) {
            ::testing::Test::RecordProperty(c.name, result);
            continue;
        }
        EXPECT_EQ(result, "") << c.name;
    }
}

QUARN_CORPUS_FILES(PageInputsCorpus);

} // namespace
