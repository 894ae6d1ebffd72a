// The change log over every corpus file that keeps a change list: a row per
// record, dates as the record reader gives them.
#include "windows/source/quarn/changelog.h"

#include "global/core/global.h"
#include "ipd/include/ipd.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipdocprivate.h"
#include "ipd/include/ipfarray.h"
#include "ipd/include/ipsettings.h"
#include "tests/common/corpus.h"
#include "tests/common/files.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Files whose bytes name a change list (a list inside a compressed object
// stream is missed; the corpus has none). Only the files a filter names are
// read, so a single case does not read the whole corpus.
bool namesChanges(const quarntest::CorpusFile& file)
{
    static const std::set<std::string> named = quarntest::filteredCorpusFiles();
    if (!named.empty() && !named.count(file.testName))
        return false;
    if (file.unsupported())
        return false;
    return quarntest::readFile(file.path).find("/Changes") != std::string::npos;
}

class CorpusChangeLog : public ::testing::TestWithParam<quarntest::CorpusParam>
{ };

TEST_P(CorpusChangeLog, ARowPerRecordWithTheRecordDates)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    olkGlobalInit();
    ipdInit();
    ipSetUserPassword(file.hasUser ? file.user.c_str() : nullptr,
        file.hasUser ? static_cast<int>(file.user.size()) : 0);
    IPDoc* doc = ipDocCreate(file.path.c_str());
    if (doc) {
        IPArray* changes = ipDocGetChangeList(doc);
        CChangeLog dialog(doc);
        const int records = changes ? ipArrayGetCount(changes) : 0;
        EXPECT_EQ(dialog.list()->topLevelItemCount(), changes ? records : 1);
        for (int i = 0; i < records && i < dialog.list()->topLevelItemCount(); ++i) {
            char date[IP_CHANGE_TEXT_SIZE];
            ipChangeGetDate(date, changes, i);
            EXPECT_EQ(dialog.list()->topLevelItem(i)->text(0),
                cutAtCharacters(QString::fromUtf8(date), CChangeLog::kTextChars))
                << "record " << i;
        }
        ipDocFree(doc);
    }
    ipdTerm();
    olkGlobalTerm();
    ASSERT_NE(doc, nullptr) << "cannot open " << file.name;
}

QUARN_CORPUS_FILES(CorpusChangeLog, namesChanges);

} // namespace
