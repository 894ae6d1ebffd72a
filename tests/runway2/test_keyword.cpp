// The first analysed line holding a keyword of a lookup list: lines made by
// hand, word-break marks between their words, one sorted list.
#include "global/lookup/lookup.h"
#include "runway2/lines.h"
#include "runway2/olkkeyword.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Lines linked in the order given; each word is followed by a word-break
// mark, as the word scan leaves them.
std::deque<AnalysisLine> makeLines(const std::vector<std::vector<std::u16string>>& texts)
{
    std::deque<AnalysisLine> lines(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        std::u16string text;
        for (const std::u16string& word : texts[i]) {
            text += word;
            text += LINE_WORD_BREAK;
        }
        text.copy(lines[i].text, text.size());
        lines[i].textLength = static_cast<int32_t>(text.size());
        lines[i].next = i + 1 < texts.size() ? &lines[i + 1] : nullptr;
    }
    return lines;
}

} // namespace

TEST(KeywordLine, FindsTheFirstLineHoldingAKeyword)
{
    quarntest::TempDir dir;
    LookupList* list = lookupLoad(dir.write("keywords.txt", "written by:writer\nreporter\nby:author\n").c_str());
    ASSERT_NE(list, nullptr);
    const IChar kUntouched[] = u"untouched";
    struct Case {
        const char* name;
        std::vector<std::vector<std::u16string>> lines;
        int line; // index of the line found, -1 for none
        std::u16string value;
    } cases[] = {
        {"empty list", {}, -1, kUntouched},
        {"no keyword", {{u"The ", u"weather ", u"today"}, {u"Bylines ", u"differ"}}, -1, kUntouched},
        // A keyword after other words of the line is still found.
        {"late word", {{u"Home"}, {u"Story ", u"told ", u"by ", u"Ann"}}, 1, u"author"},
        // The earlier line wins over a later one whatever the entries.
        {"two lines", {{u"Text"}, {u"Our ", u"reporter"}, {u"Written ", u"by ", u"Bo"}}, 1, u"reporter"},
        {"keyword split by word breaks", {{u"written ", u"by ", u"Cy"}}, 0, u"writer"},
    };
    for (const Case& c : cases) {
        std::deque<AnalysisLine> lines = makeLines(c.lines);
        const IChar* value = kUntouched;
        AnalysisLine* found = olkFindLineWithKeyword(lines.empty() ? nullptr : &lines[0], list, &value);
        if (c.line < 0)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_EQ(found, &lines[static_cast<size_t>(c.line)]) << c.name;
        EXPECT_EQ(std::u16string(value), c.value) << c.name;
    }
    lookupFree(list);
}
