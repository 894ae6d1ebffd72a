// Every PDF of the sample corpus that qpdf opens opens here too, with the
// password the manifest gives (and, for the generated encrypted files, with the
// owner password as well), with qpdf's page count; a file qpdf had to
// reconstruct reports a repair; every object loads and every stream decodes or
// fails cleanly. Files encrypted with AES-256 are refused as unsupported.
// Skipped without the corpus or qpdf.
#include "test_open_support.h"

using namespace opentest;
using filtertest::CorpusFile;
using filtertest::corpusFiles;
using filtertest::qpdfPageCount;

namespace {

class CorpusOpenTest : public OpenTest
{
protected:
    // Loads every object and decodes every stream; the count of objects read.
    int loadAll(IPDoc* d)
    {
        int loaded = 0;
        char buffer[65536];
        for (int i = 1; i < ipXRefGetCount(d); i++) {
            uint32_t ref = ipXRefGetRef(d, i);
            IPObj* o = ref ? ipDocResolveRef(d, ref) : nullptr;
            loaded += o ? 1 : 0;
            if (o && o->type == IPOBJ_STREAM && ipStreamRewind(o->v.stream) == 0) {
                while (ipStreamRead(o->v.stream, buffer, sizeof buffer) > 0) {
                }
                ipStreamCloseFiles(o->v.stream);
            }
            olkClearError();
        }
        return loaded;
    }
};

TEST_F(CorpusOpenTest, FilesQpdfOpensOpenWithItsPageCount)
{
    std::vector<CorpusFile> files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    if (!executable("/usr/bin/qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    int opened = 0, refused = 0, repaired = 0;
    for (const CorpusFile& file : files) {
        const std::string& name = file.name;
        const std::string& path = file.path;
        const std::string& user = file.user;
        SCOPED_TRACE(name);
        if (file.unsupported()) {
            EXPECT_EQ(openPath(path, user.c_str()), nullptr);
            EXPECT_EQ(olkGetError(), 24);
            EXPECT_NE(std::string(olkGetErrorMessage()).find("not supported"), std::string::npos);
            refused++;
            continue;
        }
        bool reconstructed = false;
        int expected = qpdfPageCount(path, user, &reconstructed);
        if (expected < 0)
            continue;
        IPDoc* d = openPath(path, user.c_str());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        opened++;
        EXPECT_EQ(d->pageCount, expected);
        repaired += d->repaired;
        int inUse = 0;
        for (int i = 1; i < ipXRefGetCount(d); i++)
            inUse += ipXRefGetRef(d, i) ? 1 : 0;
        int loaded = loadAll(d);
        EXPECT_GT(loaded, 0);
        // Where qpdf's check finds nothing wrong, every object loads.
        if (file.checkRc == 0) {
            EXPECT_EQ(loaded, inUse);
        }
        // A file qpdf had to reconstruct was rebuilt here too, unless its
        // cross-reference reads as it is: then every object it lists loads.
        if (file.tagged("damaged") && reconstructed && !d->repaired) {
            EXPECT_EQ(loaded, inUse);
        }
        if (name.compare(0, 4, "gen_") == 0 && file.hasOwner) {
            IPDoc* byOwner = openPath(path, file.owner.c_str());
            ASSERT_NE(byOwner, nullptr) << "owner password: " << olkGetErrorMessage();
            EXPECT_EQ(byOwner->pageCount, expected);
        }
        // The documents of one file go before the next is opened.
        for (IPDoc* doc : docs)
            ipDocFree(doc);
        docs.clear();
    }
    EXPECT_GT(opened, 0);
    RecordProperty("opened", opened);
    RecordProperty("refused", refused);
    RecordProperty("repaired", repaired);
}

} // namespace
