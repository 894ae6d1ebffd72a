// The swatch list of every corpus file whose colour array is not empty: a row
// per entry, and each row's text reads back as the entry's components
// (RGB channels × 255, the rest × 100) within one unit.
#include "windows/source/quarn/swatches.h"

#include "global/core/global.h"
#include "ipd/include/ipcolour.h"
#include "ipd/include/ipcolourarray.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipsettings.h"
#include "tests/common/corpus.h"
#include "windows/source/quarn/exlistctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The numbers of a row text: those after each "=", or the last word of a
// separation's "Sep (name) tint".
std::vector<double> corpusSwatchNumbers(const std::string& text)
{
    std::vector<double> numbers;
    if (text.rfind("Sep (", 0) == 0) {
        numbers.push_back(std::atof(text.substr(text.rfind(' ') + 1).c_str()));
        return numbers;
    }
    for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1))
        numbers.push_back(std::atof(text.c_str() + at + 1));
    return numbers;
}

bool corpusSwatchRgb(const IPColour& colour)
{
    return colour.family == IP_COLOUR_DEVICE_RGB || colour.family == IP_COLOUR_CAL_RGB
        || (colour.family == IP_COLOUR_ICC && colour.count == 3);
}

class CorpusSwatches : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusSwatches, ARowPerColourReadingBackItsComponents)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "unsupported file";
    olkGlobalInit();
    ipdInit();
    ipSetUserPassword(
        file.hasUser ? file.user.c_str() : nullptr, file.hasUser ? static_cast<int>(file.user.size()) : 0);
    IPDoc* doc = ipDocCreate(file.path.c_str());
    int count = 0;
    const IPColourEntry* catalogue = doc ? ipDocGetColourArray(doc, &count) : nullptr;
    if (doc && catalogue && count > 0) {
        CExListCtrl list;
        setupSwatchList(&list);
        EXPECT_EQ(fillSwatchList(&list, catalogue, count, false), count);
        EXPECT_EQ(list.topLevelItemCount(), count);
        for (int row = 0; row < list.topLevelItemCount(); row++) {
            const int index = list.topLevelItem(row)->data(0, Qt::UserRole).toInt();
            ASSERT_TRUE(index >= 0 && index < count) << "row " << row;
            const IPColour& colour = *catalogue[index].colour;
            const std::string text = list.topLevelItem(row)->text(1).toStdString();
            const std::vector<double> numbers = corpusSwatchNumbers(text);
            ASSERT_FALSE(numbers.empty()) << "row " << row << ": " << text;
            const double scale = corpusSwatchRgb(colour) ? 255.0 : 100.0;
            for (size_t i = 0; i < numbers.size() && i < colour.count; i++)
                EXPECT_NEAR(numbers[i], colour.components[i] * scale, 1.0)
                    << "row " << row << " component " << i << ": " << text;
        }
    }
    if (doc)
        ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
    // A file the library cannot open has no colour array to list.
    if (!doc)
        GTEST_SKIP() << "cannot open " << file.name;
    if (count == 0)
        GTEST_SKIP() << "no colours";
}

QUARN_CORPUS_FILES(CorpusSwatches);

} // namespace
