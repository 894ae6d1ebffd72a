// Real files saved and checked by qpdf: one clean corpus file for each kind of
// content the manifest tags (object and cross-reference streams, linearized,
// encrypted, Type 3 fonts, forms…) is saved; qpdf's check of the result passes,
// its page count is the input's and the library reads it back without a
// repair. The whole corpus is swept by bench/save_check.py. Skipped without
// the corpus or qpdf.
#include "test_save_support.h"

#include <set>

namespace {

using namespace savetest;

TEST_F(SaveTest, CorpusSampleSavesCleanly)
{
    std::vector<filtertest::CorpusFile> corpus = filtertest::corpusFiles();
    if (corpus.empty() || !executable("/usr/bin/qpdf"))
        GTEST_SKIP() << "no corpus or no qpdf";
    std::set<std::string> covered;
    int saved = 0;
    for (const filtertest::CorpusFile& file : corpus) {
        if (file.checkRc != 0 || file.unsupported())
            continue;
        // The first clean file of every tag not seen yet.
        bool fresh = false;
        for (const std::string& tag : filtertest::splitText(file.tags, ','))
            fresh = covered.insert(tag).second || fresh;
        if (!fresh)
            continue;
        SCOPED_TRACE(file.name);
        const std::string& password = file.user;
        const std::string& input = file.path;
        int pages = filtertest::qpdfPageCount(input, password);
        if (pages < 0)
            continue;
        IPDoc* d = openPath(input, password.c_str());
        if (!d)
            continue; // AES-256 and the like: refused at open, tested there
        std::string out = dir.file("out" + std::to_string(saved++) + ".pdf");
        ASSERT_EQ(save(d, out), 0) << lastMessage;
        std::string report;
        EXPECT_EQ(qpdfCheck(out, password, &report), 0) << report;
        EXPECT_EQ(filtertest::qpdfPageCount(out, password), pages);
        IPDoc* back = openPath(out, password.c_str());
        ASSERT_NE(back, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(back->xref->repairTried, 0);
        EXPECT_EQ(ipDocGetPageCount(back), pages);
        ipDocFree(back);
        ipDocFree(d);
        docs.resize(docs.size() - 2);
    }
    EXPECT_GT(saved, 10);
}

} // namespace
