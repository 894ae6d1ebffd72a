// What page analysis reads, over the shared corpus, one case per file (with
// the manifest's user password; unsupported files and files with optional
// content left out): each check of corpus_*.h compares one input of the
// analysis with its peers on the file and answers "" when they agree, "skip:
// <why>" when the file is not held for that check, or what differs.
#include "corpus_entities.h"
#include "corpus_fontstats.h"
#include "corpus_words.h"
#include "test_page_support.h"
#include "tests/common/corpus.h"

namespace {

struct PageInputCheck {
    const char* name;
    std::string (*check)(const std::string& path, const char* password);
};

std::string fontStatsCheck(const std::string& path, const char* password)
{
    std::string values;
    std::string result = corpusFontStatsCheck(path, password, &values);
    if (!values.empty())
        ::testing::Test::RecordProperty("font-stats", values);
    return result;
}

const PageInputCheck kChecks[] = {
    {"words", corpusWordsCheck},
    {"boxes", corpusWordBoxesCheck},
    {"font-stats", fontStatsCheck},
    {"entities", corpusEntitiesCheck},
};

class PageInputsCorpus : public opentest::OpenTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
};

TEST_P(PageInputsCorpus, AgreeWithPeers)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported() || file.tagged("ocg"))
        return;
    const char* password = file.user.empty() ? nullptr : file.user.c_str();
    for (const PageInputCheck& c : kChecks) {
        std::string result = c.check(file.path, password);
        if (result.rfind("skip:", 0) == 0) {
            ::testing::Test::RecordProperty(c.name, result);
            continue;
        }
        EXPECT_EQ(result, "") << c.name;
    }
}

QUARN_CORPUS_FILES(PageInputsCorpus);

} // namespace
